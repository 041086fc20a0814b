// The text system of the 2D drawing layer in the role of the platform's
// attributed strings and text storage: text in UTF-16 units (positions and
// lengths count them), attribute runs under five names (font, foreground
// colour, stroke colour, stroke width, shadow), fonts found by their exact
// names through fontconfig, colours, shadows, and a text storage that tells
// its layout managers what each edit changed. Values are shared and
// immutable; a null reference plays the part of "nil".
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/TextLayout.h"

namespace vxdraw {

// Calibrated RGB with alpha, each 0 to 1.
struct VxColor {
  float red = 0, green = 0, blue = 0, alpha = 1;
};
using VxColorRef = std::shared_ptr<const VxColor>;
VxColorRef MakeCalibratedColor(float red, float green, float blue, float alpha);

struct VxShadow {
  double blurRadius = 0;
  VxColorRef color;
  double offsetX = 0, offsetY = 0;
};
using VxShadowRef = std::shared_ptr<const VxShadow>;

class VxFont;
using VxFontRef = std::shared_ptr<const VxFont>;

// One face of an installed font at one size.
class VxFont {
 public:
  // The platform's default size, used for a size of 0 or less.
  static constexpr double kDefaultSize = 12;
  // Traits of ConvertFontToHaveTrait.
  static constexpr unsigned kItalicTrait = 1;
  static constexpr unsigned kBoldTrait = 2;

  // The face one of whose full names or whose PostScript name is `name`
  // (UTF-8) exactly, or the regular face of the family of that name;
  // "Helvetica" and "Arial", the platform's standard faces, are fontconfig's
  // match for them.
  // Null when no installed face carries the name.
  static VxFontRef FontWithName(const std::string& name, double size);
  // The face of the same family with the traits of `font` and those of
  // `traitMask` added, at the same size; `font` itself when the family has
  // no such face (or the mask adds nothing).
  static VxFontRef ConvertFontToHaveTrait(const VxFontRef& font, unsigned traitMask);

  const std::string& FamilyName() const { return m_family; }
  const std::string& FullName() const { return m_fullName; }
  const std::string& PostScriptName() const { return m_postScriptName; }
  double PointSize() const { return m_spec.size; }
  bool IsBold() const { return m_spec.bold; }
  bool IsItalic() const { return m_spec.italic; }
  // The face as the paragraph layout takes it.
  const FontSpec& Spec() const { return m_spec; }
  // Degrees counter-clockwise from the vertical, as the face's file gives
  // them: the "post" table of a TrueType or OpenType file, the FontInfo of a
  // Type 1 file (whole degrees); 0 when the file says nothing.
  double ItalicAngle() const;

  struct Face;
  VxFont(const Face& face, double size);

 private:
  std::string m_family, m_fullName, m_postScriptName, m_file;
  int m_index = 0;
  int m_width = 0;
  FontSpec m_spec;
};

enum class VxAttributeName { Font, ForegroundColor, StrokeColor, StrokeWidth, Shadow };
using VxAttributeValue = std::variant<VxFontRef, VxColorRef, double, VxShadowRef>;
using VxAttributes = std::map<VxAttributeName, VxAttributeValue>;

struct VxRange {
  size_t location = 0;
  size_t length = 0;
  size_t End() const { return location + length; }
};

// Text with attribute runs. Ranges outside the text change nothing (the
// operations answer false).
class VxAttributedString {
 public:
  VxAttributedString() = default;
  VxAttributedString(std::u16string text, const VxAttributes& attributes);

  const std::u16string& String() const { return m_text; }
  size_t Length() const { return m_text.size(); }
  // Attributes of the unit at `index`, and the run they stand over. Empty
  // beyond the text.
  VxAttributes AttributesAt(size_t index, VxRange* effective = nullptr) const;
  // New text takes the attributes of the first unit replaced, or of the unit
  // before the range when it is empty (none at the start).
  bool Replace(VxRange range, const std::u16string& text);
  bool SetAttributes(const VxAttributes& attributes, VxRange range);
  bool AddAttribute(VxAttributeName name, const VxAttributeValue& value, VxRange range);
  bool RemoveAttribute(VxAttributeName name, VxRange range);
  bool Insert(const VxAttributedString& text, size_t index);

 private:
  bool Contains(VxRange range) const { return range.location <= Length() && range.length <= Length() - range.location; }
  template <class Change>
  void ChangeUnits(VxRange range, Change change);

  std::u16string m_text;
  // One entry per unit; neighbours with the same entry form a run.
  std::vector<std::shared_ptr<const VxAttributes>> m_units;
};

class VxTextStorage;

// The area text is laid out in.
struct VxTextContainer {
  double width = 0, height = 0;
};

// Lays a text storage out into its containers. A storage tells it what
// each edit changed: mask 1 attributes, 2 characters; the range and the
// length change.
//
// The layout (LayoutManager.cpp) is made on demand on the calling thread
// and dropped at every edit notice. Glyphs are the storage's UTF-16 units
// one for one (a surrogate pair: the first unit takes the character's box,
// the second a box of width 0 at its right edge). Lines end only at the
// terminators of LineRangeForRange; each is one unwrapped paragraph layout
// without kerning or ligatures, in the runs' fonts and foreground colours,
// its box the layout's line height; lines stack from y 0, the first with
// room above for its fonts' tallest glyphs, and the first
// character of a line starts at the line fragment padding. Every query
// answers for the first container.
class VxLayoutManager {
 public:
  static constexpr double kLineFragmentPadding = 5;

  VxLayoutManager();
  virtual ~VxLayoutManager();
  VxLayoutManager(const VxLayoutManager&) = delete;
  VxLayoutManager& operator=(const VxLayoutManager&) = delete;

