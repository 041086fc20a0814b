// Exact truncating division of eight 16-bit lanes (SSE4.1 files only): the
// lanes widened to 32-bit floats, divided, truncated, and corrected by one
// where the rounded quotient crossed an integer.
#pragma once

#include <smmintrin.h>

#include "layer/blend/BlendModes.h"

namespace Dorvik {
inline namespace VX_LAYER_NS {
namespace lanes {

// floor(n / d) for 32-bit lanes 0 <= n, 1 <= d, both below 2^24.
static VX_LAYER_INLINE __m128i DivU32Small(__m128i n, __m128i d) {
  __m128i q = _mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(n), _mm_cvtepi32_ps(d)));
  __m128i product = _mm_mullo_epi32(q, d);
  const __m128i over = _mm_cmpgt_epi32(product, n);  // q one too big
  q = _mm_add_epi32(q, over);
  product = _mm_sub_epi32(product, _mm_and_si128(over, d));
  const __m128i under = _mm_cmpgt_epi32(_mm_add_epi32(product, d), n);  // q + 1 too big
  return _mm_sub_epi32(q, _mm_andnot_si128(under, _mm_set1_epi32(-1)));
}

// floor(n / d) per unsigned 16-bit lane; every d at least 1.
static VX_LAYER_INLINE __m128i DivU16(__m128i n, __m128i d) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i lo = DivU32Small(_mm_unpacklo_epi16(n, zero), _mm_unpacklo_epi16(d, zero));
  const __m128i hi = DivU32Small(_mm_unpackhi_epi16(n, zero), _mm_unpackhi_epi16(d, zero));
  return _mm_packus_epi32(lo, hi);
}

// n / d truncated toward zero per signed 16-bit lane; every d non-zero.
// -32768 / -1 saturates to 32767.
static VX_LAYER_INLINE __m128i DivS16(__m128i n, __m128i d) {
  const __m128i nLo = _mm_cvtepi16_epi32(n);
  const __m128i nHi = _mm_cvtepi16_epi32(_mm_srli_si128(n, 8));
  const __m128i dLo = _mm_cvtepi16_epi32(d);
  const __m128i dHi = _mm_cvtepi16_epi32(_mm_srli_si128(d, 8));
  __m128i qLo = DivU32Small(_mm_abs_epi32(nLo), _mm_abs_epi32(dLo));
  __m128i qHi = DivU32Small(_mm_abs_epi32(nHi), _mm_abs_epi32(dHi));
  // sign_epi32 negates where the sign word is negative.
  qLo = _mm_sign_epi32(qLo, _mm_or_si128(_mm_xor_si128(nLo, dLo), _mm_set1_epi32(1)));
  qHi = _mm_sign_epi32(qHi, _mm_or_si128(_mm_xor_si128(nHi, dHi), _mm_set1_epi32(1)));
  return _mm_packs_epi32(qLo, qHi);
}

// floor(x / 255) per unsigned 16-bit lane, exact for every x.
static VX_LAYER_INLINE __m128i Div255(__m128i x) {
  return _mm_srli_epi16(_mm_mulhi_epu16(x, _mm_set1_epi16(static_cast<short>(0x8081))), 7);
}

}  // namespace lanes
}  // namespace VX_LAYER_NS
}  // namespace Dorvik
