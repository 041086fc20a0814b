// Failed allocations in the engine's seamless clone: whichever block cannot
// be had, std::bad_alloc leaves the call, no map is left half made, and the
// next call with the same mask rebuilds what is missing and gives the result
// of a clone that never failed. (The program's own posix_memalign fails one
// chosen call; the memory manager's spare blocks are dropped before each
// try so that every block is asked of it.)
#include <gtest/gtest.h>

#include <new>
#include <vector>

#include "FailingAlloc.h"
#include "photo/clone/MeanValueClonePhoto.h"
#include "engutil/memory/MemoryManager.h"

namespace {

constexpr int kW = 48, kH = 40;

struct Scene {
  std::vector<uint8_t> source, target, mask;
  Scene() : source(kW * kH * 4), target(kW * kH * 4), mask(kW * kH, 0) {
    for (size_t i = 0; i < target.size(); ++i) {
      source[i] = uint8_t(90 + i % 17);
      target[i] = uint8_t(110 + (i * 7) % 23);
    }
    for (int y = 6; y < 34; ++y)
      for (int x = 5; x < 43; ++x) mask[size_t(y * kW + x)] = (x > 18 && x < 26 && y > 15 && y < 22) ? 0 : 255;
  }
  void Clone(photo::MeanValueClone& clone) {
    const RECT all{0, 0, kW, kH};
    clone.SetImageSize(kW, kH);
    clone.ProcessMeanValueCloneBGRA(::CloneImage{all, all, kW * 4, PIXEL_FORMAT_8U, source.data()},
                                    ::CloneImage{all, all, kW * 4, PIXEL_FORMAT_8U, target.data()},
                                    ::CloneMask{all, kW, 0, mask.data()}, BLENDING_PRODUCTION);
  }
};

TEST(CloneAllocation, EveryFailureThrowsAndTheNextCallRecovers) {
  Scene reference;
  {
    photo::MeanValueClone clone(0);
    reference.Clone(clone);
  }
  int failures = 0;
  for (int failAt = 0; failAt < 200; ++failAt) {
    SCOPED_TRACE(failAt);
    photo::MeanValueClone clone(0);
    Scene first;
    engutil::g_memory_manager.FreeUnused();
    failalloc::FailAfter(failAt);
    bool threw = false;
    try {
      first.Clone(clone);
    } catch (const std::bad_alloc&) {
      threw = true;
    }
    const bool failed = failalloc::Failed();
    failalloc::FailNone();
    EXPECT_EQ(threw, failed);
    if (!failed) {
      EXPECT_EQ(first.target, reference.target);
      break;
    }
    ++failures;
    // The next call finds whole maps or none.
    EXPECT_TRUE(clone.m_pLevelMap == nullptr || clone.m_pLevelMapCopy != nullptr);
    Scene second;
    second.Clone(clone);
    EXPECT_EQ(second.target, reference.target);
  }
  EXPECT_GT(failures, 5);
  RecordProperty("failures", failures);
}

}  // namespace
