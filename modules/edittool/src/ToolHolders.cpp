/*
 * Keeps a process-wide, mutex-guarded set of the callback holders that tools own, so that a holder
 * sits in one slot at most and is deleted once.
 */
#include "edittool/ToolHolders.h"

#include <mutex>
#include <new>
#include <unordered_set>

#include "support/PyCallback.h"

namespace edittool {

namespace {

std::mutex g_ownedLock;
std::unordered_set<PyCallback*>& Owned() {
  static auto* pOwned = new std::unordered_set<PyCallback*>;  // outlives the tools of static objects
  return *pOwned;
}

}  // namespace

PyCallback* NewToolHolder() {
  PyCallback* pHolder = new (std::nothrow) PyCallback;
  if (!pHolder) return nullptr;
  std::lock_guard<std::mutex> guard(g_ownedLock);
  Owned().insert(pHolder);
  return pHolder;
}

void DeleteToolHolder(PyCallback* pHolder) {
  if (!pHolder) return;
  {
    std::lock_guard<std::mutex> guard(g_ownedLock);
    // Erased before the delete: once freed, the address could come back as a new holder, whose
    // entry would then be lost.
    Owned().erase(pHolder);
  }
  delete pHolder;
}

bool ToolOwnsHolder(PyCallback* pHolder) {
  std::lock_guard<std::mutex> guard(g_ownedLock);
  return pHolder && Owned().count(pHolder) != 0;
}

bool AdoptToolHolder(PyCallback*& pSlot, PyCallback* pHolder) {
  // Setting the same holder again must stop here, or the insert below would refuse it as already
  // owned.
  if (pSlot == pHolder) return true;
  {
    std::lock_guard<std::mutex> guard(g_ownedLock);
    // A refused holder leaves the slot as it was; null skips the insert and just empties the slot.
    if (pHolder && !Owned().insert(pHolder).second) return false;
  }
  // Takes g_ownedLock itself, so the block above has to release it first.
  DeleteToolHolder(pSlot);
  pSlot = pHolder;
  return true;
}

}  // namespace edittool
