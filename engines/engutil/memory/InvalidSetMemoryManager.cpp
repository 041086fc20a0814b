#include "engutil/memory/MemoryManager.h"

#include <new>

#include "engutil/memory/MemoryRestoreScope.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

InvalidSetMemoryManager::~InvalidSetMemoryManager() { FreeAll(); }

void* InvalidSetMemoryManager::AlignedMalloc(uint64_t size, uint64_t alignment) {
  // Only a power of two of at least 8 can be served: 0 would divide by zero
  // in the reuse scan and leave no prefix for the record's word, and the
  // system's aligned allocation refuses the others. They fail before any
  // spare block is taken or trimmed for them.
  if (alignment < 8 || (alignment & (alignment - 1)) != 0) FailMemoryAllocation();
  if (size <= kSmallBlockSize) {
    MemoryAllocator* record = MakeMemoryBlock(size, alignment);
    MemoryAutoLock set(m_setLock);
    // A released address may come back from the system.
    m_invalidMemorySet.erase(record->pBlock);
    return record->pBlock;
  }
  const uint64_t scope = MemoryRestoreScope::CurrentId();
  MemoryAutoLock lock(m_blockLock);
  bool made = false;
  // A spare block serves from half its size up to its size.
  MemoryAllocator* record = TakeLarge(size, alignment, 2, scope, &made);
  if (made) {
    MemoryAutoLock set(m_setLock);
    m_invalidMemorySet.erase(record->pBlock);
  }
  return record->pBlock;
}

void InvalidSetMemoryManager::AlignedFree(void* block) {
  if (!block) return;
  {
    MemoryAutoLock set(m_setLock);
    // Released by a restore while its holder kept it.
    if (m_invalidMemorySet.count(block) != 0) return;
  }
  MemoryAllocator* record = ConvertToMemoryAllocator(block);
  if (record->nSize <= kSmallBlockSize) {
    delete record;
    return;
  }
  PoolReturned(record);
}

void InvalidSetMemoryManager::UpdateInvalidMemorySet(void* block) {
  MemoryAutoLock set(m_setLock);
  m_invalidMemorySet.erase(block);
}

bool InvalidSetMemoryManager::IsInvalidMemory(const void* block) const {
  MemoryAutoLock set(m_setLock);
  return m_invalidMemorySet.count(block) != 0;
}

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
