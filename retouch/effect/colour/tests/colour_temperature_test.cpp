#include <gtest/gtest.h>

#include <cmath>

#include <vector>

#include "LogCapture.h"
#include "retouch/effect/colour/ColorTemperature.h"
#include "WhiteBalanceImage.h"
#include "WhiteBalanceRecord.h"
namespace {


TEST(ColorTemperature, EqualWhitesGiveIdentityAndIdentityCurve) {
  CColorTemperature effect;
  CWhiteBalanceSetting s(Record(5000, 0, 5000, 0));
  CWhiteBalanceData data;
  ASSERT_EQ(S_OK, effect.GenerateEffectData(&s, &data));
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(i == j ? 1.0 : 0.0, data.dTransformMatrix[i][j], 1e-6);
  EXPECT_DOUBLE_EQ(1.0, data.dGain);
  for (int x : {0, 18820, 40000, 65535}) EXPECT_EQ(x, data.toneCorrection.CalculateMappingValue(x));
}

TEST(ColorTemperature, GainThreeCurve) {
  CBasicAdjuster curve(C1SPLINE_STRATEGY, RGB_STRATEGY);
  ASSERT_EQ(S_OK, CColorTemperature::m_fnGenerateToneCorrectionTable(3.0, curve));
  EXPECT_EQ(56459, curve.CalculateMappingValue(18820));
  EXPECT_EQ(65535, curve.CalculateMappingValue(65535));
  // The end slope is 0.1: the last hundred levels rise by about ten.
  const int rise = curve.CalculateMappingValue(65535) - curve.CalculateMappingValue(65435);
  EXPECT_NEAR(10, rise, 2);
}

TEST(ColorTemperature, GenerationRefusesBadInput) {
  CColorTemperature effect;
  CWhiteBalanceData data;
  const struct {
    int wpT, t, n;
  } bad[] = {{5000, 1999, 0}, {5000, 50001, 0}, {5000, 6500, 301}, {5000, 6500, -301},
             // white points outside the spline model's range
             {1600, 6500, 0}, {60000, 6500, 0}};
  for (const auto& b : bad) {
    CWhiteBalanceSetting s(Record(b.wpT, 0, b.t, b.n));
    EXPECT_EQ(E_INVALIDARG, effect.GenerateEffectData(&s, &data)) << b.wpT << " " << b.t << " " << b.n;
    double m[3][3];
    EXPECT_EQ(E_INVALIDARG, effect.GenerateTransformMatrixProPhotoRGB(s, m));
  }
  CWhiteBalanceSetting ok(Record(5000, 0, 6500, 0));
  EXPECT_EQ(E_POINTER, effect.GenerateEffectData(nullptr, &data));
  EXPECT_EQ(E_POINTER, effect.GenerateEffectData(&ok, nullptr));
  ok.nSettingID = 2;
  EXPECT_EQ(E_INVALIDARG, effect.GenerateEffectData(&ok, &data));
}

TEST(ColorTemperature, ProPhotoMatrixNeutralisesTheChosenWhite) {
  // A grey lit at 3000 K, corrected by choosing 3000 K against a 5000 K
  // white point, comes out neutral (D50 grey of the working space).
  CColorTemperature effect;
  CWhiteBalanceSetting s(Record(5000, 0, 3000, 0));
  double m[3][3];
  ASSERT_EQ(S_OK, effect.GenerateTransformMatrixProPhotoRGB(s, m));
  double XYZ3000[3];
  ASSERT_EQ(S_OK, CColorTemperature::m_fnCorColorTemptoXYZNew(3000, 0, XYZ3000));
  const double toPro[3][3] = {
      {1.3459433, -0.2556075, -0.0511118}, {-0.5445989, 1.5081673, 0.0205351}, {0, 0, 1.2118128}};
  double rgb[3], out[3];
  for (int k = 0; k < 3; ++k) rgb[k] = toPro[k][0] * XYZ3000[0] + toPro[k][1] * XYZ3000[1] + toPro[k][2] * XYZ3000[2];
  for (int k = 0; k < 3; ++k) out[k] = m[k][0] * rgb[0] + m[k][1] * rgb[1] + m[k][2] * rgb[2];
  double XYZ5000[3];
  ASSERT_EQ(S_OK, CColorTemperature::m_fnCorColorTemptoXYZNew(5000, 0, XYZ5000));
  double ref[3];
  for (int k = 0; k < 3; ++k) ref[k] = toPro[k][0] * XYZ5000[0] + toPro[k][1] * XYZ5000[1] + toPro[k][2] * XYZ5000[2];
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(ref[k], out[k], 1e-6);
}

TEST(ColorTemperature, PlainMatrixIgnoresTheWhitePoint) {
  CColorTemperature effect;
  double a[3][3], b[3][3];
  ASSERT_EQ(S_OK, effect.GenerateTransformMatrix(CWhiteBalanceSetting(Record(5000, 0, 6500, 20)), a));
  ASSERT_EQ(S_OK, effect.GenerateTransformMatrix(CWhiteBalanceSetting(Record(3000, 40, 6500, 20)), b));
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(a[i][j], b[i][j]);
  EXPECT_EQ(E_INVALIDARG, effect.GenerateTransformMatrix(CWhiteBalanceSetting(Record(5000, 0, 1000, 0)), a));
  EXPECT_EQ(S_OK, effect.GetTemperatureEffectMatrix(CWhiteBalanceSetting(Record(5000, 0, 1000, 0)), a));
}

TEST(ColorTemperature, PassUsesEachBuffersStrideAndKeepsAlpha) {
  CColorTemperature effect;
  CWhiteBalanceSetting s(Record(5000, 0, 4000, 30));
  CWhiteBalanceData data;
  ASSERT_EQ(S_OK, effect.GenerateEffectData(&s, &data));
  Image src(3, 2, 12), dst(3, 2, 20), ref(3, 2, 12);
  const int colours[6][3] = {{1000, 2000, 3000}, {65535, 65535, 65535}, {0, 0, 0},
                             {30000, 12000, 500}, {18820, 18820, 18820}, {40000, 50000, 60000}};
  for (int i = 0; i < 6; ++i) src.Set(i % 3, i / 3, colours[i][0], colours[i][1], colours[i][2]);
  for (int i = 0; i < 6; ++i) dst.Set(i % 3, i / 3, 0, 0, 0, 99);
  ASSERT_EQ(S_OK, effect.TemperatureMatrixMultiplyProPhotoRGB(src.buf, dst.buf, &data));
  ASSERT_EQ(S_OK, effect.TemperatureMatrixMultiplyProPhotoRGB(src.buf, ref.buf, &data));
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      for (int k = 0; k < 3; ++k) EXPECT_EQ(ref.At(x, y)[k], dst.At(x, y)[k]) << x << "," << y;
      EXPECT_EQ(99, dst.At(x, y)[3]);
    }
  // The padding past each destination row is not written.
  for (int y = 0; y < 2; ++y)
    for (int i = 12; i < 20; ++i) EXPECT_EQ(0, dst.pixels[y * 20 + i]);
  EXPECT_NE(ref.At(0, 0)[2], 3000);
}

