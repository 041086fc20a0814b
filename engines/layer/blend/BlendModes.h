// The blend modes as traits: each mode N is CBlendMode<N> (portable, in
// modes/*.h) and CBlendMode_SSE4<N> (8-pixel blocks, in modes/*_SSE4.h,
// included only by files compiled for SSE4.1). A mode gives its colour
// function F(s, d, f): the B, G, R of the layer pixel s and the base pixel d
// to the mode colour f; alpha is not its business. Modes whose function has
// not been written yet blend as normal (kOwnFunction false). The transform
// tool instantiates the same classes.
#pragma once

#include <cstdint>

#include "layer/include/DorvikTypes.h"

// Mode functions are inlined into the frame of each path and never emitted
// on their own, so a copy compiled for SSE4.1 cannot stand in for the
// portable one.
#define VX_LAYER_INLINE inline __attribute__((always_inline))

namespace Dorvik {
inline namespace VX_LAYER_NS {

enum class BlendKind {
  kMix,    // colour weighed by alpha and opacity with the mode colour
  kClear,  // alpha lowered, colour kept
};

// F(s, d) = s.
struct CNormalColour {
  static constexpr BlendKind kKind = BlendKind::kMix;
  static VX_LAYER_INLINE void F(const uint8_t* s, const uint8_t* d, int* f) {
    f[0] = s[0];
    f[1] = s[1];
    f[2] = s[2];
  }
};

// A mode whose colour is Channel(s, d) for each of B, G, R.
template <class Derived>
struct CChannelMode {
  static constexpr bool kOwnFunction = true;
  static constexpr BlendKind kKind = BlendKind::kMix;
  static VX_LAYER_INLINE void F(const uint8_t* s, const uint8_t* d, int* f) {
    for (int i = 0; i < 3; ++i) f[i] = Derived::Channel(s[i], d[i]);
  }
};

template <int N>
struct CBlendMode : CNormalColour {
  static constexpr bool kOwnFunction = false;
};

template <int N>
struct CBlendMode_SSE4;

}  // namespace VX_LAYER_NS
}  // namespace Dorvik

#include "layer/blend/modes/NormalModes.h"
#include "layer/blend/modes/ArithmeticModes.h"
#include "layer/blend/modes/ComponentModes.h"
#include "layer/blend/modes/ContrastModes.h"
#include "layer/blend/modes/DarkenLightenModes.h"
