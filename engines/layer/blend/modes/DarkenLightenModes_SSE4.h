// The 8-pixel forms of the darkening and lightening modes (SSE4.1 files
// only), each channel as eight unsigned 16-bit lanes. Every side is
// computed and the lanes chosen by masks; divisors are raised to 1 first.
#pragma once

#include <smmintrin.h>

#include "layer/blend/LaneDivide_SSE4.h"
#include "layer/blend/modes/DarkenLightenModes.h"
#include "layer/blend/modes/NormalModes_SSE4.h"

namespace Dorvik {
// Computes eight pixels per call with the formulas of the portable modes it inherits from. A mode
// that treats its channels separately supplies Channel8, which the F8 of CChannelMode_SSE4 calls
// for B, G and R; the luminance modes supply F8 themselves, since one comparison decides a whole
// pixel. The helpers in tone rely on colour lanes of 0 to 255, which keep products within 65025
// and signed comparisons right. The portable F handles pixels between blocks, so a change to a
// channel formula belongs in both forms, or a pixel's colour would depend on where it falls.
inline namespace VX_LAYER_NS {
namespace tone {

// Zero divisors do occur: 2s is 0 under a black layer and 510 - 2s is 0 under a white one.
// Dividing by 1 instead gives a quotient that the callers cap at 255 or mask out.
static VX_LAYER_INLINE __m128i Divide(__m128i n, __m128i divisor) {
  return lanes::DivU16(n, _mm_max_epu16(divisor, _mm_set1_epi16(1)));
}

// The dividend is at most 255 x 255 = 65025, so mullo loses nothing. Capping the quotient replaces
// the branch in Burn: d = 200 with divisor 128 gives 14025 / 128 = 109, and so 146.
static VX_LAYER_INLINE __m128i Burn8(__m128i d, __m128i divisor) {
  const __m128i k255 = _mm_set1_epi16(255);
  const __m128i q = Divide(_mm_mullo_epi16(_mm_sub_epi16(k255, d), k255), divisor);
  return _mm_sub_epi16(k255, _mm_min_epu16(q, k255));
}

static VX_LAYER_INLINE __m128i Dodge8(__m128i d, __m128i divisor) {
  const __m128i k255 = _mm_set1_epi16(255);
  return _mm_min_epu16(Divide(_mm_mullo_epi16(d, k255), divisor), k255);
}

// Burn8, then 0 where s = 0 and d is not 255.
static VX_LAYER_INLINE __m128i ColourBurn8(__m128i s, __m128i d, __m128i divisor) {
  // A white base is left out of the mask: its dividend is 0, so Burn8 gives the 255 wanted there.
  const __m128i black = _mm_andnot_si128(_mm_cmpeq_epi16(d, _mm_set1_epi16(255)),
                                         _mm_cmpeq_epi16(s, _mm_setzero_si128()));
  return _mm_andnot_si128(black, Burn8(d, divisor));
}

// Dodge8, then 255 where s = 255 and d is not 0.
static VX_LAYER_INLINE __m128i ColourDodge8(__m128i s, __m128i d, __m128i divisor) {
  const __m128i k255 = _mm_set1_epi16(255);
  // A black base is left out because Dodge8 gives 0 for it, the value ColourDodge returns.
  const __m128i white =
      _mm_andnot_si128(_mm_cmpeq_epi16(d, _mm_setzero_si128()), _mm_cmpeq_epi16(s, k255));
  return _mm_blendv_epi8(Dodge8(d, divisor), k255, white);
}

// Luminance inside a block; the sum (at most 65280) in 16-bit lanes.
static VX_LAYER_INLINE __m128i Luminance8(const __m128i* p) {
  // The weights add up to 256, so white gives 255 here, while Luminance with its finer weights
  // gives 254. Compare these results only with each other.
  const __m128i sum = _mm_add_epi16(
      _mm_add_epi16(_mm_mullo_epi16(p[0], _mm_set1_epi16(28)), _mm_mullo_epi16(p[1], _mm_set1_epi16(151))),
      _mm_mullo_epi16(p[2], _mm_set1_epi16(77)));
  return _mm_srli_epi16(sum, 8);
}

// b where the mask is set, a elsewhere, for the three channels.
static VX_LAYER_INLINE void Choose8(const __m128i* a, const __m128i* b, __m128i mask, __m128i* f) {
  // One mask serves all three channels, so a pixel comes whole from a or from b.
  for (int i = 0; i < 3; ++i) f[i] = _mm_blendv_epi8(a[i], b[i], mask);
}

static VX_LAYER_INLINE __m128i TwoS(__m128i s) { return _mm_add_epi16(s, s); }
// Falls from 254 at s = 128 to 0 at s = 255. Below 128 it is 256 or more, and the callers discard
// those lanes through Below128.
static VX_LAYER_INLINE __m128i DodgeDivisor(__m128i s) {
  return _mm_sub_epi16(_mm_set1_epi16(510), TwoS(s));
}
static VX_LAYER_INLINE __m128i Below128(__m128i s) { return _mm_cmplt_epi16(s, _mm_set1_epi16(128)); }

}  // namespace tone

template <>
struct CBlendMode_SSE4<BLEND_MODE_DARKEN> : CBlendMode<BLEND_MODE_DARKEN>,
                                            CChannelMode_SSE4<CBlendMode_SSE4<BLEND_MODE_DARKEN>> {
  static VX_LAYER_INLINE __m128i Channel8(__m128i s, __m128i d) { return _mm_min_epu16(s, d); }
};

template <>
struct CBlendMode_SSE4<BLEND_MODE_MULTIPLY> : CBlendMode<BLEND_MODE_MULTIPLY>,
                                              CChannelMode_SSE4<CBlendMode_SSE4<BLEND_MODE_MULTIPLY>> {
  static VX_LAYER_INLINE __m128i Channel8(__m128i s, __m128i d) {
    return lanes::Div255(_mm_mullo_epi16(s, d));
  }
};

template <>
struct CBlendMode_SSE4<BLEND_MODE_LINEAR_BURN> : CBlendMode<BLEND_MODE_LINEAR_BURN>,
                                                 CChannelMode_SSE4<CBlendMode_SSE4<BLEND_MODE_LINEAR_BURN>> {
  static VX_LAYER_INLINE __m128i Channel8(__m128i s, __m128i d) {
    // The difference runs from -255 to 255, so the maximum must be signed: 100 + 100 - 255 = -55
    // has to become 0, not a large unsigned number.
    return _mm_max_epi16(_mm_sub_epi16(_mm_add_epi16(s, d), _mm_set1_epi16(255)), _mm_setzero_si128());
  }
};

template <>
struct CBlendMode_SSE4<BLEND_MODE_COLORBURN> : CBlendMode<BLEND_MODE_COLORBURN>,
                                               CChannelMode_SSE4<CBlendMode_SSE4<BLEND_MODE_COLORBURN>> {
  static VX_LAYER_INLINE __m128i Channel8(__m128i s, __m128i d) { return tone::ColourBurn8(s, d, s); }
};

template <>
struct CBlendMode_SSE4<BLEND_MODE_VIVIDLIGHT> : CBlendMode<BLEND_MODE_VIVIDLIGHT>,
                                                CChannelMode_SSE4<CBlendMode_SSE4<BLEND_MODE_VIVIDLIGHT>> {
  static VX_LAYER_INLINE __m128i Channel8(__m128i s, __m128i d) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i k255 = _mm_set1_epi16(255);
    // Burn8 alone gives 255 for a white base under a black layer, but vivid light wants 0 there,
    // so the mask covers s = 0 whatever the base.
    const __m128i burn = _mm_andnot_si128(_mm_cmpeq_epi16(s, zero), tone::Burn8(d, tone::TwoS(s)));
    // In the same way a black base under a white layer must become 255, which ColourDodge8 would
    // leave at 0.
    const __m128i dodge = _mm_blendv_epi8(tone::Dodge8(d, tone::DodgeDivisor(s)), k255, _mm_cmpeq_epi16(s, k255));
    return _mm_blendv_epi8(dodge, burn, tone::Below128(s));
  }
};

template <>
struct CBlendMode_SSE4<BLEND_MODE_DARKERCOLOR> : CBlendMode<BLEND_MODE_DARKERCOLOR> {
  static VX_LAYER_INLINE void F8(const __m128i* s, const __m128i* d, __m128i* f) {
    // Luminance decides for the whole pixel; the strict comparison takes the base only where it is
    // darker.
    tone::Choose8(s, d, _mm_cmplt_epi16(tone::Luminance8(d), tone::Luminance8(s)), f);
  }
};

template <>
struct CBlendMode_SSE4<BLEND_MODE_LIGHTEN> : CBlendMode<BLEND_MODE_LIGHTEN>,
                                             CChannelMode_SSE4<CBlendMode_SSE4<BLEND_MODE_LIGHTEN>> {
  static VX_LAYER_INLINE __m128i Channel8(__m128i s, __m128i d) { return _mm_max_epu16(s, d); }
};

template <>
struct CBlendMode_SSE4<BLEND_MODE_SCREEN> : CBlendMode<BLEND_MODE_SCREEN>,
                                            CChannelMode_SSE4<CBlendMode_SSE4<BLEND_MODE_SCREEN>> {
  static VX_LAYER_INLINE __m128i Channel8(__m128i s, __m128i d) {
    const __m128i k255 = _mm_set1_epi16(255);
    // For s = 100 and d = 200 the product is 155 x 55 = 8525, its 255th part 33, and the result
    // 222.
    return _mm_sub_epi16(k255, lanes::Div255(_mm_mullo_epi16(_mm_sub_epi16(k255, s), _mm_sub_epi16(k255, d))));
  }
};

template <>
struct CBlendMode_SSE4<BLEND_MODE_LINEAR_DODGE> : CBlendMode<BLEND_MODE_LINEAR_DODGE>,
                                                  CChannelMode_SSE4<CBlendMode_SSE4<BLEND_MODE_LINEAR_DODGE>> {
  static VX_LAYER_INLINE __m128i Channel8(__m128i s, __m128i d) {
    // The sum is at most 510, so it cannot wrap before it is capped.
    return _mm_min_epu16(_mm_add_epi16(s, d), _mm_set1_epi16(255));
  }
};

template <>
struct CBlendMode_SSE4<BLEND_MODE_COLORDODGE> : CBlendMode<BLEND_MODE_COLORDODGE>,
                                                CChannelMode_SSE4<CBlendMode_SSE4<BLEND_MODE_COLORDODGE>> {
  static VX_LAYER_INLINE __m128i Channel8(__m128i s, __m128i d) {
    return tone::ColourDodge8(s, d, _mm_sub_epi16(_mm_set1_epi16(255), s));
  }
};

template <>
struct CBlendMode_SSE4<BLEND_MODE_HARDMIX> : CBlendMode<BLEND_MODE_HARDMIX>,
                                             CChannelMode_SSE4<CBlendMode_SSE4<BLEND_MODE_HARDMIX>> {
  static VX_LAYER_INLINE __m128i Channel8(__m128i s, __m128i d) {
    const __m128i v = _mm_blendv_epi8(tone::ColourDodge8(s, d, tone::DodgeDivisor(s)),
                                      tone::ColourBurn8(s, d, tone::TwoS(s)), tone::Below128(s));
    // Above 127 is the portable form's 128 or more. With s = 64, d = 200 burns to 146 and gives
    // 255, while d = 180 burns to 106 and gives 0.
    return _mm_and_si128(_mm_cmpgt_epi16(v, _mm_set1_epi16(127)), _mm_set1_epi16(255));
  }
};

template <>
struct CBlendMode_SSE4<BLEND_MODE_LIGHTERCOLOR> : CBlendMode<BLEND_MODE_LIGHTERCOLOR> {
  static VX_LAYER_INLINE void F8(const __m128i* s, const __m128i* d, __m128i* f) {
    tone::Choose8(s, d, _mm_cmplt_epi16(tone::Luminance8(s), tone::Luminance8(d)), f);
  }
};

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
