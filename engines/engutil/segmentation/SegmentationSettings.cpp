#include "engutil/segmentation/SegmentationSettings.h"

#include <cstdlib>
#include <new>

#include "engutil/BasicClass/Common.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {
namespace {

[[maybe_unused]] void* AllocateFrom(std::nullptr_t, uint64_t bytes) {
  void* block = nullptr;
  if (posix_memalign(&block, 32, size_t(bytes)) != 0) throw std::bad_alloc();
  return block;
}
[[maybe_unused]] void* AllocateFrom(void* (*allocate)(uint64_t), uint64_t bytes) { return allocate(bytes); }
[[maybe_unused]] void FreeWith(std::nullptr_t, void* block) { free(block); }
[[maybe_unused]] void FreeWith(void (*release)(void*), void* block) { release(block); }
[[maybe_unused]] int32_t WorkerCountFrom(std::nullptr_t) { return GetHardwareThreadCount(); }
[[maybe_unused]] int32_t WorkerCountFrom(int32_t (*source)()) { return source(); }

}  // namespace

void* SegmentationMalloc(uint64_t bytes) { return AllocateFrom(settings::kSegmentationMalloc, bytes); }

void SegmentationFree(void* block) { FreeWith(settings::kSegmentationFree, block); }

int32_t SegmentationThreadCount() {
  const int32_t count = WorkerCountFrom(settings::kDefaultPoolThreadCount);
  return count > 0 ? count : 1;
}

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
