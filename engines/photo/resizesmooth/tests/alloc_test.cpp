// Allocation failures in the resizer and the smoothers: the temporary
// plane, a band's work buffer (on a worker thread), the mask tables and the
// smoothing buffer each end the call with std::bad_alloc and the memory
// manager's flag raised, and the next call works (FailingAlloc puts its own
// posix_memalign in front of the C library's).
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <new>
#include <vector>

#include "FailingAlloc.h"
#include "engutil/memory/MemoryManager.h"
#include "photo/resizesmooth/ResamplerSizeConvert.h"
#include "photo/resizesmooth/Smoother.h"
#include "photo/base/AmbrelConfig.h"

namespace {

using namespace photo;

// The block being failed is about this many bytes (the manager adds its
// padding).
size_t g_size = 0;
bool AboutTheSize(size_t size) { return size >= g_size && size < g_size + 256; }

TEST(KernelAllocation, FailuresThrowAndTheNextCallWorks) {
  PThreadPool pool;
  pool.CreateThread(2, 0);
  std::vector<uint8_t> src(size_t(300) * 200, 9), dst(size_t(600) * 400, 0);
  const struct {
    const char* name;
    size_t bytes;
    std::function<void(ResamplerSizeConvert&)> call;
  } cases[] = {
      {"doubling's temporary plane", size_t(200) * 600,
       [&](ResamplerSizeConvert& sc) {
         sc.Initialize(300, 200, 300, 600, 400, 600);
         sc.Resize(src.data(), dst.data(), RESIZE_BILINEAR, 1);
       }},
      {"a band's work buffer", 64,
       [&](ResamplerSizeConvert& sc) {
         sc.Initialize(300, 200, 300, 77, 45, 77);
         sc.Resize(src.data(), dst.data(), RESIZE_SUPER_SAMPLING, 1);
       }},
      {"the mask tables", size_t(2) * 4 * 1000,
       [&](ResamplerSizeConvert& sc) {
         sc.Initialize(300, 200, 300, 1000, 100, 1000);
         sc.DownScaleMaskExtended(src.data(), dst.data());
       }},
  };
  for (bool shared : {false, true})
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << (shared ? ", shared pool" : ", own pools"));
      ResamplerSizeConvert sc;
      if (shared) sc.SetThreadPool(&pool);
      engutil::g_memory_manager.FreeUnused();
      engutil::g_memory_manager.bMemoryAllocationFailed = false;
      g_size = c.bytes;
      failalloc::FailAfter(0, &AboutTheSize);
      EXPECT_THROW(c.call(sc), std::bad_alloc);
      EXPECT_TRUE(failalloc::Failed());
      failalloc::FailNone();
      EXPECT_TRUE(engutil::g_memory_manager.bMemoryAllocationFailed);
      engutil::g_memory_manager.bMemoryAllocationFailed = false;
      EXPECT_NO_THROW(c.call(sc));
    }

  Smoother smoother;
  g_size = size_t(204) * 304 * 2;
  failalloc::FailAfter(0, &AboutTheSize);
  EXPECT_THROW(smoother.Initialize(300, 200), std::bad_alloc);
  failalloc::FailNone();
  EXPECT_EQ(smoother.m_pBuffer, nullptr);
  smoother.Initialize(300, 200);
  smoother.Gaussian5x5(src.data(), dst.data(), 300, 200, 300, 300);
  EXPECT_EQ(dst[0], 9);
  engutil::g_memory_manager.bMemoryAllocationFailed = false;
}

}  // namespace
