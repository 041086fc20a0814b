// The integral images against OpenCV's (upright, squared, and the tilted one
// in the columns both layouts share) and their argument checks.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "platform/ImagePrimitives.h"

namespace {

// Upright tables have one more row and column than the image, the tilted one two more. Exact
// comparison of float with double works because the largest sum, 33 * 40 * 255 = 336600, is far
// below 2^24.
TEST(Integral, MatchesOpenCvWithTheAddedValue) {
  std::mt19937 rng(2);
  for (const IppiSize size : {IppiSize{1, 1}, IppiSize{7, 3}, IppiSize{33, 40}}) {
    // The five padding bytes of each row are random too, so reading beyond the width would change
    // the sums.
    const int w = size.width, h = size.height, srcStep = w + 5;
    std::vector<Ipp8u> src(size_t(srcStep) * h);
    for (Ipp8u& p : src) p = Ipp8u(rng());
    const cv::Mat image(h, w, CV_8UC1, src.data(), srcStep);
    cv::Mat sum, sqsum, tilted;
    cv::integral(image, sum, sqsum, tilted, CV_64F, CV_64F);

    std::vector<Ipp32f> s(size_t(w + 1) * (h + 1));
    std::vector<Ipp64f> q(s.size());
    ASSERT_EQ(ippiSqrIntegral_8u32f64f_C1R(src.data(), srcStep, s.data(), (w + 1) * 4, q.data(),
                                           (w + 1) * 8, size, 2.0f, 3.0),
              ippStsNoErr);
    // Every true entry is at least the start value 5, so a remaining -1 marks an entry that was
    // never written.
    std::vector<Ipp32f> t(size_t(w + 2) * (h + 2), -1.0f);
    ASSERT_EQ(ippiTiltedIntegral_8u32f_C1R(src.data(), srcStep, t.data(), (w + 2) * 4, size, 5.0f),
              ippStsNoErr);
    for (int y = 0; y <= h; ++y)
      for (int x = 0; x <= w; ++x) {
        EXPECT_EQ(s[size_t(y) * (w + 1) + x], sum.at<double>(y, x) + 2.0);
        EXPECT_EQ(q[size_t(y) * (w + 1) + x], sqsum.at<double>(y, x) + 3.0);
        EXPECT_EQ(t[size_t(y) * (w + 2) + x], tilted.at<double>(y, x) + 5.0);
      }
    // The extra column and row continue the same triangles.
    for (int y = 0; y <= h + 1; ++y)
      for (int x : {w, w + 1}) {
        // Entry (x, y) sums a triangle with its tip at column x - 1, row y - 1, one column wider
        // on both sides for each row up. For y = 2 that is one pixel of row 1 and three of row 0.
        // At x = w + 1 the tip lies outside the image and the loops clip the triangle.
        double brute = 5.0;
        for (int py = 0; py < y && py < h; ++py)
          for (int px = 0; px < w; ++px)
            if (std::abs(px - (x - 1)) <= y - 1 - py) brute += src[size_t(py) * srcStep + px];
        EXPECT_EQ(t[size_t(y) * (w + 2) + x], brute) << x << "," << y;
      }
  }
}

// The integer tilted table against a brute-force triangle sum, start value
// included, over every entry of its (w + 2) x (h + 2) layout.
TEST(Integral, IntegerTiltedTableMatchesTriangleSums) {
  std::mt19937 rng(3);
  for (const IppiSize size : {IppiSize{1, 1}, IppiSize{5, 8}, IppiSize{20, 20}}) {
    const int w = size.width, h = size.height, srcStep = w + 3;
    std::vector<Ipp8u> src(size_t(srcStep) * h);
    for (Ipp8u& p : src) p = Ipp8u(rng());
    // No sum can be negative, so -1 again exposes entries left unwritten.
    std::vector<Ipp32s> t(size_t(w + 2) * (h + 2), -1);
    ASSERT_EQ(ippiTiltedIntegral_8u32s_C1R(src.data(), srcStep, t.data(), (w + 2) * 4, size, 7), ippStsNoErr);
    for (int y = 0; y <= h + 1; ++y)
      for (int x = 0; x <= w + 1; ++x) {
        Ipp32s brute = 7;
        for (int py = 0; py < y && py < h; ++py)
          for (int px = 0; px < w; ++px)
            if (std::abs(px - (x - 1)) <= y - 1 - py) brute += src[size_t(py) * srcStep + px];
        ASSERT_EQ(t[size_t(y) * (w + 2) + x], brute) << size.width << "x" << size.height << " at " << x << "," << y;
      }
  }
  Ipp8u px[4] = {};
  Ipp32s dst[16];
  EXPECT_EQ(ippiTiltedIntegral_8u32s_C1R(px, 2, nullptr, 16, {2, 2}, 0), ippStsNullPtrErr);
  // A 2 x 2 image needs rows of (2 + 2) * 4 = 16 bytes; 12 would do only for an upright table.
  EXPECT_EQ(ippiTiltedIntegral_8u32s_C1R(px, 2, dst, 12, {2, 2}, 0), ippStsStepErr);
}

TEST(Integral, RefusesBadArguments) {
  Ipp8u src[4] = {};
  Ipp32f dst[16];
  Ipp64f sq[16];
  EXPECT_EQ(ippiTiltedIntegral_8u32f_C1R(nullptr, 2, dst, 16, {2, 2}, 0), ippStsNullPtrErr);
  EXPECT_EQ(ippiTiltedIntegral_8u32f_C1R(src, 2, dst, 16, {0, 2}, 0), ippStsSizeErr);
  EXPECT_EQ(ippiTiltedIntegral_8u32f_C1R(src, 2, dst, 12, {2, 2}, 0), ippStsStepErr);
  // The steps 12 and 24 are exactly three floats and three doubles, the least a width of 2 allows,
  // so the null table is the only thing wrong here.
  EXPECT_EQ(ippiSqrIntegral_8u32f64f_C1R(src, 2, dst, 12, nullptr, 24, {2, 2}, 0, 0),
            ippStsNullPtrErr);
  EXPECT_EQ(ippiSqrIntegral_8u32f64f_C1R(src, 1, dst, 12, sq, 24, {2, 2}, 0, 0), ippStsStepErr);
  // 16 bytes hold two doubles where three are needed.
  EXPECT_EQ(ippiSqrIntegral_8u32f64f_C1R(src, 2, dst, 12, sq, 16, {2, 2}, 0, 0), ippStsStepErr);
}

// Past 2^24 the float table rounds; it rounds as cv::integral's does, start
// value added last, and the double squares stay exact.
TEST(Integral, FloatTableRoundsAsOpenCvsBeyondTwoToThe24) {
  const int w = 1100, h = 900;
  std::vector<Ipp8u> src(size_t(w) * h);
  std::mt19937 rng(4);
  // Samples of 200 to 255 over 990000 pixels add up to at least 198 million, well past 2^24 =
  // 16777216, where a float can no longer hold every integer.
  for (Ipp8u& p : src) p = Ipp8u(200 + rng() % 56);
  const cv::Mat image(h, w, CV_8UC1, src.data(), w);
  cv::Mat sum, sqsum;
  cv::integral(image, sum, sqsum, CV_32F, CV_64F);
  sum += cv::Scalar(0.75);
  std::vector<Ipp32f> s(size_t(w + 1) * (h + 1));
  std::vector<Ipp64f> q(s.size());
  ASSERT_EQ(ippiSqrIntegral_8u32f64f_C1R(src.data(), w, s.data(), (w + 1) * 4, q.data(), (w + 1) * 8, {w, h}, 0.75f,
                                         0.0),
            ippStsNoErr);
  ASSERT_GT(s.back(), 16777216.0f);
  // Compares bit for bit, which needs the OpenCV tables to be stored without gaps between rows, as
  // newly allocated ones are.
  EXPECT_EQ(std::memcmp(s.data(), sum.ptr<float>(), s.size() * sizeof(float)), 0);
  // The squares stay below 990000 * 65025, about 6.4e10, so a double holds them exactly.
  EXPECT_EQ(std::memcmp(q.data(), sqsum.ptr<double>(), q.size() * sizeof(double)), 0);
}

}  // namespace
