#include "engutil/memory/MemoryBlock.h"

#include <stdlib.h>

#include <memory>
#include <new>

#include "platform/HostInfo.h"
#include "engutil/memory/MemoryManager.h"
#include "engutil/memory/MemoryRestoreScope.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

void FailMemoryAllocation() {
  g_memory_manager.bMemoryAllocationFailed = true;
  MemoryRestoreScope::MarkCurrentFailed();
  throw std::bad_alloc();
}

MemoryAllocator::~MemoryAllocator() { free(pRaw); }

MemoryAllocator* ConvertToMemoryAllocator(void* block) { return static_cast<MemoryAllocator**>(block)[-1]; }

namespace {
constexpr uint64_t kLargePageAdviceBytes = uint64_t{32} << 20;
}  // namespace

MemoryAllocator* MakeMemoryBlock(uint64_t size, uint64_t alignment) {
  // The smallest multiple of the alignment that holds the record's word:
  // one alignment for every power of two from 8 up.
  const uint64_t pad = (alignment + 7) & ~(alignment - 1);
  uint64_t bytes = 0;
  // A sum that wrapped would hand out a block far smaller than asked for.
  if (__builtin_add_overflow(size, pad, &bytes) || bytes > SIZE_MAX) FailMemoryAllocation();
  std::unique_ptr<MemoryAllocator> record(new (std::nothrow) MemoryAllocator);
  if (!record) FailMemoryAllocation();
  void* raw = nullptr;
  if (posix_memalign(&raw, static_cast<size_t>(alignment), static_cast<size_t>(bytes)) != 0) FailMemoryAllocation();
  // From 32 MiB up the C library always maps a block of its own (its
  // largest mapping threshold), which comes back zeroed page by page when
  // first written: a 24-megapixel run's planes took a page fault every 4 KB
  // on every run once they outgrew the pool. In large pages they take one
  // every 2 MB. Smaller blocks may come from the heap, which keeps the
  // advice after they are freed, so they are left alone.
  if (bytes >= kLargePageAdviceBytes) vxsys::AdviseLargePages(raw, static_cast<size_t>(bytes));
  record->pRaw = raw;
  record->pBlock = static_cast<uint8_t*>(raw) + pad;
  reinterpret_cast<MemoryAllocator**>(record->pBlock)[-1] = record.get();
  record->nSize = size;
  record->nAlignment = alignment;
  return record.release();
}

void* AlignedMallocByManager(uint64_t bytes) { return g_memory_manager.AlignedMalloc(bytes, 32); }
void AlignedFreeByManager(void* block) { g_memory_manager.AlignedFree(block); }

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
