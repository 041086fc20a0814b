// The version-4 interior distance measure: the rounds' ramps summed in 16
// bits without a limit, so each pixel keeps its whole distance.
#include <algorithm>
#include <climits>
#include <cstdint>

#include "engutil/memory/MemoryManager.h"
#include "photo/frame/MorphologyTool.h"

namespace photo {
inline namespace VX_PHOTO_NS {

void MorphologyTool::GradientMap(const uint8_t* mask, int32_t maskStride, int16_t* map, int32_t mapStride,
                                 int32_t* total, int32_t* minimum) {
  uint8_t* ramp = nullptr;
  engutil::AutoAlignedMallocByManager<uint8_t> rampHolder(
      ramp, uint64_t(std::max(mapStride, 0)) * uint64_t(std::max(m_nHeight, 0)));
  // Without a row or a column: one round's level over an untouched map.
  const bool empty = m_nWidth < 1 || m_nHeight < 1;
  if (!empty) SeedGradient(mask, maskStride, ramp, map, mapStride);
  int32_t level = 0;
  int32_t low = INT32_MAX;
  while (true) {
    if (!empty) BoundGradient(ramp, mapStride, 1);
    if (level >= kLastRoundBelow) break;
    level += 254;
    low = 255;
    if (empty) break;
    low = AddGradientRound(ramp, map, mapStride, false);
    if (low != 0) break;
  }
  if (total) *total = level;
  if (minimum) *minimum = low;
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
