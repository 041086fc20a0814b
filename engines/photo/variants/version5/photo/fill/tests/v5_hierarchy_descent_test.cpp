// The version-5 way down of a region: which levels are offered to the
// region selection and which are filled for each algorithm, the one-level
// run refined at full resolution, the levels' resampler calls, fills of a
// flat and a striped hole, and a cancel before the first level.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <vector>

#include "platform/ImagePrimitives.h"
#include "photo/fill/RefinementPyramid.h"
#include "refinement_hierarchy_fixture.h"

namespace {

using hierarchy_test::Inner;
using hierarchy_test::KnownPixels;
using hierarchy_test::Marked;
using hierarchy_test::Picture;
using hierarchy_test::RunHierarchy;
using hierarchy_test::Working;
namespace rp = photo::refinement;
using photo::MultiScaleRefinement;

// The refinement of the Ambrel5 source set on three workers of a pool.
struct V5Descent : hierarchy_test::HierarchyTest {};

void Flat(Picture& p, uint8_t a, uint8_t b, uint8_t c) {
  const uint8_t v[3] = {a, b, c};
  for (int k = 0; k < 3; ++k) std::fill(p.plane[k].begin(), p.plane[k].end(), v[k]);
}

// Vertical stripes of period 16, each plane at its own phase.
uint8_t Stripe(int c, int x) {
  const double phase = 2 * M_PI * (((x % 16) + 16) % 16) / 16.0 + c;
  return uint8_t(std::lround(128 + 90 * std::sin(phase)));
}

void Stripes(Picture& p) {
  for (int c = 0; c < 3; ++c)
    for (int y = -hierarchy_test::kPad; y < p.h + hierarchy_test::kPad; ++y)
      for (int x = -hierarchy_test::kPad; x < p.w + hierarchy_test::kPad; ++x) p.Px(c, x, y) = Stripe(c, x);
}

TEST_F(V5Descent, ScaleOneIsOneLevelFilledThenRefinedAtFullResolution) {
  Picture p(72, 56);
  p.Cut(30, 22, 42, 32);
  Working work(p, 1.0);
  const std::vector<uint8_t> known = KnownPixels(p);
  RunHierarchy(r, p, work, 1.0, true);
  EXPECT_EQ(r.m_nLevelNumber, 1);
  EXPECT_EQ(r.m_nFilledLevels, 1u) << "the one level is the working level, filled from scratch";
  EXPECT_EQ(r.m_nOfferedLevels, 0u);
  EXPECT_EQ(r.m_nFillPass, 4) << "then refined at full resolution";
  EXPECT_EQ(Marked(p, 30, 22, 42, 32), 0);
  EXPECT_EQ(KnownPixels(p), known);
  EXPECT_EQ(r.m_nProgressStage.load(), 0);
}

// 2400 x 1600 at 0.25: levels 2400 x 1600, 1200 x 800 and 600 x 400. With
// the selective algorithm level 0 (short side 1600) is never offered to the
// region selection and level 1 is; the last level is always filled. The
// other algorithms fill the last level only.
TEST_F(V5Descent, LevelsOfferedAndFilledForEachAlgorithm) {
  struct Case {
    int algorithm;
    uint32_t offered;
    bool coarseOnly;
  };
  const Case cases[] = {{0, 2u, false}, {1, 0u, true}, {2, 0u, true}};
  Picture p(2400, 1600);
  p.Cut(1190, 790, 1210, 806);
  Working work(p, 0.25);
  ASSERT_EQ(work.low.w, 600);
  ASSERT_EQ(work.low.h, 400);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.algorithm);
    r.SetFillAlgorithm(photo::AmbrelFillAlgorithm(c.algorithm));
    Picture image = p;
    Working low = work;
    RunHierarchy(r, image, low, 0.25, false);
    EXPECT_EQ(r.m_nLevelNumber, 3);
    EXPECT_EQ(r.m_bCoarseLevelsOnly, c.coarseOnly);
    EXPECT_EQ(r.m_nOfferedLevels, c.offered);
    EXPECT_TRUE(r.m_nFilledLevels & 4u) << "the last level is always filled";
    EXPECT_EQ(r.m_nFilledLevels & 1u, 0u);
    if (c.coarseOnly) {
      EXPECT_EQ(r.m_nFilledLevels, 4u);
    }
  }
}

