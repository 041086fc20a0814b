// What is version 4's own in the clone manager: its construction and its
// pool, started by the first Get call or InitlialThreadPool.
#include "photo/clone/CloneManager.h"

namespace photo {
inline namespace VX_PHOTO_NS {

CloneManager::CloneManager() = default;

void CloneManager::InitlialThreadPool() {
  if (m_ThreadPool.m_nThreadCount > 0) return;
  m_ThreadPool.CreateThread(0, 0);
}

void CloneManager::SetThreadPool(PThreadPool* pool) { m_PatchTool.SetThreadPool(pool); }

void CloneManager::m_fnStartPool() { InitlialThreadPool(); }

}  // namespace VX_PHOTO_NS
}  // namespace photo
