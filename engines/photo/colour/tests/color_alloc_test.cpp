// YV12's strip buffers when the system refuses one: the call throws and
// gives back the buffers it already had; the next call converts.
#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <vector>

#include "FailingAlloc.h"
#include "photo/colour/ColorConvert.h"
#include "engutil/memory/MemoryManager.h"
#include "photo/base/AmbrelConfig.h"

namespace {

using namespace photo;

bool Large(size_t size) { return size > engutil::kSmallBlockSize; }

TEST(ColorYV12Memory, AFailedStripBufferIsReportedAndNothingIsKept) {
  ColorConvert cc;
  const int w = 2000, h = 5, pw = 2000, ph = 16;  // all three strip buffers are large blocks
  const std::vector<uint8_t> bgra(size_t(4) * w * h, 90);
  std::vector<uint8_t> yv12(size_t(pw) * ph * 3 / 2);
  for (int k = 0; k < 3; ++k) {
    engutil::g_memory_manager.FreeAll();
    failalloc::FailAfter(k, Large);
    EXPECT_THROW(cc.ConvertBGRToYV12(yv12.data(), w, h, pw, ph, bgra.data(), 4 * w), std::bad_alloc) << "buffer " << k;
    failalloc::FailNone();
    EXPECT_TRUE(failalloc::Failed()) << "buffer " << k;
    EXPECT_EQ(engutil::g_memory_manager.GetBlockCount(), engutil::g_memory_manager.GetSpareCount()) << "buffer " << k;
    engutil::g_memory_manager.bMemoryAllocationFailed = false;
  }
  cc.ConvertBGRToYV12(yv12.data(), w, h, pw, ph, bgra.data(), 4 * w);
  EXPECT_EQ(engutil::g_memory_manager.GetBlockCount(), engutil::g_memory_manager.GetSpareCount());
}

}  // namespace
