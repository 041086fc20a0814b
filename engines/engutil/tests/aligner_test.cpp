// The landmark aligner: its start shapes, their placement and clamp, the
// median, the model it takes, the blocks its workers run, a fit on any
// number of workers against the regression run on one thread, and a fit that
// follows a bright dot.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "AlignerFixture.h"
#include "Bounded.h"
#include "FakeHost.h"
#include "RegFaceFixture.h"
#include "engutil/regaligner/InitShape.h"
#include "engutil/regaligner/RegFaceShapeAligner.h"

namespace {

using namespace engutil;
using regfacetest::Grey;
using namespace alignertest;

// Ferns of 3 to 5 features on random landmarks and offsets, deltas below one
// mean-frame unit: stages that move every shape differently.
CascadeFaceShapeRegressor RandomStages(uint32_t seed, const std::vector<int>& weakCounts) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> offset(-15.0f, 15.0f), delta(-0.8f, 0.8f);
  CascadeFaceShapeRegressor model = CountedModel(weakCounts);
  for (StrongFaceShapeRegressor& stage : model.m_vStages)
    for (WeakFaceShapeRegressor& weak : stage.m_vWeakRegressors) {
      weak.m_fern.m_vFeatures.resize(3 + random() % 3);
      for (PixelDiffEvaluator& feature : weak.m_fern.m_vFeatures) {
        for (PixelDiffPoint& p : feature.pixel) p = {offset(random), offset(random), int32_t(random() % 37)};
        feature.threshold = int32_t(random() % 61) - 30;
      }
      weak.m_vDeltaShapes.resize(size_t(1) << weak.m_fern.m_vFeatures.size());
      for (RegFaceShape16h& d : weak.m_vDeltaShapes)
        for (RegFacePoint16h& p : d.pt) p = {FloatToHalf(delta(random)), FloatToHalf(delta(random))};
    }
  return model;
}

QvImagePtr Texture(int width, int height) {
  QvImagePtr image = Grey(width, height);
  for (int r = 0; r < height; ++r)
    for (int c = 0; c < width; ++c)
      image->imageData[r * image->rowStride + c] = uint8_t((c * 37 + r * 11 + (c * r) % 23) % 256);
  return image;
}

void ExpectInside(const RegFaceShape32f& shape, int width, int height, const char* what) {
  for (const QvPoint2D32f& p : shape.pt) {
    EXPECT_TRUE(p.x >= 0 && p.x <= width - 1 && p.y >= 0 && p.y <= height - 1) << what << ": " << p.x << ", " << p.y;
  }
}

bool SameBytes(const RegFaceShape32f& a, const RegFaceShape32f& b) { return std::memcmp(&a, &b, sizeof(a)) == 0; }

TEST(AlignerStartShapes, SpanTheFrameRepeatAndDiffer) {
  float lowX = 1e9f, highX = -1e9f, lowY = 1e9f, highY = -1e9f;
  std::set<std::vector<float>> outlines;
  for (int k = 0; k < g_init_shape_amount; ++k) {
    ASSERT_EQ(g_init_shape_selector[k], k < 15 ? g_init_shape_selector[k] : g_init_shape_selector[k - 5]);
    const float* s = g_init_shape_selector[k];
    for (int i = 0; i < kInitShapeValues; ++i) EXPECT_EQ(s[i], std::round(s[i])) << "shape " << k + 1;
    if (k < 12) {
      for (int j = 0; j < kRegFaceLandmarkCount; ++j) {
        lowX = std::min(lowX, s[2 * j]), highX = std::max(highX, s[2 * j]);
        lowY = std::min(lowY, s[2 * j + 1]), highY = std::max(highY, s[2 * j + 1]);
      }
    }
    if (k < 15) outlines.insert(std::vector<float>(s, s + kInitShapeValues));
  }
  EXPECT_EQ(outlines.size(), 15u);
  EXPECT_EQ(lowX, -78);
  EXPECT_EQ(highX, 62);
  EXPECT_EQ(lowY, -42);
  EXPECT_EQ(highY, 71);
  for (int k = 15; k < 20; ++k)
    EXPECT_EQ(std::memcmp(g_init_shape_selector[k], g_init_shape_selector[k - 5], sizeof(float) * kInitShapeValues), 0);
  EXPECT_EQ(g_init_shape_selector[0], g_init_shape_1);
  EXPECT_EQ(g_init_shape_selector[19], g_init_shape_20);
  for (int j = 0; j < kRegFaceLandmarkCount; ++j) EXPECT_EQ(g_landmark_index_mapping_used_to_all[j], j);

  // InitShape takes shape k + 1 point by point and ignores other k.
  RegFaceShapeAligner aligner;
  aligner.SetThreadAmount(0);
  RegFaceShape32f five{};
  aligner.InitShape(five, 4);
  for (int j = 0; j < kRegFaceLandmarkCount; ++j) {
    EXPECT_EQ(five.pt[j].x, g_init_shape_5[2 * j]);
    EXPECT_EQ(five.pt[j].y, g_init_shape_5[2 * j + 1]);
  }
  EXPECT_EQ(five.pt[28].y, 71);
  RegFaceShape32f kept = five;
  aligner.InitShape(kept, 20);
  aligner.InitShape(kept, -1);
  EXPECT_TRUE(SameBytes(kept, five));
}

