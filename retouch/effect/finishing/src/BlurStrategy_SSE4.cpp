// The vector forms of the fast blur: the SSE4.1 luminance mean, whose runs
// of four full-window columns divide in single precision, and the rounded
// SSE2 middle run of the cached colour blur. Compiled for SSE4.1; reached
// only after the run-time check of the callers.
#include <smmintrin.h>

#include <algorithm>
#include <cstdint>

#include "RunningSum.h"
#include "imaging/effect/StripeJob.h"
#include "retouch/effect/finishing/BlurStrategy.h"
#include "imaging/common/RetouchAssert.h"

namespace {

// Four full-window columns at a time: the window sums of x ... x + 3 (64-bit,
// so that any radius keeps the relation to the integer form), each output
// the truncated single-precision product with 1 / N, saturated.
struct FourColumnRun {
  int nRadius;
  template <class FRow>
  int RunRow(int y, int x, int xEnd, uint64_t* S, int32_t* pSums, int c0, unsigned short* pOut, uint64_t N,
             FRow fnTakesRow) const {
    if (!fnTakesRow(y)) return x;
    const __m128 recip = _mm_set1_ps(1.0f / static_cast<float>(N));
    const int r = nRadius;
    uint64_t s = S[0];
    for (; x + 4 <= xEnd; x += 4) {
      float f[4];
      for (int i = 0; i < 4; ++i) {
        const int c = x + i;
        s += static_cast<uint64_t>(static_cast<int64_t>(pSums[c + r - c0]) - pSums[c - r - 1 - c0]);
        f[i] = static_cast<float>(s);
      }
      const __m128i q = _mm_cvttps_epi32(_mm_mul_ps(_mm_loadu_ps(f), recip));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(pOut + x), _mm_packus_epi32(q, q));
    }
    S[0] = s;
    return x;
  }
};

template <class FRow>
HRESULT LuminanceSSE4(const unsigned short* pSrc, unsigned short* pDst, const blurstrategy::StripeGeometry& g,
                      FRow fnTakesRow) {
  const FourColumnRun run{g.nRadius};
  return blurstrategy::PlaneStripe(
      pSrc, pDst, g,
      [&](int y, int x, int xEnd, uint64_t* S, int32_t* pSums, int c0, unsigned short* pOut, uint64_t N) {
        return run.RunRow(y, x, xEnd, S, pSums, c0, pOut, N, fnTakesRow);
      });
}

}  // namespace

HRESULT CFastBlurStrategy::BlurLuminance_SSE4_Accelerator_ROIProc(const unsigned short* pSrc, unsigned short* pDst,
                                                                  int nRadius, int nWidth, const tagVxRECT& rcSrc,
                                                                  const tagVxRECT&, int nSrcStride,
                                                                  int nDstStride, int, int) const {
  _ChkPtrRtn_(pSrc);
  _ChkPtrRtn_(pDst);
  // A stripe takes four at a time in its first row only.
  return LuminanceSSE4(pSrc, pDst, blurstrategy::StripeOf(rcSrc, nWidth, nRadius, nSrcStride, nDstStride),
                       [](int y) { return y == 0; });
}

// Four at a time in every row whose vertical window is full.
HRESULT blurstrategy::BlurLuminanceSSE4Whole(const unsigned short* pInput, unsigned short* pOutput,
                               const blurstrategy::StripeGeometry& g) {
  const int r = g.nRadius, H = g.nHeight;
  return LuminanceSSE4(pInput, pOutput, g, [r, H](int y) { return y >= r + 1 && y <= H - r - 1; });
}

HRESULT CFastBlurStrategy::BlurARGB_Accelerator_ROIProc_SSE2(int nEnd, int* pnAdd, int* pnSub,
                                                             unsigned short** ppDest,
                                                             const SubSumRGBA* pSubSumRGBA, uint64_t nCount,
                                                             uint64_t* pSum2, uint64_t* pSum1,
                                                             uint64_t* pSum0) const {
  unsigned short** pDest = ppDest;
  _ChkPtrRtn_(pDest);
  _ChkPtrRtn_(*pDest);
  _ChkPtrRtn_(pSubSumRGBA);
  if (!pnAdd || !pnSub || !pSum0 || !pSum1 || !pSum2) return E_POINTER;
  // Lanes: channels 0, 1, 2 and the unused fourth, as 32-bit sums.
  __m128i sum = _mm_set_epi32(0, static_cast<int32_t>(*pSum2), static_cast<int32_t>(*pSum1),
                              static_cast<int32_t>(*pSum0));
  const __m128 half = _mm_set1_ps(static_cast<float>(nCount) * 0.5f);
  unsigned short* out = *pDest;
  int nAdd = *pnAdd, nSub = *pnSub;
  for (; nAdd < nEnd; ++nAdd, ++nSub, out += 4) {
    sum = _mm_add_epi32(sum, _mm_loadu_si128(reinterpret_cast<const __m128i*>(pSubSumRGBA + nAdd)));
    sum = _mm_sub_epi32(sum, _mm_loadu_si128(reinterpret_cast<const __m128i*>(pSubSumRGBA + nSub)));
    // The sums as unsigned 32-bit values, halved so that they convert as
    // signed ones; the quotient rounds to nearest, ties to even.
    const __m128 q = _mm_div_ps(_mm_cvtepi32_ps(_mm_srli_epi32(sum, 1)), half);
    alignas(16) int32_t v[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(v), _mm_cvtps_epi32(q));
    for (int k = 0; k < 3; ++k) out[k] = static_cast<unsigned short>(v[k]);
  }
  alignas(16) uint32_t lanes[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sum);
  *pSum0 = lanes[0];
  *pSum1 = lanes[1];
  *pSum2 = lanes[2];
  *pnAdd = nAdd;
  *pnSub = nSub;
  *pDest = out;
  return S_OK;
}
