// Helpers of the refinement's search steps shared by their source files:
// the plane pointers of a patch, the source position of a block and the
// random window of a search.
#pragma once

#include <algorithm>
#include <cstdint>

#include "photo/fill/FillBlockSet.h"
#include "engutil/random/RandomGenerator.h"

namespace photo {
inline namespace VX_PHOTO_NS {
namespace refinement {

// The three planes at the top-left pixel of the patch of (x, y).
inline uint8_t* const* PlanesAt(const BlockSet* set, int32_t x, int32_t y, uint8_t* out[3]) {
  const int64_t at = int64_t(y - 8) * set->m_nStride + (x - 8);
  for (int c = 0; c < 3; ++c) out[c] = set->m_ppPlane[c] + at;
  return out;
}

inline FillPoint Source(const Block* block, int32_t x, int32_t y) {
  const FillPoint o = block->GetOffset();
  return FillPoint{int16_t(x + o.x), int16_t(y + o.y)};
}

// A random window of the level clipped around a centre, and the draws in it.
struct RandomWindow {
  int32_t xmin, xmax, ymin, ymax;

  static RandomWindow Around(int32_t cx, int32_t cy, int32_t r, int32_t width, int32_t height) {
    return RandomWindow{std::max(0, cx - r), std::min(width - 1, cx + r), std::max(0, cy - r),
                        std::min(height - 1, cy + r)};
  }
  bool Empty() const { return xmax < xmin || ymax < ymin; }
  // The offset from (x, y) to a drawn position of the window.
  FillPoint Draw(engutil::RandomGenerator& generator, int32_t x, int32_t y) const {
    const uint32_t r1 = generator.GetRandomNumber();
    const uint32_t r2 = generator.GetRandomNumber();
    const int32_t dx = xmin - x + int32_t(r1 % uint32_t(xmax - xmin + 1));
    const int32_t dy = ymin - y + int32_t(r2 % uint32_t(ymax - ymin + 1));
    return FillPoint{int16_t(dx), int16_t(dy)};
  }
};

}  // namespace refinement
}  // namespace VX_PHOTO_NS
}  // namespace photo
