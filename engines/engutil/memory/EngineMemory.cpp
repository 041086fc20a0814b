#include "engutil/memory/MemoryManager.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

MemoryManager g_memory_manager;

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
