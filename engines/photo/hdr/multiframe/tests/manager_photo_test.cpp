// The multi-frame HDR manager on three brackets made from a photo of
// mate-backgrounds (skipped without it): the photo's grey values taken to
// linear light and exposed at x1/4, x1 and x4, clipped, delivered out of
// order through the callbacks. The order, the reference frame, the
// alignment decision and the crop.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "MergeFrames.h"
#include "photo/base/QvImageUtil.h"

namespace merge_test {
namespace {

constexpr int kW = 320, kH = 240;

// Through the engine's own decoder, which the race checker sees through.
cv::Mat LinearPhoto() {
  photo::QvImage* full = photo::qvLoadImageByCGImage(kBracketPhoto, 0, nullptr);
  if (!full) return {};
  const cv::Mat grey(full->height, full->width, CV_8UC1, full->imageData, size_t(full->rowStride));
  cv::Mat light = LinearLight(grey);
  photo::qvReleaseImage(&full);
  return light;
}

TEST(MultiFrameHDRManagerPhoto, BracketsAreOrderedAndOnlyAShiftedFrameAsksForAlignment) {
  const cv::Mat light = LinearPhoto();
  if (light.empty()) GTEST_SKIP() << "no photo at " << kBracketPhoto;
  ASSERT_GE(light.cols, 100 + kW + 20);
  ASSERT_GE(light.rows, 60 + kH);
  const int x0 = 100, y0 = 60;
  // Frames 0, 1, 2 at x4, x1/4, x1: darkest first is 1, 2, 0.
  const float gains[3] = {4.0f, 0.25f, 1.0f};
  const struct {
    const char* name;
    int shift;  // columns frame 0 is cut to the right
    bool aligned;
    int64_t cropWidth;
  } cases[] = {{"static brackets", 0, false, kW}, {"one frame shifted by 10 columns", 10, true, kW - 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Frame> frames;
    for (int f = 0; f < 3; ++f) frames.push_back(Cut(light, x0 + (f == 0 ? c.shift : 0), y0, kW, kH, gains[f]));
    FrameSource source(frames);
    Merge merge;
    ASSERT_EQ(merge->InitMultiFrameHDR(source.Info()), S_OK);
    const int darkestFirst[3] = {1, 2, 0};
    for (int k = 0; k < 3; ++k) EXPECT_EQ(merge->exposureOrder[k].index, darkestFirst[k]) << k;
    MultiFrameHDRSetting suggested;
    ASSERT_EQ(merge->GetMultiFrameHDRSuggestedSetting(suggested), S_OK);
    // The frame at x1 has the best score: few clipped samples, mid brightness.
    EXPECT_EQ(suggested.masterIndex, 2);
    EXPECT_EQ(suggested.enableAlignment, c.aligned);
    EXPECT_EQ(merge->setting.enableAlignment, c.aligned);
    int32_t w = 0, h = 0;
    ASSERT_EQ(merge->GetMultiFrameHDRProductionSize(w, h), S_OK);
    EXPECT_NEAR(double(w), double(c.cropWidth), 1.0);
    EXPECT_EQ(merge->cropRect.right - merge->cropRect.left, int64_t(w));
    EXPECT_EQ(merge->cropRect.bottom - merge->cropRect.top, int64_t(h));
    if (c.aligned) {
      // The estimated motion is a homography, not the exact shift: a row
      // or two may go at the edges.
      EXPECT_NEAR(double(h), double(kH), 2.0);
    } else {
      EXPECT_EQ(h, kH);
      EXPECT_EQ(merge->cropRect.left, 0);
      EXPECT_EQ(merge->cropRect.top, 0);
    }
    for (int f = 0; f < 3; ++f) {
      EXPECT_EQ(source.bufferCalls[size_t(f)], 2) << f;
      EXPECT_EQ(source.sizeCalls[size_t(f)], 2) << f;
    }
  }
}

}  // namespace
}  // namespace merge_test
