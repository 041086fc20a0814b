// The interior distance measure of the morphology tool (MorphologyTool.h),
// in a file of its own: engines list their own form of it.
#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>

#include "photo/frame/MemoryManager.h"
#include "photo/frame/MorphologyTool.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

// Rounds measure until the total passes this; the last adds 254 more.
constexpr int32_t kLastRoundBelow = 32513;

}  // namespace

void MorphologyTool::GradientMap(const uint8_t* mask, int32_t maskStride, int16_t* map, int32_t mapStride,
                                 int32_t* total, int32_t* minimum) {
  const int32_t w = m_nWidth;
  const int32_t h = m_nHeight;
  uint8_t* plane = nullptr;
  AutoAlignedMallocByManager<uint8_t> planeHolder(plane, uint64_t(std::max(mapStride, 0)) * uint64_t(std::max(h, 0)));
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* in = mask + ptrdiff_t(maskStride) * y;
    uint8_t* t = plane + ptrdiff_t(mapStride) * y;
    int16_t* out = map + ptrdiff_t(mapStride) * y;
    for (int32_t x = 0; x < w; ++x) {
      t[x] = in[x] ? 0 : 255;
      out[x] = in[x] ? 0 : 1;
    }
  }
  int32_t sum = 0;
  int32_t low = INT32_MAX;
  // Past the last measuring round nothing would change any more: the loop
  // ends there instead of repeating the same round for good.
  while (sum < kLastRoundBelow) {
    BoundGradient(plane, mapStride, 1);
    sum += 254;
    low = 255;
    for (int32_t y = 0; y < h; ++y) {
      uint8_t* t = plane + ptrdiff_t(mapStride) * y;
      int16_t* out = map + ptrdiff_t(mapStride) * y;
      for (int32_t x = 0; x < w; ++x) {
        const int32_t b = std::min<int32_t>(t[x], 254);
        low = std::min(low, b);
        t[x] = b > 0 ? 255 : 0;
        out[x] = int16_t(std::clamp(out[x] + b, 0, 255));
      }
    }
    if (low != 0) break;
  }
  if (total) *total = sum;
  if (minimum) *minimum = low;
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