TEST(AlignerPlacement, ScalesIntoTheRectangleAndClamps) {
  RegFaceShapeAligner aligner;
  aligner.SetThreadAmount(0);
  RegFaceShape32f free = StartShape(0), clamped = StartShape(0);
  aligner.AdjustShape(free, QvRect{0, 0, 100, 100}, 1000, 1000);
  aligner.AdjustShape(clamped, QvRect{0, 0, 100, 100}, 1000, 100);
  EXPECT_EQ(free.pt[28].x, 51);
  EXPECT_EQ(free.pt[28].y, 103);
  EXPECT_EQ(clamped.pt[28].x, 51);
  EXPECT_EQ(clamped.pt[28].y, 99);
  // Half a pixel of centre from an odd rectangle, separate x and y scales.
  RegFaceShape32f odd = StartShape(0);
  aligner.AdjustShape(odd, QvRect{10, 20, 51, 200}, 1000, 1000);
  EXPECT_FLOAT_EQ(odd.pt[29].x, -45 * 0.51f + 35.5f);
  EXPECT_FLOAT_EQ(odd.pt[29].y, -10 * 2.0f + 120.0f);

  // A rectangle reaching past two borders: placed shapes and the fit inside.
  const QvRect past{-40, 70, 120, 90};
  for (const RegFaceShape32f& s : Placed(aligner, past, 90, 110)) ExpectInside(s, 90, 110, "placed");
  ASSERT_EQ(Load(aligner, RandomStages(3, {40, 40}), "past.regressor"), 1);
  aligner.SetThreadAmount(2);
  QvImagePtr image = Texture(90, 110);
  RegFaceShape32f fitted{};
  ASSERT_EQ(aligner.AlignFace(image.get(), past, fitted), 1);
  ExpectInside(fitted, 90, 110, "fitted");
}

TEST(AlignerMedian, PicksTheMiddleOfEachCoordinate) {
  RegFaceShapeAligner aligner;
  aligner.SetThreadAmount(0);
  EXPECT_TRUE(SameBytes(aligner.GetMedianShape({}), RegFaceShape32f()));
  const RegFaceShape32f a = StartShape(0), b = StartShape(1), c = StartShape(2);
  EXPECT_TRUE(SameBytes(aligner.GetMedianShape({a}), a));
  EXPECT_TRUE(SameBytes(aligner.GetMedianShape({a, b}), a));
  // 1 ... 12 in shuffled order in one coordinate, 12 ... 1 in another: 7.
  std::vector<int> order{5, 11, 0, 7, 2, 9, 4, 1, 10, 3, 8, 6};
  std::vector<RegFaceShape32f> shapes;
  for (int v : order) {
    RegFaceShape32f s = a;
    s.pt[3].x = float(v + 1);
    s.pt[36].y = float(12 - v);
    shapes.push_back(s);
  }
  const RegFaceShape32f median = aligner.GetMedianShape(shapes);
  EXPECT_EQ(median.pt[3].x, 7);
  EXPECT_EQ(median.pt[36].y, 7);
  EXPECT_EQ(median.pt[4].x, a.pt[4].x);
  // Each coordinate on its own: the median of three mixes the shapes.
  const RegFaceShape32f mixed = aligner.GetMedianShape({a, b, c});
  for (int j = 0; j < kRegFaceLandmarkCount; ++j) {
    float xs[] = {a.pt[j].x, b.pt[j].x, c.pt[j].x}, ys[] = {a.pt[j].y, b.pt[j].y, c.pt[j].y};
    std::sort(xs, xs + 3), std::sort(ys, ys + 3);
    EXPECT_EQ(mixed.pt[j].x, xs[1]);
    EXPECT_EQ(mixed.pt[j].y, ys[1]);
  }
  std::vector<std::vector<float>> coordinates;
  aligner.ShapeToCoordinateArray({a, b}, coordinates);
  ASSERT_EQ(coordinates.size(), 74u);
  EXPECT_EQ(coordinates[57], (std::vector<float>{a.pt[28].y, b.pt[28].y}));
}

