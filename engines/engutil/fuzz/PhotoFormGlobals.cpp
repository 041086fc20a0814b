// The process-wide objects the photo engines' form of the library reaches
// through its settings' hooks: the engine defines them beside its own
// switches; a fuzz target of that form alone defines them here, in the
// engine's order (the probe before the memory manager).
#include "engutil/host/CpuCount.h"
#include "engutil/memory/MemoryManager.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {
CpuCount g_cpu_count;
MemoryManager g_memory_manager;
}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
