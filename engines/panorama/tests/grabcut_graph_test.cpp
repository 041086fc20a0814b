// The burst shot's colour models and graph in the engine's form of the
// utility library: the table's reciprocal roots, the row learner over every
// component of weight > 0, the solver choice by size and thread count, the
// block-parallel flow against the single solver, refused sizes and
// allocations that fail (FailingAlloc) on the driving thread and in workers.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "FailingAlloc.h"
#include "FakeHost.h"
#include "engutil/segmentation/GMM.h"
#include "engutil/segmentation/ImageGraph.h"
#include "engutil/segmentation/MaxFlowMultiThreadProcessor.h"

namespace {

using engutil::GMM;
using engutil::GMMTable;
using engutil::ImageGraph;

// Component k at mean (m, m, m), identity inverse, det 1, weight w.
void SetPanoramaComponent(GMM& model, int k, float m, float weight, float det) {
  engutil::Gaussian& g = *model.m_ppGaussian[k];
  for (int c = 0; c < 3; ++c) g.m_pfMean[c] = m;
  g.m_fWeight = weight;
  g.m_fDeterminant = det;
  g.m_fRootDeterminant = det > 0 ? std::sqrt(det) : 1.0f;
  g.m_fLogRootDeterminant = std::log(g.m_fRootDeterminant);
  model.m_bTableReady = false;
}

TEST(PanoramaGmm, TableLanesHoldOneValueAndTheReciprocalRoot) {
  GMM model(5, 3);
  for (int k = 0; k < 5; ++k) SetPanoramaComponent(model, k, 0.1f * float(k), 0.2f, 4.0f + float(k));
  model.InitialGmmTable();
  ASSERT_TRUE(model.m_bTableReady);
  float** arrays = model.m_table.Arrays();
  for (int k = 0; k < 5; ++k) {
    for (int a = 0; a < GMMTable::kArrayCount; ++a)
      for (int lane = 1; lane < 4; ++lane) EXPECT_EQ(arrays[a][4 * k + lane], arrays[a][4 * k]) << a;
    EXPECT_FLOAT_EQ(model.m_table.m_pfRootDeterminant[4 * k], 1.0f / std::sqrt(4.0f + float(k)));
  }
}

TEST(PanoramaGmm, RowDensitiesEqualThePixelDensitiesOverTheTail) {
  GMM model(5, 3);
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (int k = 0; k < 5; ++k) SetPanoramaComponent(model, k, unit(rng), 0.2f, 0.01f + 0.02f * float(k));
  std::vector<float> c0(7), c1(7), c2(7), out(7, -1.0f);
  for (int i = 0; i < 7; ++i) c0[i] = unit(rng), c1[i] = unit(rng), c2[i] = unit(rng);
  model.GetDifferenceRow(c0.data(), c1.data(), c2.data(), out.data(), 0, 7);  // four, then a tail of 3
  for (int i = 0; i < 7; ++i) EXPECT_NEAR(out[i], model.GetDifference(c0[i], c1[i], c2[i]), 1e-5f * out[i]) << i;
}

// The learner's choice for one sample at (x, x, x), as the component index.
int LearnedComponent(GMM& model, float x) {
  float sums[5][3] = {}, products[5][9] = {};
  int counts[5] = {};
  float* sumRows[5] = {sums[0], sums[1], sums[2], sums[3], sums[4]};
  float* productRows[5] = {products[0], products[1], products[2], products[3], products[4]};
  model.LearnColorModelRow(&x, &x, &x, 1, sumRows, productRows, counts);
  for (int k = 0; k < 5; ++k)
    if (counts[k] == 1) {
      EXPECT_EQ(sums[k][0], x);
      EXPECT_EQ(products[k][4], x * x);
      return k;
    }
  return -1;
}

TEST(PanoramaGmm, RowLearnerChoosesByWeightOnlyAndTiesToTheLowerIndex) {
  GMM model(5, 3);
  for (int k = 0; k < 5; ++k) SetPanoramaComponent(model, k, 0.9f, 0.0f, 1.0f);
  EXPECT_EQ(LearnedComponent(model, 0.1f), 0);  // no weight anywhere: component 0
  SetPanoramaComponent(model, 2, 0.5f, 0.3f, 1.0f);
  SetPanoramaComponent(model, 4, 0.5f, 0.3f, 1.0f);
  EXPECT_EQ(LearnedComponent(model, 0.5f), 2);  // equal best scores
  // A weighted component whose determinant is not positive still competes.
  SetPanoramaComponent(model, 3, 0.1f, 0.3f, 0.0f);
  EXPECT_EQ(LearnedComponent(model, 0.1f), 3);
}

// ---- graphs ----

struct PanoramaArc {
  int x, y, direction;
  float capacity, reverse;
};

// A seeded random grid: terminals on about two nodes in three (one side
// only, so that nothing is cancelled in advance), arcs up, right and, unless
// `diagonals` is false, up-left and up-right; diagonals across the corner of
// two blocks of the 4 x 4 split are left out, as the block solver cuts them.
struct PanoramaGrid {
  int width, height;
  std::vector<float> source, sink;
  std::vector<PanoramaArc> arcs;

