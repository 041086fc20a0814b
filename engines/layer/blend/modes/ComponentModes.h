// Hue, saturation, colour and lightness: a colour split into hue, chroma and
// luminance, and parts of the layer s and the base d recombined. Colours are
// B, G, R ints 0 to 255; signed 32-bit arithmetic, quotients truncated toward
// zero. A sextant of the colour circle is 256 hue steps (h 0 to 1535, red at
// 0); luminance runs to 254 (white).
#pragma once

#include "layer/blend/BlendModes.h"
#include "layer/blend/modes/DarkenLightenModes.h"

namespace Dorvik {
inline namespace VX_LAYER_NS {
namespace component {

template <class T>
static VX_LAYER_INLINE int CalcLuminance(const T* c) {
  return tone::Luminance(c);
}

template <class T>
static VX_LAYER_INLINE int CalcChroma(const T* c) {
  const int hi = c[0] > c[1] ? (c[0] > c[2] ? c[0] : c[2]) : (c[1] > c[2] ? c[1] : c[2]);
  const int lo = c[0] < c[1] ? (c[0] < c[2] ? c[0] : c[2]) : (c[1] < c[2] ? c[1] : c[2]);
  return hi - lo;
}

// 0 for grey; the largest channel decides the sextant pair, R before G
// before B where they tie.
template <class T>
static VX_LAYER_INLINE int CalcHue(const T* c) {
  const int chroma = CalcChroma(c);
  if (chroma == 0) return 0;
  const int b = c[0], g = c[1], r = c[2];
  if (r >= g && r >= b) return ((g - b) * 256 / chroma + 1536) % 1536;
  if (g >= b) return (b - r) * 256 / chroma + 512;
  return (r - g) * 256 / chroma + 1024;
}

// The colour of hue h and chroma c whose smallest channel is 0.
static VX_LAYER_INLINE void HueToColor(int h, int c, int* out) {
  const int x = h % 512;
  const int m = ((256 - (x > 256 ? x - 256 : 256 - x)) * c) >> 8;
  int r, g, b;
  switch (h / 256) {
    case 0: r = c, g = m, b = 0; break;
    case 1: r = m, g = c, b = 0; break;
    case 2: r = 0, g = c, b = m; break;
    case 3: r = 0, g = m, b = c; break;
    case 4: r = m, g = 0, b = c; break;
    default: r = c, g = 0, b = m; break;
  }
  out[0] = b;
  out[1] = g;
  out[2] = r;
}

// Each channel moved by y - luminance and clamped on its own.
static VX_LAYER_INLINE void SetLuminance(int* c, int y) {
  const int delta = y - CalcLuminance(c);
  for (int i = 0; i < 3; ++i) {
    const int v = c[i] + delta;
    c[i] = v < 0 ? 0 : (v > 255 ? 255 : v);
  }
}

// Chroma k damped near white (y > 180) and black (y < 60).
static VX_LAYER_INLINE int TaperChroma(int k, int y) {
  if (y > 180) return (255 - y) * k / 75;
  if (y < 60) return k * y / 60;
  return k;
}

// The grey of luminance y where the chroma is 0, else hue h at chroma c
// moved to luminance y.
static VX_LAYER_INLINE void Compose(int h, int c, int y, int* f) {
  if (c == 0) {
    f[0] = f[1] = f[2] = y;
    return;
  }
  HueToColor(h, c, f);
  SetLuminance(f, y);
}

// Saturation and colour: the layer's chroma, damped over a nearly grey base,
// tapered by the base's luminance, at the hue of `hueFrom`.
static VX_LAYER_INLINE void LayerChroma(const uint8_t* s, const uint8_t* d, const uint8_t* hueFrom, int* f) {
  const int y = CalcLuminance(d);
  int k = CalcChroma(s);
  const int cd = CalcChroma(d);
  if (cd < 5) k = k * cd / 5;
  Compose(CalcHue(hueFrom), TaperChroma(k, y), y, f);
}

}  // namespace component

template <>
struct CBlendMode<BLEND_MODE_HUE> : CNormalColour {
  static constexpr bool kOwnFunction = true;
  static VX_LAYER_INLINE void F(const uint8_t* s, const uint8_t* d, int* f) {
    const int cs = component::CalcChroma(s);
    component::Compose(component::CalcHue(s), cs == 0 ? 0 : component::CalcChroma(d), component::CalcLuminance(d),
                       f);
  }
};

template <>
struct CBlendMode<BLEND_MODE_SATURATION> : CNormalColour {
  static constexpr bool kOwnFunction = true;
  static VX_LAYER_INLINE void F(const uint8_t* s, const uint8_t* d, int* f) { component::LayerChroma(s, d, d, f); }
};

// Under a very bright layer (y > 244) the base's chroma gives way to a small
// one, also over a grey base (which then turns red).
template <>
struct CBlendMode<BLEND_MODE_LIGHTNESS> : CNormalColour {
  static constexpr bool kOwnFunction = true;
  static VX_LAYER_INLINE void F(const uint8_t* s, const uint8_t* d, int* f) {
    const int y = component::CalcLuminance(s);
    const int c = y > 244 ? (255 - y) >> 1 : component::CalcChroma(d);
    component::Compose(component::CalcHue(d), c, y, f);
  }
};

template <>
struct CBlendMode<BLEND_MODE_COLOR> : CNormalColour {
  static constexpr bool kOwnFunction = true;
  static VX_LAYER_INLINE void F(const uint8_t* s, const uint8_t* d, int* f) { component::LayerChroma(s, d, s, f); }
};

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
