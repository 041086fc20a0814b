// Perspective coefficients: corners land on the quadrangle, degenerate
// input is refused and leaves the output alone. Backward warps of planar
// images.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/ImagePrimitives.h"

namespace {

// Applies a 3 x 3 matrix to a point in homogeneous coordinates: the third row gives the divisor n
// for both results. The caller must keep n away from zero, as nothing here checks it.
void Map(const double c[3][3], double x, double y, double& X, double& Y) {
  const double n = c[2][0] * x + c[2][1] * y + c[2][2];
  X = (c[0][0] * x + c[0][1] * y + c[0][2]) / n;
  Y = (c[1][0] * x + c[1][1] * y + c[1][2]) / n;
}

TEST(GetPerspectiveTransform, CornersLandOnTheQuadrangle) {
  const IppiRect roi = {250, 120, 500, 300};
  const double quad[4][2] = {{240.5, 131.25}, {760.0, 110.0}, {731.75, 421.0}, {262.0, 409.5}};
  double c[3][3];
  ASSERT_EQ(ippiGetPerspectiveTransform(roi, quad, c), ippStsNoErr);
  // The matrix is only defined up to a common factor. The exact comparison pins the scale to a
  // last coefficient of 1.
  EXPECT_EQ(c[2][2], 1.0);
  // The corners are the first and last pixels of the rectangle, not its outer edges: 250 + 500 - 1
  // = 749 and 120 + 300 - 1 = 419. They run from top left to top right, bottom right and bottom
  // left, the order of the rows of `quad`.
  const double xs[4] = {250, 749, 749, 250}, ys[4] = {120, 120, 419, 419};
  for (int i = 0; i < 4; ++i) {
    double X, Y;
    Map(c, xs[i], ys[i], X, Y);
    EXPECT_NEAR(X, quad[i][0], 1e-4) << i;
    EXPECT_NEAR(Y, quad[i][1], 1e-4) << i;
  }
}

TEST(GetPerspectiveTransform, RectangleOntoItsOwnCornersIsIdentity) {
  const IppiRect roi = {4, 6, 9, 5};
  // With inclusive corners the 9 x 5 rectangle at (4, 6) ends at (12, 10). Using 13 and 11 here
  // would describe a slight enlargement rather than the identity.
  const double quad[4][2] = {{4, 6}, {12, 6}, {12, 10}, {4, 10}};
  double c[3][3];
  ASSERT_EQ(ippiGetPerspectiveTransform(roi, quad, c), ippStsNoErr);
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(c[r][k], r == k ? 1.0 : 0.0, 1e-12) << r << k;
}

TEST(GetPerspectiveTransform, RefusesWhatDescribesNoTransform) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double good[4][2] = {{0, 0}, {9, 0}, {9, 9}, {0, 9}};
  // Three of the four corners lie on the line y = 0, so no invertible perspective map reaches them
  // from a rectangle.
  const double collinear[4][2] = {{0, 0}, {5, 0}, {10, 0}, {0, 9}};
  const double coincident[4][2] = {{3, 3}, {3, 3}, {3, 3}, {3, 3}};
  const double notFinite[4][2] = {{0, 0}, {9, nan}, {9, 9}, {0, 9}};
  // Two kinds of bad rectangle are told apart. A zero or negative side is a size error, while a
  // side of 1 is a rectangle error, because its first and last pixel coincide and the four corners
  // collapse onto two points.
  struct Case {
    IppiRect roi;
    const double (*quad)[2];
    IppStatus expected;
  } cases[] = {
      {{0, 0, 0, 10}, good, ippStsSizeErr},      {{0, 0, 10, -1}, good, ippStsSizeErr},
      {{0, 0, 1, 10}, good, ippStsRectErr},      {{0, 0, 10, 1}, good, ippStsRectErr},
      {{0, 0, 10, 10}, collinear, ippStsCoeffErr}, {{0, 0, 10, 10}, coincident, ippStsCoeffErr},
      {{0, 0, 10, 10}, notFinite, ippStsCoeffErr},
  };
  for (const Case& k : cases) {
    // The 7s mark the output, so that a refused call which wrote even one coefficient is noticed.
    double c[3][3] = {{7, 7, 7}, {7, 7, 7}, {7, 7, 7}};
    EXPECT_EQ(ippiGetPerspectiveTransform(k.roi, k.quad, c), k.expected);
    for (auto& row : c)
      for (double v : row) EXPECT_EQ(v, 7.0);
  }
  double c[3][3];
  EXPECT_EQ(ippiGetPerspectiveTransform({0, 0, 10, 10}, nullptr, c), ippStsNullPtrErr);
  EXPECT_EQ(ippiGetPerspectiveTransform({0, 0, 10, 10}, good, nullptr), ippStsNullPtrErr);
}

