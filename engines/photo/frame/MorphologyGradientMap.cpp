// The interior distance measure of the morphology tool (MorphologyTool.h),
// in a file of its own: engines list their own form of it. Here each map
// value is kept within 255.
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
  SeedGradient(mask, maskStride, ramp, map, mapStride);
  int32_t sum = 0;
  int32_t low = INT32_MAX;
  // Past the last measuring round nothing would change any more: the loop
  // ends there instead of repeating the same round for good.
  while (sum < kLastRoundBelow) {
    BoundGradient(ramp, mapStride, 1);
    sum += 254;
    low = AddGradientRound(ramp, map, mapStride, true);
    if (low != 0) break;
  }
  if (total) *total = sum;
  if (minimum) *minimum = low;
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
