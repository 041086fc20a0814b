// The 8-pixel forms of difference, exclusion, subtract and divide (SSE4.1
// files only), each channel as eight unsigned 16-bit lanes.
#pragma once

#include <smmintrin.h>

#include "layer/blend/LaneDivide_SSE4.h"
#include "layer/blend/modes/ArithmeticModes.h"
#include "layer/blend/modes/NormalModes_SSE4.h"

namespace Dorvik {
inline namespace VX_LAYER_NS {

template <>
struct CBlendMode_SSE4<BLEND_MODE_DIFFERENCE> : CBlendMode<BLEND_MODE_DIFFERENCE>,
                                                CChannelMode_SSE4<CBlendMode_SSE4<BLEND_MODE_DIFFERENCE>> {
  static VX_LAYER_INLINE __m128i Channel8(__m128i s, __m128i d) {
    return _mm_abs_epi16(_mm_sub_epi16(d, s));
  }
};

// The doubled product does not fit a lane, so a block doubles the quotient
// of the single one: one more than one pixel at a time where
// (s * d) mod 255 >= 128.
template <>
struct CBlendMode_SSE4<BLEND_MODE_EXCLUSION> : CBlendMode<BLEND_MODE_EXCLUSION>,
                                               CChannelMode_SSE4<CBlendMode_SSE4<BLEND_MODE_EXCLUSION>> {
  static VX_LAYER_INLINE __m128i Channel8(__m128i s, __m128i d) {
    const __m128i q = lanes::Div255(_mm_mullo_epi16(s, d));
    return _mm_sub_epi16(_mm_add_epi16(s, d), _mm_add_epi16(q, q));
  }
};

template <>
struct CBlendMode_SSE4<BLEND_MODE_SUBTRACT> : CBlendMode<BLEND_MODE_SUBTRACT>,
                                              CChannelMode_SSE4<CBlendMode_SSE4<BLEND_MODE_SUBTRACT>> {
  static VX_LAYER_INLINE __m128i Channel8(__m128i s, __m128i d) {
    return _mm_max_epi16(_mm_sub_epi16(d, s), _mm_setzero_si128());
  }
};

template <>
struct CBlendMode_SSE4<BLEND_MODE_DIVIDE> : CBlendMode<BLEND_MODE_DIVIDE>,
                                            CChannelMode_SSE4<CBlendMode_SSE4<BLEND_MODE_DIVIDE>> {
  static VX_LAYER_INLINE __m128i Channel8(__m128i s, __m128i d) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i k255 = _mm_set1_epi16(255);
    const __m128i q = _mm_min_epu16(
        lanes::DivU16(_mm_mullo_epi16(d, k255), _mm_max_epu16(s, _mm_set1_epi16(1))), k255);
    const __m128i white = _mm_andnot_si128(_mm_cmpeq_epi16(d, zero), _mm_cmpeq_epi16(s, zero));
    return _mm_blendv_epi8(q, k255, white);
  }
};

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
