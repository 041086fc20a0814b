// The SSE4.1 forms of the gradient pool's two band routines; only this file
// is compiled for SSE4.1, and the pool reaches it when the caller's SIMD
// level is 5 or more. The row ends call the plain columns of HDRCaller.cpp
// rather than an inline copy of them: the linker could keep this file's
// SSE4.1 build of such a copy for the plain sources too.
#include <smmintrin.h>

#include <cstdint>

#include "panorama/hdr/effect/Pixels4_SSE4.h"
#include "panorama/hdr/HDRCaller.h"
#include "imaging/common/RetouchAssert.h"

namespace panorama {

namespace {

// The boundary as the plain forms clamp it, without <algorithm>'s clamp.
int ClampedBoundary(int nBoundary) { return nBoundary < 0 ? 0 : nBoundary > 65535 ? 65535 : nBoundary; }

// Four table entries at the indices of the four lanes.
__m128 GatherLog(const float* pTable, __m128i vIndex) {
  alignas(16) int32_t n[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(n), vIndex);
  return _mm_setr_ps(pTable[n[0]], pTable[n[1]], pTable[n[2]], pTable[n[3]]);
}

// The gamma entries at the four lanes' indices, stored as four samples.
void StoreGamma(const int32_t* pTable, __m128i vIndex, PIXEL* pOut) {
  alignas(16) int32_t n[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(n), vIndex);
  for (int k = 0; k < 4; ++k) pOut[k] = static_cast<PIXEL>(pTable[n[k]]);
}

// Four 16-bit samples widened to 32-bit lanes.
__m128i Load4(const PIXEL* p) {
  return _mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}

}  // namespace

HRESULT HDRCaller::m_fnAdjustMaskExposure_SSE4(const ExposureThreadParameter* p, int nFirst, int nRows,
                                               const int32_t* pnTable) const {
  _ChkPtrRtn_(p);
  _ChkPtrRtn_(p->pSrc);
  _ChkPtrRtn_(p->pDst);
  _ChkPtrRtn_(pnTable);
  const __m128i vOnes = _mm_set1_epi32(-1);
  const __m128i vOne = _mm_set1_epi32(1);
  const __m128 vHalf = _mm_set1_ps(0.5f);
  const int64_t nVector = p->nWidth > 0 ? p->nWidth & ~int64_t{3} : 0;
  for (int64_t y = nFirst; y < static_cast<int64_t>(nFirst) + nRows; ++y) {
    const PIXEL* pRow = p->pSrc + y * p->nStride;
    PIXEL* pOutRow = p->pDst + y * p->nStride;
    for (int64_t x = 0; x < nVector; x += 4) {
      const Channels4 src = LoadChannels4(pRow + 4 * x);
      const __m128i s0 = src.c0, s1 = src.c1, s2 = src.c2;
      const __m128i d0 = Lookup(pnTable, s0), d1 = Lookup(pnTable, s1), d2 = Lookup(pnTable, s2);
      // The hue step where all three channels moved.
      const __m128i vMoved = _mm_andnot_si128(
          _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi32(d0, s0), _mm_cmpeq_epi32(d1, s1)), _mm_cmpeq_epi32(d2, s2)),
          vOnes);
      const Order4 o = OrderOf4(src);
      const __m128i srcMax = o.Max(s0, s1, s2), dMax = o.Max(d0, d1, d2);
      const __m128i srcA = o.A(s0, s1), dA = o.A(d0, d1);
      const __m128i srcB = o.B(s1, s2), dB = o.B(d1, d2);
      const __m128i srcMin = Select(o.aMin, srcB, srcA), srcMid = Select(o.aMin, srcA, srcB);
      const __m128i dMin = Select(o.aMin, dB, dA), dMid = Select(o.aMin, dA, dB);
      const __m128i nRange = _mm_sub_epi32(srcMax, srcMin);
      const __m128i bFlat = _mm_cmpeq_epi32(nRange, _mm_setzero_si128());
      const __m128 fShare = _mm_add_ps(
          _mm_div_ps(_mm_mul_ps(_mm_cvtepi32_ps(_mm_sub_epi32(srcMid, srcMin)), _mm_cvtepi32_ps(_mm_sub_epi32(dMax, dMin))),
                     _mm_cvtepi32_ps(Select(bFlat, nRange, vOne))),
          vHalf);
      const __m128i target = Select(bFlat, _mm_add_epi32(dMin, _mm_cvttps_epi32(fShare)), dMid);
      const __m128i nLowered = Select(_mm_cmpgt_epi32(dMid, target), dMid, _mm_max_epi32(target, srcMid));
      const __m128i nRaised = Select(_mm_cmpgt_epi32(target, dMid), dMid, _mm_min_epi32(target, srcMid));
      const __m128i bAtOrAbove = _mm_andnot_si128(_mm_cmpgt_epi32(srcMid, dMid), vOnes);
      const __m128i newMid = Select(bAtOrAbove, nRaised, nLowered);
      // The middle channel: a where a is not the smallest, else b.
      const __m128i bMid0 = _mm_andnot_si128(_mm_or_si128(o.bFirst, o.aMin), vOnes);
      const __m128i bMid2 = _mm_andnot_si128(o.bLast, o.aMin);
      const __m128i bMid1 = _mm_andnot_si128(_mm_or_si128(bMid0, bMid2), vOnes);
      StoreChannels4(pOutRow + 4 * x, Select(_mm_and_si128(vMoved, bMid0), d0, newMid),
                     Select(_mm_and_si128(vMoved, bMid1), d1, newMid), Select(_mm_and_si128(vMoved, bMid2), d2, newMid));
    }
    if (nVector < p->nWidth) m_fnTableExposureColumns(*p, pnTable, y, nVector);
  }
  return S_OK;
}

