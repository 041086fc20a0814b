// The segmenter's worker tasks give what one worker, or the calling thread,
// gives, whatever the worker count. The planes are bound by hand: binding
// runs OpenCV's edge detector, whose pool the thread checker cannot see.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "GrabcutFixture.h"
#include "GrabcutModels.h"
#include "engutil/host/SimdFlags.h"

using grabcuttest::Bgr;
using grabcuttest::Image;
using grabcuttest::MakeGrabcut;
using kelto::Grabcut;
using kelto::Node3;

namespace {

// A random 35 x 21 picture (rows of 4 k + 3 pixels) with random labels,
// segments, edges and gradients and random models, for `workers` workers.
std::unique_ptr<Grabcut> RandomSegmenter(int workers, int step) {
  Image image(35, 21, Bgr{0, 0, 0});
  std::mt19937 rng(11);
  for (int y = 0; y < 21; ++y)
    for (int x = 0; x < 35; ++x) image.Set(x, y, Bgr{(unsigned char)rng(), (unsigned char)rng(), (unsigned char)rng()});
  auto g = MakeGrabcut(workers > 0 ? workers : 1);
  grabcuttest::BindPlanesOnly(*g, image);
  EXPECT_TRUE(g->Prepare(step));
  g->levelStep = g->gridStep;
  grabcuttest::RandomModel(*g->foregroundGmm, 5);
  grabcuttest::RandomModel(*g->backgroundGmm, 6);
  const size_t aw = size_t(g->alignedWidth);
  for (int y = 0; y < 21; ++y)
    for (int x = 0; x < 35; ++x) {
      const size_t p = y * aw + x;
      g->trimap[p] = g->strokeTrimap[p] = (unsigned char)(rng() % 4);
      g->segmentMap[p] = (unsigned char)(rng() & 1);
      g->edgeMap[p] = g->edgeMapHalf[p] = (rng() % 5 == 0) ? 255 : 0;
      g->gradientX[p] = int16_t(int(rng() % 2001) - 1000);
      g->gradientY[p] = int16_t(int(rng() % 2001) - 1000);
      g->gradientSum[p] = int16_t(std::abs(g->gradientX[p]) + std::abs(g->gradientY[p]));
    }
  g->processRect = kelto::QvRect{1, 2, 33, 18};
  g->trimapRect = kelto::QvRect{0, 1, 35, 19};
  g->enlargedTrimapRect = kelto::QvRect{0, 0, 35, 21};
  g->SetBrushInfo(17, 10, 3);
  return g;
}

// What an expectation step leaves: the component of every pixel that took
// part and each component's sample count and sums.
struct Outcome {
  std::vector<int> indices;
  std::vector<double> sums;
};

Outcome Learn(int workers, int step) {
  auto g = RandomSegmenter(workers, step);
  const bool saved = engutil::g_is_support_SSE2;
  engutil::g_is_support_SSE2 = workers > 0;
  g->DoExpectationStep();
  engutil::g_is_support_SSE2 = saved;
  Outcome o;
  const int s = g->expectationStep;
  const size_t aw = size_t(g->alignedWidth);
  for (int y = 2; y < 20; y += s)
    for (int x = 1; x < 34; x += s)
      if (g->trimap[y * aw + x] != 3) o.indices.push_back(g->componentIndex[y * aw + x]);
  for (kelto::GMM* m : {g->foregroundGmm, g->backgroundGmm})
    for (int k = 0; k < 3; ++k) {
      const kelto::Gaussian& c = *m->components[k];
      o.sums.push_back(c.sampleCount);
      for (int i = 0; i < 3; ++i) o.sums.push_back(c.sum[i]);
      o.sums.push_back(c.sumX);
      o.sums.push_back(c.sumYY);
    }
  return o;
}

// The smoothness weights and the graph one pass builds: per node its cell,
// terminal values and eight residuals. The decay rays run but, with no
// gradient maximum, weigh nothing, so the graph cannot depend on where
// rays of two workers crossed.
std::vector<float> Weights(int workers, int step) {
  auto g = RandomSegmenter(workers, step);
  g->localBeta = 30.0f;
  EXPECT_TRUE(g->DispatchThreadTask(Grabcut::kTaskSmoothness));
  std::vector<float> out;
  for (size_t i = 0; i < size_t(g->alignedWidth) * 21; ++i) {
    const Grabcut::EdgeEnergy& e = g->edgeEnergy[i];
    out.insert(out.end(), {e.upLeft, e.up, e.upRight, e.right});
  }
  g->InitializeGraph();
  for (const Node3* n : g->graph.Nodes().UsedNodes()) {
    out.insert(out.end(), {float(n->x), float(n->y), n->terminalResidual, n->sinkWeight});
    out.insert(out.end(), n->residual, n->residual + 8);
  }
  return out;
}

}  // namespace

TEST(GrabcutTasksPool, ParallelAssignmentMatchesTheCallingThread) {
  for (int step : {1, 4}) {
    const Outcome plain = Learn(0, step);
    for (int workers : {1, 3, 8}) {
      const Outcome parallel = Learn(workers, step);
      EXPECT_EQ(parallel.indices, plain.indices) << workers << " workers, step " << step;
      EXPECT_EQ(parallel.sums, plain.sums) << workers << " workers, step " << step;
    }
  }
}

TEST(GrabcutTasksPool, SmoothnessAndGraphDoNotDependOnTheWorkerCount) {
  for (int step : {1, 2}) {
    const std::vector<float> one = Weights(1, step);
    ASSERT_FALSE(one.empty());
    for (int workers : {4, 8}) EXPECT_EQ(Weights(workers, step), one) << workers << " workers, step " << step;
  }
}

TEST(GrabcutTasksPool, DecayRaysOfSeveralWorkers) {
  for (int workers : {1, 3, 4, 8}) {
    auto g = RandomSegmenter(workers, 1);
    g->maxGradientSum = 2000;
    g->GenerateDecayMap();
    EXPECT_GT(g->decayRange, 0) << workers;
    // Every ray's target holds a cost.
    for (int x = 0; x < 35; ++x) EXPECT_GT(g->decayMap[size_t(1 * 35 + x)], 0) << workers << " " << x;
  }
}
