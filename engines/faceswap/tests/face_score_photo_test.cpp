// The face score of a real face: the astronaut's, whose eyes are open, and
// the same rectangle on a blank image.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "EyePhotos.h"
#include "faceswap/engine/FaceSwap.h"

namespace {

TEST(FaceswapFaceScorePhoto, OpenEyesScoreAboveABlankFace) {
  const cv::Mat grey = eyetest::AstronautGrey();
  ASSERT_FALSE(grey.empty());
  const cv::Rect box = eyetest::AstronautFace(grey);
  ASSERT_GT(box.area(), 0);
  engutil::QvImagePtr image = eyetest::ToQv(grey);
  ASSERT_TRUE(image);
  const engutil::QvRect face{box.x, box.y, box.width, box.height};
  yoska::FaceSwap swap;
  const float score = swap.ComputeFaceScore(image.get(), face);
  std::vector<uint8_t> blank(size_t(grey.cols) * grey.rows, 128);
  const engutil::QvImage blankImage{grey.cols, grey.rows, 8, 1, grey.cols, {0, 0, grey.cols, grey.rows},
                                    blank.data(), true};
  const float blankScore = swap.ComputeFaceScore(&blankImage, face);
  EXPECT_TRUE(std::isfinite(score));
  EXPECT_TRUE(std::isfinite(blankScore));
  // Two confident eyes give 4, the smile measure of a face that does not
  // smile lies within -1 and 1; the blank face has no eyes.
  EXPECT_GE(score, 3.0f);
  EXPECT_LE(blankScore, 1.0f);
  // A face that leaves no crop scores 0.
  EXPECT_EQ(swap.ComputeFaceScore(image.get(), {-500, -500, 10, 10}), 0.0f);
}

}  // namespace
