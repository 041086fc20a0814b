// Bilinear quadrangle warps: whole-pixel moves are exact copies, a
// parallelogram agrees with OpenCV's affine warp, a quadrangle onto itself
// copies exactly the pixels inside it, and refused calls write nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/ImagePrimitives.h"

namespace {

using WarpFn = IppStatus (*)(const Ipp8u*, IppiSize, int, IppiRect, const double[4][2], Ipp8u*, int, IppiRect,
                             const double[4][2], int);

// Ties a channel count to the function for that layout, so a test can build matrices of the
// matching type and run one body over the three layouts.
struct Form {
  int channels;
  WarpFn warp;
};

const Form kForms[] = {{1, ippiWarpBilinearQuad_8u_C1R}, {3, ippiWarpBilinearQuad_8u_C3R},
                       {4, ippiWarpBilinearQuad_8u_C4R}};

// The generator's sequence is fixed by the C++ standard, so a seed gives the same image on every
// platform. Rows are reached through ptr because a cv::Mat may pad them; each holds width *
// channels bytes.
cv::Mat Random(int width, int height, int channels, unsigned seed) {
  cv::Mat m(height, width, CV_8UC(channels));
  std::mt19937 generator(seed);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width * channels; ++x) m.ptr<uchar>(y)[x] = uchar(generator());
  return m;
}

// Corners go from the top left to the top right, bottom right and bottom left, and lie on pixel
// centres, hence the - 1: a 7 x 5 image gives (0, 0), (6, 0), (6, 4), (0, 4). The offset moves the
// four together.
void Corners(int width, int height, double quad[4][2], double dx = 0, double dy = 0) {
  const double q[4][2] = {{0, 0}, {width - 1.0, 0}, {width - 1.0, height - 1.0}, {0, height - 1.0}};
  for (int i = 0; i < 4; ++i) {
    quad[i][0] = q[i][0] + dx;
    quad[i][1] = q[i][1] + dy;
  }
}

TEST(WarpBilinearQuad, WholePixelMovesCopyAndLeaveTheRestAlone) {
  const int w = 7, h = 5;
  for (const Form& f : kForms) {
    const cv::Mat src = Random(w, h, f.channels, 11 + f.channels);
    double rect[4][2], moved[4][2];
    Corners(w, h, rect);
    // The moved quadrangle spans (2, 1) to (8, 5), deliberately beyond the source's last column 6
    // and last row 4, so part of the destination has nothing to read.
    Corners(w, h, moved, 2, 1);
    for (int interpolation : {IPPI_INTER_NN, IPPI_INTER_LINEAR}) {
      cv::Mat dst(h, w, src.type(), cv::Scalar::all(7));
      ASSERT_EQ(f.warp(src.data, {w, h}, int(src.step), {0, 0, w, h}, rect, dst.data, int(dst.step), {0, 0, w, h},
                       rect, interpolation),
                ippStsNoErr);
      // The infinity norm is the largest absolute difference over all samples, so 0 means
      // identical images.
      EXPECT_EQ(cv::norm(src, dst, cv::NORM_INF), 0) << f.channels;
      // Destination (X, Y) reads the source at (X + 2, Y + 1); what lies
      // past the source's last column or row stays as it was.
      dst.setTo(cv::Scalar::all(7));
      ASSERT_EQ(f.warp(src.data, {w, h}, int(src.step), {0, 0, w, h}, moved, dst.data, int(dst.step), {0, 0, w, h},
                       rect, interpolation),
                ippStsNoErr);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          for (int k = 0; k < f.channels; ++k) {
            // Destination (4, 3) reads (6, 4), the last source pixel, and is copied. Column 5
            // would read column 7, which does not exist, so it keeps the fill of 7.
            const int expected = x + 2 < w && y + 1 < h ? src.ptr<uchar>(y + 1)[(x + 2) * f.channels + k] : 7;
            ASSERT_EQ(dst.ptr<uchar>(y)[x * f.channels + k], expected) << f.channels << ": " << x << "," << y;
          }
    }
  }
}

