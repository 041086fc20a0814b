// The face detector: set-up, the time budget, grouping raw hits into faces,
// the scale list and pending scales, and whole searches with a hand-made
// cascade on pictures with planted squares, on one and many workers and
// cancelled from another thread.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <ctime>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Bounded.h"
#include "FaceDetectFixture.h"
#include "FakeHost.h"
#include "FakeClock.h"
#include "TestHarness.h"
#include "engutil/face/BoostFaceDetector.h"
#include "engutil/face/BoostFaceDetectorSteps.h"

namespace {

using namespace engutil;

constexpr uint16_t kSkinPoseMask = 14;
constexpr float kThreshold = 1.0f;  // the ring model's stage threshold

QvRect R(int x, int y, int w, int h) { return QvRect{x, y, w, h}; }

// Builds a hit with only box, pose and neighbour count set; the other fields keep their defaults.
// One neighbour is the weight of a single raw hit, so a group's count equals its number of such
// hits.
BoostFace Face(QvRect rect, int32_t pose, int32_t neighbors = 1) {
  BoostFace f;
  f.rect = rect;
  f.nPose = pose;
  f.nNeighbors = neighbors;
  return f;
}

// Exact equality without tolerance, for results whose rounding is part of what is tested;
// IsEqualFace is the tolerant comparison.
bool Same(const QvRect& a, const QvRect& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

std::string Str(const QvRect& r) {
  return "(" + std::to_string(r.x) + ", " + std::to_string(r.y) + ", " + std::to_string(r.width) +
         ", " + std::to_string(r.height) + ")";
}

// Gives each test its own directory for model files, so that loading goes through a real file as
// it does for SetCascadePath's other callers.
class FaceDetector : public testing::Test {
 protected:
  // EXPECT and not ASSERT, as ASSERT cannot be used in a function that returns a value. After a
  // failed write the path still comes back, and the caller's own check of the load then fails as
  // well.
  std::string WriteModel(const cadetools::Model& m, const char* name = "m.cade") {
    const std::string path = m_dir / name;
    EXPECT_TRUE(m.WriteBinary(path));
    return path;
  }
  vxtest::TempDir m_dir;
};

// ---- set-up ----

TEST_F(FaceDetector, SettersStoreWhatTheyAccept) {
  BoostFaceDetector d(kSkinPoseMask);
  EXPECT_EQ(d.m_nTimeConstraintMs, 100000);
  EXPECT_FLOAT_EQ(d.m_params[1][2].fScaleStep, 1.1f);
  EXPECT_EQ(d.m_params[0][1].nMinFaceSize, 36);
  EXPECT_EQ(d.m_params[1][0].nMinNeighbors, 9);

  // The cases run in this order on one detector, and each builds on the state before it: 91 must
  // leave the 90 of the first case, and -30 must switch on a search that 0 has just switched off.
  struct Turn {
    float degree;
    float stored;
    bool rotated;
  };
  // 90 turns the search on; 91 changes nothing; 0 turns it off; a negative
  // value turns it on as well.
  for (const Turn& t : {Turn{90, 90, true}, Turn{91, 90, true}, Turn{0, 0, false},
                        Turn{-30, -30, true}}) {
    d.SetRotateDegree(t.degree);
    EXPECT_EQ(d.m_fRotateDegree, t.stored) << t.degree;
    EXPECT_EQ(d.m_bRotatedSearch, t.rotated) << t.degree;
  }

  const BoostDetectParam before = d.m_params[1][5];
  // The last two arguments are the two indexes of m_params, in that order. Pose index 5 is not
  // accepted, so the entry keeps its old minimum instead of taking the 0.
  d.SetParameters(20, 0, 1.1f, 1, 5);
  EXPECT_EQ(d.m_params[1][5].nMinNeighbors, before.nMinNeighbors);
  d.SetParameters(20, 0, 1.1f, 1, 3);
  EXPECT_EQ(d.m_params[1][3].nMinFaceSize, 20);
  EXPECT_EQ(d.m_params[1][3].nMinNeighbors, 0);
  EXPECT_FLOAT_EQ(d.m_params[1][3].fScaleStep, 1.1f);
  EXPECT_EQ(d.m_params[1][1].nMinNeighbors, 4);  // its neighbour untouched

  EXPECT_EQ(d.SetTimeConstraintInMs(-5), 1);
  // A negative limit is stored as it is; IsWithinBudget reads it as no limit.
  EXPECT_EQ(d.m_nTimeConstraintMs, -5);
  d.SetDetectMode(7);
  EXPECT_EQ(d.m_nDetectMode, 7);
  // With no detection running there is nothing to cancel: the answer is 0 and the flag stays
  // clear.
  EXPECT_EQ(d.CancelFaceDetection(), 0);
  EXPECT_FALSE(d.m_bCancel);
  EXPECT_FALSE(d.InitGPU());
}

TEST_F(FaceDetector, CascadeLoadsOnceAndRetriesAfterAFailure) {
  BoostFaceDetector d(kSkinPoseMask);
  const std::string missing = m_dir / "missing.cade";
  // A failed load must leave the detector unloaded, because a loaded one answers 1 without looking
  // at the path again; the valid path below then works on the same object.
  EXPECT_EQ(d.SetCascadePath(missing.c_str()), 0);
  EXPECT_FALSE(d.m_bCascadeLoaded);
  const std::string path = WriteModel(facetest::RingModel(kThreshold));
  EXPECT_EQ(d.SetCascadePath(path.c_str()), 1);
  // One file fills both cascades, the upright one and the one for the rotated search.
  EXPECT_EQ(d.m_uprightCascade.m_nStageCount, 1);
  EXPECT_EQ(d.m_rotatedCascade.m_nStageCount, 1);
  // Loaded: the file is not read again.
  ASSERT_EQ(unlink(path.c_str()), 0);
  EXPECT_EQ(d.SetCascadePath(path.c_str()), 1);

  BoostFaceDetector copy(kSkinPoseMask), empty(kSkinPoseMask);
  // Copying from an unloaded detector fails and leaves the target unloaded, so the next copy can
  // still succeed. Once the target is loaded the source no longer matters, which is why the last
  // call answers 1 even for the empty one.
  EXPECT_EQ(copy.SetCascadeFromDetector(empty), 0);
  EXPECT_EQ(copy.SetCascadeFromDetector(d), 1);
  EXPECT_EQ(copy.m_uprightCascade.m_nStageCount, 1);
  EXPECT_EQ(copy.SetCascadeFromDetector(empty), 1);  // already loaded
}

TEST_F(FaceDetector, WorkersFollowTheHardwareThreadCount) {
  struct Case {
    std::vector<fakehost::Answer> answers;
    int32_t workers;
  };
  // A count that cannot be read gives one worker.
  const Case cases[] = {{{{"machdep.cpu.thread_count", 1}}, 1},
                        {{{"machdep.cpu.thread_count", 3}}, 3},
                        {{}, 1}};
  for (const Case& c : cases) {
    // The fake answers must be in place before the detector is made, since its constructor reads
    // the thread count and starts the workers.
    fakehost::FakeHost host(c.answers);
    BoostFaceDetector d(kSkinPoseMask);
    EXPECT_EQ(d.m_nThreadCount, c.workers);
    for (int32_t i = 0; i < d.m_nThreadCount; ++i) {
      EXPECT_EQ(d.m_pThreadParams[i].nThreadIndex, i);
      // Each worker's parameters point back at the detector, so the object must not change its
      // address while its workers exist.
      EXPECT_EQ(d.m_pThreadParams[i].pDetector, &d);
      EXPECT_TRUE(d.m_pThreadControls[i].m_bThreadCreated);
    }
  }
}

// The budget is wall-clock time: a fake clock moves `elapsedMs` between the
// start and the check, while four threads spend processor time that does
// not count.
TEST_F(FaceDetector, BudgetCountsWholeWallClockSecondsAndANegativeOneNeverRunsOut) {
  BoostFaceDetector d(kSkinPoseMask);
  // The clock is a function pointer, which lets the test replace real time; the default is checked
  // first because everything after this line runs on the fake one.
  EXPECT_EQ(d.m_pfnClock, &MonotonicMicroseconds);
  d.m_pfnClock = fakeclock::Read;
  // Elapsed time is cut to whole seconds and must be less than the budget. With a budget of 1500,
  // 1500 ms count as 1000 and pass, while 2100 ms count as 2000 and do not. A budget of 0 is used
  // up at once, as 0 is not less than 0.
  struct Case {
    int32_t budgetMs;
    int64_t elapsedMs;
    bool within;
  };
  // 1.5 s count as 1000 ms, 2.1 s as 2000 ms.
  const Case cases[] = {{1500, 1500, true}, {1500, 2100, false}, {0, 0, false},
                        {1000, 999, true},  {-1, 5000000, true}, {100, 1, true}};
  for (const Case& c : cases) {
    d.m_nTimeConstraintMs = c.budgetMs;
    d.m_startClock = fakeclock::Read();
    std::vector<std::thread> busy;
    // Collects the results of the loops, so that the compiler cannot drop the work as unused. It
    // has to outlive the threads, which hold a reference to it.
    std::atomic<uint64_t> sink{0};
    for (int t = 0; t < 4; ++t)
      busy.emplace_back([&sink] {
        uint64_t x = 1;
        for (int i = 0; i < 20000000; ++i) x = x * 6364136223846793005u + 1442695040888963407u;
        sink += x;
      });
    // Joined before the clock moves, so the processor time has really been spent when the budget
    // is checked. A std::thread destroyed while still joinable would end the program.
    for (std::thread& t : busy) t.join();
    // The clock counts microseconds and the cases milliseconds, hence the factor 1000.
    fakeclock::Advance(c.elapsedMs * 1000);
    EXPECT_EQ(d.IsWithinBudget(), c.within) << c.budgetMs << " ms, " << c.elapsedMs << " ms";
  }
  d.m_nTimeConstraintMs = -1;
  // A cancel overrides even the budget that never runs out; this is how a running search comes to
  // stop.
  d.m_bCancel = true;
  EXPECT_FALSE(d.IsWithinBudget());
}

TEST_F(FaceDetector, BuffersAreAllocatedAndFreedTogether) {
  BoostFaceDetector d(kSkinPoseMask);
  ASSERT_EQ(d.AllocateResources(30, 20), 1);
  // A sum image has one more row and column than the picture, so 30 x 20 needs 31 x 21 = 651
  // cells; the tilted one has two more of each, 32 x 22 = 704. The scratch buffer follows the
  // plain size.
  EXPECT_EQ(d.m_sum.nCapacity, 31 * 21);
  EXPECT_EQ(d.m_sqsum.nCapacity, 31 * 21);
  EXPECT_EQ(d.m_tiltedSum.nCapacity, 32 * 22);
  EXPECT_EQ(d.m_nSqSumScratchWidth, 31);
  EXPECT_EQ(d.m_nSqSumScratchHeight, 21);
  // A refused size also gives up the buffers of the successful call before it, so a caller must
  // not go on using the old tables after a 0.
  EXPECT_EQ(d.AllocateResources(-5, 20), 0);
  EXPECT_EQ(d.m_sum.pData, nullptr);
  EXPECT_EQ(d.m_pSqSumScratch, nullptr);
  ASSERT_EQ(d.AllocateResources(30, 20), 1);
  d.FreeResources();
  EXPECT_EQ(d.m_tiltedSum.pData, nullptr);
  EXPECT_EQ(d.m_nSqSumScratchWidth, 0);
}

// The tilted sum image is made only for cascades that read it; a model with
// one tilted weak classifier must still get the whole table.
TEST_F(FaceDetector, TheTiltedSumIsMadeWhenAWeakClassifierReadsIt) {
  QvImagePtr image = facetest::NoiseWithSquares(61, 47, {{10, 8, 24}});
  const int w = image->width, h = image->height;
  // The table is two cells larger each way, 63 x 49 for this picture. The IPP call takes its row
  // step in bytes, hence the factor 4 for floats.
  std::vector<float> expected(size_t(w + 2) * (h + 2));
  ASSERT_EQ(ippiTiltedIntegral_8u32f_C1R(image->imageData, image->rowStride, expected.data(),
                                         (w + 2) * 4, IppiSize{w, h}, 0),
            ippStsNoErr);
  cadetools::Model tilted = facetest::RingModel(kThreshold, 4);
  // One tilted classifier among untilted ones is enough to need the table. Its two rectangles
  // cancel on an even area: 6 x 6 x 1 and 3 x 3 x -4 sum to zero.
  tilted.stages[0].weaks[2].tilted = 1;
  tilted.stages[0].weaks[2].rects[0] = {10, 1, 6, 6, 1.0f};
  tilted.stages[0].weaks[2].rects[1] = {10, 3, 3, 3, -4.0f};
  for (const bool reads : {false, true}) {
    BoostFaceDetector d(kSkinPoseMask);
    // The conditional gives a temporary model in both cases, and binding it to a const reference
    // keeps it alive to the end of this round.
    const cadetools::Model& m = reads ? tilted : facetest::RingModel(kThreshold, 4);
    ASSERT_EQ(d.SetCascadePath(WriteModel(m).c_str()), 1);
    EXPECT_EQ(d.m_uprightCascade.ReadsTilted(), reads);
    ASSERT_EQ(d.ComputeSumImages(image.get()), 1);
    // For a cascade that does not read the tilted table nothing is promised about its content, so
    // nothing is compared.
    if (!reads) continue;
    // nStep counts floats, not bytes. A step of exactly w + 2 also means rows without padding,
    // which the single memcmp over the whole table relies on.
    ASSERT_EQ(d.m_tiltedSum.nStep, w + 2);
    EXPECT_EQ(0, memcmp(d.m_tiltedSum.pData, expected.data(), expected.size() * sizeof(float)));
  }
}

// The plain and squared tables cut into column strips hold the whole-row
// integral's floats bit for bit (the squared one narrowed from double), on
// the caller and on the detector's workers; a row whose float running sum
// passes 2^24 is summed in one strip, as its rounding depends on the order.
TEST_F(FaceDetector, SumImagesInColumnStripsMatchTheWholeRowIntegral) {
  // Makes the expected tables with one IPP call over the whole picture. An ASSERT failing in here
  // leaves only the lambda, not the test.
  const auto reference = [](const QvImage* image, std::vector<float>& sum,
                            std::vector<float>& sq) {
    const int w = image->width, h = image->height;
    const size_t count = size_t(w + 1) * (h + 1);
    std::vector<double> wide(count);
    // No integral of pixel values is negative, so a cell the call did not write would stand out as
    // -1.
    sum.assign(count, -1.0f);
    ASSERT_EQ(ippiSqrIntegral_8u32f64f_C1R(image->imageData, image->rowStride, sum.data(),
                                           (w + 1) * 4, wide.data(), (w + 1) * 8, IppiSize{w, h},
                                           0, 0),
              ippStsNoErr);
    // The squares are summed in double and narrowed cell by cell only at the end. Summing them in
    // float would round at each step and give other bits.
    sq.assign(wide.begin(), wide.end());
  };
  // Compares bits, not values within a tolerance, and expects packed rows. A table that was never
  // allocated counts as different instead of being read.
  const auto same = [](const BoostSum& table, const std::vector<float>& expected) {
    return table.pData && memcmp(table.pData, expected.data(), expected.size() * 4) == 0;
  };
  // A white row of 70001 pixels sums to 17,850,255. The running sum passes 2^24 = 16,777,216 at
  // the 65,794th pixel; beyond that a float no longer holds each whole number, and the order of
  // adding shows in the result.
  QvImagePtr wide(qvCreateImage(QvSize{70001, 2}, 8, 1));
  for (int y = 0; y < 2; ++y) memset(wide->imageData + y * wide->rowStride, 255, 70001);
  QvImagePtr noise = facetest::NoiseWithSquares(37, 23, {{4, 3, 12}});
  for (const QvImage* image : {noise.get(), wide.get()}) {
    std::vector<float> sum, sq;
    reference(image, sum, sq);
    // 2, 5 and 8 do not divide the 37 columns of the small picture, so strips differ in width, and
    // 40 strips are more than it has columns.
    for (const int32_t strips : {1, 2, 5, 8, 40}) {
      BoostSumSet set;
      // Starts empty, and the call allocates through the reference it is handed. The buffer then
      // belongs to the test, which releases it with free in each round.
      double* scratch = nullptr;
      int32_t sw = 0, sh = 0;
      ASSERT_EQ(facedetect::ComputeSumImages(image, set.sum, set.sqsum, set.tilted,
                                             facedetect::SqSumScratch{scratch, sw, sh}, false,
                                             strips),
                1);
      EXPECT_TRUE(same(set.sum, sum)) << image->width << " wide, " << strips << " strips";
      EXPECT_TRUE(same(set.sqsum, sq)) << image->width << " wide, " << strips << " strips";
      free(scratch);
    }
  }
  // Large enough for the workers, its width not a multiple of their count.
  QvImagePtr large = facetest::NoiseWithSquares(1031, 517, {{100, 90, 200}}, 60.0);
  std::vector<float> sum, sq;
  reference(large.get(), sum, sq);
  // The width leaves a remainder for several workers: 1031 is 3 x 343 + 2 and 8 x 128 + 7. Even a
  // white row would sum to 262,905, far below 2^24, so the rounding limit does not stop the
  // cutting here.
  for (const int32_t workers : {1, 3, 8}) {
    fakehost::FakeHost host({{"machdep.cpu.thread_count", workers}});
    BoostFaceDetector d(kSkinPoseMask);
    ASSERT_EQ(d.SetCascadePath(WriteModel(facetest::RingModel(kThreshold, 4)).c_str()), 1);
    ASSERT_EQ(d.ComputeSumImages(large.get()), 1);
    EXPECT_TRUE(same(d.m_sum, sum)) << workers << " workers";
    EXPECT_TRUE(same(d.m_sqsum, sq)) << workers << " workers";
  }
}

// ---- grouping ----

TEST(FaceGrouping, SameFaceRule) {
  struct Case {
    QvRect a, b;
    bool same;
  };
  // The percentages are the shared area over each box's own area, cut to whole numbers. In the
  // case of R(15, 0, 30, 30) the boxes share 25 x 30 = 750, which is 83 % of 900 and 46 % of 1600.
  // High cover of the small box alone is not enough, as the 100 and 25 case shows.
  const Case cases[] = {
      {R(10, 10, 20, 20), R(12, 10, 20, 20), true},  // 90 % both ways
      {R(0, 0, 30, 30), R(0, 0, 40, 40), true},      // 100 and 56, inside
      {R(0, 0, 20, 20), R(0, 0, 40, 40), false},     // 100 and 25
      {R(0, 0, 20, 20), R(15, 0, 20, 20), false},    // 25 both ways
      {R(5, 0, 30, 30), R(0, 0, 40, 40), true},      // 100 and 56, inside
      {R(15, 0, 30, 30), R(0, 0, 40, 40), false},    // 83 and 46
      {R(0, 0, 0, 0), R(0, 0, 10, 10), false},       // empty
  };
  // Both orders are tried, as grouping must not depend on which hit comes first.
  for (const Case& c : cases) {
    EXPECT_EQ(IsEqualFace(c.a, c.b), c.same) << Str(c.a) << " " << Str(c.b);
    EXPECT_EQ(IsEqualFace(c.b, c.a), c.same) << Str(c.b) << " " << Str(c.a);
  }
  // The fixed seed repeats the same boxes on each run with the same standard library. Sides start
  // at 1, so empty boxes are covered by the table above only.
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> pos(0, 40), side(1, 40);
  for (int k = 0; k < 20000; ++k) {
    const QvRect a = R(pos(rng), pos(rng), side(rng), side(rng));
    const QvRect b = R(pos(rng), pos(rng), side(rng), side(rng));
    ASSERT_EQ(IsEqualFace(a, b), IsEqualFace(b, a)) << Str(a) << " " << Str(b);
  }
}

TEST(FaceGrouping, ComponentsAverageTheirMembers) {
  BoostFaceComponent c(Face(R(10, 10, 20, 20), 1));
  c.AddFace(Face(R(13, 11, 21, 22), 1, 2));
  EXPECT_EQ(c.nPose, 1);
  EXPECT_EQ(c.nNeighbors, 3);
  EXPECT_TRUE(c.Contains(Face(R(11, 10, 20, 20), 1)));
  EXPECT_FALSE(c.Contains(Face(R(11, 10, 20, 20), 2)));  // another pose
  EXPECT_FALSE(c.Contains(Face(R(60, 10, 20, 20), 1)));
  const BoostFace avg = c.AvgFace();
  // Each mean is over the two boxes and is not weighted by neighbours: x is (10 + 13) / 2 = 11 and
  // the height (20 + 22) / 2 = 21. Weighted by 1 and 2, x would be 12.
  EXPECT_TRUE(Same(avg.rect, R(11, 10, 20, 21))) << Str(avg.rect);  // truncated means
  EXPECT_EQ(avg.nNeighbors, 3);
  EXPECT_EQ(avg.nOrientation, 1);
  c.Reset();
  // A reset component reports pose 2, but without members it takes in nothing, not even a face of
  // that pose. Its pose alone does not tell whether it is in use.
  EXPECT_EQ(c.nPose, 2);
  EXPECT_FALSE(c.Contains(Face(R(10, 10, 20, 20), 2)));
}

TEST(FaceGrouping, MinimumNeighboursPerOrientationAndPose) {
  BoostFaceDetector d(kSkinPoseMask);
  const std::vector<BoostFace> raw = {Face(R(10, 10, 20, 20), 1), Face(R(11, 10, 20, 20), 1),
                                      Face(R(12, 10, 20, 20), 1)};
  std::vector<BoostFace> faces;
  d.RefineDetectResult(raw, faces, 1, true);
  EXPECT_TRUE(faces.empty());  // 3 below the default 4
  d.RefineDetectResult(raw, faces, 1, false);
  EXPECT_EQ(faces.size(), 1u);  // the test switched off
  faces.clear();
  // Lowers the minimum for orientation 1 and pose 1 only. Orientation 2 keeps its own 5, which the
  // last call of this test relies on.
  d.SetParameters(20, 0, 1.1f, 1, 1);
  d.RefineDetectResult(raw, faces, 1, true);
  ASSERT_EQ(faces.size(), 1u);
  EXPECT_TRUE(Same(faces[0].rect, R(11, 10, 20, 20)));
  EXPECT_EQ(faces[0].nNeighbors, 3);
  EXPECT_EQ(faces[0].nPose, 1);
  faces.clear();
  d.RefineDetectResult(raw, faces, 2, true);  // orientation 2 asks 5 of pose 1
  EXPECT_TRUE(faces.empty());
}

TEST(FaceGrouping, SidePoseIsAbsorbedByAnOverlappingFrontalGroup) {
  BoostFaceDetector d(kSkinPoseMask);
  // Five frontal hits (6 needed) and two of pose 0 over them (9 needed):
  // neither passes alone; absorbed, the frontal group has 7.
  std::vector<BoostFace> raw;
  for (int k = 0; k < 5; ++k) raw.push_back(Face(R(40 + k, 40, 40, 40), 2));
  raw.push_back(Face(R(36, 40, 40, 40), 0));
  raw.push_back(Face(R(37, 41, 40, 40), 0));
  std::sort(raw.begin(), raw.end());
  std::vector<BoostFace> faces;
  d.RefineDetectResult(raw, faces, 1, true);
  ASSERT_EQ(faces.size(), 1u);
  EXPECT_EQ(faces[0].nPose, 2);
  EXPECT_EQ(faces[0].nNeighbors, 7);
  // The absorbed hits add to the count but not to the box. The mean of 40 to 44 is 42; with 36 and
  // 37 averaged in it would be 283 / 7, cut to 40.
  EXPECT_TRUE(Same(faces[0].rect, R(42, 40, 40, 40))) << Str(faces[0].rect);

  // Far apart, nothing is absorbed and neither group passes.
  for (BoostFace& f : raw)
    if (f.nPose == 0) f.rect.x += 200;
  std::sort(raw.begin(), raw.end());
  faces.clear();
  d.RefineDetectResult(raw, faces, 1, true);
  EXPECT_TRUE(faces.empty());
}

TEST(FaceGrouping, WeakGroupBesideAStrongOneIsDropped) {
  BoostFaceDetector d(kSkinPoseMask);
  // Both minimums are set to 0, so that neither group can be lost for having too few hits and only
  // the comparison between the two decides.
  d.SetParameters(20, 0, 1.1f, 1, 1);
  d.SetParameters(20, 0, 1.1f, 1, 3);
  // Pose 1 with 10 hits and pose 3 with 2 over the same place: 20 % of the
  // stronger one, which has more than its minimum, so the weak one goes.
  std::vector<BoostFaceComponent> groups(2);
  for (int k = 0; k < 10; ++k) groups[0].AddFace(Face(R(10, 10, 30, 30), 1));
  // A component without members takes the pose of the first face added. These boxes share 28 x 30
  // = 840 of 900 with the stronger group, so both count as one place.
  for (int k = 0; k < 2; ++k) groups[1].AddFace(Face(R(12, 10, 30, 30), 3));
  std::vector<BoostFaceComponent> kept;
  d.FilterOutSmallNeighborRectsFromGroup(kept, groups, 1);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].nPose, 1);
  // At 30 % or more both stay.
  groups[1].AddFace(Face(R(12, 10, 30, 30), 3));
  // The third hit makes it 3 against 10, exactly 30 %, so the limit itself still keeps the weak
  // group.
  kept.clear();
  d.FilterOutSmallNeighborRectsFromGroup(kept, groups, 1);
  EXPECT_EQ(kept.size(), 2u);
}

