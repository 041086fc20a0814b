#include "retouch/pipeline/PictureBlocks.h"

#include <cstdint>
#include <mutex>
#include <new>

#include "platform/HostInfo.h"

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
// 2 MB pages it takes a few hundred page faults instead of one per 4 KB
// when first written, and unmaps as fast.
void AskForLargePages(void* p, size_t nBytes) { vxsys::AdviseLargePages(p, nBytes); }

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
