// What the face warps share: rectangle arithmetic, the resampling of one
// warped pixel or pair, and the border scan of the bound rectangles.
//
// Everything here has internal linkage: the SSE4.1 files include it too, and
// a copy compiled for SSE4.1 must never be the one a plain caller runs.
#pragma once

#include <algorithm>
#include <cstdint>

#include "definitions/BufferDescriptors.h"
#include "definitions/Geometry.h"
#include "retouch/common/ImageInterpolation.h"
#include "imaging/common/RegionRect.h"

namespace {

// Truncated toward zero and held within +-2^53 (where doubles still step by
// one), so that the sides of a rectangle, their differences and margins
// stay within int64; a value that is no number gives 0. Face points come
// from scripts and can be anything a double holds.
inline int64_t Trunc(double v) {
  if (!(v == v)) return 0;
  return static_cast<int64_t>(std::clamp(v, -0x1p53, 0x1p53));
}

inline bool Overlaps(const tagVxRECT& a, const tagVxRECT& b) {
  return a.left < b.right && b.left < a.right && b.top < a.bottom && a.top < b.bottom;
}

inline tagVxRECT ClampInto(const tagVxRECT& r, const tagVxRECT& into) {
  return tagVxRECT{std::clamp(r.left, into.left, into.right), std::clamp(r.top, into.top, into.bottom),
                   std::clamp(r.right, into.left, into.right), std::clamp(r.bottom, into.top, into.bottom)};
}

inline bool IsEmpty(const tagVxRECT& r) { return r.right <= r.left || r.bottom <= r.top; }

// pRect is left, top, right, bottom in floating point.
inline void Widen(double* pRect, const PointD& pt) {
  pRect[0] = std::min(pRect[0], pt.x);
  pRect[1] = std::min(pRect[1], pt.y);
  pRect[2] = std::max(pRect[2], pt.x);
  pRect[3] = std::max(pRect[3], pt.y);
}

inline void TruncRect(double* pRect) {
  for (int i = 0; i < 4; ++i) pRect[i] = static_cast<double>(Trunc(pRect[i]));
}

// Widens pRect by map(point(i)) for i in [nFirst, nEnd), then truncates it.
template <class FPoint, class FMap>
inline void ScanBorder(int nFirst, int nEnd, FPoint point, FMap map, double* pRect) {
  for (int i = nFirst; i < nEnd; ++i) Widen(pRect, map(point(i)));
  TruncRect(pRect);
}

// The running rectangle of a bound request, from the tile.
inline void StartBound(const tagVxRECT& rectROI, double* pRect) {
  pRect[0] = static_cast<double>(rectROI.left);
  pRect[1] = static_cast<double>(rectROI.top);
  pRect[2] = static_cast<double>(rectROI.right);
  pRect[3] = static_cast<double>(rectROI.bottom);
}

// The widened rectangle grown by one pixel, clamped to the image.
inline tagVxRECT FinishBound(const double* pRect, int nWidth, int nHeight) {
  return tagVxRECT{std::clamp<int64_t>(Trunc(pRect[0]) - 1, 0, nWidth),
                   std::clamp<int64_t>(Trunc(pRect[1]) - 1, 0, nHeight),
                   std::clamp<int64_t>(Trunc(pRect[2]) + 1, 0, nWidth),
                   std::clamp<int64_t>(Trunc(pRect[3]) + 1, 0, nHeight)};
}

inline PointD RowPoint(int x, int nY) { return PointD{static_cast<double>(x), static_cast<double>(nY)}; }
inline PointD ColumnPoint(int y, int nX) { return PointD{static_cast<double>(nX), static_cast<double>(y)}; }

// The target view over the rendered rectangle (image coordinates) of an
// output buffer that starts at OutputROIRect, so that stripes split it.
inline tagPixelBuffer TargetView(tagPixelBuffer& dst, const tagVxRECT& rendered, const tagVxRECT& OutputROIRect) {
  tagPixelBuffer view;
  view.pBuffer = dst.pBuffer + (rendered.top - OutputROIRect.top) * dst.nStride +
                 (rendered.left - OutputROIRect.left) * 4;
  view.nWidth = static_cast<int>(rendered.right - rendered.left);
  view.nHeight = static_cast<int>(rendered.bottom - rendered.top);
  view.nStride = dst.nStride;
  view.nChannelNumber = 4;
  return view;
}

// The unwarped pixel (x, y) of the image, from a source that starts at in.
inline void CopySourcePixel(const tagPixelBuffer& src, const tagVxRECT& in, int64_t x, int64_t y, PIXEL* pDst) {
  const PIXEL* s = src.pBuffer + (y - in.top) * src.nStride + (x - in.left) * 4;
  std::copy(s, s + 4, pDst);
}

// Colour sampled bilinearly at the source position (sx, sy) of the image,
// held inside the source region; alpha from the nearest source pixel.
inline void SampleWarpedPixel(const tagPixelBuffer& src, const tagVxRECT& in, double sx, double sy, PIXEL* pDst) {
  sx = std::clamp(sx, static_cast<double>(in.left), static_cast<double>(in.right - 1));
  sy = std::clamp(sy, static_cast<double>(in.top), static_cast<double>(in.bottom - 1));
  Bilinear_BGRA16b(src.pBuffer, src.nWidth, src.nHeight, src.nStride, sx - in.left, sy - in.top, pDst);
  const int64_t ax = Trunc(sx - in.left + 0.5), ay = Trunc(sy - in.top + 0.5);
  pDst[3] = src.pBuffer[ay * src.nStride + ax * 4 + 3];
}

// The same for two positions in single precision (x0, y0, x1, y1 of the
// image), with the SSE4.1 pair sampler: call only when the processor has it.
inline HRESULT SampleWarpedPair(const tagPixelBuffer& src, const tagVxRECT& in, const float* pPos, PIXEL* pDst) {
  const float lo[2] = {static_cast<float>(in.left), static_cast<float>(in.top)};
  const float hi[2] = {static_cast<float>(in.right - 1), static_cast<float>(in.bottom - 1)};
  float xy[4];
  for (int k = 0; k < 4; ++k) xy[k] = std::clamp(pPos[k], lo[k % 2], hi[k % 2]) - lo[k % 2];
  const HRESULT hr = Bilinear_BGRA16b_2pix_SSE4(src.pBuffer, src.nWidth, src.nHeight, src.nStride, xy, pDst);
  if (hr < 0) return hr;
  for (int k = 0; k < 2; ++k) {
    const int64_t ax = static_cast<int64_t>(xy[2 * k] + 0.5f), ay = static_cast<int64_t>(xy[2 * k + 1] + 0.5f);
    pDst[4 * k + 3] = src.pBuffer[ay * src.nStride + ax * 4 + 3];
  }
  return S_OK;
}

}  // namespace