TEST(AlignerModel, RefusalsAndTheFirstModelStays) {
  RegFaceShapeAligner aligner;
  QvImagePtr image = Texture(120, 120);
  const QvRect rect{20, 20, 80, 80};
  RegFaceShape32f shape = StartShape(3);
  const RegFaceShape32f before = shape;
  EXPECT_EQ(aligner.AlignFace(image.get(), rect, shape), 0);
  EXPECT_TRUE(SameBytes(shape, before));

  EXPECT_EQ(aligner.SetModelPath(Temp("missing.regressor").c_str()), 0);
  // No stages would leave nothing to run; it is refused and nothing loads.
  EXPECT_EQ(Load(aligner, CascadeFaceShapeRegressor(), "empty.regressor"), 0);
  EXPECT_EQ(aligner.m_nModelLoaded, 0);
  EXPECT_EQ(aligner.AlignFace(image.get(), rect, shape), 0);

  ASSERT_EQ(Load(aligner, CountedModel({3, 4}, 1.0f), "first.regressor"), 1);
  EXPECT_EQ(Load(aligner, CountedModel({7}, -2.0f), "second.regressor"), 1);
  EXPECT_EQ(aligner.m_model.m_vStages.size(), 2u);
  EXPECT_EQ(aligner.m_vTasks.size(), 12u);
  EXPECT_EQ(aligner.m_vWorkingShapes.size(), 12u);

  EXPECT_EQ(aligner.AlignFace(nullptr, rect, shape), 0);
  QvImagePtr two(qvCreateImage(QvSize{120, 120}, 8, 2));
  EXPECT_EQ(aligner.AlignFace(two.get(), rect, shape), 0);
  // A header without pixels, colour or grey, has nothing to fit on.
  for (const int channels : {3, 1}) {
    QvImagePtr bare(qvCreateImageHeader(QvSize{120, 120}, 8, channels));
    ASSERT_EQ(bare->imageData, nullptr);
    EXPECT_EQ(aligner.AlignFace(bare.get(), rect, shape), 0) << channels << " channels";
  }
  EXPECT_TRUE(SameBytes(shape, before));
  EXPECT_EQ(aligner.AlignFace(image.get(), rect, shape), 1);
}