  PanoramaGrid(int w, int h, unsigned seed, bool diagonals) : width(w), height(h), source(size_t(w) * h), sink(size_t(w) * h) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> terminal(-10.0f, 10.0f), arc(0.1f, 6.0f);
    std::uniform_int_distribution<int> pick(0, 2);
    for (size_t i = 0; i < source.size(); ++i) {
      const float t = pick(rng) == 0 ? 0.0f : terminal(rng);
      source[i] = t > 0 ? t : 0.0f;
      sink[i] = t < 0 ? -t : 0.0f;
    }
    const int bw = (w + 3) / 4, bh = (h + 3) / 4;
    auto acrossCorner = [&](int x0, int y0, int x1, int y1) { return x0 / bw != x1 / bw && y0 / bh != y1 / bh; };
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        if (x + 1 < w) arcs.push_back({x, y, 3, arc(rng), arc(rng)});
        if (y > 0) arcs.push_back({x, y, 1, arc(rng), arc(rng)});
        if (!diagonals || y == 0) continue;
        if (x > 0 && !acrossCorner(x, y, x - 1, y - 1)) arcs.push_back({x, y, 0, arc(rng), arc(rng)});
        if (x + 1 < w && !acrossCorner(x, y, x + 1, y - 1)) arcs.push_back({x, y, 2, arc(rng), arc(rng)});
      }
  }

  bool Load(ImageGraph& graph) const {
    if (!graph.Initialize(width, height)) return false;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) graph.SetNodeWeight(x, y, source[size_t(y) * width + x], sink[size_t(y) * width + x]);
    for (const PanoramaArc& a : arcs) graph.SetArcWeight(a.x, a.y, a.direction, a.capacity, a.reverse);
    return true;
  }

  // The capacity of the cut the graph's labels give (0 source side).
  double CutCapacity(const ImageGraph& graph) const {
    static const int dx[8] = {-1, 0, 1, 1, 1, 0, -1, -1}, dy[8] = {-1, -1, -1, 0, 1, 1, 1, 0};
    double cut = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const size_t i = size_t(y) * width + x;
        cut += graph.GetSegment(x, y) == 0 ? sink[i] : source[i];
      }
    for (const PanoramaArc& a : arcs) {
      const int nx = a.x + dx[a.direction], ny = a.y + dy[a.direction];
      const int from = graph.GetSegment(a.x, a.y), to = graph.GetSegment(nx, ny);
      if (from == 0 && to == 1) cut += a.capacity;
      if (from == 1 && to == 0) cut += a.reverse;
    }
    return cut;
  }
};

// Flow and cut capacity of one solve with `threads` host threads.
struct PanoramaSolve {
  double flow, cut;
  int64_t parallelSolves;
};

PanoramaSolve SolvePanoramaGrid(const PanoramaGrid& grid, int threads, engutil::MaxFlowAlgorithm algorithm) {
  fakehost::FakeHost host({{"machdep.cpu.thread_count", threads}});
  ImageGraph graph;
  EXPECT_TRUE(grid.Load(graph));
  const double flow = graph.CalculateMaxFlow(algorithm);
  return {flow, grid.CutCapacity(graph), graph.m_nParallelSolves};
}

