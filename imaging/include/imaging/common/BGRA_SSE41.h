// Moving four interleaved BGRA pixels of 16-bit samples in and out of
// 32-bit lanes; for the SSE4.1 source files only.
#pragma once

#include <smmintrin.h>

#include "definitions/VxBaseTypes.h"

namespace sse41 {

inline __m128i Splat(int32_t v) { return _mm_set1_epi32(v); }

// Splits four interleaved BGRA pixels into 32-bit blue, green, red lanes.
inline void LoadBGR(const PIXEL* src, __m128i& b, __m128i& g, __m128i& r) {
  const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
  const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 8));
  const __m128i t0 = _mm_unpacklo_epi16(v0, v1);  // B0 B2 G0 G2 R0 R2 A0 A2
  const __m128i t1 = _mm_unpackhi_epi16(v0, v1);  // B1 B3 G1 G3 R1 R3 A1 A3
  const __m128i bg = _mm_unpacklo_epi16(t0, t1);  // B0 B1 B2 B3 G0 G1 G2 G3
  const __m128i ra = _mm_unpackhi_epi16(t0, t1);  // R0 R1 R2 R3 A0 A1 A2 A3
  b = _mm_cvtepu16_epi32(bg);
  g = _mm_cvtepu16_epi32(_mm_srli_si128(bg, 8));
  r = _mm_cvtepu16_epi32(ra);
}

// Interleaves 32-bit blue, green, red lanes (each at most 65535) into four
// pixels with a zero fourth sample.
inline void StoreBGR0(PIXEL* dst, __m128i b, __m128i g, __m128i r) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i bg = _mm_packus_epi32(b, g);     // B0..B3 G0..G3
  const __m128i r0 = _mm_packus_epi32(r, zero);  // R0..R3 0..0
  const __m128i br = _mm_unpacklo_epi16(bg, r0);                       // B0 R0 B1 R1 ...
  const __m128i g0 = _mm_unpackhi_epi16(bg, zero);                     // G0 0 G1 0 ...
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_unpacklo_epi16(br, g0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 8), _mm_unpackhi_epi16(br, g0));
}

// The same, keeping the fourth sample that dst already holds.
inline void StoreBGRKeepAlpha(PIXEL* dst, __m128i b, __m128i g, __m128i r) {
  const __m128i old0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst));
  const __m128i old1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + 8));
  alignas(16) PIXEL fresh[16];
  StoreBGR0(fresh, b, g, r);
  const __m128i n0 = _mm_load_si128(reinterpret_cast<const __m128i*>(fresh));
  const __m128i n1 = _mm_load_si128(reinterpret_cast<const __m128i*>(fresh + 8));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_blend_epi16(n0, old0, 0x88));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 8), _mm_blend_epi16(n1, old1, 0x88));
}

}  // namespace sse41
