// Tone point adjusters: the points and slopes each amount hands over, range
// and mode refusals, mirrored curves for negative amounts.
#include <gtest/gtest.h>

#include <vector>

#include "ToneTestTables.h"
#include "retouch/effect/tone/TonePointAdjusters.h"

namespace {

// Top level of the 16-bit scale, which the adjusters use when no boundary is set; a table then has
// B + 1 entries.
constexpr int B = 65535;

TEST(TonePointAdjusters, BlackPointC1PointsAtFullAmount) {
  CBlackPointAdjuster a;
  // The strategy is chosen before the amount, since the amount builds its curve with the strategy
  // in force.
  ASSERT_EQ(a.SetCurveStrategy(C1SPLINE_STRATEGY), S_OK);
  ASSERT_EQ(a.SetBlackPoint(100), S_OK);
  int x[5] = {}, y[5] = {}, n = 0;
  ASSERT_EQ(a.GetPivotPointEx(x, y, n), S_OK);
  ASSERT_EQ(n, 5);
  // Full blacks push level 8520 down to 0 and 20000 down to 4500, while the top point stays at
  // 65535.
  const int ex[] = {0, 8520, 20000, 30000, 65535}, ey[] = {0, 0, 4500, 17000, 65535};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(x[i], ex[i]) << i;
    EXPECT_EQ(y[i], ey[i]) << i;
  }
  const std::vector<int> t = Table(a);
  EXPECT_EQ(t[8520], 0);
  EXPECT_EQ(t[20000], 4500);
  // A spline can overshoot between its points; the table must not fall anywhere.
  for (int i = 1; i <= B; ++i) ASSERT_GE(t[i], t[i - 1]) << i;
}

TEST(TonePointAdjusters, RangesAndModes) {
  CBlackPointAdjuster black;
  CWhitePointAdjuster white;
  CBrightnessAdjuster bright;
  CContrastAdjuster contrast;
  // Half a step outside the range is refused, while the loop after this one shows that 100 and
  // -100 themselves are accepted.
  for (double bad : {100.5, -100.5}) {
    EXPECT_EQ(black.SetBlackPoint(bad), E_INVALIDARG);
    EXPECT_EQ(white.SetWhitePoint(bad), E_INVALIDARG);
    EXPECT_EQ(bright.SetBrightness(bad), E_INVALIDARG);
    EXPECT_EQ(contrast.SetContrast(bad), E_INVALIDARG);
  }
  for (double ok : {100.0, -100.0}) {
    EXPECT_EQ(black.SetBlackPoint(ok), S_OK);
    EXPECT_EQ(white.SetWhitePoint(ok), S_OK);
    EXPECT_EQ(bright.SetBrightness(ok), S_OK);
    EXPECT_EQ(contrast.SetContrast(ok), S_OK);
  }
  // Local forms only on the C1 spline, up to 300.
  EXPECT_EQ(bright.SetLocalBrightness(50), E_NOTIMPL);
  // The local call just above was refused under the default strategy although 50 is in range, so
  // the strategy has to be set first.
  ASSERT_EQ(bright.SetCurveStrategy(C1SPLINE_STRATEGY), S_OK);
  ASSERT_EQ(contrast.SetCurveStrategy(C1SPLINE_STRATEGY), S_OK);
  EXPECT_EQ(bright.SetLocalBrightness(300), S_OK);
  EXPECT_EQ(bright.SetLocalBrightness(300.5), E_INVALIDARG);
  EXPECT_EQ(contrast.SetLocalContrast(-300), S_OK);
  EXPECT_EQ(contrast.SetLocalContrast(-301), E_INVALIDARG);

  // Refused modes leave the table as it was.
  CWhitePointAdjuster w8;
  CContrastAdjuster c8;
  ASSERT_EQ(w8.SetBoundary(255), S_OK);
  ASSERT_EQ(c8.SetBoundary(255), S_OK);
  ASSERT_EQ(w8.SetCurveStrategy(CARDINAL_STRATEGY), S_OK);
  ASSERT_EQ(c8.SetCurveStrategy(CARDINAL_STRATEGY), S_OK);
  // Both amounts below are in range, so the refusals come from the cardinal strategy. The snapshot
  // shows that the whites' table survives.
  const std::vector<int> before = Table(w8);
  EXPECT_EQ(w8.SetWhitePoint(50), E_NOTIMPL);
  EXPECT_EQ(c8.SetContrast(50), E_NOTIMPL);
  EXPECT_EQ(Table(w8), before);
}

