// Allocation failures of an extractor's life as the aligner leads it
// (built, buffers, one extraction): whichever block of the memory manager
// fails, std::bad_alloc comes out, the buffers are not left half made, and
// once the extractor and the caller's lists are gone every block is back
// (FailingAlloc puts its own posix_memalign in front of the C library's).
#include <new>
#include <random>

#include "FailingAlloc.h"
#include "SiftFixture.h"
#include "engutil/memory/MemoryManager.h"
#include "photo/base/AmbrelConfig.h"

namespace sift_test {
namespace {

size_t BlocksInUse() {
  return engutil::g_memory_manager.GetBlockCount() - engutil::g_memory_manager.GetSpareCount();
}

TEST(SiftAllocation, EveryFailureThrowsAndReleasesTheBuffers) {
  const int w = 96, h = 72;
  GreyImage image(w, h);
  std::mt19937 random(9);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) image.At(x, y) = uint8_t(random());
  photo::PThreadPool pool;
  pool.CreateThread(2, 0);
  int failures = 0;
  for (int n = 0; n < 200; ++n) {
    SCOPED_TRACE(testing::Message() << "allocation " << n);
    engutil::g_memory_manager.FreeUnused();  // every large block a new one
    const size_t before = BlocksInUse();
    bool threw = false, buffersWhole = true;
    int count = -1;
    failalloc::FailAfter(n);
    {
      Features out;
      try {
        ImageAlignmentSIFT sift(w, h, 6.0f, 12.1f);
        try {
          sift.InitialSIFTBuffer(w, h);
        } catch (const std::bad_alloc&) {
          buffersWhole = !sift.m_pFloatImage && !sift.m_ppGaussian[5] && !sift.m_ppDoG[0];
          throw;
        }
        sift.SetThreadPool(&pool);
        count = sift.ExtractSIFTFeatures(image.get(), 2, out.points, out.descriptors);
      } catch (const std::bad_alloc&) {
        threw = true;
      }
    }
    const bool failed = failalloc::Failed();
    failalloc::FailNone();
    engutil::g_memory_manager.bMemoryAllocationFailed = false;
    EXPECT_EQ(threw, failed);
    EXPECT_TRUE(buffersWhole) << "a failed allocation leaves no plane behind";
    EXPECT_EQ(BlocksInUse(), before);
    if (!failed) {
      EXPECT_GT(count, 0);
      break;
    }
    ++failures;
  }
  EXPECT_GT(failures, 10);
}

}  // namespace
}  // namespace sift_test
