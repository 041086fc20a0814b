// The engine's allocator of working planes, g_memory_manager: one object in
// each engine's form of the library, in the form its settings choose.
//
// settings::kMemoryReleasedList (default false) chooses the form: without
// it InvalidSetMemoryManager (a spare block serves from half its size up,
// a restore's addresses go into a set that ignores every later free of
// them), with it ReleasedListMemoryManager (the version-4 photo engine's:
// a pooled block serves from an eighth of its size up, each released
// address absorbs one later free). The library's own code takes blocks
// through the hooks of its settings (kMorphologyMalloc, kSmoothingMalloc,
// ...), which an engine points at AlignedMallocByManager (ManagerBuffer.h).
#pragma once

#include <type_traits>

#include "engutil/core/VariantSettings.h"
#include "engutil/memory/InvalidSetMemoryManager.h"
#include "engutil/memory/ReleasedListMemoryManager.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

namespace settings {
namespace memory_defaults {
inline constexpr bool kMemoryReleasedList = false;
}  // namespace memory_defaults
using namespace memory_defaults;
}  // namespace settings

using MemoryManager =
    std::conditional_t<settings::kMemoryReleasedList, ReleasedListMemoryManager, InvalidSetMemoryManager>;

extern MemoryManager g_memory_manager;

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil

#include "engutil/memory/ManagerBuffer.h"
