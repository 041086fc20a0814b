// The AVX2 form of the detail strategy's row form: the SSE4.1 form's steps
// with its four doubles in one 256-bit register, the same operations lane
// for lane (no fused multiply-add), so the same samples. Only this file is
// compiled for AVX2, and the row form reaches it when the prepared tables
// say the processor has it.
#include <immintrin.h>

#include <cstdint>

#include "panorama/HDR/Effect/DetailRowInputs.h"

namespace panorama {

namespace {

struct Double4 {
  __m256d v;
};

inline Double4 ToDouble(__m128i v) { return {_mm256_cvtepi32_pd(v)}; }
inline Double4 Splat(double d) { return {_mm256_set1_pd(d)}; }
inline Double4 operator+(Double4 a, Double4 b) { return {_mm256_add_pd(a.v, b.v)}; }
inline Double4 operator-(Double4 a, Double4 b) { return {_mm256_sub_pd(a.v, b.v)}; }
inline Double4 operator*(Double4 a, Double4 b) { return {_mm256_mul_pd(a.v, b.v)}; }
inline Double4 operator/(Double4 a, Double4 b) { return {_mm256_div_pd(a.v, b.v)}; }
// a > b ? a : b lane by lane, NaN giving b (as the 128-bit max).
inline Double4 MaxOf(Double4 a, Double4 b) { return {_mm256_max_pd(a.v, b.v)}; }
inline Double4 MinOf(Double4 a, Double4 b) { return {_mm256_min_pd(a.v, b.v)}; }
inline __m128i Truncate(Double4 a) { return _mm256_cvttpd_epi32(a.v); }
inline Double4 Select(__m128i mask, Double4 a, Double4 b) {
  return {_mm256_blendv_pd(a.v, b.v, _mm256_castsi256_pd(_mm256_cvtepi32_epi64(mask)))};
}
inline __m128i Positive(Double4 a) {
  const __m256 m = _mm256_castpd_ps(_mm256_cmp_pd(a.v, _mm256_setzero_pd(), _CMP_GT_OQ));
  return _mm_castps_si128(
      _mm_shuffle_ps(_mm256_castps256_ps128(m), _mm256_extractf128_ps(m, 1), _MM_SHUFFLE(2, 0, 2, 0)));
}
// The masked gather with every lane set: the plain one starts from an
// undefined register, which GCC 12 takes for an uninitialised read.
inline Double4 LookupDouble(const double* pTable, __m128i vIndex) {
  const __m256d all = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
  return {_mm256_mask_i32gather_pd(_mm256_setzero_pd(), pTable, vIndex, all, 8)};
}

}  // namespace
}  // namespace panorama

#include "panorama/HDR/Effect/DetailRow4.h"

int64_t panorama::MapDetailRow_AVX2(const DetailRowInputs& in, const PIXEL* pSrc, PIXEL* pDst, const PIXEL* pMask,
                                    int64_t nCount) {
  return MapDetailPixels4(in, pSrc, pDst, pMask, nCount);
}
