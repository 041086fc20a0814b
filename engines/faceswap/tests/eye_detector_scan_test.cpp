// The eye detector's scan: the scale list, the pending scales of the second
// pass, the coarse row scan with its rechecks and skips (the shared window
// scan on a scripted evaluator), the budget, the same results for any
// number of workers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "FakeHost.h"
#include "engutil/face/BoostFaceDetectorSteps.h"
#include "faceswap/models/detector/BoostEyeDetector.h"
#include "platform/PngJpeg.h"

namespace {

using ::yoska::BoostEye;
using ::yoska::BoostEyeDetector;
using engutil::BoostScaleInfo;
using engutil::QvImagePtr;
using engutil::QvRect;
using engutil::QvSize;
namespace facedetect = engutil::facedetect;

std::vector<int32_t> Windows(const std::vector<double>& scales) {
  std::vector<int32_t> sides;
  for (double s : scales) sides.push_back(facedetect::RoundHalfEven(20 * s));
  return sides;
}

TEST(EyeScan, ScaleList) {
  fakehost::FakeHost host({{"machdep.cpu.thread_count", 1}});
  BoostEyeDetector d;
  d.m_nBaseWindowSize = 20;
  // 40 x 40 upright: the largest window is 30.
  d.BuildScaleList(QvSize{40, 40}, 1);
  ASSERT_EQ(d.m_scales.size(), 5u);
  const double expected[] = {1, 1.1, 1.21, 1.331, 1.4641};
  for (size_t k = 0; k < 5; ++k) EXPECT_NEAR(d.m_scales[k], expected[k], 1e-6) << k;
  EXPECT_EQ(Windows(d.m_scales), (std::vector<int32_t>{20, 22, 24, 27, 29}));
  EXPECT_EQ(std::vector<int32_t>(d.m_scaleQueue.begin(), d.m_scaleQueue.end()),
            (std::vector<int32_t>{4, 2, 0}));
  // Rotated defaults: the 1.21 progression from the first window of 36 or
  // more (43, factor 1.21^4 in single precision).
  d.BuildScaleList(QvSize{200, 200}, 0);
  ASSERT_FALSE(d.m_scales.empty());
  EXPECT_NEAR(d.m_scales[0], 2.1435888, 1e-6);
  EXPECT_EQ(Windows(d.m_scales)[0], 43);
  EXPECT_NEAR(d.m_scales[1] / d.m_scales[0], 1.21, 1e-6);
  // Smaller than the smallest window: nothing.
  d.BuildScaleList(QvSize{29, 200}, 1);
  EXPECT_TRUE(d.m_scales.empty());
  EXPECT_TRUE(d.m_scaleQueue.empty());
  // The constraint's sizes: at least 24, below 30 (the image would allow 90).
  d.m_constraint.nMinFaceSize = 24;
  d.m_constraint.nMaxFaceSize = 30;
  d.BuildScaleList(QvSize{100, 100}, 1);
  EXPECT_EQ(Windows(d.m_scales), (std::vector<int32_t>{24, 27, 29}));
}

TEST(EyeScan, PendingScalesMergeAndTheSecondPassSkipsOutsideTheList) {
  std::deque<BoostScaleInfo> pending;
  for (int32_t offset : {-1, 1, -3, 3})
    BoostEyeDetector::ED_InsertIntoPendingScaleList(pending, 0 + offset, QvRect{1, 2, 3, 4});
  ASSERT_EQ(pending.size(), 4u);
  const int32_t order[] = {-1, 1, -3, 3};
  for (size_t k = 0; k < 4; ++k) EXPECT_EQ(pending[k].nScaleIndex, order[k]);
  pending.clear();
  // Hits at 2 and 4: index 3 once, over the union of both regions.
  for (int32_t offset : {-1, 1, -3, 3})
    BoostEyeDetector::ED_InsertIntoPendingScaleList(pending, 2 + offset, QvRect{10, 10, 20, 20});
  for (int32_t offset : {-1, 1, -3, 3})
    BoostEyeDetector::ED_InsertIntoPendingScaleList(pending, 4 + offset, QvRect{50, 0, 10, 15});
  int32_t threes = 0;
  for (const BoostScaleInfo& e : pending)
    if (e.nScaleIndex == 3) {
      ++threes;
      EXPECT_EQ(e.rect.x, 10);
      EXPECT_EQ(e.rect.y, 0);
      EXPECT_EQ(e.rect.width, 50);
      EXPECT_EQ(e.rect.height, 30);
    }
  EXPECT_EQ(threes, 1);

  // The second pass takes -1, 1, -3, 3 of a 5-scale list: only windows 22
  // and 27 are evaluated.
  fakehost::FakeHost host({{"machdep.cpu.thread_count", 1}});
  BoostEyeDetector d;
  QvImagePtr image(engutil::qvCreateImage(QvSize{60, 60}, 8, 1));
  memset(image->imageData, 128, size_t(image->rowStride) * 60);
  ASSERT_EQ(d.ComputeSumImages(image.get()), 1);
  d.BuildScaleList(QvSize{40, 40}, 1);
  d.m_nOrientation = 1;
  d.m_nTimeLimit = -1;
  d.m_startClock = engutil::MonotonicMicroseconds();
  for (int32_t index : {-1, 1, -3, 3})
    d.m_pendingScales.push_back(BoostScaleInfo{index, QvRect{0, 0, 60, 60}});
  std::set<int32_t> sides;
  d.m_evaluateHook = [&](int32_t, int32_t, int32_t, int32_t side) { sides.insert(side); };
  yoska::TParam_DetectEye param;
  param.nThreadIndex = 0;
  param.nPass = 1;
  param.pImage = image.get();
  param.pDetector = &d;
  EXPECT_EQ(d.Proc_DetectFaceSecondPass(&param), 1);
  EXPECT_EQ(sides, (std::set<int32_t>{22, 27}));
  EXPECT_TRUE(d.m_pendingScales.empty());
}

// The window scan on a scripted evaluator: one row of 11 positions (window
// 20 at scale 1, step 1.6, on 37 x 21), accepting at the listed positions;
// a rejection reaches `depth`.
std::vector<int32_t> ScanOrder(const std::set<int32_t>& accepted, bool coarse, int32_t depth,
                               int32_t* hits = nullptr) {
  std::map<int32_t, int32_t> positionOf;
  for (int32_t k = 0; k < 11; ++k) positionOf[facedetect::Offset(k, 1.6f)] = k;
  std::vector<int32_t> order;
  const int32_t skipDepth[5] = {7, 3, 2, 3, 7};
  QvRect found{0, 0, 0, 0};
  bool inTime = false;
  const int32_t n = facedetect::ScanScale(
      [&](int32_t* flags, int32_t& maxDepth, int32_t& bestPose, int32_t x, int32_t y) {
        EXPECT_EQ(y, 0);
        const int32_t k = positionOf.at(x);
        order.push_back(k);
        bestPose = 0;
        if (!accepted.count(k)) {
          maxDepth = depth;
          return 0;
        }
        maxDepth = 20;
        flags[0] = 1;
        return 1;
      },
      20, 1.0, QvSize{37, 21}, nullptr, coarse, skipDepth, found, inTime, [] { return true; },
      [](const QvRect&, const int32_t* flags) { return flags[0]; });
  EXPECT_TRUE(inTime);
  if (hits) *hits = n;
  return order;
}

TEST(EyeScan, CoarseRowsRecheckBesideHitsOnceAndSkipAfterShallowRejections) {
  struct Case {
    const char* what;
    std::set<int32_t> accepted;
    bool coarse;
    int32_t depth;
    std::vector<int32_t> order;
  };
  const Case cases[] = {
      {"no hit", {}, true, 20, {0, 2, 4, 6, 8, 10}},
      {"hit at 4: 3 and 5 after the row", {4}, true, 20, {0, 2, 4, 6, 8, 10, 3, 5}},
      {"hits two apart: 5 once", {4, 6}, true, 20, {0, 2, 4, 6, 8, 10, 3, 5, 7}},
      {"hit at 0: -1 left out", {0}, true, 20, {0, 2, 4, 6, 8, 10, 1}},
      {"hit at 10: 11 left out", {10}, true, 20, {0, 2, 4, 6, 8, 10, 9}},
      {"shallow rejections skip a further column", {}, true, 7, {0, 4, 8}},
      {"shallow rejections, not coarse", {}, false, 7, {0, 2, 4, 6, 8, 10}},
      {"dense: every column, no rechecks", {4}, false, 20, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ScanOrder(c.accepted, c.coarse, c.depth), c.order) << c.what;
  // A recheck that hits is counted but asks for no further rechecks.
  int32_t hits = 0;
  EXPECT_EQ(ScanOrder({4, 5}, true, 20, &hits), (std::vector<int32_t>{0, 2, 4, 6, 8, 10, 3, 5}));
  EXPECT_EQ(hits, 2);
}

TEST(EyeScan, ARowBlockStartsOnlyWithTimeLeft) {
  int32_t evaluated = 0;
  QvRect found{0, 0, 0, 0};
  bool inTime = true;
  const int32_t skipDepth[5] = {7, 3, 2, 3, 7};
  int32_t checks = 0;
  // One column of some 70 rows: the budget is asked before rows 0, 20 and
  // 40, and runs out at the third question.
  facedetect::ScanScale(
      [&](int32_t*, int32_t& depth, int32_t& pose, int32_t, int32_t) {
        ++evaluated;
        depth = 20;
        pose = 0;
        return 0;
      },
      20, 1.0, QvSize{21, 20 + 1 + 112}, nullptr, false, skipDepth, found, inTime,
      [&] { return ++checks < 3; }, [](const QvRect&, const int32_t*) { return 0; });
  EXPECT_FALSE(inTime);
  EXPECT_EQ(checks, 3);
  EXPECT_EQ(evaluated, 40);
}

// Repeated detections of the determinism test.
constexpr int kRuns = 2;

bool SameEyes(const std::vector<BoostEye>& a, const std::vector<BoostEye>& b) {
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k)
    if (memcmp(&a[k].rect, &b[k].rect, sizeof a[k].rect) != 0 ||
        a[k].nNeighbors != b[k].nNeighbors || a[k].nPose != b[k].nPose ||
        a[k].nOrientation != b[k].nOrientation)
      return false;
  return true;
}

// The astronaut (512 x 512, decoded without OpenCV, whose threaded paths
// the thread checker would report) on a 640 x 480 grey ground: its top 480
// rows, 64 pixels in, grey by the mean of red, green and blue.
QvImagePtr Photo640x480() {
  std::ifstream in(VX_PORTRAIT, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  vxpngjpeg::RgbaImage rgba;
  if (!vxpngjpeg::DecodePng(bytes.data(), bytes.size(), vxpngjpeg::DecodeLimits{}, &rgba) ||
      rgba.bitsPerComponent != 8 || rgba.width != 512 || rgba.height < 480)
    return QvImagePtr();
  QvImagePtr photo(engutil::qvCreateImage(QvSize{640, 480}, 8, 1));
  for (int32_t y = 0; y < 480; ++y) {
    uint8_t* row = reinterpret_cast<uint8_t*>(photo->imageData) + int64_t{y} * photo->rowStride;
    memset(row, 128, 640);
    const uint8_t* source = rgba.pixels.data() + uint64_t(y) * rgba.RowBytes();
    for (int32_t x = 0; x < 512; ++x)
      row[64 + x] = uint8_t((source[4 * x] + source[4 * x + 1] + source[4 * x + 2]) / 3);
  }
  return photo;
}

// Eyes of 26 pixels or more: the photo's (some 30 pixels wide) and what
// else the scan takes for eyes, at a third of the whole scan's work.
std::vector<BoostEye> DetectLarger(BoostEyeDetector& d, const QvImagePtr& image) {
  engutil::BoostDetectConstraint constraint;
  constraint.nMinFaceSize = 26;
  std::vector<BoostEye> eyes;
  EXPECT_EQ(d.DetectGreyImage(eyes, image.get(), &constraint), 0);
  return eyes;
}

// The raw hits arrive in any order from the workers; the sorted candidates,
// and so the results, do not depend on it.
TEST(EyeScan, ResultsDoNotDependOnTheWorkers) {
  QvImagePtr photo = Photo640x480();
  ASSERT_TRUE(photo) << VX_PORTRAIT;
  std::vector<BoostEye> single;
  {
    fakehost::FakeHost host({{"machdep.cpu.thread_count", 1}});
    BoostEyeDetector d;
    ASSERT_EQ(d.m_nThreadCount, 1);
    d.SetTimeConstraintInMs(-1);
    single = DetectLarger(d, photo);
  }
  ASSERT_GE(single.size(), 2u);
  fakehost::FakeHost host({{"machdep.cpu.thread_count", 8}});
  BoostEyeDetector d;
  ASSERT_EQ(d.m_nThreadCount, 8);
  d.SetTimeConstraintInMs(-1);
  for (int run = 0; run < kRuns; ++run)
    EXPECT_TRUE(SameEyes(DetectLarger(d, photo), single)) << run;
}

}  // namespace
