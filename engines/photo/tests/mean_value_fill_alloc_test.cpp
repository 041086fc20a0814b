// Failed allocations in the fill's explorer and mask pre-processing:
// whichever block or growing vector cannot be had, std::bad_alloc leaves the
// call with no working map of it still taken from the engine's allocator,
// and the next call gives the result of one that never failed. (The
// program's own posix_memalign fails one chosen call of the pooled
// allocator; FailingNew's operator new one chosen call of this thread.)
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <vector>

#include "FailingAlloc.h"
#include "FailingNew.h"
#include "photo/fill/MeanValueFill.h"
#include "engutil/memory/MemoryManager.h"

// OpenCV's flood fill, behind the platform's, keeps a working plane it had
// made when a later allocation of it fails; that is its own, not this code's.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() { return "leak:cv::floodFill\n"; }

namespace {

using photo::FillRegion;
using photo::MeanValueFill;

constexpr int kW = 64, kH = 48;

// Two regions, one with two holes, one on the border: large enough that
// every working map is a pooled block the manager lists.
std::vector<uint8_t> Mask() {
  std::vector<uint8_t> m(size_t(kW) * kH, 0);
  for (int y = 4; y < 40; ++y)
    for (int x = 3; x < 50; ++x) {
      const bool hole = (x > 10 && x < 16 && y > 10 && y < 20) || (x > 30 && x < 40 && y > 25 && y < 33);
      m[size_t(y) * kW + size_t(x)] = hole ? 0 : 255;
    }
  for (int y = 30; y < kH; ++y)
    for (int x = 55; x < kW; ++x) m[size_t(y) * kW + size_t(x)] = 255;
  return m;
}

size_t BlocksInUse() {
  return engutil::g_memory_manager.GetBlockCount() - engutil::g_memory_manager.GetSpareCount();
}

void Prepare(MeanValueFill& fill) {
  fill.width = kW;
  fill.height = kH;
  fill.alignedWidth = kW;
  fill.alignedHeight = kH;
  fill.maskStride = kW;
  fill.window = RECT{0, 0, kW, kH};
}

size_t MapsHeld(const MeanValueFill& fill) {
  return size_t(fill.labelMap != nullptr) + size_t(fill.levelMap != nullptr) + size_t(fill.levelMapCopy != nullptr);
}

std::vector<uint8_t> Levels(const MeanValueFill& fill) {
  return std::vector<uint8_t>(fill.levelMap, fill.levelMap + size_t(kW) * kH);
}

enum class Failing { kPooledBlock, kOperatorNew };

// Runs `call` with the chosen allocation failing; true when it failed.
template <class Call>
bool RunFailing(Failing kind, int failAt, Call call, bool& threw) {
  threw = false;
  engutil::g_memory_manager.FreeUnused();
  if (kind == Failing::kPooledBlock) {
    failalloc::FailAfter(failAt);
  } else {
    failnew::FailAfter(failAt);
  }
  try {
    call();
  } catch (const std::bad_alloc&) {
    threw = true;
  }
  const bool failed = kind == Failing::kPooledBlock ? failalloc::Failed() : failnew::Failed();
  failalloc::FailNone();
  failnew::FailNone();
  return failed;
}

TEST(FillAllocation, ExplorerReleasesItsMapsOnEveryFailure) {
  for (Failing kind : {Failing::kPooledBlock, Failing::kOperatorNew}) {
    SCOPED_TRACE(kind == Failing::kPooledBlock ? "pooled block" : "operator new");
    std::vector<uint8_t> reference = Mask();
    std::vector<FillRegion> expected;
    photo::FillRegionExplorer().FindConnectedRegion(expected, reference.data(), kW, kH, kW);
    ASSERT_EQ(expected.size(), 2u);
    int failures = 0;
    for (int failAt = 0; failAt < 2000; ++failAt) {
      SCOPED_TRACE(failAt);
      std::vector<uint8_t> mask = Mask();
      std::vector<FillRegion> regions;
      photo::FillRegionExplorer explorer;
      const size_t before = BlocksInUse();
      bool threw = false;
      const bool failed = RunFailing(
          kind, failAt, [&] { explorer.FindConnectedRegion(regions, mask.data(), kW, kH, kW); }, threw);
      EXPECT_TRUE(failed || !threw);
      EXPECT_EQ(BlocksInUse(), before);
      // A failure that a no-throw path absorbed still gives the whole result.
      if (!threw) {
        ASSERT_EQ(regions.size(), expected.size());
        for (size_t i = 0; i < regions.size(); ++i) EXPECT_EQ(regions[i].contours.size(), expected[i].contours.size());
        EXPECT_EQ(mask, reference);
      }
      if (!failed) break;
      failures += threw;
    }
    EXPECT_GT(failures, kind == Failing::kPooledBlock ? 2 : 10);
  }
}

TEST(FillAllocation, MaskPreProcessThrowsAndTheNextCallRebuilds) {
  const std::vector<uint8_t> mask = Mask();
  std::vector<uint8_t> expected;
  {
    MeanValueFill fill;
    Prepare(fill);
    ASSERT_TRUE(fill.MaskPreProcess(mask.data()));
    expected = Levels(fill);
  }
  // The pooled blocks only: an event that a worker shell of the morphology
  // tool cannot get leaves its pass undone without a word, which no caller
  // can see.
  for (Failing kind : {Failing::kPooledBlock}) {
    int failures = 0;
    for (int failAt = 0; failAt < 4000; ++failAt) {
      SCOPED_TRACE(failAt);
      MeanValueFill fill;
      Prepare(fill);
      const size_t before = BlocksInUse();
      bool threw = false;
      const bool failed = RunFailing(kind, failAt, [&] { fill.MaskPreProcess(mask.data()); }, threw);
      EXPECT_TRUE(failed || !threw);
      // Only the maps the object keeps are still taken.
      EXPECT_EQ(BlocksInUse(), before + MapsHeld(fill));
      if (!threw) {
        EXPECT_EQ(Levels(fill), expected);
      }
      if (!failed) break;
      if (!threw) continue;
      ++failures;
      fill.IsNewMask(mask.data(), kW, kH);
      EXPECT_TRUE(fill.maskChanged);
      ASSERT_TRUE(fill.MaskPreProcess(mask.data()));
      EXPECT_EQ(Levels(fill), expected);
      EXPECT_EQ(fill.regionRects.size(), 2u);
    }
    EXPECT_GT(failures, 4);
  }
}

}  // namespace
