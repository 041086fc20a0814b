// The version-5 worker setters: the pool's priority and affinity, which the
// pool leaves to the system.
#include "engutil/threads/PThreadTool.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

int PThreadPool::SetThreadPoolPriority(int /*priority*/) { return 0; }

int PThreadPool::SetThreadPoolAffinityMask(uint64_t /*mask*/) { return 0; }

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