TEST(FaceGrouping, FilteringAcrossOrientationsAndTheSingleFace) {
  BoostFaceDetector d(kSkinPoseMask);
  std::vector<BoostFace> faces = {Face(R(0, 0, 100, 100), 2), Face(R(10, 10, 20, 20), 2)};
  // The inner box covers only 4 % of the outer one, so they are not the same face by IsEqualFace;
  // it goes because it lies wholly inside the larger one.
  d.FilterOutNonFaces(faces);
  ASSERT_EQ(faces.size(), 1u);
  EXPECT_TRUE(Same(faces[0].rect, R(0, 0, 100, 100)));

  // Same pose: a neighbour-weighted mean; another pose with more neighbours
  // replaces the face.
  faces = {Face(R(0, 0, 40, 40), 2, 3), Face(R(4, 0, 40, 40), 2, 1)};
  d.FilterOutNonFaces(faces);
  ASSERT_EQ(faces.size(), 1u);
  // The weights are the neighbour counts: x is (0 x 3 + 4 x 1) / 4 = 1. The merged face then
  // carries the sum of both counts.
  EXPECT_TRUE(Same(faces[0].rect, R(1, 0, 40, 40))) << Str(faces[0].rect);
  EXPECT_EQ(faces[0].nNeighbors, 4);
  faces = {Face(R(0, 0, 40, 40), 2, 1), Face(R(4, 0, 40, 40), 1, 3)};
  d.FilterOutNonFaces(faces);
  ASSERT_EQ(faces.size(), 1u);
  EXPECT_EQ(faces[0].nPose, 1);
  // With different poses nothing is averaged: box and pose come from the face with 3 neighbours.
  // The counts are still added, 1 + 3 = 4.
  EXPECT_EQ(faces[0].rect.x, 4);
  EXPECT_EQ(faces[0].nNeighbors, 4);
  // Faces handed in without neighbours merge without a division by zero.
  faces = {Face(R(0, 0, 40, 40), 2, 0), Face(R(4, 0, 40, 40), 2, 0)};
  d.FilterOutNonFaces(faces);
  ASSERT_EQ(faces.size(), 1u);
  EXPECT_EQ(faces[0].rect.x, 0);

  // A small face mostly under a larger one goes; one of similar size stays.
  faces = {Face(R(0, 0, 40, 40), 2), Face(R(25, 0, 20, 20), 2)};
  // The small box has 15 x 20 = 300 of its 400 pixels under the larger one, 75 %. In the next pair
  // each box shares 20 x 40 = 800 of 1600, only half, and both stay.
  d.FilterOutNonFaces(faces);
  EXPECT_EQ(faces.size(), 1u);
  faces = {Face(R(0, 0, 40, 40), 2), Face(R(20, 0, 40, 40), 2)};
  d.FilterOutNonFaces(faces);
  EXPECT_EQ(faces.size(), 2u);

  faces = {Face(R(0, 0, 20, 20), 2), Face(R(100, 0, 30, 30), 2), Face(R(200, 0, 30, 30), 2)};
  // The largest box wins, and of two equally large ones the first in the list stays, here the one
  // at 100.
  d.SelectSingleFace(faces);
  ASSERT_EQ(faces.size(), 1u);
  EXPECT_EQ(faces[0].rect.x, 100);
}

