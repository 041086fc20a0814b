// Initialize failing at each of its allocations in turn: std::bad_alloc, a
// run that answers {false, 0} without reading the picture, and a new
// Initialize and the destruction that free nothing twice (the address
// sanitizer build checks the frees).
#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <vector>

#include "InfoKit.h"
#include "FailingAlloc.h"
#include "photo/detection/roi/ROIDetector.h"
#include "engutil/memory/MemoryManager.h"

namespace {

TEST(RoiDetectorAlloc, FailedInitializeLeavesTheDetectorUnusable) {
  auto info = infokit::MakePicture(64, 48, [](int x, int y) {
    return grabcut_kit::Bgr{(x % 7) / 7.0f, (y % 5) / 5.0f, 0.5f};
  });
  info->smallYV12.Create(64, 48);
  std::fill(info->smallYV12.pY, info->smallYV12.pY + size_t(48) * info->smallYV12.nStride, uint8_t(90));
  const uint64_t cap = engutil::g_memory_manager.GetMaxMemorySize();
  engutil::g_memory_manager.SetMaxMemorySize(0);  // no spare block to reuse
  int failures = 0;
  for (int fail = 0;; ++fail) {
    photo::ROIDetector d;
    d.Initialize(info.get());
    engutil::g_memory_manager.FreeUnused();
    failalloc::FailAfter(fail);
    bool threw = false;
    try {
      d.Initialize(info.get());
    } catch (const std::bad_alloc&) {
      threw = true;
    }
    const bool failed = failalloc::Failed();
    failalloc::FailNone();
    if (!failed) break;
    std::vector<uint8_t> map(size_t(48) * d.m_nGreyStride, 77);
    bool fromFaces = true;
    if (threw) {
      ++failures;
      const photo::ROIDetectResult r = d.ProcessROI(map.data(), &fromFaces);
      EXPECT_FALSE(r.ok) << "allocation " << fail;
      EXPECT_EQ(r.strength, 0);
      EXPECT_TRUE(fromFaces);
      EXPECT_TRUE(std::all_of(map.begin(), map.end(), [](uint8_t v) { return v == 77; }));
    }
    d.Initialize(info.get());
    EXPECT_TRUE(d.ProcessROI(map.data(), &fromFaces).ok) << "allocation " << fail;
    ASSERT_LT(fail, 1000);
  }
  engutil::g_memory_manager.SetMaxMemorySize(cap);
  // The 18 buffers at least were each refused once.
  EXPECT_GE(failures, 18);
}

}  // namespace
