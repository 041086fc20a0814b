// The 8-pixel forms of hue, saturation, colour and lightness (SSE4.1 files
// only), each channel as eight 16-bit lanes: 32 hue steps per sextant (h 0
// to 191), luminance weights summing to 256 (white 255). Nothing branches per
// pixel: every choice is a lane mask, and every quotient an exact lane
// division with a divisor of at least 1.
#pragma once

#include <smmintrin.h>

#include <cassert>
#include <cstdint>

#include "layer/blend/LaneDivide_SSE4.h"
#include "layer/blend/modes/ComponentModes.h"
#include "layer/blend/modes/DarkenLightenModes_SSE4.h"
#include "layer/blend/modes/NormalModes_SSE4.h"

namespace Dorvik {
inline namespace VX_LAYER_NS {
namespace component {

// Debug builds check that every lane of v lies in lo..hi (read as unsigned
// or signed 16-bit values).
static VX_LAYER_INLINE void CheckLanes([[maybe_unused]] __m128i v, [[maybe_unused]] int lo,
                                       [[maybe_unused]] int hi, [[maybe_unused]] bool isSigned) {
#ifndef NDEBUG
  alignas(16) uint16_t u[8];
  _mm_store_si128(reinterpret_cast<__m128i*>(u), v);
  for (const uint16_t lane : u) {
    const int x = isSigned ? static_cast<int16_t>(lane) : lane;
    assert(x >= lo && x <= hi);
  }
#endif
}

static VX_LAYER_INLINE __m128i Max8(const __m128i* c) { return _mm_max_epu16(_mm_max_epu16(c[0], c[1]), c[2]); }

static VX_LAYER_INLINE __m128i Chroma8(const __m128i* c) {
  return _mm_sub_epi16(Max8(c), _mm_min_epu16(_mm_min_epu16(c[0], c[1]), c[2]));
}

// floor((k * c + a - b) * 32 / c) for the sextant pair of the largest
// channel; never negative, since |a - b| <= c, and at most 7 * 255 * 32.
static VX_LAYER_INLINE __m128i HueFormula8(int k, __m128i chroma, __m128i a, __m128i b, __m128i divisor) {
  const __m128i kc = _mm_mullo_epi16(chroma, _mm_set1_epi16(static_cast<short>(k)));
  const __m128i steps = _mm_sub_epi16(_mm_add_epi16(kc, a), b);
  CheckLanes(steps, 0, 7 * 255, true);
  return lanes::DivU16(_mm_slli_epi16(steps, 5), divisor);
}

// All three formulas, chosen by the largest channel (R, then G, then B); 0
// for grey.
static VX_LAYER_INLINE __m128i Hue8(const __m128i* c) {
  const __m128i chroma = Chroma8(c);
  const __m128i divisor = _mm_max_epu16(chroma, _mm_set1_epi16(1));
  const __m128i top = Max8(c);
  __m128i fromR = HueFormula8(6, chroma, c[1], c[0], divisor);
  fromR = _mm_sub_epi16(fromR, _mm_and_si128(_mm_cmpgt_epi16(fromR, _mm_set1_epi16(191)), _mm_set1_epi16(192)));
  const __m128i fromG = HueFormula8(2, chroma, c[0], c[2], divisor);
  const __m128i fromB = HueFormula8(4, chroma, c[2], c[1], divisor);
  __m128i h = _mm_blendv_epi8(fromB, fromG, _mm_cmpeq_epi16(c[1], top));
  h = _mm_blendv_epi8(h, fromR, _mm_cmpeq_epi16(c[2], top));
  return _mm_andnot_si128(_mm_cmpeq_epi16(chroma, _mm_setzero_si128()), h);
}

// Channels of 0 to 255 keep the weighted sum within 256 * 255.
static VX_LAYER_INLINE __m128i Luminance8(const __m128i* c) {
  for (int i = 0; i < 3; ++i) CheckLanes(c[i], 0, 255, false);
  return tone::Luminance8(c);
}

// Hue h (0 to 191) at chroma c, smallest channel 0: c, m or 0 per channel
// by the six sextant masks, the last sextant's values first.
static VX_LAYER_INLINE void HueToColor8(__m128i h, __m128i c, __m128i* out) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i x = _mm_and_si128(h, _mm_set1_epi16(63));
  const __m128i m = _mm_srli_epi16(
      _mm_mullo_epi16(_mm_sub_epi16(_mm_set1_epi16(32), _mm_abs_epi16(_mm_sub_epi16(x, _mm_set1_epi16(32)))), c), 5);
  // R, G, B of each sextant: 0 is c, 1 is m, 2 is 0.
  static constexpr int kPick[6][3] = {{0, 1, 2}, {1, 0, 2}, {2, 0, 1}, {2, 1, 0}, {1, 2, 0}, {0, 2, 1}};
  const __m128i values[3] = {c, m, zero};
  __m128i r = zero, g = zero, b = zero;
  for (int sextant = 5; sextant >= 0; --sextant) {
    const __m128i below = _mm_cmplt_epi16(h, _mm_set1_epi16(static_cast<short>(32 * (sextant + 1))));
    r = _mm_blendv_epi8(r, values[kPick[sextant][0]], below);
    g = _mm_blendv_epi8(g, values[kPick[sextant][1]], below);
    b = _mm_blendv_epi8(b, values[kPick[sextant][2]], below);
  }
  out[0] = b;
  out[1] = g;
  out[2] = r;
}

static VX_LAYER_INLINE void SetLuminance8(__m128i* c, __m128i y) {
  const __m128i delta = _mm_sub_epi16(y, Luminance8(c));
  for (int i = 0; i < 3; ++i) {
    const __m128i v = _mm_add_epi16(c[i], delta);
    CheckLanes(v, -255, 510, true);
    c[i] = _mm_max_epi16(_mm_min_epi16(v, _mm_set1_epi16(255)), _mm_setzero_si128());
  }
}

// Lanes of the side a mask discards may wrap; their quotients are not used.
static VX_LAYER_INLINE __m128i TaperChroma8(__m128i k, __m128i y) {
  const __m128i bright = lanes::DivS16(_mm_mullo_epi16(_mm_sub_epi16(_mm_set1_epi16(255), y), k), _mm_set1_epi16(75));
  const __m128i dark = lanes::DivS16(_mm_mullo_epi16(k, y), _mm_set1_epi16(60));
  __m128i out = _mm_blendv_epi8(k, dark, _mm_cmplt_epi16(y, _mm_set1_epi16(60)));
  return _mm_blendv_epi8(out, bright, _mm_cmpgt_epi16(y, _mm_set1_epi16(180)));
}

// Compose's block form: the grey of y merged in where c is 0.
static VX_LAYER_INLINE void Compose8(__m128i h, __m128i c, __m128i y, __m128i* f) {
  HueToColor8(h, c, f);
  SetLuminance8(f, y);
  const __m128i grey = _mm_cmpeq_epi16(c, _mm_setzero_si128());
  for (int i = 0; i < 3; ++i) f[i] = _mm_blendv_epi8(f[i], y, grey);
}

static VX_LAYER_INLINE void LayerChroma8(const __m128i* s, const __m128i* d, const __m128i* hueFrom, __m128i* f) {
  const __m128i y = Luminance8(d);
  const __m128i cd = Chroma8(d);
  const __m128i k = Chroma8(s);
  const __m128i damped = lanes::DivS16(_mm_mullo_epi16(k, cd), _mm_set1_epi16(5));
  const __m128i chroma = _mm_blendv_epi8(k, damped, _mm_cmplt_epi16(cd, _mm_set1_epi16(5)));
  Compose8(Hue8(hueFrom), TaperChroma8(chroma, y), y, f);
}

}  // namespace component

template <>
struct CBlendMode_SSE4<BLEND_MODE_HUE> : CBlendMode<BLEND_MODE_HUE> {
  static VX_LAYER_INLINE void F8(const __m128i* s, const __m128i* d, __m128i* f) {
    const __m128i layerGrey = _mm_cmpeq_epi16(component::Chroma8(s), _mm_setzero_si128());
    component::Compose8(component::Hue8(s), _mm_andnot_si128(layerGrey, component::Chroma8(d)),
                        component::Luminance8(d), f);
  }
  static void Run_With_Style_BGRA_8pix_SSE4(const uint8_t* layer, const uint8_t* style, uint8_t* output,
                                            int opacity);
};

template <>
struct CBlendMode_SSE4<BLEND_MODE_SATURATION> : CBlendMode<BLEND_MODE_SATURATION> {
  static VX_LAYER_INLINE void F8(const __m128i* s, const __m128i* d, __m128i* f) {
    component::LayerChroma8(s, d, d, f);
  }
  static void Run_BGRA_8pix_SSE4(const uint8_t* layer, const uint8_t* base, uint8_t* output, int opacity);
  static void Run_With_Style_BGRA_8pix_SSE4(const uint8_t* layer, const uint8_t* style, uint8_t* output,
                                            int opacity);
};

template <>
struct CBlendMode_SSE4<BLEND_MODE_LIGHTNESS> : CBlendMode<BLEND_MODE_LIGHTNESS> {
  static VX_LAYER_INLINE void F8(const __m128i* s, const __m128i* d, __m128i* f) {
    const __m128i y = component::Luminance8(s);
    const __m128i small = _mm_srli_epi16(_mm_sub_epi16(_mm_set1_epi16(255), y), 1);
    const __m128i c = _mm_blendv_epi8(component::Chroma8(d), small, _mm_cmpgt_epi16(y, _mm_set1_epi16(244)));
    component::Compose8(component::Hue8(d), c, y, f);
  }
  static void Run_With_Style_BGRA_8pix_SSE4(const uint8_t* layer, const uint8_t* style, uint8_t* output,
                                            int opacity);
};

template <>
struct CBlendMode_SSE4<BLEND_MODE_COLOR> : CBlendMode<BLEND_MODE_COLOR> {
  static VX_LAYER_INLINE void F8(const __m128i* s, const __m128i* d, __m128i* f) {
    component::LayerChroma8(s, d, s, f);
  }
  static void Run_BGRA_8pix_SSE4(const uint8_t* layer, const uint8_t* base, uint8_t* output, int opacity);
  static void Run_With_Style_BGRA_8pix_SSE4(const uint8_t* layer, const uint8_t* style, uint8_t* output,
                                            int opacity);
};

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
