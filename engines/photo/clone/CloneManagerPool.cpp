// The clone manager's construction and pool: the engine object's pool goes
// down to the patch tool; the manager starts none of its own (an engine
// whose manager owns a pool replaces this file).
#include "photo/clone/CloneManager.h"

namespace photo {
inline namespace VX_PHOTO_NS {

CloneManager::CloneManager(uint64_t ownerValue) : m_PatchTool(ownerValue) {}

void CloneManager::SetThreadPool(PThreadPool* pool) { m_PatchTool.SetThreadPool(pool); }

void CloneManager::m_fnStartPool() {}

}  // namespace VX_PHOTO_NS
}  // namespace photo
