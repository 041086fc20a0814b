// Zeroed buffers of the refinement's levels and passes from the pooled
// allocator (std::bad_alloc when one cannot be had), and their release.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "engutil/memory/MemoryManager.h"

namespace photo {
inline namespace VX_PHOTO_NS {
namespace refinement {

template <typename T>
T* AllocZeroed(uint64_t count) {
  const uint64_t bytes = std::max<uint64_t>(count, 1) * sizeof(T);
  T* block = static_cast<T*>(engutil::AlignedMallocByManager(bytes));
  std::memset(block, 0, size_t(bytes));
  return block;
}

template <typename T>
void FreeAndClear(T*& block) {
  engutil::AlignedFreeByManager(block);
  block = nullptr;
}

}  // namespace refinement
}  // namespace VX_PHOTO_NS
}  // namespace photo
