/*
 * Computes the corner offsets used to read rectangle sums from a table, and owns the float buffer
 * behind one such table. A buffer has to be allocated before it can be zeroed, and its row step
 * has to be set after allocation, because Allocate starts with Free, which puts the step back to
 * 0.
 */
#include "engutil/BasicClass/BasicClass/FaceDetect/BoostFaceDetector.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace engutil {
inline namespace VX_ENGUTIL_NS {

void SumOffests(int32_t x, int32_t y, int32_t width, int32_t height, int32_t step,
                int32_t pOffsets[4]) {
  // With x 1, y 4, width 4, height 3 and step 21 the offsets are 85, 89, 148 and 152.
  pOffsets[0] = y * step + x;
  pOffsets[1] = pOffsets[0] + width;
  pOffsets[2] = (y + height) * step + x;
  pOffsets[3] = pOffsets[2] + width;
}

void TiltedOffests(int32_t x, int32_t y, int32_t width, int32_t height, int32_t step,
                   int32_t pOffsets[4]) {
  // The second offset is the end of the height side and the third the end of the width side, so
  // the same sign pattern serves both kinds of rectangle. With x 5, y 0, width 2, height 3 and
  // step 22 they are 5, 68, 51 and 114.
  pOffsets[0] = y * step + x;
  pOffsets[1] = (y + height) * step + x - height;
  pOffsets[2] = (y + width) * step + x + width;
  pOffsets[3] = (y + width + height) * step + x + width - height;
}

bool BoostSum::Allocate(int32_t width, int32_t height) {
  Free();
  if (width <= 0 || height <= 0) return false;
  // The product is taken in 64 bits so that the test against the 32-bit capacity comes before any
  // overflow.
  const int64_t count = int64_t{width} * height;
  if (count > INT32_MAX) return false;
  void* p = nullptr;
  const int rc = posix_memalign(&p, 16, static_cast<size_t>(count) * sizeof(float));
  if (rc != 0) {
    printf("memory alloc fail: %d\n", rc);
    return false;
  }
  pData = static_cast<float*>(p);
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
  // Two negative sides would have a positive product, so the capacity test alone does not rule
  // them out.
  if (!pData || !IsValidSize(width, height) || width <= 0 || height <= 0) return;
  memset(pData, 0, static_cast<size_t>(int64_t{width} * height) * sizeof(float));
}

bool BoostSum::IsValidSize(int32_t width, int32_t height) const {
  return int64_t{nCapacity} >= int64_t{width} * height;
}

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
