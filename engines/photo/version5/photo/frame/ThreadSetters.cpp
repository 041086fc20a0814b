// The version-5 worker setters: the morphology tool's worker count and the
// pool's priority and affinity, which the pool leaves to the system.
#include <algorithm>

#include "engutil/BasicClass/PThreadTool.h"
#include "photo/frame/MorphologyTool.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

int PThreadPool::SetThreadPoolPriority(int /*priority*/) { return 0; }

int PThreadPool::SetThreadPoolAffinityMask(uint64_t /*mask*/) { return 0; }

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil

namespace photo {
inline namespace VX_PHOTO_NS {

void MorphologyTool::SetUsedThreadNumber(int32_t count) {
  // The shells are made once; every pass posts the first m_nThreadCount.
  InitialThread();
  if (m_nShellCount == 0) m_nShellCount = m_nThreadCount;
  m_nThreadCount = std::clamp(count, 1, std::max(m_nShellCount, 1));
  // Shells past an earlier, smaller count were not given the pool.
  if (m_pThreadPool)
    for (int32_t k = 0; k < m_nThreadCount; ++k) m_pThreadShell[k].SetThreadPool(m_pThreadPool);
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