HRESULT HDRCaller::GetLuminance_SSE4_Thread(const GradientMaskThreadParameter* p, int nFirst, int nRows) const {
  _ChkPtrRtn_(p);
  _ChkPtrRtn_(p->pSrc);
  _ChkPtrRtn_(p->pLumi);
  _ChkPtrRtn_(m_pGammaTable);
  const tagPixelBuffer& src = *p->pSrc;
  const tagPixelBuffer& lumi = *p->pLumi;
  const int32_t* G = m_pGammaTable.get();
  const __m128 vBoundary = _mm_set1_ps(static_cast<float>(ClampedBoundary(src.nChannelBoundary)));
  const __m128 vRed = _mm_set1_ps(static_cast<float>(RGBTToLightWeight[0]));
  const __m128 vGreen = _mm_set1_ps(static_cast<float>(RGBTToLightWeight[1]));
  const __m128 vBlue = _mm_set1_ps(static_cast<float>(RGBTToLightWeight[2]));
  const int64_t nVector = lumi.nWidth > 0 ? lumi.nWidth & ~int64_t{3} : 0;
  for (int64_t y = nFirst; y < static_cast<int64_t>(nFirst) + nRows; ++y) {
    const PIXEL* s = src.pBuffer + y * src.nStride;
    PIXEL* d = lumi.pBuffer + y * lumi.nStride;
    for (int64_t x = 0; x < nVector; x += 4) {
      // Pixels x ... x + 3, one vector of B, G, R, A each, transposed into
      // one vector per channel.
      const __m128i v01 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * x));
      const __m128i v23 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * x + 8));
      __m128 b = _mm_cvtepi32_ps(_mm_cvtepu16_epi32(v01));                     // pixel x
      __m128 g = _mm_cvtepi32_ps(_mm_cvtepu16_epi32(_mm_srli_si128(v01, 8)));  // x + 1
      __m128 r = _mm_cvtepi32_ps(_mm_cvtepu16_epi32(v23));                     // x + 2
      __m128 a = _mm_cvtepi32_ps(_mm_cvtepu16_epi32(_mm_srli_si128(v23, 8)));  // x + 3
      _MM_TRANSPOSE4_PS(b, g, r, a);
      const __m128 v = _mm_add_ps(_mm_add_ps(_mm_mul_ps(r, vRed), _mm_mul_ps(g, vGreen)), _mm_mul_ps(b, vBlue));
      // The default rounding mode: to nearest.
      StoreGamma(G, _mm_cvtps_epi32(_mm_min_ps(v, vBoundary)), d + x);
    }
    if (nVector < lumi.nWidth) m_fnLuminanceColumns(*p, y, nVector);
  }
  return S_OK;
}