  virtual void SetBackgroundLayoutEnabled(bool enabled) { m_backgroundLayout = enabled; }
  bool BackgroundLayoutEnabled() const { return m_backgroundLayout; }
  void AddTextContainer(const std::shared_ptr<VxTextContainer>& container) {
    if (container) m_containers.push_back(container);
  }
  const std::vector<std::shared_ptr<VxTextContainer>>& TextContainers() const { return m_containers; }
  // Drops the layout.
  virtual void TextStorageEdited(VxTextStorage& storage, unsigned mask, VxRange range, long delta);
  // The storage laid out (set by VxTextStorage::AddLayoutManager, cleared
  // when the storage goes).
  void SetTextStorage(VxTextStorage* storage);
  VxTextStorage* TextStorage() const { return m_storage; }

  // Null without a container; `effective` the glyphs it holds.
  std::shared_ptr<VxTextContainer> TextContainerForGlyphAtIndex(size_t glyph, VxRange* effective = nullptr);
  // The range clipped to the text.
  VxRange GlyphRangeForCharacterRange(VxRange range, VxRange* actual = nullptr);
  // Union of the glyphs' boxes; an empty range inside the text: a box of
  // width 0 at its place; a range starting at or past the end, or another
  // container: all zero.
  TextRect BoundingRectForGlyphRange(VxRange glyphs, const VxTextContainer* container);
  // (0, 0, widest line + 2 × padding, sum of line heights); zero without
  // text.
  TextRect UsedRectForTextContainer(const VxTextContainer* container);

  // One laid-out line: its units [first, end) of which [first,
  // contentsEnd) are drawn, its top and height, its paragraph layout (the
  // contents' characters in UTF-32; `charOfUnit` maps the line's units to
  // them).
  struct LaidLine {
    size_t first = 0, contentsEnd = 0, end = 0;
    double top = 0, height = 0, width = 0;
    // How far below its top the line's paragraph layout and its
    // characters' boxes stand: for the first line, room for the glyphs its
    // fonts' ascent leaves out (TextLayout::ShortfallAbove), counted in the
    // height; 0 for the others.
    double drop = 0;
    std::unique_ptr<TextLayout> layout;
    std::vector<int> charOfUnit;
  };
  // The lines, laid out now if need be.
  const std::vector<LaidLine>& Lines();

  // Draws the glyphs of the range, the layout's origin at (x, y), over the
  // context's pixels: each line's runs filled in their foreground colours
  // and, with a stroke width w below 0, their outlines stroked in the
  // stroke colour at |w| % of the font size; with a shadow attribute (of
  // the range's first glyph) both cast it: (offsetX, -offsetY) device
  // pixels, blurred by a Gaussian of sigma blur radius / 2. Part of a line
  // is laid out on its own at its place in the line (no kerning, so the
  // glyphs stand where the whole line has them).
  void DrawGlyphsForGlyphRange(BitmapContext& context, VxRange glyphs, double x, double y);

 private:
  struct Layout;
  void EnsureLayout();

  bool m_backgroundLayout = true;
  std::vector<std::shared_ptr<VxTextContainer>> m_containers;
  VxTextStorage* m_storage = nullptr;
  std::unique_ptr<Layout> m_layout;
};

// An attributed text whose storage primitives a subclass provides (String,
// AttributesAt, ReplaceCharacters, SetAttributes); every other operation is
// made of them. Edits between BeginEditing and EndEditing are told to the
// layout managers once, at the outermost EndEditing; an edit outside them at
// once.
class VxTextStorage {
 public:
  static constexpr unsigned kEditedAttributes = 1;
  static constexpr unsigned kEditedCharacters = 2;

  virtual ~VxTextStorage();

  virtual const std::u16string& String() const = 0;
  virtual VxAttributes AttributesAt(size_t index, VxRange* effective = nullptr) const = 0;
  virtual bool ReplaceCharacters(VxRange range, const std::u16string& text) = 0;
  virtual bool SetAttributes(const VxAttributes& attributes, VxRange range) = 0;

  size_t Length() const { return String().size(); }
  bool AddAttribute(VxAttributeName name, const VxAttributeValue& value, VxRange range);
  bool RemoveAttribute(VxAttributeName name, VxRange range);
  bool SetFont(const VxFontRef& font);  // over the whole text
  bool InsertAttributedString(const VxAttributedString& text, size_t index);

  void BeginEditing();
  void EndEditing();
  // Records an edit (the primitives call it).
  void Edited(unsigned mask, VxRange range, long delta);

  virtual void AddLayoutManager(const std::shared_ptr<VxLayoutManager>& manager);
  const std::vector<std::shared_ptr<VxLayoutManager>>& LayoutManagers() const { return m_layoutManagers; }

 private:
  void ProcessEditing();

  int m_editDepth = 0;
  unsigned m_editedMask = 0;
  VxRange m_editedRange;
  long m_editedDelta = 0;
  std::vector<std::shared_ptr<VxLayoutManager>> m_layoutManagers;
};

// The whole lines around `range`, each with its terminator: line feed,
// carriage return, carriage return + line feed, next line (U+0085), line
// and paragraph separators (U+2028, U+2029). Clipped to the text.
VxRange LineRangeForRange(const std::u16string& text, VxRange range);
// The same line's start, end (after its terminator) and contents end
// (before it).
void GetLineStart(const std::u16string& text, VxRange range, size_t* start, size_t* end, size_t* contentsEnd);

// UTF-16 text of UTF-32 text; false (and nothing written) for a value that
// is no character (a surrogate, above U+10FFFF).
bool Utf16OfUtf32(const char32_t* text, size_t count, std::u16string& out);

}  // namespace vxdraw