// ---- the scale list and the pending scales ----

TEST(FaceSearchSteps, ScaleListFirstPassOrderAndConstraints) {
  BoostFaceDetector d(kSkinPoseMask);
  ASSERT_TRUE(d.BuildScaleList(20, QvSize{100, 80}, 1));
  // 1, 1.1, 1.21, ... while 80 > 20 s: up to 1.1^14.
  ASSERT_EQ(d.m_scales.size(), 15u);
  EXPECT_EQ(d.m_scales[0], 1.0);
  // The step is stored as a float, so the expected factor is 1.1f widened to double. Multiplying
  // by the double 1.1 would miss these exact comparisons.
  for (size_t k = 1; k < d.m_scales.size(); ++k)
    EXPECT_EQ(d.m_scales[k], d.m_scales[k - 1] * double(1.1f));
  // The last scale is the largest whose window is still smaller than the short side: 1.1^14 x 20
  // is about 75.9, and one step more gives about 83.5, over 80.
  EXPECT_GT(80, d.m_scales.back() * 20);
  EXPECT_LE(80, d.m_scales.back() * double(1.1f) * 20);
  // The first pass takes each second scale, starting from the largest windows; the odd indexes are
  // not queued here.
  const std::deque<int32_t> order = {14, 12, 10, 8, 6, 4, 2, 0};
  EXPECT_EQ(d.m_firstPassQueue, order);

  d.m_constraint.nMinFaceSize = 40;
  ASSERT_TRUE(d.BuildScaleList(20, QvSize{100, 80}, 1));
  // The list starts at the first scale that reaches the minimum size: 1.1^7 x 20 is about 39.0,
  // too small, and 1.1^8 x 20 about 42.9. This starting value is multiplied up in float, unlike
  // the steps of the list, so the test does the same.
  float f = 1.0f;
  for (int k = 0; k < 8; ++k) f *= 1.1f;
  ASSERT_FALSE(d.m_scales.empty());
  EXPECT_EQ(d.m_scales[0], double(f));

  d.m_constraint = BoostDetectConstraint{};
  d.m_constraint.nMaxFaceSize = 10;
  // A maximum below the window leaves no scale, but that is a valid, empty list and still a
  // success. Only a bad step answers false.
  ASSERT_TRUE(d.BuildScaleList(20, QvSize{100, 80}, 1));
  EXPECT_TRUE(d.m_scales.empty());
  EXPECT_TRUE(d.m_firstPassQueue.empty());

  // A step that does not grow would never end the list.
  d.m_constraint = BoostDetectConstraint{};
  // The step is read from the entry for orientation 1 and pose 2. The failure must also clear what
  // an earlier build left in m_scales.
  d.SetParameters(20, 6, 1.0f, 1, 2);
  EXPECT_FALSE(d.BuildScaleList(20, QvSize{100, 80}, 1));
  EXPECT_TRUE(d.m_scales.empty());
}

