// The values the engine's text setters hand to the text layout: packed
// colours and the shadow's clamps.
#pragma once

#include <cstdint>

#include "layer/include/DorvikTypes.h"

namespace Dorvik {
inline namespace VX_LAYER_NS {
namespace text_ops {

// Blue in bits 16 to 23, red in bits 0 to 7, as the layout reads them.
// Each channel keeps its low byte: a channel past 255 (or negative) shifted
// as it is would spill into its neighbours' bits and change their colour.
inline uint32_t Rgb(const Color& c) {
  return (static_cast<uint32_t>(c.B & 0xFF) << 16) | (static_cast<uint32_t>(c.G & 0xFF) << 8) |
         static_cast<uint32_t>(c.R & 0xFF);
}
inline uint32_t Opaque(const Color& c) { return 0xFF000000u | Rgb(c); }
inline uint32_t WithAlpha(const Color& c) { return (static_cast<uint32_t>(c.A & 0xFF) << 24) | Rgb(c); }

// Values not above `low` become `low` (NaN too), values above `high` become
// `high`.
inline float Clamp(float v, float low, float high) { return !(v > low) ? low : (v > high ? high : v); }

}  // namespace text_ops

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