TEST(WarpBilinearQuad, ParallelogramAgreesWithTheAffineWarp) {
  const int sw = 40, sh = 30, dw = 23, dh = 17;
  for (const Form& f : kForms) {
    cv::Mat src = Random(sw, sh, f.channels, 5);
    // On raw noise, neighbouring samples differ so much that a tiny difference in how the two
    // implementations round a source position could change a result by many levels. Blurring keeps
    // such differences within the tolerance of 1.
    cv::GaussianBlur(src, src, cv::Size(5, 5), 1.5);  // samples a linear map can be compared on
    // A turned, sheared parallelogram well inside the source.
    const double srcQuad[4][2] = {{6.5, 4.25}, {31.0, 8.0}, {33.75, 25.5}, {9.25, 21.75}};
    double dstQuad[4][2];
    // The destination quadrangle spans the whole image, so each pixel should be written and the
    // comparison needs no mask.
    Corners(dw, dh, dstQuad);
    cv::Mat dst(dh, dw, src.type(), cv::Scalar::all(0));
    ASSERT_EQ(f.warp(src.data, {sw, sh}, int(src.step), {0, 0, sw, sh}, srcQuad, dst.data, int(dst.step),
                     {0, 0, dw, dh}, dstQuad, IPPI_INTER_LINEAR),
              ippStsNoErr);
    // Three point pairs determine an affine map, so the bottom right corner is left out; index 3
    // is the bottom left in the order of Corners. The fourth corner agrees only because the source
    // is a parallelogram: both its horizontal sides are (24.5, 3.75).
    const cv::Point2f from[3] = {{0, 0}, {float(dw - 1), 0}, {0, float(dh - 1)}};
    const cv::Point2f to[3] = {{float(srcQuad[0][0]), float(srcQuad[0][1])},
                               {float(srcQuad[1][0]), float(srcQuad[1][1])},
                               {float(srcQuad[3][0]), float(srcQuad[3][1])}};
    cv::Mat reference;
    // The matrix is built from destination to source, the direction in which the warp looks pixels
    // up. WARP_INVERSE_MAP tells OpenCV so; without it the matrix would be inverted first.
    cv::warpAffine(src, reference, cv::getAffineTransform(from, to), dst.size(),
                   cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_REPLICATE);
    EXPECT_LE(cv::norm(dst, reference, cv::NORM_INF), 1) << f.channels;
  }
}

TEST(WarpBilinearQuad, QuadrangleOntoItselfCopiesItsInside) {
  const int w = 24, h = 20;
  const cv::Mat src = Random(w, h, 1, 9);
  // Not a parallelogram: the map back to (u, v) is a true quadratic.
  const double quad[4][2] = {{3.0, 2.0}, {19.5, 4.0}, {21.0, 17.0}, {1.5, 14.25}};
  cv::Mat dst(h, w, CV_8UC1, cv::Scalar(0));
  cv::Mat written(h, w, CV_8UC1, cv::Scalar(0));
  ASSERT_EQ(ippiWarpBilinearQuad_8u_C1R(src.data, {w, h}, int(src.step), {0, 0, w, h}, quad, dst.data,
                                        int(dst.step), {0, 0, w, h}, quad, IPPI_INTER_LINEAR),
            ippStsNoErr);
  // A second pass onto 255 shows which pixels were written whatever their value.
  cv::Mat white(h, w, CV_8UC1, cv::Scalar(255));
  // The first pass alone cannot tell an unwritten pixel from a copied sample of 0. With an
  // all-white source, 255 means written and 0 means left alone.
  ASSERT_EQ(ippiWarpBilinearQuad_8u_C1R(white.data, {w, h}, int(white.step), {0, 0, w, h}, quad, written.data,
                                        int(written.step), {0, 0, w, h}, quad, IPPI_INTER_NN),
            ippStsNoErr);
  std::vector<cv::Point2f> outline;
  for (const auto& v : quad) outline.emplace_back(float(v[0]), float(v[1]));
  int inside = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // With its last argument true, pointPolygonTest returns a signed distance: positive inside
      // the outline, negative outside.
      const double distance = cv::pointPolygonTest(outline, cv::Point2f(float(x), float(y)), true);
      if (std::fabs(distance) < 1e-3) continue;  // on the outline: either answer will do
      const bool in = distance > 0;
      inside += in;
      ASSERT_EQ(written.at<uchar>(y, x), in ? 255 : 0) << x << "," << y;
      // A tolerance of 0 demands equality: mapping a quadrangle onto itself must lead back to the
      // very same pixel, with no trace of interpolation error.
      if (in)
        ASSERT_NEAR(dst.at<uchar>(y, x), src.at<uchar>(y, x), 0) << x << "," << y;
      else
        ASSERT_EQ(dst.at<uchar>(y, x), 0) << x << "," << y;
    }
  // Guards against a test that checks nothing. The quadrangle's area is 227.25, so somewhat over
  // 200 pixel centres should lie inside.
  EXPECT_GT(inside, 200);
}

