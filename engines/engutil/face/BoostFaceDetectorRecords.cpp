// The summed-area tables the cascade reads and the offsets of a rectangle in
// them: shared by every detector built on the cascade.
#include "engutil/face/BoostFaceDetectorRecords.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engutil/core/Common.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

namespace {

// Formed in 64 bits: a scaled rectangle of a model too large for any picture
// gives offsets that are useless but not an overflow.
int32_t PixelIndex(int64_t x, int64_t y, int64_t step) { return static_cast<int32_t>(y * step + x); }

}  // namespace

void SumOffests(int32_t x, int32_t y, int32_t width, int32_t height, int32_t step,
                int32_t pOffsets[4]) {
  pOffsets[0] = PixelIndex(x, y, step);
  pOffsets[1] = PixelIndex(int64_t{x} + width, y, step);
  pOffsets[2] = PixelIndex(x, int64_t{y} + height, step);
  pOffsets[3] = PixelIndex(int64_t{x} + width, int64_t{y} + height, step);
}

void TiltedOffests(int32_t x, int32_t y, int32_t width, int32_t height, int32_t step,
                   int32_t pOffsets[4]) {
  pOffsets[0] = PixelIndex(x, y, step);
  pOffsets[1] = PixelIndex(int64_t{x} - height, int64_t{y} + height, step);
  pOffsets[2] = PixelIndex(int64_t{x} + width, int64_t{y} + width, step);
  pOffsets[3] = PixelIndex(int64_t{x} + width - height, int64_t{y} + width + height, step);
}

bool BoostSum::Allocate(int32_t width, int32_t height) {
  Free();
  if (width <= 0 || height <= 0) return false;
  const int64_t count = int64_t{width} * height;
  if (count > INT32_MAX) return false;
  pData = static_cast<float*>(AllocAlignedOrReport(static_cast<size_t>(count) * sizeof(float)));
  if (!pData) return false;
  nCapacity = static_cast<int32_t>(count);
  return true;
}

void BoostSum::Free() {
  free(pData);
  pData = nullptr;
  nCapacity = 0;
  nStep = 0;
}

void BoostSum::ZeroBuffer(int32_t width, int32_t height) {
  // A size beyond the buffer would be written past its end.
  if (!pData || !IsValidSize(width, height) || width <= 0 || height <= 0) return;
  memset(pData, 0, static_cast<size_t>(int64_t{width} * height) * sizeof(float));
}

bool BoostSum::IsValidSize(int32_t width, int32_t height) const {
  return int64_t{nCapacity} >= int64_t{width} * height;
}


const int32_t g_pose_priority[kBoostPoseCount] = {0, 1, 2, 1, 0};

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
