// Failed blocks of the ghost-aware merge (FailingAlloc puts its own
// posix_memalign in front of the C library's): the per-worker histograms
// of a pass are taken before any worker is given a record, so the failure
// leaves no worker running on them; the frame's ghost map is dropped on
// the way out; the next call works.
#include <gtest/gtest.h>

#include <cstring>
#include <new>

#include "FailingAlloc.h"
#include "RadianceFrames.h"
#include "engutil/memory/MemoryManager.h"
#include "photo/base/AmbrelConfig.h"

namespace {

using namespace radiance_test;

size_t g_size = 0;
bool AboutTheSize(size_t size) { return size >= g_size && size < g_size + 256; }

constexpr int kWidth = 20, kHeight = 10, kThreads = 3;

TEST(GhostFreeMergeAllocation, FailuresLeaveNoWorkerAndTheNextCallWorks) {
  Planar frame(kWidth, kHeight, photo::MHDRFormat8U);
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) frame.At8(c, x, y) = uint8_t(40 + x * 7 + y * 3 + c);
  const struct {
    const char* name;
    size_t bytes;
    bool workersGiven;  // whether the failure comes after a pass has run
  } cases[] = {
      {"the histogram block", size_t(kThreads) * 2 * 256 * sizeof(int32_t), false},
      {"the ghost map", size_t(32) * kHeight, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto recover = RecoverWithThreads(kThreads);
    recover->Initialize(kWidth, kHeight, 1);
    recover->SetExposure(0, 1.0f);
    Curves curves;
    recover->SetInverseCameraCurve(curves.pointers);
    recover->ClearRadianceMapSum();
    engutil::g_memory_manager.FreeUnused();
    engutil::g_memory_manager.bMemoryAllocationFailed = false;
    g_size = c.bytes;
    failalloc::FailAfter(0, &AboutTheSize);
    EXPECT_THROW(recover->SetSourceForGhostFree(frame.image, 0, frame.image, 0), std::bad_alloc);
    EXPECT_TRUE(failalloc::Failed());
    failalloc::FailNone();
    engutil::g_memory_manager.bMemoryAllocationFailed = false;
    for (int k = 0; k < kThreads; ++k) {
      EXPECT_EQ(recover->threadParams[k].image != nullptr, c.workersGiven) << k;
      EXPECT_EQ(recover->threadParams[k].imageHistogram, nullptr) << k;
    }
    EXPECT_EQ(recover->ghostMap, nullptr);
    EXPECT_EQ(recover->weightTotal[0], 0.0f);

    recover->SetSourceForGhostFree(frame.image, 0, frame.image, 0);
    EXPECT_GT(recover->weightTotal[0], 0.0f);
    EXPECT_EQ(recover->ghostMap, nullptr);
  }
}

}  // namespace
