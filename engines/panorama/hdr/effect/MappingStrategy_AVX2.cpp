// The AVX2 form of the detail strategy's row form: eight pixels a step, the
// same operations lane for lane as the SSE4.1 form (no fused multiply-add),
// so the same samples; the tables are read by gathers. Only this file is
// compiled for AVX2, and the row form reaches it when the prepared tables
// say the processor has it.
#include <immintrin.h>

#include <cstdint>

#include "panorama/hdr/effect/DetailRowStep.h"
#include "panorama/hdr/effect/Pixels4_SSE4.h"

namespace panorama {

namespace {

using Eight = Lanes<8>;

inline __m256i Raw(Eight a) { return reinterpret_cast<__m256i>(a.v); }
inline Eight Cooked(__m256i a) { return {reinterpret_cast<Eight::Vec>(a)}; }
inline Eight Join(__m128i lo, __m128i hi) { return Cooked(_mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1)); }
inline __m128i Low(Eight a) { return _mm256_castsi256_si128(Raw(a)); }
inline __m128i High(Eight a) { return _mm256_extracti128_si256(Raw(a), 1); }
// Every lane set (a function: a namespace constant could be made at load
// time, before any processor check).
inline __m256i All() { return _mm256_set1_epi32(-1); }

using Quads = Pair<4>;

inline __m256d Raw(Quads::H a) { return reinterpret_cast<__m256d>(a); }
inline Quads::H Cooked(__m256d a) { return reinterpret_cast<Quads::H>(a); }

inline Eight Select(Eight mask, Eight a, Eight b) { return Cooked(_mm256_blendv_epi8(Raw(a), Raw(b), Raw(mask))); }
inline Quads ToDouble(Eight i) { return {Cooked(_mm256_cvtepi32_pd(Low(i))), Cooked(_mm256_cvtepi32_pd(High(i)))}; }
inline Eight Truncate(Quads a) { return Join(_mm256_cvttpd_epi32(Raw(a.lo)), _mm256_cvttpd_epi32(Raw(a.hi))); }
inline __m256d Widened(__m128i m) { return _mm256_castsi256_pd(_mm256_cvtepi32_epi64(m)); }
inline Quads Select(Eight mask, Quads a, Quads b) {
  return {Cooked(_mm256_blendv_pd(Raw(a.lo), Raw(b.lo), Widened(Low(mask)))),
          Cooked(_mm256_blendv_pd(Raw(a.hi), Raw(b.hi), Widened(High(mask))))};
}
// a > 0 of four doubles as four 32-bit lanes.
inline __m128i Positive4(__m256d a) {
  const __m256 m = _mm256_castpd_ps(_mm256_cmp_pd(a, _mm256_setzero_pd(), _CMP_GT_OQ));
  return _mm_castps_si128(
      _mm_shuffle_ps(_mm256_castps256_ps128(m), _mm256_extractf128_ps(m, 1), _MM_SHUFFLE(2, 0, 2, 0)));
}
inline Eight Positive(Quads a) { return Join(Positive4(Raw(a.lo)), Positive4(Raw(a.hi))); }
inline Eight LoadMaskLanes(const PIXEL* p, Eight) {
  return Cooked(_mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
}
// The masked gathers with every lane set: the plain ones start from an
// undefined register, which GCC 12 takes for an uninitialised read.
inline Eight Lookup(const int* pTable, Eight i) {
  return Cooked(_mm256_mask_i32gather_epi32(_mm256_setzero_si256(), pTable, Raw(i), All(), 4));
}
inline __m256d Gather4(const double* pTable, __m128i vIndex) {
  return _mm256_mask_i32gather_pd(_mm256_setzero_pd(), pTable, vIndex, _mm256_castsi256_pd(All()), 8);
}
inline Quads LookupDouble(const double* pTable, Eight i) {
  return {Cooked(Gather4(pTable, Low(i))), Cooked(Gather4(pTable, High(i)))};
}
inline void LoadPixels(const PIXEL* p, Eight* c0, Eight* c1, Eight* c2) {
  const Channels4 lo = LoadChannels4(p), hi = LoadChannels4(p + 16);
  *c0 = Join(lo.c0, hi.c0);
  *c1 = Join(lo.c1, hi.c1);
  *c2 = Join(lo.c2, hi.c2);
}
inline void StorePixels(PIXEL* p, Eight o0, Eight o1, Eight o2) {
  StoreChannels4(p, Low(o0), Low(o1), Low(o2));
  StoreChannels4(p + 16, High(o0), High(o1), High(o2));
}

}  // namespace

int64_t MapDetailRow_AVX2(const DetailRowInputs& in, const PIXEL* pSrc, PIXEL* pDst, const PIXEL* pMask,
                          int64_t nCount) {
  return MapDetailPixels<8>(in, pSrc, pDst, pMask, nCount);
}

}  // namespace panorama
