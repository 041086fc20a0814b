// The allocator of working planes that keeps a set of the addresses a
// restore released (the form of every engine but version 4 of the photo
// engine; see MemoryManager.h).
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
#include <mutex>
#include <set>

#include "engutil/core/VariantSettings.h"
#include "engutil/memory/MemoryPool.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

// The books, the cap, the trimming and both restores: MemoryPool.
class InvalidSetMemoryManager final : public MemoryPool {
 public:
  InvalidSetMemoryManager() = default;
  // Frees every listed block (as FreeAll); the invalid-memory set stays.
  // Small blocks still out are not known and stay.
  ~InvalidSetMemoryManager();

  // `alignment` is a power of two of at least 8. Never null: a request
  // that cannot be served (the system refused, or size and padding do not
  // fit 64 bits) sets bMemoryAllocationFailed and the calling call's
  // failure mark (MemoryRestoreScope) and throws std::bad_alloc.
  void* AlignedMalloc(uint64_t size, uint64_t alignment);
  // Null, and blocks that a restore released, are ignored. Never throws.
  void AlignedFree(void* block);

  // Takes the address out of the invalid-memory set.
  void UpdateInvalidMemorySet(void* block);

  bool IsInvalidMemory(const void* block) const;

  mutable std::recursive_mutex m_setLock;
  std::set<const void*> m_invalidMemorySet;

 private:
  // A restore's addresses go into the invalid-memory set.
  std::recursive_mutex& ReleasedLock() const override { return m_setLock; }
  void NoteReleased(const void* block) override { m_invalidMemorySet.insert(block); }
};

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
