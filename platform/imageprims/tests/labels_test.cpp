/*
 * Checks the in-place labelling of connected regions in 8-bit masks, against
 * cv::connectedComponents on random masks and against known answers on drawn shapes. Masks go
 * through one helper that asks for the work buffer's size, allocates it and labels the mask where
 * it lies. A test that still needs the unlabelled mask therefore clones it first. The refusal test
 * calls the functions directly, to pass arguments the helper would not.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "platform/ImagePrimitives.h"

namespace {

// Sparse blobs: thresholded smoothed noise, with single samples and
// diagonal-only contacts among them, at widths around the eight-sample scan.
cv::Mat Blobs(int w, int h, uint32_t seed) {
  cv::Mat noise(h, w, CV_8UC1);
  std::mt19937 rng(seed);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) noise.at<uint8_t>(y, x) = uint8_t(rng() % 256);
  cv::Mat smooth;
  cv::GaussianBlur(noise, smooth, cv::Size(3, 3), 0.8);
  // The comparison yields 0 or 255, which the scaling turns into 0 or 7. With the lone 200s added
  // below, touching samples can differ in value, so the labelling must join whatever is nonzero
  // and not just equal values.
  cv::Mat mask = (smooth > 150) / 255 * 7;
  // Lone samples and corner-to-corner pairs.
  for (int i = 0; i < w * h / 40; ++i) mask.at<uint8_t>(int(rng() % h), int(rng() % w)) = 200;
  return mask;
}

// Labels the mask in place and returns the status. A failed size query gives -100, which cannot be
// taken for ippStsNoErr.
int Labels(cv::Mat& mask, int minLabel, int maxLabel, IppiNorm norm, int* number) {
  int bytes = 0;
  if (ippiLabelMarkersGetBufferSize_8u_C1R(IppiSize{mask.cols, mask.rows}, &bytes) != ippStsNoErr) return -100;
  // Three spare bytes make room for the offset, so the function still gets the full size it asked
  // for.
  std::vector<Ipp8u> buffer(size_t(bytes) + 3);
  // An unaligned buffer, as a caller may hand one.
  return ippiLabelMarkers_8u_C1IR(mask.data, int(mask.step), IppiSize{mask.cols, mask.rows}, minLabel, maxLabel, norm,
                                  number, buffer.data() + 3);
}

// Components against cv::connectedComponents of the same connectivity: the
// same partition (one label of ours per label of theirs and back), zeros
// kept, labels from minLabel numbered in the row order of the components'
// first samples.
TEST(LabelMarkers, PartitionMatchesConnectedComponentsInFirstSampleOrder) {
  // Widths 9 and 17 leave one sample after one or two groups of eight; width 1 and height 1 leave
  // no neighbours in one direction.
  for (const auto& [w, h] : {std::pair{1, 9}, std::pair{9, 1}, std::pair{17, 11}, std::pair{40, 23}}) {
    for (const IppiNorm norm : {ippiNormInf, ippiNormL1}) {
      const cv::Mat source = Blobs(w, h, uint32_t(w * 31 + h));
      cv::Mat theirs;
      // OpenCV counts the background as a component, hence the - 1. The infinity norm stands for
      // 8-connectivity, L1 for 4.
      const int components = cv::connectedComponents(source, theirs, norm == ippiNormInf ? 8 : 4, CV_32S) - 1;
      ASSERT_LE(components, 250);
      cv::Mat ours = source.clone();
      int number = -1;
      // Labels 5 to 255 give 251 values, enough for the 250 components allowed above. The mask's
      // own 7 and 200 fall in that range, so old samples must not be mistaken for labels already
      // given.
      ASSERT_EQ(Labels(ours, 5, 255, norm, &number), ippStsNoErr);
      EXPECT_EQ(number, std::min(components, 251));
      std::map<int, int> toTheirs, toOurs;
      int nextFirst = 5;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const int o = ours.at<uint8_t>(y, x), t = theirs.at<int32_t>(y, x);
          ASSERT_EQ(o == 0, t == 0) << x << "," << y;
          if (o == 0) continue;
          // In row order, a label not met before must be the next unused number, starting from 5.
          if (!toTheirs.count(o)) {
            ASSERT_EQ(o, nextFirst) << "first sample order at " << x << "," << y;
            ++nextFirst;
          }
          // emplace keeps an existing entry, so each lookup returns the first partner recorded.
          // The first map catches two components merged under one label, the second catches one
          // component split between labels.
          const auto a = toTheirs.emplace(o, t).first->second;
          const auto b = toOurs.emplace(t, o).first->second;
          ASSERT_EQ(a, t) << w << "x" << h << " at " << x << "," << y;
          ASSERT_EQ(b, o) << w << "x" << h << " at " << x << "," << y;
        }
      EXPECT_EQ(int(toOurs.size()), components);
    }
  }
}

// A U shape whose arms join only on its last row, and a staircase joined only
// at corners: one label with 8-connectivity; the staircase falls apart with
// 4-connectivity.
TEST(LabelMarkers, ShapesJoinedLateOrAtCorners) {
  // Four separate arms, two starting on the first row and two on the second, meet only on the
  // last, so labels given on the way down have to be merged. The nonzero samples number 2 + 4 + 4
  // + 7 = 17.
  cv::Mat u = (cv::Mat_<uint8_t>(4, 7) << 1, 0, 0, 0, 0, 0, 1,  //
               1, 0, 1, 0, 1, 0, 1,                               //
               1, 0, 1, 0, 1, 0, 1,                               //
               1, 1, 1, 1, 1, 1, 1);
  int number = 0;
  ASSERT_EQ(Labels(u, 1, 255, ippiNormL1, &number), ippStsNoErr);
  EXPECT_EQ(number, 1);
  EXPECT_EQ(cv::countNonZero(u == 1), 17);
  cv::Mat stairs = cv::Mat::eye(5, 5, CV_8UC1) * 9;
  cv::Mat four = stairs.clone();
  ASSERT_EQ(Labels(stairs, 1, 255, ippiNormInf, &number), ippStsNoErr);
  EXPECT_EQ(number, 1);
  ASSERT_EQ(Labels(four, 1, 255, ippiNormL1, &number), ippStsNoErr);
  // Diagonal neighbours do not touch under 4-connectivity, so the five samples get labels 1 to 5
  // from top to bottom.
  EXPECT_EQ(number, 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(four.at<uint8_t>(i, i), i + 1);
}

TEST(LabelMarkers, RefusedArgumentsLeaveTheRegion) {
  cv::Mat mask = cv::Mat::eye(4, 4, CV_8UC1) * 3;
  const cv::Mat before = mask.clone();
  std::vector<Ipp8u> buffer(4096);
  int number = -1;
  const IppiSize size{4, 4};
  const int step = int(mask.step);
  // The calls run while the array is being initialised, all on the same mask and count. The checks
  // after the loop therefore cover every refusal at once: no sample changed and number still -1.
  struct Case {
    const char* name;
    IppStatus status, expected;
  } cases[] = {
      {"null plane", ippiLabelMarkers_8u_C1IR(nullptr, step, size, 1, 9, ippiNormInf, &number, buffer.data()),
       ippStsNullPtrErr},
      {"null count", ippiLabelMarkers_8u_C1IR(mask.data, step, size, 1, 9, ippiNormInf, nullptr, buffer.data()),
       ippStsNullPtrErr},
      {"null buffer", ippiLabelMarkers_8u_C1IR(mask.data, step, size, 1, 9, ippiNormInf, &number, nullptr),
       ippStsNullPtrErr},
      {"size", ippiLabelMarkers_8u_C1IR(mask.data, step, {0, 4}, 1, 9, ippiNormInf, &number, buffer.data()),
       ippStsSizeErr},
      {"step", ippiLabelMarkers_8u_C1IR(mask.data, 3, size, 1, 9, ippiNormInf, &number, buffer.data()),
       ippStsStepErr},
      {"label 0", ippiLabelMarkers_8u_C1IR(mask.data, step, size, 0, 9, ippiNormInf, &number, buffer.data()),
       ippStsBadArgErr},
      {"label 256", ippiLabelMarkers_8u_C1IR(mask.data, step, size, 1, 256, ippiNormInf, &number, buffer.data()),
       ippStsBadArgErr},
      {"range", ippiLabelMarkers_8u_C1IR(mask.data, step, size, 9, 8, ippiNormInf, &number, buffer.data()),
       ippStsBadArgErr},
      {"norm", ippiLabelMarkers_8u_C1IR(mask.data, step, size, 1, 9, ippiNormL2, &number, buffer.data()),
       ippStsBadArgErr},
  };
  for (const Case& c : cases) EXPECT_EQ(c.status, c.expected) << c.name;
  EXPECT_EQ(cv::countNonZero(mask != before), 0);
  EXPECT_EQ(number, -1);
  int bytes = 0;
  EXPECT_EQ(ippiLabelMarkersGetBufferSize_8u_C1R({0, 3}, &bytes), ippStsSizeErr);
  EXPECT_EQ(ippiLabelMarkersGetBufferSize_8u_C1R({3, 3}, nullptr), ippStsNullPtrErr);
  // 100000 x 100000 is 10^10 samples, more than an int can express, so the query must refuse the
  // size instead of returning an overflowed byte count.
  EXPECT_EQ(ippiLabelMarkersGetBufferSize_8u_C1R({100000, 100000}, &bytes), ippStsSizeErr);
}

}  // namespace
