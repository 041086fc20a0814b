// The face detector's turned copies and its one-face searches: the canvas,
// its painted corners and the way faces come back into the image, merging
// turned faces with upright ones, the single-face task list and the order in
// which tasks are examined (also with a task held back on its worker), the
// live search's region of interest, and whole searches with the hand-made
// cascade on planted squares (the workers also under ThreadSanitizer).
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Bounded.h"
#include "FaceDetectFixture.h"
#include "FakeHost.h"
#include "TestHarness.h"
#include "engutil/face/BoostFaceDetector.h"

namespace {

using namespace engutil;

// The turn of the copies runs on OpenCV, whose workers are threads the race
// checker cannot see into; kept on the calling thread, the checker sees only
// the detector's own workers.
const bool kOpenCVOnCallingThread = [] {
  cv::setNumThreads(0);
  return true;
}();

constexpr uint16_t kSkinPoseMask = 14;

QvRect R(int x, int y, int w, int h) { return QvRect{x, y, w, h}; }

bool Same(const QvRect& a, const QvRect& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

std::string Str(const QvRect& r) {
  return "(" + std::to_string(r.x) + ", " + std::to_string(r.y) + ", " + std::to_string(r.width) +
         ", " + std::to_string(r.height) + ")";
}

bool Contains(const QvRect& r, int x, int y) {
  return r.x <= x && x < r.x + r.width && r.y <= y && y < r.y + r.height;
}

uint8_t At(const QvImage* image, int x, int y) {
  return image->imageData[int64_t{y} * image->rowStride + x];
}

QvImagePtr Flat(int width, int height, uint8_t value) {
  QvImagePtr image(qvCreateImage(QvSize{width, height}, 8, 1));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) image->imageData[int64_t{y} * image->rowStride + x] = value;
  return image;
}

// Noise around 128 with one square of the ring model's kind (bright frame,
// dark middle of half its side) turned by `degrees` about its centre.
QvImagePtr NoiseWithTurnedSquare(int width, int height, double cx, double cy, int side,
                                 double degrees) {
  QvImagePtr image(qvCreateImage(QvSize{width, height}, 8, 1));
  std::mt19937 rng(9);
  std::normal_distribution<double> noise(0.0, 20.0);
  const double a = degrees / 180.0 * M_PI, c = std::cos(a), s = std::sin(a);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double u = c * (x - cx) + s * (y - cy), v = -s * (x - cx) + c * (y - cy);
      double value = 128.0;
      if (std::abs(u) < side / 2.0 && std::abs(v) < side / 2.0)
        value = std::abs(u) < side / 4.0 && std::abs(v) < side / 4.0 ? 60.0 : 196.0;
      value += noise(rng);
      image->imageData[int64_t{y} * image->rowStride + x] =
          uint8_t(value < 0 ? 0 : (value > 255 ? 255 : value + 0.5));
    }
  }
  return image;
}

class Turned : public testing::Test {
 protected:
  void Load(BoostFaceDetector& d) {
    const std::string path = m_dir / "m.cade";
    ASSERT_TRUE(facetest::RingModel(1.0f).WriteBinary(path));
    ASSERT_EQ(d.SetCascadePath(path.c_str()), 1);
  }
  vxtest::TempDir m_dir;
};

// ---- turned copies ----

