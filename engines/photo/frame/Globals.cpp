// The engine's process-wide objects. They are defined here, in one file and
// in this order, because only within one file does the language fix the
// order of construction (and the reverse order of destruction): the probe
// first, then the switches, then the memory manager, which reads both.
#include "photo/frame/AmbrelConfig.h"
#include "photo/frame/CpuCount.h"
#include "photo/frame/MemoryManager.h"

namespace photo {
inline namespace VX_PHOTO_NS {

CpuCount g_cpu_count;
AmbrelConfig g_ambrel_config;
MemoryManager g_memory_manager;

}  // namespace VX_PHOTO_NS
}  // namespace photo
