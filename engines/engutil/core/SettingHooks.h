// The hooks an engine's settings may give (VariantSettings.h): an allocator,
// its release and a worker count are each a function or a std::nullptr_t
// constant, which takes the library's own. Overloads on the setting's type,
// so that a source names the setting alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engutil/core/Common.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {
namespace setting_hooks {

// `fallback(bytes)` is the library's own allocation, for a std::nullptr_t
// setting.
template <class Fallback>
void* AllocateFrom(std::nullptr_t, uint64_t bytes, Fallback fallback) {
  return fallback(bytes);
}
template <class Fallback>
void* AllocateFrom(void* (*allocate)(uint64_t), uint64_t bytes, Fallback) {
  return allocate(bytes);
}

inline void FreeWith(std::nullptr_t, void* block) { std::free(block); }
inline void FreeWith(void (*release)(void*), void* block) { release(block); }

inline int32_t WorkerCountFrom(std::nullptr_t) { return GetHardwareThreadCount(); }
inline int32_t WorkerCountFrom(int32_t (*source)()) { return source(); }

}  // namespace setting_hooks
}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
