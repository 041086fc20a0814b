// The face lists and window answers kept from one build to the next: the
// detector's faces (boxes, neighbour counts, poses, orientations, turned
// boxes and combined faces, in order) on the portrait, a collage of it at
// several sizes, the portrait turned with the rotated search and planted
// squares under the ring model; and, window by window, what the cascade
// answers (exits, pose flags, stage counts) at a run of scales. Any change
// to the evaluation's arithmetic or to the scan shows here.
//
// The kept lists are in face_lists.txt beside this file; VX_WRITE_FACE_LISTS
// set to a path writes the current ones there instead of comparing.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "FaceDetectFixture.h"
#include "TestHarness.h"
#include "engutil/face/BoostFaceDetector.h"

namespace {

using namespace engutil;

constexpr float kRingThreshold = 1.0f;

QvImagePtr ToQv(const cv::Mat& grey) {
  QvImagePtr image(qvCreateImage(QvSize{grey.cols, grey.rows}, 8, 1));
  for (int y = 0; y < grey.rows; ++y)
    memcpy(image->imageData + int64_t{y} * image->rowStride, grey.ptr(y), size_t(grey.cols));
  return image;
}

void PrintRect(std::ostream& out, const QvRect& r) {
  out << r.x << ',' << r.y << ',' << r.width << ',' << r.height;
}

void PrintFaces(std::ostream& out, const std::string& name, int32_t result,
                const std::vector<BoostFace>& faces) {
  out << name << ": result " << result << ", " << faces.size() << " faces\n";
  for (const BoostFace& f : faces) {
    out << "  ";
    PrintRect(out, f.rect);
    out << " n" << f.nNeighbors << " p" << f.nPose << " o" << f.nOrientation << " r";
    PrintRect(out, f.rotatedRect);
    out << " c" << f.combinedFaces.size() << '\n';
  }
}

// The portrait four times: whole, two smaller copies and a larger crop,
// on a mid-grey page.
cv::Mat Collage(const cv::Mat& portrait) {
  cv::Mat page(900, 1200, CV_8UC1, cv::Scalar(128));
  portrait.copyTo(page(cv::Rect(0, 0, portrait.cols, portrait.rows)));
  cv::Mat small, smaller;
  cv::resize(portrait, small, cv::Size(), 0.6, 0.6, cv::INTER_AREA);
  cv::resize(portrait, smaller, cv::Size(), 0.35, 0.35, cv::INTER_AREA);
  small.copyTo(page(cv::Rect(560, 20, small.cols, small.rows)));
  smaller.copyTo(page(cv::Rect(900, 400, smaller.cols, smaller.rows)));
  cv::Mat crop = portrait(cv::Rect(120, 20, 220, 220)), large;
  cv::resize(crop, large, cv::Size(), 1.6, 1.6, cv::INTER_LINEAR);
  large.copyTo(page(cv::Rect(20, 520, std::min(large.cols, 560), std::min(large.rows, 370))));
  return page;
}

// One line per scale: the windows answered and a digest of every answer
// (position, exits, flags, stage count, best pose) in scan order.
void PrintWindows(std::ostream& out, const std::string& name, BoostFaceDetector& d,
                  const QvImage* image) {
  ASSERT_EQ(d.ComputeSumImages(image), 1);
  CascadeClassifierShell shell;
  ASSERT_TRUE(shell.AttachCascade(&d.m_uprightCascade));
  const int32_t w0 = std::max(d.m_uprightCascade.m_nSampleWidth, d.m_uprightCascade.m_nSampleHeight);
  for (double scale = 1.2; scale * w0 < std::min(image->width, image->height) && scale < 9;
       scale *= 1.37) {
    shell.Update(d.m_sum, d.m_sqsum, d.m_tiltedSum, scale);
    const int32_t side = int32_t(std::nearbyint(w0 * scale));
    uint64_t digest = 1469598103934665603ull;
    auto mix = [&](int64_t v) {
      digest ^= uint64_t(v);
      digest *= 1099511628211ull;
    };
    int64_t windows = 0, hits = 0;
    for (int32_t y = 0; y + side < image->height; ++y)
      for (int32_t x = 0; x + side < image->width; ++x) {
        int32_t flags[kBoostPoseCount] = {};
        int32_t maxCount = -1, bestPose = -1;
        const int32_t exits = shell.Evaluate(flags, maxCount, bestPose, x, y);
        ++windows;
        if (exits > 0) ++hits;
        mix(exits);
        mix(maxCount);
        mix(bestPose);
        for (int32_t f : flags) mix(f);
      }
    char line[160];
    snprintf(line, sizeof line, "%s scale %.4f: %lld windows, %lld hits, digest %016llx\n",
             name.c_str(), scale, static_cast<long long>(windows), static_cast<long long>(hits),
             static_cast<unsigned long long>(digest));
    out << line;
  }
}

std::string CurrentLists() {
  std::ostringstream out;
  cv::Mat portrait = cv::imread(VX_PORTRAIT, cv::IMREAD_GRAYSCALE);
  EXPECT_FALSE(portrait.empty()) << VX_PORTRAIT;
  if (portrait.empty()) return {};
  vxtest::TempDir dir;
  const std::string path = dir / "standin.cade";
  EXPECT_TRUE(facetest::WriteStandIn(path));
  BoostFaceDetector d(14);
  EXPECT_EQ(d.SetCascadePath(path.c_str()), 1);

  cv::Mat enlarged, turned;
  cv::resize(portrait, enlarged, cv::Size(800, 800), 0, 0, cv::INTER_LINEAR);
  const cv::Mat turn =
      cv::getRotationMatrix2D(cv::Point2f(portrait.cols / 2.0f, portrait.rows / 2.0f), 25.0, 1.0);
  cv::warpAffine(portrait, turned, turn, portrait.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
  const struct {
    const char* name;
    cv::Mat picture;
    float degrees;
  } photos[] = {{"portrait", portrait, 0.0f},
                {"portrait 800", enlarged, 0.0f},
                {"collage", Collage(portrait), 0.0f},
                {"turned", turned, 0.0f},
                {"turned, rotated search", turned, 25.0f}};
  for (const auto& p : photos) {
    QvImagePtr image = ToQv(p.picture);
    d.SetRotateDegree(p.degrees);
    std::vector<BoostFace> faces;
    const int32_t result = d.DetectGreyImage(faces, image.get(), nullptr, false);
    PrintFaces(out, p.name, result, faces);
    std::vector<BoostFace> single;
    const int32_t one = d.DetectGreyImage(single, image.get(), nullptr, true);
    PrintFaces(out, std::string(p.name) + ", one face", one, single);
  }
  d.SetRotateDegree(0.0f);
  PrintWindows(out, "portrait", d, ToQv(portrait).get());
  PrintWindows(out, "collage", d, ToQv(Collage(portrait)).get());

  // The kit's synthetic faces: squares the ring model answers to.
  const std::string ring = dir / "ring.cade";
  EXPECT_TRUE(facetest::RingModel(kRingThreshold, 3, 2).WriteBinary(ring));
  BoostFaceDetector r(14);
  EXPECT_EQ(r.SetCascadePath(ring.c_str()), 1);
  QvImagePtr squares = facetest::NoiseWithSquares(
      640, 480, {{40, 40, 48}, {300, 60, 96}, {120, 260, 150}, {480, 330, 60}}, 18.0, 11);
  for (float degrees : {0.0f, 20.0f}) {
    r.SetRotateDegree(degrees);
    std::vector<BoostFace> faces;
    const int32_t result = r.DetectGreyImage(faces, squares.get(), nullptr, false);
    PrintFaces(out, "squares, rotate " + std::to_string(int(degrees)), result, faces);
  }
  r.SetRotateDegree(0.0f);
  PrintWindows(out, "squares", r, squares.get());
  return out.str();
}

TEST(FaceDetectorLists, KeptFromBuildToBuild) {
  const std::string current = CurrentLists();
  ASSERT_FALSE(current.empty());
  if (const char* write = getenv("VX_WRITE_FACE_LISTS")) {
    std::ofstream(write) << current;
    GTEST_SKIP() << "written to " << write;
  }
  std::ifstream in(VX_FACE_LISTS);
  ASSERT_TRUE(in) << VX_FACE_LISTS;
  std::stringstream kept;
  kept << in.rdbuf();
  EXPECT_EQ(current, kept.str());
}

}  // namespace
