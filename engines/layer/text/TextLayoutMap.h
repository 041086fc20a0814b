// The text object's characters, runs and paragraph settings mapped onto
// the drawing layer's paragraph layouts, stacked top-down in the area, and
// the drawing steps built from them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Draw2D.h"
#include "platform/TextLayout.h"
#include "layer/text/Text.h"

namespace Dorvik {
inline namespace VX_LAYER_NS {
namespace textmap {

struct Paragraph {
  std::unique_ptr<vxdraw::TextLayout> layout;
  int lines = 0;  // lines laid out (those whose top lies above the area's bottom)
  double top = 0;
  bool clip = false;  // unwrapped: clipped at the area's right edge
};

struct Frame {
  std::vector<Paragraph> paragraphs;
  std::vector<Text::Rect> rects;  // one per laid-out character, in order
};

// Each run of characters between line breaks (a line feed, a carriage
// return, or the pair of them as one break) is one paragraph layout of the
// area's width, in the settings and default font of its first character;
// an empty one (between two breaks) is one empty line in the font of
// its break. Lines whose top lies at or below `height` and all after
// them are not laid out; their characters get no rectangle.
Frame LayOut(const std::wstring& text, const std::vector<Text::CharAttributes>& attrs, double width, double height);

// Fills every laid-out line in its runs' colours, then, when `strokePercent`
// is not 0, strokes its outlines in the context's stroke colour at
// |strokePercent| % of each run's font size.
void DrawFrame(vxdraw::BitmapContext& context, const Frame& frame, double width, double strokePercent);

// The first run of highlighted characters, one box per line.
void FillHighlight(vxdraw::BitmapContext& context, const std::vector<Text::Rgba>& highlights,
                   const std::vector<Text::Rect>& rects);

// Opaque black lines of the characters' strike widths through the middles
// of their rectangles.
void DrawStrikes(vxdraw::BitmapContext& context, const std::vector<uint32_t>& widths,
                 const std::vector<Text::Rect>& rects);

struct LineBox {
  double left = 0, top = 0, right = 0, bottom = 0;
  uint32_t first = 0, count = 0;
};
struct LineMarks {
  std::vector<uint8_t> begin, end;  // per rectangle
  std::vector<LineBox> lines;
  double bottom = 0;  // the largest line bottom
};
// Groups the rectangles into lines: a rectangle whose top lies at or below
// the bottom of the line so far starts a new one.
LineMarks MarkLines(const std::vector<Text::Rect>& rects);

// Premultiplied B, G, R, A to straight alpha: each colour byte of a pixel
// with alpha a ≠ 0 becomes min(255, v × 255 / a).
void ToStraightAlpha(uint8_t* pixels, size_t pixelCount);

// A packed colour (blue in bits 16 to 23, green 8 to 15, red 0 to 7).
Text::Rgba FromPacked(uint32_t packed, double alpha);

}  // namespace textmap
}  // namespace VX_LAYER_NS
}  // namespace Dorvik