TEST(TonePointAdjusters, ZeroIsIdentityAndLocalCurvesContinue) {
  CWhitePointAdjuster white;
  CContrastAdjuster contrast;
  ASSERT_EQ(contrast.SetCurveStrategy(C1SPLINE_STRATEGY), S_OK);
  CBrightnessAdjuster bright;
  ASSERT_EQ(bright.SetCurveStrategy(C1SPLINE_STRATEGY), S_OK);
  ASSERT_EQ(white.SetWhitePoint(0), S_OK);
  ASSERT_EQ(contrast.SetContrast(0), S_OK);
  ASSERT_EQ(bright.SetBrightness(0), S_OK);
  // The casts give the braced list a single element type, as the three adjusters are of different
  // classes.
  for (const CBasicAdjuster* a : {static_cast<const CBasicAdjuster*>(&white),
                                  static_cast<const CBasicAdjuster*>(&contrast),
                                  static_cast<const CBasicAdjuster*>(&bright)}) {
    const std::vector<int> t = Table(*a);
    // One level of tolerance allows for rounding in the computed curves.
    for (int i = 0; i <= B; i += 97) ASSERT_NEAR(t[i], i, 1) << i;
  }
  // Local at +-100 is the global curve.
  CBrightnessAdjuster local;
  ASSERT_EQ(local.SetCurveStrategy(C1SPLINE_STRATEGY), S_OK);
  // Both ends of the global range and one amount inside it: there the local and global calls must
  // give the same table, entry for entry.
  for (double a : {100.0, -100.0, 37.0}) {
    ASSERT_EQ(bright.SetBrightness(a), S_OK);
    ASSERT_EQ(local.SetLocalBrightness(a), S_OK);
    EXPECT_EQ(Table(bright), Table(local)) << a;
  }
  // Stronger local brightening stays at or above the +100 curve.
  ASSERT_EQ(bright.SetBrightness(100), S_OK);
  ASSERT_EQ(local.SetLocalBrightness(300), S_OK);
  const std::vector<int> t100 = Table(bright), t300 = Table(local);
  EXPECT_GE(t300[10000], t100[10000]);
}

TEST(TonePointAdjusters, NegativeAmountsMirrorThePositiveCurve) {
  CBrightnessAdjuster bp, bn;  // cardinal
  ASSERT_EQ(bp.SetBoundary(255), S_OK);
  ASSERT_EQ(bn.SetBoundary(255), S_OK);
  ASSERT_EQ(bp.SetBrightness(60), S_OK);
  // Transposing swaps input and output in place: if +60 took 100 to 130, the result takes 130 to
  // 100, which is what -60 must give. It has to follow SetBrightness, which builds the table being
  // mirrored.
  ASSERT_EQ(bp.TransposeMappingTable(), S_OK);
  ASSERT_EQ(bn.SetBrightness(-60), S_OK);
  EXPECT_EQ(Table(bp), Table(bn));

  CContrastAdjuster cp, cn;  // Lagrange
  ASSERT_EQ(cp.SetBoundary(255), S_OK);
  ASSERT_EQ(cn.SetBoundary(255), S_OK);
  ASSERT_EQ(cp.SetContrast(40), S_OK);
  ASSERT_EQ(cp.TransposeMappingTable(), S_OK);
  ASSERT_EQ(cn.SetContrast(-40), S_OK);
  EXPECT_EQ(Table(cp), Table(cn));

  CGradientContrastAdjuster gp, gn;
  ASSERT_EQ(gp.SetBoundary(255), S_OK);
  ASSERT_EQ(gn.SetBoundary(255), S_OK);
  ASSERT_EQ(gp.SetContrast(70), S_OK);
  ASSERT_EQ(gp.TransposeMappingTable(), S_OK);
  ASSERT_EQ(gn.SetContrast(-70), S_OK);
  EXPECT_EQ(Table(gp), Table(gn));

  // The Lagrange brightness is not mirrored: -a lowers the middle.
  CBrightnessAdjuster lag;
  ASSERT_EQ(lag.SetBoundary(255), S_OK);
  // Set explicitly because brightness otherwise uses the cardinal curve, for which the mirror rule
  // above holds.
  ASSERT_EQ(lag.SetCurveStrategy(LAGRANGE_STRATEGY), S_OK);
  ASSERT_EQ(lag.SetBrightness(-100), S_OK);
  // At -100 the middle level 128 drops by 96 to 32.
  EXPECT_EQ(Table(lag)[128], 128 - 96);
}

}  // namespace
