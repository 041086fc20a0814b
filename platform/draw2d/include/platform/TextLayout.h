// Paragraph text layout of the 2D drawing layer: one paragraph of a given
// width with per-range fonts, colours and underlines, its lines and one
// rectangle per character, drawn line by line on a BitmapContext (filled in
// the ranges' colours, or as glyph outlines stroked at a share of each
// run's font size). Pango and fontconfig underneath; nothing of them shows
// here.
//
// Characters are UTF-32 code points and every position counts characters,
// whatever the shaping does with them (ligatures, combining marks). Layout
// units are those of the context the layout is drawn on, y down.
// A layout is used on one thread at a time.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/Draw2D.h"

namespace vxdraw {

struct FontSpec {
  std::string family;  // UTF-8, matched by fontconfig
  double size = 12;    // em size in layout units
  bool bold = false;
  bool italic = false;
};

enum class TextAlign { Natural, Left, Right, Center, Justified };
enum class TextDirection { Natural, LeftToRight, RightToLeft };

struct ParagraphFormat {
  double width = 0;  // wrap width; 0 or less: one line per paragraph
  bool wrap = true;  // false: no wrapping, whatever the width
  TextAlign align = TextAlign::Natural;
  TextDirection direction = TextDirection::Natural;
  double lineHeight = 0;  // above 0: every line this tall
  // false: kerning and ligatures off, each character shaped with its own
  // advance.
  bool kerningAndLigatures = true;
};

struct TextRect {
  double x = 0, y = 0, width = 0, height = 0;
};

struct TextLine {
  int first = 0;  // first character
  int count = 0;  // characters on the line
  double top = 0, height = 0, baseline = 0;
};

class TextLayout {
 public:
  // Code points that are not characters (surrogates, above U+10FFFF) are
  // laid out as U+FFFD. Null only when the text layout system cannot be
  // set up.
  static std::unique_ptr<TextLayout> Create(const std::u32string& text, const ParagraphFormat& format,
                                            const FontSpec& font);
  ~TextLayout();
  TextLayout(const TextLayout&) = delete;
  TextLayout& operator=(const TextLayout&) = delete;

  int CharCount() const;
  // Ranges are clipped to the text; an empty range changes nothing.
  void SetFont(int first, int count, const FontSpec& font);
  void SetColor(int first, int count, const Rgba& colour);
  // 0 none, 2 double, any other value a single line.
  void SetUnderline(int first, int count, int style);

  std::vector<TextLine> Lines() const;
  // How far the tallest glyphs of line `line`'s fonts may rise above the
  // line's top: the most any run's clipping ascent (the height the font
  // keeps its glyphs under) passes the line's top-to-baseline distance; 0
  // when none does, or for no such line. A font's ascent may stop short of
  // its capitals' tops, whose ink then lies above the line.
  double ShortfallAbove(int line) const;
  // CharCount() + 1 rectangles: one per character, x and width from its
  // logical extent (the characters of one cluster share its width evenly),
  // y = max(0, line baseline - ascent of its font), height = ascent +
  // descent of its font; the last one, of width 0, marks the text's end.
  std::vector<TextRect> CharRects() const;
  // Logical height of all lines.
  double Height() const;

  // Draws line `line` with the layout's top-left corner at (x, y): filled
  // in the ranges' colours (opaque black where none is set) with their
  // underlines.
  void FillLine(BitmapContext& context, int line, double x, double y) const;
  // Strokes the glyph outlines of line `line` with the context's stroke
  // colour, each run with a line width of `percent` % of its font size.
  void StrokeLine(BitmapContext& context, int line, double x, double y, double percent) const;
  // Adds the glyph outlines of line `line` to the context's current path.
  void AddLinePath(BitmapContext& context, int line, double x, double y) const;

 private:
  struct State;
  explicit TextLayout(std::unique_ptr<State> state);
  std::unique_ptr<State> m_state;
};

}  // namespace vxdraw
