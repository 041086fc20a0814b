/*
 * Large blocks are tracked through two deques: the block list holds a record from creation until
 * release, and the spare list holds a second pointer to that record while the block is unused. The
 * total therefore counts spare blocks too and changes only as records enter or leave the block
 * list. TakeLarge hands blocks out, PoolReturned brings them back, and both restores empty the
 * spare list before walking the block list, so no spare pointer outlives its record.
 */
#include "engutil/memory/MemoryPool.h"

#include <algorithm>
#include <functional>
#include <new>

namespace engutil {
inline namespace VX_ENGUTIL_NS {

MemoryAllocator* MemoryPool::TakeLarge(uint64_t size, uint64_t alignment, uint64_t ratio, uint64_t scope,
                                       bool* pMade) {
  uint64_t largest = 0;
  if (__builtin_mul_overflow(size, ratio, &largest)) largest = UINT64_MAX;
  for (auto it = m_spareList.begin(); it != m_spareList.end(); ++it) {
    MemoryAllocator* record = *it;
    // First fit in address order, not best fit: for size 5000 and ratio 2, a spare block of 10000
    // serves and one of 10001 does not.
    if (record->nSize >= size && record->nSize <= largest &&
        reinterpret_cast<uintptr_t>(record->pBlock) % alignment == 0) {
      m_spareList.erase(it);
      record->nScope = scope;
      *pMade = false;
      return record;  // tracked and counted already
    }
  }
  // The test keeps the subtraction from wrapping. With a cap of 200 MiB, a 50 MiB request trims
  // the total towards 150 MiB.
  if (size <= m_nMaxMemorySize) ReduceToMaxSize(m_nMaxMemorySize - size);
  MemoryAllocator* record = MakeMemoryBlock(size, alignment);
  try {
    m_blockList.push_back(record);
  } catch (const std::bad_alloc&) {
    delete record;
    FailMemoryAllocation();
  }
  record->nScope = scope;
  m_nTotalSize += size;
  *pMade = true;
  return record;
}

void MemoryPool::PoolReturned(MemoryAllocator* record) {
  MemoryAutoLock lock(m_blockLock);
  try {
    m_spareList.insert(std::upper_bound(m_spareList.begin(), m_spareList.end(), record, std::less<>()), record);
  } catch (const std::bad_alloc&) {
    // No room to pool it: it goes back to the system instead of the free
    // throwing, since frees run while their callers unwind (a throw there
    // would end the process).
    ReleaseTracked(record);
    return;
  }
  ReduceToMaxSize(m_nMaxMemorySize);
}

// The caller holds the block lock and has already unlinked the record from the spare list, which
// is not searched here.
void MemoryPool::ReleaseTracked(MemoryAllocator* record) {
  const auto it = std::find(m_blockList.begin(), m_blockList.end(), record);
  if (it != m_blockList.end()) m_blockList.erase(it);
  m_nTotalSize -= record->nSize;
  delete record;
}

// Blocks in use are not touched, so the total can stay above the limit once the spare list is
// empty.
void MemoryPool::ReduceToMaxSize(uint64_t limit) {
  MemoryAutoLock lock(m_blockLock);
  bool fromFront = true;
  while (m_nTotalSize > limit && !m_spareList.empty()) {
    MemoryAllocator* record = fromFront ? m_spareList.front() : m_spareList.back();
    if (fromFront)
      m_spareList.pop_front();
    else
      m_spareList.pop_back();
    fromFront = !fromFront;
    ReleaseTracked(record);
  }
}

void MemoryPool::FreeUnused() { ReduceToMaxSize(0); }

void MemoryPool::FreeAll() {
  MemoryAutoLock lock(m_blockLock);
  while (!m_blockList.empty()) {
    MemoryAllocator* record = m_blockList.back();
    m_blockList.pop_back();
    m_nTotalSize -= record->nSize;
    delete record;
  }
  // These pointers went stale in the loop above, since spare records are in the block list too.
  m_spareList.clear();
}

void MemoryPool::SetMaxMemorySize(uint64_t cap) {
  MemoryAutoLock lock(m_blockLock);
  m_nMaxMemorySize = cap;
}

void MemoryPool::SetMemoryRestorePoint() {
  MemoryAutoLock lock(m_blockLock);
  for (MemoryAllocator* record : m_blockList) record->bRestore = true;
  // Must follow the first loop, which marked the spare records as well; one reused after this
  // point then counts as new.
  for (MemoryAllocator* record : m_spareList) record->bRestore = false;
}

template <typename Released>
void MemoryPool::RestoreWhere(Released released) {
  MemoryAutoLock lock(m_blockLock);
  MemoryAutoLock notes(ReleasedLock());
  ReduceToMaxSize(0);
  // Walking backwards, an erase shifts only entries already visited.
  for (size_t i = m_blockList.size(); i-- > 0;) {
    MemoryAllocator* record = m_blockList[i];
    if (!released(*record)) continue;
    try {
      NoteReleased(record->pBlock);
    } catch (const std::bad_alloc&) {
      // Freed unrecorded, its holder's later free would free it again: it
      // stays tracked instead.
      continue;
    }
    m_blockList.erase(m_blockList.begin() + static_cast<ptrdiff_t>(i));
    m_nTotalSize -= record->nSize;
    delete record;
  }
}

void MemoryPool::RestoreMemory() {
  RestoreWhere([](const MemoryAllocator& record) { return !record.bRestore; });
}

void MemoryPool::RestoreMemory(uint64_t scope) {
  // Id 0 would match every block handed out outside any scope.
  if (scope == 0) return;
  RestoreWhere([scope](const MemoryAllocator& record) { return record.nScope == scope; });
}

uint64_t MemoryPool::GetTotalSize() const {
  MemoryAutoLock lock(m_blockLock);
  return m_nTotalSize;
}

uint64_t MemoryPool::GetMaxMemorySize() const {
  MemoryAutoLock lock(m_blockLock);
  return m_nMaxMemorySize;
}

size_t MemoryPool::GetSpareCount() const {
  MemoryAutoLock lock(m_blockLock);
  return m_spareList.size();
}

size_t MemoryPool::GetBlockCount() const {
  MemoryAutoLock lock(m_blockLock);
  return m_blockList.size();
}

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