TEST(ColorTemperature, PassRefusesMissingPiecesAndSmallDestinations) {
  CColorTemperature effect;
  CWhiteBalanceData data;
  CWhiteBalanceSetting s(Record(5000, 0, 4000, 0));
  ASSERT_EQ(S_OK, effect.GenerateEffectData(&s, &data));
  Image src(4, 4, 16), small(3, 4, 16);
  EXPECT_EQ(E_INVALIDARG, effect.TemperatureMatrixMultiplyProPhotoRGB(src.buf, small.buf, &data));
  EXPECT_EQ(E_POINTER, effect.TemperatureMatrixMultiplyProPhotoRGB(src.buf, src.buf, nullptr));
  tagPixelBuffer none;
  EXPECT_EQ(E_POINTER, effect.TemperatureMatrixMultiplyProPhotoRGB(none, src.buf, &data));
  EXPECT_EQ(E_POINTER, effect.TemperatureMatrixMultiplyProPhotoRGB(src.buf, none, &data));
}

TEST(ColorTemperature, AutoWhiteBalanceCases) {
  CColorTemperature effect;
  double t = -1, n = -1;
  {
    // R and B already carry G's sums and maxima: the tables stay identity.
    Image img(4, 2, 16);
    const int levels[8] = {1000, 9000, 20000, 40000, 5000, 30000, 60000, 12000};
    for (int i = 0; i < 8; ++i) img.Set(i % 4, i / 4, levels[i], levels[i], levels[i]);
    img.buf.nChannelBoundary = 65535;
    ASSERT_EQ(S_OK, effect.GetAutoWhiteBalance(img.buf, &t, &n));
    double exp_t, exp_n;
    const double half = 32768.0 / 65535;
    const double grey[3] = {half, 0.5, half};
    const double m[3][3] = {{0.7976749, 0.1351917, 0.0313534}, {0.2880402, 0.7118741, 0.0000857}, {0, 0, 0.82521}};
    double XYZ[3];
    for (int k = 0; k < 3; ++k) XYZ[k] = m[k][0] * grey[0] + m[k][1] * grey[1] + m[k][2] * grey[2];
    ASSERT_EQ(S_OK, CColorTemperature::m_fnXYZtoCorColorTempNew(XYZ, &exp_t, &exp_n));
    EXPECT_DOUBLE_EQ(exp_t, t);
    EXPECT_DOUBLE_EQ(exp_n, n);
  }
  {
    // One pixel: the guard collapses both tables and the grey point is
    // (1, 0.5, 1).
    LogCapture log;
    Image img(1, 1, 4);
    img.Set(0, 0, 20000, 30000, 10000);
    ASSERT_EQ(S_OK, effect.GetAutoWhiteBalance(img.buf, &t, &n));
    EXPECT_TRUE(log.Contains("White Point RGB (+1.000000, +0.500000, +1.000000)"));
  }
  {
    // Levels above the buffer's boundary are read as the boundary, inside
    // the tables; a boundary that is not positive gives no estimate.
    Image img(2, 2, 8);
    img.Set(0, 0, 60000, 200, 65535);
    img.Set(1, 1, 100, 50000, 40);
    img.buf.nChannelBoundary = 255;
    ASSERT_EQ(S_OK, effect.GetAutoWhiteBalance(img.buf, &t, &n));
    EXPECT_TRUE(t >= 2000 && t <= 50000);
    img.buf.nChannelBoundary = 0;
    t = n = 5;
    EXPECT_EQ(S_OK, effect.GetAutoWhiteBalance(img.buf, &t, &n));
    EXPECT_EQ(5, t);
  }
  {
    Image img(2, 2, 8);
    img.buf.eColorSpace = sRGB_SPACE;
    t = n = 5;
    EXPECT_EQ(E_NOTIMPL, effect.GetAutoWhiteBalance(img.buf, &t, &n));
    EXPECT_EQ(5, t);
  }
  {
    // A channel that is uniform over several pixels has no quadratic: the
    // pass keeps that channel's identity instead of dividing by zero.
    Image img(3, 1, 12);
    img.Set(0, 0, 20000, 10000, 1000);
    img.Set(1, 0, 20000, 30000, 40000);
    img.Set(2, 0, 20000, 50000, 9000);
    LogCapture log;
    ASSERT_EQ(S_OK, effect.GetAutoWhiteBalance(img.buf, &t, &n));
    EXPECT_TRUE(log.Contains("White Point RGB (+0.500008,"));
    EXPECT_TRUE(t >= 2000 && t <= 50000);
  }
}

