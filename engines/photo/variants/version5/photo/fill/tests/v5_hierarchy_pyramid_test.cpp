// The pyramid builder of versions 5 and 4: level count, factors and sizes,
// the layout rules of both versions, the resampler calls each step makes
// (seen through the pyramid's resize observer), the masks' reduction, the
// replicated borders, and the engine's builder keeping a whole-level mask.
#include <gtest/gtest.h>

#include <cstdint>
#include <tuple>
#include <vector>

#include "platform/ImagePrimitives.h"
#include "photo/fill/MultiScaleRefinement.h"
#include "photo/fill/RefinementPyramid.h"
#include "refinement_hierarchy_fixture.h"
#include "../../../../../fill/tests/pyramid_resize_recorder.h"

namespace {

using hierarchy_test::kPad;
using hierarchy_test::Picture;
namespace rp = photo::refinement;

using pyramid_test::g_calls;
using pyramid_test::ResizeCall;
using pyramid_test::ResizeRecorder;

TEST(V5HierarchyPyramid, LevelCountsAndFactors) {
  struct Case {
    double scale;
    int limit;
    std::vector<double> factors;
  };
  const Case cases[] = {
      {1.0, rp::kPyramidNoLevelLimit, {1.0}},
      {0.5, rp::kPyramidNoLevelLimit, {1.0, 0.5}},
      {0.3, rp::kPyramidNoLevelLimit, {1.0, 0.5, 0.3}},
      {0.25, rp::kPyramidNoLevelLimit, {1.0, 0.5, 0.25}},
      {0.2, rp::kPyramidNoLevelLimit, {1.0, 0.5, 0.25, 0.2}},
      {0.125, rp::kPyramidNoLevelLimit, {1.0, 0.5, 0.25, 0.125}},
      {0.25, 1, {1.0, 0.5}},
      {0.25, 0, {1.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "scale " << c.scale << " limit " << c.limit);
    ASSERT_EQ(rp::PyramidLevelCount(c.scale, c.limit), int(c.factors.size()));
    for (size_t i = 0; i < c.factors.size(); ++i)
      EXPECT_DOUBLE_EQ(rp::PyramidLevelFactor(c.scale, int(i)), c.factors[i]) << "level " << i;
  }
}

TEST(V5HierarchyPyramid, LevelSizesEndAtTheWorkingSize) {
  const auto levels = rp::PyramidLevels(2400, 1600, 600, 400, kPad, 0.25, rp::kPyramidRulesVersion5);
  ASSERT_EQ(levels.size(), 3u);
  const int expected[3][2] = {{2400, 1600}, {1200, 800}, {600, 400}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(levels[size_t(i)].nWidth, expected[i][0]);
    EXPECT_EQ(levels[size_t(i)].nHeight, expected[i][1]);
  }
  // The last level takes the size it is given, not the rounded factor.
  const auto odd = rp::PyramidLevels(1000, 800, 299, 241, kPad, 0.3, rp::kPyramidRulesVersion5);
  ASSERT_EQ(odd.size(), 3u);
  EXPECT_EQ(odd[1].nWidth, 500);
  EXPECT_EQ(odd[2].nWidth, 299);
  EXPECT_EQ(odd[2].nHeight, 241);
  EXPECT_EQ(odd[2].nStride, 304 + 2 * kPad);
}

TEST(V5HierarchyPyramid, LevelStrideOfEachVersion) {
  struct Case {
    int width, pad, version5, version4;
  };
  // align16(w) + 2 pad; version 4 rounds that up to 16 once more.
  const Case cases[] = {{100, 16, 144, 144}, {101, 16, 144, 144}, {112, 16, 144, 144}, {113, 16, 160, 160},
                        {100, 4, 120, 128},  {1, 3, 22, 32},      {16, 8, 32, 32}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "width " << c.width << " pad " << c.pad);
    EXPECT_EQ(rp::PyramidStride(c.width, c.pad, rp::kPyramidRulesVersion5), c.version5);
    EXPECT_EQ(rp::PyramidStride(c.width, c.pad, rp::kPyramidRulesVersion4), c.version4);
  }
  EXPECT_FALSE(rp::PyramidRulesOf(5).bStrideRoundedAfterPad);
  EXPECT_TRUE(rp::PyramidRulesOf(4).bStrideRoundedAfterPad);
}

// Runs the builder on a w x h picture down to lw x lh and returns its
// output (planes, mask, second mask).
struct Built {
  Picture low;
  Built(Picture& p, int lw, int lh, double scale, int interpolation,
        const rp::PyramidRules& rules = rp::kPyramidRulesVersion5)
      : low(lw, lh) {
    std::vector<uint8_t*> in = p.Planes(), out = low.Planes();
    rp::BuildPyramid(rules, in.data(), p.w, p.h, p.stride, p.hole.data(), p.excluded.data(), out.data(), lw, lh,
                     low.hole.data(), low.excluded.data(), kPad, interpolation, scale, rp::kPyramidNoLevelLimit);
  }
};

TEST(V5HierarchyPyramid, ResamplerCallsOfEachStep) {
  constexpr int kSuper = IPPI_INTER_SUPER, kLinear = IPPI_INTER_LINEAR;
  struct Case {
    int w, h, lw, lh;
    double scale;
    int interpolation;
    std::vector<ResizeCall> perPlane;  // each made once for each of the three planes
  };
  const Case cases[] = {
      {640, 480, 320, 240, 0.5, kSuper, {{640, 480, 320, 240, kLinear}}},
      {640, 480, 400, 300, 0.625, kSuper, {{640, 480, 400, 300, kSuper}}},
      {640, 480, 640, 240, 0.5, kSuper, {{640, 480, 640, 240, kLinear}}},
      {640, 480, 320, 480, 0.5, kSuper, {{640, 480, 320, 480, kLinear}}},
      {640, 480, 192, 144, 0.3, kSuper, {{640, 480, 320, 240, kLinear}, {320, 240, 192, 144, kSuper}}},
      // Only super-sampling is switched.
      {640, 480, 320, 240, 0.5, IPPI_INTER_CUBIC, {{640, 480, 320, 240, IPPI_INTER_CUBIC}}},
      // Equal sizes are row copies.
      {64, 48, 64, 48, 1.0, kSuper, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " -> " << c.lw << "x" << c.lh);
    Picture p(c.w, c.h);
    ResizeRecorder recorder;
    Built built(p, c.lw, c.lh, c.scale, c.interpolation);
    std::vector<ResizeCall> expected;
    for (const ResizeCall& step : c.perPlane)
      for (int plane = 0; plane < 3; ++plane) expected.push_back(step);
    EXPECT_EQ(g_calls, expected);
  }
}

TEST(V5HierarchyPyramid, CopiesAtEqualSizeAndReplicatesTheBorder) {
  Picture p(40, 24);
  p.Cut(0, 0, 3, 2);
  Built built(p, 40, 24, 1.0, IPPI_INTER_SUPER);
  Picture& low = built.low;
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < p.h; ++y)
      for (int x = 0; x < p.w; ++x) ASSERT_EQ(low.Px(c, x, y), p.Px(c, x, y)) << c << " " << x << " " << y;
  // Every border byte repeats the nearest edge pixel, corners included.
  for (int y = -kPad; y < low.h + kPad; ++y)
    for (int x = -kPad; x < low.w + kPad; ++x) {
      const int ex = std::min(std::max(x, 0), low.w - 1), ey = std::min(std::max(y, 0), low.h - 1);
      ASSERT_EQ(low.Px(1, x, y), low.Px(1, ex, ey)) << x << " " << y;
      ASSERT_EQ(low.Hole(x, y), low.Hole(ex, ey)) << x << " " << y;
    }
  EXPECT_EQ(low.Hole(-kPad, -kPad), 255) << "the hole at the corner reaches the corner of the border";
}

