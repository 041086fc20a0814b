/*
 * Allocates and releases float buffers through the malloc and free settings. The type of each
 * setting picks the overload: nullptr leads to the engine's 16-byte aligned allocator and
 * std::free, a function pointer is called instead.
 */
#include "engutil/Smoothing/SmoothingBuffers.h"

#include <cstddef>
#include <cstdlib>

#include "engutil/BasicClass/Common.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

namespace {

[[maybe_unused]] void* AllocateFrom(std::nullptr_t, uint64_t bytes) {
  return AllocAlignedOrReport(bytes > SIZE_MAX ? SIZE_MAX : size_t(bytes), 16);
}
[[maybe_unused]] void* AllocateFrom(void* (*allocate)(uint64_t), uint64_t bytes) { return allocate(bytes); }
[[maybe_unused]] void FreeWith(std::nullptr_t, void* block) { std::free(block); }
[[maybe_unused]] void FreeWith(void (*release)(void*), void* block) { release(block); }

}  // namespace

float* AllocateSmoothingFloats(int64_t count) {
  uint64_t bytes = 0;
  // A count below 0 or a size past 64 bits is a request no system serves.
  if (count < 0 || __builtin_mul_overflow(uint64_t(count), uint64_t{sizeof(float)}, &bytes)) bytes = UINT64_MAX;
  return static_cast<float*>(AllocateFrom(settings::kSmoothingMalloc, bytes));
}

// The caller's pointer is nulled, so a repeated release does nothing; the buffer must come from
// AllocateSmoothingFloats.
void ReleaseSmoothingBuffer(float*& buffer) {
  if (buffer) FreeWith(settings::kSmoothingFree, buffer);
  buffer = nullptr;
}

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
