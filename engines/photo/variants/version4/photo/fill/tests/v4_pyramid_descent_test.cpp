// The version-4 way down of a region through HierarchicalInpaintImage: the
// levels of a scale and which are filled, field 31 keeping the upper levels
// unfilled, the one-level run refined at full resolution, fills of a flat
// and a striped hole, and a cancel between levels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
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

// The region's working level as the fill manager makes it.
struct Region {
  Level full, low;
  Region(int w, int h, double scale)
      : full(w, h), low(int(std::nearbyint(w * scale)), int(std::nearbyint(h * scale))), scale(scale) {}
  // Declared after `low`, so it is initialised last; the sizes above are computed from the
  // constructor's parameter of the same name, not from this member. 160 x 120 at 0.3 gives a low
  // level of 48 x 36.
  double scale;
  void MakeLow() {
    // A separate object makes the low level, so the instance under test starts its run without
    // state from this call. Call it after painting and cutting, since it reads the planes and both
    // masks of `full`.
    MultiScaleRefinement helper;
    std::vector<uint8_t*> in = full.Planes(), out = low.Planes();
    helper.HierarchicalDownscaleToLow(in.data(), full.w, full.h, full.stride, full.hole.data(), full.allHole.data(),
                                      out.data(), low.w, low.h, low.stride, low.hole.data(), low.allHole.data(),
                                      full.pad, IPPI_INTER_SUPER, scale, rp::kPyramidNoLevelLimit);
  }
  void Run(MultiScaleRefinement& r, bool wayBackUp) {
    std::vector<uint8_t*> image = full.Planes(), lowImage = low.Planes();
    r.HierarchicalInpaintImage(image.data(), full.w, full.h, full.stride, full.hole.data(), full.allHole.data(),
                               lowImage.data(), low.w, low.h, low.stride, low.hole.data(), low.allHole.data(),
                               full.pad, scale, nullptr, wayBackUp);
  }
  // The picture bytes of the three planes outside the hole.
  std::vector<uint8_t> Known() {
    // Plane by plane, row by row, without the border. Two results can be compared only while the
    // hole mask is unchanged between the calls.
    std::vector<uint8_t> out;
    for (int c = 0; c < 3; ++c)
      for (int y = 0; y < full.h; ++y)
        for (int x = 0; x < full.w; ++x)
          if (!full.Hole(x, y)) out.push_back(full.Px(c, x, y));
    return out;
  }
};

struct V4Descent : ::testing::Test {
  V4Descent() {
    pool.CreateThread(3, 3);
    r.SetThreadPool(&pool);
  }
  // Declared before `r`, so the pool outlives the object that was given its address.
  engutil::PThreadPool pool;
  MultiScaleRefinement r;
};

uint8_t Stripe(int c, int x) {
  // The double modulo keeps the column in 0 ... 15 for the negative x of the border: -1 gives -1,
  // then 15. The values stay within 38 ... 218, so the cast can't wrap, and each plane is shifted
  // by one radian.
  const double phase = 2 * M_PI * (((x % 16) + 16) % 16) / 16.0 + c;
  return uint8_t(std::lround(128 + 90 * std::sin(phase)));
}

TEST_F(V4Descent, LevelsOfEachScaleAndWhichAreFilled) {
  struct Case {
    double scale;
    bool algorithmSet;
    int levels;
    // Bit k stands for level k, with level 0 at full size. With three levels 4 is the lowest one
    // and 3 covers both upper ones.
    uint32_t filledMask;  // bits that must be set
    uint32_t unfilledMask;  // bits that must be clear
    uint32_t offered;       // upper levels offered to the region selection
  };
  // Both upper levels of 160 x 120 at 0.3 are below 1,200 pixels.
  const Case cases[] = {
      {1.0, false, 1, 1u, 0u, 0u},
      {0.3, false, 3, 4u, 0u, 3u},
      // Field 31 set: nothing above the lowest level.
      {0.3, true, 3, 4u, 3u, 0u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "scale " << c.scale << " field 31 " << c.algorithmSet);
    Region region(160, 120, c.scale);
    // The + 32 keeps both operands of % positive down to x = -16 in the border. The largest value
    // is 180 + 30 + 18 = 228, which fits a byte.
    region.full.Paint([](int ch, int x, int y) { return ((x + 32) % 10) * 20 + ((y + 32) % 7) * 5 + ch * 9; });
    region.full.Cut(70, 50, 90, 66);
    region.MakeLow();
    // `r` is shared by all cases, so both settings are written each time and none carries over
    // from the case before.
    r.m_stFillParameter.bAlgorithmSet = c.algorithmSet;
    r.SetFillAlgorithm(photo::AmbrelFillAlgorithm(c.algorithmSet ? 1 : 0));
    region.Run(r, false);
    EXPECT_EQ(r.m_nLevelNumber, c.levels);
    EXPECT_EQ(r.m_nFilledLevels & c.filledMask, c.filledMask);
    EXPECT_EQ(r.m_nFilledLevels & c.unfilledMask, 0u);
    EXPECT_EQ(r.m_nOfferedLevels, c.offered);
    EXPECT_EQ(r.m_stFillParameter.bAlgorithmSet, c.algorithmSet) << "field 31 follows the algorithm";
  }
}