TEST(V5HierarchyPyramid, MasksAreReducedBySetWhereAnyCoveredPixelIsSet) {
  Picture p(64, 48);
  p.Hole(33, 17) = 255;       // one hole pixel
  p.excluded[p.At(2, 45)] = 255;  // one excluded pixel
  Built built(p, 16, 12, 0.25, IPPI_INTER_SUPER);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 16; ++x) {
      EXPECT_EQ(built.low.Hole(x, y), (x == 8 && y == 4) ? 255 : 0) << x << " " << y;
      EXPECT_EQ(built.low.excluded[built.low.At(x, y)], (x == 0 && y == 11) ? 255 : 0) << x << " " << y;
    }
}

TEST(V5HierarchyPyramid, FlatPlanesStayFlatThroughEveryStep) {
  Picture p(200, 150);
  for (auto& plane : p.plane) std::fill(plane.begin(), plane.end(), uint8_t(77));
  Built built(p, 60, 45, 0.3, IPPI_INTER_SUPER);
  for (int c = 0; c < 3; ++c)
    for (int y = -kPad; y < 45 + kPad; ++y)
      for (int x = -kPad; x < 60 + kPad; ++x) ASSERT_EQ(built.low.Px(c, x, y), 77) << c << " " << x << " " << y;
}

