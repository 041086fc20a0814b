// The engine's measures: glyph, line and string rectangles of a string as
// its layout manager lays it out, scaled into the title's pixel space.
#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>

#include "CJexTitle2.h"
#include "platform/SystemLog.h"
#include "TitleTrace.h"

namespace {

// The last used rectangle of a non-empty string measured by any engine of
// this module, where an empty string measures. Engines of one module may
// measure on several threads at once: it is read and written whole, under
// a lock of its own.
vxdraw::TextRect _latestUsedRectForString;
std::mutex _latestUsedRectLock;

vxdraw::VxLayoutManager* FirstLayoutManager(const JexTextStorage* pStorage) {
  if (!pStorage || pStorage->LayoutManagers().empty()) return nullptr;
  return pStorage->LayoutManagers().front().get();
}

// The platform's glyph rectangle of a character range; all zero without a
// layout manager or outside the text.
vxdraw::TextRect GlyphRect(const JexTextStorage* pStorage, long long start, long long count) {
  vxdraw::VxLayoutManager* manager = FirstLayoutManager(pStorage);
  if (!manager || start < 0 || count < 0) return vxdraw::TextRect{};
  const std::shared_ptr<vxdraw::VxTextContainer> container = manager->TextContainerForGlyphAtIndex(0);
  const vxdraw::VxRange glyphs = manager->GlyphRangeForCharacterRange(
      vxdraw::VxRange{static_cast<size_t>(start), static_cast<size_t>(count)});
  if (static_cast<size_t>(start) >= pStorage->Length()) return vxdraw::TextRect{};
  return manager->BoundingRectForGlyphRange(glyphs, container.get());
}

// The wide text of a string for the debug log.
std::wstring WideText(const JexTextStorage* pStorage) {
  std::wstring out;
  if (!pStorage) return out;
  const std::u16string& units = pStorage->String();
  for (size_t i = 0; i < units.size(); ++i) {
    char32_t c = units[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    }
    out.push_back(static_cast<wchar_t>(c));
  }
  return out;
}

}  // namespace

void CJex_Title2::ScaleOf(const JexTextStorage* pStorage, double& sx, double& sy) const {
  const float charWidthScale = pStorage ? pStorage->charAttrRecord().charWidthScale : 0.0f;
  sx = static_cast<double>(charWidthScale * m_uiTitleAttr.widthRatio);
  sy = static_cast<double>(m_uiTitleAttr.heightRatio);
}

void CJex_Title2::StartOffsetOf(const JexTextStorage* pStorage, double& ox, double& oy) const {
  ox = oy = 0;
  if (!pStorage) return;
  const tagStringAttr attr = pStorage->stringAttrRecord();
  ox = static_cast<double>(attr.startX * m_uiTitleAttr.widthRatio);
  oy = static_cast<double>(attr.startY * m_uiTitleAttr.heightRatio);
}

vxdraw::TextRect CJex_Title2::Scaled(const JexTextStorage* pStorage, vxdraw::TextRect r) const {
  double sx, sy;
  ScaleOf(pStorage, sx, sy);
  r.x *= sx;
  r.y *= sy;
  r.width *= sx;
  r.height *= sy;
  return r;
}

vxdraw::TextRect CJex_Title2::getBoundingRectForGlyph(INT nString, INT nStart, INT nCount) {
  const JexTextStorage* pStorage = StringAt(nString);
  vxdraw::TextRect r = GlyphRect(pStorage, nStart, nCount);
  // A line terminator at the range's end stands where its line's text ends.
  const long long last = static_cast<long long>(nStart) + nCount - 1;
  if (pStorage && nCount >= 0 && last >= 0 && static_cast<unsigned long long>(last) < pStorage->Length()) {
    const std::u16string& text = pStorage->String();
    const char16_t c = text[static_cast<size_t>(last)];
    if (c == u'\n' || c == u'\r') {
      const vxdraw::VxRange line = vxdraw::LineRangeForRange(text, vxdraw::VxRange{static_cast<size_t>(last), 0});
      if (line.location == static_cast<size_t>(last)) {
        r.x = 0;
      } else {
        const vxdraw::TextRect before = GlyphRect(pStorage, last - 1, 1);
        r.x = before.x + before.width;
      }
      char line_[160];
      std::snprintf(line_, sizeof line_, "%s: nChar[%d] was line break char, lineRange = {%zu, %zu}",
                    "getBoundingRectForGlyph", static_cast<int>(last), line.location, line.length);
      vxsys::SystemLog(line_);
    }
  }
  return Scaled(pStorage, r);
}

