/*
 * Hands out aligned blocks by two routes split at MALLOC_SIZE_BYPASS: small ones are made and
 * deleted directly, larger ones come from and return to the pool under the block lock. A free
 * first checks its address against the released list, which NoteReleased fills, and only an
 * unlisted block reaches its record. m_nReleased mirrors the list's length, so while it reads 0 a
 * free skips the restore lock.
 */
#include "engutil/memory/MemoryManager.h"

#include <algorithm>
#include <new>

#include "engutil/memory/MemoryRestoreScope.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

ReleasedListMemoryManager::~ReleasedListMemoryManager() { FreeAll(); }

void* ReleasedListMemoryManager::AlignedMalloc(uint64_t size, uint64_t alignment) {
  // A power of two shares no bit with itself minus one: 32 & 31 is 0 and passes, 24 & 23 is 16 and
  // fails.
  if (alignment < 8 || (alignment & (alignment - 1)) != 0) FailMemoryAllocation();
  if (size <= MALLOC_SIZE_BYPASS) return MakeMemoryBlock(size, alignment)->pBlock;
  const uint64_t scope = MemoryRestoreScope::CurrentId();
  MemoryAutoLock lock(m_blockLock);
  bool made = false;
  // A pooled block serves from an eighth of its size up to its size.
  return TakeLarge(size, alignment, 8, scope, &made)->pBlock;
}

void ReleasedListMemoryManager::AlignedFree(void* block) {
  if (!block) return;
  if (m_nReleased.load(std::memory_order_acquire) != 0) {
    MemoryAutoLock restore(m_restoreLock);
    // Takes the first match only, so an address listed twice absorbs two frees.
    const auto it = std::find_if(m_releasedList.begin(), m_releasedList.end(),
                                 [block](const DummyMemory& entry) { return entry.pAddress == block; });
    if (it != m_releasedList.end()) {
      // The stale free of a block a restore released.
      m_releasedList.erase(it);
      m_nReleased.store(m_releasedList.size(), std::memory_order_release);
      return;
    }
  }
  MemoryAllocator* record = ConvertToMemoryAllocator(block);
  // Must split at the same size as AlignedMalloc, or a tracked block would be deleted behind the
  // pool's back.
  if (record->nSize <= MALLOC_SIZE_BYPASS) {
    delete record;
    return;
  }
  // The restore lock has been dropped by now, which keeps the order of block lock before restore
  // lock.
  PoolReturned(record);
}

// Takes no lock itself: the caller must hold m_restoreLock, which ReleasedLock exposes to the base
// class.
void ReleasedListMemoryManager::NoteReleased(const void* block) {
  m_releasedList.push_back(DummyMemory{block});
  m_nReleased.store(m_releasedList.size(), std::memory_order_release);
}

size_t ReleasedListMemoryManager::GetReleasedCount() const {
  MemoryAutoLock restore(m_restoreLock);
  return m_releasedList.size();
}

size_t ReleasedListMemoryManager::GetReleasedCount(const void* block) const {
  MemoryAutoLock restore(m_restoreLock);
  return static_cast<size_t>(std::count_if(m_releasedList.begin(), m_releasedList.end(),
                                           [block](const DummyMemory& entry) { return entry.pAddress == block; }));
}

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