TEST(FaceSearchSteps, PendingScalesMergeRegionsOfOneIndex) {
  std::deque<BoostScaleInfo> pending;
  BoostFaceDetector::InsertIntoPendingScaleList(pending, 5, R(10, 10, 20, 20));
  BoostFaceDetector::InsertIntoPendingScaleList(pending, 7, R(0, 0, 5, 5));
  BoostFaceDetector::InsertIntoPendingScaleList(pending, 5, R(25, 5, 20, 20));
  BoostFaceDetector::InsertIntoPendingScaleList(pending, -1, R(1, 1, 1, 1));
  ASSERT_EQ(pending.size(), 3u);
  EXPECT_EQ(pending[0].nScaleIndex, 5);
  // The merged region is the smallest box around both: x from 10 to 45 and y from 5 to 30. The
  // entry keeps the place in the queue that its first region gave it.
  EXPECT_TRUE(Same(pending[0].rect, R(10, 5, 35, 25))) << Str(pending[0].rect);
  EXPECT_EQ(pending[1].nScaleIndex, 7);
  EXPECT_EQ(pending[2].nScaleIndex, -1);  // kept; the second pass skips it
}

// The windows one scan of a scale evaluates, in order, and its hits, on a
// scripted evaluator: about a third of the windows hit and some rejections
// are shallow, so coarse rows skip columns and recheck beside hits.
struct BandScan {
  std::vector<std::pair<int32_t, int32_t>> windows;
  int32_t hits = 0;
  QvRect found{0, 0, 0, 0};
};

