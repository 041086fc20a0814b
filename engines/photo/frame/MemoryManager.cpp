#include "photo/frame/MemoryManager.h"

#include <stdlib.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <new>

#include "photo/frame/AmbrelConfig.h"
#include "photo/frame/MemoryRestoreScope.h"

namespace photo {
inline namespace VX_PHOTO_NS {
namespace {

// Every way an allocation fails ends here: the process-wide flag and the
// failing call's own mark are raised before the exception leaves.
[[noreturn]] void FailAllocation() {
  g_ambrel_config.bMemoryAllocationFailed = true;
  MemoryRestoreScope::MarkCurrentFailed();
  throw std::bad_alloc();
}

}  // namespace

MemoryAllocator::~MemoryAllocator() { free(pRaw); }

MemoryAllocator* ConvertToMemoryAllocator(void* block) { return static_cast<MemoryAllocator**>(block)[-1]; }

MemoryManager::~MemoryManager() { FreeAll(); }

MemoryAllocator* MemoryManager::MakeBlock(uint64_t size, uint64_t alignment) {
  // The record's word sits in the padding before the block, which is one
  // alignment long for every power of two from 8 up.
  const uint64_t pad = (alignment + 7) / alignment * alignment;
  uint64_t bytes = 0;
  // A sum that wrapped would hand out a block far smaller than asked for.
  if (__builtin_add_overflow(size, pad, &bytes) || bytes > SIZE_MAX) FailAllocation();
  std::unique_ptr<MemoryAllocator> record(new (std::nothrow) MemoryAllocator);
  if (!record) FailAllocation();
  void* raw = nullptr;
  if (posix_memalign(&raw, static_cast<size_t>(alignment), static_cast<size_t>(bytes)) != 0) FailAllocation();
  record->pRaw = raw;
  record->pBlock = static_cast<uint8_t*>(raw) + pad;
  reinterpret_cast<MemoryAllocator**>(record->pBlock)[-1] = record.get();
  record->nSize = size;
  record->nAlignment = alignment;
  return record.release();
}

void* MemoryManager::AlignedMalloc(uint64_t size, uint64_t alignment) {
  if (alignment < 8 || (alignment & (alignment - 1)) != 0) FailAllocation();
  if (size <= kSmallBlockSize) {
    MemoryAllocator* record = MakeBlock(size, alignment);
    MemoryAutoLock set(m_setLock);
    // A released address may come back from the system.
    m_invalidMemorySet.erase(record->pBlock);
    return record->pBlock;
  }

  const uint64_t scope = MemoryRestoreScope::CurrentId();
  MemoryAutoLock lock(m_blockLock);
  for (auto it = m_spareList.begin(); it != m_spareList.end(); ++it) {
    MemoryAllocator* record = *it;
    // Between size and twice size, without forming 2 x size.
    if (record->nSize >= size && record->nSize - size <= size &&
        reinterpret_cast<uintptr_t>(record->pBlock) % alignment == 0) {
      m_spareList.erase(it);
      record->nScope = scope;
      return record->pBlock;  // counted already
    }
  }
  // Room under the cap for the new block; a request above the cap wraps the
  // limit past every total and trims nothing.
  ReduceToMaxSize(m_nMaxMemorySize - size);
  MemoryAllocator* record = MakeBlock(size, alignment);
  {
    MemoryAutoLock set(m_setLock);
    m_invalidMemorySet.erase(record->pBlock);
  }
  try {
    m_blockList.push_back(record);
  } catch (const std::bad_alloc&) {
    delete record;
    FailAllocation();
  }
  record->nScope = scope;
  m_nTotalSize += size;
  return record->pBlock;
}

void MemoryManager::AlignedFree(void* block) {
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
  MemoryAutoLock lock(m_blockLock);
  try {
    m_spareList.insert(std::upper_bound(m_spareList.begin(), m_spareList.end(), record, std::less<>()), record);
  } catch (const std::bad_alloc&) {
    // No room to keep it spare: it goes back to the system instead.
    ReleaseListed(record);
    return;
  }
  ReduceToMaxSize(m_nMaxMemorySize);
}

void MemoryManager::ReleaseListed(MemoryAllocator* record) {
  const auto it = std::find(m_blockList.begin(), m_blockList.end(), record);
  if (it != m_blockList.end()) m_blockList.erase(it);
  m_nTotalSize -= record->nSize;
  delete record;
}

void MemoryManager::ReduceToMaxSize(uint64_t limit) {
  MemoryAutoLock lock(m_blockLock);
  bool fromFront = true;
  while (m_nTotalSize > limit && !m_spareList.empty()) {
    MemoryAllocator* record = fromFront ? m_spareList.front() : m_spareList.back();
    if (fromFront)
      m_spareList.pop_front();
    else
      m_spareList.pop_back();
    fromFront = !fromFront;
    ReleaseListed(record);
  }
}

void MemoryManager::FreeUnused() { ReduceToMaxSize(0); }

void MemoryManager::FreeAll() {
  MemoryAutoLock lock(m_blockLock);
  while (!m_blockList.empty()) {
    MemoryAllocator* record = m_blockList.back();
    m_blockList.pop_back();
    m_nTotalSize -= record->nSize;
    delete record;
  }
  m_spareList.clear();
}

void MemoryManager::SetMaxMemorySize(uint64_t cap) {
  MemoryAutoLock lock(m_blockLock);
  m_nMaxMemorySize = cap;
}

void MemoryManager::SetMemoryRestorePoint() {
  MemoryAutoLock lock(m_blockLock);
  for (MemoryAllocator* record : m_blockList) record->bRestore = true;
  for (MemoryAllocator* record : m_spareList) record->bRestore = false;
}

template <typename Released>
void MemoryManager::RestoreWhere(Released released) {
  MemoryAutoLock lock(m_blockLock);
  ReduceToMaxSize(0);
  MemoryAutoLock set(m_setLock);
  for (size_t i = m_blockList.size(); i-- > 0;) {
    MemoryAllocator* record = m_blockList[i];
    if (!released(*record)) continue;
    try {
      m_invalidMemorySet.insert(record->pBlock);
    } catch (const std::bad_alloc&) {
      // Freed unrecorded, its holder's later free would free it again: it
      // stays listed instead.
      continue;
    }
    m_blockList.erase(m_blockList.begin() + static_cast<ptrdiff_t>(i));
    m_nTotalSize -= record->nSize;
    delete record;
  }
}

void MemoryManager::RestoreMemory() {
  RestoreWhere([](const MemoryAllocator& record) { return !record.bRestore; });
}

void MemoryManager::RestoreMemory(uint64_t scope) {
  if (scope == 0) return;
  RestoreWhere([scope](const MemoryAllocator& record) { return record.nScope == scope; });
}

void MemoryManager::UpdateInvalidMemorySet(void* block) {
  MemoryAutoLock set(m_setLock);
  m_invalidMemorySet.erase(block);
}

uint64_t MemoryManager::GetTotalSize() const {
  MemoryAutoLock lock(m_blockLock);
  return m_nTotalSize;
}

uint64_t MemoryManager::GetMaxMemorySize() const {
  MemoryAutoLock lock(m_blockLock);
  return m_nMaxMemorySize;
}

size_t MemoryManager::GetSpareCount() const {
  MemoryAutoLock lock(m_blockLock);
  return m_spareList.size();
}

size_t MemoryManager::GetBlockCount() const {
  MemoryAutoLock lock(m_blockLock);
  return m_blockList.size();
}

bool MemoryManager::IsInvalidMemory(const void* block) const {
  MemoryAutoLock set(m_setLock);
  return m_invalidMemorySet.count(block) != 0;
}

void* AlignedMallocByManager(uint64_t bytes) { return g_memory_manager.AlignedMalloc(bytes, 32); }
void AlignedFreeByManager(void* block) { g_memory_manager.AlignedFree(block); }

}  // namespace VX_PHOTO_NS
}  // namespace photo
