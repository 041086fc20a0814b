// The engine's morphology tool on 8-bit one-channel masks: the utility
// library's tool (window filters, hole filling, the boundary gradient on the
// engine's workers, its buffers from engutil::g_memory_manager and one worker per
// suggested thread), with the opening and the interior distance measure.
#pragma once

#include <cstdint>

#include "engutil/BasicClass/MorphologyTool.h"
#include "photo/frame/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

class MorphologyTool : public engutil::MorphologyTool {
 public:
  // Erosion, then dilation, each of side 2 radius + 1.
  void Open(uint8_t* data, int32_t stride, int32_t radius);

  // The interior distance of a mask of the tool's size. `map` (16-bit
  // samples, `mapStride` samples apart) gets per pixel the sum of the rounds'
  // ramps, 0 ... 255; afterwards total - minimum + 1 is the largest
  // city-block distance from a set pixel to the nearest unset one. Each
  // round measures 254 further; a mask whose every pixel is set ends at
  // total 32766 with minimum 0. std::bad_alloc when the plane cannot be had.
  void GradientMap(const uint8_t* mask, int32_t maskStride, int16_t* map, int32_t mapStride, int32_t* total,
                   int32_t* minimum);

  // Version 5 only: how many of the worker shells each operation posts,
  // kept within 1 ... the shells made (made here when there are none yet).
  void SetUsedThreadNumber(int32_t count);

 private:
  // GradientMap's rounds, in each form: rounds measure until the total
  // reaches kLastRoundBelow; the last adds 254 more.
  static constexpr int32_t kLastRoundBelow = 32513;
  // Set mask pixels give ramp 0 and map 0, the others ramp 255 and map 1.
  void SeedGradient(const uint8_t* mask, int32_t maskStride, uint8_t* ramp, int16_t* map, int32_t mapStride) const;
  // One round: each pixel's min(ramp, 254) added to its map value (limited
  // to 255 when `limit`), its ramp 255 again where it was reached. Answers
  // the smallest amount added (255 for no pixel).
  int32_t AddGradientRound(uint8_t* ramp, int16_t* map, int32_t mapStride, bool limit) const;

  int32_t m_nShellCount = 0;  // the shells made, once SetUsedThreadNumber ran
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