BandScan ScanScriptedBand(double scale, const QvRect* region, bool coarse,
                          facedetect::ScanBand band) {
  const int32_t skipDepth[5] = {7, 3, 2, 3, 7};
  BandScan out;
  bool inTime = false;
  out.hits = facedetect::ScanScale(
      [&](int32_t* flags, int32_t& depth, int32_t& pose, int32_t x, int32_t y) {
        out.windows.emplace_back(x, y);
        // The answer depends on the position alone, so a window gets the same one in whichever
        // band and order it is visited; a random generator with state would break the comparison.
        // The unsigned products wrap around, which is well defined.
        const uint32_t h = uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u;
        pose = 1;
        depth = int32_t(h % 7);
        if (h % 3 != 0) return 0;
        flags[1] = 1;
        return 1;
      },
      20, scale, QvSize{160, 121}, region, coarse, skipDepth, out.found, inTime,
      [] { return true; }, [](const QvRect&, const int32_t*) { return 1; }, band);
  // The flag starts false, so this also shows that the scan sets it, even for a band without any
  // row.
  EXPECT_TRUE(inTime);
  return out;
}

TEST(FaceSearchSteps, BandsOfAScaleScanItsWindowsOnceInTheWholeScansOrder) {
  const QvRect region = R(40, 30, 50, 40);
  for (const QvRect* pRegion : {static_cast<const QvRect*>(nullptr), &region}) {
    for (bool coarse : {true, false}) {
      for (double scale : {1.0, 2.3}) {
        const BandScan whole = ScanScriptedBand(scale, pRegion, coarse, {});
        // With hardly any hits the comparisons below would pass without showing anything about
        // rechecks or joined boxes.
        ASSERT_GT(whole.hits, 3);
        const facedetect::ScanGrid grid =
            facedetect::ScanGridOf(20, scale, QvSize{160, 121}, pRegion);
        const int32_t rows = grid.j1 - grid.j0;
        // More bands than rows leaves some empty.
        for (int32_t count : {2, 3, 7, rows, rows + 4}) {
          // Bands are appended in their own order with no sorting, so equality with the whole scan
          // proves at once that no window is missed, repeated or moved.
          BandScan joined;
          for (int32_t b = 0; b < count; ++b) {
            const BandScan part = ScanScriptedBand(scale, pRegion, coarse, {b, count});
            joined.windows.insert(joined.windows.end(), part.windows.begin(), part.windows.end());
            joined.hits += part.hits;
            // A band without hits leaves its box at zero width and has no position, so it is kept
            // out of the joined box.
            if (part.found.width > 0) facedetect::Cover(joined.found, part.found);
          }
          const std::string what = std::to_string(count) + " bands, scale " +
                                   std::to_string(scale) + (coarse ? " coarse" : " dense") +
                                   (pRegion ? " in a region" : "");
          EXPECT_EQ(joined.windows, whole.windows) << what;
          EXPECT_EQ(joined.hits, whole.hits) << what;
          EXPECT_TRUE(Same(joined.found, whole.found)) << what;
        }
      }
    }
  }
}

