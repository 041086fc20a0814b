// The eyes of a single grey face image on the engine object: the
// portrait's face normalised by its eyes and searched, a blank and a small
// image without eyes, the records and the normalised image handed out once.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <vector>

#include "EyePhotos.h"
#include "SwapObject.h"
#include "faceswap/engine/FaceSwap.h"

namespace eye_info_test {

using swap_object::Object;

YK_Image View(cv::Mat& m) { return YK_Image{m.cols, m.rows, int32_t(m.step), 0, m.data}; }

// The portrait's face box fitted to 200 x 200 pixels.
cv::Mat FaceCrop() {
  const cv::Mat grey = eyetest::AstronautGrey();
  const cv::Rect face = eyetest::AstronautFace(grey);
  EXPECT_FALSE(face.empty());
  cv::Mat crop;
  if (!face.empty()) cv::resize(grey(face), crop, cv::Size(200, 200), 0, 0, cv::INTER_AREA);
  return crop;
}

TEST(FaceSwapEyeInfo, EyesOfThePortraitOnItsNormalisedFace) {
  cv::Mat face = FaceCrop();
  ASSERT_FALSE(face.empty());
  Object s;
  int count = -1, width = 0, height = 0;
  // The eye search has a tenth of a second of wall-clock time: on a machine
  // busy enough that a search ran out of it, an empty answer is the budget's,
  // and the count is asked again; one that came back in time must find an eye.
  for (int attempt = 0; attempt < 20; ++attempt) {
    count = -1;
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(s->DetectEyeInfoCount(View(face), count, width, height), S_OK);
    if (count >= 1 || std::chrono::steady_clock::now() - started < std::chrono::milliseconds(100)) break;
  }
  EXPECT_GE(count, 1);
  EXPECT_EQ(width, 200);
  EXPECT_EQ(height, 200);

  // One record more than there are eyes: only the eyes are written.
  std::vector<FS_EyeInfo> eyes(size_t(count) + 1, FS_EyeInfo{-7, {-7, -7, -7, -7}});
  cv::Mat normalised(200, 200, CV_8UC1, cv::Scalar(7));
  ASSERT_EQ(s->GetEyeInfos(eyes.data(), count + 1, View(normalised)), S_OK);
  for (int k = 0; k < count; ++k) {
    const YK_Rect& r = eyes[size_t(k)].rect;
    EXPECT_GE(eyes[size_t(k)].nConfidence, 1);
    EXPECT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= 100 && r.bottom <= 100 && r.left < r.right &&
                r.top < r.bottom)
        << k;
  }
  EXPECT_EQ(eyes[size_t(count)].nConfidence, -7);
  // The 96 x 96 patch in the corner, cleared elsewhere.
  const cv::Rect patch(0, 0, 96, 96);
  EXPECT_GT(cv::countNonZero(normalised(patch)), 96 * 96 / 2);
  EXPECT_EQ(cv::countNonZero(normalised), cv::countNonZero(normalised(patch)));

  // Once handed out, the image is gone; the records are written again.
  std::vector<FS_EyeInfo> again(static_cast<size_t>(count));
  cv::Mat second(200, 200, CV_8UC1, cv::Scalar(7));
  ASSERT_EQ(s->GetEyeInfos(again.data(), count, View(second)), S_OK);
  EXPECT_EQ(cv::countNonZero(second != 7), 0);
  for (int k = 0; k < count; ++k) EXPECT_EQ(again[size_t(k)].rect.right, eyes[size_t(k)].rect.right);
}

TEST(FaceSwapEyeInfo, ImagesWithoutEyesStillGiveTheirNormalisedImage) {
  // A blank face image, and one too small for the 96 x 96 patch (all
  // cleared then).
  for (const int side : {200, 80}) {
    SCOPED_TRACE(side);
    cv::Mat blank(side, side, CV_8UC1, cv::Scalar(128));
    Object s;
    int count = -1, width = 0, height = 0;
    ASSERT_EQ(s->DetectEyeInfoCount(View(blank), count, width, height), S_OK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(width, side);
    EXPECT_EQ(height, side);
    FS_EyeInfo none{-7, {}};
    cv::Mat normalised(side, side, CV_8UC1, cv::Scalar(7));
    ASSERT_EQ(s->GetEyeInfos(&none, 0, View(normalised)), S_OK);
    EXPECT_EQ(none.nConfidence, -7);
    const cv::Rect patch(0, 0, std::min(side, 96), std::min(side, 96));
    EXPECT_EQ(cv::countNonZero(normalised == 7), 0);
    EXPECT_EQ(cv::countNonZero(normalised), side < 96 ? 0 : cv::countNonZero(normalised(patch)));
  }
}

TEST(FaceSwapEyeInfo, Refusals) {
  cv::Mat image(100, 100, CV_8UC1, cv::Scalar(128));
  Object s;
  YK_Image zero = View(image), narrow = View(image), empty = View(image);
  zero.zero = 1;
  narrow.stride = 99;
  empty.pixels = nullptr;
  for (const YK_Image& bad : {zero, narrow, empty}) {
    int count = -1, width = -1, height = -1;
    EXPECT_EQ(s->DetectEyeInfoCount(bad, count, width, height), E_FAIL);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(width, 0);
  }
  EXPECT_EQ(s->GetEyeInfos(nullptr, 0, View(image)), E_FAIL);
}

}  // namespace eye_info_test