TEST(TurnedCopy, CanvasHoldsTheTurnedImageWithPaintedCorners) {
  BoostFaceDetector d(kSkinPoseMask);
  d.SetRotateDegree(30);
  QvImagePtr image = Flat(200, 100, 128);
  // A bright block at (20, 20): it shows where the image's pixels land.
  for (int y = 18; y < 23; ++y)
    for (int x = 18; x < 23; ++x) image->imageData[y * image->rowStride + x] = 250;
  for (BoostOrientation o : {kOrientationMinus, kOrientationPlus}) {
    QvSize canvas{0, 0};
    ASSERT_EQ(d.PrepareRotatedImage(image.get(), o, canvas), 1) << o;
    const QvImage* copy = d.m_pRotatedImages[o];
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->width, canvas.width);
    EXPECT_EQ(copy->height, canvas.height);
    // The bounding box of the turned 200 x 100 rectangle: 221.8 x 185.2 from
    // the corner pixels.
    EXPECT_GE(canvas.width, 220) << o;
    EXPECT_LE(canvas.width, 224) << o;
    EXPECT_GE(canvas.height, 184) << o;
    EXPECT_LE(canvas.height, 188) << o;

    // The image touches all four edges of the canvas: the triangles'
    // outlines cover its outermost pixels, so it shows within two pixels.
    const auto edgeHasImage = [&](bool column, int fixed, int inward) {
      const int n = column ? canvas.height : canvas.width;
      for (int depth = 0; depth < 3; ++depth)
        for (int k = 0; k < n; ++k) {
          const int at = fixed + inward * depth;
          if (At(copy, column ? at : k, column ? k : at) == 128) return true;
        }
      return false;
    };
    EXPECT_TRUE(edgeHasImage(false, 0, 1)) << o;
    EXPECT_TRUE(edgeHasImage(false, canvas.height - 1, -1)) << o;
    EXPECT_TRUE(edgeHasImage(true, 0, 1)) << o;
    EXPECT_TRUE(edgeHasImage(true, canvas.width - 1, -1)) << o;

    // The triangle next to the turned image's top edge is 60, then the
    // right, bottom and left edges' 120, 180 and 240; which canvas corner
    // each fills follows the direction of the turn.
    const int W = canvas.width - 1, H = canvas.height - 1;
    const uint8_t corners[4] = {At(copy, 0, 0), At(copy, W, 0), At(copy, W, H), At(copy, 0, H)};
    for (int k = 0; k < 4; ++k) {
      const int m = o == kOrientationPlus ? k : (k + 1) % 4;
      EXPECT_EQ(corners[m], 60 * (k + 1)) << "orientation " << o << ", triangle " << k;
    }
    int64_t unpainted = 0;
    for (int y = 0; y < canvas.height; ++y)
      for (int x = 0; x < canvas.width; ++x) unpainted += At(copy, x, y) == 0;
    EXPECT_LT(unpainted, canvas.width + canvas.height) << "only seams stay 0";

    // The block lands where the placement the corners use puts (20, 20).
    const float a = d.RotatedAngle(o);
    const double dx = canvas.width / 2 - 100, dy = canvas.height / 2 - 50;
    const int bx = int(std::cos(-a) * (20 - 100) - std::sin(-a) * (20 - 50) + 100 + dx);
    const int by = int(std::sin(-a) * (20 - 100) + std::cos(-a) * (20 - 50) + 50 + dy);
    EXPECT_GT(At(copy, bx, by), 200) << "orientation " << o << " at " << bx << ", " << by;
  }
}

TEST(TurnedCopy, FacesComeBackAboutTheirCentresAndAreClamped) {
  const QvSize image{200, 100}, canvas{221, 185};
  for (float degrees : {-30.0f, 30.0f}) {
    const float a = float(double(degrees) / 180.0 * 3.1415926);
    // At the canvas centre: about the same box at the image centre.
    BoostFace f;
    f.rect = R(canvas.width / 2 - 20, canvas.height / 2 - 20, 40, 40);
    f.nPose = 2;
    f.nOrientation = kOrientationPlus;
    f.nNeighbors = 7;
    BoostFaceDetector::MapRotatedFaceToImage(f, image, canvas, a);
    EXPECT_TRUE(Same(f.rotatedRect, R(90, 72, 40, 40))) << Str(f.rotatedRect);
    EXPECT_LE(std::abs(f.rect.x + f.rect.width / 2 - 100), 1) << Str(f.rect);
    EXPECT_LE(std::abs(f.rect.y + f.rect.height / 2 - 50), 1) << Str(f.rect);
    EXPECT_LE(std::abs(f.rect.width - 40), 2) << Str(f.rect);
    EXPECT_LE(std::abs(f.rect.height - 40), 2) << Str(f.rect);
    EXPECT_EQ(f.nNeighbors, 7);
    EXPECT_EQ(f.nOrientation, kOrientationPlus);

    // Centred where the image's left border point (0, 50) lands, or where
    // (-40, 50) would: cut at x = 0 to about half, or to nothing.
    const int dx = canvas.width / 2 - 100, dy = canvas.height / 2 - 50;
    struct Case {
      int x;
      int width;
    };
    for (const Case& c : {Case{0, 20}, Case{-40, 0}}) {
      const int px = int(std::cos(-a) * float(c.x - 100) + 100.0f) + dx;
      const int py = int(std::sin(-a) * float(c.x - 100) + 50.0f) + dy;
      BoostFace g;
      g.rect = R(px - 20, py - 20, 40, 40);
      BoostFaceDetector::MapRotatedFaceToImage(g, image, canvas, a);
      EXPECT_EQ(g.rect.x, 0) << Str(g.rect);
      EXPECT_LE(std::abs(g.rect.width - c.width), 2) << c.x << ": " << Str(g.rect);
      EXPECT_LE(std::abs(g.rect.y + g.rect.height / 2 - 50), 2) << Str(g.rect);
    }
  }
}

