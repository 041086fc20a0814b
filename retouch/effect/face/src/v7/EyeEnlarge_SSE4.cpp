// The SSE4.1 forms of the eye-enlarge stripe routines; reached only after
// the run-time check. Single precision: weights may be one unit off the
// plain ones, and pairs are always resampled (a zero weight samples the
// pixel itself).
#include <smmintrin.h>

#include <algorithm>
#include <cstdint>

#include "FaceWarp.h"
#include "retouch/effect/face/v7/EyeEnlarge.h"
#include "retouch/common/ImageInterpolation.h"
#include "imaging/common/RetouchAssert.h"

// Fills the mask four columns at a time: the squared distance from the centre, scaled so that the
// radius falls on index 250, picks an entry of m_dProfile, which is stored as a 16-bit weight.
// Rows and columns count from the corner of pParam->rect, which is added back before the centre is
// subtracted. The squared distance is formed in 32-bit integers, so it must stay below 2^31.
HRESULT CEyeEnlarge::CalWarp_Accelerator_ROIProc_SSE41(const unsigned short*, unsigned short* pDst,
                                                       const EyeWarpMaskParam* pParam, const tagVxRECT& rcSrc,
                                                       const tagVxRECT& rcDst, int nSrcStride, int nDstStride,
                                                       int nSrcStep, int nDstStep) const {
  unsigned short* pMask = pDst;
  _ChkPtrRtn_(pMask);
  _ChkPtrRtn_(pParam);
  const double r2 = pParam->dRadius2;
  const int cxr = pParam->nCenterX, cyr = pParam->nCenterY;
  const __m128 r2f = _mm_set1_ps(static_cast<float>(r2));
  const __m128i lane = _mm_setr_epi32(0, 1, 2, 3);
  // Groups of four are counted from the left edge, not from zero: for columns 3 up to 13, nFour is
  // 11, and columns 11 and 12 are left to the plain routine.
  const int64_t nFour = rcDst.left + (rcDst.right - rcDst.left) / 4 * 4;
  for (int64_t row = rcDst.top; row < rcDst.bottom; ++row) {
    const int dy = static_cast<int>(pParam->rect.top + row) - cyr;
    const __m128i dy2 = _mm_set1_epi32(dy * dy);
    unsigned short* pLine = pMask + row * nDstStride;
    for (int64_t col = rcDst.left; col < nFour; col += 4) {
      const __m128i dx = _mm_add_epi32(_mm_set1_epi32(static_cast<int>(pParam->rect.left + col) - cxr), lane);
      const __m128i d2 = _mm_add_epi32(_mm_mullo_epi32(dx, dx), dy2);
      alignas(16) int index[4];
      const __m128 scaled = _mm_div_ps(_mm_mul_ps(_mm_cvtepi32_ps(d2), _mm_set1_ps(250.0f)), r2f);
      _mm_store_si128(reinterpret_cast<__m128i*>(index), _mm_cvtps_epi32(scaled));
      alignas(16) float profile[4];
      // SSE4.1 has no gather load, so the table is read lane by lane. The conversion gives the
      // most negative integer for a quotient that is NaN or does not fit, as with a zero radius,
      // so the lower test sets those lanes to 0, just as the upper one does for distances past the
      // table.
      for (int k = 0; k < 4; ++k)
        profile[k] = index[k] >= 0 && index[k] < kProfileSize ? static_cast<float>(m_dProfile[index[k]]) : 0.0f;
      alignas(16) int weight[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(weight),
                      _mm_cvtps_epi32(_mm_mul_ps(_mm_load_ps(profile), _mm_set1_ps(26214.0f))));
      for (int k = 0; k < 4; ++k) pLine[(col + k) * nDstStep] = static_cast<unsigned short>(weight[k]);
    }
    if (nFour < rcDst.right) {
      // The tail keeps the stripe's coordinates and base pointer, so the plain routine continues
      // right after the last group of the same row.
      const tagVxRECT tail{nFour, row, rcDst.right, row + 1};
      HRESULT hr = CalWarp_Accelerator_ROIProc(pMask, pMask, pParam, rcSrc, tail, nSrcStride, nDstStride, nSrcStep,
                                               nDstStep);
      if (hr < 0) return hr;
    }
  }
  return S_OK;
}

// Warps pixels in pairs and leaves an odd last column to the plain routine. The picture is read
// through pParam->pSrc; pSrcIgnored is merely handed on.
HRESULT CEyeEnlarge::ApplyBloat_Accelerator_ROIProc_SSE41(const unsigned short* pSrcIgnored, unsigned short* pDst,
                                                          const EyeBloatParam* pParam, const tagVxRECT& rcSrc,
                                                          const tagVxRECT& rcDst, int nSrcStride, int nDstStride,
                                                          int nSrcStep, int nDstStep) const {
  _ChkPtrRtn_(pDst);
  _ChkPtrRtn_(pParam);
  const unsigned short* pMask = pParam->pMask;
  _ChkPtrRtn_(pMask);
  const tagPixelBuffer* pSrc = pParam->pSrc;
  _ChkPtrRtn_(pSrc);
  const tagVxRECT& warp = pParam->rectWarpArea;
  const int64_t nMaskWidth = warp.right - warp.left;
  const float cxr = static_cast<float>(RoundedCentre(pParam->bloat.dCenterX));
  const float cyr = static_cast<float>(RoundedCentre(pParam->bloat.dCenterY));
  const float s = static_cast<float>(pParam->bloat.dStrength);
  const int64_t nPairs = rcDst.left + (rcDst.right - rcDst.left) / 2 * 2;
  for (int64_t row = rcDst.top; row < rcDst.bottom; ++row) {
    const int y = static_cast<int>(pParam->outputROI.top + row);
    // The mask is packed without row padding, its line length being the width of the warp area, so
    // the output rows and columns have to lie inside rectWarpArea.
    const unsigned short* pMaskLine = pMask + (y - warp.top) * nMaskWidth;
    unsigned short* pLine = pDst + row * nDstStride;
    for (int64_t col = rcDst.left; col < nPairs; col += 2) {
      float pos[4];
      for (int k = 0; k < 2; ++k) {
        const int x = static_cast<int>(pParam->outputROI.left + col + k);
        const float w = static_cast<float>(pMaskLine[x - warp.left]) * s;
        // The sample moves toward the centre, which magnifies: with the centre at 100, x = 110 and
        // w = 0.2 the source is 108. dStrength multiplies the raw 16-bit mask value, so it must
        // already carry the scale down to a fraction.
        pos[2 * k] = static_cast<float>(x) + (cxr - static_cast<float>(x)) * w;
        pos[2 * k + 1] = static_cast<float>(y) + (cyr - static_cast<float>(y)) * w;
      }
      HRESULT hr = SampleWarpedPair(*pSrc, pParam->inputROI, pos, pLine + col * nDstStep);
      if (hr < 0) return hr;
    }
    if (nPairs < rcDst.right) {
      const tagVxRECT tail{nPairs, row, rcDst.right, row + 1};
      HRESULT hr = ApplyBloat_Accelerator_ROIProc(pSrcIgnored, pDst, pParam, rcSrc, tail, nSrcStride, nDstStride,
                                                  nSrcStep, nDstStep);
      if (hr < 0) return hr;
    }
  }
  return S_OK;
}
