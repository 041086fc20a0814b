// Normal, clear and dissolve. Dissolve blends exactly as normal: its pattern
// is made beforehand on a copy of the layer (ApplyDissolve).
#pragma once

#include "layer/blend/BlendModes.h"

namespace Dorvik {
inline namespace VX_LAYER_NS {

template <>
struct CBlendMode<BLEND_MODE_NORMAL> : CNormalColour {
  static constexpr bool kOwnFunction = true;
};

template <>
struct CBlendMode<BLEND_MODE_CLEAR> : CNormalColour {
  static constexpr bool kOwnFunction = true;
  static constexpr BlendKind kKind = BlendKind::kClear;
};

template <>
struct CBlendMode<BLEND_MODE_DISSOLVE> : CBlendMode<BLEND_MODE_NORMAL> {};

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
