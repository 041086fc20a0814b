// The SSE4.1 form of the face-thinning render; reached only after the
// run-time check. Source positions are single precision and pairs are
// always resampled (a zero weight samples the pixel itself).
#include <cstdint>
#include <cstdlib>

#include "FaceWarp.h"
#include "retouch/effect/face/v7/FaceThinning.h"

// Warps one stripe of the rendered rectangle, two pixels at a time. Each mask weight, times the
// scale, moves a pixel's source position along the line through the centre; SampleWarpedPair reads
// the source there and writes both pixels. An odd last column goes to the plain
// ApplyWarp_Acceleator_ROIProc. The first failure ends the stripe, leaving earlier pixels written.
HRESULT CFaceThinning::ApplyWarp_Acceleator_ROIProc_SSE41(const unsigned short* pSrcIgnored, unsigned short* pDst,
                                                          const FaceWarpParam* pParam, const tagVxRECT& rcSrc,
                                                          const tagVxRECT& rcDst, int nSrcStride, int nDstStride,
                                                          int nSrcStep, int nDstStep) const {
  const HRESULT hrCheck = CheckWarpStripe(pParam, pDst);
  if (hrCheck < 0) return hrCheck;
  const unsigned short* pnWeightMask = pParam->pnWeightMask;
  const tagVxRECT& m = pParam->rectMask;
  const int64_t nMaskWidth = std::llabs(m.right - m.left);
  const float cx = static_cast<float>(pParam->nCenterX), cy = static_cast<float>(pParam->nCenterY);
  const float s = static_cast<float>(pParam->dScale);
  // An odd width leaves one column over: left 3 and right 8 give 7, so pairs start at 3 and 5 and
  // column 7 is the tail.
  const int64_t nPairs = rcDst.left + (rcDst.right - rcDst.left) / 2 * 2;
  for (int64_t row = rcDst.top; row < rcDst.bottom; ++row) {
    const int64_t y = pParam->rectRender.top + row;
    const unsigned short* pMaskLine = pnWeightMask + (y - m.top) * nMaskWidth;
    unsigned short* pLine = pDst + row * nDstStride;
    for (int64_t col = rcDst.left; col < nPairs; col += 2) {
      float pos[4];
      for (int k = 0; k < 2; ++k) {
        const int64_t x = pParam->rectRender.left + col + k;
        const float w = static_cast<float>(pMaskLine[x - m.left]) * s;
        // With centre 100, x 140 and w 0.1 this is 144: a positive weight samples farther out,
        // which draws the picture inward.
        pos[2 * k] = static_cast<float>(x) + (static_cast<float>(x) - cx) * w;
        pos[2 * k + 1] = static_cast<float>(y) + (static_cast<float>(y) - cy) * w;
      }
      const HRESULT hr = SampleWarpedPair(*pParam->pSrc, pParam->inputROI, pos, pLine + col * nDstStep);
      if (hr < 0) return hr;
    }
    if (nPairs < rcDst.right) {
      // In the same coordinates as rcDst, so pDst is passed on unmoved.
      const tagVxRECT tail{nPairs, row, rcDst.right, row + 1};
      const HRESULT hr = ApplyWarp_Acceleator_ROIProc(pSrcIgnored, pDst, pParam, rcSrc, tail, nSrcStride, nDstStride,
                                                      nSrcStep, nDstStep);
      if (hr < 0) return hr;
    }
  }
  return S_OK;
}
