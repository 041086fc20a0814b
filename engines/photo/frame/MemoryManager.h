// The engine-wide allocator of working planes, g_memory_manager.
//
// Blocks are aligned (every caller asks for 32). A request of at most
// kSmallBlockSize bytes is small: made and freed directly, never pooled or
// counted. A larger one is large: freed large blocks stay in a spare list
// for reuse by any request from half their size up to their size, and the
// spare blocks are trimmed so that large blocks (in use and spare) total at
// most the cap. The cap never refuses a request; only the system does, and
// then AlignedMalloc raises the failure flags and throws std::bad_alloc.
//
// Restore. Large blocks made since a restore point can all be released at
// once after an allocation failed half-way through a call; their holders'
// later frees are ignored (the invalid-memory set), until the system hands
// the address out again. The process-wide point (SetMemoryRestorePoint /
// RestoreMemory()) reaches every thread's blocks, so it is only for a
// caller that knows no other call runs; the engine's calls restore through
// MemoryRestoreScope, which reaches only the blocks of one call and of the
// work it handed on.
//
// Locks: the block lock guards the lists, the total and the cap; the set
// lock the invalid-memory set. Both are recursive; whoever holds both took
// the block lock first.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <set>

#include "photo/frame/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

inline constexpr uint64_t kSmallBlockSize = 2048;
inline constexpr uint64_t kDefaultMaxMemorySize = 209715200;  // 200 MiB

// The record of one block. The pointer-sized word just before the block
// holds the record's address.
struct MemoryAllocator {
  MemoryAllocator() = default;
  // Frees the system allocation (not the record).
  ~MemoryAllocator();
  MemoryAllocator(const MemoryAllocator&) = delete;
  MemoryAllocator& operator=(const MemoryAllocator&) = delete;

  uint8_t* pBlock = nullptr;  // the aligned address handed out
  uint64_t nSize = 0;         // as first requested; kept when reused for less
  uint64_t nAlignment = 0;
  bool bRestore = false;      // in use at the last process-wide restore point
  void* pRaw = nullptr;       // the system allocation holding the block
  uint64_t nScope = 0;        // the restore scope it was last handed out in (0: none)
};

// The record of a block that AlignedMalloc made.
MemoryAllocator* ConvertToMemoryAllocator(void* block);

// Holds one of the manager's locks for its own lifetime, std::bad_alloc
// passing through included.
class MemoryAutoLock {
 public:
  explicit MemoryAutoLock(std::recursive_mutex& lock) : m_lock(lock) { m_lock.lock(); }
  ~MemoryAutoLock() { m_lock.unlock(); }
  MemoryAutoLock(const MemoryAutoLock&) = delete;
  MemoryAutoLock& operator=(const MemoryAutoLock&) = delete;

 private:
  std::recursive_mutex& m_lock;
};

class MemoryManager {
 public:
  MemoryManager() = default;
  // Frees every listed block (as FreeAll). Small blocks still out are not
  // known and stay.
  ~MemoryManager();
  MemoryManager(const MemoryManager&) = delete;
  MemoryManager& operator=(const MemoryManager&) = delete;

  // `alignment` is a power of two of at least 8. Never null: a request
  // that cannot be served (the system refused, or size and padding do not
  // fit 64 bits) sets bMemoryAllocationFailed and the calling call's
  // failure mark (MemoryRestoreScope) and throws std::bad_alloc.
  void* AlignedMalloc(uint64_t size, uint64_t alignment);
  // Null, and blocks that a restore released, are ignored. Never throws.
  void AlignedFree(void* block);

  // Frees spare blocks, alternately from the front and the back of the
  // spare list (the front first), until the total is at most `limit` or no
  // spare block is left.
  void ReduceToMaxSize(uint64_t limit);
  void FreeUnused();
  // Frees every listed block, in use or spare; the invalid-memory set stays.
  void FreeAll();
  // Nothing is freed at once; the next large allocation or free trims. 0
  // keeps no block spare.
  void SetMaxMemorySize(uint64_t cap);

  // The process-wide restore point: marks the blocks in use now.
  void SetMemoryRestorePoint();
  // Frees every spare block, then every listed block not in use at the
  // restore point, keeping their addresses in the invalid-memory set.
  void RestoreMemory();
  // The same for the blocks handed out in restore scope `scope` (not 0).
  void RestoreMemory(uint64_t scope);
  // Takes the address out of the invalid-memory set.
  void UpdateInvalidMemorySet(void* block);

  void CleanPerformanceInfo() {}
  void DumpPerformanceInfo() {}

  // What the manager holds, read under its lock.
  uint64_t GetTotalSize() const;
  uint64_t GetMaxMemorySize() const;
  size_t GetSpareCount() const;
  size_t GetBlockCount() const;
  bool IsInvalidMemory(const void* block) const;

  uint64_t m_nMaxMemorySize = kDefaultMaxMemorySize;
  mutable std::recursive_mutex m_blockLock;
  mutable std::recursive_mutex m_setLock;
  std::deque<MemoryAllocator*> m_spareList;  // kept in ascending order of record address
  std::deque<MemoryAllocator*> m_blockList;  // every large block, in order of creation
  std::set<const void*> m_invalidMemorySet;
  uint64_t m_nTotalSize = 0;  // the sizes of every record in m_blockList

 private:
  // A new block of `size` bytes, its record not yet listed anywhere.
  MemoryAllocator* MakeBlock(uint64_t size, uint64_t alignment);
  // Takes `record` out of the block list, uncounts and frees it.
  void ReleaseListed(MemoryAllocator* record);
  template <typename Released>
  void RestoreWhere(Released released);
};

extern MemoryManager g_memory_manager;

// A block of g_memory_manager at alignment 32 (std::bad_alloc when it
// cannot be had) and its release: the engine's allocator as the utility
// library's smoothing filters take it.
void* AlignedMallocByManager(uint64_t bytes);
void AlignedFreeByManager(void* block);

// A caller's pointer variable holding a block of `count` elements of T from
// g_memory_manager (alignment 32) for the holder's lifetime: the variable's
// old block is freed first, and the variable is null again afterwards.
// Throws std::bad_alloc (through the manager) when the block cannot be had.
template <typename T>
class AutoAlignedMallocByManager {
 public:
  AutoAlignedMallocByManager(T*& variable, uint64_t count) : m_pVariable(&variable) {
    g_memory_manager.AlignedFree(variable);
    variable = nullptr;
    uint64_t bytes = 0;
    // A product past 64 bits is a request no system can serve.
    if (__builtin_mul_overflow(count, uint64_t{sizeof(T)}, &bytes)) bytes = UINT64_MAX;
    variable = static_cast<T*>(g_memory_manager.AlignedMalloc(bytes, 32));
  }
  ~AutoAlignedMallocByManager() {
    g_memory_manager.AlignedFree(*m_pVariable);
    *m_pVariable = nullptr;
  }
  AutoAlignedMallocByManager(const AutoAlignedMallocByManager&) = delete;
  AutoAlignedMallocByManager& operator=(const AutoAlignedMallocByManager&) = delete;

 private:
  T** m_pVariable;
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
