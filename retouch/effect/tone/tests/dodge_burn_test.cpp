// Dodge and burn curves: identity at zero, the inner points the amounts
// place, ranges and modes.
#include <gtest/gtest.h>

#include <vector>

#include "retouch/effect/tone/DodgeBurnAdjusters.h"
#include "ToneTestTables.h"

namespace {

// The helper reads all five points of the curve but compares only indexes 1 to 3, so the two end
// points go unchecked. Both vectors need at least three entries. A failed ASSERT here leaves only
// the helper, and the calling test carries on.
void ExpectInner(const CBasicAdjuster& a, const std::vector<int>& ex, const std::vector<int>& ey) {
  int x[5] = {}, y[5] = {}, n = 0;
  ASSERT_EQ(a.GetPivotPointEx(x, y, n), S_OK);
  ASSERT_EQ(n, 5);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(x[i + 1], ex[i]) << i;
    EXPECT_EQ(y[i + 1], ey[i]) << i;
  }
}

TEST(DodgeBurn, InnerPointsIdentityAndRefusals) {
  CDodgeBurnExposureAdjuster exposure;
  CDodgeBurnSaturationAdjuster saturation;
  EXPECT_EQ(exposure.SetLocalExposure(4), E_NOTIMPL);  // still cardinal
  ASSERT_EQ(exposure.SetCurveStrategy(C1SPLINE_STRATEGY), S_OK);
  ASSERT_EQ(saturation.SetCurveStrategy(C1SPLINE_STRATEGY), S_OK);
  // The saturation curve works on 0 to 32640, so its table's last index, checked below, is 32640
  // and not 65535.
  ASSERT_EQ(saturation.SetBoundary(32640), S_OK);
  EXPECT_EQ(exposure.SetLocalExposure(12.5), E_INVALIDARG);
  EXPECT_EQ(saturation.SetLocalSaturation(-12.5), E_INVALIDARG);

  ASSERT_EQ(exposure.SetLocalExposure(12), S_OK);
  ExpectInner(exposure, {2827, 12334, 30067}, {56026, 59624, 62193});
  ASSERT_EQ(saturation.SetLocalSaturation(-12), S_OK);
  ExpectInner(saturation, {9985, 25087, 30848}, {896, 2688, 4351});
  EXPECT_EQ(Table(saturation)[32640], 32640);

  for (double e : {-12.0, -4.0, -2.0, 2.0, 4.0, 8.0}) {
    ASSERT_EQ(exposure.SetLocalExposure(e), S_OK) << e;
    ASSERT_EQ(saturation.SetLocalSaturation(e), S_OK) << e;
    const std::vector<int> t = Table(exposure);
    // The two sides are compared as truth values: a positive amount must lift level 20000, while a
    // negative one passes if the level falls or merely stays at 20000.
    EXPECT_EQ(e > 0, t[20000] > 20000) << e;
  }
  ASSERT_EQ(exposure.SetLocalExposure(0), S_OK);
  ASSERT_EQ(saturation.SetLocalSaturation(0), S_OK);
  const std::vector<int> te = Table(exposure), ts = Table(saturation);
  for (size_t i = 0; i < te.size(); ++i) ASSERT_EQ(te[i], static_cast<int>(i));
  for (size_t i = 0; i < ts.size(); ++i) ASSERT_EQ(ts[i], static_cast<int>(i));
}

}  // namespace
