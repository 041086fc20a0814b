// The warp application two pixels at a time in single precision; built with
// SSE4.1 and reached only after the run-time check.
#include <algorithm>
#include <cstdint>

#include "CubicPair.h"
#include "WarpApply.h"
#include "retouch/effect/geometry/WarpingHandler.h"
#include "retouch/common/ImageInterpolation.h"
#include "imaging/common/RetouchAssert.h"

namespace {

// Copies four channels whatever the step, which serves only to find the pixel.
void CopyPixel(const PIXEL* pSourceBuf, int nSrcStride, int nSrcStep, int x, int y, PIXEL* pDst) {
  const PIXEL* s = pSourceBuf + static_cast<int64_t>(y) * nSrcStride + static_cast<int64_t>(x) * nSrcStep;
  std::copy(s, s + 4, pDst);
}

// Both pixels of a pair resampled at the single-precision positions fxy.
HRESULT ResamplePair(const PIXEL* pSourceBuf, int W, int H, int nSrcStride, int nSrcStep, const float* fxy,
                     PIXEL* pDst0, PIXEL* pDst1) {
  // Zeroed because the copies below run even when the resampling fails, and they must not read
  // unset values.
  PIXEL colour[8] = {};
  const HRESULT hr = cubicpair::BGRA16(pSourceBuf, W, H, nSrcStride, fxy, colour, 0.5f);
  PIXEL* dst[2] = {pDst0, pDst1};
  for (int k = 0; k < 2; ++k) {
    std::copy(colour + 4 * k, colour + 4 * k + 3, dst[k]);
    // Expects positions already clamped to the picture, since they index the source directly. Only
    // three channels are taken from the resampled colour; the fourth is that of the nearest pixel.
    const int ax = static_cast<int>(fxy[2 * k] + 0.5f), ay = static_cast<int>(fxy[2 * k + 1] + 0.5f);
    dst[k][3] = pSourceBuf[static_cast<int64_t>(ay) * nSrcStride + static_cast<int64_t>(ax) * nSrcStep + 3];
  }
  return hr;
}

}  // namespace

