// The version-4 face detector: its parameter table, its workers made by the
// first InitializeDetector only, the one-time load of the cascade from the
// working directory, the budget in microseconds of the monotonic clock, and planted squares found
// on its own workers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "FaceDetectorKit.h"
#include "FakeClock.h"
#include "ThreadsKit.h"
#include "photo/base/AmbrelConfig.h"

namespace {

// The turned passes run through OpenCV; kept on the calling thread, the
// thread checker sees only the detector's workers.
const bool kOpenCVOnCallingThread = [] {
  cv::setNumThreads(0);
  return true;
}();

using namespace photo;
using facekit::Image;
using facekit::Square;

// A temporary working directory that holds (or lacks) Ambrel.cade.
class V4Face : public testing::Test {
 protected:
  void Write(const std::vector<facekit::Stage>& model) { m_tree.Write(model); }
  void Remove() { m_tree.Remove(); }
  // InitializeDetector with the tree's folder as the working directory.
  void Initialize(BoostFaceDetector& d) {
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(chdir(m_tree.dir().path().c_str()), 0);
    d.InitializeDetector();
    ASSERT_EQ(chdir(here), 0);
  }
  facekit::CascadeTree m_tree;
};

TEST_F(V4Face, ParameterTableDefaultsAndSetParameters) {
  BoostFaceDetector d;
  struct Case {
    int orientation, pose, size, neighbours;
    float step;
  } cases[] = {{1, 0, 20, 9, 1.1f}, {0, 1, 36, 5, 1.21f}, {2, 2, 36, 4, 1.21f},
               {1, 3, 20, 4, 1.1f}, {0, 4, 20, 3, 1.1f},  {2, 5, 20, 3, 1.1f}};
  for (const Case& c : cases) {
    const BoostDetectParam& p = d.m_params[c.orientation][c.pose];
    EXPECT_EQ(p.nMinFaceSize, c.size) << c.orientation << " " << c.pose;
    EXPECT_EQ(p.nMinNeighbors, c.neighbours) << c.orientation << " " << c.pose;
    EXPECT_EQ(p.fScaleStep, c.step) << c.orientation << " " << c.pose;
  }
  d.SetParameters(50, 7, 1.5f, 2, 4);
  d.SetParameters(51, 8, 1.6f, 2, 5);  // pose 5 is ignored
  EXPECT_EQ(d.m_params[2][4].nMinFaceSize, 50);
  EXPECT_EQ(d.m_params[2][4].fScaleStep, 1.5f);
  EXPECT_EQ(d.m_params[2][5].nMinFaceSize, 20);
  EXPECT_EQ(d.m_nWindowSize, 20);
  EXPECT_EQ(d.m_nOrientation, 1);
  EXPECT_EQ(d.m_nTimeConstraintMs, 100000);
}

TEST_F(V4Face, WorkersAndCascadeLoadOnTheFirstInitializeOnly) {
  facekit::WorkerCount count(3);
  const int before = threadskit::BaselineThreads();
  {
    BoostFaceDetector missing;
    EXPECT_EQ(threadskit::ProcessThreads(), before) << "construction starts no thread";
    EXPECT_EQ(missing.m_nThreadCount, 0);
    g_ambrel_config.bCascadeLoaded = true;
    Initialize(missing);  // no file yet
    EXPECT_EQ(missing.m_nThreadCount, 3);
    EXPECT_EQ(threadskit::ProcessThreads(), before + 3);
    EXPECT_FALSE(g_ambrel_config.bCascadeLoaded);
    EXPECT_FALSE(missing.m_bCascadeAttached);
    for (int k = 0; k < 9; ++k) EXPECT_EQ(missing.m_pEvaluators[k].m_pCascade, nullptr) << k;

    // Another detector reads the file now there; the first never retries.
    Write(facekit::RingModel());
    {
      BoostFaceDetector loaded;
      Initialize(loaded);
      EXPECT_TRUE(g_ambrel_config.bCascadeLoaded);
      EXPECT_TRUE(loaded.m_bCascadeAttached);
      for (int k = 0; k < 9; ++k) EXPECT_EQ(loaded.m_pEvaluators[k].m_pCascade, &loaded.m_cascade) << k;
      EXPECT_EQ(threadskit::ProcessThreads(), before + 6);
    }
    EXPECT_EQ(threadskit::ProcessThreads(), before + 3) << "destruction ends the workers";
    g_ambrel_config.bCascadeLoaded = false;
    Initialize(missing);
    EXPECT_EQ(threadskit::ProcessThreads(), before + 3);
    EXPECT_FALSE(g_ambrel_config.bCascadeLoaded) << "the file was read again";
    EXPECT_FALSE(missing.m_bCascadeAttached);
    // Without a cascade nothing is scanned.
    Image image = facekit::NoiseWithSquares(80, 60, {});
    std::vector<BoostFace> faces;
    EXPECT_EQ(missing.DetectGreyImage(faces, image.get()), 2);
  }
  EXPECT_EQ(threadskit::ProcessThreads(), before);
}

TEST_F(V4Face, BudgetInTicksComparedUnsigned) {
  BoostFaceDetector d;
  struct Case {
    int32_t budget;
    bool within;
  } cases[] = {{0, false}, {-1, true}, {INT32_MIN, true}, {100000, true}};
  for (const Case& c : cases) {
    d.SetTimeConstraintInMs(c.budget);
    d.m_startClock = engutil::MonotonicMicroseconds();
    EXPECT_EQ(d.IsWithinTime(), c.within) << c.budget;
  }
  // A start tick in the future makes the difference wrap to a huge value.
  d.SetTimeConstraintInMs(100000);
  d.m_startClock = engutil::MonotonicMicroseconds() + 1000000000;
  EXPECT_FALSE(d.IsWithinTime());
  // Wall-clock microseconds: a fake clock moved by 99999 between the start
  // and the check is within 100000, by 100000 it is not.
  d.m_pfnClock = fakeclock::Read;
  for (const int64_t elapsed : {99999, 100000}) {
    d.m_startClock = fakeclock::Read();
    fakeclock::Advance(elapsed);
    EXPECT_EQ(d.IsWithinTime(), elapsed == 99999) << elapsed;
  }
}

const std::vector<Square> kSquares = {{60, 50, 40}, {300, 120, 64}, {420, 300, 100}};

TEST_F(V4Face, PlantedSquaresAndSpentBudgets) {
  Write(facekit::RingModel());
  Image image = facekit::NoiseWithSquares(640, 480, kSquares);
  for (int workers : {1, 3}) {
    facekit::WorkerCount count(workers);
    BoostFaceDetector d;
    Initialize(d);
    ASSERT_TRUE(d.m_bCascadeAttached);
    std::vector<BoostFace> faces;
    d.SetTimeConstraintInMs(0);
    EXPECT_EQ(d.DetectGreyImage(faces, image.get()), 1) << workers;
    EXPECT_TRUE(faces.empty());
    EXPECT_TRUE(d.m_rawFaces.empty()) << "a spent budget starts no pass";

    d.SetTimeConstraintInMs(-1);
    ASSERT_EQ(d.DetectGreyImage(faces, image.get()), 0) << workers;
    ASSERT_EQ(faces.size(), kSquares.size()) << workers;
    for (const Square& s : kSquares) {
      bool hit = false;
      for (const BoostFace& f : faces) hit = hit || facekit::Contains(f.rect, s.x + s.side / 2, s.y + s.side / 2);
      EXPECT_TRUE(hit) << workers << " workers, side " << s.side;
    }
    EXPECT_TRUE(d.m_firstPassQueue.empty());
    EXPECT_TRUE(d.m_pendingScales.empty());
  }
}

TEST_F(V4Face, EmptyScaleListAndPendingIndicesOutOfRange) {
  facekit::WorkerCount count(4);
  Write(facekit::AcceptAll({1, 2, 3}));
  BoostFaceDetector d;
  Initialize(d);
  ASSERT_TRUE(d.m_bCascadeAttached);
  d.SetTimeConstraintInMs(-1);
  // 30 - 10 is not above the 20-pixel window: no scale, every worker done at once.
  Image small = facekit::NoiseWithSquares(30, 40, {});
  std::vector<BoostFace> faces;
  d.m_startClock = engutil::MonotonicMicroseconds();
  ASSERT_EQ(d.ComputeSumImages(small.get()), 1);
  EXPECT_EQ(d.DetectFace(faces, small.get(), 1), 1);
  EXPECT_TRUE(faces.empty());

  // A first-pass hit at scale 0 names -1, 1, -3 and 3; the second pass skips
  // the negative ones and scans 1 and 3 on the calling thread.
  Image image = facekit::NoiseWithSquares(120, 100, {});
  ASSERT_EQ(d.ComputeSumImages(image.get()), 1);
  d.BuildScaleList(20, image->width, image->height, 1);
  ASSERT_GT(d.m_scales.size(), 3u);
  d.m_firstPassQueue.assign({0});
  ThreadParamDetectFace param{0, 0, image.get(), &d};
  EXPECT_EQ(d.Proc_DetectFaceFirstPass(&param), 1);
  std::vector<int32_t> pending;
  for (const BoostScaleInfo& e : d.m_pendingScales) pending.push_back(e.nScaleIndex);
  EXPECT_EQ(pending, (std::vector<int32_t>{-1, 1, -3, 3}));
  const size_t firstHits = d.m_rawFaces.size();
  EXPECT_GT(firstHits, 0u);
  EXPECT_EQ(d.Proc_DetectFaceSecondPass(&param), 1);
  EXPECT_TRUE(d.m_pendingScales.empty());
  EXPECT_GT(d.m_rawFaces.size(), firstHits);
  d.m_rawFaces.clear();
  d.m_scales.clear();
}

}  // namespace