// The descent makes each level's planes from the level above through the
// pyramid's resize: 8 taken as 2 for the exact halving, super-sampling for
// the last step.
TEST_F(V5Descent, LevelPlanesComeFromTheLevelAbove) {
  Picture p(640, 480);
  p.Cut(300, 220, 330, 250);
  r.SetFillAlgorithm(photo::FILL_ALGORITHM_GLOBAL);
  r.m_stFillParameter.bRegionSelect = false;
  Working work(p, 0.3);
  static std::vector<std::vector<int>> calls;
  calls.clear();
  rp::SetPyramidResizeObserver([](int32_t sw, int32_t sh, int32_t dw, int32_t dh, int32_t interpolation) {
    calls.push_back({sw, sh, dw, dh, interpolation});
  });
  RunHierarchy(r, p, work, 0.3, false);
  rp::SetPyramidResizeObserver(nullptr);
  const std::vector<int> halving{640, 480, 320, 240, IPPI_INTER_LINEAR}, last{320, 240, 192, 144, IPPI_INTER_SUPER};
  ASSERT_EQ(calls.size(), 6u);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(calls[size_t(k)], halving);
    EXPECT_EQ(calls[size_t(k) + 3], last);
  }
}

TEST_F(V5Descent, FlatHoleComesBackInItsColourExactly) {
  for (double scale : {1.0, 0.5, 0.3}) {
    SCOPED_TRACE(scale);
    Picture p(160, 120);
    Flat(p, 40, 150, 220);
    p.Cut(60, 40, 100, 80);
    Working work(p, scale);
    const std::vector<uint8_t> known = KnownPixels(p);
    RunHierarchy(r, p, work, scale, true);
    for (int y = 40; y < 80; ++y)
      for (int x = 60; x < 100; ++x) {
        ASSERT_EQ(p.Px(0, x, y), 40) << x << " " << y;
        ASSERT_EQ(p.Px(1, x, y), 150) << x << " " << y;
        ASSERT_EQ(p.Px(2, x, y), 220) << x << " " << y;
      }
    EXPECT_EQ(KnownPixels(p), known);
  }
}

TEST_F(V5Descent, StripedHoleKeepsThePeriod) {
  Picture p(192, 160);
  Stripes(p);
  p.Cut(80, 60, 112, 92);
  Working work(p, 0.5);
  RunHierarchy(r, p, work, 0.5, true);
  // The stripes may come back at any phase: the error is taken against
  // the best-fitting shift of the original pattern.
  double best = 1e30;
  for (int shift = 0; shift < 16; ++shift) {
    double sum = 0;
    int n = 0;
    for (int c = 0; c < 3; ++c)
      for (int y = 60; y < 92; ++y)
        for (int x = 80; x < 112; ++x) {
          const double d = double(p.Px(c, x, y)) - double(Stripe(c, x + shift));
          sum += d * d;
          ++n;
        }
    best = std::min(best, std::sqrt(sum / n));
  }
  std::printf("striped hole: RMS error against the stripes at the best phase %.2f\n", best);
  EXPECT_LT(best, 20.0);
  EXPECT_EQ(Marked(p, 80, 60, 112, 92), 0);
}

// A cancel that comes while level 1 is being made (from the resize of its
// planes) ends the descent before the last level: nothing is filled, the
// working planes stay as they were, the times are still recorded and the
// region ends at stage 0.
MultiScaleRefinement* g_cancelTarget = nullptr;

TEST_F(V5Descent, CancelBetweenLevelsStopsBeforeTheNextLevel) {
  Picture p(160, 120);
  p.Cut(70, 50, 90, 70);
  r.SetFillAlgorithm(photo::FILL_ALGORITHM_GLOBAL);
  r.m_stFillParameter.bRegionSelect = false;  // its pyramid would cancel before level 0
  Working work(p, 0.25);
  const std::vector<uint8_t> before = Inner(p), lowBefore = Inner(work.low);
  g_cancelTarget = &r;
  rp::SetPyramidResizeObserver([](int32_t, int32_t, int32_t, int32_t, int32_t) { g_cancelTarget->SetCancelState(true); });
  RunHierarchy(r, p, work, 0.25, true);
  rp::SetPyramidResizeObserver(nullptr);
  EXPECT_EQ(r.m_nLevelNumber, 3);
  EXPECT_EQ(r.m_nCurrentLevel, 1) << "level 2 was never started";
  EXPECT_EQ(r.m_nFilledLevels, 0u);
  EXPECT_EQ(Inner(p), before);
  EXPECT_EQ(Inner(work.low), lowBefore);
  int t[3] = {-1, -1, -1};
  r.GetExecutionTime(&t[0], &t[1], &t[2]);
  EXPECT_GE(t[0], 0);
  EXPECT_GE(t[1], 0);
  EXPECT_EQ(r.m_nProgressStage.load(), 0);
}

}  // namespace
