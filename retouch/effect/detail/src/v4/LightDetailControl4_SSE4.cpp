// The SSE4.1 stripe bodies of the version-4 light detail: four pixels per
// step in single precision; the last (width mod 4) pixels of a region take
// the plain formulas.
#include <smmintrin.h>

#include "../LightDetailCommon.h"
#include "LightDetail4Jobs.h"
#include "imaging/common/RetouchAssert.h"

using namespace lightdetail;

// The right and bottom of rect are exclusive, and its coordinates count from the plane's origin,
// where both pointers must point. A stripe writes only its own pixels, so stripes with separate
// rects can run side by side.
HRESULT CLightDetailControl4::GetLuminance_SSE4_Accelerator_ROIProc(const PIXEL* pSrcBuffer, PIXEL* pDstBuffer,
                                                                    const LumiParam& param,
                                                                    const tagVxRECT& rect) const {
  _ChkPtrRtn_(pSrcBuffer);
  _ChkPtrRtn_(pDstBuffer);
  _ChkPtrRtn_(m_pnMaskMapping);
  const int* pMap = m_pnMaskMapping.get();
  const __m128 wR = _mm_set1_ps(static_cast<float>(m_dWeightR));
  const __m128 wG = _mm_set1_ps(static_cast<float>(m_dWeightG));
  const __m128 wB = _mm_set1_ps(static_cast<float>(m_dWeightB));
  const __m128 bound = _mm_set1_ps(static_cast<float>(param.nBoundary));
  for (int64_t y = rect.top; y < rect.bottom; ++y) {
    const PIXEL* s = pSrcBuffer + y * param.nSrcStride;
    PIXEL* d = pDstBuffer + y * param.nLumiStride;
    int x = rect.left;
    for (; x + 4 <= rect.right; x += 4) {
      // Four values per pixel, weighted as blue, green, red in that order; the fourth is not read.
      const PIXEL* p = s + 4 * x;
      const __m128 b = _mm_cvtepi32_ps(_mm_setr_epi32(p[0], p[4], p[8], p[12]));
      const __m128 g = _mm_cvtepi32_ps(_mm_setr_epi32(p[1], p[5], p[9], p[13]));
      const __m128 r = _mm_cvtepi32_ps(_mm_setr_epi32(p[2], p[6], p[10], p[14]));
      __m128 sum = _mm_add_ps(_mm_add_ps(_mm_mul_ps(r, wR), _mm_mul_ps(g, wG)), _mm_mul_ps(b, wB));
      // Keeps the table index at or below nBoundary even if a sample exceeds it or the
      // single-precision weights round the sum up.
      sum = _mm_min_ps(sum, bound);
      // Rounded to nearest, ties to even (the default rounding mode).
      alignas(16) int idx[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(idx), _mm_cvtps_epi32(sum));
      for (int k = 0; k < 4; ++k) d[x + k] = static_cast<PIXEL>(pMap[idx[k]] & 0xFFFF);
    }
    // x is where the vector loop stopped: a region from 0 to 10 leaves pixels 8 and 9.
    PlainLuminanceRun(s, d, x, rect.right, param.nBoundary, pMap);
  }
  return S_OK;
}

// Adds a third of the log-table difference between luminance and blur to what the accumulator
// already holds, so three passes, one for each blur, give the mean difference. The accumulator
// must hold valid values before the first pass.
HRESULT CLightDetailControl4::ApplyUnitMaskWeight_SSE4_Accelerator_ROIProc(const PIXEL* pLumi, float* pMaskFloat,
                                                                           const WeightParam& param,
                                                                           const tagVxRECT& rect) const {
  _ChkPtrRtn_(pLumi);
  _ChkPtrRtn_(param.pBlur);
  _ChkPtrRtn_(pMaskFloat);
  _ChkPtrRtn_(m_pfLogTable);
  const float* pLog = m_pfLogTable.get();
  const __m128 third = _mm_set1_ps(0.33333334f);
  for (int64_t y = rect.top; y < rect.bottom; ++y) {
    const PIXEL* l = pLumi + y * param.nLumiStride;
    const PIXEL* b = param.pBlur + y * param.nBlurStride;
    float* a = pMaskFloat + y * param.nAccStride;
    int x = rect.left;
    for (; x + 4 <= rect.right; x += 4) {
      const __m128 ll = _mm_setr_ps(pLog[l[x]], pLog[l[x + 1]], pLog[l[x + 2]], pLog[l[x + 3]]);
      const __m128 lb = _mm_setr_ps(pLog[b[x]], pLog[b[x + 1]], pLog[b[x + 2]], pLog[b[x + 3]]);
      // rect.left can be any column, so the address need not be a multiple of 16 bytes, hence the
      // unaligned load and store.
      _mm_storeu_ps(a + x, _mm_add_ps(_mm_loadu_ps(a + x), _mm_mul_ps(_mm_sub_ps(ll, lb), third)));
    }
    for (; x < rect.right; ++x) a[x] += (pLog[l[x]] - pLog[b[x]]) / 3.0f;
  }
  return S_OK;
}
