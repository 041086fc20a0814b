#include "engutil/smoothing/SmoothingBuffers.h"

#include <cstddef>
#include <cstdlib>

#include "engutil/core/Common.h"
#include "engutil/core/SettingHooks.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

float* AllocateSmoothingFloats(int64_t count) {
  uint64_t bytes = 0;
  // A count below 0 or a size past 64 bits is a request no system serves.
  if (count < 0 || __builtin_mul_overflow(uint64_t(count), uint64_t{sizeof(float)}, &bytes)) bytes = UINT64_MAX;
  return static_cast<float*>(setting_hooks::AllocateFrom(settings::kSmoothingMalloc, bytes, [](uint64_t n) {
    return AllocAlignedOrReport(n > SIZE_MAX ? SIZE_MAX : size_t(n), 16);
  }));
}

void ReleaseSmoothingBuffer(float*& buffer) {
  if (buffer) setting_hooks::FreeWith(settings::kSmoothingFree, buffer);
  buffer = nullptr;
}

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
