// The 8-pixel forms of the modes (SSE4.1 files only). A block mode gives
// F8(s, d, f) on eight pixels at once, each channel as eight 16-bit lanes;
// between blocks the portable F of the same class is used. Modes without a
// block function of their own take normal's.
#pragma once

#include <smmintrin.h>

#include "layer/blend/BlendModes.h"

namespace Dorvik {
inline namespace VX_LAYER_NS {

struct CNormalColour_SSE4 {
  static VX_LAYER_INLINE void F8(const __m128i* s, const __m128i* d, __m128i* f) {
    f[0] = s[0];
    f[1] = s[1];
    f[2] = s[2];
  }
};

// A block mode whose colour is Channel8(s, d) for each of B, G, R.
template <class Derived>
struct CChannelMode_SSE4 {
  static VX_LAYER_INLINE void F8(const __m128i* s, const __m128i* d, __m128i* f) {
    for (int i = 0; i < 3; ++i) f[i] = Derived::Channel8(s[i], d[i]);
  }
};

template <int N>
struct CBlendMode_SSE4 : CBlendMode<N>, CNormalColour_SSE4 {};

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