// One known pixel in every 4 x 4 cell: the extended reduction marks the
// whole coarse level as hole, and versions 5 and 4 keep it so (version 6
// would rebuild it).
TEST(V5HierarchyPyramid, EngineBuilderKeepsAMaskThatCoversItsLevel) {
  Picture p(32, 32);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) p.Hole(x, y) = (x % 4 == 1 && y % 4 == 1) ? 0 : 255;
  Picture low(8, 8);
  std::vector<uint8_t*> in = p.Planes(), out = low.Planes();
  photo::MultiScaleRefinement r;
  r.HierarchicalDownscaleToLow(in.data(), 32, 32, p.stride, p.hole.data(), p.excluded.data(), out.data(), 8, 8,
                               low.stride, low.hole.data(), low.excluded.data(), kPad, IPPI_INTER_SUPER, 0.25,
                               photo::MultiScaleRefinement::kNoLevelLimit);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(low.Hole(x, y), 255) << x << " " << y;
}

// An input whose rows are wider than its level layout is copied row by row
// of its own stride: the result is the one of the same picture in the
// layout's stride.
TEST(V5HierarchyPyramid, WideInputStrideGivesTheSameLevels) {
  const int w = 40, h = 30, lw = 20, lh = 15, wide = 96;
  Picture tight(w, h);
  tight.Cut(10, 8, 16, 13);
  const size_t rows = size_t(h + 15) / 16 * 16 + 2 * kPad;
  std::vector<uint8_t> plane[3], hole(rows * wide, 0), excluded(rows * wide, 0);
  for (int c = 0; c < 3; ++c) {
    plane[c].assign(rows * wide, 0);
    for (size_t y = 0; y < rows; ++y)
      for (int x = 0; x < tight.stride; ++x) plane[c][y * wide + size_t(x)] = tight.plane[c][y * size_t(tight.stride) + size_t(x)];
  }
  for (size_t y = 0; y < rows; ++y)
    for (int x = 0; x < tight.stride; ++x) hole[y * wide + size_t(x)] = tight.hole[y * size_t(tight.stride) + size_t(x)];
  Built expected(tight, lw, lh, 0.5, IPPI_INTER_SUPER);
  Picture low(lw, lh);
  uint8_t* in[3] = {plane[0].data(), plane[1].data(), plane[2].data()};
  std::vector<uint8_t*> out = low.Planes();
  rp::BuildPyramid(rp::kPyramidRulesVersion5, in, w, h, wide, hole.data(), excluded.data(), out.data(), lw, lh,
                   low.hole.data(), low.excluded.data(), kPad, IPPI_INTER_SUPER, 0.5, rp::kPyramidNoLevelLimit);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(low.plane[c], expected.low.plane[c]) << c;
  EXPECT_EQ(low.hole, expected.low.hole);
}

// The level limit stops the chain: with limit 1 the 0.25 scale is reached
// from level 0 in one resampler step.
TEST(V5HierarchyPyramid, LevelLimitShortensTheChain) {
  Picture p(64, 48);
  ResizeRecorder recorder;
  Picture low(16, 12);
  std::vector<uint8_t*> in = p.Planes(), out = low.Planes();
  rp::BuildPyramid(rp::kPyramidRulesVersion5, in.data(), 64, 48, p.stride, p.hole.data(), p.excluded.data(),
                   out.data(), 16, 12, low.hole.data(), low.excluded.data(), kPad, IPPI_INTER_SUPER, 0.25, 1);
  ASSERT_EQ(g_calls.size(), 3u);
  EXPECT_EQ(g_calls[0], (ResizeCall{64, 48, 16, 12, IPPI_INTER_SUPER}));
}

}  // namespace
