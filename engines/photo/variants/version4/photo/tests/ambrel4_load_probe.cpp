// A plug-in of the version-4 engine's frame for the load test: it holds
// blocks of the engine's memory manager that only the unload releases.
#include <cstdint>

#include "engutil/memory/MemoryManager.h"

extern "C" __attribute__((visibility("default"))) void* Ambrel4LoadProbe_Hold(uint64_t bytes) {
  try {
    return engutil::g_memory_manager.AlignedMalloc(bytes, 32);
  } catch (...) {
    return nullptr;
  }
}
