// The books every form of the engine's memory manager keeps alike: the
// large blocks it tracks, the pool of returned ones, their total and the
// cap; how a large request is served, how a returned block is pooled and
// trimmed, and how tracked blocks are released.
//
// The pool is kept in ascending order of record address. A large request
// takes the first pooled block from its size up to `ratio` times its size
// at its alignment, else a new block after the pool was trimmed to the cap
// minus the request (nothing when the request is above the cap). The cap
// never refuses a request.
//
// Locks: the block lock guards the cap, both lists and the total; the
// form's released lock its record of released addresses. Both are
// recursive; whoever holds both took the block lock first.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>

#include "engutil/core/VariantSettings.h"
#include "engutil/memory/MemoryBlock.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

class MemoryPool {
 public:
  MemoryPool(const MemoryPool&) = delete;
  MemoryPool& operator=(const MemoryPool&) = delete;

  // Set when an allocation failed and the failure was passed on, from any
  // thread; the engine's entries clear it once they have answered
  // E_OUTOFMEMORY. One call's own failure is its restore scope's mark
  // (MemoryRestoreScope), which no other call can raise or clear.
  std::atomic<bool> bMemoryAllocationFailed{false};

  // Frees pooled blocks, alternately from the front and the back of the
  // pool (the front first), until the total is at most `limit` or the pool
  // is empty.
  void ReduceToMaxSize(uint64_t limit);
  void FreeUnused();
  // Frees every tracked block, in use or pooled.
  void FreeAll();
  // Nothing is freed at once; the next large allocation or free trims. 0
  // keeps no block pooled.
  void SetMaxMemorySize(uint64_t cap);
  // The process-wide restore point: marks the blocks in use now.
  void SetMemoryRestorePoint();
  // Frees every pooled block, then every tracked block not in use at the
  // restore point, each address going into the form's record of released
  // addresses (a block whose address cannot be recorded stays tracked).
  void RestoreMemory();
  // The same for the blocks handed out in restore scope `scope` (not 0).
  void RestoreMemory(uint64_t scope);

  void CleanPerformanceInfo() {}
  void DumpPerformanceInfo() {}

  // What the books hold, read under the block lock.
  uint64_t GetTotalSize() const;
  uint64_t GetMaxMemorySize() const;
  size_t GetSpareCount() const;
  size_t GetBlockCount() const;

  uint64_t m_nMaxMemorySize = kDefaultMaxMemorySize;
  mutable std::recursive_mutex m_blockLock;
  std::deque<MemoryAllocator*> m_spareList;  // ascending order of record address
  std::deque<MemoryAllocator*> m_blockList;  // every large block, in order of creation
  uint64_t m_nTotalSize = 0;                 // the sizes of every record in m_blockList

 protected:
  MemoryPool() = default;
  // The forms' destructors free the books (FreeAll).
  ~MemoryPool() = default;

  // A large request, served as above and handed to restore scope `scope`;
  // the caller holds the block lock. `*pMade` tells whether the block is
  // new. Fails as FailMemoryAllocation.
  MemoryAllocator* TakeLarge(uint64_t size, uint64_t alignment, uint64_t ratio, uint64_t scope, bool* pMade);
  // A returned large block into the pool, then the pool trimmed to the cap.
  void PoolReturned(MemoryAllocator* record);
  // Takes `record` out of the tracked list, uncounts and frees it.
  void ReleaseTracked(MemoryAllocator* record);

  // The form's record of released addresses: the lock that guards it, and
  // one address into it (std::bad_alloc when it cannot be had).
  virtual std::recursive_mutex& ReleasedLock() const = 0;
  virtual void NoteReleased(const void* block) = 0;

 private:
  template <typename Released>
  void RestoreWhere(Released released);
};

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
