// The engine's face detector: built from the cascade inside the engine, it
// detects at once, and the two cascade loads change nothing. The portrait's
// face is checked against OpenCV's detector on the model the stand-in is
// converted from.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include <algorithm>
#include <cstring>
#include <vector>

#include "engutil/face/BoostFaceDetector.h"
#include "faceswap/models/detector/EyeCascadeArray.h"
#include "faceswap/models/detector/FaceCascadeArray.h"

namespace {

using namespace engutil;

constexpr const char* kOpenCvFrontalFaceAlt =
    "/usr/share/opencv4/haarcascades/haarcascade_frontalface_alt.xml";

// The portrait at half size (256 x 256, the face still about 50 pixels
// wide), which keeps the scans short under the sanitizers.
cv::Mat PortraitGrey() {
  cv::Mat grey = cv::imread(VX_PORTRAIT, cv::IMREAD_GRAYSCALE);
  if (grey.empty()) return grey;
  cv::Mat half;
  cv::resize(grey, half, cv::Size(grey.cols / 2, grey.rows / 2), 0, 0, cv::INTER_AREA);
  return half;
}

QvImagePtr Portrait() {
  cv::Mat grey = PortraitGrey();
  if (grey.empty()) return QvImagePtr();
  QvImagePtr image(qvCreateImage(QvSize{grey.cols, grey.rows}, 8, 1));
  for (int y = 0; y < grey.rows; ++y)
    memcpy(image->imageData + int64_t{y} * image->rowStride, grey.ptr(y), size_t(grey.cols));
  return image;
}

std::vector<BoostFace> Detect(BoostFaceDetector& d, const QvImage* image) {
  std::vector<BoostFace> faces;
  EXPECT_EQ(d.DetectGreyImage(faces, image, nullptr, false), 0);
  return faces;
}

double IoU(const QvRect& a, const cv::Rect& b) {
  const cv::Rect ra(a.x, a.y, a.width, a.height);
  const double inter = (ra & b).area();
  return inter / (ra.area() + b.area() - inter);
}

TEST(FaceSwapFaceDetector, DetectsThePortraitsFaceWithoutLoadingCascades) {
  QvImagePtr image = Portrait();
  ASSERT_TRUE(image) << VX_PORTRAIT;
  BoostFaceDetector d(4);
  const std::vector<BoostFace> faces = Detect(d, image.get());
  ASSERT_FALSE(faces.empty());
  for (const BoostFace& f : faces) EXPECT_EQ(f.nPose, 2);

  cv::Mat grey = PortraitGrey();
  cv::CascadeClassifier theirs(kOpenCvFrontalFaceAlt);
  ASSERT_FALSE(theirs.empty());
  std::vector<cv::Rect> found;
  theirs.detectMultiScale(grey, found, 1.1, 3, 0, cv::Size(20, 20));
  ASSERT_FALSE(found.empty());
  double best = 0;
  for (const BoostFace& f : faces)
    for (const cv::Rect& r : found) best = std::max(best, IoU(f.rect, r));
  EXPECT_GE(best, 0.5);
}

bool SameFaces(const std::vector<BoostFace>& a, const std::vector<BoostFace>& b) {
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k)
    if (memcmp(&a[k].rect, &b[k].rect, sizeof a[k].rect) != 0 ||
        a[k].nNeighbors != b[k].nNeighbors || a[k].nPose != b[k].nPose)
      return false;
  return true;
}

TEST(FaceSwapFaceDetector, CascadeLoadsAnswerOneAndChangeNothing) {
  QvImagePtr image = Portrait();
  ASSERT_TRUE(image) << VX_PORTRAIT;
  BoostFaceDetector d(4);
  const std::vector<BoostFace> before = Detect(d, image.get());
  EXPECT_EQ(d.SetCascadePath(""), 1);
  EXPECT_EQ(d.SetCascadePath(nullptr), 1);
  EXPECT_EQ(d.SetCascadePath("/no/such/file.cade"), 1);
  // A detector of another pose, marked unloaded: the copy reads neither.
  BoostFaceDetector other(1);
  other.m_bCascadeLoaded = false;
  EXPECT_EQ(d.SetCascadeFromDetector(other), 1);
  EXPECT_TRUE(SameFaces(Detect(d, image.get()), before));
}

TEST(FaceSwapBuiltInCascades, LoadByTheirWordCountsOnly) {
  CascadeClassifier face, eye;
  EXPECT_EQ(face.LoadArray(::yoska::cascade_array, ::yoska::cascade_array_words, 31, true), 1);
  EXPECT_EQ(face.m_nSampleWidth, 20);
  EXPECT_EQ(face.m_nSampleHeight, 20);
  // The face tree: a trunk of four nodes (three, two, one and two children)
  // and five branches of equal length, one per pose label, each ending in
  // one leaf.
  ASSERT_GT(face.m_nStageCount, 9);
  const int32_t children[4] = {3, 2, 1, 2};
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(face.m_pStages[i].nSubspaceCount, children[i]) << i;
  int32_t perLabel[5] = {}, leaves = 0;
  for (int32_t i = 4; i < face.m_nStageCount; ++i) {
    const StageClassifier& st = face.m_pStages[i];
    ASSERT_TRUE(st.nPoseLabel >= 0 && st.nPoseLabel < 5) << i;
    ++perLabel[st.nPoseLabel];
    ASSERT_EQ(st.nSubspaceCount, 1) << i;
    leaves += st.pChildIds[0] == -1;
  }
  EXPECT_EQ(leaves, 5);
  for (int32_t p = 0; p < 5; ++p) EXPECT_EQ(perLabel[p], (face.m_nStageCount - 4) / 5) << p;
  ASSERT_EQ(eye.LoadArray(::yoska::eye_cascade_array, ::yoska::eye_cascade_array_words, 1, true), 1);
  EXPECT_EQ(eye.m_nSampleWidth, 20);
  EXPECT_EQ(eye.m_nSampleHeight, 20);
  // One chain of pose-0 stages; the last child, past the end, became a leaf.
  const int32_t n = eye.m_nStageCount;
  ASSERT_GT(n, 1);
  for (int32_t i = 0; i < n; ++i) {
    const StageClassifier& st = eye.m_pStages[i];
    EXPECT_EQ(st.nPoseLabel, 0) << i;
    ASSERT_EQ(st.nSubspaceCount, 1) << i;
    EXPECT_EQ(st.pChildIds[0], i + 1 < n ? i + 1 : -1) << i;
  }
  // A short array is refused.
  CascadeClassifier cut;
  EXPECT_EQ(cut.LoadArray(::yoska::eye_cascade_array, ::yoska::eye_cascade_array_words - 1, 1, true),
            0);
}

}  // namespace