vxdraw::TextRect CJex_Title2::getBoundingRectForAttributedGlyph(INT nString, INT nStart, INT nCount) {
  vxdraw::TextRect g = getBoundingRectForGlyph(nString, nStart, nCount);
  if (const JexTextStorage* pStorage = StringAt(nString)) {
    if (pStorage->fontStyleRecord().italic) {
      double angle = 0;
      const vxdraw::VxAttributes attributes =
          pStorage->Length() > 0 ? pStorage->AttributesAt(0) : pStorage->TypingAttributes();
      auto it = attributes.find(vxdraw::VxAttributeName::Font);
      if (it != attributes.end()) {
        if (const auto* font = std::get_if<vxdraw::VxFontRef>(&it->second); font && *font)
          angle = (*font)->ItalicAngle();
      }
      g.width += std::fabs(std::trunc(std::sin(angle * 0.017453292519943295) * g.height));
    }
    const tagBorderAttr border = pStorage->borderAttrRecord();
    if (border.enable) g.width += std::fabs(static_cast<double>(border.size));
    const tagShadowAttr shadow = pStorage->shadowAttrRecord();
    if (shadow.enableFace) g.width += std::fabs(std::trunc(static_cast<double>(shadow.offsetX)));
  }
  const vxdraw::TextRect u = getUsedRectForString(nString);
  if (g.x + g.width > u.x + u.width) g.width = u.x + u.width - g.x;
  return g;
}

vxdraw::TextRect CJex_Title2::getUsedRectForString(INT nString) {
  const JexTextStorage* pStorage = StringAt(nString);
  if (pStorage && pStorage->Length() > 0) {
    vxdraw::TextRect u;
    if (vxdraw::VxLayoutManager* manager = FirstLayoutManager(pStorage)) {
      const std::shared_ptr<vxdraw::VxTextContainer> container = manager->TextContainerForGlyphAtIndex(0);
      u = manager->UsedRectForTextContainer(container.get());
    }
    u = Scaled(pStorage, u);
    {
      const std::lock_guard<std::mutex> hold(_latestUsedRectLock);
      _latestUsedRectForString = u;
    }
    return u;
  }
  vxdraw::TextRect u;
  {
    const std::lock_guard<std::mutex> hold(_latestUsedRectLock);
    u = _latestUsedRectForString;
  }
  u.width = 10.0;
  return u;
}

// The three measures answer S_OK whatever they measure; a null rectangle
// (None from a script) has nowhere to be written and is refused with
// E_POINTER, as writing through it would end the process.
HRESULT CJex_Title2::GetCharacterRect(INT nString, INT nIndex, PFloatRect pRect, BOOL) {
  Trace trace(Traced::GetCharacterRect);
  if (!pRect) return E_POINTER;
  double ox, oy;
  StartOffsetOf(StringAt(nString), ox, oy);
  const vxdraw::TextRect g = getBoundingRectForGlyph(nString, nIndex, 1);
  pRect->x = static_cast<FLOAT>(ox + g.x);
  pRect->y = static_cast<FLOAT>(oy + g.y);
  pRect->w = static_cast<FLOAT>(g.width);
  pRect->h = static_cast<FLOAT>(g.height);
  return S_OK;
}

HRESULT CJex_Title2::GetLineRect(INT nString, INT nLine, PFloatRect pRect) {
  Trace trace(Traced::GetLineRect);
  if (!pRect) return E_POINTER;
  const JexTextStorage* pStorage = StringAt(nString);
  size_t start = 0, end = 0, contentsEnd = 0;
  if (nLine != -1 && pStorage) {
    const std::u16string& text = pStorage->String();
    // Line n is reached from the start after n + 1 look-ups; past the last
    // line they stay on the line holding the text's end.
    const long long times = static_cast<long long>(nLine) + 1;
    size_t p = 0;
    for (long long i = 0; i < times; ++i) {
      vxdraw::GetLineStart(text, vxdraw::VxRange{p, 0}, &start, &end, &contentsEnd);
      if (end == p) break;  // no further line: every later look-up is this one
      p = end;
    }
  }
  double ox, oy;
  StartOffsetOf(pStorage, ox, oy);
  const vxdraw::TextRect g =
      getBoundingRectForGlyph(nString, static_cast<INT>(start), static_cast<INT>(contentsEnd - start));
  pRect->x = static_cast<FLOAT>(ox + g.x);
  pRect->y = static_cast<FLOAT>(oy + g.y);
  pRect->w = static_cast<FLOAT>(g.width);
  pRect->h = static_cast<FLOAT>(g.height);
  return S_OK;
}

HRESULT CJex_Title2::GetStringRect(INT nString, PFloatRect pRect) {
  Trace trace(Traced::GetStringRect);
  if (!pRect) return E_POINTER;
  const JexTextStorage* pStorage = StringAt(nString);
  double ox, oy;
  StartOffsetOf(pStorage, ox, oy);
  const vxdraw::TextRect u = getUsedRectForString(nString);
  pRect->x = std::floor(static_cast<FLOAT>(ox + u.x));
  pRect->y = std::floor(static_cast<FLOAT>(oy + u.y));
  pRect->w = std::ceil(static_cast<FLOAT>(u.width));
  pRect->h = std::ceil(static_cast<FLOAT>(u.height));
  const std::wstring text = WideText(pStorage);
  dprintf(L"%s: text      = %ls", "GetStringRect", text.c_str());
  dprintf(L"%s: usedRect  = (%f, %f, %f, %f)", "GetStringRect", double(pRect->x), double(pRect->y),
          double(pRect->w), double(pRect->h));
  return S_OK;
}
