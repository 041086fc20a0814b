// 8-bit Lab both ways on every triple against cv::cvtColor's linear-BGR Lab,
// which follows the same model in fixed point of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "platform/ImagePrimitives.h"

namespace {

// Every 8-bit triple once, 4096 x 4096.
cv::Mat EveryTriple() {
  cv::Mat m(4096, 4096, CV_8UC3);
  uint8_t* p = m.ptr<uint8_t>();
  for (size_t i = 0; i < size_t(1) << 24; ++i) {
    p[3 * i] = uint8_t(i);
    p[3 * i + 1] = uint8_t(i >> 8);
    p[3 * i + 2] = uint8_t(i >> 16);
  }
  return m;
}

// The largest difference of one byte, and how many bytes differ by more
// than one.
struct Spread {
  int most = 0;
  size_t beyondOne = 0;
};

Spread Compare(const cv::Mat& a, const cv::Mat& b) {
  Spread s;
  const uint8_t *p = a.ptr<uint8_t>(), *q = b.ptr<uint8_t>();
  for (size_t i = 0; i < a.total() * 3; ++i) {
    const int d = std::abs(p[i] - q[i]);
    s.most = std::max(s.most, d);
    s.beyondOne += d > 1;
  }
  return s;
}

TEST(Lab8u, BothWaysAgainstOpenCV) {
  const cv::Mat bgr = EveryTriple();
  cv::Mat lab(bgr.size(), CV_8UC3), cvLab;
  ASSERT_EQ(ippiBGRToLab_8u_C3R(bgr.ptr<uint8_t>(), int(bgr.step), lab.ptr<uint8_t>(), int(lab.step),
                                {bgr.cols, bgr.rows}),
            ippStsNoErr);
  cv::cvtColor(bgr, cvLab, cv::COLOR_LBGR2Lab);
  const Spread forward = Compare(lab, cvLab);
  EXPECT_LE(forward.most, 2);
  EXPECT_LE(forward.beyondOne, 64u);
  // The inverse on the Lab triple of every BGR one, and that round trip.
  cv::Mat back(bgr.size(), CV_8UC3), cvBack;
  ASSERT_EQ(ippiLabToBGR_8u_C3R(lab.ptr<uint8_t>(), int(lab.step), back.ptr<uint8_t>(), int(back.step),
                                {lab.cols, lab.rows}),
            ippStsNoErr);
  cv::cvtColor(lab, cvBack, cv::COLOR_Lab2LBGR);
  const Spread inverse = Compare(back, cvBack);
  EXPECT_LE(inverse.most, 2) << inverse.beyondOne;
  const Spread trip = Compare(back, bgr);
  EXPECT_LE(trip.most, 9) << trip.beyondOne;
  // Black, white and grey: a and b 128; white is L 255 and comes back.
  const uint8_t grey[9] = {0, 0, 0, 255, 255, 255, 119, 119, 119};
  uint8_t out[9], again[9];
  ippiBGRToLab_8u_C3R(grey, 9, out, 9, {3, 1});
  ippiLabToBGR_8u_C3R(out, 9, again, 9, {3, 1});
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(out[3 * k + 1], 128) << k;
    EXPECT_EQ(out[3 * k + 2], 128) << k;
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(again[3 * k + c], grey[3 * k + c], 1) << k;
  }
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[3], 255);
  EXPECT_EQ(ippiBGRToLab_8u_C3R(grey, 9, out, 9, {0, 1}), ippStsSizeErr);
}

}  // namespace