TEST(TurnedCopy, TurnedFacesOverlappingAnUprightOneJoinIt) {
  // The turned face covers 100 pixels; the overlap is its share in per cent.
  struct Case {
    int x;
    bool joins;
  };
  for (const Case& c : {Case{69, true}, Case{70, false}, Case{100, false}}) {
    BoostFaceDetector d(kSkinPoseMask);
    BoostFace upright;
    upright.rect = R(0, 0, 100, 100);
    std::vector<BoostFace> faces = {upright};
    BoostFace turned;
    turned.rect = R(c.x, 50, 100, 1);
    turned.rotatedRect = R(5, 6, 7, 8);
    turned.nPose = 1;
    turned.nOrientation = kOrientationMinus;
    BoostFace zero;  // no area: never joins
    zero.rect = R(10, 10, 0, 10);
    d.CombineRotatedFacesIntoFaces(faces, {turned, zero});
    ASSERT_EQ(faces.size(), c.joins ? 2u : 3u) << c.x;
    EXPECT_TRUE(Same(faces.back().rect, zero.rect));
    if (c.joins) {
      ASSERT_EQ(faces[0].combinedFaces.size(), 1u);
      const CombinedRotateBoostFace& j = faces[0].combinedFaces[0];
      EXPECT_TRUE(Same(j.rect, turned.rect));
      EXPECT_TRUE(Same(j.rotatedRect, turned.rotatedRect));
      EXPECT_EQ(j.nPose, 1);
      EXPECT_EQ(j.nOrientation, kOrientationMinus);
    } else {
      EXPECT_TRUE(faces[0].combinedFaces.empty());
      EXPECT_TRUE(Same(faces[1].rect, turned.rect));
    }
  }
}

TEST(TurnedCopy, RotatedSearchRefusesWhatIsNotOneChannel) {
  BoostFaceDetector d(kSkinPoseMask);
  std::vector<BoostFace> faces(1);
  EXPECT_EQ(d.DetectRotatedGreyImage(faces, nullptr), 0);
  QvImagePtr colour(qvCreateImage(QvSize{20, 20}, 8, 3));
  EXPECT_EQ(d.DetectRotatedGreyImage(faces, colour.get()), 0);
  EXPECT_EQ(d.AttachRotatedBuffer(nullptr, kOrientationMinus), 0);
  QvImage* header = qvCreateImageHeader(QvSize{20, 20}, 8, 1);
  EXPECT_EQ(d.AttachRotatedBuffer(header, kOrientationUpright), 0);
  EXPECT_EQ(d.AttachRotatedBuffer(header, kOrientationPlus), 1);
  EXPECT_EQ(header->imageData, d.m_pRotatedBuffers[1]);
  qvReleaseImageHeader(&header);
}