TEST(PanoramaGraph, SolverChoiceBySizeAndThreads) {
  struct Case {
    int width, height, threads;
    int64_t parallel;
  } cases[] = {{17, 17, 4, 1}, {16, 17, 4, 0}, {17, 16, 4, 0}, {17, 17, 1, 0}, {17, 17, 0, 0}};
  for (const Case& c : cases) {
    const PanoramaGrid grid(c.width, c.height, 3, true);
    EXPECT_EQ(SolvePanoramaGrid(grid, c.threads, engutil::MAXFLOW_MULTI_THREAD).parallelSolves, c.parallel)
        << c.width << " x " << c.height << " on " << c.threads;
  }
  // Another algorithm on a graph the block solver would take answers the
  // stored flow and solves nothing.
  fakehost::FakeHost host({{"machdep.cpu.thread_count", 4}});
  ImageGraph graph;
  ASSERT_TRUE(PanoramaGrid(20, 20, 5, true).Load(graph));
  const float stored = graph.m_fFlow;
  EXPECT_EQ(graph.CalculateMaxFlow(engutil::MaxFlowAlgorithm(2)), stored);
  EXPECT_EQ(graph.m_nParallelSolves, 0);
}

TEST(PanoramaGraph, NoTerminalsGiveNoFlowAndEveryNodeFree) {
  ImageGraph graph;
  ASSERT_TRUE(graph.Initialize(20, 18));
  for (int y = 1; y < 18; ++y)
    for (int x = 0; x < 20; ++x) graph.SetArcWeight(x, y, 1, 3.0f, 3.0f);
  EXPECT_EQ(graph.CalculateMaxFlow(engutil::MAXFLOW_MULTI_THREAD), 0.0f);
  for (int y = 0; y < 18; ++y)
    for (int x = 0; x < 20; ++x) ASSERT_EQ(graph.GetSegment(x, y), 1);
}

TEST(PanoramaGraph, WeightsAndValidity) {
  ImageGraph graph;
  ASSERT_TRUE(graph.Initialize(3, 2));
  EXPECT_FALSE(graph.IsNodeValid(1, 1));
  graph.SetNodeWeight(1, 1, 2.0f, 5.0f);
  EXPECT_TRUE(graph.IsNodeValid(1, 1));
  EXPECT_EQ(graph.m_pNodes[4].fTerminal, -3.0f);
  graph.SetArcWeight(1, 1, 2, 4.0f, 1.5f);  // up-right: to (2, 0)
  EXPECT_EQ(graph.GetArcWeight(1, 1, 2), 4.0f);
  EXPECT_EQ(graph.GetArcWeight(2, 0, 6), 1.5f);
  // An arc of residual exactly 0 is not followed: the sink node stays apart.
  graph.SetNodeWeight(0, 0, 7.0f, 0.0f);
  graph.SetArcWeight(0, 0, 3, 0.0f, 0.0f);
  graph.SetNodeWeight(1, 0, 0.0f, 7.0f);
  EXPECT_EQ(graph.CalculateMaxFlow(engutil::MAXFLOW_SINGLE_THREAD), 0.0f);
  EXPECT_EQ(graph.GetSegment(0, 0), 0);
  EXPECT_EQ(graph.GetSegment(1, 0), 1);
}

// No budget: the graph and the block driver always have the whole time.
TEST(PanoramaGraph, NoBudgetLeavesTheWholeTime) {
  ImageGraph graph;
  engutil::MaxFlowMultiThreadProcessor driver;
  for (int round = 0; round < 2; ++round) {
    EXPECT_TRUE(graph.HaveTime());
    EXPECT_EQ(graph.GetRemainTime(), 2147483647);
    EXPECT_EQ(driver.GetRemainTime(), 2147483647);
    graph.SetRemainTime(5);
    driver.SetRemainTime(5);
  }
}

