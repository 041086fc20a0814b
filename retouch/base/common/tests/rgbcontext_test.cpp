/*
 * Checks the colour contexts: their matrices and white points, the hue models, the transfer
 * curves, and the YUV and LAB conversions. Most conversions are tested forward against known
 * values and then back, so an error in one direction shows even if the other is right. The last
 * argument of the HSV, HSL and LAB calls is the full-scale sample value, while YUV takes the
 * chroma offset there. Null arguments must yield E_POINTER together with a log message naming the
 * parameter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "LogCapture.h"
#include "imaging/common/RGBColorContext.h"

TEST(RetouchRGBContext, SRGBMatrixAndWhitePoints) {
  CSRGBColorContext srgb(GAMMA_LINEAR);
  double m[3][3];
  ASSERT_EQ(srgb.GetRGB2XYZTransformMatrix(m), S_OK);
  // The middle row holds the luminance weights and sums to 1, which is why white comes out with Y
  // = 1.
  const double expected[3][3] = {{0.41239079926595934, 0.357584339383878, 0.18048078840183426},
                                 {0.21263900587151027, 0.715168678767756, 0.07219231536073371},
                                 {0.019330818715591825, 0.11919477979462596, 0.9505321522496607}};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(m[r][c], expected[r][c], 1e-12);

  // Every space maps (1, 1, 1) to its white with Y = 1.
  struct Space {
    // The unique_ptr makes Space move-only, so the loop below must take its elements by reference.
    std::unique_ptr<CRGBColorContext> ctx;
    double xw, yw;
  };
  Space spaces[] = {{std::make_unique<CSRGBColorContext>(GAMMA_LINEAR), 0.3127, 0.3290},
                    {std::make_unique<CAdobeRGBColorContext>(GAMMA_LINEAR), 0.3127, 0.3290},
                    {std::make_unique<CAdobeWideGamutRGBColorContext>(GAMMA_LINEAR), 0.3457, 0.3585},
                    {std::make_unique<CCIERGBColorContext>(GAMMA_LINEAR), 1.0 / 3, 1.0 / 3}};
  for (const Space& s : spaces) {
    const double one[3] = {1, 1, 1};
    double xyz[3], back[3];
    ASSERT_EQ(s.ctx->ConvertToXYZ(one, xyz), S_OK);
    // Chromaticity becomes XYZ at Y = 1 through X = x / y and Z = (1 - x - y) / y. For 0.3127,
    // 0.3290 that is about X = 0.9505 and Z = 1.0891.
    EXPECT_NEAR(xyz[0], s.xw / s.yw, 1e-9);
    EXPECT_NEAR(xyz[1], 1.0, 1e-9);
    EXPECT_NEAR(xyz[2], (1 - s.xw - s.yw) / s.yw, 1e-9);
    ASSERT_EQ(s.ctx->ConvertFromXYZ(xyz, back), S_OK);
    for (double v : back) EXPECT_NEAR(v, 1.0, 1e-9);
    double y;
    ASSERT_EQ(s.ctx->GetLuminance(one, &y), S_OK);
    EXPECT_NEAR(y, 1.0, 1e-9);
  }
}

TEST(RetouchRGBContext, HSVAndHSL) {
  CSRGBColorContext ctx(GAMMA_LINEAR);
  double out[3];
  const double red[3] = {65535, 0, 0};
  ASSERT_EQ(ctx.ConvertToHSV(red, out, 65535), S_OK);
  // Hue is in degrees, while saturation and value run from 0 to 1 whatever the full scale of the
  // RGB input.
  EXPECT_DOUBLE_EQ(out[0], 0);
  EXPECT_DOUBLE_EQ(out[1], 1);
  EXPECT_DOUBLE_EQ(out[2], 1);
  const double green[3] = {120, 1, 1};
  ASSERT_EQ(ctx.ConvertFromHSV(green, out, 65535), S_OK);
  EXPECT_DOUBLE_EQ(out[0], 0);
  EXPECT_DOUBLE_EQ(out[1], 65535);
  EXPECT_DOUBLE_EQ(out[2], 0);
  const double grey[3] = {0.4, 0.4, 0.4};
  ASSERT_EQ(ctx.ConvertToHSV(grey, out, 1), S_OK);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 0);
  ASSERT_EQ(ctx.ConvertToHSL(grey, out, 1), S_OK);
  // A grey has no hue. HSL marks this with -1, whereas HSV reports 0, so callers cannot use one
  // test for both models.
  EXPECT_EQ(out[0], -1);
  EXPECT_EQ(out[1], 0);
  // Hue 360 is hue 0.
  const double h0[3] = {0, 0.5, 0.8}, h360[3] = {360, 0.5, 0.8};
  // Both should give 0.8, 0.4, 0.4; a hue of 360 must not fall outside the sector selection.
  double a[3], b[3];
  ctx.ConvertFromHSV(h0, a, 1);
  ctx.ConvertFromHSV(h360, b, 1);
  for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(a[i], b[i]);
  // Round trips through HSV and HSL.
  const double colour[3] = {0.8, 0.3, 0.1};
  for (int model = 0; model < 2; ++model) {
    // In HSV the colour is about (17.14, 0.875, 0.8): the hue is 60 * (0.3 - 0.1) / (0.8 - 0.1).
    double mid[3], back[3];
    if (model == 0) {
      ctx.ConvertToHSV(colour, mid, 1);
      ctx.ConvertFromHSV(mid, back, 1);
    } else {
      ctx.ConvertToHSL(colour, mid, 1);
      ctx.ConvertFromHSL(mid, back, 1);
    }
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[i], colour[i], 1e-12) << model;
  }
}

TEST(RetouchRGBContext, CurvesYUVAndLAB) {
  CSRGBColorContext ctx(GAMMA_SPACE);
  // The first two samples lie on either side of the switch between curve branches: 0.003 * 12.92 =
  // 0.03876, but 0.00304 already takes the power form. At that point the branches differ by about
  // 1e-5, far more than the 1e-12 tolerance, so moving the switch above 0.00304 fails the test.
  const double in[3] = {0.003, 0.00304, 1.0};
  double out[3];
  ASSERT_EQ(ctx.GammaEncode(in, out), S_OK);
  EXPECT_NEAR(out[0], 0.03876, 1e-12);                            // linear branch
  EXPECT_NEAR(out[1], 1.055 * std::pow(0.00304, 1 / 2.4) - 0.055, 1e-12);  // power branch
  // The const form is the general curve: GAMMA_SPACE copies there.
  ASSERT_EQ(static_cast<const CRGBColorContext&>(ctx).GammaEncode(in, out), S_OK);
  EXPECT_EQ(out[0], 0.003);
  CAdobeRGBColorContext adobe(GAMMA_SPACE);
  const double half[3] = {0.5, 0.5, 0.5};
  ASSERT_EQ(adobe.GammaDecode(half, out), S_OK);
  // The exponent is exactly 563 / 256, the Adobe RGB gamma, not a rounded 2.2.
  EXPECT_NEAR(out[0], std::pow(0.5, 2.19921875), 1e-15);

  // YUV with offset 128 stays within 0..256 whatever the input.
  const double yuv[3] = {250, 10, 250};
  ASSERT_EQ(ctx.ConvertFromYUV(yuv, out, 128), S_OK);
  for (double v : out) {
    EXPECT_GE(v, 0);
    // The upper limit is twice the offset, 256, so a result may exceed 255 and needs its own
    // limiting before it is stored in a byte.
    EXPECT_LE(v, 256);
  }
  const double rgb[3] = {200, 100, 50};
  double y[3], back[3];
  ASSERT_EQ(ctx.ConvertToYUV(rgb, y, 128), S_OK);
  ASSERT_EQ(ctx.ConvertFromYUV(y, back, 128), S_OK);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[i], rgb[i], 1.0);

  // White: L near 100, a and b near but not exactly 0 (the 0.95 weight).
  const double white[3] = {255, 255, 255};
  double lab[3];
  ASSERT_EQ(ctx.ConvertToLAB(white, lab, 255), S_OK);
  EXPECT_NEAR(lab[0], 100, 0.01);
  EXPECT_NEAR(lab[1], 0, 0.1);
  EXPECT_NEAR(lab[2], 0, 0.1);
  // Pins the slight tint of white; replacing the weight by an exact white point would break this
  // check.
  EXPECT_NE(lab[2], 0);
  ASSERT_EQ(ctx.ConvertFromLAB(lab, back, 255), S_OK);
  for (double v : back) EXPECT_NEAR(v, 255, 0.5);
}

TEST(RetouchRGBContext, LogsAndNullPointers) {
  LogCapture log;
  { CCIERGBColorContext cie(GAMMA_LINEAR); }
  { CSRGBColorContext quiet(GAMMA_LINEAR); }
  const auto lines = log.Lines();
  // Only the CIE context logs its construction and destruction; the sRGB one stays silent.
  // Asserting the count first also protects the indexing below.
  ASSERT_EQ(lines.size(), 2u);
  // The object's address varies between runs, so just the text around it is matched.
  EXPECT_NE(lines[0].find("CCIERGBColorContext (0x"), std::string::npos);
  EXPECT_NE(lines[0].find(")::CCIERGBColorContext ()\n"), std::string::npos);
  EXPECT_NE(lines[1].find(")::~CCIERGBColorContext ()\n"), std::string::npos);
  log.Clear();
  CSRGBColorContext ctx(GAMMA_LINEAR);
  double v[3] = {};
  EXPECT_EQ(ctx.ConvertToHSV(nullptr, v, 1), E_POINTER);
  EXPECT_EQ(ctx.ConvertFromLAB(v, nullptr, 1), E_POINTER);
  EXPECT_EQ(ctx.GammaEncode(v, nullptr), E_POINTER);
  EXPECT_EQ(ctx.GetRGB2XYZTransformMatrix(nullptr), E_POINTER);
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] RGB is nullptr!"));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] gammaRGB is nullptr!"));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] Matrix is nullptr!"));
  int h, s, l;
  BYTE r, g, b;
  // The first call fills h, s and l, which the second turns back into bytes, so the order matters.
  EXPECT_EQ(ctx.FastConvertToHSL(255, 0, 0, h, s, l), S_OK);
  EXPECT_EQ(ctx.FastConvertFromHSL(h, s, l, r, g, b), S_OK);
  EXPECT_EQ(r, 255);
}
