// Fractional-position sampling of 8-bit buffers for the layer transforms:
// bicubic with a 257-entry fixed-point weight table, optionally smoothed for
// shrinking transforms, and bilinear. The samplers only read the table, so
// one interpolator serves all the threads of a transform; Init rewrites it
// in place and must not run while any of them samples.
//
// Sampler arguments: the buffer at pixel (0, 0), its row stride and pixel
// step in bytes, the clip rectangle (right and bottom exclusive), the
// position (pixel (i, j) at (i, j)) and the destination byte(s). Positions
// must lie in the clip rectangle; negative ones are not clamped.
#pragma once

#include <cstdint>

#include "layer/include/DorvikTypes.h"

namespace Dorvik {
inline namespace VX_LAYER_NS {

class CInterpolator {
 public:
  CInterpolator();
  virtual ~CInterpolator();

  // Rebuilds the table for a transform that scales by `scale` (smoothed
  // below 0.7), unless the table was last built for the same scale.
  void Init(float scale);
  // The plain cubic table; m_fLastScale is left as it is.
  void m_fnCalBicubicTable();
  // The same as Init.
  void m_fnCalSmoothBicubicTable(float scale);

  void Bicubic(const uint8_t* src, int stride, int step, const Rect& clip, double x, double y, uint8_t* dst) const;
  void Bicubic_BGRA(const uint8_t* src, int stride, int step, const Rect& clip, double x, double y,
                    uint8_t* dst) const;
  void Bilinear(const uint8_t* src, int stride, int step, const Rect& clip, double x, double y, uint8_t* dst) const;
  void Bilinear_BGRA(const uint8_t* src, int stride, int step, const Rect& clip, double x, double y,
                     uint8_t* dst) const;

  // Entry i: the weights of the taps at -1, 0, +1 and +2 for the fraction
  // i / 256, 1024 meaning 1.
  int16_t m_WeightTable[257][4];
  float m_fLastScale = 1.0f;

 private:
  void BuildTable(float smoothing);
  template <int Channels>
  void SampleBicubic(const uint8_t* src, int stride, int step, const Rect& clip, double x, double y,
                     uint8_t* dst) const;
};

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