TEST(FaceSearchSteps, BandsAreHandedOutItemByItem) {
  std::deque<int32_t> queue = {4, 2, 0};
  facedetect::BandCursor<int32_t> cursor;
  PCritSec lock;
  // Gives 0 for index 4 and -4 for index 0; counts below one are handed out as one band, so no
  // item is lost or holds up the queue.
  const auto bandsOf = [](int32_t index) { return index == 2 ? 3 : index - 4; };  // 0: 1 band
  std::vector<std::vector<int32_t>> taken;
  int32_t index;
  facedetect::ScanBand band;
  while (facedetect::TakeBand(queue, cursor, lock, bandsOf, index, band))
    taken.push_back({index, band.nBand, band.nCount});
  // An item's bands are handed out one after the other before the next item begins, and the call
  // answers false once the queue is used up.
  const std::vector<std::vector<int32_t>> expected = {
      {4, 0, 1}, {2, 0, 3}, {2, 1, 3}, {2, 2, 3}, {0, 0, 1}};
  EXPECT_EQ(taken, expected);

  // One worker scans whole scales; several get one band per some ten
  // thousand windows, at most one per row.
  const facedetect::ScanGrid grid = facedetect::ScanGridOf(24, 1.0, QvSize{1414, 1414}, nullptr);
  EXPECT_EQ(facedetect::ScanBandCount(grid, true, 1), 1);
  const int32_t bands = facedetect::ScanBandCount(grid, true, 8);
  EXPECT_GT(bands, 4);
  EXPECT_LT(bands, 40);
  // Two rows of 50,000 columns are 100,000 windows, enough for about ten bands by size, but a band
  // is never less than a row, which leaves two.
  const facedetect::ScanGrid twoRows{24, 1.6f, 0, 50000, 0, 2};
  EXPECT_EQ(facedetect::ScanBandCount(twoRows, false, 8), 2);
}

