// Blocks of the engine's g_memory_manager (whichever form the engine
// carries) at alignment 32, as the engine's code and the utility library's
// smoothing filters take them. Included by the manager's header, after the
// class.
#pragma once

#include <cstdint>

#include "engutil/core/VariantSettings.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

// A block (std::bad_alloc when it cannot be had) and its release.
void* AlignedMallocByManager(uint64_t bytes);
void AlignedFreeByManager(void* block);

// A caller's pointer variable holding a block of `count` elements of T from
// g_memory_manager (alignment 32) for the holder's lifetime: the variable's
// old block is freed first, and the variable is null again afterwards.
// Throws std::bad_alloc (through the manager) when the block cannot be had.
template <typename T>
class AutoAlignedMallocByManager {
 public:
  AutoAlignedMallocByManager(T*& variable, uint64_t count) : m_pVariable(&variable) {
    g_memory_manager.AlignedFree(variable);
    variable = nullptr;
    uint64_t bytes = 0;
    // A product past 64 bits is a request no system can serve.
    if (__builtin_mul_overflow(count, uint64_t{sizeof(T)}, &bytes)) bytes = UINT64_MAX;
    variable = static_cast<T*>(g_memory_manager.AlignedMalloc(bytes, 32));
  }
  ~AutoAlignedMallocByManager() {
    g_memory_manager.AlignedFree(*m_pVariable);
    *m_pVariable = nullptr;
  }
  AutoAlignedMallocByManager(const AutoAlignedMallocByManager&) = delete;
  AutoAlignedMallocByManager& operator=(const AutoAlignedMallocByManager&) = delete;

 private:
  T** m_pVariable;
};

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
