#include "buffers/PixelBlock.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>

namespace {

// Under the sanitizers every block comes from their allocator: the address
// sanitizer's guards the block's edges (a mapping of our own would hide
// overruns), and under either a test's bound on one allocation
// (max_allocation_size_mb) then holds for the blocks too.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kMapLargeBlocks = false;
#else
constexpr bool kMapLargeBlocks = true;
#endif

static_assert(alignof(std::max_align_t) >= 16, "calloc must give 16-byte alignment");

bool Mapped(uint64_t nBytes) { return kMapLargeBlocks && nBytes >= kVxLargePixelBlock; }

uint64_t PageRounded(uint64_t nBytes) {
  const uint64_t page = uint64_t(sysconf(_SC_PAGESIZE));
  return (nBytes + page - 1) / page * page;
}

}  // namespace

bool VxIsPixelSize(unsigned int nBytesPerPixel) {
  switch (nBytesPerPixel) {
    case 1: case 2: case 3: case 4: case 6: case 8:
      return true;
    default:
      return false;
  }
}

bool VxPixelBlockBytes(unsigned int nWidth, unsigned int nHeight, unsigned int nBytesPerPixel,
                       uint64_t& nBytes) {
  uint64_t nPixels = uint64_t(nWidth) * nHeight;  // cannot wrap: both below 2^32
  return VxIsPixelSize(nBytesPerPixel) && !__builtin_add_overflow(nPixels, 8u, &nPixels) &&
         !__builtin_mul_overflow(nPixels, uint64_t(nBytesPerPixel), &nBytes);
}

uint8_t* VxAllocatePixelBlock(uint64_t nBytes) {
  if (nBytes > PTRDIFF_MAX - 2 * kVxLargePixelBlock) return nullptr;
  if (!Mapped(nBytes)) return static_cast<uint8_t*>(std::calloc(1, size_t(nBytes)));
  // Mapped with 2 MB to spare, then trimmed to a block on a 2 MB boundary.
  const size_t length = size_t(PageRounded(nBytes));
  const size_t span = length + size_t(kVxLargePixelBlock);
  void* pSpan = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pSpan == MAP_FAILED) return nullptr;
  const uintptr_t start = uintptr_t(pSpan);
  const uintptr_t aligned = (start + kVxLargePixelBlock - 1) & ~uintptr_t(kVxLargePixelBlock - 1);
  const size_t head = aligned - start, tail = span - head - length;
  if (head) munmap(pSpan, head);
  if (tail) munmap(reinterpret_cast<void*>(aligned + length), tail);
  // Only advice: without transparent huge pages the block still works.
  madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
  return reinterpret_cast<uint8_t*>(aligned);
}

void VxFreePixelBlock(void* pBlock, uint64_t nBytes) {
  if (!pBlock) return;
  if (Mapped(nBytes)) munmap(pBlock, size_t(PageRounded(nBytes)));
  else std::free(pBlock);
}