TEST(GetPerspectiveBound, BoxOfTheMappedCornersOrRefusal) {
  struct Case {
    // `bound` holds the smallest x and y in its first row and the largest in its second. The
    // rectangle is 10 x 5 at the origin, so its corners span 0 to 9 and 0 to 4. In the mirrored
    // case x becomes 3 - x, from 3 down to -6, and y becomes 2y + 1, from 1 to 9. In the case with
    // 2 on the whole diagonal the divisor cancels the factor, which leaves the box of the
    // identity.
    double c[3][3];
    IppStatus status;
    double bound[2][2];
  } cases[] = {
      {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, ippStsNoErr, {{0, 0}, {9, 4}}},
      {{{-1, 0, 3}, {0, 2, 1}, {0, 0, 1}}, ippStsNoErr, {{-6, 1}, {3, 9}}},
      {{{2, 0, 0}, {0, 2, 0}, {0, 0, 2}}, ippStsNoErr, {{0, 0}, {9, 4}}},
      // A corner on or behind the horizon: w = 1 - 0.25 x reaches 0 at x = 4.
      {{{1, 0, 0}, {0, 1, 0}, {-0.25, 0, 1}}, ippStsCoeffErr, {{7, 7}, {7, 7}}},
      {{{1, 0, 0}, {0, 1, 0}, {0, 0, 0}}, ippStsCoeffErr, {{7, 7}, {7, 7}}},
      {{{1, 0, 0}, {0, 1, 0}, {0, 0, std::nan("")}}, ippStsCoeffErr, {{7, 7}, {7, 7}}},
  };
  for (const Case& k : cases) {
    // Refused cases expect these 7s back, so the one comparison below serves both outcomes.
    double bound[2][2] = {{7, 7}, {7, 7}};
    ASSERT_EQ(ippiGetPerspectiveBound({0, 0, 10, 5}, bound, k.c), k.status);
    for (int r = 0; r < 2; ++r)
      for (int c = 0; c < 2; ++c) EXPECT_DOUBLE_EQ(bound[r][c], k.bound[r][c]);
  }
  double bound[2][2];
  const double identity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  EXPECT_EQ(ippiGetPerspectiveBound({0, 0, 0, 5}, bound, identity), ippStsSizeErr);
  EXPECT_EQ(ippiGetPerspectiveBound({0, 0, 10, 5}, nullptr, identity), ippStsNullPtrErr);
}

