// The darkening and lightening modes: darken, multiply, linear burn, colour
// burn, vivid light, darker colour and their lightening mirrors. s is the
// layer, d the base.
#pragma once

#include "layer/blend/BlendModes.h"

namespace Dorvik {
inline namespace VX_LAYER_NS {
namespace tone {

// 255 - floor((255 - d) * 255 / divisor), 0 where the quotient passes 255.
static VX_LAYER_INLINE int Burn(int d, int divisor) {
  const int q = (255 - d) * 255 / divisor;
  return q > 255 ? 0 : 255 - q;
}

// min(255, floor(255 * d / divisor)).
static VX_LAYER_INLINE int Dodge(int d, int divisor) {
  const int q = 255 * d / divisor;
  return q > 255 ? 255 : q;
}

// Colour burn's value; white only for a white base under a black layer.
static VX_LAYER_INLINE int ColourBurn(int s, int d, int divisor) {
  return s == 0 ? (d == 255 ? 255 : 0) : Burn(d, divisor);
}

// Colour dodge's value; black only for a black base under a white layer.
static VX_LAYER_INLINE int ColourDodge(int s, int d, int divisor) {
  return s == 255 ? (d >= 1 ? 255 : 0) : Dodge(d, divisor);
}

// Luminance one pixel at a time (B, G, R, each 0 to 255), the sum in 32
// bits.
template <class T>
static VX_LAYER_INLINE int Luminance(const T* p) {
  return static_cast<int>((7209u * p[0] + 38665u * p[1] + 19660u * p[2]) >> 16);
}

static VX_LAYER_INLINE void Take(const uint8_t* p, int* f) {
  f[0] = p[0];
  f[1] = p[1];
  f[2] = p[2];
}

}  // namespace tone

template <>
struct CBlendMode<BLEND_MODE_DARKEN> : CChannelMode<CBlendMode<BLEND_MODE_DARKEN>> {
  static VX_LAYER_INLINE int Channel(int s, int d) { return s < d ? s : d; }
};

template <>
struct CBlendMode<BLEND_MODE_MULTIPLY> : CChannelMode<CBlendMode<BLEND_MODE_MULTIPLY>> {
  static VX_LAYER_INLINE int Channel(int s, int d) { return s * d / 255; }
};

template <>
struct CBlendMode<BLEND_MODE_LINEAR_BURN> : CChannelMode<CBlendMode<BLEND_MODE_LINEAR_BURN>> {
  static VX_LAYER_INLINE int Channel(int s, int d) { return s + d > 255 ? s + d - 255 : 0; }
};

template <>
struct CBlendMode<BLEND_MODE_COLORBURN> : CChannelMode<CBlendMode<BLEND_MODE_COLORBURN>> {
  static VX_LAYER_INLINE int Channel(int s, int d) { return tone::ColourBurn(s, d, s); }
};

// Burns below 128, dodges from 128; black and white layers win outright.
template <>
struct CBlendMode<BLEND_MODE_VIVIDLIGHT> : CChannelMode<CBlendMode<BLEND_MODE_VIVIDLIGHT>> {
  static VX_LAYER_INLINE int Channel(int s, int d) {
    if (s == 0) return 0;
    if (s == 255) return 255;
    return s < 128 ? tone::Burn(d, 2 * s) : tone::Dodge(d, 510 - 2 * s);
  }
};

// The pixel of lower luminance; a tie keeps the layer.
template <>
struct CBlendMode<BLEND_MODE_DARKERCOLOR> : CNormalColour {
  static constexpr bool kOwnFunction = true;
  static VX_LAYER_INLINE void F(const uint8_t* s, const uint8_t* d, int* f) {
    tone::Take(tone::Luminance(d) < tone::Luminance(s) ? d : s, f);
  }
};

template <>
struct CBlendMode<BLEND_MODE_LIGHTEN> : CChannelMode<CBlendMode<BLEND_MODE_LIGHTEN>> {
  static VX_LAYER_INLINE int Channel(int s, int d) { return s > d ? s : d; }
};

template <>
struct CBlendMode<BLEND_MODE_SCREEN> : CChannelMode<CBlendMode<BLEND_MODE_SCREEN>> {
  static VX_LAYER_INLINE int Channel(int s, int d) { return 255 - (255 - s) * (255 - d) / 255; }
};

template <>
struct CBlendMode<BLEND_MODE_LINEAR_DODGE> : CChannelMode<CBlendMode<BLEND_MODE_LINEAR_DODGE>> {
  static VX_LAYER_INLINE int Channel(int s, int d) { return s + d > 255 ? 255 : s + d; }
};

template <>
struct CBlendMode<BLEND_MODE_COLORDODGE> : CChannelMode<CBlendMode<BLEND_MODE_COLORDODGE>> {
  static VX_LAYER_INLINE int Channel(int s, int d) { return tone::ColourDodge(s, d, 255 - s); }
};

// Vivid light with colour burn's and colour dodge's edges, thresholded at
// 128.
template <>
struct CBlendMode<BLEND_MODE_HARDMIX> : CChannelMode<CBlendMode<BLEND_MODE_HARDMIX>> {
  static VX_LAYER_INLINE int Channel(int s, int d) {
    const int v = s < 128 ? tone::ColourBurn(s, d, 2 * s) : tone::ColourDodge(s, d, 510 - 2 * s);
    return v >= 128 ? 255 : 0;
  }
};

// The pixel of higher luminance; a tie keeps the layer.
template <>
struct CBlendMode<BLEND_MODE_LIGHTERCOLOR> : CNormalColour {
  static constexpr bool kOwnFunction = true;
  static VX_LAYER_INLINE void F(const uint8_t* s, const uint8_t* d, int* f) {
    tone::Take(tone::Luminance(s) < tone::Luminance(d) ? d : s, f);
  }
};

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
