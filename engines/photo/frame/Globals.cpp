// The engine's process-wide objects. They are defined here, in one file and
// in this order, because only within one file does the language fix the
// order of construction (and the reverse order of destruction): the probe
// first, then the switches, then the memory manager. The probe and the
// manager are of the engine's form of the utility library, which reaches
// them through the hooks of its settings.
#include "engutil/host/CpuCount.h"
#include "engutil/memory/MemoryManager.h"
#include "photo/frame/AmbrelConfig.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {
CpuCount g_cpu_count;
}  // namespace VX_ENGUTIL_NS
}  // namespace engutil

namespace photo {
inline namespace VX_PHOTO_NS {
AmbrelConfig g_ambrel_config;
}  // namespace VX_PHOTO_NS
}  // namespace photo

namespace engutil {
inline namespace VX_ENGUTIL_NS {
MemoryManager g_memory_manager;
}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
