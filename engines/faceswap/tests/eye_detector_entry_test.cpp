// The eye detector's entry points: the result codes and what happens to the
// list, the two quarters of a face image and the mirrored one's results put
// back, both eyes of aligned faces, the rotated search, the constraint's
// sizes, a worker that throws, and buffers that cannot be had.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <mutex>
#include <new>
#include <set>
#include <vector>

#include "EyePhotos.h"
#include "FailingAlloc.h"
#include "FakeHost.h"
#include "engutil/image/ImagePrimitiveCalls.h"
#include "faceswap/models/detector/BoostEyeDetector.h"

namespace {

using ::yoska::BoostEye;
using ::yoska::BoostEyeDetector;
using engutil::QvImage;
using engutil::QvImagePtr;
using engutil::QvRect;
using engutil::QvSize;

std::vector<int32_t> Values(const BoostEye& e) {
  return {e.rect.x,           e.rect.y,          e.rect.width,          e.rect.height,
          e.rotatedRect.x,    e.rotatedRect.y,   e.rotatedRect.width,   e.rotatedRect.height,
          e.nNeighbors,       e.nPose,           e.nOrientation};
}

std::vector<std::vector<int32_t>> AllValues(const std::vector<BoostEye>& eyes) {
  std::vector<std::vector<int32_t>> all;
  for (const BoostEye& e : eyes) all.push_back(Values(e));
  return all;
}

BoostEye Marker() {
  BoostEye e;
  e.rect = QvRect{1, 2, 3, 4};
  e.nNeighbors = 99;
  return e;
}

// The astronaut's eyes and their surroundings: 160 pixels wide.
cv::Mat EyeRegion(const cv::Mat& picture) {
  const cv::Rect r(176, 66, 97, 48);
  cv::Mat region;
  cv::resize(picture(r), region, cv::Size(160, 79), 0, 0, cv::INTER_AREA);
  return region;
}

class EyeEntry : public testing::Test {
 protected:
  void SetUp() override {
    m_detector.reset(new BoostEyeDetector);
    m_detector->SetTimeConstraintInMs(-1);
  }
  fakehost::FakeHost m_host{{{"machdep.cpu.thread_count", 4}}};
  std::unique_ptr<BoostEyeDetector> m_detector;
};

TEST_F(EyeEntry, ResultCodesAndTheList) {
  BoostEyeDetector& d = *m_detector;
  const cv::Mat colour = EyeRegion(eyetest::AstronautColour());
  ASSERT_FALSE(colour.empty()) << VX_PORTRAIT;
  QvImagePtr bgr = eyetest::ToQv(colour);
  cv::Mat bgra;
  cv::cvtColor(colour, bgra, cv::COLOR_BGR2BGRA);
  QvImagePtr withAlpha = eyetest::ToQv(bgra);
  QvImagePtr grey(engutil::qvCreateImage(QvSize{bgr->width, bgr->height}, 8, 1));
  ASSERT_EQ(engutil::ippiBGRToGray(bgr.get(), grey.get()), 0);
  QvImagePtr twoChannels(engutil::qvCreateImage(QvSize{40, 40}, 8, 2));

  std::vector<BoostEye> reference;
  ASSERT_EQ(d.DetectGreyImage(reference, grey.get()), 0);
  ASSERT_FALSE(reference.empty());

  // Refused calls leave the list as it was.
  struct Refused {
    const char* what;
    int32_t code;
  };
  std::vector<BoostEye> eyes{Marker()};
  const Refused refused[] = {
      {"grey, null", d.DetectGreyImage(eyes, nullptr)},
      {"grey, three channels", d.DetectGreyImage(eyes, bgr.get())},
      {"colour, null", d.DetectColorImage(eyes, nullptr)},
      {"colour, two channels", d.DetectColorImage(eyes, twoChannels.get())},
      {"colour, grey", d.DetectColorImage(eyes, grey.get())},
      {"face, null", d.DetectGreyFaceImage(eyes, nullptr)},
      {"face, three channels", d.DetectGreyFaceImage(eyes, bgr.get())},
  };
  for (const Refused& r : refused) EXPECT_EQ(r.code, 2) << r.what;
  EXPECT_EQ(AllValues(eyes), AllValues({Marker()}));

  // Three and four channels give the grey conversion's eyes, appended.
  for (const QvImage* image : {bgr.get(), withAlpha.get()}) {
    std::vector<BoostEye> found;
    EXPECT_EQ(d.DetectColorImage(found, image), 0);
    EXPECT_EQ(AllValues(found), AllValues(reference)) << image->channels;
  }

  // No time: 1, the list emptied, no window looked at.
  int32_t evaluated = 0;
  d.m_evaluateHook = [&](int32_t, int32_t, int32_t, int32_t) { ++evaluated; };
  d.SetTimeConstraintInMs(0);
  eyes = {Marker()};
  EXPECT_EQ(d.DetectGreyImage(eyes, grey.get()), 1);
  EXPECT_TRUE(eyes.empty());
  eyes = {Marker()};
  EXPECT_EQ(d.DetectGreyFaceImage(eyes, grey.get()), 1);
  EXPECT_TRUE(eyes.empty()) << "the time-out empties the caller's list too";
  EXPECT_EQ(evaluated, 0);
}

TEST_F(EyeEntry, AWorkerThatThrowsFailsTheDetection) {
  BoostEyeDetector& d = *m_detector;
  QvImagePtr grey = eyetest::ToQv(EyeRegion(eyetest::AstronautGrey()));
  std::mutex lock;
  int32_t calls = 0;
  d.m_evaluateHook = [&](int32_t, int32_t, int32_t, int32_t) {
    std::lock_guard<std::mutex> hold(lock);
    if (++calls == 500) throw std::bad_alloc();
  };
  std::vector<BoostEye> eyes{Marker()};
  EXPECT_EQ(d.DetectGreyImage(eyes, grey.get()), 2);
  EXPECT_TRUE(eyes.empty());
  // The next detection is a sound one again.
  d.m_evaluateHook = nullptr;
  eyes = {Marker()};
  EXPECT_EQ(d.DetectGreyImage(eyes, grey.get()), 0);
  EXPECT_GT(eyes.size(), 1u);
}

// The windows a detection looks at: sides, and the columns' extent.
struct Seen {
  std::mutex lock;
  std::set<int32_t> sides;
  int32_t rightmost = 0;
  std::vector<std::pair<int32_t, int32_t>> sideOrder;
};

void Watch(BoostEyeDetector& d, Seen& seen) {
  d.m_evaluateHook = [&seen](int32_t, int32_t x, int32_t, int32_t side) {
    std::lock_guard<std::mutex> hold(seen.lock);
    seen.sides.insert(side);
    seen.rightmost = std::max(seen.rightmost, x + side);
  };
}

TEST_F(EyeEntry, FaceImageQuartersAndTheMirroredResultsPutBack) {
  BoostEyeDetector& d = *m_detector;
  const cv::Mat grey = eyetest::AstronautGrey();
  ASSERT_FALSE(grey.empty()) << VX_PORTRAIT;
  // 96 x 96: two 48 x 48 quarters, each at windows 20 to 35.
  {
    const std::vector<cv::Point2f> centres = eyetest::AstronautEyeCentres(grey);
    ASSERT_EQ(centres.size(), 2u);
    QvImagePtr face = eyetest::ToQv(eyetest::AlignedFace(grey, centres, 0));
    Seen seen;
    Watch(d, seen);
    std::vector<BoostEye> eyes;
    d.DetectGreyFaceImage(eyes, face.get());
    EXPECT_EQ(seen.sides, (std::set<int32_t>{20, 22, 24, 27, 29, 32, 35}));
    EXPECT_LE(seen.rightmost, 48);
    d.m_evaluateHook = nullptr;
  }
  // Each half as a quarter of its own: the left one as is, the right one
  // mirrored, its results at x' = 2 (W / 2) - x - width. One eye of the
  // astronaut in each upper quarter (the picture's right eye at the far
  // right, where the mirror's quarter starts).
  const cv::Mat region = EyeRegion(grey);
  for (const int32_t width : {100, 101}) {
    cv::Mat face(80, width, CV_8UC1, cv::Scalar(128));
    region(cv::Rect(22, 37, 50, 40)).copyTo(face(cv::Rect(0, 0, 50, 40)));
    region(cv::Rect(98, 39, 50, 40)).copyTo(face(cv::Rect(width - 50, 0, 50, 40)));
    const int32_t w = width / 2, h = 40;
    cv::Mat mirrored;
    cv::flip(face, mirrored, 1);
    std::vector<BoostEye> left, right;
    ASSERT_EQ(d.DetectGreyImage(left, eyetest::ToQv(face(cv::Rect(0, 0, w, h)).clone()).get()), 0);
    ASSERT_EQ(
        d.DetectGreyImage(right, eyetest::ToQv(mirrored(cv::Rect(0, 0, w, h)).clone()).get()), 0);
    ASSERT_FALSE(left.empty()) << width;
    ASSERT_FALSE(right.empty()) << width;
    std::vector<BoostEye> expected{Marker()};
    expected.insert(expected.end(), left.begin(), left.end());
    for (BoostEye e : right) {
      e.rect.x = 2 * w - e.rect.x - e.rect.width;
      EXPECT_GE(e.rect.x, width - 50) << width;
      expected.push_back(e);
    }
    std::vector<BoostEye> eyes{Marker()};
    EXPECT_EQ(d.DetectGreyFaceImage(eyes, eyetest::ToQv(face).get()), 0);
    EXPECT_EQ(AllValues(eyes), AllValues(expected)) << width;
  }
  // The mapping itself: x 10, width 20 in the mirrored 50-wide quarter.
  EXPECT_EQ(2 * (100 / 2) - 10 - 20, 70);
}

TEST_F(EyeEntry, BothEyesOfAlignedFaces) {
  BoostEyeDetector& d = *m_detector;
  const cv::Mat grey = eyetest::AstronautGrey();
  const std::vector<cv::Point2f> centres = eyetest::AstronautEyeCentres(grey);
  ASSERT_EQ(centres.size(), 2u) << VX_PORTRAIT;
  // The marked eye boxes of the aligned face: 24 pixels about each point.
  const cv::Rect marked[2] = {
      cv::Rect(int(eyetest::kAlignedLeftX) - 12, int(eyetest::kAlignedEyeY) - 12, 24, 24),
      cv::Rect(int(eyetest::kAlignedRightX) - 12, int(eyetest::kAlignedEyeY) - 12, 24, 24)};
  int32_t bothFound = 0;
  for (int k = 0; k < 20; ++k) {
    QvImagePtr face = eyetest::ToQv(eyetest::AlignedFace(grey, centres, k));
    std::vector<BoostEye> eyes;
    ASSERT_EQ(d.DetectGreyFaceImage(eyes, face.get()), 0) << k;
    bool found[2] = {false, false};
    for (const BoostEye& e : eyes)
      for (int side = 0; side < 2; ++side)
        found[side] = found[side] || eyetest::Overlap(e.rect, marked[side]) >= 0.3;
    bothFound += found[0] && found[1];
  }
  EXPECT_GE(bothFound, 18);
}

TEST_F(EyeEntry, RotatedSearch) {
  BoostEyeDetector& d = *m_detector;
  const cv::Mat grey = eyetest::AstronautGrey();
  ASSERT_FALSE(grey.empty()) << VX_PORTRAIT;
  // The eye region at 240 pixels (eyes of about 45, above the rotated
  // scan's smallest window of 36) turned by 30 degrees on a grey ground.
  cv::Mat region;
  cv::resize(EyeRegion(grey), region, cv::Size(240, 118), 0, 0, cv::INTER_LINEAR);
  cv::Mat canvas(180, 240, CV_8UC1, cv::Scalar(128));
  region.copyTo(canvas(cv::Rect(0, 31, 240, 118)));
  cv::Mat turned;
  const cv::Mat m = cv::getRotationMatrix2D(cv::Point2f(120, 90), 30, 1.0);
  cv::warpAffine(canvas, turned, m, canvas.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
  QvImagePtr image = eyetest::ToQv(turned);

  d.SetRotateDegree(30);
  // The turned copies find the eyes, put back inside the image.
  d.m_startClock = engutil::MonotonicMicroseconds();
  std::vector<BoostEye> rotated;
  ASSERT_EQ(d.DetectRotatedGreyImage(rotated, image.get()), 1);
  int32_t strong = 0;
  for (const BoostEye& e : rotated) {
    EXPECT_TRUE(e.nOrientation == 0 || e.nOrientation == 2) << e.nOrientation;
    EXPECT_GE(e.nNeighbors, 3) << "the rotated threshold";
    EXPECT_GT(e.rotatedRect.width, 0);
    EXPECT_GE(e.rect.x, 0);
    EXPECT_GE(e.rect.y, 0);
    EXPECT_LE(e.rect.x + e.rect.width, image->width);
    EXPECT_LE(e.rect.y + e.rect.height, image->height);
    strong += e.nNeighbors >= 20;
  }
  EXPECT_GE(strong, 2) << "both eyes";
  // The upright scan finds these eyes too (at 30 degrees): their rotated
  // results overlap upright ones by more than 30 % and are dropped.
  std::vector<BoostEye> eyes;
  ASSERT_EQ(d.DetectGreyImage(eyes, image.get()), 0);
  for (const BoostEye& r : rotated) {
    if (r.nNeighbors < 20) continue;
    for (const BoostEye& e : eyes) {
      EXPECT_EQ(e.nOrientation, 1);
      EXPECT_FALSE(e.rect.x == r.rect.x && e.rect.y == r.rect.y && e.rect.width == r.rect.width);
    }
  }

  // The turned copies' corners carry 60, 120, 180 and 240: minus from the
  // top-right corner on, plus from the top-left.
  const int32_t levels[2][4] = {{240, 60, 120, 180}, {60, 120, 180, 240}};
  for (int32_t o : {0, 2}) {
    const QvImage* copy = d.m_pRotatedImages[o];
    ASSERT_TRUE(copy) << o;
    const int32_t w = copy->width, h = copy->height;
    const int32_t probes[4][2] = {{1, 1}, {w - 2, 1}, {w - 2, h - 2}, {1, h - 2}};
    for (int k = 0; k < 4; ++k) {
      const uint8_t v = reinterpret_cast<const uint8_t*>(
          copy->imageData)[int64_t{probes[k][1]} * copy->rowStride + probes[k][0]];
      EXPECT_EQ(v, levels[o / 2][k]) << "orientation " << o << " corner " << k;
    }
  }
}

TEST_F(EyeEntry, AConstraintWithoutARectangleStillLimitsTheWindows) {
  BoostEyeDetector& d = *m_detector;
  QvImagePtr image = eyetest::ToQv(EyeRegion(eyetest::AstronautGrey()));
  engutil::BoostDetectConstraint constraint;
  constraint.rect = QvRect{0, 0, -1, 50};
  constraint.nMinFaceSize = 24;
  constraint.nMaxFaceSize = 30;
  Seen seen;
  Watch(d, seen);
  std::vector<BoostEye> eyes;
  EXPECT_EQ(d.DetectGreyImage(eyes, image.get(), &constraint), 0);
  EXPECT_EQ(seen.sides, (std::set<int32_t>{24, 27, 29}));
  EXPECT_GT(seen.rightmost, image->width - 5) << "the whole width searched";
  for (const BoostEye& e : eyes) {
    EXPECT_GE(e.rect.width, 24);
    EXPECT_LT(e.rect.width, 30);
  }
}

TEST_F(EyeEntry, BuffersThatCannotBeHadFailTheDetection) {
  const cv::Mat grey = eyetest::AstronautGrey();
  const std::vector<cv::Point2f> centres = eyetest::AstronautEyeCentres(grey);
  ASSERT_EQ(centres.size(), 2u) << VX_PORTRAIT;
  QvImagePtr face = eyetest::ToQv(eyetest::AlignedFace(grey, centres, 0));
  // Every buffer of the call in turn: the quarter, the sum images, the
  // mirror, the second quarter.
  int32_t failures = 0;
  for (int k = 0;; ++k) {
    BoostEyeDetector d;
    d.SetTimeConstraintInMs(-1);
    std::vector<BoostEye> eyes{Marker()};
    testing::internal::CaptureStdout();
    failalloc::FailAfter(k);
    const int32_t code = d.DetectGreyFaceImage(eyes, face.get());
    const bool failed = failalloc::Failed();
    failalloc::FailNone();
    testing::internal::GetCapturedStdout();
    if (!failed) {
      EXPECT_EQ(code, 0);
      break;
    }
    ++failures;
    EXPECT_EQ(code, 2) << k;
    EXPECT_TRUE(eyes.empty()) << k;
  }
  EXPECT_GE(failures, 4);

  // Sum images past the tables' 32-bit element index: (stride + 2) x
  // (height + 2) is reckoned in 64 bits, and no pixel is read.
  engutil::QvImage* huge = engutil::qvCreateImageHeader(QvSize{50000, 50000}, 8, 1);
  ASSERT_TRUE(huge);
  uint8_t pixel = 0;
  ASSERT_EQ(engutil::qvSetImageData(huge, &pixel, huge->rowStride), 0);
  BoostEyeDetector d;
  std::vector<BoostEye> eyes{Marker()};
  EXPECT_EQ(d.DetectGreyImage(eyes, huge), 2);
  EXPECT_TRUE(eyes.empty());
  engutil::qvReleaseImageHeader(&huge);
}

}  // namespace
