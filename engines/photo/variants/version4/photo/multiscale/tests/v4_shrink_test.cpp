// The coefficient rules of the version-4 denoiser: magnitudes in both forms,
// the plain rules of level 1 and of the later levels, the factors, and the
// orphan removal's kernels, strengths and row ranges.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "engutil/host/CpuCount.h"
#include "photo/multiscale/ComplexShrinkage.h"

namespace photo {
namespace {

constexpr int kH = 64, kW = 72;  // a width that is no multiple of 16

class Shrink : public ::testing::Test {
 protected:
  // init takes the rows first, then the columns. Each test gets a freshly initialised set.
  void SetUp() override { set.init(kH, kW, false); }
  // Trees m and m + 2 hold the real and imaginary parts of pair m, for m = 0 and 1. Level 1 is in
  // the 16-bit plane, and the later levels are in the float plane of half the size.
  int16_t& c16(int tree, int r, int x) { return set.m_tree[tree].m_p1LvData[r * set.m_n1LvStride + x]; }
  float& cf(int tree, int r, int x) { return set.m_tree[tree].m_pRmLvData[r * set.m_nRmLvStride + x]; }
  // There is one magnitude plane for both pairs, so computing pair 1 replaces the magnitudes of
  // pair 0.
  int16_t& mag16(int r, int x) { return set.m_pAuxCoef1->m_p1LvData[r * set.m_n1LvStride + x]; }
  float& magf(int r, int x) { return set.m_pAuxCoef1->m_pRmLvData[r * set.m_nRmLvStride + x]; }
  DualTreeCoefficientSet set;
};

// Each part is divided by 16 toward zero, capped at 127, squared, and the two squares are added.
// For (-31, 47) that is 1 and 2, so 1 + 4 = 5. The cap keeps the sum at 2 x 127 x 127 = 32258 or
// less, which fits a signed 16-bit value; two parts of 128 would give 32768 and would not.
TEST_F(Shrink, MagnitudeSaturatesAtOneHundredTwentySeven) {
  struct Case {
    int re, im, expected;
  } cases[] = {
      {15, -15, 0},          {16, 0, 1},           {-31, 47, 1 + 4},      {2031, 0, 126 * 126},
      {2032, 0, 127 * 127},  {-2032, 5000, 32258}, {32767, -32768, 32258}, {-32768, -32768, 32258},
  };
  for (const Case& c : cases) {
    for (int m = 0; m < 2; ++m) {
      // A top-right and a bottom-left position of level 1.
      c16(m, 3, kW / 2 + 5) = int16_t(c.re);
      c16(m + 2, 3, kW / 2 + 5) = int16_t(c.im);
      c16(m, kH / 2 + 3, 7) = int16_t(c.re);
      c16(m + 2, kH / 2 + 3, 7) = int16_t(c.im);
      // The last two arguments are the first row and the number of rows. One row is enough for
      // both positions, since the call handles row 3 and row kH / 2 + 3 together.
      compute_ctrfMag(m, &set, kH, kW, 3, 1);
      EXPECT_EQ(mag16(3, kW / 2 + 5), c.expected) << c.re << ", " << c.im;
      EXPECT_EQ(mag16(kH / 2 + 3, 7), c.expected) << c.re << ", " << c.im;
    }
  }
  // The float form has neither scaling nor a cap: 3 and -4 give 9 + 16 = 25. Trees 1 and 3 make up
  // pair 1.
  cf(1, 2, 4) = 3.0f;
  cf(3, 2, 4) = -4.0f;
  compute_ctrfMag(1, &set, kH, kW, 2, 1);
  EXPECT_EQ(magf(2, 4), 25.0f);
}

TEST_F(Shrink, VectorMagnitudesEqualThePlainOnes) {
  // Running the vector form on a processor without SSSE3 would stop the program with an illegal
  // instruction.
  if (!engutil::g_cpu_count.HasSSSE3()) GTEST_SKIP() << "no SSSE3";
  std::mt19937 random(7);
  std::uniform_int_distribution<int> any(-32768, 32767);
  std::normal_distribution<float> normal(0.0f, 50.0f);
  for (int t = 0; t < 4; ++t) {
    // Over the full 16-bit range most values reach the cap of 127. Every third row is therefore
    // divided by 64, which keeps its values within 512 and its scaled parts within 32, so that
    // uncapped sums are compared too.
    for (int r = 0; r < kH; ++r)
      for (int x = 0; x < kW; ++x) c16(t, r, x) = int16_t(r % 3 ? any(random) : any(random) / 64);
    for (int r = 0; r < kH / 2; ++r)
      for (int x = 0; x < kW / 2; ++x) cf(t, r, x) = normal(random);
  }
  for (int m = 0; m < 2; ++m) {
    // Rows 5 ... 24, then the same rows again with the vector form.
    compute_ctrfMag(m, &set, kH, kW, 5, 20);
    // The plain and the vector form write to the same planes, so the plain results must be copied
    // out before the second call.
    std::vector<int16_t> plain16;
    std::vector<float> plainF;
    for (int r = 0; r < kH; ++r)
      for (int x = 0; x < kW; ++x) plain16.push_back(mag16(r, x));
    for (int r = 0; r < kH / 2; ++r)
      for (int x = 0; x < kW / 2; ++x) plainF.push_back(magf(r, x));
    // No magnitude is negative, so -1 marks each position the vector form did not write.
    for (int r = 0; r < kH; ++r)
      for (int x = 0; x < kW; ++x) mag16(r, x) = -1;
    for (int r = 0; r < kH / 2; ++r)
      for (int x = 0; x < kW / 2; ++x) magf(r, x) = -1.0f;
    // Half the width is 36, which leaves four columns after the full groups of eight 16-bit
    // values. The end of each row is therefore tested as well.
    compute_ctrfMag_ssse3(m, &set, kH, kW, 5, 20);
    size_t i = 0;
    for (int r = 0; r < kH; ++r)
      for (int x = 0; x < kW; ++x, ++i) {
        // In the 16-bit plane the call writes the right half of rows 5 to 24 and the full width of
        // rows 37 to 56. The top-left quadrant has to stay untouched.
        const bool written = (r >= 5 && r < 25 && x >= kW / 2) || (r >= kH / 2 + 5 && r < kH / 2 + 25);
        ASSERT_EQ(mag16(r, x), written ? plain16[i] : -1) << r << ", " << x;
      }
    i = 0;
    for (int r = 0; r < kH / 2; ++r)
      for (int x = 0; x < kW / 2; ++x, ++i) {
        const bool written = r >= 5 && r < 25;
        ASSERT_EQ(magf(r, x), written ? plainF[i] : -1.0f) << r << ", " << x;
      }
  }
}

TEST_F(Shrink, FirstLevelRuleKeepsTheFractionOfTheMagnitude) {
  // At (r, x) = (kH / 2 + 4, 10): bottom-left; its parent is (kH / 4 + 2, 5).
  const int r = kH / 2 + 4, x = 10;
  // A coefficient is kept only if its own magnitude and its parent's both reach the threshold.
  // Otherwise both parts are multiplied by v / 32768, with v at least 1, and cut toward zero:
  // 20000 x 8000 / 32768 = 4882.8 becomes 4882.
  struct Case {
    float threshold;
    int v;
    float parent;
    int re, im;
    int expectedRe, expectedIm;
  } cases[] = {
      {100.0f, 100, 100.0f, 1234, -567, 1234, -567},         // both at the threshold: kept
      {100.0f, 0, 1000.0f, 15, -15, 0, 0},                   // magnitude 0: scaled by 1/32768
      {10000.0f, 8000, 1e6f, 20000, -20000, 4882, -4882},    // below: value v / 32768 toward zero
      {100.0f, 500, 99.5f, 20000, -32768, 20000 * 500 / 32768, -500},  // parent below
      {32767.0f, 32258, 1e9f, 30000, 1000, 30000 * 32258 / 32768, 984},      // the largest magnitude is below 32767
      {40000.0f, 32258, 1e9f, 30000, 1000, 30000 * 32258 / 32768, 984},      // a threshold past 16 bits counts as 32767
      {1e30f, 32258, 1e9f, 30000, 1000, 30000 * 32258 / 32768, 984},
  };
  for (const Case& c : cases) {
    c16(1, r, x) = int16_t(c.re);
    c16(3, r, x) = int16_t(c.im);
    mag16(r, x) = int16_t(c.v);
    magf(r / 2, x / 2) = c.parent;
    // The ranges have exclusive ends, so this call handles exactly one coefficient pair.
    OriginFirstLevelThresolding(1, r, r + 1, x, x + 1, &set, c.threshold, c.threshold);
    EXPECT_EQ(c16(1, r, x), c.expectedRe) << c.threshold << " " << c.v;
    EXPECT_EQ(c16(3, r, x), c.expectedIm) << c.threshold << " " << c.v;
    // Factors are fixed point with 32768 for 1.0. That value does not fit a signed 16-bit integer,
    // hence the unsigned type.
    uint16_t factor = 0;
    FirstLevelFactorComputation(r, r + 1, x, x + 1, &set, c.threshold, c.threshold, &factor, 1);
    const bool kept = c.expectedRe == c.re && c.expectedIm == c.im;
    // The factor must describe the same decision as the rule applied in place: 32768 for a kept
    // pair, otherwise the magnitude, raised to 1 when it is 0.
    EXPECT_EQ(factor, kept ? 32768 : (c.v > 0 ? c.v : 1)) << c.threshold << " " << c.v;
  }
  // The threshold loses its fraction and is capped at 32767. As magnitudes end at 32258, a capped
  // threshold keeps nothing at full size, whatever the parent is.
  EXPECT_EQ(FirstLevelThreshold(40000.0f), 32767);
  EXPECT_EQ(FirstLevelThreshold(123.9f), 123);
}

TEST_F(Shrink, LaterLevelRule) {
  const float T = 10.0f;
  // v is the own magnitude, p the parent's and k the expected factor, with threshold 10. Under a
  // weak parent of 5, v must go well past the threshold: 19.9 gives 0, 30 gives 0.5 and 40 gives
  // 1. A parent of 20 keeps 0.75 even at v = 0. With both below, 7.5 and 6 give 0.35, while 2 and
  // 2 give 0. Both exactly at the threshold keep everything.
  struct Case {
    float v, p, k;
  } cases[] = {
      {10.0f, 5.0f, 0.0f},  {19.9f, 5.0f, 0.0f},  {30.0f, 5.0f, 0.5f},   {40.0f, 5.0f, 1.0f},
      {100.0f, 5.0f, 1.0f}, {0.0f, 20.0f, 0.75f}, {7.5f, 20.0f, 0.875f}, {7.5f, 6.0f, 0.35f},
      {2.0f, 2.0f, 0.0f},   {10.0f, 10.0f, 1.0f},
  };
  const int r = 9, x = 13;  // parent (4, 6)
  for (const Case& c : cases) {
    cf(0, r, x) = 2.0f;
    cf(2, r, x) = -4.0f;
    // Child and parent magnitudes sit in the same float plane, the parent at half the row and half
    // the column, rounded down.
    magf(r, x) = c.v;
    magf(r / 2, x / 2) = c.p;
    RemainLevelThresolding(0, r, r + 1, x, x + 1, &set, T, T);
    EXPECT_NEAR(cf(0, r, x), 2.0f * c.k, 1e-5f) << c.v << " " << c.p;
    EXPECT_NEAR(cf(2, r, x), -4.0f * c.k, 1e-5f) << c.v << " " << c.p;
    float factor = -1.0f;
    // Both magnitudes are set again, so the factor does not depend on what the rule before it left
    // in the plane.
    magf(r, x) = c.v;
    magf(r / 2, x / 2) = c.p;
    SecondLevelFactorComputation(r, r + 1, x, x + 1, &set, T, T, &factor, 1);
    EXPECT_NEAR(factor, c.k, 1e-6f) << c.v << " " << c.p;
  }
}

// A 7 x 7 block of factors `around` with `centre` at (3, 3), over the
// coefficient rows kH / 2 + 10 ... and columns 20 ...
struct Block {
  // The block covers rows 42 to 48 and columns 20 to 26, which lies in the bottom half of the
  // level 1 plane.
  static constexpr int kRows = 7, kCols = 7, kRow = kH / 2 + 10, kCol = 20;
};

TEST_F(Shrink, FirstLevelOrphanRemoval) {
  using Fn = void (*)(int, const uint16_t*, int, int, int, int, int, DualTreeCoefficientSet*);
  // The kernel's weights on the row pair, the column pair and the two
  // diagonals ((r-1, x+1) and (r-1, x-1)), centre 0.29.
  struct Kernel {
    Fn fn;
    double row, column, rising, falling;
  } kernels[] = {
      {OrphanRemovalFirstLevelDegree15, 0.2487, 0, 0.1063, 0},  {OrphanRemovalFirstLevelDegree45, 0, 0, 0.355, 0},
      {OrphanRemovalFirstLevelDegree75, 0, 0.2487, 0.1063, 0},  {OrphanRemovalFirstLevelDegree105, 0, 0.2487, 0, 0.1063},
      {OrphanRemovalFirstLevelDegree135, 0, 0, 0, 0.355},       {OrphanRemovalFirstLevelDegree165, 0.2487, 0, 0, 0.1063},
  };
  for (const Kernel& k : kernels) {
    // Strengths above 36 act like 36, so 100 must give the same result as 36.
    for (int strength : {0, 20, 36, 100}) {
      // Centre 32768, neighbours by direction.
      std::vector<uint16_t> f(Block::kRows * Block::kCols, 30000);
      auto at = [&](int r, int x) -> uint16_t& { return f[r * Block::kCols + x]; };
      // The centre and each direction have values of their own, and the rest holds 30000, so a
      // kernel that reads a wrong neighbour gives a visibly different sum.
      at(3, 3) = 32768;
      at(3, 2) = at(3, 4) = 1000;  // row
      at(2, 3) = at(4, 3) = 2000;  // column
      at(2, 4) = at(4, 2) = 3000;  // rising diagonal
      at(2, 2) = at(4, 4) = 4000;  // falling diagonal
      // The weighted sum is rounded to nearest, and each weight counts for both neighbours of its
      // pair. For the 45 degree kernel it is 9502.72 + 2 x 0.355 x 3000 = 11632.72, so n = 11633.
      const double n = std::nearbyint(0.29 * 32768 + 2 * (k.row * 1000 + k.column * 2000 + k.rising * 3000 +
                                                          k.falling * 4000));
      // Strength 36 stands for 0.6 in the scale where 32768 is 1.0. Strength 20 gives 196608 x 20
      // / 360 = 10922 after dropping the fraction.
      const double g = std::floor(196608.0 * std::min(strength, 36) / 360.0);
      // What the sum has above g is added once more, up to full strength. With n = 11633 and g =
      // 10922 the factor is 11633 + 711 = 12344; at strength 36 g is larger than n and the factor
      // stays 11633.
      const double refined = std::min(n + std::max(n - g, 0.0), 32768.0);
      const int r = Block::kRow + 3, x = Block::kCol + 3;
      c16(0, r, x) = 16384;
      // The odd negative value tells cutting toward zero from rounding down: -16383 x 12344 /
      // 32768 is about -6171.6 and must become -6171.
      c16(2, r, x) = -16383;
      k.fn(0, f.data(), strength, Block::kRow, Block::kRow + Block::kRows, Block::kCol, Block::kCol + Block::kCols,
           &set);
      EXPECT_EQ(c16(0, r, x), int(std::trunc(16384 * refined / 32768))) << strength << " " << n;
      EXPECT_EQ(c16(2, r, x), int(std::trunc(-16383 * refined / 32768))) << strength << " " << n;
    }
  }
  EXPECT_EQ(std::floor(196608.0 * 36 / 360.0), 19660.0);
}

// The first two and last two rows of the range are left alone, while all its columns are refined.
// A range of 7 rows from row 4 changes rows 6, 7 and 8, and one of 3 or 4 rows changes none.
TEST_F(Shrink, OrphanRemovalRowRangeAndEdgeColumns) {
  for (int rows = 3; rows <= 7; ++rows) {
    for (int level = 1; level <= 2; ++level) {
      const int r0 = 4, c0 = 6, c1 = 14, cols = c1 - c0;
      // Each round halves some coefficients, so both planes are filled again before the next one.
      for (int r = 0; r < kH / 2; ++r)
        for (int x = 0; x < kW / 2; ++x) cf(1, r, x) = cf(3, r, x) = 1.0f;
      for (int r = 0; r < kH; ++r)
        for (int x = 0; x < kW; ++x) c16(1, r, x) = c16(3, r, x) = 1000;
      // Uniform factors of one half: the refinement keeps them.
      std::vector<uint16_t> f16(size_t(rows * cols), 16384);
      // The kernel's weights add up to 0.29 + 2 x 0.355 = 1, so the sum is again 0.5. At strength
      // 36 g is 0.6, nothing is added, and each refined coefficient is halved.
      std::vector<float> ff(size_t(rows * cols), 0.5f);
      if (level == 1)
        OrphanRemovalFirstLevelDegree45(1, f16.data(), 36, r0, r0 + rows, c0, c1, &set);
      else
        OrphanRemovalSecondLevel(1, ff.data(), OrphanRemovalWeights(1, 0), 36.0f, r0, r0 + rows, c0, c1, &set);
      int changedRows = 0;
      // The scan goes one row and one column past the range on each side, so a write outside it is
      // caught.
      for (int r = r0 - 1; r <= r0 + rows; ++r) {
        bool changed = false;
        for (int x = c0 - 1; x <= c1; ++x) {
          const bool inside = x >= c0 && x < c1 && r >= r0 + 2 && r <= r0 + rows - 3;
          const float v = level == 1 ? float(c16(1, r, x)) : cf(1, r, x);
          const float im = level == 1 ? float(c16(3, r, x)) : cf(3, r, x);
          const float before = level == 1 ? 1000.0f : 1.0f;
          const float expected = inside ? before / 2 : before;
          EXPECT_NEAR(v, expected, 1e-6f) << rows << " rows, level " << level << " at " << r << ", " << x;
          EXPECT_EQ(im, v);
          changed = changed || v != before;
        }
        if (changed) ++changedRows;
      }
      EXPECT_EQ(changedRows, rows <= 4 ? 0 : rows - 4) << rows << " rows, level " << level;
    }
  }
}

// The pair m and the subband q select the kernel. Its weights are in the order falling diagonal,
// column, rising diagonal, row, centre, and each of the first four applies to both neighbours of
// its pair.
TEST_F(Shrink, SecondLevelOrphanRemoval) {
  struct Case {
    int m, q;
    float w[5];
  } cases[] = {
      {0, 2, {0, 0.2487f, 0.1063f, 0, 0.29f}}, {0, 1, {0, 0, 0.1063f, 0.2487f, 0.29f}},
      {0, 0, {0.355f, 0, 0, 0, 0.29f}},        {1, 2, {0.1063f, 0.2487f, 0, 0, 0.29f}},
      {1, 1, {0.1063f, 0, 0, 0.2487f, 0.29f}}, {1, 0, {0, 0, 0.355f, 0, 0.29f}},
  };
  for (const Case& c : cases) {
    const float* w = OrphanRemovalWeights(c.m, c.q);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(w[i], c.w[i]) << c.m << " " << c.q << " " << i;
    for (float strength : {0.0f, 18.0f, 36.0f, 50.0f}) {
      std::vector<float> f(Block::kRows * Block::kCols, 0.9f);
      auto at = [&](int r, int x) -> float& { return f[r * Block::kCols + x]; };
      at(3, 3) = 1.0f;
      at(2, 2) = at(4, 4) = 0.1f;   // w0
      at(2, 3) = at(4, 3) = 0.2f;   // w1
      at(2, 4) = at(4, 2) = 0.05f;  // w2
      at(3, 2) = at(3, 4) = 0.15f;  // w3
      // The neighbour values are already doubled here: 0.1 on the falling diagonal counts as 0.2.
      // For m = 0, q = 0 this gives 0.29 + 0.355 x 0.2 = 0.361.
      const double e = c.w[4] * 1.0 + c.w[0] * 0.2 + c.w[1] * 0.4 + c.w[2] * 0.1 + c.w[3] * 0.3;
      const double g = std::min(strength, 36.0f) * 0.6 / 36.0;
      // At strength 18 g is 0.3, so a sum of 0.361 becomes 0.361 + 0.061 = 0.422. The real part 2
      // then turns into 0.844 and the imaginary part -1 into -0.422.
      const double refined = std::min(e + std::max(e - g, 0.0), 1.0);
      const int r = 5 + 3, x = 4 + 3;
      cf(c.m, r, x) = 2.0f;
      cf(c.m + 2, r, x) = -1.0f;
      OrphanRemovalSecondLevel(c.m, f.data(), w, strength, 5, 5 + Block::kRows, 4, 4 + Block::kCols, &set);
      EXPECT_NEAR(cf(c.m, r, x), 2.0 * refined, 1e-5) << c.m << " " << c.q << " " << strength;
      EXPECT_NEAR(cf(c.m + 2, r, x), -refined, 1e-5) << c.m << " " << c.q << " " << strength;
    }
  }
}

}  // namespace
}  // namespace photo
