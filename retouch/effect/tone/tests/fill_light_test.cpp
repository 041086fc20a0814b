// Fill light and recovery: the placed points of the cardinal, valley and
// version-8 window curves, their identities at 0 and their refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "imaging/tone/FillLightAdjusters.h"
#include "LogCapture.h"
#include "ToneTestTables.h"

namespace {

// A cumulative 256-bin histogram of a flat picture of nPixels.
std::vector<int> FlatCDF(int nPixels = 25600) {
  std::vector<int> c(256);
  // The division comes first, so nPixels should be a multiple of 256 or the last entry falls short
  // of the total. The default gives 100 pixels a bin, running from 100 to 25600.
  for (int i = 0; i < 256; ++i) c[i] = nPixels / 256 * (i + 1);
  return c;
}

TEST(FillLight, CardinalPointsAndRange) {
  CFillLightAdjuster fill;
  ASSERT_EQ(fill.SetBoundary(255), S_OK);
  const std::vector<int> c = FlatCDF();
  ASSERT_EQ(fill.SetFillLight(100, 0, 255, c.data(), 256, {}), S_OK);
  const std::vector<int> t = Table(fill);
  EXPECT_EQ(t[38], 128);
  EXPECT_EQ(t[0], 0);
  EXPECT_EQ(t[255], 255);
  EXPECT_EQ(fill.SetFillLight(100.5, 0, 255, c.data(), 256, {}), E_INVALIDARG);
  // A refused amount must leave the previous table untouched.
  EXPECT_EQ(Table(fill), t);
  LogCapture log;
  EXPECT_EQ(fill.SetFillLight(10, 0, 255, nullptr, 256, {}), E_POINTER);
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pnDistribution is nullptr!"));
  EXPECT_TRUE(fill.m_pfShadowWeightingTable);
  // The weighting table is indexed by a level's fraction of 65536: 0.4 lands on entry 26214, where
  // the weight is one half.
  EXPECT_NEAR(fill.m_pfShadowWeightingTable[static_cast<int>(0.4 * 65536)], 0.5, 1e-3);
  // The power curve of the five-level form outside mode 3.
  CFillLightAdjuster power;
  ASSERT_EQ(power.SetCurveStrategy(C1SPLINE_STRATEGY), S_OK);
  ASSERT_EQ(power.SetBoundary(255), S_OK);
  EXPECT_EQ(power.SetFillLight(50, 10, 20, 30, 40, 0), E_INVALIDARG);
  ASSERT_EQ(power.SetFillLight(50, 10, 100, 150, 200, 250), S_OK);
  // Amount 50 gives the exponent 1 / (1 + 50 / 100), which lifts level 128 to 161. At -100 that
  // divisor would be 0, hence the refusal below.
  EXPECT_EQ(Table(power)[128], static_cast<int>(255 * std::pow(128 / 255.0, 1 / 1.5) + 0.5));
  EXPECT_EQ(power.SetFillLight(-100, 10, 100, 150, 200, 250), E_INVALIDARG);  // no curve there
}

TEST(FillLight, ValleyPointsAndTheDiagonalAtZero) {
  CFillLightAdjuster fill;
  int P1, P2, P3;
  // Without valleys the middle point is the centre of the range, and the outer ones lie 0.4 of the
  // way along each half from its lower end: 13000, 31000 and 43000.
  ASSERT_EQ(fill.m_fnDecidePiviotPointX(1000, 61000, 256, {}, P1, P2, P3), S_OK);
  EXPECT_EQ(P2, 31000);
  EXPECT_EQ(P1, static_cast<int>(0.4 * 31000 + 0.6 * 1000 + 0.5));
  EXPECT_EQ(P3, static_cast<int>(0.4 * 61000 + 0.6 * 31000 + 0.5));
  tagValleyInfo v;
  v.nValleyStart = 5000, v.nValley = 20000, v.nValleyEnd = 40000;
  v.dStartRatio = 0.1, v.dValleyRatio = 0.3, v.dEndRatio = 0.6;
  ASSERT_EQ(fill.m_fnDecidePiviotPointX(1000, 61000, 256, {v}, P1, P2, P3), S_OK);
  EXPECT_EQ(P1, 20000);  // the valley's own point
  // The valley's share 0.3 is 0.2 away from one half and the end's share 0.6 only 0.1, so P2 takes
  // nValleyEnd.
  EXPECT_EQ(P2, 40000);  // the point share lies farther from one half than the end share

  ASSERT_EQ(fill.SetCurveStrategy(C1SPLINE_STRATEGY), S_OK);
  ASSERT_EQ(fill.SetBoundary(65535), S_OK);
  const std::vector<int> c = FlatCDF();
  LogCapture log;
  ASSERT_EQ(fill.SetFillLight(0, 1000, 61000, c.data(), 256, {}), S_OK);
  EXPECT_TRUE(log.Contains("dSlope[0]=1.000000, dSlope[1]=1.000000, dSlope[2]=1.000000, dSlope[3]=1.000000"));
  const std::vector<int> t = Table(fill);
  // Only levels inside the given range 1000 to 61000 are held to the diagonal.
  for (int i = 1000; i <= 61000; i += 997) ASSERT_NEAR(t[i], i, 1) << i;
}

TEST(Recovery, CardinalValleyAndRefusals) {
  CRecoveryAdjuster rec;
  ASSERT_EQ(rec.SetBoundary(255), S_OK);
  const std::vector<int> c = FlatCDF();
  ASSERT_EQ(rec.SetRecovery(100, 0, 255, c.data(), 256, {}), S_OK);
  const std::vector<int> t = Table(rec);
  // The point at three quarters of the boundary drops by 0.00075 of the boundary for each unit of
  // amount: 191.25 - 19.125 rounds to 172.
  EXPECT_EQ(t[191], static_cast<int>(0.75 * 255 - 0.00075 * 255 * 100 + 0.5));
  EXPECT_EQ(t[51], 51);
  CRecoveryAdjuster other;
  ASSERT_EQ(other.SetCurveStrategy(CUBICSPLINE_STRATEGY), S_OK);
  EXPECT_EQ(other.SetRecovery(10, 0, 255, c.data(), 256, {}), E_NOTIMPL);
  // Six plain numbers select the five-level overload, which must refuse this strategy as well.
  EXPECT_EQ(other.SetRecovery(10, 0, 0, 0, 0, 0), E_NOTIMPL);

  CRecoveryAdjuster spline;
  ASSERT_EQ(spline.SetCurveStrategy(C1SPLINE_STRATEGY), S_OK);
  ASSERT_EQ(spline.SetBoundary(65535), S_OK);
  tagValleyInfo v;
  v.nValleyStart = 5000, v.nValley = 20000, v.nValleyEnd = 40000;
  v.dStartRatio = 0.1, v.dValleyRatio = 0.3, v.dEndRatio = 0.6;
  // A range whose start equals its end is refused even though a usable valley is passed.
  EXPECT_EQ(spline.SetRecovery(50, 30000, 30000, c.data(), 256, {v}), E_INVALIDARG);
  // Two valleys both below the centre: the right point near the top.
  tagValleyInfo a = v, b = v;
  a.nValley = 8000, a.nValleyEnd = 15000, a.dEndRatio = 0.2;
  b.nValley = 12000, b.nValleyEnd = 30000, b.dEndRatio = 0.5;
  LogCapture log;
  ASSERT_EQ(spline.SetRecovery(50, 1000, 61000, c.data(), 256, {a, b}), S_OK);
  char line[128];
  // The expected text includes the trailing space and newline. The right point lies 2 percent of
  // the range below its top: 61000 - 1200 = 59800.
  std::snprintf(line, sizeof line, "m_fnSetRecoveryC1Spline_ProPhotoRGB nRightCtrlPoint=%d \n",
                static_cast<int>(61000 - 0.02 * 60000 + 0.5));
  EXPECT_TRUE(log.Contains(line));
  // The fixed curve in mode 5: none below 0.
  ASSERT_EQ(spline.SetRecovery(0, 0, 0, 0, 0, 0), S_OK);
  const std::vector<int> flat = Table(spline);
  for (int i = 0; i <= 65535; i += 331) ASSERT_EQ(flat[i], i);
  ASSERT_EQ(spline.SetRecovery(100, 0, 0, 0, 0, 0), S_OK);
  EXPECT_LT(Table(spline)[52300], 52300);
}

TEST(LightAdjusters8, IdentityAtZeroWindowsAndModes) {
  const std::vector<int> c = FlatCDF();
  CFillLightAdjuster8 fill;
  CRecoveryAdjuster8 rec;
  EXPECT_EQ(fill.SetFillLight(10, c.data(), 256, {}), E_NOTIMPL);  // mode 3 is refused
  EXPECT_EQ(rec.SetRecovery(10, c.data(), 256, {}), E_NOTIMPL);
  // The casts give both adjusters one pointer type, which the braced list needs. Strategy and
  // boundary are set before any amount.
  for (CBasicAdjuster* a : {static_cast<CBasicAdjuster*>(&fill), static_cast<CBasicAdjuster*>(&rec)}) {
    ASSERT_EQ(a->SetCurveStrategy(C1SPLINE_STRATEGY), S_OK);
    ASSERT_EQ(a->SetBoundary(65535), S_OK);
  }
  EXPECT_EQ(fill.SetFillLight(100.5, c.data(), 256, {}), E_INVALIDARG);
  ASSERT_EQ(fill.SetFillLight(0, c.data(), 256, {}), S_OK);
  ASSERT_EQ(rec.SetRecovery(0, c.data(), 256, {}), S_OK);
  const std::vector<int> f = Table(fill), r = Table(rec);
  for (int i = 0; i <= 65535; i += 7) {
    ASSERT_NEAR(f[i], i, 1) << i;
    ASSERT_NEAR(r[i], i, 1) << i;
  }
  // Lifting the shadows brightens below the window's end, and the line
  // above it reaches white.
  ASSERT_EQ(fill.SetFillLight(80, c.data(), 256, {}), S_OK);
  const std::vector<int> lifted = Table(fill);
  EXPECT_GT(lifted[3000], 3000);
  EXPECT_EQ(lifted[65535], 65535);
  for (int i = 1; i <= 65535; ++i) ASSERT_GE(lifted[i], lifted[i - 1]) << i;
  // Recovery 100 lowers the white end of the window: R(D - 0.16022 D),
  // shifted to end at white.
  ASSERT_EQ(rec.SetRecovery(100, c.data(), 256, {}), S_OK);
  // The window follows the picture's middle bin, the one where the cumulative count reaches half
  // of all pixels.
  const int g = rec.GetIndexFromInvFunction(static_cast<int>(0.5 * c[255]), c.data(), 256);
  const int W = std::max(10, static_cast<int>(static_cast<float>(255 * std::pow(g / 255.0, 1.8)) + 0.5f));
  const int D = static_cast<int>(65535.0 * (255 - W) / (255 * 0.78) + 0.5);
  // D cancels out, leaving 65535 - 0.16022 D for white. The flat histogram puts D near 60000, so
  // white drops by roughly 9600 levels.
  EXPECT_EQ(Table(rec)[65535], std::min(65535, static_cast<int>(D - 0.16022 * D + 0.5) + 65535 - D));
  // A dark picture's middle bin gives W below 10: held at 10.
  std::vector<int> dark(256, 25600);
  // The counts stay cumulative: 20000 of 25600 pixels sit in bin 0, so half the total, 12800, is
  // already reached there.
  dark[0] = 20000;
  EXPECT_EQ(fill.GetIndexFromInvFunction(12800, dark.data(), 256), 0);
  ASSERT_EQ(fill.SetFillLight(50, dark.data(), 256, {}), S_OK);
  const std::vector<int> d = Table(fill);
  // With W held at 10, D10 is 11682 and F10 is 2570, so the lift is checked at level 1285, inside
  // the narrow window.
  const int D10 = static_cast<int>(65535.0 * 10 / (255 * 0.22) + 0.5), F10 = static_cast<int>(0.22 * D10 + 0.5);
  EXPECT_GT(d[F10 / 2], F10 / 2);
}

}  // namespace
