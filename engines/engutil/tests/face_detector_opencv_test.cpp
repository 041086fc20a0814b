// The face detector with the stand-in converted from OpenCV's frontal-face
// cascade, against OpenCV's own detector on a portrait, and on the portrait
// turned by 25 degrees with and without the rotated search. The two group raw
// hits differently (and this detector skips positions and scales), so the
// boxes are compared by overlap, not equality.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Bounded.h"
#include "FaceDetectFixture.h"
#include "TestHarness.h"
#include "engutil/BasicClass/BasicClass/FaceDetect/BoostFaceDetector.h"

namespace {

using namespace engutil;

// Shared area over joint area: 1 for identical boxes and 0 for boxes that do not meet, as the & of
// two such cv::Rects is empty. Two 100 x 100 boxes shifted by 33 pixels share 6700 of 13300, about
// 0.50. At least one box must have an area, since the joint area is the divisor.
double IoU(const cv::Rect& a, const cv::Rect& b) {
  const double inter = (a & b).area();
  return inter / (a.area() + b.area() - inter);
}

TEST(FaceDetectorStandIn, FindsThePortraitsFaceWhereOpenCvDoes) {
  cv::Mat grey = cv::imread(VX_PORTRAIT, cv::IMREAD_GRAYSCALE);
  ASSERT_FALSE(grey.empty()) << VX_PORTRAIT;
  vxtest::TempDir dir;
  const std::string path = dir / "standin.cade";
  ASSERT_TRUE(facetest::WriteStandIn(path));

  BoostFaceDetector d(14);
  ASSERT_EQ(d.SetCascadePath(path.c_str()), 1);
  QvImagePtr image(qvCreateImage(QvSize{grey.cols, grey.rows}, 8, 1));
  // Copied row by row because the two images may pad their rows differently; only the pixels of a
  // row are moved, never its padding.
  for (int y = 0; y < grey.rows; ++y)
    memcpy(image->imageData + int64_t{y} * image->rowStride, grey.ptr(y), size_t(grey.cols));
  std::vector<BoostFace> faces;
  int32_t result = -1;
  bounded::Within("detection",
                  [&] { result = d.DetectGreyImage(faces, image.get(), nullptr, false); });
  ASSERT_EQ(result, 0);

  cv::CascadeClassifier theirs(facetest::kOpenCvFrontalFace);
  ASSERT_FALSE(theirs.empty());
  std::vector<cv::Rect> found;
  theirs.detectMultiScale(grey, found, 1.1, 3, 0, cv::Size(24, 24));
  for (const BoostFace& f : faces)
    printf("ours: (%d, %d, %d, %d), %d neighbours\n", f.rect.x, f.rect.y, f.rect.width,
           f.rect.height, f.nNeighbors);
  for (const cv::Rect& r : found) printf("OpenCV: (%d, %d, %d, %d)\n", r.x, r.y, r.width, r.height);

  // Exactly one face must be there before faces[0] is read; a second box, even a false one
  // elsewhere, fails the test too.
  ASSERT_EQ(faces.size(), 1u);
  ASSERT_FALSE(found.empty());
  const cv::Rect ours(faces[0].rect.x, faces[0].rect.y, faces[0].rect.width, faces[0].rect.height);
  // OpenCV may report several boxes, so the detector's one face is held against the best match
  // among them.
  double best = 0;
  for (const cv::Rect& r : found) best = std::max(best, IoU(ours, r));
  printf("best overlap (IoU) %.2f\n", best);
  EXPECT_GE(best, 0.5);
}

QvImagePtr ToQv(const cv::Mat& grey) {
  QvImagePtr image(qvCreateImage(QvSize{grey.cols, grey.rows}, 8, 1));
  for (int y = 0; y < grey.rows; ++y)
    memcpy(image->imageData + int64_t{y} * image->rowStride, grey.ptr(y), size_t(grey.cols));
  return image;
}

TEST(FaceDetectorStandIn, FindsThePortraitTurnedBy25DegreesOnlyWithTheRotatedSearch) {
  cv::Mat grey = cv::imread(VX_PORTRAIT, cv::IMREAD_GRAYSCALE);
  ASSERT_FALSE(grey.empty()) << VX_PORTRAIT;
  cv::CascadeClassifier theirs(facetest::kOpenCvFrontalFace);
  ASSERT_FALSE(theirs.empty());
  std::vector<cv::Rect> upright;
  theirs.detectMultiScale(grey, upright, 1.1, 3, 0, cv::Size(24, 24));
  ASSERT_FALSE(upright.empty());
  // OpenCV's first box on the upright portrait stands for the true face; both the expected place
  // and the expected width below come from it.
  const cv::Rect face = upright[0];
  const cv::Point2f centre(grey.cols / 2.0f, grey.rows / 2.0f);
  const cv::Mat turn = cv::getRotationMatrix2D(centre, 25.0, 1.0);
  cv::Mat turned;
  cv::warpAffine(grey, turned, turn, grey.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
  // warpAffine without the inverse flag takes the matrix as source to destination, so the same
  // matrix that turned the picture also carries the face's centre to its new place. The matrix
  // holds doubles, hence at<double>.
  const double fx = face.x + face.width / 2.0, fy = face.y + face.height / 2.0;
  const int tx = 
      int(turn.at<double>(0, 0) * fx + turn.at<double>(0, 1) * fy + turn.at<double>(0, 2));
  const int ty = 
      int(turn.at<double>(1, 0) * fx + turn.at<double>(1, 1) * fy + turn.at<double>(1, 2));
  printf("face (%d, %d, %d, %d), turned centre (%d, %d)\n", face.x, face.y, face.width,
         face.height, tx, ty);

  vxtest::TempDir dir;
  const std::string path = dir / "standin.cade";
  ASSERT_TRUE(facetest::WriteStandIn(path));
  BoostFaceDetector d(14);
  ASSERT_EQ(d.SetCascadePath(path.c_str()), 1);
  QvImagePtr image = ToQv(turned);
  std::vector<facetest::TurnedRun> runs;
  bounded::Within("detection",
                  [&] { runs = facetest::DetectUprightThenTurned(d, image.get(), 25.0f); });
  // runs[0] is the upright search and runs[1] the one with the turn; both must have succeeded, or
  // an empty list in runs[0] would prove nothing.
  for (const facetest::TurnedRun& run : runs) ASSERT_EQ(run.result, 0) << run.degrees;
  EXPECT_TRUE(facetest::FacesAt(runs[0].faces, tx, ty).empty()) << "the upright search alone";
  const std::vector<BoostFace> turnedFaces = facetest::FacesAt(runs[1].faces, tx, ty);
  ASSERT_EQ(turnedFaces.size(), 1u) << "with the rotated search";
  // The turned face may differ in width by a fifth of the upright one, in whole pixels: a width of
  // 203 allows 40.
  EXPECT_LE(std::abs(turnedFaces[0].rect.width - face.width), face.width / 5);
}

}  // namespace
