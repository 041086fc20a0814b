// The SSE4.1 form of the luminance blur; only this file is compiled for
// SSE4.1, and callers reach it after the processor check.
#include <smmintrin.h>

#include <cstdlib>

#include "panorama/hdr/effect/BoxBlurStrategy.h"
#include "panorama/hdr/effect/BoxWindow.h"

namespace panorama {

namespace {

// Four running sums at a time: the entering-minus-leaving differences of
// four columns summed across the lanes, each sum times the single-precision
// reciprocal of the window, truncated and kept to 0 .. 65535. The sums stay
// in 32 bits, which the caller has checked for this window.
struct Interior4 {
  float fReciprocal;
  int r;
  int operator()(const int32_t* pnCol, PIXEL* pOut, int x, int nEnd, uint64_t& sum, uint32_t) const {
    __m128i vSum = _mm_set1_epi32(static_cast<int32_t>(sum));
    const __m128 vRecip = _mm_set1_ps(fReciprocal);
    for (; x + 4 <= nEnd; x += 4) {
      const __m128i vIn = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pnCol + x + r));
      const __m128i vOut = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pnCol + x - r - 1));
      __m128i d = _mm_sub_epi32(vIn, vOut);
      d = _mm_add_epi32(d, _mm_slli_si128(d, 4));
      d = _mm_add_epi32(d, _mm_slli_si128(d, 8));
      const __m128i s = _mm_add_epi32(vSum, d);
      vSum = _mm_shuffle_epi32(s, _MM_SHUFFLE(3, 3, 3, 3));
      const __m128i q = _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(s), vRecip));
      const __m128i packed = _mm_packus_epi32(q, q);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(pOut + x), packed);
    }
    sum = static_cast<uint32_t>(_mm_cvtsi128_si32(vSum));
    return x;
  }
};

}  // namespace

HRESULT CFastBlurStrategy::BlurLuminance_SSE4(const PIXEL* pSrc, PIXEL* pDst, int nWidth, int nHeight, int nStride,
                                              int nRadius, signed char) {
  return BlurLuminanceRows_SSE4(pSrc, pDst, nWidth, nHeight, nStride, nRadius, 0, nHeight);
}

HRESULT CFastBlurStrategy::BlurLuminanceRows_SSE4(const PIXEL* pSrc, PIXEL* pDst, int nWidth, int nHeight,
                                                  int nStride, int nRadius, int nFirst, int nRows) {
  if (!pSrc || !pDst) return E_POINTER;
  // An empty image has no row 0 for the first window to read.
  if (nWidth <= 0 || nHeight <= 0) return S_OK;
  nFirst = nFirst < 0 ? 0 : nFirst > nHeight ? nHeight : nFirst;
  const int64_t nLast = static_cast<int64_t>(nFirst) + (nRows < 0 ? 0 : nRows);
  const int nEnd = nLast > nHeight ? nHeight : static_cast<int>(nLast);
  if (nFirst >= nEnd) return S_OK;
  // A negative radius would run the windows backwards, past the rows and
  // columns the image has; it copies as radius 0 does.
  if (nRadius <= 0) {
    CopyRows(pSrc + static_cast<int64_t>(nFirst) * nStride, pDst + static_cast<int64_t>(nFirst) * nStride,
             nEnd - nFirst, nStride, nStride, nStride);
    return S_OK;
  }
  const int r = ClampRadius(nRadius, nWidth, nHeight);
  auto* pnCol = static_cast<int32_t*>(_mm_malloc(static_cast<size_t>(nWidth) * sizeof(int32_t), 16));
  if (!pnCol) return E_POINTER;
  std::memset(pnCol, 0, static_cast<size_t>(nWidth) * sizeof(int32_t));
  const int64_t nSide = 2 * static_cast<int64_t>(r) + 1;
  // A full window of 65535s must fit the 32-bit lanes; wider windows divide
  // as the plain form does.
  const bool bVector = nSide * nSide * 65535 <= INT32_MAX;
  const Interior4 interior{1.0f / static_cast<float>(nSide * nSide), r};
  BoxBlur<PIXEL, 1, 1>(pSrc, pDst, nWidth, nHeight, nStride, nStride, r, pnCol, [&](int y, int) {
    return [&, y](const int32_t* pnC, PIXEL* pOut, int x, int nColumnEnd, uint64_t& sum, uint32_t nWindowRows) {
      if (!bVector || y < r || y >= nHeight - r) return x;
      return interior(pnC, pOut, x, nColumnEnd, sum, nWindowRows);
    };
  }, nFirst, nEnd);
  _mm_free(pnCol);
  return S_OK;
}

}  // namespace panorama