TEST_F(Turned, TurnedSquareIsFoundOnlyWithTheRotatedSearch) {
  // Sides the upright search misses when turned by 30 degrees (it finds
  // some, about 76 to 84 pixels: the ring model bears some turn).
  const int cx = 160, cy = 150;
  for (int side : {52, 96}) {
    QvImagePtr image = NoiseWithTurnedSquare(320, 300, cx, cy, side, 30.0);
    BoostFaceDetector d(kSkinPoseMask);
    Load(d);
    std::vector<facetest::TurnedRun> runs;
    bounded::Within("detection",
                    [&] { runs = facetest::DetectUprightThenTurned(d, image.get(), 30.0f); });
    for (const facetest::TurnedRun& run : runs) ASSERT_EQ(run.result, 0) << run.degrees;
    EXPECT_TRUE(facetest::FacesAt(runs[0].faces, cx, cy).empty())
        << side << ": the upright search alone";
    const std::vector<BoostFace> turned = facetest::FacesAt(runs[1].faces, cx, cy);
    ASSERT_EQ(turned.size(), 1u) << side << ": with the rotated search";
    EXPECT_LE(std::abs(turned[0].rect.width - side), side / 4) << Str(turned[0].rect);
  }
}

// ---- single face ----

TEST(SingleFaceTasks, OrderedByWindowThenOrientation) {
  BoostFaceDetector d(kSkinPoseMask);
  d.m_constraint = BoostDetectConstraint{};
  ASSERT_EQ(d.PrepareDetectTasksForDetectSingleFace(20, 20, QvSize{200, 160}, QvSize{240, 220},
                                                    QvSize{240, 220}),
            1);
  const std::vector<DetectSingleFaceInfo>& t = d.m_singleFaceTasks;
  ASSERT_FALSE(t.empty());
  ASSERT_EQ(d.m_taskQueue.size(), t.size());
  bool equalPair = false;
  int counts[kOrientationCount] = {};
  for (size_t k = 0; k < t.size(); ++k) {
    EXPECT_EQ(d.m_taskQueue[k], int32_t(k));
    EXPECT_FALSE(t[k].bDone);
    EXPECT_EQ(t[k].nWindowSize, int32_t(std::nearbyint(t[k].dScale * 20)));
    ++counts[t[k].nOrientation];
    if (k == 0) continue;
    EXPECT_GE(t[k - 1].nWindowSize, t[k].nWindowSize) << k;
    if (t[k - 1].nWindowSize == t[k].nWindowSize) {
      EXPECT_GT(t[k - 1].nOrientation, t[k].nOrientation) << k;
      equalPair = equalPair || (t[k - 1].nOrientation == 2 && t[k].nOrientation == 1);
    }
  }
  EXPECT_TRUE(equalPair) << "every second step of 1.1 is a step of 1.21";
  // Upright: 20 to below 150 at every second scale of 1.1; turned: from 36
  // (the first of 1.21^k with 20 x 1.21^k rounding to 36 or more, 43) to
  // below 210.
  int upright = 0, turned = 0;
  for (double s = 1.0; 150 > s * 20; s *= 1.1) ++upright;
  float f = 1.0f;
  while (36 > std::nearbyint(20.0 * double(f))) f *= 1.21f;
  for (double s = f; 210 > s * 20; s *= 1.21f) ++turned;
  EXPECT_EQ(counts[1], (upright + 1) / 2);
  EXPECT_EQ(counts[0], (turned + 1) / 2);
  EXPECT_EQ(counts[2], (turned + 1) / 2);

  // The lite list keeps every scale, only sizes of 0.8 to 1.2 times the
  // rectangle's smaller side; the plain list ignores the rectangle.
  d.m_constraint.rect = R(10, 10, 100, 80);
  ASSERT_EQ(d.PrepareDetectTasksForDetectSingleFaceLite(20, 20, QvSize{200, 160},
                                                        QvSize{240, 220}, QvSize{240, 220}),
            1);
  ASSERT_FALSE(d.m_singleFaceTasks.empty());
  std::vector<int32_t> sides;
  for (const DetectSingleFaceInfo& task : d.m_singleFaceTasks) {
    EXPECT_GE(task.nWindowSize, 64);
    EXPECT_LE(task.nWindowSize, 96);
    if (task.nOrientation == kOrientationUpright) sides.push_back(task.nWindowSize);
  }
  EXPECT_EQ(sides, (std::vector<int32_t>{92, 84, 76, 69}));
  ASSERT_EQ(d.PrepareDetectTasksForDetectSingleFace(20, 20, QvSize{200, 160}, QvSize{240, 220},
                                                    QvSize{240, 220}),
            1);
  EXPECT_EQ(d.m_singleFaceTasks.size(), t.size());

  // A step that does not grow gives that orientation no task.
  d.m_constraint = BoostDetectConstraint{};
  d.SetParameters(20, 6, 1.0f, kOrientationUpright, 2);
  ASSERT_EQ(d.PrepareDetectTasksForDetectSingleFace(20, 20, QvSize{200, 160}, QvSize{240, 220},
                                                    QvSize{240, 220}),
            1);
  for (const DetectSingleFaceInfo& task : d.m_singleFaceTasks)
    EXPECT_NE(task.nOrientation, kOrientationUpright);
}

