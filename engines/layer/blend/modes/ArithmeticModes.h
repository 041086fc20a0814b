// Difference, exclusion, subtract and divide, channel by channel. s is the
// layer, d the base; subtract and divide are not symmetric.
#pragma once

#include "layer/blend/BlendModes.h"

namespace Dorvik {
inline namespace VX_LAYER_NS {

template <>
struct CBlendMode<BLEND_MODE_DIFFERENCE> : CChannelMode<CBlendMode<BLEND_MODE_DIFFERENCE>> {
  static VX_LAYER_INLINE int Channel(int s, int d) { return d > s ? d - s : s - d; }
};

template <>
struct CBlendMode<BLEND_MODE_EXCLUSION> : CChannelMode<CBlendMode<BLEND_MODE_EXCLUSION>> {
  static VX_LAYER_INLINE int Channel(int s, int d) { return s + d - 2 * s * d / 255; }
};

template <>
struct CBlendMode<BLEND_MODE_SUBTRACT> : CChannelMode<CBlendMode<BLEND_MODE_SUBTRACT>> {
  static VX_LAYER_INLINE int Channel(int s, int d) { return d > s ? d - s : 0; }
};

// A black layer turns every base but black to white.
template <>
struct CBlendMode<BLEND_MODE_DIVIDE> : CChannelMode<CBlendMode<BLEND_MODE_DIVIDE>> {
  static VX_LAYER_INLINE int Channel(int s, int d) {
    if (s == 0) return d >= 1 ? 255 : 0;
    const int q = 255 * d / s;
    return q > 255 ? 255 : q;
  }
};

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
