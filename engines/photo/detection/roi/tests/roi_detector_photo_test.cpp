// The subject detector on photographs: scikit-image's astronaut with the
// stand-in face cascade (the face path), and a landscape of
// mate-backgrounds (the scene path; skipped without it).
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <memory>
#include <vector>

#include "FaceDetectorKit.h"
#include "photo/detection/roi/ROIDetector.h"

namespace {

using photo::ImageInfo;
using photo::ROIDetector;
using photo::ROIDetectResult;

constexpr const char* kFrontalFace = "/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml";

// The working picture of a photograph, reduced as the stereo records do:
// colour bytes, the grey plane and the float planes.
std::unique_ptr<ImageInfo> WorkingPicture(const cv::Mat& bgr) {
  int w = 0, h = 0;
  photo::WorkingSize(bgr.cols, bgr.rows, w, h);
  cv::Mat small, grey;
  cv::resize(bgr, small, cv::Size(w, h), 0, 0, cv::INTER_AREA);
  cv::cvtColor(small, grey, cv::COLOR_BGR2GRAY);
  auto info = std::make_unique<ImageInfo>();
  info->smallImage.Create(w, h);
  info->smallYV12.Create(w, h);
  info->smallPlanes.Create(w, h);
  info->smallWidth = w;
  info->smallHeight = h;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const cv::Vec3b c = small.at<cv::Vec3b>(y, x);
      uint8_t* px = info->smallImage.pData + size_t(y) * info->smallImage.nStride + 4 * size_t(x);
      px[0] = c[0];
      px[1] = c[1];
      px[2] = c[2];
      px[3] = 255;
      info->smallYV12.pY[size_t(y) * info->smallYV12.nStride + x] = grey.at<uint8_t>(y, x);
      const size_t p = size_t(y) * info->smallPlanes.nStride + x;
      // The planes hold the same colours as the bytes, scaled to 0 to 1, so 51 becomes 0.2.
      info->smallPlanes.pBlue[p] = c[0] / 255.0f;
      info->smallPlanes.pGreen[p] = c[1] / 255.0f;
      info->smallPlanes.pRed[p] = c[2] / 255.0f;
    }
  return info;
}

// Initialize with the tree's working directory, so that the face detector
// reads its cascade.
void InitializeIn(facekit::CascadeTree& tree, ROIDetector& d, ImageInfo* info) {
  // The working directory belongs to the whole process, so it is saved here and restored after
  // Initialize for the code that follows.
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  ASSERT_EQ(chdir((tree.dir() / "work").c_str()), 0);
  d.Initialize(info);
  ASSERT_EQ(chdir(here), 0);
}

// Runs the portrait with the subject cue on and off, with a new detector each time. Both runs must
// find one face and report the full strength of 255.
TEST(RoiDetectorPhoto, PortraitTakesTheFacePath) {
  cv::Mat bgr = cv::imread(VX_PORTRAIT, cv::IMREAD_COLOR);
  ASSERT_FALSE(bgr.empty()) << VX_PORTRAIT;
  auto info = WorkingPicture(bgr);
  facekit::CascadeTree tree;
  tree.WriteStandIn(kFrontalFace);
  for (bool colorRoi : {true, false}) {
    ROIDetector d;
    ::AmbrelParameter p;
    p.bSubjectCue = colorRoi;
    d.SetParameter(p);
    InitializeIn(tree, d, info.get());
    ASSERT_TRUE(d.m_faceDetector.m_bCascadeAttached);
    // The filler 77 differs from the subject value 255, so the ellipse check below cannot pass on
    // cells ProcessROI left alone.
    std::vector<uint8_t> map(size_t(d.m_nMapHeight) * d.m_nGreyStride, 77);
    bool fromFaces = false;
    const ROIDetectResult r = d.ProcessROI(map.data(), &fromFaces);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.strength, 255);
    EXPECT_TRUE(fromFaces);
    ASSERT_EQ(d.m_faces.size(), 1u);
    // The ellipse is checked only with the cue off.
    if (colorRoi) continue;
    // The face ellipse is subject whatever the cut found.
    const CvRect f = d.m_faces[0].rect;
    // The ellipse begins a third of the face height above the rectangle, but not above row 0, and
    // ends at the rectangle's bottom.
    const int top = std::max(0, f.y - f.height / 3), bottom = f.y + f.height;
    // The half axes are 64-bit because the products grow quickly: with a = b = 300, a * a * b * b
    // is 8.1e9, beyond 32 bits.
    const int64_t b = (bottom - top) >> 1, a = f.width >> 1, cy = top + b, cx = f.x + a;
    int inside = 0;
    for (int y = top; y <= bottom; ++y)
      for (int x = f.x; x <= f.x + f.width; ++x)
        if (b * b * (x - cx) * (x - cx) + a * a * (y - cy) * (y - cy) < a * a * b * b) {
          ++inside;
          ASSERT_EQ(map[size_t(y) * d.m_nGreyStride + x], 255) << x << "," << y;
        }
    // Guards against an ellipse so small that the loop above would have checked next to nothing.
    EXPECT_GT(inside, 100);
  }
}

TEST(RoiDetectorPhoto, LandscapeTakesTheScenePath) {
  cv::Mat bgr = cv::imread(VX_LANDSCAPE, cv::IMREAD_COLOR);
  if (bgr.empty()) GTEST_SKIP() << VX_LANDSCAPE << " not installed";
  auto info = WorkingPicture(bgr);
  ROIDetector d;
  d.Initialize(info.get());
  // The map may hold 480000 cells, plus an allowance of 16 columns in each row.
  EXPECT_LE(int64_t(d.m_nMapWidth) * d.m_nMapHeight, 480000 + 16 * d.m_nMapHeight);
  std::vector<uint8_t> map(size_t(d.m_nMapHeight) * d.m_nGreyStride, 77);
  // Starts as true, so the check below passes only if ProcessROI writes false.
  bool fromFaces = true;
  const ROIDetectResult r = d.ProcessROI(map.data(), &fromFaces);
  ASSERT_TRUE(r.ok);
  EXPECT_FALSE(fromFaces);
  // The scene path must give a strength between 102 and 230, below the 255 the portrait test
  // expects from a face.
  EXPECT_GE(r.strength, 102);
  EXPECT_LE(r.strength, 230);
  printf("landscape strength %d\n", r.strength);
}

}  // namespace
