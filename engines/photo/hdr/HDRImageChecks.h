// What the single-image HDR calls ask of a caller's picture before the
// manager sizes anything for it.
#pragma once

#include <cstdint>

#include "engutil/core/RecordChecks.h"
#include "photo/include/IHdr.h"

namespace photo {
inline namespace VX_PHOTO_NS {

// The manager holds hue, saturation, lightness and result planes of floats
// over the picture rounded up to 16 on both sides, and the glow's and the
// edge filter's planes besides: at least 24 bytes a pixel.
inline constexpr uint64_t kHdrWorkingBytesPerPixel = 24;

// E_INVALIDARG for rows that do not hold their BGRA64 pixels,
// E_OUTOFMEMORY for a picture whose planes the machine cannot hold, else
// S_OK; a record without pixels is the manager's to refuse.
inline HRESULT HDRImageRefusal(const HDRImage& image) {
  if (!image.pBuffer || image.nWidth < 1 || image.nHeight < 1) return S_OK;
  if (!engutil::StrideHoldsRow(image.nWidth, 8, image.nStride)) return E_INVALIDARG;
  const int64_t w = (int64_t(image.nWidth) + 15) & ~int64_t(15), h = (int64_t(image.nHeight) + 15) & ~int64_t(15);
  return engutil::WorkingSetFits(w, h, kHdrWorkingBytesPerPixel) ? S_OK : E_OUTOFMEMORY;
}

// A tile of GetHDRImage must overlap the whole picture it is placed in (a
// tile with its padding reaches past the picture's edges, and that margin
// keeps its lightness); one wholly outside has nothing to adjust and is
// refused with E_INVALIDARG, as is a tile without pixels. Else as
// HDRImageRefusal.
inline HRESULT HDRTileRefusal(const HDRImage& image) {
  if (image.pBuffer && image.nWidth > 0 && image.nHeight > 0) {
    const int64_t wholeWidth = image.nImageWidth < 1 ? image.nWidth : image.nImageWidth;
    const int64_t wholeHeight = image.nImageHeight < 1 ? image.nHeight : image.nImageHeight;
    const int64_t x0 = image.nOffsetX, y0 = image.nOffsetY;
    if (x0 >= wholeWidth || y0 >= wholeHeight || x0 + image.nWidth <= 0 || y0 + image.nHeight <= 0)
      return E_INVALIDARG;
  }
  return HDRImageRefusal(image);
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