TEST(AlignerModel, StagesFormBlocksOfAtLeast250WeakRegressors) {
  struct Case {
    std::vector<int> weakCounts;
    std::vector<std::pair<int, int>> blocks;
  };
  const Case cases[] = {
      {{100, 100, 100, 100}, {{0, 2}, {3, 3}}},
      {{300, 300, 300, 300}, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
      {{250}, {{0, 0}}},
      {{249, 1, 0, 5}, {{0, 1}, {2, 3}}},
      {{0, 0, 0}, {{0, 2}}},
  };
  for (const Case& c : cases) {
    RegFaceShapeAligner aligner;
    aligner.SetThreadAmount(0);
    ASSERT_EQ(Load(aligner, CountedModel(c.weakCounts), "blocks.regressor"), 1);
    ASSERT_EQ(aligner.m_vTasks.size(), 12 * c.blocks.size()) << c.weakCounts.size() << " stages";
    for (size_t idx = 0; idx < aligner.m_vTasks.size(); ++idx) {
      const RegressionTaskInfo& task = aligner.m_vTasks[idx];
      EXPECT_EQ(task.nShapeIndex, int(idx % 12));
      EXPECT_EQ(task.nFirstStage, c.blocks[idx / 12].first) << "task " << idx;
      EXPECT_EQ(task.nLastStage, c.blocks[idx / 12].second) << "task " << idx;
      EXPECT_NE(task.pReadyEvent, nullptr);
    }
  }
}

TEST(AlignerWorkers, HardwareThreadsUpToTwelve) {
  const std::pair<std::vector<fakehost::Answer>, int> cases[] = {
      {{{"machdep.cpu.thread_count", 16}}, 12}, {{{"machdep.cpu.thread_count", 5}}, 5}, {{}, 1}};
  for (const auto& c : cases) {
    fakehost::FakeHost host(c.first);
    RegFaceShapeAligner aligner;
    EXPECT_EQ(aligner.m_nThreadAmount, c.second);
  }
}

// Without workers no stage runs: the fit is the median of the placed starts.
TEST(AlignerWorkers, NoWorkersGiveTheMedianOfTheStarts) {
  RegFaceShapeAligner aligner;
  ASSERT_EQ(Load(aligner, CountedModel({5, 5}, 3.0f), "moving.regressor"), 1);
  QvImagePtr image = Texture(100, 100);
  const QvRect rect{10, 5, 70, 75};
  RegFaceShape32f moved{}, unmoved{};
  ASSERT_EQ(aligner.AlignFace(image.get(), rect, moved), 1);
  aligner.SetThreadAmount(0);
  EXPECT_EQ(aligner.m_nThreadAmount, 0);
  ASSERT_EQ(aligner.AlignFace(image.get(), rect, unmoved), 1);
  EXPECT_TRUE(SameBytes(unmoved, aligner.GetMedianShape(Placed(aligner, rect, 100, 100))));
  EXPECT_FALSE(SameBytes(moved, unmoved));
}

// However many workers share the blocks, the fit is the regression of each
// placed start on the calling thread, then the median and the clamp.
TEST(AlignerWorkers, AnyWorkerCountGivesTheSerialFit) {
  const int width = 150, height = 130;
  QvImagePtr image = Texture(width, height);
  const QvRect rect{30, 20, 90, 95};
  RegFaceShapeAligner aligner;
  ASSERT_EQ(Load(aligner, RandomStages(11, {200, 60, 10, 300, 5, 245}), "random.regressor"), 1);
  ASSERT_EQ(aligner.m_vTasks.size(), 36u);
  std::vector<RegFaceShape32f> serial;
  for (const RegFaceShape32f& start : Placed(aligner, rect, width, height))
    serial.push_back(aligner.m_model.ShapeRegression(start, image.get()));
  RegFaceShape32f want = aligner.GetMedianShape(serial);
  aligner.RelocateShapeOutOfBoundary(width, height, want);
  ASSERT_FALSE(SameBytes(want, aligner.GetMedianShape(Placed(aligner, rect, width, height))));
  for (int workers : {1, 3, 5, 12}) {
    aligner.SetThreadAmount(workers);
    for (int call = 0; call < 2; ++call) {
      RegFaceShape32f got{};
      int rc = 0;
      bounded::Within("AlignFace", [&] { rc = aligner.AlignFace(image.get(), rect, got); });
      ASSERT_EQ(rc, 1);
      EXPECT_TRUE(SameBytes(got, want)) << workers << " workers, call " << call;
    }
  }
  // The core alone skips the clamp; here the fit stays inside anyway.
  EXPECT_TRUE(SameBytes(aligner.ShapeRegression(image.get(), rect), aligner.GetMedianShape(serial)));
}

// A bright dot with a falling rim, and ferns that read on which side of each
// landmark the picture is brighter and move that landmark that way: the
// whole road from a colour image to the median follows the dot.
TEST(AlignerFit, FollowsABrightDot) {
  const int width = 240, height = 160;
  const QvRect rect{80, 40, 80, 80};
  CascadeFaceShapeRegressor model = CountedModel(std::vector<int>(10, 0));
  for (StrongFaceShapeRegressor& stage : model.m_vStages)
    for (int j = 0; j < kRegFaceLandmarkCount; ++j) {
      WeakFaceShapeRegressor weak;
      PixelDiffEvaluator right;
      right.pixel[0] = {4, 0, j};
      right.pixel[1] = {-4, 0, j};
      weak.m_fern.m_vFeatures = {right};
      weak.m_vDeltaShapes.resize(2, RegFaceShape16h());
      weak.m_vDeltaShapes[0].pt[j] = {FloatToHalf(-1.5f), 0};
      weak.m_vDeltaShapes[1].pt[j] = {FloatToHalf(1.5f), 0};
      stage.m_vWeakRegressors.push_back(weak);
    }
  for (const float dotX : {220.0f, 20.0f}) {
    const float dotY = 70;
    QvImagePtr image(qvCreateImage(QvSize{width, height}, 8, 4));
    for (int r = 0; r < height; ++r)
      for (int c = 0; c < width; ++c) {
        const double v = std::max(0.0, 255.0 - 1.5 * std::hypot(c - dotX, r - dotY));
        std::memset(image->imageData + r * image->rowStride + 4 * c, int(v), 4);
      }
    RegFaceShapeAligner aligner;
    aligner.SetThreadAmount(4);
    ASSERT_EQ(Load(aligner, model, "dot.regressor"), 1);
    const RegFaceShape32f start = aligner.GetMedianShape(Placed(aligner, rect, width, height));
    RegFaceShape32f fitted{};
    ASSERT_EQ(aligner.AlignFace(image.get(), rect, fitted), 1);
    for (int j = 0; j < kRegFaceLandmarkCount; ++j) {
      // Ten stages of 1.5 units at about 0.8 pixels a unit (start shapes of
      // other widths fit the mean at other scales): about 12 pixels.
      const float toward = dotX > 100 ? fitted.pt[j].x - start.pt[j].x : start.pt[j].x - fitted.pt[j].x;
      EXPECT_GT(toward, 9.0f) << "dot at x " << dotX << ", landmark " << j;
      EXPECT_LT(toward, 16.0f) << "dot at x " << dotX << ", landmark " << j;
      EXPECT_NEAR(fitted.pt[j].y, start.pt[j].y, 2.0f) << "dot at x " << dotX << ", landmark " << j;
    }
  }
}

}  // namespace
