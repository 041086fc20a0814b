/*
 * Holds the seeding and per-round accounting that GradientMap runs around each BoundGradient call,
 * and the opening. Ramp and map share one stride, counted in samples, and the ramp carries state
 * from round to round.
 */
#include "photo/frame/MorphologyTool.h"

#include <algorithm>
#include <climits>
#include <cstddef>

#include "engutil/memory/MemoryManager.h"

namespace photo {
inline namespace VX_PHOTO_NS {

void MorphologyTool::SeedGradient(const uint8_t* mask, int32_t maskStride, uint8_t* ramp, int16_t* map,
                                  int32_t mapStride) const {
  for (int32_t y = 0; y < m_nHeight; ++y) {
    const uint8_t* in = mask + ptrdiff_t(maskStride) * y;
    uint8_t* t = ramp + ptrdiff_t(mapStride) * y;
    int16_t* out = map + ptrdiff_t(mapStride) * y;
    for (int32_t x = 0; x < m_nWidth; ++x) {
      t[x] = in[x] ? 0 : 255;
      out[x] = in[x] ? 0 : 1;
    }
  }
}

int32_t MorphologyTool::AddGradientRound(uint8_t* ramp, int16_t* map, int32_t mapStride, bool limit) const {
  int32_t low = 255;
  for (int32_t y = 0; y < m_nHeight; ++y) {
    uint8_t* t = ramp + ptrdiff_t(mapStride) * y;
    int16_t* out = map + ptrdiff_t(mapStride) * y;
    for (int32_t x = 0; x < m_nWidth; ++x) {
      // Capping at 254 leaves 255 as the answer for an empty image alone; being non-zero, it ends
      // GradientMap's loop too.
      const int32_t b = std::min<int32_t>(t[x], 254);
      low = std::min(low, b);
      t[x] = b > 0 ? 255 : 0;
      // Without the limit, 129 rounds of 254 on a seed of 1 reach 32767, the largest int16_t.
      out[x] = int16_t(limit ? std::clamp(out[x] + b, 0, 255) : out[x] + b);
    }
  }
  return low;
}

void MorphologyTool::Open(uint8_t* data, int32_t stride, int32_t radius) {
  Erode(data, stride, radius);
  Dilate(data, stride, radius);
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
