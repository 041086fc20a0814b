// A setting that moves every slider of the HSL adjustment, both ways.
#pragma once

#include "retouch/effect/colour/HSVColorControl.h"

inline CHSVSetting EverySlider() {
  CHSVSetting s;
  const int hue[8] = {30, -20, 100, -100, 10, 55, -60, 5};
  const int sat[8] = {-100, 40, 100, -30, 0, 70, -80, 20};
  const int lum[8] = {60, -100, 25, 100, -45, 0, 80, -10};
  for (int b = 0; b < 8; ++b) s.nColorHue[b] = hue[b], s.nColorSaturation[b] = sat[b], s.nColorLuminance[b] = lum[b];
  s.nVibrancy = 45;
  return s;
}