TEST(ColorTemperature, DroppersFindTheWhiteAndFallBack) {
  CColorTemperature effect;
  // The colour that the matrix of 3500 K / tint -10 makes neutral: the
  // search lands on that pair from the first estimate, to its 50 K step and
  // the tint that step trades against.
  double m[3][3];
  ASSERT_EQ(S_OK, effect.GenerateTransformMatrixProPhotoRGB(CWhiteBalanceSetting(Record(5000, 0, 3500, -10)), m));
  const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                     m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                     m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  // rgb = m^-1 · (k, k, k), by Cramer's rule.
  const double k = 30000;
  double rgb[3];
  for (int c = 0; c < 3; ++c) {
    double a[3][3];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) a[i][j] = j == c ? k : m[i][j];
    rgb[c] = (a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
              a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0])) /
             det;
  }
  double t = 0, n = 0;
  ASSERT_EQ(S_OK, effect.GetDropperWhiteBalanceProPhotoRGB(rgb, 5000, 0, t, n, 65535));
  EXPECT_NEAR(3500, t, 50);
  EXPECT_NEAR(-10, n, 2.5);
  // Black: the caller's white point and a failure code.
  LogCapture log;
  const double black[3] = {0, 0, 0};
  EXPECT_LT(effect.GetDropperWhiteBalanceProPhotoRGB(black, 5200, 7, t, n, 65535), 0);
  EXPECT_EQ(5200, t);
  EXPECT_EQ(7, n);
  EXPECT_TRUE(log.Contains("[Dropper Error] use default WB"));
  EXPECT_EQ(E_POINTER, effect.GetDropperWhiteBalanceProPhotoRGB(nullptr, 5200, 7, t, n, 65535));
  // Values no integer holds, refused before the search casts them.
  const double huge[3] = {1e300, 100, 100};
  EXPECT_EQ(E_INVALIDARG, effect.GetDropperWhiteBalanceProPhotoRGB(huge, 5200, 7, t, n, 65535));
  EXPECT_EQ(E_INVALIDARG, effect.GetDropperWhiteBalanceProPhotoRGB(rgb, 1e300, 7, t, n, 65535));
  EXPECT_EQ(E_INVALIDARG, effect.GetDropperWhiteBalanceProPhotoRGB(rgb, 5200, -1e300, t, n, 65535));
  // The plain dropper answers 0 for a null colour and writes nothing.
  t = n = 11;
  EXPECT_EQ(S_OK, effect.GetDropperWhiteBalance(nullptr, t, n, 255));
  EXPECT_EQ(11, t);
  const double warm[3] = {200, 150, 100};
  EXPECT_EQ(S_OK, effect.GetDropperWhiteBalance(warm, t, n, 255));
  EXPECT_TRUE(t >= 2000 && t < 5000) << t;
}

}  // namespace
