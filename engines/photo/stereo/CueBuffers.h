// The cues' arrays: blocks of engutil::g_memory_manager at alignment 32, owned by a
// raw member pointer that is null whenever it holds no block.
#pragma once

#include <cstdint>

#include "engutil/memory/MemoryManager.h"
#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

// `count` elements, contents undefined (std::bad_alloc).
template <typename T>
T* AllocateCueArray(uint64_t count) {
  return static_cast<T*>(engutil::g_memory_manager.AlignedMalloc(count * sizeof(T), 32));
}

// Frees the block and nulls the pointer, so that a later failed allocation
// leaves nothing to free twice.
template <typename T>
void ReleaseCueArray(T*& block) {
  engutil::g_memory_manager.AlignedFree(block);
  block = nullptr;
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
