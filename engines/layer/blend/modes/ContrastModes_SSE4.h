// The 8-pixel forms of overlay, hard light, soft light, linear light and pin
// light (SSE4.1 files only). Every product is divided by 255 before the
// partial results are combined; both sides of each split are computed for
// every lane and picked by a mask. Lanes of the discarded side may wrap.
#pragma once

#include <smmintrin.h>

#include "layer/blend/LaneDivide_SSE4.h"
#include "layer/blend/modes/ContrastModes.h"
#include "layer/blend/modes/NormalModes_SSE4.h"

namespace Dorvik {
inline namespace VX_LAYER_NS {
namespace contrast {

VX_LAYER_INLINE __m128i Below128(__m128i v) { return _mm_cmplt_epi16(v, _mm_set1_epi16(128)); }

// 2 * floor(a * b / 255) where `low`, else 255 - 2 * floor((255 - a)(255 - b) / 255).
VX_LAYER_INLINE __m128i Overlay8(__m128i a, __m128i b, __m128i low) {
  const __m128i k255 = _mm_set1_epi16(255);
  const __m128i dark = _mm_slli_epi16(lanes::Div255(_mm_mullo_epi16(a, b)), 1);
  const __m128i light = _mm_sub_epi16(
      k255, _mm_slli_epi16(lanes::Div255(_mm_mullo_epi16(_mm_sub_epi16(k255, a), _mm_sub_epi16(k255, b))), 1));
  return _mm_blendv_epi8(light, dark, low);
}

VX_LAYER_INLINE __m128i SoftLight8(__m128i s, __m128i d) {
  const __m128i k255 = _mm_set1_epi16(255);
  const __m128i q = lanes::Div255(_mm_mullo_epi16(d, d));
  const __m128i twoS = _mm_slli_epi16(s, 1);
  const __m128i dark = _mm_add_epi16(lanes::Div255(_mm_mullo_epi16(twoS, d)),
                                     lanes::Div255(_mm_mullo_epi16(_mm_sub_epi16(k255, twoS), q)));
  const __m128i cubic = _mm_add_epi16(
      _mm_sub_epi16(_mm_srli_epi16(_mm_mullo_epi16(d, q), 4), _mm_mullo_epi16(q, _mm_set1_epi16(12))),
      _mm_slli_epi16(d, 2));
  const __m128 sixteen = _mm_set1_ps(16.0f);
  const __m128i rootLo = _mm_cvttps_epi32(
      _mm_mul_ps(_mm_sqrt_ps(_mm_cvtepi32_ps(_mm_cvtepu16_epi32(d))), sixteen));
  const __m128i rootHi = _mm_cvttps_epi32(
      _mm_mul_ps(_mm_sqrt_ps(_mm_cvtepi32_ps(_mm_cvtepu16_epi32(_mm_srli_si128(d, 8)))), sixteen));
  const __m128i root = _mm_packus_epi32(rootLo, rootHi);
  const __m128i lifted = _mm_blendv_epi8(root, cubic, _mm_cmplt_epi16(d, _mm_set1_epi16(64)));
  const __m128i light = _mm_add_epi16(
      lanes::Div255(_mm_mullo_epi16(_mm_slli_epi16(_mm_sub_epi16(k255, s), 1), d)),
      lanes::Div255(_mm_mullo_epi16(_mm_sub_epi16(twoS, k255), lifted)));
  return _mm_blendv_epi8(light, dark, Below128(s));
}

VX_LAYER_INLINE __m128i LinearLight8(__m128i s, __m128i d) {
  const __m128i v = _mm_sub_epi16(_mm_add_epi16(d, _mm_slli_epi16(s, 1)), _mm_set1_epi16(255));
  return _mm_max_epi16(_mm_min_epi16(v, _mm_set1_epi16(255)), _mm_setzero_si128());
}

VX_LAYER_INLINE __m128i PinLight8(__m128i s, __m128i d) {
  const __m128i twoS = _mm_slli_epi16(s, 1);
  const __m128i dark = _mm_min_epi16(twoS, d);
  const __m128i light = _mm_max_epi16(_mm_sub_epi16(twoS, _mm_set1_epi16(255)), d);
  return _mm_blendv_epi8(light, dark, Below128(s));
}

}  // namespace contrast

template <>
struct CBlendMode_SSE4<BLEND_MODE_OVERLAY> : CBlendMode<BLEND_MODE_OVERLAY>,
    CChannelMode_SSE4<CBlendMode_SSE4<BLEND_MODE_OVERLAY>> {
  static VX_LAYER_INLINE __m128i Channel8(__m128i s, __m128i d) {
    return contrast::Overlay8(s, d, contrast::Below128(d));
  }
};
template <>
struct CBlendMode_SSE4<BLEND_MODE_HARDLIGHT> : CBlendMode<BLEND_MODE_HARDLIGHT>,
    CChannelMode_SSE4<CBlendMode_SSE4<BLEND_MODE_HARDLIGHT>> {
  static VX_LAYER_INLINE __m128i Channel8(__m128i s, __m128i d) {
    return contrast::Overlay8(s, d, contrast::Below128(s));
  }
};
template <>
struct CBlendMode_SSE4<BLEND_MODE_SOFTLIGHT> : CBlendMode<BLEND_MODE_SOFTLIGHT>,
    CChannelMode_SSE4<CBlendMode_SSE4<BLEND_MODE_SOFTLIGHT>> {
  static VX_LAYER_INLINE __m128i Channel8(__m128i s, __m128i d) { return contrast::SoftLight8(s, d); }
  // Eight pixels of the with-style path: reads 32 bytes at each pointer and
  // writes 32 at the output, the pixels the layer leaves alone unchanged.
  // `opacity` is the slice record's, 0 to 256.
  static void Run_With_Style_BGRA_8pix_SSE4(const uint8_t* layer, const uint8_t* style, uint8_t* output,
                                            int opacity);
};
template <>
struct CBlendMode_SSE4<BLEND_MODE_LINEAR_LIGHT> : CBlendMode<BLEND_MODE_LINEAR_LIGHT>,
    CChannelMode_SSE4<CBlendMode_SSE4<BLEND_MODE_LINEAR_LIGHT>> {
  static VX_LAYER_INLINE __m128i Channel8(__m128i s, __m128i d) { return contrast::LinearLight8(s, d); }
};
template <>
struct CBlendMode_SSE4<BLEND_MODE_PINLIGHT> : CBlendMode<BLEND_MODE_PINLIGHT>,
    CChannelMode_SSE4<CBlendMode_SSE4<BLEND_MODE_PINLIGHT>> {
  static VX_LAYER_INLINE __m128i Channel8(__m128i s, __m128i d) { return contrast::PinLight8(s, d); }
};

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
