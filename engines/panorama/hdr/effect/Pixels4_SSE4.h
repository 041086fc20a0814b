// Four pixels of four 16-bit samples (B, G, R, A) as SSE4.1 lanes: one
// vector per channel, the channel order of each pixel as lane masks, and
// the store that keeps the destination's fourth samples. For the HDR code's
// _SSE4 and _AVX2 files only, the sole ones compiled for those sets;
// internal linkage on purpose, so that no copy built for one set can stand
// in for plain code or another set's.
#pragma once

#include <smmintrin.h>

#include <cstdint>

#include "definitions/VxBaseTypes.h"

namespace panorama {
namespace {

// Where the mask is set, b; elsewhere a.
inline __m128i Select(__m128i mask, __m128i a, __m128i b) { return _mm_blendv_epi8(a, b, mask); }

// The table entries at the four lanes' indices.
template <class T>
inline __m128i Lookup(const T* pTable, __m128i vIndex) {
  alignas(16) int32_t n[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(n), vIndex);
  return _mm_setr_epi32(static_cast<int32_t>(pTable[n[0]]), static_cast<int32_t>(pTable[n[1]]),
                        static_cast<int32_t>(pTable[n[2]]), static_cast<int32_t>(pTable[n[3]]));
}

// Channels 0, 1 and 2 of pixels p[0] ... p[3], one 32-bit lane each.
struct Channels4 {
  __m128i c0, c1, c2;
};

inline Channels4 LoadChannels4(const PIXEL* p) {
  const __m128i v01 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i v23 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8));
  __m128 c0 = _mm_castsi128_ps(_mm_cvtepu16_epi32(v01));
  __m128 c1 = _mm_castsi128_ps(_mm_cvtepu16_epi32(_mm_srli_si128(v01, 8)));
  __m128 c2 = _mm_castsi128_ps(_mm_cvtepu16_epi32(v23));
  __m128 c3 = _mm_castsi128_ps(_mm_cvtepu16_epi32(_mm_srli_si128(v23, 8)));
  _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
  return {_mm_castps_si128(c0), _mm_castps_si128(c1), _mm_castps_si128(c2)};
}

// The channel order of SelectedOrderOfChannels as lane masks: which
// channel is the largest, and whether a, the first of the other two, is
// the smallest (b, the second, is otherwise).
struct Order4 {
  __m128i bFirst, bSecond, bLast, aMin;
  // The lanes of a and b among three vectors in channel order.
  __m128i A(__m128i v0, __m128i v1) const { return Select(bFirst, v0, v1); }
  __m128i B(__m128i v1, __m128i v2) const { return Select(bLast, v2, v1); }
  __m128i Max(__m128i v0, __m128i v1, __m128i v2) const { return Select(bFirst, Select(bSecond, v2, v1), v0); }
};

inline Order4 OrderOf4(const Channels4& s) {
  const __m128i vOnes = _mm_set1_epi32(-1);
  Order4 o;
  o.bFirst = _mm_andnot_si128(_mm_or_si128(_mm_cmpgt_epi32(s.c1, s.c0), _mm_cmpgt_epi32(s.c2, s.c0)), vOnes);
  o.bLast = _mm_andnot_si128(o.bFirst, _mm_cmpgt_epi32(s.c2, s.c1));
  o.bSecond = _mm_andnot_si128(_mm_or_si128(o.bFirst, o.bLast), vOnes);
  o.aMin = _mm_andnot_si128(_mm_cmpgt_epi32(o.A(s.c0, s.c1), o.B(s.c1, s.c2)), vOnes);
  return o;
}

// Channels 0, 1 and 2 held to 0 ... 65535 into pixels p[0] ... p[3]; their
// fourth samples stay.
inline void StoreChannels4(PIXEL* p, __m128i o0, __m128i o1, __m128i o2) {
  const __m128i p01 = _mm_packus_epi32(o0, o1);
  const __m128i p22 = _mm_packus_epi32(o2, o2);
  const __m128i t0 = _mm_unpacklo_epi16(p01, _mm_srli_si128(p01, 8));
  const __m128i t1 = _mm_unpacklo_epi16(p22, _mm_setzero_si128());
  const __m128i old01 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i old23 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_blend_epi16(_mm_unpacklo_epi32(t0, t1), old01, 0x88));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 8), _mm_blend_epi16(_mm_unpackhi_epi32(t0, t1), old23, 0x88));
}

}  // namespace
}  // namespace panorama
