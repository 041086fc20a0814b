#include "layer/text/TextLayoutMap.h"

#include <algorithm>

namespace Dorvik {
inline namespace VX_LAYER_NS {
namespace textmap {

namespace {

// The font a character without one of its own is laid out in.
const char kDefaultFamily[] = "Helvetica";
constexpr double kDefaultSize = 12;

vxdraw::ParagraphFormat FormatOf(const Text::ParagraphStyle& p, double width) {
  vxdraw::ParagraphFormat f;
  f.width = width;
  f.wrap = p.breakmode == 0;
  switch (p.alignment) {
    case 0: f.align = vxdraw::TextAlign::Left; break;
    case 1: f.align = vxdraw::TextAlign::Right; break;
    case 2: f.align = vxdraw::TextAlign::Center; break;
    case 3: f.align = vxdraw::TextAlign::Justified; break;
    default: f.align = vxdraw::TextAlign::Natural; break;
  }
  switch (p.direction) {
    case 0: f.direction = vxdraw::TextDirection::LeftToRight; break;
    case 1: f.direction = vxdraw::TextDirection::RightToLeft; break;
    default: f.direction = vxdraw::TextDirection::Natural; break;
  }
  f.lineHeight = p.linespace > 0 ? p.linespace : 0;
  return f;
}

// Underline styles as the model numbers them (the low byte; the bits above
// it pick a dash pattern): 0 none, 1 single, 2 thick, 9 double. The drawing
// layer has no thick line, so a thick one is drawn single.
int UnderlineOf(int style) {
  switch (style & 0xFF) {
    case 0: return 0;
    case 9: return 2;
    default: return 1;
  }
}

bool SameFont(const Text::CharAttributes& a, const Text::CharAttributes& b) {
  return a.hasFont == b.hasFont && a.family == b.family && a.size == b.size && a.italic == b.italic &&
         a.bold == b.bold;
}
bool SameColour(const Text::CharAttributes& a, const Text::CharAttributes& b) {
  return a.hasColour == b.hasColour && a.colour.red == b.colour.red && a.colour.green == b.colour.green &&
         a.colour.blue == b.colour.blue && a.colour.alpha == b.colour.alpha;
}

// The characters' own attributes over [first, end), one call per run of
// equal values.
void ApplyRuns(vxdraw::TextLayout& layout, const std::vector<Text::CharAttributes>& attrs, size_t first,
               size_t end) {
  for (size_t i = first; i < end;) {
    size_t j = i + 1;
    while (j < end && SameFont(attrs[i], attrs[j])) ++j;
    if (attrs[i].hasFont) {
      layout.SetFont(static_cast<int>(i - first), static_cast<int>(j - i),
                     vxdraw::FontSpec{attrs[i].family, attrs[i].size, attrs[i].bold, attrs[i].italic});
    }
    i = j;
  }
  for (size_t i = first; i < end;) {
    size_t j = i + 1;
    while (j < end && SameColour(attrs[i], attrs[j])) ++j;
    if (attrs[i].hasColour) {
      const Text::Rgba& c = attrs[i].colour;
      layout.SetColor(static_cast<int>(i - first), static_cast<int>(j - i), {c.red, c.green, c.blue, c.alpha});
    }
    i = j;
  }
  for (size_t i = first; i < end;) {
    const int style = UnderlineOf(attrs[i].underline);
    size_t j = i + 1;
    while (j < end && UnderlineOf(attrs[j].underline) == style) ++j;
    if (style != 0) layout.SetUnderline(static_cast<int>(i - first), static_cast<int>(j - i), style);
    i = j;
  }
}

}  // namespace

Frame LayOut(const std::wstring& text, const std::vector<Text::CharAttributes>& attrs, double width, double height) {
  Frame frame;
  const size_t n = text.size();
  double top = 0;
  for (size_t start = 0; start < n;) {
    // A paragraph ends at a line feed, a carriage return, or the two of
    // them in that order, which make one break.
    size_t end = start;
    while (end < n && text[end] != L'\n' && text[end] != L'\r') ++end;
    size_t next = end;
    if (next < n) next += text[end] == L'\r' && end + 1 < n && text[end + 1] == L'\n' ? 2 : 1;
    // The paragraph's settings and its default font are those of its first
    // character; an empty paragraph (two line feeds in a row) still makes a
    // line, as tall as the font of its line feed.
    static const Text::CharAttributes kNone;
    const Text::CharAttributes& lead = start < attrs.size() ? attrs[start] : kNone;
    std::u32string chars;
    chars.reserve(end - start);
    for (size_t i = start; i < end; ++i) chars.push_back(static_cast<char32_t>(text[i]));
    const vxdraw::FontSpec font = lead.hasFont ? vxdraw::FontSpec{lead.family, lead.size, lead.bold, lead.italic}
                                               : vxdraw::FontSpec{kDefaultFamily, kDefaultSize, false, false};
    auto layout = vxdraw::TextLayout::Create(chars, FormatOf(lead.paragraph, width), font);
    if (!layout) break;
    ApplyRuns(*layout, attrs, start, std::min(end, attrs.size()));

    const std::vector<vxdraw::TextLine> lines = layout->Lines();
    const std::vector<vxdraw::TextRect> rects = layout->CharRects();
    Paragraph p;
    p.top = top;
    p.clip = lead.paragraph.breakmode != 0;
    bool cut = false;
    for (size_t li = 0; li < lines.size(); ++li) {
      const vxdraw::TextLine& line = lines[li];
      if (top + line.top >= height) {
        cut = true;
        break;
      }
      ++p.lines;
      // A line's characters run up to the next line's first, so that a
      // separator the layer keeps off its lines still has its rectangle.
      const int last = li + 1 < lines.size() ? lines[li + 1].first : layout->CharCount();
      for (int k = line.first; k < last; ++k) {
        const vxdraw::TextRect& r = rects[static_cast<size_t>(k)];
        frame.rects.push_back({r.x, r.y + top, r.width, r.height});
      }
    }
    if (!cut) {
      // The break closing the paragraph: the end of its last line.
      const vxdraw::TextRect& r = rects.back();
      for (size_t k = end; k < next; ++k) frame.rects.push_back({r.x, r.y + top, 0, r.height});
    }
    top += layout->Height();
    p.layout = std::move(layout);
    frame.paragraphs.push_back(std::move(p));
    if (cut) break;
    start = next;
  }
  return frame;
}

void DrawFrame(vxdraw::BitmapContext& context, const Frame& frame, double width, double strokePercent) {
  for (const Paragraph& p : frame.paragraphs) {
    if (p.clip) {
      context.Save();
      context.ClipToRect(0, -1e7, width, 2e7);
    }
    for (int line = 0; line < p.lines; ++line) {
      p.layout->FillLine(context, line, 0, p.top);
      if (strokePercent != 0) p.layout->StrokeLine(context, line, 0, p.top, strokePercent);
    }
    if (p.clip) context.Restore();
  }
}

void FillHighlight(vxdraw::BitmapContext& context, const std::vector<Text::Rgba>& highlights,
                   const std::vector<Text::Rect>& rects) {
  const size_t n = std::min(highlights.size(), rects.size());
  size_t i = 0;
  while (i < n && highlights[i].alpha == 0) ++i;
  if (i == n) return;
  const Text::Rgba& c = highlights[i];
  context.SetFillColor({c.red, c.green, c.blue, c.alpha});
  auto fill = [&](const Text::Rect& box) {
    context.AddRect(box.x, box.y, box.width, box.height);
    context.FillPath();
  };
  Text::Rect box = rects[i];
  for (++i; i < n && highlights[i].alpha != 0; ++i) {
    const Text::Rect& r = rects[i];
    // Line boxes of the layer touch (a line's top is the bottom of the one
    // above), so a rectangle at or below the box's bottom starts a line.
    if (box.y + box.height <= r.y) {
      fill(box);
      box = r;
      continue;
    }
    const double right = std::max(box.x + box.width, r.x + r.width);
    const double bottom = std::max(box.y + box.height, r.y + r.height);
    box.x = std::min(box.x, r.x);
    box.y = std::min(box.y, r.y);
    box.width = right - box.x;
    box.height = bottom - box.y;
  }
  fill(box);
}

void DrawStrikes(vxdraw::BitmapContext& context, const std::vector<uint32_t>& widths,
                 const std::vector<Text::Rect>& rects) {
  const size_t n = std::min(widths.size(), rects.size());
  context.SetStrokeColor({0, 0, 0, 1});
  for (size_t i = 0; i < n; ++i) {
    if (widths[i] == 0) continue;
    const Text::Rect& r = rects[i];
    context.SetLineWidth(widths[i]);
    context.MoveTo(r.x, r.y + r.height / 2);
    context.LineTo(r.x + r.width, r.y + r.height / 2);
    context.StrokePath();
  }
}

LineMarks MarkLines(const std::vector<Text::Rect>& rects) {
  LineMarks m;
  const size_t n = rects.size();
  m.begin.assign(n, 0);
  m.end.assign(n, 0);
  LineBox box;
  double lineBottom = -100;
  for (size_t i = 0; i < n; ++i) {
    const Text::Rect& r = rects[i];
    const double right = r.x + r.width, bottom = r.y + r.height;
    if (r.y >= lineBottom) {
      m.begin[i] = 1;
      if (i > 0) {
        m.end[i - 1] = 1;
        box.count = static_cast<uint32_t>(i) - box.first;
        m.lines.push_back(box);
      }
      box = {r.x, r.y, right, bottom, static_cast<uint32_t>(i), 0};
    } else {
      box.left = std::min(box.left, r.x);
      box.top = std::min(box.top, r.y);
      box.right = std::max(box.right, right);
      box.bottom = std::max(box.bottom, bottom);
    }
    lineBottom = box.bottom;
  }
  if (n > 0) {
    m.end[n - 1] = 1;
    box.count = static_cast<uint32_t>(n) - box.first;
    m.lines.push_back(box);
  }
  for (const LineBox& line : m.lines) m.bottom = std::max(m.bottom, line.bottom);
  return m;
}

void ToStraightAlpha(uint8_t* pixels, size_t pixelCount) {
  for (size_t i = 0; i < pixelCount; ++i) {
    uint8_t* p = pixels + i * 4;
    const unsigned a = p[3];
    if (a == 0) continue;
    for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(std::min(255u, p[c] * 255u / a));
  }
}

Text::Rgba FromPacked(uint32_t packed, double alpha) {
  Text::Rgba c;
  c.red = (packed & 0xFF) / 255.0;
  c.green = ((packed >> 8) & 0xFF) / 255.0;
  c.blue = ((packed >> 16) & 0xFF) / 255.0;
  c.alpha = alpha;
  return c;
}

}  // namespace textmap
}  // namespace VX_LAYER_NS
}  // namespace Dorvik