// Tasks of one orientation with window sides 60, 50, 40, each with the raw
// hits given.
void SetTasks(BoostFaceDetector& d, const std::vector<std::vector<BoostFace>>& hits) {
  d.m_singleFaceTasks.clear();
  d.m_bSingleFaceFound = false;
  d.m_singleFaces.clear();
  for (size_t k = 0; k < hits.size(); ++k) {
    DetectSingleFaceInfo task;
    task.nWindowSize = 60 - 10 * int32_t(k);
    task.nOrientation = kOrientationUpright;
    task.faces = hits[k];
    d.m_singleFaceTasks.push_back(task);
  }
}

BoostFace Raw(QvRect rect) {
  BoostFace f;
  f.rect = rect;
  f.nNeighbors = 1;
  return f;
}

TEST(SingleFaceTasks, ExaminedInListOrderOnceEveryEarlierTaskIsDone) {
  BoostFaceDetector d(kSkinPoseMask);
  const BoostFace big = Raw(R(10, 10, 60, 60)), small = Raw(R(100, 100, 40, 40));

  // Later tasks done first wait for task 0, whose face wins; one raw hit is
  // a face (no minimum of neighbours).
  SetTasks(d, {{big}, {Raw(R(100, 100, 50, 50))}, {small}});
  d.MergeFaceForSingleFaceDetection(2);
  d.MergeFaceForSingleFaceDetection(1);
  EXPECT_FALSE(d.m_bSingleFaceFound);
  d.MergeFaceForSingleFaceDetection(0);
  ASSERT_TRUE(d.m_bSingleFaceFound);
  ASSERT_EQ(d.m_singleFaces.size(), 1u);
  EXPECT_TRUE(Same(d.m_singleFaces[0].rect, big.rect));

  // Task 0 without hits: the examination goes on to the done tasks after it,
  // and stops at the first one not done.
  SetTasks(d, {{}, {}, {small}});
  d.MergeFaceForSingleFaceDetection(2);
  d.MergeFaceForSingleFaceDetection(0);
  EXPECT_FALSE(d.m_bSingleFaceFound);
  d.MergeFaceForSingleFaceDetection(1);
  ASSERT_TRUE(d.m_bSingleFaceFound);
  EXPECT_TRUE(Same(d.m_singleFaces[0].rect, small.rect));

  // Once found, nothing replaces it.
  SetTasks(d, {{big}, {small}});
  d.MergeFaceForSingleFaceDetection(0);
  d.m_singleFaceTasks[1].faces = {Raw(R(0, 0, 50, 50))};
  d.MergeFaceForSingleFaceDetection(1);
  EXPECT_TRUE(Same(d.m_singleFaces[0].rect, big.rect));
  EXPECT_TRUE(d.m_singleFaceTasks[1].bDone);
}