// ---- whole searches ----

const std::vector<facetest::Square> kSquares = {{60, 50, 40}, {300, 120, 64}, {420, 300, 100}};

class FaceSearch : public FaceDetector {
 protected:
  // A failing ASSERT returns from Load only, and the test goes on; the detector is then unloaded
  // and its detection answers 2.
  void Load(BoostFaceDetector& d) {
    ASSERT_EQ(d.SetCascadePath(WriteModel(facetest::RingModel(kThreshold)).c_str()), 1);
  }
};

// Each call starts with an empty vector and hands the answer back through the pointer, so callers
// can tell no faces from a refusal or a stop.
std::vector<BoostFace> Detect(BoostFaceDetector& d, const QvImage* image,
                              const BoostDetectConstraint* constraint, int32_t* result) {
  std::vector<BoostFace> faces;
  bounded::Within("detection", [&] { *result = d.DetectGreyImage(faces, image, constraint, false); });
  return faces;
}

TEST_F(FaceSearch, FindsEachPlantedSquareOnOneAndManyWorkers) {
  QvImagePtr image = facetest::NoiseWithSquares(640, 480, kSquares);
  std::vector<std::vector<BoostFace>> found;
  for (int32_t workers : {1, 8}) {
    fakehost::FakeHost host({{"machdep.cpu.thread_count", workers}});
    BoostFaceDetector d(kSkinPoseMask);
    // Makes sure that the fake count took effect; otherwise both rounds could run on the same
    // number of workers and the comparison at the end would show nothing.
    ASSERT_EQ(d.m_nThreadCount, workers);
    Load(d);
    int32_t result = -1;
    std::vector<BoostFace> faces = Detect(d, image.get(), nullptr, &result);
    ASSERT_EQ(result, 0);
    ASSERT_EQ(faces.size(), kSquares.size()) << workers << " workers";
    for (const facetest::Square& s : kSquares) {
      // A face matches when its box holds the square's centre and its width is within a fifth of
      // the side: 8 pixels for 40, 12 for 64 and 20 for 100.
      const int cx = s.x + s.side / 2, cy = s.y + s.side / 2;
      bool matched = false;
      for (const BoostFace& f : faces) {
        matched = matched || (f.rect.x <= cx && cx < f.rect.x + f.rect.width && f.rect.y <= cy &&
                              cy < f.rect.y + f.rect.height &&
                              std::abs(f.rect.width - s.side) <= s.side / 5);
      }
      EXPECT_TRUE(matched) << "square " << s.side << " on " << workers << " workers";
    }
    for (const BoostFace& f : faces) {
      EXPECT_EQ(f.nPose, 2);
      EXPECT_EQ(f.nOrientation, 1);
      printf("%d workers: %s, %d neighbours\n", workers, Str(f.rect).c_str(), f.nNeighbors);
    }
    // Intermediate lists are emptied; the workers are unbound.
    EXPECT_TRUE(d.m_rawFaces.empty());
    EXPECT_TRUE(d.m_scales.empty());
    EXPECT_EQ(d.m_pShells[0].m_pCascade, nullptr);
    found.push_back(faces);
  }
  // The same boxes must come in the same order for 1 and 8 workers, so the result may not depend
  // on which worker finishes first.
  ASSERT_EQ(found[0].size(), found[1].size());
  for (size_t k = 0; k < found[0].size(); ++k)
    EXPECT_TRUE(Same(found[0][k].rect, found[1][k].rect)) << k;
}

