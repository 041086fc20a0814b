// What every form of the engine's memory manager shares: the size classes,
// the record of one block and the block's layout, the manager's lock guard,
// and the one way an allocation fails.
//
// Layout: with alignment A (a power of two of at least 8) the system block
// holds a prefix of one A before the block handed out; the pointer-sized
// word just below the block holds the address of its record.
#pragma once

#include <cstdint>
#include <mutex>

#include "engutil/core/VariantSettings.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

// Requests of at most this many bytes are small: made and freed directly,
// never pooled, counted or restored.
inline constexpr uint64_t kSmallBlockSize = 2048;
inline constexpr uint64_t kDefaultMaxMemorySize = 209715200;  // 200 MiB

// The record of one block.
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

// The record of a block that a manager made.
MemoryAllocator* ConvertToMemoryAllocator(void* block);

// A new block of `size` bytes at `alignment` (already checked), its record
// filled and stored below it, listed nowhere. Fails as FailMemoryAllocation
// when the system refuses or size and prefix do not fit 64 bits.
MemoryAllocator* MakeMemoryBlock(uint64_t size, uint64_t alignment);

// Every way an allocation fails ends here: the process-wide flag and the
// failing call's own mark (MemoryRestoreScope) are raised, then
// std::bad_alloc is thrown.
[[noreturn]] void FailMemoryAllocation();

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

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
