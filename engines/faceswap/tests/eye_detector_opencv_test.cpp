// The eye detector's scan against OpenCV's cascade classifier on the model
// the stand-in is converted from (haarcascade_eye.xml), on the eye regions
// of crops of the astronaut's face.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "EyePhotos.h"
#include "FakeHost.h"
#include "faceswap/models/detector/BoostEyeDetector.h"

namespace {

using ::yoska::BoostEye;
using ::yoska::BoostEyeDetector;
using engutil::QvImagePtr;
using engutil::QvRect;

// The eye regions of 20 crops of the astronaut's face: the upper half of
// OpenCV's face box, moved and scaled a little for each, at widths from 140
// to 197 pixels.
std::vector<cv::Mat> EyeRegions() {
  const cv::Mat grey = eyetest::AstronautGrey();
  const cv::Rect face = eyetest::AstronautFace(grey);
  if (face.empty()) return {};
  std::vector<cv::Mat> regions;
  for (int k = 0; k < 20; ++k) {
    const int dx = (k % 5 - 2) * face.width / 40, dy = (k % 3 - 1) * face.width / 40;
    const int grow = (k % 4) * face.width / 30;
    cv::Rect r(face.x + dx - grow, face.y + dy - grow, face.width + 2 * grow,
               face.height / 2 + grow);
    r &= cv::Rect(0, 0, grey.cols, grey.rows);
    cv::Mat region;
    const int width = 140 + 3 * k;
    cv::resize(grey(r), region, cv::Size(width, width * r.height / r.width), 0, 0, cv::INTER_AREA);
    regions.push_back(region);
  }
  return regions;
}

// The two strongest results of a scan (most neighbours first).
template <typename T, typename Weight>
std::vector<T> StrongestTwo(std::vector<T> all, const Weight& weight) {
  std::stable_sort(all.begin(), all.end(),
                   [&](const T& a, const T& b) { return weight(a) > weight(b); });
  if (all.size() > 2) all.resize(2);
  return all;
}

// Weak results (a few raw hits) differ between the two scans: this one's
// coarse first pass looks at every second column, skips after shallow
// rejections and scans the odd scales only near hits of the even ones,
// OpenCV's scales the image instead of the windows and groups differently.
// So the comparison is on each region's two eyes, the two results of most
// neighbours on either side: every one of OpenCV's is among this scan's
// results, and at least 90 % of this scan's are among OpenCV's.
TEST(EyeScan, FindsTheEyesOpenCvFindsOnTheSameModel) {
  const std::vector<cv::Mat> regions = EyeRegions();
  ASSERT_EQ(regions.size(), 20u) << VX_PORTRAIT;
  cv::CascadeClassifier theirs(eyetest::kOpenCvEye);
  ASSERT_FALSE(theirs.empty());
  fakehost::FakeHost host({{"machdep.cpu.thread_count", 4}});
  BoostEyeDetector d;
  d.SetTimeConstraintInMs(-1);
  int32_t theirsTotal = 0, theirsMatched = 0, oursTotal = 0, oursMatched = 0;
  for (const cv::Mat& region : regions) {
    const std::vector<BoostEye> ours = eyetest::DetectEyes(d, region);
    // The same window range: 20 up to below min(W, H) - 10.
    const int largest = std::min(region.cols, region.rows) - 11;
    std::vector<cv::Rect> found;
    std::vector<int> counts;
    theirs.detectMultiScale(region, found, counts, 1.1, 1, 0, cv::Size(20, 20),
                            cv::Size(largest, largest));
    std::vector<std::pair<cv::Rect, int>> weighted;
    for (size_t q = 0; q < found.size(); ++q) weighted.emplace_back(found[q], counts[q]);
    const auto byCount = [](const std::pair<cv::Rect, int>& p) { return p.second; };
    for (const auto& r : StrongestTwo(weighted, byCount)) {
      ++theirsTotal;
      bool matched = false;
      for (const BoostEye& e : ours) matched = matched || eyetest::Overlap(e.rect, r.first) >= 0.3;
      theirsMatched += matched;
    }
    for (const BoostEye& e : StrongestTwo(ours, [](const BoostEye& x) { return x.nNeighbors; })) {
      ++oursTotal;
      bool matched = false;
      for (const cv::Rect& r : found) matched = matched || eyetest::Overlap(e.rect, r) >= 0.3;
      oursMatched += matched;
    }
  }
  EXPECT_EQ(theirsTotal, 40);
  EXPECT_EQ(theirsMatched, theirsTotal);
  EXPECT_EQ(oursTotal, 40);
  EXPECT_GE(oursMatched * 10, oursTotal * 9);
}

}  // namespace