TEST_F(FaceSearch, ConstraintsNarrowTheSearch) {
  QvImagePtr image = facetest::NoiseWithSquares(640, 480, kSquares);
  BoostFaceDetector d(kSkinPoseMask);
  Load(d);
  int32_t result = -1;
  const std::vector<BoostFace> all = Detect(d, image.get(), nullptr, &result);
  ASSERT_EQ(result, 0);

  BoostDetectConstraint c;
  c.rect = R(-1, 0, 200, 200);  // a negative coordinate: not used
  std::vector<BoostFace> faces = Detect(d, image.get(), &c, &result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(faces.size(), all.size());

  c.rect = R(280, 100, 110, 110);  // around the 64 square only
  faces = Detect(d, image.get(), &c, &result);
  EXPECT_EQ(result, 0);
  ASSERT_EQ(faces.size(), 1u);
  // The box is given in the coordinates of the whole picture. Counted from the region's corner at
  // 280, the square at 300 would appear near 20 and fail here.
  EXPECT_GE(faces[0].rect.x, 250);
  EXPECT_LE(faces[0].rect.x, 340);

  // Constraints are reset before each new one, or the region of the case before would still apply.
  c = BoostDetectConstraint{};
  c.nMinFaceSize = 80;  // the two smaller squares are out of reach
  faces = Detect(d, image.get(), &c, &result);
  EXPECT_EQ(result, 0);
  ASSERT_EQ(faces.size(), 1u);
  EXPECT_GE(faces[0].rect.width, 80);

  c = BoostDetectConstraint{};
  c.nMaxFaceSize = 10;  // below the window: no scale at all
  faces = Detect(d, image.get(), &c, &result);
  // An empty scale list is a finished search with nothing found, not a failure.
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(faces.empty());
}

TEST_F(FaceSearch, RefusalsFailuresAndStopsAnswerTheirCodes) {
  QvImagePtr image = facetest::NoiseWithSquares(200, 160, {{60, 50, 40}});
  BoostFaceDetector d(kSkinPoseMask);
  // A recognisable face put in before each call tells a vector left alone, as after a refusal,
  // from one emptied, as after a stop or a failure.
  const std::vector<BoostFace> held = {Face(R(1, 2, 3, 4), 2)};

  // Unloaded, no picture, colour picture: refused, the vector untouched, and
  // the lock free for the next call.
  std::vector<BoostFace> faces = held;
  EXPECT_EQ(d.DetectGreyImage(faces, image.get(), nullptr, false), 2);
  EXPECT_EQ(faces.size(), 1u);
  Load(d);
  EXPECT_EQ(d.DetectGreyImage(faces, nullptr, nullptr, false), 2);
  QvImagePtr colour(qvCreateImage(QvSize{200, 160}, 8, 3));
  EXPECT_EQ(d.DetectGreyImage(faces, colour.get(), nullptr, false), 2);
  EXPECT_EQ(d.DetectColorImage(faces, image.get(), nullptr), 2);
  EXPECT_EQ(faces.size(), 1u);
  faces.clear();
  int32_t result = -1;
  faces = Detect(d, image.get(), nullptr, &result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(faces.size(), 1u);

  // Without any time: stopped, the vector emptied.
  d.SetTimeConstraintInMs(0);
  faces = held;
  // A budget of 0 is over before the first check, so the answer is 1 for stopped, not 2.
  EXPECT_EQ(d.DetectGreyImage(faces, image.get(), nullptr, false), 1);
  EXPECT_TRUE(faces.empty());
  d.SetTimeConstraintInMs(-1);

  // A scale step that does not grow cannot make a scale list: failed.
  d.SetParameters(20, 6, 1.0f, 1, 2);
  faces = held;
  EXPECT_EQ(d.DetectGreyImage(faces, image.get(), nullptr, false), 2);
  EXPECT_TRUE(faces.empty());
  // The step has to be put back, since parameters stay with the detector; the next detection shows
  // that the failure left nothing else behind.
  d.SetParameters(20, 6, 1.1f, 1, 2);

  EXPECT_EQ(d.DetectGreyImage(faces, image.get(), nullptr, false), 0);
  EXPECT_FALSE(d.m_bRunning);
}

TEST_F(FaceSearch, ColourPicturesAreSearchedInGrey) {
  QvImagePtr grey = facetest::NoiseWithSquares(320, 240, {{100, 60, 64}});
  BoostFaceDetector d(kSkinPoseMask);
  Load(d);
  int32_t result = -1;
  const std::vector<BoostFace> expected = Detect(d, grey.get(), nullptr, &result);
  ASSERT_EQ(result, 0);
  ASSERT_EQ(expected.size(), 1u);
  for (int channels : {3, 4}) {
    // Each channel gets the grey value, the fourth one included, so a conversion whose weights add
    // up to one gives the grey picture back and the boxes can be compared exactly.
    QvImagePtr colour(qvCreateImage(QvSize{320, 240}, 8, channels));
    for (int y = 0; y < 240; ++y)
      for (int x = 0; x < 320; ++x)
        for (int c = 0; c < channels; ++c)
          colour->imageData[y * colour->rowStride + x * channels + c] =
              grey->imageData[y * grey->rowStride + x];
    std::vector<BoostFace> faces;
    bounded::Within("colour detection",
                    [&] { result = d.DetectColorImage(faces, colour.get(), nullptr); });
    EXPECT_EQ(result, 0);
    ASSERT_EQ(faces.size(), 1u) << channels;
    EXPECT_TRUE(Same(faces[0].rect, expected[0].rect)) << channels;
  }
}

TEST_F(FaceSearch, CancelFromAnotherThreadStopsTheSearch) {
  // Every window goes through twelve stages of fifty classifiers: seconds of
  // work on a large picture, so the cancel lands while it runs.
  BoostFaceDetector d(kSkinPoseMask);
  ASSERT_EQ(d.SetCascadePath(WriteModel(facetest::RingModel(kThreshold, 50, 12)).c_str()), 1);
  d.SetTimeConstraintInMs(-1);
  QvImagePtr image = facetest::NoiseWithSquares(1600, 1200, {{60, 50, 40}});
  bool cancelled = false;
  // A detection may finish before a cancel is accepted; such an attempt shows nothing and is
  // repeated, up to five times.
  for (int attempt = 0; attempt < 5 && !cancelled; ++attempt) {
    std::vector<BoostFace> faces = {Face(R(1, 2, 3, 4), 2)};
    std::atomic<bool> done{false};
    int32_t result = -1;
    bounded::Within("cancelled detection", [&] {
      std::thread detecting([&] {
        result = d.DetectGreyImage(faces, image.get(), nullptr, false);
        done = true;
      });
      // The cancel is asked for again and again, because it answers 0 as long as the new thread
      // has not begun its detection. The done flag ends the loop if the detection finishes first.
      bool accepted = false;
      while (!done && !accepted) accepted = d.CancelFaceDetection() == 1;
      // result and faces are plain variables written by the other thread, so they may be read only
      // after the join.
      detecting.join();
      if (accepted) {
        cancelled = true;
        EXPECT_EQ(result, 1);
        EXPECT_TRUE(faces.empty());
      }
    });
  }
  EXPECT_TRUE(cancelled);
  EXPECT_EQ(d.CancelFaceDetection(), 0);
  EXPECT_TRUE(d.m_bCancel);  // stays set until the next detection
}

}  // namespace
