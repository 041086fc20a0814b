// A cancel of the version-4 way down from another thread while level 1 is
// being made: the region returns normally, level 2 is never started, the
// way back up is skipped (the full picture stays as it was), and the times
// are still recorded.
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "platform/ImagePrimitives.h"
#include "photo/fill/MultiScaleRefinement.h"
#include "photo/fill/RefinementPyramid.h"
#include "photo/base/AmbrelThreads.h"
#include "v4_pass_fixture.h"

namespace {

namespace rp = photo::refinement;
using photo::MultiScaleRefinement;
using v4_pass_test::Level;

MultiScaleRefinement* g_target = nullptr;

TEST(V4DescentCancel, CancelFromAnotherThreadStopsBeforeTheNextLevel) {
  engutil::PThreadPool pool;
  pool.CreateThread(3, 3);
  MultiScaleRefinement r;
  r.SetThreadPool(&pool);
  r.m_stFillParameter.bLowResolutionMatch = false;  // its pyramid would cancel before level 0
  Level full(160, 120), low(40, 30);
  full.Paint([](int c, int x, int y) { return ((x + 32) % 10) * 20 + ((y + 32) % 7) * 5 + c * 9; });
  full.Cut(70, 50, 90, 70);
  {
    std::vector<uint8_t*> in = full.Planes(), out = low.Planes();
    r.HierarchicalDownscaleToLow(in.data(), full.w, full.h, full.stride, full.hole.data(), full.allHole.data(),
                                 out.data(), low.w, low.h, low.stride, low.hole.data(), low.allHole.data(), full.pad,
                                 IPPI_INTER_SUPER, 0.25, rp::kPyramidNoLevelLimit);
  }
  const Level fullBefore = full, lowBefore = low;
  // The first resize of the descent makes level 1's planes.
  g_target = &r;
  rp::SetPyramidResizeObserver([](int32_t, int32_t, int32_t, int32_t, int32_t) {
    std::thread([] { g_target->CancelFillProcess(); }).join();
  });
  std::vector<uint8_t*> image = full.Planes(), lowImage = low.Planes();
  r.HierarchicalInpaintImage(image.data(), full.w, full.h, full.stride, full.hole.data(), full.allHole.data(),
                             lowImage.data(), low.w, low.h, low.stride, low.hole.data(), low.allHole.data(), full.pad,
                             0.25, nullptr, true);
  rp::SetPyramidResizeObserver(nullptr);
  EXPECT_TRUE(r.IsCancelled());
  EXPECT_EQ(r.m_nLevelNumber, 3);
  EXPECT_EQ(r.m_nCurrentLevel, 1) << "level 2 was never started";
  EXPECT_EQ(r.m_nFilledLevels & 4u, 0u);
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(full.plane[c], fullBefore.plane[c]) << "plane " << c;
    EXPECT_EQ(low.plane[c], lowBefore.plane[c]) << "low plane " << c;
  }
  int t[3] = {-1, -1, -1};
  r.GetExecutionTime(&t[0], &t[1], &t[2]);
  EXPECT_GE(t[0], 0);
  EXPECT_GE(t[1], 0);
  EXPECT_EQ(r.m_nProgressStage.load(), 0);
}

}  // namespace