TEST_F(Turned, SingleFaceSearchFindsTheLargestSquare) {
  const std::vector<facetest::Square> squares = {{60, 50, 40}, {300, 120, 64}, {420, 300, 100}};
  QvImagePtr image = facetest::NoiseWithSquares(640, 480, squares);
  std::vector<QvRect> found;
  for (int32_t workers : {1, 4}) {
    fakehost::FakeHost host({{"machdep.cpu.thread_count", workers}});
    BoostFaceDetector d(kSkinPoseMask);
    Load(d);
    std::vector<BoostFace> faces;
    int32_t result = -1;
    bounded::Within("single face",
                    [&] { result = d.DetectGreyImage(faces, image.get(), nullptr, true); });
    ASSERT_EQ(result, 0);
    ASSERT_EQ(faces.size(), 1u) << workers;
    printf("%d workers: %s, orientation %d\n", workers, Str(faces[0].rect).c_str(),
           faces[0].nOrientation);
    EXPECT_TRUE(Contains(faces[0].rect, 470, 350)) << Str(faces[0].rect);
    EXPECT_LE(std::abs(faces[0].rect.width - 100), 20) << Str(faces[0].rect);
    // With no rotate degree the turned copies are the image itself, and
    // the rotated cascade still has tasks on them.
    int counts[kOrientationCount] = {};
    for (const DetectSingleFaceInfo& t : d.m_singleFaceTasks) ++counts[t.nOrientation];
    EXPECT_GT(counts[kOrientationMinus], 0);
    EXPECT_GT(counts[kOrientationPlus], 0);
    ASSERT_NE(d.m_pRotatedImages[kOrientationPlus], nullptr);
    EXPECT_LE(std::abs(d.m_pRotatedImages[kOrientationPlus]->width - 640), 1);
    for (int32_t i = 0; i < d.m_nThreadCount; ++i)
      EXPECT_EQ(d.m_pShells[i].m_pCascade, nullptr) << i;
    found.push_back(faces[0].rect);

    // A picture without squares: no face, and done.
    QvImagePtr plain = facetest::NoiseWithSquares(200, 160, {});
    faces.clear();
    bounded::Within("no face",
                    [&] { result = d.DetectGreyImage(faces, plain.get(), nullptr, true); });
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(faces.empty());
  }
  EXPECT_TRUE(Same(found[0], found[1]));
}

TEST_F(Turned, TaskHeldBackOnItsWorkerStillGivesTheFace) {
  // Two squares far apart in size: the large one's tasks come first in the
  // list. The first task that has hits is held on its worker until a later
  // task with hits is done, so that one is merged first; the face must
  // still be the first task's.
  const std::vector<facetest::Square> squares = {{40, 40, 120}, {300, 60, 40}};
  QvImagePtr image = facetest::NoiseWithSquares(420, 240, squares);
  fakehost::FakeHost host({{"machdep.cpu.thread_count", 4}});
  BoostFaceDetector d(kSkinPoseMask);
  Load(d);
  std::vector<BoostFace> expected;
  int32_t result = -1;
  bounded::Within("single face",
                  [&] { result = d.DetectGreyImage(expected, image.get(), nullptr, true); });
  ASSERT_EQ(result, 0);
  ASSERT_EQ(expected.size(), 1u);
  ASSERT_GE(expected[0].rect.width, 100) << Str(expected[0].rect);

  // The winning task: the first in the list with hits (the ones before it
  // ran and had none). The second search holds exactly that one.
  int32_t winner = -1;
  for (size_t k = 0; k < d.m_singleFaceTasks.size() && winner < 0; ++k)
    if (!d.m_singleFaceTasks[k].faces.empty()) winner = int32_t(k);
  ASSERT_GE(winner, 0);
  ASSERT_GE(d.m_singleFaceTasks[size_t(winner)].nWindowSize, 100);

  std::atomic<bool> overtaken{false};
  d.m_afterTaskHook = [&](int32_t k) {
    if (k != winner) return;
    // Until a task of the small square's size, later in the list, is done
    // with hits of its own.
    const auto until = std::chrono::steady_clock::now() + vxtest::Patience(std::chrono::seconds(20));
    while (!overtaken && std::chrono::steady_clock::now() < until) {
      {
        PAutoLock lock(d.m_taskLock);
        for (size_t j = size_t(k) + 1; j < d.m_singleFaceTasks.size(); ++j) {
          const DetectSingleFaceInfo& t = d.m_singleFaceTasks[j];
          if (t.bDone && !t.faces.empty() && t.nWindowSize <= 50) overtaken = true;
        }
      }
      if (!overtaken) usleep(1000);
    }
  };
  std::vector<BoostFace> faces;
  bounded::Within("held task",
                  [&] { result = d.DetectGreyImage(faces, image.get(), nullptr, true); });
  d.m_afterTaskHook = nullptr;
  ASSERT_EQ(result, 0);
  EXPECT_TRUE(overtaken) << "a task of the small square was done before task " << winner;
  ASSERT_EQ(faces.size(), 1u);
  EXPECT_TRUE(Same(faces[0].rect, expected[0].rect))
      << Str(faces[0].rect) << " against " << Str(expected[0].rect);
}

