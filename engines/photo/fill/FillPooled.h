// Arrays from the engine's pooled allocator for the fill's buffers.
#pragma once

#include <cstddef>
#include <memory>

#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

// Blocks of the engine's pooled allocator, owned: each goes back when its
// holder goes, also on the way out of an exception.
struct PooledFree {
  void operator()(void* block) const;
};
template <typename T>
using PooledArray = std::unique_ptr<T[], PooledFree>;
// `count` elements (at least one) of T, 32-byte aligned; std::bad_alloc when
// they cannot be had.
void* PooledAlloc(size_t count, size_t elementSize);
template <typename T>
PooledArray<T> AllocPooled(size_t count) {
  return PooledArray<T>(static_cast<T*>(PooledAlloc(count, sizeof(T))));
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
