// The version-4 engine's pyramid builder: level counts of a scale, the
// resampler call of every step (an exact halving with super-sampling asked
// is resampled linearly), and the version-4 level layout of its output.
#include <gtest/gtest.h>

#include <ostream>
#include <tuple>
#include <vector>

#include "platform/ImagePrimitives.h"
#include "photo/fill/MultiScaleRefinement.h"
#include "photo/fill/RefinementPyramid.h"
#include "v4_pass_fixture.h"
#include "../../../../../fill/tests/pyramid_resize_recorder.h"

namespace {

namespace rp = photo::refinement;
using v4_pass_test::Level;

using pyramid_test::g_calls;
using pyramid_test::ResizeCall;
using pyramid_test::ResizeRecorder;

void Downscale(Level& in, Level& out, double scale, int interpolation, int limit = rp::kPyramidNoLevelLimit) {
  photo::MultiScaleRefinement r;
  std::vector<uint8_t*> src = in.Planes(), dst = out.Planes();
  r.HierarchicalDownscaleToLow(src.data(), in.w, in.h, in.stride, in.hole.data(), in.allHole.data(), dst.data(),
                               out.w, out.h, out.stride, out.hole.data(), out.allHole.data(), in.pad, interpolation,
                               scale, limit);
}

TEST(V4Pyramid, StepsOfAScaleAndTheirResampling) {
  constexpr int kSuper = IPPI_INTER_SUPER, kLinear = IPPI_INTER_LINEAR;
  struct Case {
    int w, h, lw, lh;
    double scale;
    int limit;
    std::vector<ResizeCall> perPlane;  // each step made once for each plane
  };
  const Case cases[] = {
      // s = 1: one level of the low size, a copy.
      {64, 48, 64, 48, 1.0, rp::kPyramidNoLevelLimit, {}},
      // s = 0.3: levels 1, 0.5 and the low size; the halving is linear.
      {200, 150, 60, 45, 0.3, rp::kPyramidNoLevelLimit, {{200, 150, 100, 75, kLinear}, {100, 75, 60, 45, kSuper}}},
      // Halving in one direction only, or equal in the other.
      {64, 48, 32, 48, 0.5, rp::kPyramidNoLevelLimit, {{64, 48, 32, 48, kLinear}}},
      {64, 48, 64, 24, 0.5, rp::kPyramidNoLevelLimit, {{64, 48, 64, 24, kLinear}}},
      // Not a halving: super-sampling as asked.
      {64, 48, 40, 30, 0.625, rp::kPyramidNoLevelLimit, {{64, 48, 40, 30, kSuper}}},
      // A level limit of 1 keeps two levels: straight to the low size.
      {200, 150, 50, 38, 0.25, 1, {{200, 150, 50, 38, kSuper}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " -> " << c.lw << "x" << c.lh << " s " << c.scale);
    Level in(c.w, c.h), out(c.lw, c.lh);
    ResizeRecorder recorder;
    Downscale(in, out, c.scale, kSuper, c.limit);
    std::vector<ResizeCall> expected;
    for (const ResizeCall& step : c.perPlane)
      for (int plane = 0; plane < 3; ++plane) expected.push_back(step);
    EXPECT_EQ(g_calls, expected);
  }
  EXPECT_EQ(rp::PyramidLevelCount(1.0), 1);
  EXPECT_EQ(rp::PyramidLevelCount(0.3), 3);
}

// The output is written in version 4's layout: widths 100 and 101 at pad 16
// have rows of 144 bytes; at pad 4 the rows are 128 bytes (version 5's
// layout would make them 120). A copy at s = 1 shows where each pixel lands.
TEST(V4Pyramid, OutputHasTheVersion4LevelStride) {
  struct Case {
    int w, pad, stride;
  };
  const Case cases[] = {{100, 16, 144}, {101, 16, 144}, {100, 4, 128}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "width " << c.w << " pad " << c.pad);
    EXPECT_EQ(rp::PyramidStride(c.w, c.pad, rp::kPyramidRulesVersion4), c.stride);
    Level in(c.w, 20, c.pad), out(c.w, 20, c.pad);
    ASSERT_EQ(out.stride, c.stride);
    in.Paint([](int ch, int x, int y) { return (x * 7 + y * 13 + ch * 50) & 255; });
    in.Cut(10, 5, 20, 9);
    Downscale(in, out, 1.0, IPPI_INTER_SUPER);
    for (int ch = 0; ch < 3; ++ch)
      for (int y = -c.pad; y < 20 + c.pad; ++y)
        for (int x = -c.pad; x < c.w + c.pad; ++x) {
          const int ex = std::min(std::max(x, 0), c.w - 1), ey = std::min(std::max(y, 0), 19);
          ASSERT_EQ(out.Px(ch, x, y), in.Px(ch, ex, ey)) << ch << " " << x << " " << y;
        }
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < c.w; ++x) {
        const bool inHole = x >= 10 && x < 20 && y >= 5 && y < 9;
        ASSERT_EQ(out.Hole(x, y), inHole ? 255 : 0) << x << " " << y;
        ASSERT_EQ(out.allHole[out.At(x, y)], inHole ? 255 : 0) << x << " " << y;
      }
  }
}

}  // namespace