// Backward warps: a shift by whole pixels moves the planes, pixels reading
// outside the source rectangle keep their value, bands of the destination
// give the whole, and refused calls write nothing.
TEST(WarpPerspectiveBack, ShiftBandsSourceRectangleAndRefusals) {
  // Rows are 16 bytes for 12 pixels, which leaves 4 bytes of padding in each.
  constexpr int w = 12, h = 9, step = 16;
  Ipp8u src[3][step * h], whole[3][step * h], banded[3][step * h];
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < step * h; ++i) {
      // Modulo 251, samples differ by 7 from one pixel to the next, by 112 from one row to the
      // next and by 31 from one plane to the next, so a read that is off by one in any direction
      // gives another value.
      src[c][i] = Ipp8u((i * 7 + c * 31) % 251);
      whole[c][i] = banded[c][i] = 200;
    }
  const Ipp8u* s[3] = {src[0], src[1], src[2]};
  Ipp8u* d[3] = {whole[0], whole[1], whole[2]};
  Ipp8u* b[3] = {banded[0], banded[1], banded[2]};
  // Destination (x, y) reads the source at (x + 2, y + 1).
  const double shift[3][3] = {{1, 0, 2}, {0, 1, 1}, {0, 0, 1}};
  // The coefficients lead from destination to source. Destination (0, 0) therefore takes source
  // (2, 1), index 18, which is 126 in the first plane.
  ASSERT_EQ(ippiWarpPerspectiveBack_8u_P3R(s, {w, h}, step, {0, 0, w, h}, d, step, {0, 0, w, h}, shift,
                                           IPPI_INTER_LINEAR),
            ippStsNoErr);
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const Ipp8u got = whole[c][y * step + x];
        // Columns 10 and 11 would read source columns 12 and 13, and row 8 would read row 9, all
        // beyond the image. The fill value 200 must survive there.
        if (x + 2 >= w || y + 1 >= h) {
          ASSERT_EQ(got, 200) << c << " " << x << "," << y;
        } else if (x + 2 < w - 1 && y + 1 < h - 1) {
          // The mapped positions are whole pixels, so the linear weights fall on a single sample
          // and the copy is exact.
          ASSERT_EQ(got, src[c][(y + 1) * step + x + 2]) << c << " " << x << "," << y;
        } else {  // on the last column or row the interpolation's neighbour is missing
          ASSERT_TRUE(got == 200 || got == src[c][(y + 1) * step + x + 2]) << c << " " << x << "," << y;
        }
      }
  // The two bands cover rows 0 to 3 and 4 to 8. Both calls get the same plane pointers and the
  // same matrix, because the destination rectangle selects pixels without moving the origin: row 4
  // reads source row 5 in either run.
  ASSERT_EQ(ippiWarpPerspectiveBack_8u_P3R(s, {w, h}, step, {0, 0, w, h}, b, step, {0, 0, w, 4}, shift,
                                           IPPI_INTER_LINEAR),
            ippStsNoErr);
  ASSERT_EQ(ippiWarpPerspectiveBack_8u_P3R(s, {w, h}, step, {0, 0, w, h}, b, step, {0, 4, w, h - 4}, shift,
                                           IPPI_INTER_LINEAR),
            ippStsNoErr);
  // The comparison runs over whole rows, so the padding must agree as well.
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < step * h; ++i) ASSERT_EQ(banded[c][i], whole[c][i]) << i;

  // A source rectangle of columns 0 ... 5: columns reading past it stay.
  Ipp16u src16[4][w * h], dst16[4][w * h];
  // Samples reach 3107, beyond the range of a byte, and the planes are 1000 apart, so truncated or
  // swapped planes show up.
  for (int c = 0; c < 4; ++c)
    for (int i = 0; i < w * h; ++i) src16[c][i] = Ipp16u(1000 * c + i), dst16[c][i] = 7;
  const Ipp16u* s16[4] = {src16[0], src16[1], src16[2], src16[3]};
  Ipp16u* d16[4] = {dst16[0], dst16[1], dst16[2], dst16[3]};
  const double identity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  // Steps are in bytes: 12 samples of 16 bits make 2 * w = 24.
  ASSERT_EQ(ippiWarpPerspectiveBack_16u_P4R(s16, {w, h}, 2 * w, {0, 0, 6, h}, d16, 2 * w, {0, 0, w, h}, identity,
                                            IPPI_INTER_NN),
            ippStsNoErr);
  for (int c = 0; c < 4; ++c)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) ASSERT_EQ(dst16[c][y * w + x], x < 6 ? src16[c][y * w + x] : 7) << x;

  // Each case changes one argument of a call that is otherwise valid, so the status can be traced
  // to that argument.
  struct Refusal {
    const char* name;
    IppiSize size;
    IppiRect srcRoi, dstRoi;
    int interpolation;
    IppStatus status;
  } refusals[] = {
      {"empty source", {0, h}, {0, 0, w, h}, {0, 0, w, h}, IPPI_INTER_LINEAR, ippStsSizeErr},
      {"empty band", {w, h}, {0, 0, w, h}, {0, 0, w, 0}, IPPI_INTER_LINEAR, ippStsSizeErr},
      {"cubic", {w, h}, {0, 0, w, h}, {0, 0, w, h}, IPPI_INTER_CUBIC, ippStsInterpolationErr},
      {"source rectangle outside", {w, h}, {w, 0, 4, h}, {0, 0, w, h}, IPPI_INTER_LINEAR, ippStsRectErr},
  };
  for (const Refusal& r : refusals) {
    // `d` still points at `whole`, so the planes are saved before the call and compared after it,
    // padding included.
    Ipp8u before[3][step * h];
    for (int c = 0; c < 3; ++c) std::copy(whole[c], whole[c] + step * h, before[c]);
    EXPECT_EQ(ippiWarpPerspectiveBack_8u_P3R(s, r.size, step, r.srcRoi, d, step, r.dstRoi, shift, r.interpolation),
              r.status)
        << r.name;
    for (int c = 0; c < 3; ++c) EXPECT_TRUE(std::equal(whole[c], whole[c] + step * h, before[c])) << r.name;
  }
  // One null entry in the array of planes is enough for a refusal, even though the array itself is
  // valid.
  const Ipp8u* missing[3] = {src[0], nullptr, src[2]};
  EXPECT_EQ(ippiWarpPerspectiveBack_8u_P3R(missing, {w, h}, step, {0, 0, w, h}, d, step, {0, 0, w, h}, shift,
                                           IPPI_INTER_LINEAR),
            ippStsNullPtrErr);
}

}  // namespace