HRESULT CWarpingHandler::ApplyWarp_SSE4_V2_Acceleator_ROIProc(const PIXEL* pSrc, PIXEL* pDst, int nSrcWidth,
                                                              int nSrcHeight, const CWarpInfoData* pWarpInfoData,
                                                              const PIXEL* pSourceBuf, const tagVxRECT& rectSrc,
                                                              const tagVxRECT& rectDst, int nSrcStride,
                                                              int nDstStride, int nSrcStep, int nDstStep) const {
  HRESULT hr = warpapply::CheckStripe(pSrc, pDst, pSourceBuf, pWarpInfoData);
  if (hr < 0 || IsEmptyVxRect(rectSrc)) return hr;
  const warpapply::Frame frame(*pWarpInfoData, nSrcWidth, nSrcHeight);
  const float fMaxX = static_cast<float>(nSrcWidth - 1), fMaxY = static_cast<float>(nSrcHeight - 1);
  // Remembers the latest failure while the remaining pixels are still processed.
  auto keep = [&](HRESULT hrStep) {
    if (hrStep < 0) hr = hrStep;
  };
  for (int y = static_cast<int>(rectSrc.top); y < rectSrc.bottom; ++y) {
    PIXEL* d = pDst + static_cast<int64_t>(rectDst.top + y - rectSrc.top) * nDstStride +
               static_cast<int64_t>(rectDst.left) * nDstStep;
    const double Y = y * frame.sy;
    int x = static_cast<int>(rectSrc.left);
    // Takes pairs while a right-hand partner exists. For columns 0 to 4 the pairs start at 0 and
    // 2, and column 4 is left for the single-pixel call after the loop.
    for (; x + 1 < rectSrc.right; x += 2, d += 2 * nDstStep) {
      const double X0 = x * frame.sx, X1 = (x + 1) * frame.sx;
      const warpapply::Field& f0 = frame.Choose(X0, Y);
      const warpapply::Field& f1 = frame.Choose(X1, Y);
      float fxy[4];
      // Both references point into the same frame, so equal addresses mean equal fields and one
      // call can serve the pair.
      if (&f0 == &f1) {
        float dxy[4] = {static_cast<float>(X0), static_cast<float>(Y), static_cast<float>(X1),
                        static_cast<float>(Y)};
        // The array goes in as positions and comes back as displacements. On S_FALSE it still
        // holds the positions, so the pair has to be copied here and must not reach the arithmetic
        // below.
        if (m_fnBilinear_WarpVector_SSE4_2pix(f0.pVector, f0.nStride, f0.rect, dxy) == S_FALSE) {
          CopyPixel(pSourceBuf, nSrcStride, nSrcStep, x, y, d);
          CopyPixel(pSourceBuf, nSrcStride, nSrcStep, x + 1, y, d + nDstStep);
          continue;
        }
        fxy[0] = static_cast<float>(x + dxy[0] / frame.sx);
        fxy[1] = static_cast<float>(y + dxy[1] / frame.sy);
        fxy[2] = static_cast<float>(x + 1 + dxy[2] / frame.sx);
        fxy[3] = static_cast<float>(y + dxy[3] / frame.sy);
      } else {
        // The pair straddles the edge of the area field, so each pixel is interpolated in its own
        // field, in double precision.
        double dx0 = 0, dy0 = 0, dx1 = 0, dy1 = 0;
        warpapply::BilinearVector(X0, Y, f0.pVector, f0.nStride, f0.rect, dx0, dy0);
        warpapply::BilinearVector(X1, Y, f1.pVector, f1.nStride, f1.rect, dx1, dy1);
        fxy[0] = static_cast<float>(x + dx0 / frame.sx);
        fxy[1] = static_cast<float>(y + dy0 / frame.sy);
        fxy[2] = static_cast<float>(x + 1 + dx1 / frame.sx);
        fxy[3] = static_cast<float>(y + dy1 / frame.sy);
      }
      // Must precede the resampling, which reads the source at the rounded positions without a
      // further range check.
      for (int k = 0; k < 4; k += 2) {
        fxy[k] = std::clamp(fxy[k], 0.0f, fMaxX);
        fxy[k + 1] = std::clamp(fxy[k + 1], 0.0f, fMaxY);
      }
      // Only split pairs need this test, as zero displacement in a shared field was caught by
      // S_FALSE. Both pixels must be unmoved; if one moves, both are resampled.
      if (&f0 != &f1 && fxy[0] == x && fxy[1] == y && fxy[2] == x + 1 && fxy[3] == y) {
        CopyPixel(pSourceBuf, nSrcStride, nSrcStep, x, y, d);
        CopyPixel(pSourceBuf, nSrcStride, nSrcStep, x + 1, y, d + nDstStep);
        continue;
      }
      keep(ResamplePair(pSourceBuf, nSrcWidth, nSrcHeight, nSrcStride, nSrcStep, fxy, d, d + nDstStep));
    }
    // The odd last column goes through the double-precision path.
    if (x < rectSrc.right)
      keep(warpapply::WarpPixel(frame, pSourceBuf, nSrcWidth, nSrcHeight, nSrcStride, nSrcStep, x, y, d));
  }
  return hr;
}

// Replaces two positions in dxy by their displacements. S_FALSE is a success code, so a test for
// negative results does not notice it and callers must compare for it explicitly.
HRESULT CWarpingHandler::m_fnBilinear_WarpVector_SSE4_2pix(const WarpVector* pWarpVector, int nStride,
                                                           const tagVxRECT& rect, float* dxy) {
  _ChkPtrRtn_(pWarpVector);
  _ChkPtrRtn_(dxy);
  float d[4];
  warpapply::BilinearVector(dxy[0], dxy[1], pWarpVector, nStride, rect, d[0], d[1]);
  warpapply::BilinearVector(dxy[2], dxy[3], pWarpVector, nStride, rect, d[2], d[3]);
  // All four components have to be zero: displacements (0, 0) and (0, 0.5) give S_OK for the pair.
  if (d[0] == 0.0f && d[1] == 0.0f && d[2] == 0.0f && d[3] == 0.0f) return S_FALSE;
  std::copy(d, d + 4, dxy);
  return S_OK;
}
