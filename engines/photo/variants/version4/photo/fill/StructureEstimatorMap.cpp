// The version-4 plain edge-strength map (StructureEstimator::GetStructure).
//
// Each plane is smoothed by a 5 x 5 median, its outer two rows and columns
// repeating the nearest smoothed ones. A known pixel (x, y) at least 3 from
// every side is strong horizontally when the colour distance of its left
// and right neighbours (the centre distance) is more than three times the
// distance across the next pixel pair outwards on one side or the other
// (pairs with an unknown pixel count 0); the same vertically. The map holds
// the larger strength, at most 255, and 0 everywhere else.
#include <algorithm>
#include <cstring>

#include "platform/ImagePrimitives.h"
#include "photo/fill/StructureEstimator.h"
#include "engutil/memory/MemoryManager.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

// The median leaves a border of 2; the strengths need 3 on every side.
constexpr int32_t kMedianBorder = 2;
constexpr int32_t kReach = 3;

// The median of `plane` into `work`, border rows and columns repeated.
void SmoothPlane(const uint8_t* plane, uint8_t* work, int32_t w, int32_t h, int32_t stride) {
  const int64_t origin = int64_t(kMedianBorder) * stride + kMedianBorder;
  ippiFilterMedian_8u_C1R(plane + origin, stride, work + origin, stride,
                          IppiSize{w - 2 * kMedianBorder, h - 2 * kMedianBorder}, IppiSize{5, 5}, IppiPoint{2, 2});
  for (int32_t y = kMedianBorder; y < h - kMedianBorder; ++y) {
    uint8_t* row = work + int64_t(y) * stride;
    row[0] = row[1] = row[2];
    row[w - 1] = row[w - 2] = row[w - 3];
  }
  const auto copyRow = [&](int32_t from, int32_t to) {
    std::memcpy(work + int64_t(to) * stride, work + int64_t(from) * stride, size_t(stride));
  };
  copyRow(2, 0);
  copyRow(2, 1);
  copyRow(h - 3, h - 1);
  copyRow(h - 3, h - 2);
}

}  // namespace

void StructureEstimator::GetStructure(uint8_t* out, int32_t outStride) {
  const int32_t w = width, h = height, s = planeStride;
  // The whole map is cleared: every row up to the output stride.
  const size_t rowBytes = size_t(std::max({outStride, w, 0}));
  const auto clear = [&] {
    for (int32_t y = 0; y < h; ++y) std::memset(out + int64_t(y) * outStride, 0, rowBytes);
  };
  // No pixel is far enough from the sides: nothing to read.
  if (w <= 2 * kReach || h <= 2 * kReach) {
    clear();
    return;
  }
  const uint64_t bytes = uint64_t(s) * uint64_t(h);
  uint8_t *work0 = nullptr, *work1 = nullptr, *work2 = nullptr;
  engutil::AutoAlignedMallocByManager<uint8_t> hold0(work0, bytes), hold1(work1, bytes), hold2(work2, bytes);
  const uint8_t* work[3] = {work0, work1, work2};
  SmoothPlane(planes[0], work0, w, h, s);
  SmoothPlane(planes[1], work1, w, h, s);
  SmoothPlane(planes[2], work2, w, h, s);
  clear();

  const auto known = [&](int32_t x, int32_t y) { return mask[int64_t(y) * maskStride + x] == 0; };
  // The colour distance of two known pixels; 0 when either is unknown.
  const auto distance = [&](int32_t ax, int32_t ay, int32_t bx, int32_t by) {
    if (!known(ax, ay) || !known(bx, by)) return 0;
    const int64_t a = int64_t(ay) * s + ax, b = int64_t(by) * s + bx;
    return GetColorDistance(work[0][a], work[1][a], work[2][a], work[0][b], work[1][b], work[2][b]);
  };
  // The centre distance when it beats three times either outer one.
  const auto strength = [](int32_t outer1, int32_t centre, int32_t outer2) {
    return float(centre) > 3.0f * float(outer1) || float(centre) > 3.0f * float(outer2) ? centre : 0;
  };
  for (int32_t y = kReach; y < h - kReach; ++y) {
    uint8_t* row = out + int64_t(y) * outStride;
    for (int32_t x = kReach; x < w - kReach; ++x) {
      if (!known(x, y)) continue;
      const int32_t across =
          strength(distance(x - 1, y, x - 3, y), distance(x - 1, y, x + 1, y), distance(x + 1, y, x + 3, y));
      const int32_t down =
          strength(distance(x, y - 1, x, y - 3), distance(x, y - 1, x, y + 1), distance(x, y + 1, x, y + 3));
      row[x] = uint8_t(std::min(std::max(across, down), 255));
    }
  }
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