TEST(PanoramaGraph, RefusedSizes) {
  ImageGraph graph;
  for (auto size : {std::pair{0, 5}, std::pair{5, 0}, std::pair{-3, 4}, std::pair{70000, 70000}}) {
    EXPECT_FALSE(graph.Initialize(size.first, size.second)) << size.first << " x " << size.second;
    EXPECT_EQ(graph.m_pNodes, nullptr);
    EXPECT_EQ(graph.CalculateMaxFlow(engutil::MAXFLOW_MULTI_THREAD), -1.0f);
  }
#ifdef NDEBUG
  // Release builds ignore coordinates outside the grid (debug builds assert).
  ASSERT_TRUE(graph.Initialize(4, 4));
  graph.SetNodeWeight(4, 0, 1.0f, 0.0f);
  graph.SetArcWeight(-1, 2, 3, 1.0f, 1.0f);
  EXPECT_EQ(graph.GetSegment(0, 4), 0);
  EXPECT_EQ(graph.GetArcWeight(9, 9, 1), 0.0f);
  EXPECT_FALSE(graph.IsNodeValid(0, -1));
#endif
}

TEST(PanoramaGraph, BlockSolverEqualsTheSingleSolver) {
  for (auto size : {std::pair{40, 30}, std::pair{200, 150}})
    for (const bool diagonals : {false, true}) {
      const PanoramaGrid grid(size.first, size.second, 11u + unsigned(size.first), diagonals);
      const PanoramaSolve single = SolvePanoramaGrid(grid, 1, engutil::MAXFLOW_SINGLE_THREAD);
      ASSERT_GT(single.flow, 0.0);
      EXPECT_NEAR(single.cut, single.flow, 1e-3 * single.flow);
      for (const int threads : {1, 4, 8}) {
        const PanoramaSolve block = SolvePanoramaGrid(grid, threads, engutil::MAXFLOW_MULTI_THREAD);
        EXPECT_EQ(block.parallelSolves, threads > 1 ? 1 : 0);
        EXPECT_NEAR(block.flow, single.flow, 1e-3 * single.flow) << size.first << " on " << threads;
        // The labels are a minimum cut: its capacity is the flow.
        EXPECT_NEAR(block.cut, single.flow, 1e-3 * single.flow) << size.first << " on " << threads;
      }
    }
}

TEST(PanoramaGraph, NodeAllocationFailureLeavesNoNodes) {
  ImageGraph graph;
  failalloc::FailAfter(0, [](size_t size) { return size >= 64 * 64 * sizeof(engutil::Node); });
  EXPECT_FALSE(graph.Initialize(64, 64));
  EXPECT_TRUE(failalloc::Failed());
  failalloc::FailNone();
  EXPECT_EQ(graph.m_pNodes, nullptr);
  EXPECT_EQ(graph.CalculateMaxFlow(engutil::MAXFLOW_MULTI_THREAD), -1.0f);
  EXPECT_TRUE(graph.Initialize(64, 64));
}

// Every queue allocation of a block-parallel solve failing in turn, on the
// workers of both phases: the solve answers -1 or, when the failing call
// was never reached, the whole flow; it ends every time.
TEST(PanoramaGraph, QueueFailureOnAWorkerIsReportedAsMinusOne) {
  const PanoramaGrid grid(60, 48, 21, true);
  const PanoramaSolve expected = SolvePanoramaGrid(grid, 4, engutil::MAXFLOW_MULTI_THREAD);
  fakehost::FakeHost host({{"machdep.cpu.thread_count", 4}});
  ImageGraph graph;
  int failures = 0;
  for (int call = 0; call < 40; ++call) {
    ASSERT_TRUE(grid.Load(graph));
    failalloc::FailAfter(call, [](size_t size) { return size < 64 * 64 * sizeof(engutil::Node); });
    const float flow = graph.CalculateMaxFlow(engutil::MAXFLOW_MULTI_THREAD);
    const bool failed = failalloc::Failed();
    failalloc::FailNone();
    if (failed) {
      ++failures;
      EXPECT_EQ(flow, -1.0f) << call;
    } else {
      EXPECT_NEAR(flow, expected.flow, 1e-3 * expected.flow) << call;
    }
  }
  EXPECT_GT(failures, 0);
}

}  // namespace
