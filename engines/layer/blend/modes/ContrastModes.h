// Overlay, hard light, soft light, linear light and pin light: per channel,
// a darkening and a lightening formula chosen by which half of its range one
// operand lies in. Signed 32-bit arithmetic.
#pragma once

#include <cmath>

#include "layer/blend/BlendModes.h"

namespace Dorvik {
inline namespace VX_LAYER_NS {
namespace contrast {

// Multiply below the split, screen above; the doubled product divided once.
VX_LAYER_INLINE int Overlay(int s, int d) {
  return d <= 127 ? 2 * s * d / 255 : 255 - 2 * (255 - s) * (255 - d) / 255;
}

VX_LAYER_INLINE int SoftLight(int s, int d) {
  if (s <= 127) return (2 * s * d + (255 - 2 * s) * d * d / 255) / 255;
  // The lifted base: a cubic up to 63 that meets 16 * sqrt(d) at 64.
  const int lifted = d <= 63 ? 16 * d * d * d / 65025 - 12 * d * d / 255 + 4 * d
                             : static_cast<int>(16.0 * std::sqrt(static_cast<double>(d)));
  return ((510 - 2 * s) * d + (2 * s - 255) * lifted) / 255;
}

VX_LAYER_INLINE int LinearLight(int s, int d) {
  const int v = d + 2 * s - 255;
  return v < 0 ? 0 : (v > 255 ? 255 : v);
}

VX_LAYER_INLINE int PinLight(int s, int d) {
  if (s <= 127) return 2 * s < d ? 2 * s : d;
  return 2 * s - 255 > d ? 2 * s - 255 : d;
}

VX_LAYER_INLINE int HardLight(int s, int d) { return Overlay(d, s); }

}  // namespace contrast

template <>
struct CBlendMode<BLEND_MODE_OVERLAY> : CChannelMode<CBlendMode<BLEND_MODE_OVERLAY>> {
  static VX_LAYER_INLINE int Channel(int s, int d) { return contrast::Overlay(s, d); }
};
template <>
struct CBlendMode<BLEND_MODE_HARDLIGHT> : CChannelMode<CBlendMode<BLEND_MODE_HARDLIGHT>> {
  static VX_LAYER_INLINE int Channel(int s, int d) { return contrast::HardLight(s, d); }
};
template <>
struct CBlendMode<BLEND_MODE_SOFTLIGHT> : CChannelMode<CBlendMode<BLEND_MODE_SOFTLIGHT>> {
  static VX_LAYER_INLINE int Channel(int s, int d) { return contrast::SoftLight(s, d); }
};
template <>
struct CBlendMode<BLEND_MODE_LINEAR_LIGHT> : CChannelMode<CBlendMode<BLEND_MODE_LINEAR_LIGHT>> {
  static VX_LAYER_INLINE int Channel(int s, int d) { return contrast::LinearLight(s, d); }
};
template <>
struct CBlendMode<BLEND_MODE_PINLIGHT> : CChannelMode<CBlendMode<BLEND_MODE_PINLIGHT>> {
  static VX_LAYER_INLINE int Channel(int s, int d) { return contrast::PinLight(s, d); }
};

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
