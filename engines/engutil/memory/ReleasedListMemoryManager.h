// The allocator of working planes that keeps a list of the addresses a
// restore released, each absorbing one later free (the version-4 photo
// engine's form; see MemoryManager.h).
//
// Blocks are aligned (every caller asks for 32). A request of at most
// MALLOC_SIZE_BYPASS bytes is small: made and freed directly, without a
// lock, never pooled, counted or restored. A larger one is large: every
// large block is tracked until it goes back to the system; a returned one
// stays in the free pool for reuse by any request from an eighth of its
// size up to its size, and pooled blocks are released so that tracked
// blocks (in use and pooled) total at most the cap. The cap never refuses
// a request; only the system does, and then AlignedMalloc raises the
// failure flags and throws std::bad_alloc.
//
// Restore. Large blocks made since a restore point can all be released
// after an allocation failed half-way through a call. Each released address
// goes into the released list once, and each entry absorbs one later free
// of that address (the holder's stale free), so holders that unwind may
// still free their buffers. The process-wide point (SetMemoryRestorePoint /
// RestoreMemory()) reaches every thread's blocks, so it is only for a
// caller that knows no other call runs; the engine's calls restore through
// MemoryRestoreScope, which reaches only the blocks of one call and of the
// work it handed on. Both restores run under the pool lock.
//
// Locks: the block lock (the pool lock) guards the cap, the free pool, the
// tracked list and the total; the restore lock the released list. Both are
// recursive; whoever holds both took the block lock first.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>

#include "engutil/core/VariantSettings.h"
#include "engutil/memory/MemoryPool.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

// One entry of the released list.
struct DummyMemory {
  const void* pAddress;
};

// The books, the cap, the trimming and both restores: MemoryPool.
class ReleasedListMemoryManager final : public MemoryPool {
 public:
  static constexpr uint64_t MALLOC_SIZE_BYPASS = kSmallBlockSize;

  ReleasedListMemoryManager() = default;
  // Frees every tracked block (as FreeAll); the released list stays. Small
  // blocks still out are not known and stay.
  ~ReleasedListMemoryManager();

  // `alignment` is a power of two of at least 8. Never null: a request
  // that cannot be served (the system refused, or size and prefix do not
  // fit 64 bits) sets bMemoryAllocationFailed and the calling call's
  // failure mark (MemoryRestoreScope) and throws std::bad_alloc.
  void* AlignedMalloc(uint64_t size, uint64_t alignment);
  // Null is ignored; a free that a released-list entry absorbs does
  // nothing else. Never throws.
  void AlignedFree(void* block);

  size_t GetReleasedCount() const;
  // The entries of the released list for `block`.
  size_t GetReleasedCount(const void* block) const;

 private:
  // A restore's addresses go into the released list; entries of earlier
  // restores stay, as their stale frees may still come.
  std::recursive_mutex& ReleasedLock() const override { return m_restoreLock; }
  void NoteReleased(const void* block) override;

  mutable std::recursive_mutex m_restoreLock;
  std::deque<DummyMemory> m_releasedList;
  // The released list's length, for the look without the lock.
  std::atomic<size_t> m_nReleased{0};
};

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
