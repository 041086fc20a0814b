// The blocks of the seam cut's graph and max-flow solvers (the utility
// library's segmentation, engutil/variants/yoska.h): 32-byte aligned from the
// heap; a failure is printed with the allocator's error number and thrown.
#include <cstdio>
#include <cstdlib>
#include <new>

#include "engutil/core/VariantSettings.h"

namespace yoska {

void* SegmentationMalloc(uint64_t bytes) {
  void* block = nullptr;
  const int error = posix_memalign(&block, 32, size_t(bytes));
  if (error != 0) {
    std::printf("memory alloc fail: %d\n", error);
    std::fflush(stdout);
    throw std::bad_alloc();
  }
  return block;
}

void SegmentationFree(void* block) { std::free(block); }

}  // namespace yoska
