// The detector with the stand-in cascade (converted from OpenCV's frontal
// face cascade) on a portrait, against OpenCV's own detector with that
// cascade.
#include <gtest/gtest.h>

#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "FaceDetectorKit.h"

namespace {

using namespace photo;

// Both detectors are fed from this one file, so the test needs the OpenCV data files installed at
// this place.
constexpr const char* kFrontalFace =
    "/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml";

// Divides the overlap by the area covered by either rectangle. Two 10 x 10 squares shifted by 5
// give 50 / (100 + 100 - 50) = 0.33. The overlap is held in double so that the division isn't done
// in integers.
double IoU(const CvRect& a, const cv::Rect& b) {
  const cv::Rect ra(a.x, a.y, a.width, a.height);
  const double inter = (ra & b).area();
  return inter / (ra.area() + b.area() - inter);
}

TEST(FaceDetectorPortrait, StandInFindsTheFaceOpenCvFinds) {
  cv::Mat grey = cv::imread(VX_PORTRAIT, cv::IMREAD_GRAYSCALE);
  ASSERT_FALSE(grey.empty()) << VX_PORTRAIT;
  cv::CascadeClassifier theirs(kFrontalFace);
  ASSERT_FALSE(theirs.empty());
  std::vector<cv::Rect> expected;
  theirs.detectMultiScale(grey, expected, 1.1, 3, 0, cv::Size(24, 24));
  ASSERT_EQ(expected.size(), 1u);

  facekit::CascadeTree tree;
  tree.WriteStandIn(kFrontalFace);
  BoostFaceDetector d;
  tree.Initialize(d);
  ASSERT_TRUE(d.m_bCascadeAttached);
  // The header borrows the pixels of `grey` and takes over its row step, so the matrix must
  // outlive the detection. Releasing the header later frees no pixels.
  IplImage* header = cvCreateImageHeader(cvSize(grey.cols, grey.rows), IPL_DEPTH_8U, 1);
  cvSetData(header, grey.data, int(grey.step));
  std::vector<BoostFace> faces;
  EXPECT_EQ(d.DetectGreyImage(faces, header), 0);
  cvReleaseImageHeader(&header);
  printf("OpenCV: (%d, %d, %d, %d)\n", expected[0].x, expected[0].y, expected[0].width,
         expected[0].height);
  for (const BoostFace& f : faces)
    printf("ours: %s pose %d orientation %d, %d neighbours, IoU %.2f\n",
           facekit::Str(f.rect).c_str(), f.nPose, f.nOrientation, f.nNeighbors,
           IoU(f.rect, expected[0]));
  ASSERT_EQ(faces.size(), 1u);
  EXPECT_GE(IoU(faces[0].rect, expected[0]), 0.5);
  d.FreeResources();
}

// The face list kept from one build to the next, on one worker and on six
// (whose scales are shared in bands): the portrait three times on a
// mid-grey page, one copy mirrored.
TEST(FaceDetectorPortrait, FaceListIsKeptOnOneAndManyWorkers) {
  cv::Mat grey = cv::imread(VX_PORTRAIT, cv::IMREAD_GRAYSCALE);
  ASSERT_FALSE(grey.empty()) << VX_PORTRAIT;
  cv::Mat page(720, 720, CV_8UC1, cv::Scalar(128));
  // The copy must have exactly the size and type of the page region: `copyTo` would otherwise
  // allocate a new matrix for the temporary region and leave the page grey. Flip code 1 mirrors
  // left to right.
  const auto place = [&](int side, int x, int y, bool mirrored) {
    cv::Mat copy;
    cv::resize(grey, copy, cv::Size(side, side), 0, 0, cv::INTER_AREA);
    if (mirrored) cv::flip(copy, copy, 1);
    copy.copyTo(page(cv::Rect(x, y, side, side)));
  };
  place(400, 0, 0, false);
  place(260, 430, 40, true);
  place(180, 60, 470, false);

  facekit::CascadeTree tree;
  tree.WriteStandIn(kFrontalFace);
  for (int workers : {1, 6}) {
    // Set before the detector is built, because the constructor reads the number of threads.
    facekit::WorkerCount count(workers);
    BoostFaceDetector d;
    tree.Initialize(d);
    ASSERT_TRUE(d.m_bCascadeAttached);
    IplImage* header = cvCreateImageHeader(cvSize(page.cols, page.rows), IPL_DEPTH_8U, 1);
    cvSetData(header, page.data, int(page.step));
    std::vector<BoostFace> faces;
    EXPECT_EQ(d.DetectGreyImage(faces, header), 0);
    cvReleaseImageHeader(&header);
    std::string list;
    for (const BoostFace& f : faces)
      list += facekit::Str(f.rect) + " p" + std::to_string(f.nPose) + " o" +
              std::to_string(f.nOrientation) + " n" + std::to_string(f.nNeighbors) + "\n";
    printf("%d workers:\n%s", workers, list.c_str());
    // One text is expected for both worker counts, so the order of the faces and their neighbour
    // counts must not depend on how the scales were shared out.
    EXPECT_EQ(list,
              "(120, 492, 36, 36) p2 o1 n20\n"
              "(551, 73, 49, 49) p2 o1 n39\n"
              "(139, 52, 72, 72) p2 o1 n30\n")
        << workers << " workers";
    d.FreeResources();
  }
}

}  // namespace