TEST_F(Turned, LiveSearchKeepsToItsRectangleAndResetsTheRegion) {
  const std::vector<facetest::Square> squares = {{60, 50, 40}, {300, 120, 80}, {480, 300, 100}};
  QvImagePtr image = facetest::NoiseWithSquares(640, 480, squares);
  BoostFaceDetector d(kSkinPoseMask);
  std::vector<BoostFace> faces(1);
  EXPECT_EQ(d.DetectGreyImageForLive(faces, image.get(), nullptr, true), 2);
  EXPECT_EQ(faces.size(), 1u);
  Load(d);
  EXPECT_EQ(d.DetectGreyImageForLive(faces, nullptr, nullptr, true), 2);
  EXPECT_EQ(faces.size(), 1u);

  BoostDetectConstraint c;
  c.rect = R(290, 110, 100, 80);  // about the 80 square
  for (bool lite : {true, false}) {
    qvSetImageROI(image.get(), R(5, 5, 10, 10));
    faces.clear();
    int32_t result = -1;
    bounded::Within("live",
                    [&] { result = d.DetectGreyImageForLive(faces, image.get(), &c, lite); });
    EXPECT_EQ(result, 0) << lite;
    EXPECT_TRUE(Same(image->roi, R(0, 0, 640, 480))) << Str(image->roi);
    ASSERT_EQ(faces.size(), 1u) << lite;
    EXPECT_TRUE(Contains(faces[0].rect, 340, 160)) << Str(faces[0].rect);
    if (lite) {
      for (const DetectSingleFaceInfo& t : d.m_singleFaceTasks) {
        EXPECT_GE(t.nWindowSize, 64);
        EXPECT_LE(t.nWindowSize, 96);
      }
    }
  }
  // Without any time: stopped, emptied, the region still reset.
  d.SetTimeConstraintInMs(0);
  faces.assign(1, BoostFace{});
  EXPECT_EQ(d.DetectGreyImageForLive(faces, image.get(), &c, true), 1);
  EXPECT_TRUE(faces.empty());
  EXPECT_TRUE(Same(image->roi, R(0, 0, 640, 480)));
  EXPECT_EQ(d.DetectGreyImage(faces, image.get(), nullptr, true), 1);
  EXPECT_FALSE(d.m_bRunning);
}

TEST_F(Turned, SingleFaceFromATurnedCopyComesBackIntoTheImage) {
  const int cx = 160, cy = 150;
  QvImagePtr image = NoiseWithTurnedSquare(320, 300, cx, cy, 96, 30.0);
  BoostFaceDetector d(kSkinPoseMask);
  Load(d);
  d.SetRotateDegree(30);
  std::vector<BoostFace> faces;
  int32_t result = -1;
  bounded::Within("single face",
                  [&] { result = d.DetectGreyImage(faces, image.get(), nullptr, true); });
  ASSERT_EQ(result, 0);
  ASSERT_EQ(faces.size(), 1u);
  printf("%s from %s, orientation %d\n", Str(faces[0].rect).c_str(),
         Str(faces[0].rotatedRect).c_str(), faces[0].nOrientation);
  EXPECT_TRUE(Contains(faces[0].rect, cx, cy)) << Str(faces[0].rect);
  if (faces[0].nOrientation != kOrientationUpright) {
    EXPECT_GT(faces[0].rotatedRect.width, 0);
  }
  EXPECT_EQ(d.DetectSingleFace(faces, nullptr), 0);
}

}  // namespace