HRESULT HDRCaller::GetGradientMask_SSE4_Thread(const GradientMaskThreadParameter* p, int nFirst, int nRows,
                                               signed char bUseMinGradient) const {
  if (const HRESULT hr = m_fnCheckGradientBand(p); hr < 0) return hr;
  const tagPixelBuffer& lumi = *p->pLumi;
  const tagPixelBuffer& mask = *p->pMask;
  const float* L = m_pLogTable.get();
  const int32_t* G = m_pGammaTable.get();
  const float fDivisor = m_fnGradientDivisor(*p, bUseMinGradient);
  // As in the plain form, only a negative bound masks anything (NaN fails
  // the test as well).
  const __m128 vMasks = _mm_castsi128_ps(_mm_set1_epi32(fDivisor < 0.0f ? -1 : 0));
  const __m128 vDivisor = _mm_set1_ps(fDivisor);
  const __m128 vZero = _mm_setzero_ps();
  const __m128 vOne = _mm_set1_ps(1.0f);
  // 1 / 3 from the approximate reciprocal and one Newton step.
  const __m128 vThree = _mm_set1_ps(3.0f);
  const __m128 vApprox = _mm_rcp_ps(vThree);
  const __m128 vThird =
      _mm_mul_ps(vApprox, _mm_sub_ps(_mm_set1_ps(2.0f), _mm_mul_ps(vThree, vApprox)));
  const __m128d vBoundary = _mm_set1_pd(static_cast<double>(ClampedBoundary(lumi.nChannelBoundary)));
  const __m128d vHalf = _mm_set1_pd(0.5);
  const int64_t nVector = lumi.nWidth > 0 ? lumi.nWidth & ~int64_t{3} : 0;
  for (int64_t y = nFirst; y < static_cast<int64_t>(nFirst) + nRows; ++y) {
    const int64_t nRow = y * lumi.nStride;
    for (int64_t x = 0; x < nVector; x += 4) {
      const int64_t i = nRow + x;
      const __m128 l = GatherLog(L, Load4(lumi.pBuffer + i));
      const __m128 d0 = _mm_sub_ps(l, GatherLog(L, Load4(m_pBlurred[0] + i)));
      const __m128 d1 = _mm_sub_ps(l, GatherLog(L, Load4(m_pBlurred[1] + i)));
      const __m128 d2 = _mm_sub_ps(l, GatherLog(L, Load4(m_pBlurred[2] + i)));
      const __m128 a = _mm_mul_ps(_mm_add_ps(_mm_add_ps(d0, d1), d2), vThird);
      // min(a / bound, 1) held at 0 from below, where a < 0 and the bound
      // masks; 0 elsewhere.
      const __m128 q = _mm_max_ps(_mm_min_ps(_mm_div_ps(a, vDivisor), vOne), vZero);
      const __m128 ratio = _mm_and_ps(q, _mm_and_ps(_mm_cmplt_ps(a, vZero), vMasks));
      // (int)(ratio x boundary + 0.5) in double precision, two lanes at a
      // time.
      const __m128d lo = _mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(ratio), vBoundary), vHalf);
      const __m128d hi = _mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(ratio, ratio)), vBoundary), vHalf);
      StoreGamma(G, _mm_unpacklo_epi64(_mm_cvttpd_epi32(lo), _mm_cvttpd_epi32(hi)), mask.pBuffer + y * mask.nStride + x);
    }
    if (nVector < lumi.nWidth) m_fnGradientMaskColumns(*p, y, nVector, fDivisor);
  }
  return S_OK;
}

}  // namespace panorama