TEST(WarpBilinearQuad, RefusalsWriteNothing) {
  const int w = 6, h = 4;
  std::vector<Ipp8u> src(w * h, 50), dst(w * h, 9);
  double rect[4][2], bad[4][2];
  Corners(w, h, rect);
  Corners(w, h, bad);
  // One bad coordinate is enough: a single NaN in the third corner must get the whole quadrangle
  // refused.
  bad[2][0] = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const Ipp8u* src;
    IppiSize size;
    int srcStep, dstStep;
    IppiRect dstRoi;
    const double (*srcQuad)[2];
    int interpolation;
    IppStatus status;
  };
  // Each row spoils one argument and leaves the others valid, so the expected status does not
  // hinge on the order of the checks. The shifted destination rectangle is a step error because it
  // ends at column 7 while a row has 6 bytes; the negative origin is a rectangle error.
  const Case cases[] = {
      {nullptr, {w, h}, w, w, {0, 0, w, h}, rect, IPPI_INTER_LINEAR, ippStsNullPtrErr},
      {src.data(), {0, h}, w, w, {0, 0, w, h}, rect, IPPI_INTER_LINEAR, ippStsSizeErr},
      {src.data(), {w, h}, w - 1, w, {0, 0, w, h}, rect, IPPI_INTER_LINEAR, ippStsStepErr},
      {src.data(), {w, h}, w, w, {1, 0, w, h}, rect, IPPI_INTER_LINEAR, ippStsStepErr},
      {src.data(), {w, h}, w, w, {-1, 0, w, h}, rect, IPPI_INTER_LINEAR, ippStsRectErr},
      {src.data(), {w, h}, w, w, {0, 0, w, h}, rect, IPPI_INTER_CUBIC, ippStsInterpolationErr},
      {src.data(), {w, h}, w, w, {0, 0, w, h}, bad, IPPI_INTER_LINEAR, ippStsCoeffErr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ippiWarpBilinearQuad_8u_C1R(c.src, c.size, c.srcStep, {0, 0, w, h}, c.srcQuad, dst.data(), c.dstStep,
                                          c.dstRoi, rect, c.interpolation),
              c.status);
    // The destination is shared by the cases and checked after each one, so a stray write is
    // caught at the call that made it.
    for (Ipp8u v : dst) ASSERT_EQ(v, 9);
  }
  // A source rectangle outside the image holds no pixel.
  EXPECT_EQ(ippiWarpBilinearQuad_8u_C1R(src.data(), {w, h}, w, {w, 0, 3, 3}, rect, dst.data(), w, {0, 0, w, h}, rect,
                                        IPPI_INTER_LINEAR),
            ippStsNoOperation);
  // The rectangle starts at column 6, one past the last, so there was nothing to copy. That has a
  // status of its own, but like a refusal it must leave the destination untouched.
  for (Ipp8u v : dst) ASSERT_EQ(v, 9);
}

}  // namespace
