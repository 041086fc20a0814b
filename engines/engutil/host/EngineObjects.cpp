// The engine's processor probe and memory manager, one of each in this form
// of the library, in the forms its settings choose (kCpuProbeAvx,
// kMemoryReleasedList); the hooks of the photo engines' settings
// (kDefaultPoolThreadCount, kMorphologyMalloc, ...) reach them. They are
// made here, in this order, because only within one file does the language
// fix the order of construction (and the reverse order of destruction): the
// probe first, then the engine's own switches through the settings' hook
// kEngineSwitches, then the manager. The file is compiled on its own
// (cmake/unity-alone.txt), so that a program links them only when its code
// reads them: the forms whose engine has neither (skin, selection,
// panorama) carry no probe or manager.
#include <cstddef>
#include <type_traits>

#include "engutil/host/CpuCount.h"
#include "engutil/memory/MemoryManager.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

namespace settings {
namespace engine_objects_defaults {
// No switches of the engine's own.
inline constexpr std::nullptr_t kEngineSwitches = nullptr;
}  // namespace engine_objects_defaults
using namespace engine_objects_defaults;
}  // namespace settings

CpuCount g_cpu_count;

namespace {
template <typename Hook>
bool ReadEngineSwitches(Hook hook) {
  if constexpr (!std::is_null_pointer_v<Hook>) hook();
  return true;
}
// Read after the probe is made and before the manager is.
[[maybe_unused]] const bool g_engine_switches_read = ReadEngineSwitches(settings::kEngineSwitches);
}  // namespace

MemoryManager g_memory_manager;

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
