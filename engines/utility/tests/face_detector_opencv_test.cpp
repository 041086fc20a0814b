// The face detector with the stand-in converted from OpenCV's frontal-face
// cascade, against OpenCV's own detector on a portrait. The two group raw
// hits differently (and this detector skips positions and scales), so the
// boxes are compared by overlap, not equality.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/objdetect.hpp>

#include <algorithm>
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

// Shared area over combined area, from 0 for disjoint boxes to 1 for equal ones. Two 10 x 10 boxes
// shifted by 5 in x share 50 of 150, so 0.33. Holding inter as a double keeps the division from
// truncating to 0.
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
  // Copied row by row because each image has its own row stride, which may exceed the width.
  for (int y = 0; y < grey.rows; ++y)
    memcpy(image->imageData + int64_t{y} * image->rowStride, grey.ptr(y), size_t(grey.cols));
  std::vector<BoostFace> faces;
  // Starts at a value the check below rejects, so a 0 can only come from the detector call.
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

  // Both asserts leave the test on failure, so faces[0] exists below and best is taken over at
  // least one box.
  ASSERT_EQ(faces.size(), 1u);
  ASSERT_FALSE(found.empty());
  const cv::Rect ours(faces[0].rect.x, faces[0].rect.y, faces[0].rect.width, faces[0].rect.height);
  double best = 0;
  // OpenCV may report extra boxes, so one good match is enough.
  for (const cv::Rect& r : found) best = std::max(best, IoU(ours, r));
  printf("best overlap (IoU) %.2f\n", best);
  EXPECT_GE(best, 0.5);
}

}  // namespace
