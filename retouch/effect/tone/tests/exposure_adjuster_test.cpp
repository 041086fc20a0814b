// Exposure curves: ranges, identity at zero, the line mode's end point, the
// local curves, and the version-8 tables and their interpolation.
#include <gtest/gtest.h>

#include <vector>

#include "ToneTestTables.h"
#include "imaging/tone/ToneExposureAdjuster.h"

namespace {

constexpr int B = 65535;

TEST(ExposureAdjuster, RangesModesAndIdentity) {
  for (int mode : {CARDINAL_STRATEGY, C1SPLINE_STRATEGY}) {
    CExposureAdjuster a;
    ASSERT_EQ(a.SetCurveStrategy(mode), S_OK);
    ASSERT_EQ(a.SetExposure(0), S_OK);
    const std::vector<int> t = Table(a);
    // One level of rounding is allowed. Steps of 101 end at 65448, so this loop doesn't look at
    // white itself.
    for (int i = 0; i <= B; i += 101) ASSERT_NEAR(t[i], i, 1) << mode << " " << i;
    EXPECT_EQ(a.SetExposure(4), S_OK);
    EXPECT_EQ(a.SetExposure(-4), S_OK);
    // The range includes both ends: 4 and -4 are accepted just above, and the smallest step past 4
    // is refused.
    EXPECT_EQ(a.SetExposure(4.0001), E_INVALIDARG);
    // Brighter for positive amounts, darker for negative ones.
    ASSERT_EQ(a.SetExposure(1), S_OK);
    EXPECT_GT(Table(a)[20000], 20000);
    ASSERT_EQ(a.SetExposure(-1), S_OK);
    EXPECT_LT(Table(a)[20000], 20000);
  }
  CExposureAdjuster bezier;
  ASSERT_EQ(bezier.SetCurveStrategy(BEZIER_STRATEGY), S_OK);
  EXPECT_EQ(bezier.SetExposure(0), S_OK);
  EXPECT_EQ(bezier.SetExposure(2), S_OK);
  CExposureAdjuster other;
  ASSERT_EQ(other.SetCurveStrategy(CUBICSPLINE_STRATEGY), S_OK);
  EXPECT_EQ(other.SetExposure(1), E_NOTIMPL);
  EXPECT_EQ(other.SetLocalExposure(1), E_NOTIMPL);

  CExposureAdjuster line;
  ASSERT_EQ(line.SetCurveStrategy(LINE_STRATEGY), S_OK);
  ASSERT_EQ(line.SetExposure(-1), S_OK);
  int x = 0, y = 0;
  // One point is asked for, and it is the line's right end. Its height 46340 is 65535 / sqrt(2)
  // rounded, so an amount of -1 scales the line by 2^-0.5 and not by a half.
  ASSERT_EQ(line.GetControlPoints(&x, &y, 1), S_OK);
  EXPECT_EQ(x, 65535);
  EXPECT_EQ(y, 46340);
}

TEST(ExposureAdjuster, LocalCurves) {
  CExposureAdjuster a, b;
  ASSERT_EQ(a.SetCurveStrategy(C1SPLINE_STRATEGY), S_OK);
  ASSERT_EQ(b.SetCurveStrategy(C1SPLINE_STRATEGY), S_OK);
  ASSERT_EQ(a.SetLocalExposure(-12), S_OK);
  for (int v : Table(a)) ASSERT_EQ(v, 0);
  EXPECT_EQ(a.SetLocalExposure(12.5), E_INVALIDARG);
  // At 4 the local curve is the +4 curve; just past it, no jump.
  ASSERT_EQ(a.SetLocalExposure(4), S_OK);
  ASSERT_EQ(b.SetExposure(4), S_OK);
  EXPECT_EQ(Table(a), Table(b));
  ASSERT_EQ(b.SetLocalExposure(4.001), S_OK);
  const std::vector<int> t4 = Table(a), t45 = Table(b);
  // Steps of 257 divide 65535 exactly, so both ends are compared too. The step from 4 to 4.001 may
  // move a level by at most 64.
  for (int i = 0; i <= B; i += 257) ASSERT_NEAR(t45[i], t4[i], 64) << i;
}

TEST(ExposureAdjuster8, TablesAndInterpolation) {
  CExposureAdjuster8 a;
  EXPECT_EQ(a.SetExposure(5.5), E_INVALIDARG);
  ASSERT_EQ(a.SetExposure(0), S_OK);
  const std::vector<int> identity = Table(a);
  for (int i = 0; i <= B; ++i) ASSERT_EQ(identity[i], i);
  // Table k holds the curve for k + 1 stops, so these two are the tables for +2 and +3. Keeping
  // the raw pointers lets the test see whether a later call replaces the storage.
  const int* p2 = a.m_pnPositiveTables[1].get();
  const int* p3 = a.m_pnPositiveTables[2].get();
  ASSERT_EQ(a.SetExposure(2.5), S_OK);
  EXPECT_EQ(a.m_pnPositiveTables[1].get(), p2);  // not rebuilt
  // A repeated initialisation answers S_FALSE and leaves the built tables in place.
  EXPECT_EQ(a.m_fnInitMappingTables(), S_FALSE);
  const std::vector<int> t = Table(a);
  // An amount of 2.5 blends its two neighbours half and half, then adds 0.5 before truncating:
  // entries 100 and 103 give 101.5, stored as 102.
  for (int i = 0; i <= B; i += 7) ASSERT_EQ(t[i], static_cast<int>(p2[i] * 0.5 + p3[i] * 0.5 + 0.5)) << i;
  ASSERT_EQ(a.SetExposure(-5), S_OK);
  const std::vector<int> dark = Table(a);
  // A whole number of stops needs no blend: -5 is exactly negative table 4.
  for (int i = 0; i <= B; ++i) ASSERT_EQ(dark[i], a.m_pnNegativeTables[4][i]);
  // Every stop table rises; white stays for brightening and falls for darkening.
  for (int k = 0; k < 5; ++k) {
    for (int i = 1; i <= B; ++i) {
      ASSERT_GE(a.m_pnPositiveTables[k][i], a.m_pnPositiveTables[k][i - 1]) << k << " " << i;
      ASSERT_GE(a.m_pnNegativeTables[k][i], a.m_pnNegativeTables[k][i - 1]) << k << " " << i;
    }
    EXPECT_NEAR(a.m_pnPositiveTables[k][B], B, B / 100) << k;
  }
  EXPECT_NEAR(a.m_pnNegativeTables[1][B], 0.55 * B, 0.01 * B);
  EXPECT_NEAR(a.m_pnNegativeTables[4][B], 0.04 * B, 0.01 * B);
  // This class takes amounts beyond 4, which CExposureAdjuster refuses; its own refusal is checked
  // above at 5.5.
  EXPECT_EQ(a.SetExposure(4.0001), S_OK);
}

}  // namespace
