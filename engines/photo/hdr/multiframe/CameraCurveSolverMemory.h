// The solver's blocks from engutil::g_memory_manager at alignment 32: std::bad_alloc
// when one cannot be had; a released pointer is null again.
#pragma once

#include <cstdint>

#include "engutil/memory/MemoryManager.h"

namespace photo {
inline namespace VX_PHOTO_NS {
namespace curve_memory {

template <typename T>
T* Allocate(uint64_t count) {
  uint64_t bytes = 0;
  if (__builtin_mul_overflow(count, uint64_t{sizeof(T)}, &bytes)) bytes = UINT64_MAX;
  return static_cast<T*>(engutil::g_memory_manager.AlignedMalloc(bytes, 32));
}

template <typename T>
void Release(T*& block) {
  engutil::g_memory_manager.AlignedFree(block);
  block = nullptr;
}

// A block for one call's scratch, released on every way out.
template <typename T>
struct PoolArray {
  explicit PoolArray(uint64_t count) : data(Allocate<T>(count)) {}
  ~PoolArray() { Release(data); }
  PoolArray(const PoolArray&) = delete;
  PoolArray& operator=(const PoolArray&) = delete;
  T* data;
};

}  // namespace curve_memory
}  // namespace VX_PHOTO_NS
}  // namespace photo
