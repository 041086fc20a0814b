// The SSE4.1 form of the detail strategy's row form, four pixels a step;
// only this file is compiled for SSE4.1, and the row form reaches it when
// the prepared tables say the processor has it.
#include <smmintrin.h>

#include <cstdint>

#include "panorama/hdr/effect/DetailRowStep.h"
#include "panorama/hdr/effect/Pixels4_SSE4.h"

namespace panorama {

namespace {

using Four = Lanes<4>;

inline __m128i Raw(Four a) { return reinterpret_cast<__m128i>(a.v); }
inline Four Cooked(__m128i a) { return {reinterpret_cast<Four::Vec>(a)}; }

using Two = Pair<2>;

inline __m128d Raw(Two::H a) { return reinterpret_cast<__m128d>(a); }
inline Two::H Cooked(__m128d a) { return reinterpret_cast<Two::H>(a); }

// The blend looks at the top bit of each mask byte, so a mask lane has to be all ones or all
// zeros; a partly set lane would mix bytes of a and b.
inline Four Select(Four mask, Four a, Four b) { return Cooked(_mm_blendv_epi8(Raw(a), Raw(b), Raw(mask))); }
inline Two ToDouble(Four i) {
  // The conversion reads just the two low lanes, so lanes 2 and 3 are shifted down 8 bytes for the
  // second half.
  return {Cooked(_mm_cvtepi32_pd(Raw(i))), Cooked(_mm_cvtepi32_pd(_mm_srli_si128(Raw(i), 8)))};
}
inline Four Truncate(Two a) {
  // Rounds toward zero: 2.9 gives 2 and -2.9 gives -2.
  return Cooked(_mm_unpacklo_epi64(_mm_cvttpd_epi32(Raw(a.lo)), _mm_cvttpd_epi32(Raw(a.hi))));
}
inline Two Select(Four mask, Two a, Two b) {
  const __m128i m = Raw(mask);
  // Sign extension widens a 32-bit -1 to a 64-bit -1, which sets the sign bit the double blend
  // tests.
  return {Cooked(_mm_blendv_pd(Raw(a.lo), Raw(b.lo), _mm_castsi128_pd(_mm_cvtepi32_epi64(m)))),
          Cooked(_mm_blendv_pd(Raw(a.hi), Raw(b.hi), _mm_castsi128_pd(_mm_cvtepi32_epi64(_mm_srli_si128(m, 8)))))};
}
inline Four Positive(Two a) {
  const __m128d z = _mm_setzero_pd();
  // Each comparison fills 64 bits; the shuffle keeps the low 32 of each, in pixel order. Zero and
  // NaN give an empty lane.
  return Cooked(_mm_castps_si128(_mm_shuffle_ps(_mm_castpd_ps(_mm_cmpgt_pd(Raw(a.lo), z)),
                                                _mm_castpd_ps(_mm_cmpgt_pd(Raw(a.hi), z)), _MM_SHUFFLE(2, 0, 2, 0))));
}
inline Four LoadMaskLanes(const PIXEL* p, Four) {
  return Cooked(_mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
}
inline Four Lookup(const int* pTable, Four i) { return Cooked(Lookup(pTable, Raw(i))); }
inline Two LookupDouble(const double* pTable, Four vIndex) {
  // SSE4.1 has no gather, so the indices pass through memory; none is checked against the table's
  // size.
  alignas(16) int32_t n[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(n), Raw(vIndex));
  return {Cooked(_mm_setr_pd(pTable[n[0]], pTable[n[1]])), Cooked(_mm_setr_pd(pTable[n[2]], pTable[n[3]]))};
}
inline void LoadPixels(const PIXEL* p, Four* c0, Four* c1, Four* c2) {
  const Channels4 c = LoadChannels4(p);
  *c0 = Cooked(c.c0);
  *c1 = Cooked(c.c1);
  *c2 = Cooked(c.c2);
}
// Packing saturates each channel: -5 is stored as 0, 70000 as 65535.
inline void StorePixels(PIXEL* p, Four o0, Four o1, Four o2) { StoreChannels4(p, Raw(o0), Raw(o1), Raw(o2)); }

}  // namespace

int64_t MapDetailRow_SSE4(const DetailRowInputs& in, const PIXEL* pSrc, PIXEL* pDst, const PIXEL* pMask,
                          int64_t nCount) {
  return MapDetailPixels<4>(in, pSrc, pDst, pMask, nCount);
}

}  // namespace panorama
