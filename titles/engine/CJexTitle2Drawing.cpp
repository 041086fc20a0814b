// The engine's drawing: the current string into the caller's title buffer,
// and one character cut out of its string's picture.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "CJexTitle2.h"
#include "platform/Draw2D.h"
#include "TitleNumbers.h"
#include "TitleTrace.h"

namespace {

// Rows of 4-byte pixels as cairo takes them; 0 when a side is 0 or less or
// the sizes do not fit (cairo itself refuses sides above 32767).
int64_t RowBytes(int64_t width, int64_t height) {
  if (width <= 0 || height <= 0 || width * 4 > INT32_MAX || width * height * 4 > INT64_MAX / 2) return 0;
  return width * 4;
}

}  // namespace

void CJex_Title2::DrawString(vxdraw::BitmapContext& context, const JexTextStorage& storage, vxdraw::VxRange glyphs,
                             double x, double y) const {
  if (storage.LayoutManagers().empty()) return;
  double sx, sy;
  ScaleOf(&storage, sx, sy);
  context.Save();
  // Layout point (x, y) lands on pixel (x × sx, y × sy) from the top-left.
  if (context.Concat(vxdraw::Affine{sx, 0, 0, sy, 0, 0}))
    storage.LayoutManagers().front()->DrawGlyphsForGlyphRange(context, glyphs, x, y);
  context.Restore();
}

HRESULT CJex_Title2::DrawTitleEffect(PDWORD pPixels, FLOAT) {
  Trace trace(Traced::DrawTitleEffect);
  const int64_t width = m_uiTitleAttr.canvasWidth, height = m_uiTitleAttr.canvasHeight;
  const int64_t stride = RowBytes(width, height);
  std::unique_ptr<vxdraw::BitmapContext> context =
      stride ? vxdraw::BitmapContext::Wrap(reinterpret_cast<uint8_t*>(pPixels), static_cast<int>(width),
                                           static_cast<int>(height), static_cast<int>(stride))
             : nullptr;
  // cairo draws in device RGB without a colour-space object to make, so the
  // only step that can fail here is the bitmap context.
  if (!context) {
    dprintf("%s: CGBitmapContextCreate fail", "DrawTitleEffect");
    return E_FAIL;
  }
  if (const JexTextStorage* pStorage = StringAt(m_nCurString)) {
    const tagStringAttr attr = pStorage->stringAttrRecord();
    DrawString(*context, *pStorage, vxdraw::VxRange{0, pStorage->Length()}, attr.startX, attr.startY);
  }
  return S_OK;
}

HRESULT CJex_Title2::GetCharBuffer(FLOAT progress, INT nString, INT nIndex, INT, TitleObject, INT& x, INT& y,
                                   INT& alpha, INT& width, INT& height, PVOID pBuffer) {
  Trace trace(Traced::GetCharBuffer);
  const JexTextStorage* pStorage = StringAt(nString);
  double ox, oy;
  StartOffsetOf(pStorage, ox, oy);
  const vxdraw::TextRect r = getBoundingRectForAttributedGlyph(nString, nIndex, 1);
  x = TitleInt32(std::floor(static_cast<float>(ox + r.x)));
  y = TitleInt32(std::floor(static_cast<float>(oy + r.y)));
  width = TitleInt32(std::ceil(static_cast<float>(r.width)));
  height = TitleInt32(std::ceil(static_cast<float>(r.height)));
  tagPathAttr path{};
  path.pathPercent = 1.0f;
  if (pStorage) pStorage->GetKeyFrameValue(&path, progress);
  alpha = TitleInt32(std::trunc(path.pathPercent * 255.0f));
  dprintf("%s: string = %d, char = %d, progress = [%f,%f], rect = (%d, %d, %d, %d)", "GetCharBuffer", nString, nIndex,
          double(progress), double(path.pathPercent), x, y, width, height);
  if (!pBuffer) return S_OK;

  tagFloatRect sr{};
  const HRESULT hr = GetStringRect(nString, &sr);
  // Sides truncated toward zero; anything not a positive size makes no
  // bitmap.
  const int64_t ws = sr.w >= 1.0f && sr.w < 2147483648.0f ? static_cast<int64_t>(sr.w) : 0;
  const int64_t hs = sr.h >= 1.0f && sr.h < 2147483648.0f ? static_cast<int64_t>(sr.h) : 0;
  const int64_t stride = RowBytes(ws, hs);
  std::vector<uint8_t> bitmap;
  std::unique_ptr<vxdraw::BitmapContext> context;
  if (stride) {
    try {
      bitmap.assign(static_cast<size_t>(stride * hs), 0);
      context = vxdraw::BitmapContext::Wrap(bitmap.data(), static_cast<int>(ws), static_cast<int>(hs),
                                            static_cast<int>(stride));
    } catch (const std::bad_alloc&) {
      context.reset();
    }
  }
  if (!context) return E_FAIL;
  if (pStorage && nIndex >= 0) DrawString(*context, *pStorage, vxdraw::VxRange{size_t(nIndex), 1}, 0, 0);
  context.reset();  // flushed

  // Rows of the character's box; what lies outside the string's bitmap is
  // written transparent.
  if (height > 0 && width > 0) {
    const int64_t left = static_cast<int64_t>(std::trunc(r.x)), top = static_cast<int64_t>(std::trunc(r.y));
    uint8_t* out = static_cast<uint8_t*>(pBuffer);
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    for (int64_t i = 0; i < height; ++i) {
      uint8_t* row = out + static_cast<size_t>(i) * rowBytes;
      std::memset(row, 0, rowBytes);
      const int64_t sy = top + i;
      if (sy < 0 || sy >= hs) continue;
      const int64_t from = std::max<int64_t>(left, 0), to = std::min<int64_t>(left + width, ws);
      if (from >= to) continue;
      std::memcpy(row + (from - left) * 4, bitmap.data() + sy * stride + from * 4, static_cast<size_t>(to - from) * 4);
    }
  }
  return hr;
}