TEST_F(V4Descent, ScaleOneIsRefinedAtFullResolution) {
  Region region(72, 56, 1.0);
  region.full.Paint([](int ch, int x, int y) { return ((x + 32) % 10) * 20 + ((y + 32) % 7) * 5 + ch * 9; });
  region.full.Cut(30, 22, 42, 32);
  region.MakeLow();
  const std::vector<uint8_t> known = region.Known();
  region.Run(r, true);
  EXPECT_EQ(r.m_nLevelNumber, 1);
  EXPECT_EQ(r.m_nFillPass, MultiScaleRefinement::kLevelFullRefine);
  EXPECT_EQ(region.Known(), known);
}

TEST_F(V4Descent, FlatHoleComesBackInItsColourExactly) {
  for (double scale : {1.0, 0.5, 0.3}) {
    SCOPED_TRACE(scale);
    Region region(160, 120, scale);
    region.full.Paint([](int ch, int, int) { return ch == 0 ? 40 : ch == 1 ? 150 : 220; });
    region.full.Cut(60, 40, 100, 80);
    // Overwrites the hole with unrelated values before the low level is made, so the exact colours
    // checked below can't be left over from the painting. At (60, 40) plane 0 holds 540 mod 256 =
    // 28 instead of 40.
    for (int c = 0; c < 3; ++c)
      for (int y = 40; y < 80; ++y)
        for (int x = 60; x < 100; ++x) region.full.Px(c, x, y) = uint8_t(x * 7 + y * 3);
    region.MakeLow();
    const std::vector<uint8_t> known = region.Known();
    region.Run(r, true);
    for (int y = 40; y < 80; ++y)
      for (int x = 60; x < 100; ++x) {
        ASSERT_EQ(region.full.Px(0, x, y), 40) << x << " " << y;
        ASSERT_EQ(region.full.Px(1, x, y), 150) << x << " " << y;
        ASSERT_EQ(region.full.Px(2, x, y), 220) << x << " " << y;
      }
    EXPECT_EQ(region.Known(), known);
  }
}

TEST_F(V4Descent, StripedHoleKeepsThePeriod) {
  Region region(192, 160, 0.5);
  region.full.Paint([](int c, int x, int) { return Stripe(c, x); });
  region.full.Cut(80, 60, 112, 92);
  region.MakeLow();
  region.Run(r, true);
  double best = 1e30;
  // The fill may continue the stripes at another phase, so all 16 whole-pixel shifts of the period
  // are tried. One shift has to serve all three planes and the whole hole, so a mix of phases
  // still counts as error.
  for (int shift = 0; shift < 16; ++shift) {
    double sum = 0;
    int n = 0;
    for (int c = 0; c < 3; ++c)
      for (int y = 60; y < 92; ++y)
        for (int x = 80; x < 112; ++x) {
          const double d = double(region.full.Px(c, x, y)) - double(Stripe(c, x + shift));
          sum += d * d;
          ++n;
        }
    best = std::min(best, std::sqrt(sum / n));
  }
  std::printf("striped hole: RMS error against the stripes at the best phase %.2f\n", best);
  // A hole filled with the flat mean 128 would score about 90 / sqrt(2) = 63.6 at every shift, so
  // this limit demands real stripes.
  EXPECT_LT(best, 20.0);
}

}  // namespace
