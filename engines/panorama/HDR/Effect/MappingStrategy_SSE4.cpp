// The SSE4.1 form of the detail strategy's row form; only this file is
// compiled for SSE4.1, and the row form reaches it when the prepared tables
// say the processor has it. Four doubles are two 128-bit halves.
#include <smmintrin.h>

#include <cstdint>

#include "panorama/HDR/Effect/DetailRowInputs.h"

namespace panorama {

namespace {

struct Double4 {
  __m128d lo, hi;
};

inline Double4 ToDouble(__m128i v) { return {_mm_cvtepi32_pd(v), _mm_cvtepi32_pd(_mm_srli_si128(v, 8))}; }
inline Double4 Splat(double d) { return {_mm_set1_pd(d), _mm_set1_pd(d)}; }
inline Double4 operator+(Double4 a, Double4 b) { return {_mm_add_pd(a.lo, b.lo), _mm_add_pd(a.hi, b.hi)}; }
inline Double4 operator-(Double4 a, Double4 b) { return {_mm_sub_pd(a.lo, b.lo), _mm_sub_pd(a.hi, b.hi)}; }
inline Double4 operator*(Double4 a, Double4 b) { return {_mm_mul_pd(a.lo, b.lo), _mm_mul_pd(a.hi, b.hi)}; }
inline Double4 operator/(Double4 a, Double4 b) { return {_mm_div_pd(a.lo, b.lo), _mm_div_pd(a.hi, b.hi)}; }
// a > b ? a : b lane by lane: std::max(b, a) with b first, NaN giving b.
inline Double4 MaxOf(Double4 a, Double4 b) { return {_mm_max_pd(a.lo, b.lo), _mm_max_pd(a.hi, b.hi)}; }
inline Double4 MinOf(Double4 a, Double4 b) { return {_mm_min_pd(a.lo, b.lo), _mm_min_pd(a.hi, b.hi)}; }
// Truncated towards zero into 32-bit lanes; the values fit.
inline __m128i Truncate(Double4 a) { return _mm_unpacklo_epi64(_mm_cvttpd_epi32(a.lo), _mm_cvttpd_epi32(a.hi)); }
// A 32-bit lane mask widened to the doubles' lanes.
inline Double4 Widen(__m128i m) {
  return {_mm_castsi128_pd(_mm_cvtepi32_epi64(m)), _mm_castsi128_pd(_mm_cvtepi32_epi64(_mm_srli_si128(m, 8)))};
}
inline Double4 Select(__m128i mask, Double4 a, Double4 b) {
  const Double4 m = Widen(mask);
  return {_mm_blendv_pd(a.lo, b.lo, m.lo), _mm_blendv_pd(a.hi, b.hi, m.hi)};
}
// a > 0 lane by lane, as a 32-bit lane mask.
inline __m128i Positive(Double4 a) {
  const __m128d z = _mm_setzero_pd();
  return _mm_castps_si128(_mm_shuffle_ps(_mm_castpd_ps(_mm_cmpgt_pd(a.lo, z)), _mm_castpd_ps(_mm_cmpgt_pd(a.hi, z)),
                                         _MM_SHUFFLE(2, 0, 2, 0)));
}

inline Double4 LookupDouble(const double* pTable, __m128i vIndex) {
  alignas(16) int32_t n[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(n), vIndex);
  return {_mm_setr_pd(pTable[n[0]], pTable[n[1]]), _mm_setr_pd(pTable[n[2]], pTable[n[3]])};
}

}  // namespace
}  // namespace panorama

#include "panorama/HDR/Effect/DetailRow4.h"

int64_t panorama::MapDetailRow_SSE4(const DetailRowInputs& in, const PIXEL* pSrc, PIXEL* pDst, const PIXEL* pMask,
                                    int64_t nCount) {
  return MapDetailPixels4(in, pSrc, pDst, pMask, nCount);
}
