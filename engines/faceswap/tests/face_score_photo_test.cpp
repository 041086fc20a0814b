// The portrait's face: its score against the same rectangle on a blank
// image, and its feature points found upright and turned.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "EyePhotos.h"
#include "platform/ImagePrimitives.h"
#include "faceswap/engine/FaceSwap.h"

namespace facescore_photo_test {

TEST(FaceswapFaceScorePhoto, OpenEyesScoreAboveABlankFace) {
  const cv::Mat grey = eyetest::AstronautGrey();
  ASSERT_FALSE(grey.empty());
  const cv::Rect box = eyetest::AstronautFace(grey);
  ASSERT_GT(box.area(), 0);
  engutil::QvImagePtr image = eyetest::ToQv(grey);
  ASSERT_TRUE(image);
  const engutil::QvRect face{box.x, box.y, box.width, box.height};
  yoska::FaceSwap swap;
  swap.EyeDetectorForTest().m_nTimeLimit = -1;  // the eyes found whatever the machine's load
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

// The portrait turned by +30 degrees about the face centre (as the face
// detector's turned pass finds faces, kind 0): the feature points found on
// the turned-back crop land where the upright points land under that turn.
TEST(FaceswapFaceScorePhoto, TurnedFaceGivesTheTurnedUprightPoints) {
  const cv::Mat grey = eyetest::AstronautGrey();
  ASSERT_FALSE(grey.empty());
  const cv::Rect box = eyetest::AstronautFace(grey);
  ASSERT_GT(box.area(), 0);
  engutil::QvImagePtr upright = eyetest::ToQv(grey);
  engutil::QvImagePtr turned(engutil::qvCreateImage({grey.cols, grey.rows}, 8, 1));
  ASSERT_TRUE(upright && turned);
  std::memset(turned->imageData, 0, size_t(turned->rowStride) * grey.rows);
  const engutil::QvRect face{box.x, box.y, box.width, box.height};
  const double cx = face.x + face.width / 2, cy = face.y + face.height / 2;
  double sx = 0, sy = 0;
  ippiGetRotateShift(cx, cy, 30.0, &sx, &sy);
  ippiRotate_8u_C1R(upright->imageData, IppiSize{grey.cols, grey.rows}, upright->rowStride,
                    IppiRect{0, 0, grey.cols, grey.rows}, turned->imageData, turned->rowStride,
                    IppiRect{0, 0, grey.cols, grey.rows}, 30.0, sx, sy, IPPI_INTER_LINEAR);
  yoska::FaceSwap swap;
  engutil::QvPoint2D32f straight[7] = {}, found[7] = {};
  ASSERT_TRUE(swap.FaceFeaturePoints(upright.get(), face, 1, straight));
  ASSERT_TRUE(swap.FaceFeaturePoints(turned.get(), face, 0, found));
  // Within 1.5 pixels: the turned crop is the photo resampled twice.
  const double a = 30.0 * M_PI / 180, c = std::cos(a), s = std::sin(a);
  for (int i = 0; i < 7; ++i) {
    const double dx = straight[i].x - cx, dy = straight[i].y - cy;
    EXPECT_NEAR(found[i].x, cx + c * dx + s * dy, 1.5) << i;
    EXPECT_NEAR(found[i].y, cy - s * dx + c * dy, 1.5) << i;
  }
  // The eye centres lie inside the face, the first left of the second.
  EXPECT_LT(straight[0].x, straight[1].x);
  for (int i : {0, 1})
    EXPECT_TRUE(straight[i].x > face.x && straight[i].x < face.x + face.width && straight[i].y > face.y &&
                straight[i].y < face.y + face.height / 2 + face.height / 4)
        << i;
}

// The portrait at the left of a 1600-pixel-wide canvas: the analysis size
// is half of it. Each listed face gets the points and ratios of its kind,
// its analysis-scale record the points halved.
TEST(FaceswapFaceScorePhoto, FaceFeaturesFillBothRecords) {
  const cv::Mat grey = eyetest::AstronautGrey();
  ASSERT_FALSE(grey.empty());
  const cv::Rect box = eyetest::AstronautFace(grey);
  ASSERT_GT(box.area(), 0);
  cv::Mat wide(grey.rows, 1600, CV_8UC1, cv::Scalar(0));
  grey.copyTo(wide(cv::Rect(0, 0, grey.cols, grey.rows)));
  engutil::QvImagePtr image = eyetest::ToQv(wide);
  ASSERT_TRUE(image);
  const engutil::QvRect face{box.x, box.y, box.width, box.height};
  yoska::FaceSwap swap;
  for (int kind : {1, 0, 2}) {
    yoska::FaceInfo f;
    f.rcFace = face;
    f.nFaceKind = kind;
    swap.Faces().push_back(f);
    f.rcFace = {face.x / 2, face.y / 2, face.width / 2, face.height / 2};
    swap.PreviewFaces().push_back(f);
  }
  swap.DetectFaceFeatures(image.get(), {0, 1, 2});
  for (size_t index = 0; index < 3; ++index) {
    const yoska::FaceInfo& f = swap.Faces()[index];
    const yoska::FaceInfo& p = swap.PreviewFaces()[index];
    const int kind = f.nFaceKind;
    SCOPED_TRACE(kind);
    engutil::QvPoint2D32f points[7] = {};
    ASSERT_TRUE(swap.FaceFeaturePoints(image.get(), face, kind, points));
    for (int i = 0; i < 7; ++i) {
      EXPECT_FLOAT_EQ(f.ptFeature[i].x, points[i].x) << i;
      EXPECT_FLOAT_EQ(f.ptFeature[i].y, points[i].y) << i;
      EXPECT_FLOAT_EQ(p.ptFeature[i].x, points[i].x / 2) << i;
      EXPECT_FLOAT_EQ(p.ptFeature[i].y, points[i].y / 2) << i;
    }
    float r1 = 0, r2 = 0;
    yoska::FaceSwap::FeatureRatios(points[0], points[1], points[3], r1, r2);
    EXPECT_FLOAT_EQ(f.fFeatureRatio1, r1);
    EXPECT_FLOAT_EQ(f.fFeatureRatio2, r2);
    EXPECT_GT(r2, 0);
    EXPECT_FLOAT_EQ(p.fFeatureRatio1, r1);
    EXPECT_FLOAT_EQ(p.fFeatureRatio2, r2);
  }
  // The turned searches find a different fit from the upright one.
  EXPECT_NE(swap.Faces()[0].ptFeature[3].x, swap.Faces()[1].ptFeature[3].x);
}

}  // namespace facescore_photo_test
