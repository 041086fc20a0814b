// Failed pooled allocations in a whole mean-value fill: whichever block
// cannot be had (a map, a contour array, a summand plane, the mask of a
// further pass), std::bad_alloc leaves the call with every block of it
// back and no map kept, and the next call gives the bytes of one that never
// failed. (The program's own posix_memalign fails one chosen call.)
#include <gtest/gtest.h>

#include <new>
#include <vector>

#include "FailingAlloc.h"
#include "meanvalue_fixture.h"
#include "photo/fill/MeanValueFill.h"
#include "engutil/memory/MemoryManager.h"
#include "photo/base/AmbrelThreads.h"

// OpenCV's flood fill, behind the platform's, keeps a working plane it had
// made when a later allocation of it fails; that is its own, not this code's.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:cv::floodFill\n";
}

namespace {

using meanvalue_test::Mask;
using meanvalue_test::Picture;

size_t BlocksInUse() { return engutil::g_memory_manager.GetBlockCount() - engutil::g_memory_manager.GetSpareCount(); }

struct Scene {
  Picture source{72, 56, PIXEL_FORMAT_8U}, target{72, 56, PIXEL_FORMAT_8U};
  Mask mask{72, 56};
  Scene() {
    for (size_t i = 0; i < source.bytes.size(); ++i) {
      source.bytes[i] = uint8_t(i * 7 % 131);
      target.bytes[i] = uint8_t(i * 13 % 201);
    }
    mask.Box(4, 4, 50, 40);  // with a hole
    for (int y = 15; y < 22; ++y)
      for (int x = 20; x < 30; ++x) mask.at(x, y) = 0;
    mask.Box(60, 30, 71, 55);  // on the border
  }
};

TEST(MeanValueFillAllocation, EveryBlockGoesBackAndTheNextCallFills) {
  engutil::PThreadPool pool;
  pool.CreateThread(2, 0);
  std::vector<uint8_t> expected;
  {
    Scene s;
    photo::MeanValueFill fill;
    fill.SetThreadPool(&pool);
    fill.SetImageSize(72, 56);
    fill.ProcessMeanValueFillBGRA(s.source.Whole(), s.target.Whole(), s.mask.Record(), 0.0f);
    expected = s.target.bytes;
  }
  int failures = 0;
  for (int failAt = 0; failAt < 4000; ++failAt) {
    SCOPED_TRACE(failAt);
    Scene s;
    photo::MeanValueFill fill;
    fill.SetThreadPool(&pool);
    fill.SetImageSize(72, 56);
    engutil::g_memory_manager.FreeUnused();
    const size_t before = BlocksInUse();
    bool threw = false;
    failalloc::FailAfter(failAt);
    try {
      fill.ProcessMeanValueFillBGRA(s.source.Whole(), s.target.Whole(), s.mask.Record(), 0.0f);
    } catch (const std::bad_alloc&) {
      threw = true;
    }
    const bool failed = failalloc::Failed();
    failalloc::FailNone();
    EXPECT_TRUE(failed || !threw);
    if (!failed) {
      EXPECT_EQ(s.target.bytes, expected);
      break;
    }
    if (!threw) continue;
    ++failures;
    EXPECT_EQ(BlocksInUse(), before);
    EXPECT_EQ(fill.labelMap, nullptr);
    EXPECT_EQ(fill.levelMap, nullptr);
    Scene again;
    fill.ProcessMeanValueFillBGRA(again.source.Whole(), again.target.Whole(), again.mask.Record(), 0.0f);
    EXPECT_EQ(again.target.bytes, expected);
  }
  EXPECT_GT(failures, 6);
}

}  // namespace
