// The version-4 complex wavelet transform: the round trip, the mixing of the
// trees and its inverse in both halving forms, the Haar strengths of the
// levels and the sizes of the smoothed bands, and results that do not
// depend on the number of workers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "ThreadNumber.h"
#include "photo/denoise/HaarDenoiserV4.h"
#include "photo/denoise/WienerMaskRefine.h"
#include "photo/multiscale/MultiScaleTransform.h"

namespace photo {
namespace {

// Returns a reference, so the tests both fill and read the 16-bit plane through it. The row goes
// through the set's own stride, which need not equal the picture width.
int16_t& C16(DualTreeCoefficientSet& s, int tree, int r, int x) {
  return s.m_tree[tree].m_p1LvData[r * s.m_n1LvStride + x];
}
// The float plane has its own stride. Level-1 low-low bands fill its first height / 2 rows and
// width / 2 columns.
float& CF(DualTreeCoefficientSet& s, int tree, int r, int x) {
  return s.m_tree[tree].m_pRmLvData[r * s.m_nRmLvStride + x];
}

// A random 8-bit picture in 12.4 fixed point, in tree 0.
std::vector<int16_t> LoadRandom(DualTreeCoefficientSet& s, int H, int W, unsigned seed) {
  // A fixed generator and seed make the picture repeatable. The copy returned is needed because
  // the transform overwrites tree 0.
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> pixel(0, 255);
  std::vector<int16_t> in(size_t(H) * W);
  for (int r = 0; r < H; ++r)
    for (int x = 0; x < W; ++x) C16(s, 0, r, x) = in[size_t(r) * W + x] = int16_t(16 * pixel(random));
  return in;
}

// Switches off the Wiener step of level 1, which would otherwise alter the bands whatever sigma
// is.
DenoiseParameter NoRefine() {
  DenoiseParameter p;
  p.internalParameter.bLevelWienerRefine = 0;
  return p;
}

TEST(V4Dtcwt, WithoutShrinkageTheInverseRebuildsThePlane) {
  // Sizes from 44 up: below it the in-place first-level synthesis of a
  // direction reads the other band's margin (the denoiser's planes are at
  // least 64).
  struct Case {
    // The sizes include awkward bands: 46 x 50 leaves 23 x 25 at level 1, smoothed as 24 x 26, and
    // 128 x 256 over 7 levels goes down to 1 x 2.
    int H, W, L;
  } cases[] = {{128, 256, 7}, {48, 44, 1}, {46, 50, 1}, {48, 56, 3}, {96, 160, 5}};
  for (const Case& c : cases) {
    DualTreeCoefficientSet set;
    set.init(c.H, c.W, false);
    const std::vector<int16_t> in = LoadRandom(set, c.H, c.W, 3);
    MultiScaleTransform transform;
    transform.SetDenoiseParameter(NoRefine());
    transform.cplxWaveletFwdTrsf(&set, c.L, c.H, c.W, true, nullptr);
    // Sigma 0 as luma makes LevelStrength return 0 at each level, so what is left is the error of
    // filtering and rounding.
    transform.cplxWaveletInvTrsf(&set, c.L, c.H, c.W, 0.0f, true, nullptr);
    int worst = 0;
    for (int r = 0; r < c.H; ++r)
      for (int x = 0; x < c.W; ++x) worst = std::max(worst, std::abs(C16(set, 0, r, x) - in[size_t(r) * c.W + x]));
    std::printf("%d x %d, %d levels: largest round-trip difference %d (12.4 fixed point)\n", c.W, c.H, c.L, worst);
    // In 12.4 fixed point 16 is one step of the 8-bit picture.
    EXPECT_LE(worst, 16) << c.W << " x " << c.H << ", " << c.L << " levels";
  }
}

TEST(V4Dtcwt, OneLevelMovesAndMixesTheLowLowBands) {
  const int H = 40, W = 44;
  DualTreeCoefficientSet set;
  set.init(H, W, false);
  LoadRandom(set, H, W, 5);
  MultiScaleTransform transform;
  transform.SetDenoiseParameter(NoRefine());
  // With one level no later-level filter runs, so the float planes hold the first-level low-low
  // bands, scaled and mixed, and nothing else.
  transform.cplxWaveletFwdTrsf(&set, 1, H, W, true, nullptr);
  // The first-level low-low quadrants stay unmixed.
  for (int r = 0; r < H / 2; ++r)
    for (int x = 0; x < W / 2; ++x) {
      float q[4];
      // The factor 1/16 takes 12.4 fixed point to pixel units. The 16-bit quadrants keep their
      // unmixed values and so predict the float result; sixteenths of this size are exact in
      // float, which allows ASSERT_EQ.
      for (int t = 0; t < 4; ++t) q[t] = float(C16(set, t, r, x)) * 0.0625f;
      ASSERT_EQ(CF(set, 0, r, x), q[0] + q[3]) << r << ", " << x;
      ASSERT_EQ(CF(set, 3, r, x), q[0] - q[3]) << r << ", " << x;
      ASSERT_EQ(CF(set, 1, r, x), q[1] + q[2]) << r << ", " << x;
      ASSERT_EQ(CF(set, 2, r, x), q[1] - q[2]) << r << ", " << x;
    }
}

TEST(V4Dtcwt, MixThenUnmixRestoresEveryValue) {
  // Widths 36, 44 and 52 are not multiples of 8 and leave some columns to the exact halving, while
  // 64 is covered by groups of eight throughout.
  for (int W : {36, 44, 52, 64}) {
    const int H = 36;
    DualTreeCoefficientSet set;
    set.init(H, W, false);
    std::mt19937 random{unsigned(W)};
    // The limit keeps sums and differences within 32000, inside 16 bits. The unmixing adds a sum
    // and a difference to twice the original value, which then also fits and is even, so both
    // halving forms return it exactly.
    std::uniform_int_distribution<int> value(-16000, 16000);
    std::vector<int16_t> before16;
    std::vector<float> beforeF;
    for (int t = 0; t < 4; ++t) {
      for (int r = 0; r < H; ++r)
        for (int x = 0; x < W; ++x) before16.push_back(C16(set, t, r, x) = int16_t(value(random)));
      // Eighths of these integers are exact in float through the addition and the halving, so
      // equality can be strict here too.
      for (int r = 0; r < H / 2; ++r)
        for (int x = 0; x < W / 2; ++x) beforeF.push_back(CF(set, t, r, x) = float(value(random)) / 8.0f);
    }
    MultiScaleTransform transform;
    transform.DecomposeToComplex(&set, H, W, 0, H / 2, true, true);
    transform.RecomposeFromComplex(&set, H, W, 0, H / 2, true, true);
    // The indices run through the saved values in the order in which they were pushed, so the
    // loops must stay nested as above.
    size_t i = 0, j = 0;
    for (int t = 0; t < 4; ++t) {
      for (int r = 0; r < H; ++r)
        for (int x = 0; x < W; ++x, ++i) ASSERT_EQ(C16(set, t, r, x), before16[i]) << W << ": " << t << " " << r << " " << x;
      for (int r = 0; r < H / 2; ++r)
        for (int x = 0; x < W / 2; ++x, ++j) ASSERT_EQ(CF(set, t, r, x), beforeF[j]) << W << ": " << t << " " << r;
    }
  }
}

TEST(V4Dtcwt, UnmixHalvesInEightLaneGroupsAndExactlyElsewhere) {
  // Odd sums: the eight-lane form rounds down, the other toward zero.
  struct Case {
    int W;
    int upperLaneEnd;  // upper rows: lanes on [W/2, upperLaneEnd)
    int lowerLaneEnd;  // lower rows: lanes on [0, lowerLaneEnd)
  } cases[] = {{36, 34, 32}, {40, 40, 40}, {44, 44, 40}, {52, 50, 48}};
  for (const Case& c : cases) {
    const int H = 36, W = c.W;
    DualTreeCoefficientSet set;
    set.init(H, W, false);
    for (int r = 0; r < H; ++r)
      for (int x = 0; x < W; ++x) {
        C16(set, 0, r, x) = 1;
        C16(set, 3, r, x) = -2;
        C16(set, 1, r, x) = -3;
        C16(set, 2, r, x) = 6;
      }
    MultiScaleTransform transform;
    // Rows 0 to H / 2 cover the whole plane, since the lower half is reached by adding height / 2
    // to each row. The float planes are left out of this call.
    transform.RecomposeFromComplex(&set, H, W, 0, H / 2, false, true);
    for (int r = 0; r < H; ++r)
      for (int x = 0; x < W; ++x) {
        const bool upper = r < H / 2;
        if (upper && x < W / 2) {
          ASSERT_EQ(C16(set, 0, r, x), 1);  // the low-low quadrant is left alone
          continue;
        }
        const bool lane = upper ? x < c.upperLaneEnd : x < c.lowerLaneEnd;
        // Trees 0 and 3 sum to 1 - 2 = -1, which gives -1 by shifting and 0 by dividing. Trees 1
        // and 2 sum to 3, which gives 1 either way, so only the first pair tells the forms apart.
        const int t0 = lane ? -1 : 0, t1 = lane ? 1 : 1;
        ASSERT_EQ(C16(set, 0, r, x), t0) << W << ": " << r << ", " << x;
        // The partner is the new mean less the old difference: t0 - (-2) for tree 3, and t1 - 6
        // for tree 2.
        ASSERT_EQ(C16(set, 3, r, x), t0 + 2) << W << ": " << r << ", " << x;
        ASSERT_EQ(C16(set, 1, r, x), t1) << W << ": " << r << ", " << x;
        ASSERT_EQ(C16(set, 2, r, x), t1 - 6) << W << ": " << r << ", " << x;
      }
  }
}

TEST(V4Dtcwt, HaarStrengthOfEachLevel) {
  const float p1 = std::pow(0.1f, 0.75f);  // about 0.178
  struct Case {
    bool luma;
    int detail, lev;
    // The expected multiple of sigma. Luma ignores detail and level; chroma with detail 255 equals
    // 180 because the weight stops at 1, and level 7 equals level 5 because the level term stops
    // there. Detail 90 lies halfway between the level factor and 1.
    float factor;
  } cases[] = {
      {true, 255, 1, 1.0f},     {true, 0, 3, 1.0f},    {false, 0, 1, 1.0f},
      {false, 0, 7, 1.0f},      {false, 180, 1, p1},   {false, 255, 1, p1},
      {false, 180, 2, std::pow(0.325f, 0.75f)},        {false, 180, 5, 1.0f},
      {false, 180, 7, 1.0f},    {false, 90, 1, 0.5f * p1 + 0.5f},
  };
  for (const Case& c : cases) {
    MultiScaleTransform transform;
    DenoiseParameter p;
    p.nChromaDetail = c.detail;
    transform.SetDenoiseParameter(p);
    EXPECT_NEAR(transform.LevelStrength(20.0f, c.lev, c.luma), 20.0f * c.factor, 1e-4f)
        << c.luma << " " << c.detail << " " << c.lev;
  }
  EXPECT_NEAR(p1, 0.178f, 0.001f);
}

// The level-1 bands of a one-level inverse are Haar-smoothed with the
// level's strength over the band rounded up to even sizes, then, with
// bLevelWienerRefine, refined by the Wiener mask with the plane's strength.
TEST(V4Dtcwt, LevelOneHaarCoversTheBandRoundedUpToEvenThenTheWienerRefines) {
  // Both sides are odd at level 1, so the smoothed area is 20 x 22 and the comparison includes the
  // extra column and row.
  const int H = 42, W = 38;  // level-1 bands of 19 x 21
  struct Case {
    bool luma;
    int detail;
    float factor;
    bool refine;
  } cases[] = {{true, 255, 1.0f, false},
               {false, 0, 1.0f, false},
               {false, 180, std::pow(0.1f, 0.75f), false},
               {true, 0, 1.0f, true},
               {false, 180, std::pow(0.1f, 0.75f), true}};
  for (const Case& c : cases) {
    DualTreeCoefficientSet set;
    set.init(H, W, false);
    std::mt19937 random(11);
    std::normal_distribution<float> noise(0.0f, 6.0f);
    const int w = 20, h = 22, stride = set.m_nRmLvStride;
    // The model is a second copy of each band, put through the same denoisers directly, so the
    // test checks the strength, size and order that the transform chooses.
    std::vector<std::vector<float>> model(4, std::vector<float>(size_t(stride) * h));
    for (int t = 0; t < 4; ++t)
      for (int r = 0; r < h; ++r)
        for (int x = 0; x < w; ++x)  // a step between two flat halves, with noise
          model[t][size_t(r) * stride + x] = CF(set, t, r, x) = (x < 10 ? 200.0f : 320.0f) + noise(random);
    MultiScaleTransform transform;
    DenoiseParameter p;
    p.nChromaDetail = c.detail;
    p.internalParameter.bLevelWienerRefine = c.refine ? 1 : 0;
    p.internalParameter.nLumaWienerStrength = 30;
    p.internalParameter.nChromaWienerStrength = 90;
    p.internalParameter.nLevelWienerRadius = 2;
    p.internalParameter.fWienerNoise = 40.0f;
    transform.SetDenoiseParameter(p);
    // One level leaves out the synthesis loop, so the bands come back smoothed but still at level
    // 1 and can be compared in place.
    transform.invTF_remainLevels(&set, 1, H, W, 8.0f, c.luma, nullptr);
    HaarDenoiserV4 haar(1);
    WienerMaskRefine wiener(1);
    // Luma and chroma strengths differ, so taking the wrong one would show in the comparison.
    wiener.SetDenoiseParameter({2, c.luma ? 30 : 90, 40.0f});
    std::vector<float> scratch(size_t(stride) * h);
    for (int t = 0; t < 4; ++t) {
      haar.ProcessImage(model[t].data(), w, h, stride, 8.0f * c.factor, scratch.data());
      const std::vector<float> smoothed = model[t];
      if (c.refine) wiener.GetDenoiseImage(model[t].data(), w, h, stride, 0.5f, scratch.data());
      int refined = 0;
      for (int r = 0; r < h; ++r)
        for (int x = 0; x < w; ++x) {
          const size_t i = size_t(r) * stride + x;
          ASSERT_NEAR(CF(set, t, r, x), model[t][i], 1e-3f) << t << ": " << r << ", " << x;
          // Counts the values changed by the refinement. Without it a refiner that did nothing
          // would pass, as model and result would still agree.
          refined += model[t][i] != smoothed[i];
        }
      if (c.refine) {
        EXPECT_GT(refined, 0) << t;
      }
    }
  }
}

// The task codes the workers switch on, this engine's own numbering.
TEST(V4Dtcwt, TaskCodes) {
  using T = MultiScaleTransform;
  // Each code is compared with a written number, so inserting or reordering enumerators fails here
  // by name.
  const struct {
    const char* name;
    int code, expected;
  } codes[] = {
      {"FwdColsFirstLevel", T::FwdColsFirstLevel, 1},
      {"FwdRowsFirstLevel", T::FwdRowsFirstLevel, 2},
      {"FwdCols", T::FwdCols, 3},
      {"FwdRows", T::FwdRows, 4},
      {"DecomposeFirstLevel", T::DecomposeFirstLevel, 5},
      {"DecomposeRemainLevels", T::DecomposeRemainLevels, 6},
      {"InvRowsFirstLevel", T::InvRowsFirstLevel, 7},
      {"InvColsFirstLevel", T::InvColsFirstLevel, 8},
      {"InvColsFirstLevelAdd", T::InvColsFirstLevelAdd, 9},
      {"InvColsFirstLevelFinal", T::InvColsFirstLevelFinal, 10},
      {"InvRowsTwoSource", T::InvRowsTwoSource, 11},
      {"InvRows", T::InvRows, 12},
      {"InvColsTwoSource", T::InvColsTwoSource, 13},
      {"InvCols", T::InvCols, 14},
      {"RecomposeFirstLevel", T::RecomposeFirstLevel, 15},
      {"RecomposeRemainLevels", T::RecomposeRemainLevels, 16},
  };
  for (const auto& c : codes) EXPECT_EQ(c.code, c.expected) << c.name;
}

TEST(V4Dtcwt, WorkersAreMadeOnceAtConstruction) {
  multiscale_test::ThreadNumber threads(3);
  DualTreeCoefficientSet set;
  MultiScaleTransform transform;
  const PThreadControlShell* setShells = set.m_pThreadShell.get();
  const PThreadControlShell* shells = transform.m_pThreadShell.get();
  // The suggested number changes after both objects exist. Their second InitializeThread must keep
  // the same shells and the count of 3, because the first call already made the workers.
  multiscale_test::ThreadNumber more(5);
  set.InitializeThread();
  transform.InitializeThread();
  EXPECT_EQ(set.m_pThreadShell.get(), setShells);
  EXPECT_EQ(transform.m_pThreadShell.get(), shells);
  EXPECT_EQ(transform.GetThreadNumber(), 3);
  EXPECT_EQ(set.m_nUsedThreadNumber, 3);
}

// The forward coefficients and the reconstruction of one plane with N
// workers.
struct Result {
  // The whole 16-bit planes of the four trees after the forward transform, including the unmixed
  // low-low quadrants.
  std::vector<int16_t> first;
  std::vector<float> later;
  // Tree 0 alone, which is where the inverse gathers its result.
  std::vector<int16_t> rebuilt;
};

Result Transform(int workers, int H, int W, int L, float sigma) {
  // Must come before the set and the transform, which take their worker counts when they are
  // constructed.
  multiscale_test::ThreadNumber threads(workers);
  DualTreeCoefficientSet set;
  set.init(H, W, false);
  LoadRandom(set, H, W, 17);
  MultiScaleTransform transform;
  EXPECT_EQ(transform.GetThreadNumber(), workers);
  DenoiseParameter p;  // the level-1 refinement on
  // A detail of 120 gives the level factor a weight of 2/3, so as chroma the strength differs
  // between the levels: at level 1 it is about 0.45 of sigma.
  p.nChromaDetail = 120;
  transform.SetDenoiseParameter(p);
  transform.cplxWaveletFwdTrsf(&set, L, H, W, false, nullptr);
  Result out;
  // The coefficients are copied out before the inverse, which works in the same planes.
  for (int t = 0; t < 4; ++t) {
    for (int r = 0; r < H; ++r)
      for (int x = 0; x < W; ++x) out.first.push_back(C16(set, t, r, x));
    for (int r = 0; r < H / 2; ++r)
      for (int x = 0; x < W / 2; ++x) out.later.push_back(CF(set, t, r, x));
  }
  transform.cplxWaveletInvTrsf(&set, L, H, W, sigma, false, nullptr);
  for (int r = 0; r < H; ++r)
    for (int x = 0; x < W; ++x) out.rebuilt.push_back(C16(set, 0, r, x));
  return out;
}

TEST(V4Dtcwt, WorkerCountsGiveIdenticalResults) {
  // 96 x 160 over 5 levels: a coarsest band of 3 x 5 (odd both ways).
  const int H = 96, W = 160, L = 5;
  const Result one = Transform(1, H, W, L, 6.0f);
  // The coarsest filter pass is 6 rows high, which makes 3 pairs. With 7 or 16 workers some shares
  // are therefore empty, and the run also covers that case.
  for (int n : {2, 3, 7, 16}) {
    const Result other = Transform(n, H, W, L, 6.0f);
    EXPECT_EQ(other.first, one.first) << n << " workers";
    // Float results are compared exactly: a row must come out the same whichever worker computes
    // it.
    EXPECT_EQ(other.later, one.later) << n << " workers";
    EXPECT_EQ(other.rebuilt, one.rebuilt) << n << " workers";
  }
}

}  // namespace
}  // namespace photo
