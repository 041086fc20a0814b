#include "retouch/pipeline/PictureBlocks.h"

#include <sys/mman.h>

#include <cstdint>
#include <mutex>
#include <new>

namespace picture_blocks {
namespace {

std::mutex g_mutex;
void* g_pIdle = nullptr;
size_t g_nIdleBytes = 0;

// Called with g_mutex held.
void FreeIdle() {
  delete[] static_cast<unsigned char*>(g_pIdle);
  g_pIdle = nullptr;
  g_nIdleBytes = 0;
}

// A picture's block is written whole and kept for the image's life: in
// 2 MB pages (where the system allows them) it takes a few hundred page
// faults instead of one per 4 KB when first written, and unmaps as fast.
// Only whole large pages inside the block are asked for; a refusal changes
// nothing.
void AskForLargePages(void* p, size_t nBytes) {
#ifdef MADV_HUGEPAGE
  constexpr uintptr_t kLarge = uintptr_t{1} << 21;
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + kLarge - 1) & ~(kLarge - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + nBytes) & ~(kLarge - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)p;
  (void)nBytes;
#endif
}

}  // namespace

void* Take(size_t nBytes) {
  if (nBytes == 0) return nullptr;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_pIdle && g_nIdleBytes == nBytes) {
      void* p = g_pIdle;
      g_pIdle = nullptr;
      g_nIdleBytes = 0;
      return p;
    }
    // Another size: the idle block goes before the new one is made.
    FreeIdle();
  }
  void* p = new (std::nothrow) unsigned char[nBytes];
  if (!p) {
    // Another thread may have given a block back meanwhile.
    {
      std::lock_guard<std::mutex> lock(g_mutex);
      FreeIdle();
    }
    p = new (std::nothrow) unsigned char[nBytes];
  }
  if (p) AskForLargePages(p, nBytes);
  return p;
}

void Give(void* p, size_t nBytes) {
  if (!p) return;
  std::lock_guard<std::mutex> lock(g_mutex);
  FreeIdle();
  g_pIdle = p;
  g_nIdleBytes = nBytes;
}

void Release() {
  std::lock_guard<std::mutex> lock(g_mutex);
  FreeIdle();
}

size_t IdleBytes() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_nIdleBytes;
}

}  // namespace picture_blocks
