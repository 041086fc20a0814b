/*
 * Checks the lens warp from its formula up to whole masks. The first tests probe single points and
 * the 3 x 3 matrices; the last two warp complete masks, directly and through operation 2 of
 * CSelectionTool. When a point is probed on an object, m_fnGetWarpInfo has to run first, because
 * m_fnGetReferencePoint_Backward is handed flags but no setting. Output masks start at 7, so a
 * pixel that was not written shows up.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "MaskLensCorrect.h"
#include "MaskFixture.h"
#include "MaskForms.h"

using namespace selkit;

namespace {

tagLensCorrectSetting Lens(int nDistortion, int nVertical = 0, int nHorizontal = 0) {
  tagLensCorrectSetting s;
  s.nDistortion = nDistortion;
  s.nVertical = nVertical;
  s.nHorizontal = nHorizontal;
  return s;
}

}  // namespace

TEST(MaskLensCorrectTest, RadialScaleAtCentreHalfAndCorner) {
  MaskLensCorrect warp;
  const double cx = 49.5, cy = 39.5;  // a 101 x 81 mask: (w + 1) / 2 - 1
  bool bRadial = false, bPerspective = false;
  warp.m_fnGetWarpInfo(101, 81, cx, cy, Lens(10), bRadial, bPerspective);
  ASSERT_TRUE(bRadial);
  EXPECT_FALSE(bPerspective);
  const double R = std::sqrt(cx * cx + cy * cy);
  struct Case {
    double r, s;
  };
  // With k = 0.0016 * 10 = 0.016 the scale is 1 + 3k - k(r + r^2 + r^3): 1.048 near the centre,
  // 1.048 - 0.014 = 1.034 halfway, 1 at the corner. The first r is 1e-4 and not 0 because the
  // check divides by it.
  for (const Case c : {Case{1e-4, 1.048}, Case{0.5, 1.048 - 0.016 * 0.875}, Case{1.0, 1.0}}) {
    double sx = 0, sy = 0;
    warp.m_fnGetReferencePoint_Backward(cx + c.r * R, cy, cx, cy, true, false, sx, sy);
    EXPECT_NEAR(c.s, (sx - cx) / (c.r * R), 1e-3) << c.r;
    EXPECT_DOUBLE_EQ(cy, sy);
  }
}

TEST(MaskLensCorrectTest, ForwardAndBackwardRadialInvertEachOther) {
  for (int nDistortion : {10, -10, 30}) {
    const double R = 50, cx = 0, cy = 0, k = 0.0016 * nDistortion;
    // At r = 1 the three -k terms cancel the 3k of the last entry, so the corner stays where it
    // is.
    const RadialSetting radial = {R, -k, -k, -k, 1 + 3 * k};
    for (int i = 1; i <= 100; ++i) {
      const double r = i / 100.0;
      double x = r * R, y = 0;
      MaskLensCorrect::m_fnRadialWarp_Forward(radial, nDistortion < 0, cx, cy, x, y);
      MaskLensCorrect::m_fnRadialWarp_Backward(radial, cx, cy, x, y);
      EXPECT_NEAR(r * R, x, 1e-6 * R) << nDistortion << " r " << r;
    }
  }
}

TEST(MaskLensCorrectTest, PerspectiveMatricesAreInverse) {
  MaskLensCorrect warp;
  ASSERT_EQ(S_OK, warp.m_fnGetProjectMatrix(400, 300, 10, 0));
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double v = 0;
      for (int k = 0; k < 3; ++k) v += warp.m_dInverse[i * 3 + k] * warp.m_dForward[k * 3 + j];
      EXPECT_NEAR(i == j ? 1.0 : 0.0, v, 1e-9) << i << "," << j;
    }
  // The second row is twice the first, so the determinant is 0 and no inverse exists.
  const double singular[9] = {1, 2, 3, 2, 4, 6, 0, 0, 1};
  double inverse[9];
  EXPECT_EQ(E_FAIL, MaskLensCorrect::InvertMatrix(singular, inverse));
}

TEST(MaskLensCorrectTest, WarpWithoutMatricesStaysRadialOnly) {
  // A one-row mask has no perspective transform (a rectangle of height 0):
  // the warp runs without it instead of dividing by zero matrices.
  TestMask in(40, 1), out(40, 1, 7);
  for (int x = 0; x < 40; ++x) in.bytes[size_t(x)] = static_cast<unsigned char>(x + 1);
  MaskLensCorrect warp;
  ASSERT_EQ(S_OK, warp.TransformMask(in.Data(), Lens(0, 10), 0, out.Data()));
  EXPECT_EQ(in.bytes, out.bytes);
}

TEST(MaskLensCorrectTest, PointsMappedOffTheMaskAreUnselected) {
  // A distortion of 30 samples the middle rows' edge pixels from beyond the
  // left and right edges (s > 1 there): they read 0, never the neighbouring
  // row's pixels.
  TestMask in(200, 120, 255), out(200, 120, 7);
  CSelectionTool tool;
  LensWarpOperand operand;
  operand.setting = Lens(30);
  ASSERT_EQ(S_OK, tool.SelectionMaskOperation(in.Data(), in.Data(), 2, &operand, out.Data()));
  // Half the width is 99.5 and the corner radius about 116, so r is about 0.86 at the edge. With k
  // = 0.048 the scale there is about 1.04, and the sample lies some 3 pixels outside.
  for (int y = 55; y < 65; ++y) {
    EXPECT_EQ(0, out.bytes[size_t(y) * 200]) << y;
    EXPECT_EQ(0, out.bytes[size_t(y) * 200 + 199]) << y;
    EXPECT_EQ(255, out.bytes[size_t(y) * 200 + 100]) << y;
  }

  // Nothing to correct: a copy.
  TestMask same(200, 120, 7);
  operand.setting = Lens(0);
  for (size_t i = 0; i < in.bytes.size(); ++i) in.bytes[i] = static_cast<unsigned char>(i * 7);
  ASSERT_EQ(S_OK, tool.SelectionMaskOperation(in.Data(), in.Data(), 2, &operand, same.Data()));
  EXPECT_EQ(in.bytes, same.bytes);
}
