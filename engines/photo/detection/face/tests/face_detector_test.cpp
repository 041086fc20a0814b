// The engine's boost face detector: its set-up and one-time cascade load,
// result codes and budget, the sum images, the scale schedule and the two
// passes, the turned canvases and the faces mapped back, and planted faces
// found upright and turned.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <set>
#include <thread>
#include <tuple>

#include <opencv2/core.hpp>

#include "FaceDetectorKit.h"
#include "FakeClock.h"
#include "photo/base/AmbrelConfig.h"

namespace {

// The turn runs through OpenCV, whose own worker threads the thread checker
// cannot see into; kept on the calling thread, the checker sees only the
// detector's workers.
const bool kOpenCVOnCallingThread = [] {
  // Runs while the globals are initialised, before any test starts, and 0 makes OpenCV run its
  // parallel loops without worker threads.
  cv::setNumThreads(0);
  return true;
}();

using namespace photo;
using facekit::CascadeTree;
using facekit::Contains;
using facekit::Image;
using facekit::Square;
using facekit::Str;

bool Same(const CvRect& a, const CvRect& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

class FaceDetector : public testing::Test {
 protected:
  // A detector initialised with `model` as its cascade.
  std::unique_ptr<BoostFaceDetector> Make(const std::vector<facekit::Stage>& model) {
    // The model has to be on disk before the detector is initialised, since the cascade is loaded
    // at that moment and not tried again. The detector lives on the heap because its workers hold
    // its address, so it must stay where it was built.
    m_tree.Write(model);
    auto d = std::make_unique<BoostFaceDetector>();
    m_tree.Initialize(*d);
    // The passes these tests run without DetectGreyImage start their budget
    // here.
    d->m_startClock = d->m_pfnClock();
    return d;
  }
  CascadeTree m_tree;
};

// ---------------------------------------------------------------------------
// Set-up.

TEST_F(FaceDetector, ParameterTableDefaults) {
  struct Row {
    int o, p, size, neighbours;
    float step;
  };
  // The columns are orientation, pose, smallest face, neighbours and scale step. The two turned
  // orientations, 0 and 2, share their settings: poses 1 to 3 start at 36 pixels with the coarser
  // step 1.21, while the upright orientation 1 starts at 20 and uses 1.1 throughout.
  const Row rows[] = {
      {0, 0, 20, 3, 1.1f},  {0, 1, 36, 5, 1.21f}, {0, 2, 36, 4, 1.21f}, {0, 3, 36, 5, 1.21f},
      {0, 4, 20, 3, 1.1f},  {1, 0, 20, 9, 1.1f},  {1, 1, 20, 4, 1.1f},  {1, 2, 20, 4, 1.1f},
      {1, 3, 20, 4, 1.1f},  {1, 4, 20, 9, 1.1f},  {2, 0, 20, 3, 1.1f},  {2, 1, 36, 5, 1.21f},
      {2, 2, 36, 4, 1.21f}, {2, 3, 36, 5, 1.21f}, {2, 4, 20, 3, 1.1f},
  };
  BoostFaceDetector d;
  for (const Row& r : rows) {
    const BoostDetectParam& p = d.m_params[r.o][r.p];
    EXPECT_EQ(p.nMinFaceSize, r.size) << r.o << "/" << r.p;
    EXPECT_EQ(p.nMinNeighbors, r.neighbours) << r.o << "/" << r.p;
    EXPECT_EQ(p.fScaleStep, r.step) << r.o << "/" << r.p;
  }
  EXPECT_EQ(d.m_nWindowSize, 20);
  EXPECT_EQ(d.m_nOrientation, 1);
  EXPECT_EQ(d.m_nTimeConstraintMs, 100000);
  EXPECT_EQ(d.m_nThreadCount, engutil::g_cpu_count.GetSuggestedThreadNumber());
  for (int32_t i = 0; i < d.m_nThreadCount; ++i) {
    EXPECT_EQ(d.m_workers[i].nThreadIndex, i);
    EXPECT_EQ(d.m_workers[i].pDetector, &d);
  }

  d.SetParameters(30, 2, 1.3f, 1, 2);
  EXPECT_EQ(d.m_params[1][2].nMinFaceSize, 30);
  EXPECT_EQ(d.m_params[1][2].nMinNeighbors, 2);
  EXPECT_EQ(d.m_params[1][2].fScaleStep, 1.3f);
  // The array has a slot for pose 5, but `SetParameters` takes poses 0 to 4 and leaves that slot
  // alone.
  const BoostDetectParam before = d.m_params[1][5];
  d.SetParameters(99, 99, 9.0f, 1, 5);  // pose 5: ignored
  EXPECT_EQ(d.m_params[1][5].nMinFaceSize, before.nMinFaceSize);
}

TEST_F(FaceDetector, CascadeIsLoadedOnceAndTheFlagSaysWhether) {
  Image image = facekit::NoiseWithSquares(120, 100, {});
  {
    // No file: not loaded, and a later call does not try again.
    g_ambrel_config.bCascadeLoaded = true;
    BoostFaceDetector d;
    m_tree.Initialize(d);
    EXPECT_FALSE(g_ambrel_config.bCascadeLoaded);
    EXPECT_TRUE(d.m_bInitialized);
    // The file now exists, yet the second call finds the detector initialised and doesn't look for
    // it. A new detector is needed to pick up a model that arrives late.
    m_tree.Write(facekit::RingModel());
    m_tree.Initialize(d);
    EXPECT_FALSE(g_ambrel_config.bCascadeLoaded);
    EXPECT_EQ(d.m_cascade.m_nStageCount, 0);
    // Nothing to scan with: failed, the list as it was, nothing allocated.
    std::vector<BoostFace> faces(2);
    EXPECT_EQ(d.DetectGreyImage(faces, image.get()), 2);
    EXPECT_EQ(faces.size(), 2u);
    EXPECT_EQ(d.m_sum.nCapacity, 0);
  }
  {
    BoostFaceDetector d;
    std::vector<BoostFace> faces(1);
    EXPECT_EQ(d.DetectGreyImage(faces, image.get()), 2) << "before InitializeDetector";
    EXPECT_EQ(faces.size(), 1u);
    m_tree.Initialize(d);
    EXPECT_TRUE(g_ambrel_config.bCascadeLoaded);
    EXPECT_EQ(d.m_cascade.m_nStageCount, 1);
    // There are three evaluators per thread, and all of them must point at the cascade inside this
    // detector.
    for (int32_t k = 0; k < 3 * d.m_nThreadCount; ++k)
      EXPECT_EQ(d.m_pEvaluators[k].m_pCascade, &d.m_cascade) << k;
    // With the file gone, a second attempt to load would fail and clear the flag, so a flag that
    // stays true shows that none was made.
    m_tree.Remove();
    m_tree.Initialize(d);  // no second load
    EXPECT_TRUE(g_ambrel_config.bCascadeLoaded);
  }
}

TEST_F(FaceDetector, UnreadableWorkingDirectoryLoadsNothing) {
  m_tree.Write(facekit::RingModel());
  // A working directory whose path does not fit 1024 bytes.
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  std::string deep = m_tree.dir() / "work";
  ASSERT_EQ(chdir(deep.c_str()), 0);
  const std::string part(200, 'd');
  // Six directories of 200 characters and their slashes make 1206 characters, past the limit of
  // 1024. They are created and entered one by one, as each name is short enough for the file
  // system and no call needs the whole path.
  for (int k = 0; k < 6; ++k) {
    ASSERT_EQ(mkdir(part.c_str(), 0755), 0);
    ASSERT_EQ(chdir(part.c_str()), 0);
  }
  g_ambrel_config.bCascadeLoaded = true;
  BoostFaceDetector d;
  d.InitializeDetector();
  EXPECT_FALSE(g_ambrel_config.bCascadeLoaded);
  EXPECT_FALSE(d.m_bCascadeAttached);
  // The working directory belongs to the process, so it is put back for the tests that follow.
  ASSERT_EQ(chdir(here), 0);
}

TEST_F(FaceDetector, RefusalsAndSpentBudgetsAnswerTheirCodes) {
  auto d = Make(facekit::RingModel());
  Image colour = facekit::MakeImage(64, 48, 3);
  std::vector<BoostFace> faces(3);
  // Code 2 is a refusal and leaves the caller's list alone; code 1, further down, means the time
  // ran out and empties it. A caller can thus keep older faces after a refusal but not after a
  // timeout.
  EXPECT_EQ(d->DetectGreyImage(faces, colour.get()), 2);
  EXPECT_EQ(d->DetectGreyImage(faces, nullptr), 2);
  EXPECT_EQ(faces.size(), 3u);

  Image image = facekit::NoiseWithSquares(200, 160, {{60, 50, 40}});
  // A budget of 0 or less is spent before the first check. The empty sum images and the missing
  // canvas show that neither the upright nor the turned passes began.
  for (int32_t budget : {0, -1}) {
    EXPECT_EQ(d->SetTimeConstraintInMs(budget), 1);
    faces.assign(2, BoostFace{});
    EXPECT_EQ(d->DetectGreyImage(faces, image.get()), 1) << budget;
    EXPECT_TRUE(faces.empty()) << budget;
    EXPECT_EQ(d->m_sum.nCapacity, 0) << "nothing scanned with budget " << budget;
    EXPECT_EQ(d->m_pRotatedImages[0], nullptr);
  }
  // The same detector recovers once it is given time, so a timeout leaves nothing behind that
  // blocks the next call.
  d->SetTimeConstraintInMs(100000);
  EXPECT_EQ(d->DetectGreyImage(faces, image.get()), 0);
  EXPECT_EQ(faces.size(), 1u);
}

// The budget is wall-clock milliseconds: a fake clock moved by `elapsedUs`
// between the start and the check; the detection itself starts the budget
// from the same clock.
TEST_F(FaceDetector, BudgetCountsWallClockMilliseconds) {
  BoostFaceDetector d;
  EXPECT_EQ(d.m_pfnClock, &engutil::MonotonicMicroseconds);
  d.m_pfnClock = fakeclock::Read;
  // Time is left only while the elapsed time is below the budget: 99,999 us are still inside 100
  // ms, and 100,000 us are not. With a budget of -1 even 1 us is too late.
  for (const auto& [budget, elapsedUs, within] :
       {std::tuple{100, 99999, true}, std::tuple{100, 100000, false}, std::tuple{-1, 1, false},
        std::tuple{5000, 4999000, true}}) {
    d.SetTimeConstraintInMs(budget);
    d.m_startClock = fakeclock::Read();
    fakeclock::Advance(elapsedUs);
    EXPECT_EQ(d.IsWithinTime(), within) << budget << " ms, " << elapsedUs << " us";
  }
  auto detector = Make(facekit::RingModel());
  detector->m_pfnClock = fakeclock::Read;
  // Zeroed so that the comparison with the clock's present reading, further down, shows that the
  // detection set the start itself.
  detector->m_startClock = 0;
  detector->SetTimeConstraintInMs(100);
  Image image = facekit::NoiseWithSquares(200, 160, {{60, 50, 40}});
  std::vector<BoostFace> faces;
  EXPECT_EQ(detector->DetectGreyImage(faces, image.get()), 0);  // the clock stood still
  EXPECT_EQ(detector->m_startClock, fakeclock::Read());
  EXPECT_EQ(faces.size(), 1u);
}

// The budget lowered by another thread while the detection runs: the
// detection ends out of time whenever the change lands before its end (the
// picture and cascade make that end far off).
TEST_F(FaceDetector, BudgetLoweredFromAnotherThreadStopsTheScan) {
  auto d = Make(facekit::RingModel(1.0f, 50, 12));
  Image image = facekit::NoiseWithSquares(1600, 1200, {{60, 50, 40}});
  std::vector<BoostFace> faces(1);
  // Written on the detection thread and read on this one. `faces` has no such protection and may
  // be looked at only after the join.
  std::atomic<int> result{-1};
  std::thread detection([&] { result = d->DetectGreyImage(faces, image.get()); });
  // May land before the detection begins or in the middle of it, and both must end with code 1.
  // The budget itself is therefore shared between the threads while the scan runs.
  d->SetTimeConstraintInMs(0);
  detection.join();
  EXPECT_EQ(result, 1);
  EXPECT_TRUE(faces.empty());
  // The working lists have to be empty after an early end too, or the next detection would start
  // with stale hits and scales.
  EXPECT_TRUE(d->m_rawFaces.empty());
  EXPECT_TRUE(d->m_pendingScales.empty());
}

// ---------------------------------------------------------------------------
// Sum images.

TEST_F(FaceDetector, SumImagesMatchBruteForceAndOnlyGrow) {
  BoostFaceDetector d;
  Image big = facekit::NoiseWithSquares(37, 23, {{5, 3, 12}}, 40.0, 9);
  ASSERT_EQ(d.ComputeSumImages(big.get()), 1);
  const int w = big->width, h = big->height, s = big->widthStep;
  // The capacity is worked out from the row step of the picture, padding included, whereas the
  // step of the sums is the plain width plus 1. Code that walks the sums must use `nStep` and not
  // divide the capacity by the height.
  EXPECT_EQ(d.m_sum.nCapacity, (s + 1) * (h + 1));
  EXPECT_EQ(d.m_tiltedSum.nCapacity, (s + 2) * (h + 2));
  EXPECT_EQ(d.m_sum.nStep, w + 1);
  EXPECT_EQ(d.m_tiltedSum.nStep, w + 2);
  // Pixels outside the picture count as 0, because the tilted triangles below run past its edges.
  auto px = [&](int x, int y) -> double {
    return x < 0 || x >= w || y < 0 || y >= h ? 0.0 : facekit::At(big.get(), x, y);
  };
  // Differences are counted and asserted once, so a broken sum gives one failure and not
  // thousands.
  int bad = 0;
  for (int Y = 0; Y <= h; ++Y)
    for (int X = 0; X <= w; ++X) {
      double plain = 0, squared = 0;
      for (int y = 0; y < Y; ++y)
        for (int x = 0; x < X; ++x) {
          plain += px(x, y);
          squared += px(x, y) * px(x, y);
        }
      bad += d.m_sum.pData[Y * (w + 1) + X] != float(plain);
      bad += d.m_sqsum.pData[Y * (w + 1) + X] != float(squared);
    }
  for (int Y = 0; Y <= h + 1; ++Y)
    for (int X = 0; X <= w + 1; ++X) {
      // Entry (X, Y) covers a triangle standing on its tip at pixel (X - 1, Y - 1) and widening by
      // one pixel on each side for every row upwards. For X = 3 and Y = 2 that is x = 2 in row 1
      // and x = 1 to 3 in row 0.
      double tilted = 0;
      for (int y = 0; y < Y; ++y)
        for (int x = X - 1 - (Y - 1 - y); x <= X - 1 + (Y - 1 - y); ++x) tilted += px(x, y);
      bad += d.m_tiltedSum.pData[Y * (w + 2) + X] != float(tilted);
    }
  EXPECT_EQ(bad, 0);

  // The address and the capacity are noted to show that a smaller picture reuses the buffers and
  // changes only the step, here to 20 + 1. A larger picture then makes them grow.
  const float* sum = d.m_sum.pData;
  const int32_t capacity = d.m_sum.nCapacity;
  Image small = facekit::NoiseWithSquares(20, 12, {});
  ASSERT_EQ(d.ComputeSumImages(small.get()), 1);
  EXPECT_EQ(d.m_sum.pData, sum);
  EXPECT_EQ(d.m_sum.nCapacity, capacity);
  EXPECT_EQ(d.m_sum.nStep, 21);
  Image larger = facekit::NoiseWithSquares(80, 60, {});
  ASSERT_EQ(d.ComputeSumImages(larger.get()), 1);
  EXPECT_EQ(d.m_sum.nCapacity, (larger->widthStep + 1) * 61);
  EXPECT_EQ(d.m_sqsum.nCapacity, (larger->widthStep + 1) * 61);
  EXPECT_EQ(d.m_nSqSumDoubleCapacity, int64_t(larger->widthStep + 1) * 61);

  d.FreeResources();
  EXPECT_EQ(d.m_sum.nCapacity, 0);
  EXPECT_EQ(d.m_tiltedSum.pData, nullptr);
  EXPECT_EQ(d.AllocateResources(50, 40), 1);
  // Sized from the width given, with no row padding: 51 x 41 entries for the plain sums and 52 x
  // 42 for the tilted ones.
  EXPECT_EQ(d.m_sum.nCapacity, 51 * 41);
  EXPECT_EQ(d.m_tiltedSum.nCapacity, 52 * 42);
}

TEST_F(FaceDetector, SumImageSizesPastThirtyTwoBitsAreOutOfMemory) {
  BoostFaceDetector d;
  // The picture itself still fits, as 46340 x 46340 = 2,147,395,600. The sums need 46341 x 46341 =
  // 2,147,488,281 entries, just past the largest int32_t of 2,147,483,647, so the size must be
  // worked out in 64 bits before anything is allocated.
  IplImage* header = cvCreateImageHeader(cvSize(46340, 46340), IPL_DEPTH_8U, 1);
  uint8_t byte = 0;
  cvSetData(header, &byte, header->widthStep);  // never read
  EXPECT_EQ(d.ComputeSumImages(header), 0);
  EXPECT_EQ(d.m_sum.nCapacity, 0);
  EXPECT_EQ(d.AllocateResources(46340, 46340), 0);
  EXPECT_EQ(d.m_sum.pData, nullptr);
  cvReleaseImageHeader(&header);
}

// ---------------------------------------------------------------------------
// The scan.

TEST_F(FaceDetector, ScaleListAndFirstPassQueue) {
  BoostFaceDetector d;
  d.BuildScaleList(20, 100, 80, 1);  // f x 20 < 70
  // The bound is the shorter side minus 10, here 70. The factor 1.1^13 = 3.45 gives a window of
  // 69.0 and is kept, 1.1^14 = 3.80 gives 75.9 and is not, which makes 14 scales counting 1.0.
  ASSERT_EQ(d.m_scales.size(), 14u);
  double f = 1.0;
  for (double s : d.m_scales) {
    EXPECT_DOUBLE_EQ(s, f);
    // The step is stored as a float, so the expected factors have to be built from the widened
    // 1.1f; a double 1.1 would drift away from the list.
    f *= double(1.1f);
  }
  // The first pass takes the even indices, largest window first. The odd ones are scanned later,
  // and only near hits of the first pass.
  EXPECT_EQ(std::vector<int32_t>(d.m_firstPassQueue.begin(), d.m_firstPassQueue.end()),
            (std::vector<int32_t>{12, 10, 8, 6, 4, 2, 0}));

  // Orientation 0 starts where round(20 e) reaches 36: e = 1.21^4.
  d.BuildScaleList(20, 400, 300, 0);
  ASSERT_FALSE(d.m_scales.empty());
  // 20 x 1.21^3 = 35.4 rounds to 35 and is still too small, while 20 x 1.21^4 = 42.9 rounds to 43.
  EXPECT_FLOAT_EQ(float(d.m_scales[0]), 1.21f * 1.21f * 1.21f * 1.21f);

  // The shorter side minus 10 not above the smallest window: no scale.
  for (int side : {30, 25}) {
    d.BuildScaleList(20, side, 200, 1);
    EXPECT_TRUE(d.m_scales.empty()) << side;
    EXPECT_TRUE(d.m_firstPassQueue.empty()) << side;
  }
  d.BuildScaleList(20, 31, 200, 1);
  EXPECT_EQ(d.m_scales.size(), 1u);

  // Settings that would never end the start-factor loop, or overflow it:
  // no scale.
  for (const BoostDetectParam& p : {BoostDetectParam{40, 4, 1.0f}, BoostDetectParam{40, 4, 0.5f},
                                    BoostDetectParam{INT32_MAX, 4, 1.1f}}) {
    // Changing pose 2 alone is enough to affect the list, since the scale range is taken from that
    // pose. A step of 1 never lifts 20 to 40 and one of 0.5 moves away from it, so such steps must
    // be caught before the loop.
    d.SetParameters(p.nMinFaceSize, p.nMinNeighbors, p.fScaleStep, 1, 2);
    d.BuildScaleList(20, 400, 300, 1);
    EXPECT_TRUE(d.m_scales.empty()) << p.nMinFaceSize << " " << p.fScaleStep;
  }
}

TEST_F(FaceDetector, TooSmallPictureHasNoUprightFacesButSucceeds) {
  // Every window would pass; the turned canvases are wider than the picture.
  auto d = Make(facekit::AcceptAll({2}));
  Image image = facekit::NoiseWithSquares(30, 200, {});
  std::vector<BoostFace> faces;
  EXPECT_EQ(d->DetectGreyImage(faces, image.get()), 0);
  for (const BoostFace& f : faces) EXPECT_NE(f.nOrientation, 1) << Str(f.rect);
  // Having no scale to scan is a success with no faces, not an error.
  EXPECT_EQ(d->DetectFace(faces, image.get(), 1), 1);
}

TEST_F(FaceDetector, PendingScalesMergeByIndex) {
  std::deque<BoostScaleInfo> pending;
  // Each hit of the first pass asks for the scales one and three places away from it. Index 0 thus
  // puts -1 and -3 into the list, which stores them unchecked; the second pass has to skip them.
  for (int32_t offset : {-1, 1, -3, 3}) InsertIntoPendingScaleList(pending, 0 + offset, {1, 2, 3, 4});
  ASSERT_EQ(pending.size(), 4u);
  EXPECT_EQ(pending[0].nScaleIndex, -1);
  EXPECT_EQ(pending[3].nScaleIndex, 3);

  pending.clear();
  for (int32_t offset : {-1, 1, -3, 3}) InsertIntoPendingScaleList(pending, 4 + offset, {10, 10, 20, 20});
  // Index 6 asks for 5, 7, 3 and 9. The first three are already listed by index 4, so their
  // regions grow to the rectangle around both: x from 10 to 60 and y from 0 to 30. Scale 9 is new
  // and goes to the end, so the list keeps the order of first requests.
  for (int32_t offset : {-1, 1, -3, 3}) InsertIntoPendingScaleList(pending, 6 + offset, {50, 0, 10, 15});
  std::vector<int32_t> order;
  for (const BoostScaleInfo& e : pending) order.push_back(e.nScaleIndex);
  EXPECT_EQ(order, (std::vector<int32_t>{3, 5, 1, 7, 9}));
  for (size_t k : {0, 1, 3})
    EXPECT_TRUE(Same(pending[k].region, CvRect{10, 0, 50, 30})) << Str(pending[k].region);
  EXPECT_TRUE(Same(pending[2].region, CvRect{10, 10, 20, 20}));
  EXPECT_TRUE(Same(pending[4].region, CvRect{50, 0, 10, 15}));
}

class Scan : public FaceDetector {
 protected:
  // Every window of every scale passes, with exits of poses 1, 2 and 3.
  void SetUp() override {
    // `ASSERT_TRUE` stops the set-up when no cascade is attached, so the tests don't go on to
    // count windows without one.
    m_d = Make(facekit::AcceptAll({1, 2, 3}));
    ASSERT_TRUE(m_d->m_bCascadeAttached);
  }
  // DoDetectFace on worker 0, the raw hits left in m_rawFaces.
  int Scale(const IplImage* image, double scale, const CvRect* region, bool first,
            CvRect* hitRegion = nullptr) {
    // Hits of an earlier call are dropped first because `DoDetectFace` adds to the list. The sum
    // images must also be rebuilt for this picture, as the scan reads its features from them.
    m_d->m_rawFaces.clear();
    EXPECT_EQ(m_d->ComputeSumImages(image), 1);
    CvRect hits{0, 0, 0, 0};
    bool completed = false;
    const int n = m_d->DoDetectFace(hits, completed, 0, scale, image, region, first);
    EXPECT_TRUE(completed);
    if (hitRegion) *hitRegion = hits;
    return n;
  }
  std::unique_ptr<BoostFaceDetector> m_d;
};

TEST_F(Scan, EveryColumnOnceAndThreeHitsPerWindow) {
  Image image = facekit::NoiseWithSquares(61, 43, {});
  // Scale 1: window 20, stride 1.6; columns trunc(40 / 1.6) + 1 = 26, rows
  // trunc(22 / 1.6) + 1 = 14.
  for (bool first : {true, false}) {
    CvRect hitRegion;
    // The counts follow from 61 - 20 - 1 = 40 and 43 - 20 - 1 = 22 pixels of travel. 26 x 14
    // windows with three exits each make 1092 hits in either pass.
    const int n = Scale(image.get(), 1.0, nullptr, first, &hitRegion);
    EXPECT_EQ(n, 26 * 14 * 3) << first;
    std::set<std::pair<int, int>> windows;
    std::map<std::pair<int, int>, std::set<int>> poses;
    for (const BoostFace& f : m_d->m_rawFaces) {
      EXPECT_EQ(f.rect.width, 20);
      EXPECT_EQ(f.nNeighbors, 1);
      EXPECT_EQ(f.nOrientation, 1);
      poses[{f.rect.x, f.rect.y}].insert(f.nPose);
    }
    EXPECT_EQ(poses.size(), size_t(26 * 14)) << "each window once, first pass " << first;
    for (const auto& p : poses) EXPECT_EQ(p.second, (std::set<int>{1, 2, 3}));
    // x = round(25 x 1.6) = 40 is the last column, y = round(13 x 1.6) = 21.
    EXPECT_TRUE(Same(hitRegion, CvRect{0, 0, 60, 41})) << Str(hitRegion);
  }
}

TEST_F(Scan, SearchRegionsAndSingleColumnScales) {
  Image image = facekit::NoiseWithSquares(61, 43, {});
  const CvRect right{80, 0, 10, 10};  // wholly right of the last column
  EXPECT_EQ(Scale(image.get(), 1.0, &right, false), 0);
  EXPECT_TRUE(m_d->m_rawFaces.empty());

  // The region is widened by half the window, 10 pixels, to each side: the left limit is 20 - 10 =
  // 10 and the right one 24 + 10 = 34. By the same rule the region at x = 80 starts at 70, past
  // the last column at 40.
  const CvRect inside{20, 10, 4, 4};  // columns from x >= 10 below x >= 34
  Scale(image.get(), 1.0, &inside, false);
  ASSERT_FALSE(m_d->m_rawFaces.empty());
  for (const BoostFace& f : m_d->m_rawFaces) {
    EXPECT_GE(f.rect.x, 10);
    EXPECT_LT(f.rect.x, 34);
  }

  // Window 30 at scale 1.5 on a 31-wide picture: nx = 1, x = 0 only.
  Image narrow = facekit::NoiseWithSquares(31, 60, {});
  EXPECT_GT(Scale(narrow.get(), 1.5, nullptr, true), 0);
  for (const BoostFace& f : m_d->m_rawFaces) EXPECT_EQ(f.rect.x, 0);
}

TEST_F(Scan, SecondPassRunsOnlyScalesInTheList) {
  Image image = facekit::NoiseWithSquares(120, 100, {});
  // The pass is called on its own, so everything a detection would prepare for it is set up by
  // hand: the sums, the window size, the orientation and the scale list.
  m_d->ComputeSumImages(image.get());
  m_d->m_nWindowSize = 20;
  m_d->m_nOrientation = 1;
  m_d->BuildScaleList(20, 120, 100, 1);
  ASSERT_GT(m_d->m_scales.size(), 4u);
  // Around index 0 this asks for -1, 1, -3 and 3. The negative ones name no scale and must be
  // taken off the list without being scanned.
  for (int32_t offset : {-1, 1, -3, 3})
    InsertIntoPendingScaleList(m_d->m_pendingScales, offset, {0, 0, 120, 100});
  ThreadParamDetectFace param;
  param.nThreadIndex = 0;
  param.pImage = image.get();
  param.pDetector = m_d.get();
  EXPECT_EQ(m_d->Proc_DetectFaceSecondPass(&param), 1);
  EXPECT_TRUE(m_d->m_pendingScales.empty());
  std::set<int> sides;
  for (const BoostFace& f : m_d->m_rawFaces) sides.insert(f.rect.width);
  // 20 x 1.1 = 22 and 20 x 1.331 = 26.6, which rounds to 27. No other side may appear among the
  // hits.
  const int side1 = int(std::nearbyint(20 * m_d->m_scales[1]));
  const int side3 = int(std::nearbyint(20 * m_d->m_scales[3]));
  EXPECT_EQ(sides, (std::set<int>{side1, side3}));
}

// ---------------------------------------------------------------------------
// Turned canvases and faces mapped back.

TEST_F(FaceDetector, TurnedCanvasesHoldThePictureAndPaintedCorners) {
  auto d = Make(facekit::RingModel());
  Image image = facekit::NoiseWithSquares(200, 100, {});
  std::vector<BoostFace> faces(1);
  ASSERT_EQ(d->DetectRotatedGreyImage(faces, image.get()), 1);
  // The grey values go clockwise from the top left corner. Those of the second canvas are the same
  // four, shifted by one corner.
  const int corners[2][4] = {{240, 60, 120, 180}, {60, 120, 180, 240}};
  for (int o : {0, 2}) {
    IplImage* c = d->m_pRotatedImages[o];
    ASSERT_NE(c, nullptr) << o;
    EXPECT_GT(c->width, 200);
    EXPECT_GT(c->height, 100);
    const int wc = c->width, hc = c->height;
    // Orientations 0 and 2 map to rows 0 and 1; the upright orientation 1 has no canvas.
    const int* want = corners[o / 2];
    EXPECT_EQ(facekit::At(c, 0, 0), want[0]) << o;
    EXPECT_EQ(facekit::At(c, wc - 1, 0), want[1]) << o;
    EXPECT_EQ(facekit::At(c, wc - 1, hc - 1), want[2]) << o;
    EXPECT_EQ(facekit::At(c, 0, hc - 1), want[3]) << o;
    // The middle of the canvas is the middle of the picture.
    EXPECT_NEAR(facekit::At(c, wc / 2, hc / 2), 128, 80);
  }
  EXPECT_EQ(d->m_pRotatedImages[1], nullptr);
  // The sums were grown to the last canvas and stay for a smaller picture.
  const int64_t canvas = int64_t(d->m_pRotatedImages[2]->widthStep + 1) *
                         (d->m_pRotatedImages[2]->height + 1);
  EXPECT_GE(d->m_sum.nCapacity, canvas);
  const int32_t grown = d->m_sum.nCapacity;
  Image small = facekit::NoiseWithSquares(60, 40, {});
  std::vector<BoostFace> none;
  EXPECT_EQ(d->DetectGreyImage(none, small.get()), 0);
  EXPECT_EQ(d->m_sum.nCapacity, grown);

  // A picture of one pixel: canvases of size 0, both passes skipped.
  BoostFaceDetector fresh;
  m_tree.Initialize(fresh);
  Image dot = facekit::MakeImage(1, 1);
  // Success with an emptied list: a canvas too small to exist is skipped, not reported.
  EXPECT_EQ(fresh.DetectRotatedGreyImage(faces, dot.get()), 1);
  EXPECT_TRUE(faces.empty());
  EXPECT_EQ(fresh.m_pRotatedImages[0], nullptr);
  EXPECT_EQ(fresh.m_pRotatedImages[2], nullptr);

  // Out of time before a turned pass: 1, no canvas made.
  fresh.SetTimeConstraintInMs(0);
  EXPECT_EQ(fresh.DetectRotatedGreyImage(faces, image.get()), 1);
  EXPECT_EQ(fresh.m_pRotatedImages[0], nullptr);
  // A null picture is the one case here that returns 0; running out of time just above still
  // returns 1.
  EXPECT_EQ(fresh.DetectRotatedGreyImage(faces, nullptr), 0);

  d->FreeResources();
  EXPECT_EQ(d->m_pRotatedImages[0], nullptr);
  EXPECT_EQ(d->m_nRotatedBufferCapacities[1], 0);
}

TEST_F(FaceDetector, TurnedPassesComeMinusThenPlus) {
  // Every window passes: both canvases give faces.
  auto d = Make(facekit::AcceptAll({2}));
  Image image = facekit::NoiseWithSquares(80, 60, {});
  ASSERT_EQ(d->ComputeSumImages(image.get()), 1);
  std::vector<BoostFace> faces(1);
  ASSERT_EQ(d->DetectRotatedGreyImage(faces, image.get()), 1);
  std::vector<int> orientations;
  // Notes the orientation whenever it changes along the list. Mixed or swapped passes would give
  // something other than the single runs 0, 2.
  for (const BoostFace& f : faces)
    if (orientations.empty() || orientations.back() != f.nOrientation)
      orientations.push_back(f.nOrientation);
  EXPECT_EQ(orientations, (std::vector<int>{0, 2}));
  for (const BoostFace& f : faces) {
    EXPECT_GT(f.rotatedRect.width, 0);
    // Faces mapped back are clamped to the last pixel, so in a picture of 80 x 60 no right edge
    // passes 79 and no lower edge 59.
    EXPECT_LE(f.rect.x + f.rect.width, 79);
    EXPECT_LE(f.rect.y + f.rect.height, 59);
  }
}

TEST_F(FaceDetector, CanvasFacesMapBackAboutTheirCentres) {
  const int W = 400, H = 300;
  struct Case {
    int o;
    CvRect face;
  };
  const Case cases[] = {{0, {200, 150, 40, 40}}, {2, {200, 150, 40, 40}}, {0, {120, 260, 64, 64}},
                        {2, {300, 90, 30, 30}}};
  for (const Case& c : cases) {
    const float rad = BoostFaceDetector::RotatedRadians(c.o);
    CvSize canvas;
    double xs, ys;
    ippiGetEnlargeRotateCenterInfo(canvas, xs, ys, CvRect{0, 0, W, H},
                                   c.o == 0 ? -30.0f : 30.0f, W / 2, H / 2);
    BoostFace f;
    f.rect = c.face;
    f.nOrientation = c.o;
    f.nPose = 3;
    BoostFaceDetector::MapRotatedFace(f, W, H, canvas.width, canvas.height, rad);
    // The canvas centre turned back into the picture.
    const double u = c.face.x + c.face.width / 2 - (canvas.width / 2 - W / 2) - W / 2;
    // Takes the face centre on the canvas, removes the margin the canvas adds around the picture,
    // and measures from the picture centre. The two lines below turn that offset by `rad` to get
    // the expected centre.
    const double v = c.face.y + c.face.height / 2 - (canvas.height / 2 - H / 2) - H / 2;
    const double X = W / 2 + std::cos(rad) * u - std::sin(rad) * v;
    const double Y = H / 2 + std::sin(rad) * u + std::cos(rad) * v;
    EXPECT_NEAR(f.rect.width, c.face.width, 1) << Str(f.rect);
    EXPECT_NEAR(f.rect.height, c.face.height, 1) << Str(f.rect);
    // Each corner is truncated twice on its way back.
    EXPECT_NEAR(f.rect.x + f.rect.width / 2.0, X, 2.0) << Str(f.rect);
    EXPECT_NEAR(f.rect.y + f.rect.height / 2.0, Y, 2.0) << Str(f.rect);
    // The rectangle as found on the canvas is kept next to the mapped one.
    EXPECT_TRUE(Same(f.rotatedRect, c.face));
    EXPECT_EQ(f.nOrientation, c.o);
    EXPECT_EQ(f.nPose, 3);
  }

  // Faces about the canvas point of the picture's bottom-right corner, and
  // of a point beyond it: clamped to W - 1 and H - 1, the far one down to a
  // width and height of 0.
  for (int o : {0, 2}) {
    const float rad = BoostFaceDetector::RotatedRadians(o);
    CvSize canvas;
    double xs, ys;
    ippiGetEnlargeRotateCenterInfo(canvas, xs, ys, CvRect{0, 0, W, H}, o == 0 ? -30.0f : 30.0f,
                                   W / 2, H / 2);
    // The inverse of the mapping above: the sine terms have the opposite sign, so a point of the
    // picture goes to its place on the turned canvas.
    const auto onCanvas = [&](double px, double py) {
      const double u = px - W / 2, v = py - H / 2;
      return CvPoint{int(canvas.width / 2 + std::cos(rad) * u + std::sin(rad) * v),
                     int(canvas.height / 2 - std::sin(rad) * u + std::cos(rad) * v)};
    };
    struct Far {
      double px, py;
      int maxSide;
    };
    // The first face is centred on the corner pixel, so part of it is cut off and it must end up
    // smaller than its 40 pixels. The second is centred about 60 pixels beyond, so even its near
    // edges lie some 40 pixels outside; both edges clamp to the same value and the size becomes 0,
    // not negative.
    for (const Far& far : {Far{W - 1.0, H - 1.0, 39}, Far{W + 60.0, H + 60.0, 0}}) {
      const CvPoint p = onCanvas(far.px, far.py);
      BoostFace f;
      f.rect = CvRect{p.x - 20, p.y - 20, 40, 40};
      f.nOrientation = o;
      BoostFaceDetector::MapRotatedFace(f, W, H, canvas.width, canvas.height, rad);
      const CvRect& r = f.rect;
      EXPECT_EQ(r.x + r.width, W - 1) << o << " " << Str(r);
      EXPECT_EQ(r.y + r.height, H - 1) << o << " " << Str(r);
      EXPECT_LE(r.width, far.maxSide) << o << " " << Str(r);
      EXPECT_LE(r.height, far.maxSide) << o << " " << Str(r);
      EXPECT_GE(std::min(r.width, r.height), 0);
      EXPECT_EQ(f.nOrientation, o);
    }
  }
}

// ---------------------------------------------------------------------------
// Planted faces.

const std::vector<Square> kSquares = {{60, 50, 40}, {300, 120, 64}, {420, 300, 100}};

// Asks only whether some face covers the middle of the square, because the size of a merged face
// may differ a little from the square planted.
bool FaceAtSquare(const std::vector<BoostFace>& faces, const Square& s) {
  for (const BoostFace& f : faces)
    if (Contains(f.rect, s.x + s.side / 2, s.y + s.side / 2)) return true;
  return false;
}

TEST_F(FaceDetector, PlantedSquaresOnOneAndEightWorkers) {
  Image image = facekit::NoiseWithSquares(640, 480, kSquares);
  std::vector<std::vector<BoostFace>> found;
  for (int workers : {1, 8}) {
    // Must be in place before `Make`, since the detector takes its thread count when it is built,
    // and it stays in force until the end of the loop body.
    facekit::WorkerCount count(workers);
    auto d = Make(facekit::RingModel());
    ASSERT_EQ(d->m_nThreadCount, workers);
    std::vector<BoostFace> faces;
    ASSERT_EQ(d->DetectGreyImage(faces, image.get()), 0);
    for (const BoostFace& f : faces)
      printf("%d workers: %s orientation %d, %d neighbours\n", workers, Str(f.rect).c_str(),
             f.nOrientation, f.nNeighbors);
    ASSERT_EQ(faces.size(), kSquares.size()) << workers << " workers";
    for (const Square& s : kSquares) EXPECT_TRUE(FaceAtSquare(faces, s)) << s.side;
    for (const BoostFace& f : faces) EXPECT_EQ(f.nOrientation, 1);
    // A finished detection leaves its working lists empty, so the detector can be used again.
    EXPECT_TRUE(d->m_rawFaces.empty());
    EXPECT_TRUE(d->m_scales.empty());
    EXPECT_TRUE(d->m_firstPassQueue.empty());
    found.push_back(faces);
  }
  // Faces are compared index by index, so eight workers have to deliver the same order as one, not
  // merely the same set.
  ASSERT_EQ(found[0].size(), found[1].size());
  for (size_t k = 0; k < found[0].size(); ++k)
    EXPECT_TRUE(Same(found[0][k].rect, found[1][k].rect)) << k;
}

// A picture of `squares` turned by `degrees` about its centre (the squares
// tilt with it), noise added afterwards.
Image Turned(int width, int height, const std::vector<Square>& squares, double degrees) {
  Image flat = facekit::NoiseWithSquares(width, height, squares, 0.0);
  Image out = facekit::MakeImage(width, height);
  const double a = degrees / 180.0 * M_PI, cx = width / 2.0, cy = height / 2.0;
  std::mt19937 rng(7);
  std::normal_distribution<double> noise(0.0, 20.0);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Goes from each output pixel back to the pixel it came from, so the turned picture has no
      // holes. Sources outside the flat picture read as mid grey 128.
      const double u = x - cx, v = y - cy;
      const int sx = int(std::lround(cx + std::cos(a) * u + std::sin(a) * v));
      const int sy = int(std::lround(cy - std::sin(a) * u + std::cos(a) * v));
      double p = sx >= 0 && sx < width && sy >= 0 && sy < height ? facekit::At(flat.get(), sx, sy)
                                                                  : 128.0;
      // Added after the turn so that each output pixel gets noise of its own and none is repeated
      // by the nearest-pixel lookup. The sum is clamped before the cast, because converting a
      // double outside 0 to 255 to a byte is undefined.
      p += noise(rng);
      facekit::At(out.get(), x, y) = uint8_t(std::clamp(p + 0.5, 0.0, 255.0));
    }
  return out;
}

TEST_F(FaceDetector, TurnedSquareIsFoundByATurnedPassOnce) {
  auto d = Make(facekit::RingModel());
  for (double degrees : {30.0, -30.0}) {
    Image image = Turned(320, 240, {{130, 90, 64}}, degrees);
    std::vector<BoostFace> faces;
    ASSERT_EQ(d->DetectGreyImage(faces, image.get()), 0) << degrees;
    for (const BoostFace& f : faces)
      printf("turned %.0f: %s from %s, orientation %d\n", degrees, Str(f.rect).c_str(),
             Str(f.rotatedRect).c_str(), f.nOrientation);
    ASSERT_EQ(faces.size(), 1u) << degrees;
    EXPECT_NE(faces[0].nOrientation, 1) << degrees;
    // The square's centre is (130 + 32, 90 + 32) = (162, 122), about 3 pixels from the centre of
    // the turn at (160, 120). It moves by less than 2 pixels, so one test point serves both
    // directions.
    EXPECT_TRUE(Contains(faces[0].rect, 162, 122)) << Str(faces[0].rect);
    EXPECT_GT(faces[0].rotatedRect.width, 0);
  }
  // The same square upright: found once, upright (turned copies dropped).
  Image upright = facekit::NoiseWithSquares(320, 240, {{130, 90, 64}});
  std::vector<BoostFace> faces;
  ASSERT_EQ(d->DetectGreyImage(faces, upright.get()), 0);
  ASSERT_EQ(faces.size(), 1u);
  EXPECT_EQ(faces[0].nOrientation, 1);
  // An upright face has no canvas rectangle, so this field stays zero and tells it from a turned
  // one.
  EXPECT_TRUE(Same(faces[0].rotatedRect, CvRect{0, 0, 0, 0}));
}

TEST_F(FaceDetector, UprightFacesComeBeforeTurnedOnes) {
  auto d = Make(facekit::RingModel());
  // One square upright on the left, one tilted on the right.
  Image image = Turned(480, 240, {{300, 80, 64}}, 30.0);
  Image left = facekit::NoiseWithSquares(480, 240, {{40, 80, 64}}, 20.0, 3);
  // Replaces the left 150 columns with the upright picture. Its square spans x = 40 to 104 and
  // fits inside, while the tilted one, turned to a centre near x = 324, stays clear of the seam.
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 150; ++x) facekit::At(image.get(), x, y) = facekit::At(left.get(), x, y);
  std::vector<BoostFace> faces;
  ASSERT_EQ(d->DetectGreyImage(faces, image.get()), 0);
  for (const BoostFace& f : faces)
    printf("mixed: %s orientation %d\n", Str(f.rect).c_str(), f.nOrientation);
  ASSERT_EQ(faces.size(), 2u);
  // The order is part of the result: upright faces come first, whatever their place in the
  // picture.
  EXPECT_EQ(faces[0].nOrientation, 1);
  EXPECT_TRUE(Contains(faces[0].rect, 72, 112));
  EXPECT_NE(faces[1].nOrientation, 1);
}

}  // namespace
