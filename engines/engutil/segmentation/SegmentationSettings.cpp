/*
 * Passes the segmentation's allocations, frees and worker count through the setting hooks, handing
 * over a posix_memalign allocator for its blocks.
 */
#include "engutil/segmentation/SegmentationSettings.h"

#include <cstdlib>
#include <new>

#include "engutil/core/Common.h"
#include "engutil/core/SettingHooks.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {
namespace {

// The library's own: 32-byte aligned, a failure thrown.
void* AlignedOrThrow(uint64_t bytes) {
  void* block = nullptr;
  // The error comes back as the return value, so that is tested rather than block.
  if (posix_memalign(&block, 32, size_t(bytes)) != 0) throw std::bad_alloc();
  return block;
}

}  // namespace

void* SegmentationMalloc(uint64_t bytes) {
  return setting_hooks::AllocateFrom(settings::kSegmentationMalloc, bytes, AlignedOrThrow);
}

void SegmentationFree(void* block) { setting_hooks::FreeWith(settings::kSegmentationFree, block); }

int32_t SegmentationThreadCount() {
  // A count of 0 or below becomes 1, which keeps the header's minimum.
  const int32_t count = setting_hooks::WorkerCountFrom(settings::kDefaultPoolThreadCount);
  return count > 0 ? count : 1;
}

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
