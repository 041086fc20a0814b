#include <gtest/gtest.h>

#include <cfloat>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "LogCapture.h"
#include "retouch/effect/colour/ColorTemperature.h"

namespace {

using CT = CColorTemperature;

double U(const double* XYZ) { return 4 * XYZ[0] / (XYZ[0] + 15 * XYZ[1] + 3 * XYZ[2]); }
double V(const double* XYZ) { return 6 * XYZ[1] / (XYZ[0] + 15 * XYZ[1] + 3 * XYZ[2]); }

TEST(ColourTables, DerivedColumnsOfTheTellingRows) {
  const double(*d)[7] = CT::TemperatureData();
  const struct {
    int row;
    double c, cu, cv, dist;
  } rows[] = {{1, 0.31192, 0.401754, 0.209558, 0.228157},
              {19, 0.958441, 0.296407, 0.226879, 0.12912},
              {30, 39.632108, 0.341514, -0.137166, 0.497695}};
  for (const auto& r : rows) {
    EXPECT_NEAR(r.c, d[r.row][3], 5e-7) << r.row;
    EXPECT_NEAR(r.cu, d[r.row][4], 5e-7) << r.row;
    EXPECT_NEAR(r.cv, d[r.row][5], 5e-7) << r.row;
    EXPECT_NEAR(r.dist, d[r.row][6], 5e-7) << r.row;
  }
  EXPECT_NEAR(0.307348, d[0][3], 5e-7);
  EXPECT_EQ(DBL_MIN, d[0][4]);
  EXPECT_EQ(DBL_MIN, d[0][6]);
  EXPECT_EQ(0.24792, d[19][0]);
  EXPECT_EQ(DBL_MIN, CT::ReciprocalTemperatures()[0]);
  EXPECT_EQ(0.0, CT::ReciprocalTemperatures()[31]);
  EXPECT_DOUBLE_EQ(600e-6, CT::ReciprocalTemperatures()[30]);
}

TEST(ColourTables, SplineRangeAndBracketing) {
  double XYZ[3] = {7, 7, 7};
  EXPECT_EQ(S_OK, CT::m_fnCorColorTemptoXYZNew(1666.7, 0, XYZ));
  double keep[3] = {7, 7, 7};
  EXPECT_EQ(E_INVALIDARG, CT::m_fnCorColorTemptoXYZNew(1666.69, 0, keep));
  EXPECT_EQ(7, keep[0]);
  // White points beyond the model's range are refused, not extrapolated.
  EXPECT_EQ(E_INVALIDARG, CT::m_fnCorColorTemptoXYZNew(50001, 0, keep));
  EXPECT_EQ(E_POINTER, CT::m_fnCorColorTemptoXYZNew(5000, 0, nullptr));
  double xyz[3];
  EXPECT_EQ(E_INVALIDARG, CT::m_fnCorColorTemptoXYZ(1666.69, 0, xyz));
  EXPECT_EQ(S_OK, CT::m_fnCorColorTemptoXYZ(1666.7, 0, xyz));
}

TEST(ColourTables, BracketFailureLogsTheTableException) {
  LogCapture log;
  double xyz[3];
  // Every finite temperature from 1666.7 K up has a bracket; an infinite
  // one lies below the first reciprocal.
  EXPECT_EQ(E_INVALIDARG, CT::m_fnCorColorTemptoXYZ(INFINITY, 0, xyz));
  EXPECT_TRUE(log.Contains("TEMPERATUREDATA_SIZE Exception"));
}

// The locus point of the cubic formulas, without tint.
void LocusXY(double T, double& x, double& y) {
  double XYZ[3];
  ASSERT_EQ(S_OK, CT::m_fnCorColorTemptoXYZNew(T, 0, XYZ));
  const double s = XYZ[0] + XYZ[1] + XYZ[2];
  x = XYZ[0] / s;
  y = XYZ[1] / s;
}

TEST(ColourModels, FormulaRangesAtTheirEnds) {
  const struct {
    double T, x, y;
  } cases[] = {
      // 4000 K: the low x formula, the middle y formula.
      {4000, -2.661239e8 / 64e9 - 234358 / 16e6 + 877.6956 / 4000 + 0.17991, 0},
      // 2222 K: the low y formula.
      {2222, -2.661239e8 / std::pow(2222.0, 3) - 234358 / std::pow(2222.0, 2) + 877.6956 / 2222 + 0.17991, 0},
  };
  for (auto c : cases) {
    const double x3 = c.x * c.x * c.x, x2 = c.x * c.x;
    c.y = c.T == 4000 ? -0.9549476 * x3 - 1.37418593 * x2 + 2.09137015 * c.x - 0.16748867
                      : -1.1063814 * x3 - 1.3481102 * x2 + 2.18555832 * c.x - 0.20219683;
    double x, y;
    LocusXY(c.T, x, y);
    EXPECT_NEAR(c.x, x, 1e-12) << c.T;
    EXPECT_NEAR(c.y, y, 1e-12) << c.T;
  }
}

TEST(ColourModels, GreenTintIsCappedByTheLine) {
  double XYZ[3];
  ASSERT_EQ(S_OK, CT::m_fnCorColorTemptoXYZNew(2000, 300, XYZ));
  EXPECT_NEAR(0.3936 - 0.0857 * U(XYZ), V(XYZ), 1e-12);
  EXPECT_EQ(1.0, XYZ[1]);
}

TEST(ColourModels, SplineRoundTrip) {
  // The forward cubic and the inverse over the isotemperature lines are two
  // fits of one locus: away from the green cap they agree to within
  // kMired reciprocal megakelvin and kTint tint units.
  constexpr double kMired = 2.5, kTint = 1.5;
  int checked = 0;
  double worstT = 0, worstN = 0;
  for (double T = 2000; T <= 50000; T *= 1.13) {
    for (int tint = -300; tint <= 300; tint += 50) {
      double XYZ[3], t = 0, n = 0;
      ASSERT_EQ(S_OK, CT::m_fnCorColorTemptoXYZNew(T, tint, XYZ));
      if (V(XYZ) >= 0.3936 - 0.0857 * U(XYZ) - 1e-9) continue;
      ASSERT_EQ(S_OK, CT::m_fnXYZtoCorColorTempNew(XYZ, &t, &n));
      worstT = std::max(worstT, 1e6 * std::fabs(1 / t - 1 / T));
      worstN = std::max(worstN, std::fabs(n - tint));
      ++checked;
    }
  }
  EXPECT_LT(worstT, kMired);
  EXPECT_LT(worstN, kTint);
  EXPECT_GT(checked, 200);
  std::printf("round trip: worst %.3f mired, %.3f tint over %d pairs\n", worstT, worstN, checked);
}

TEST(ColourModels, InverseClampsAndRefusesBlack) {
  double t = 0, n = 0;
  // A white point bluer than every line ends at the upper end.
  const double uv[2] = {0.17, 0.24};
  double xyz[3];
  ASSERT_EQ(S_OK, CT::m_fnUVtoXYZ(uv, xyz));
  const double XYZ[3] = {xyz[0] / xyz[1], 1, xyz[2] / xyz[1]};
  ASSERT_EQ(S_OK, CT::m_fnXYZtoCorColorTempNew(XYZ, &t, &n));
  EXPECT_EQ(50000, t);
  // Far off the locus the tint holds at its end.
  double green[3];
  ASSERT_EQ(S_OK, CT::m_fnCorColorTemptoXYZNew(6500, 0, green));
  const double uvG[2] = {U(green) - 0.03, V(green) + 0.08};
  ASSERT_EQ(S_OK, CT::m_fnUVtoXYZ(uvG, xyz));
  const double G[3] = {xyz[0] / xyz[1], 1, xyz[2] / xyz[1]};
  ASSERT_EQ(S_OK, CT::m_fnXYZtoCorColorTempNew(G, &t, &n));
  EXPECT_EQ(300, n);
  // Deep red past 2000 K.
  ASSERT_EQ(S_OK, CT::m_fnCorColorTemptoXYZNew(1700, 0, green));
  ASSERT_EQ(S_OK, CT::m_fnXYZtoCorColorTempNew(green, &t, &n));
  EXPECT_EQ(2000, t);
  const double black[3] = {0, 0, 0};
  t = n = 42;
  EXPECT_EQ(E_INVALIDARG, CT::m_fnXYZtoCorColorTempNew(black, &t, &n));
  EXPECT_EQ(42, t);
  EXPECT_EQ(E_POINTER, CT::m_fnXYZtoCorColorTempNew(black, nullptr, &n));
}

TEST(ColourModels, TableModelOnTheCrossingPointAndBack) {
  // Fraction -1 is the crossing point of the upper bracketing row.
  double xyz[3];
  ASSERT_EQ(S_OK, CT::m_fnCorColorTemptoXYZ(3000, -1, xyz));
  const double(*d)[7] = CT::TemperatureData();
  const double u = 4 * xyz[0] / (-2 * xyz[0] + 12 * xyz[1] + 3);
  const double v = 6 * xyz[1] / (-2 * xyz[0] + 12 * xyz[1] + 3);
  EXPECT_NEAR(d[20][4], u, 1e-12);  // 1/3000 K lies between rows 19 and 20
  EXPECT_NEAR(d[20][5], v, 1e-12);
  EXPECT_NEAR(1.0, xyz[0] + xyz[1] + xyz[2], 1e-12);
  for (double T : {2500.0, 4000.0, 6500.0, 12000.0}) {
    ASSERT_EQ(S_OK, CT::m_fnCorColorTemptoXYZ(T, 0.01, xyz));
    double t = 0, f = 0;
    ASSERT_EQ(S_OK, CT::m_fnXYZtoCorColorTemp(xyz, &t, &f));
    EXPECT_NEAR(T, t, T * 0.01) << T;
  }
}

TEST(ColourModels, AdaptationOfEqualWhitesIsTheIdentity) {
  CColorTemperature effect;
  double white[3], M[3][3], gain = 0;
  ASSERT_EQ(S_OK, CT::m_fnCorColorTemptoXYZNew(5000, 0, white));
  ASSERT_EQ(S_OK, effect.m_fnGetChromaticAdaptationTransformMatrix(white, white, M, &gain));
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(i == j ? 1.0 : 0.0, M[i][j], 1e-6);
  EXPECT_DOUBLE_EQ(1.0, gain);
  // A target darker in every cone: the gain is the reciprocal of the
  // smallest ratio, held at 3.
  const double dark[3] = {white[0] * 0.5, white[1] * 0.5, white[2] * 0.5};
  ASSERT_EQ(S_OK, effect.m_fnGetChromaticAdaptationTransformMatrix(white, dark, M, &gain));
  EXPECT_NEAR(2.0, gain, 1e-9);
  const double darker[3] = {white[0] * 0.1, white[1] * 0.1, white[2] * 0.1};
  ASSERT_EQ(S_OK, effect.m_fnGetChromaticAdaptationTransformMatrix(white, darker, M, &gain));
  EXPECT_EQ(3.0, gain);
  EXPECT_EQ(E_POINTER, effect.m_fnGetChromaticAdaptationTransformMatrix(nullptr, white, M, &gain));
}

}  // namespace
