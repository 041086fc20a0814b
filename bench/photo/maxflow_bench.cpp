// The grab-cut max-flow solver against Boost.Graph's
// boykov_kolmogorov_max_flow on the same graph, one thread each: the
// 8-connected pixel graph of a photo of 480,000 pixels (800 x 600; a
// sixteenth of that at the smoke size), with terminal weights from the
// colour distances to the middle's and the border's mean colours and arc
// weights from the colour differences of neighbours, as a grab-cut builds
// them. Weights are whole numbers small enough that both sides add them
// exactly: the two flows must be equal. Ours lays its seeds and solves
// from a copy of the laid-out nodes made before the timing; Boost.Graph's
// call sets its residuals from the capacities itself.
// The block-parallel driver runs on the same graph at all cores (the
// engine's suggested thread count, on a pool of that many threads); its
// flow leaves out the arcs across the inner block corners and so may fall
// short of the other two.
// Counters: each side's median call in milliseconds with its spread, ours
// over Boost.Graph's, the parallel run's over the single solver's and over
// Boost.Graph's, the flows, thread counts and peak memory per call.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

// Boost.Graph's edge iterators trip GCC's uninitialised-use analysis at -O3.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/boykov_kolmogorov_max_flow.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "BenchSize.h"
#include "BenchTiming.h"
#include "PhotoAtSize.h"
#include "PhotoLikePicture.h"
#include "engutil/segmentation/MaxFlowMultiThreadProcessor.h"
#include "engutil/segmentation/MaxFlowProcessor.h"
#include "engutil/segmentation/Node.h"
#include "engutil/threads/PThreadTool.h"

using retouchbench::Contender;

namespace {

constexpr int kDx[8] = {-1, 0, 1, 1, 1, 0, -1, -1};
constexpr int kDy[8] = {-1, -1, -1, 0, 1, 1, 1, 0};
constexpr float kMaxWeight = 16;

struct PixelGraph {
  int w = 0, h = 0;
  std::vector<engutil::Node> nodes;  // laid out and weighted, no tree yet
};

cv::Mat Picture(int w, int h) {
  cv::Mat picture;
  photobench::PhotoAtSize(w, h).convertTo(picture, CV_32FC3);
  return picture;
}

const PixelGraph& Graph() {
  static const PixelGraph graph = [] {
    PixelGraph g;
    g.w = retouchbench::FullSize() ? 800 : 200;
    g.h = retouchbench::FullSize() ? 600 : 150;
    const cv::Mat picture = Picture(g.w, g.h);
    auto at = [&](int x, int y) { return picture.at<cv::Vec3f>(y, x); };
    // The subject's colour from the middle quarter, the background's from
    // a border strip an eighth wide.
    const cv::Rect middle(g.w / 4, g.h / 4, g.w / 2, g.h / 2);
    const cv::Scalar subject = cv::mean(picture(middle));
    cv::Mat border(g.h, g.w, CV_8U, cv::Scalar(255));
    border(cv::Rect(g.w / 8, g.h / 8, g.w * 3 / 4, g.h * 3 / 4)).setTo(0);
    const cv::Scalar background = cv::mean(picture, border);
    double squares = 0;
    for (int y = 0; y + 1 < g.h; ++y)
      for (int x = 0; x + 1 < g.w; ++x) {
        const cv::Vec3f dx = at(x + 1, y) - at(x, y), dy = at(x, y + 1) - at(x, y);
        squares += dx.dot(dx) + dy.dot(dy);
      }
    const double beta = 1 / (2 * squares / (2.0 * (g.w - 1) * (g.h - 1)) + 1e-9);

    g.nodes.resize(size_t(g.w) * g.h);
    for (int y = 0; y < g.h; ++y)
      for (int x = 0; x < g.w; ++x) {
        engutil::Node& node = g.nodes[size_t(y) * g.w + x];
        node = engutil::Node{};
        node.nParent = node.nParentDirection = engutil::kFreeParent;
        node.nTree = engutil::kSinkTree;
        const cv::Vec3f c = at(x, y);
        const cv::Vec3d s(c[0] - subject[0], c[1] - subject[1], c[2] - subject[2]);
        const cv::Vec3d b(c[0] - background[0], c[1] - background[1], c[2] - background[2]);
        // Nearer the subject's colour: capacity from the source.
        const double terminal = (std::sqrt(b.dot(b)) - std::sqrt(s.dot(s))) / 8;
        node.fTerminal = float(std::round(std::clamp(terminal, double(-kMaxWeight), double(kMaxWeight))));
        for (int d = 0; d < 8; ++d) {
          const int nx = x + kDx[d], ny = y + kDy[d];
          if (nx < 0 || ny < 0 || nx >= g.w || ny >= g.h) {
            node.nNeighbor[d] = engutil::kNoNeighbor;
            continue;
          }
          node.nNeighbor[d] = ny * g.w + nx;
          const cv::Vec3f diff = at(nx, ny) - c;
          const double length = d % 2 == 0 ? std::sqrt(2.0) : 1.0;
          node.fCapacity[d] = float(std::round(kMaxWeight * std::exp(-beta * diff.dot(diff)) / length));
        }
      }
    return g;
  }();
  return graph;
}

float Ours(const PixelGraph& graph, std::vector<engutil::Node>& nodes, engutil::MaxFlowProcessor& solver) {
  solver.Initialize(nodes.data(), graph.w, graph.h);
  solver.Prepare();
  for (int i = 0; i < int(nodes.size()); ++i) {
    engutil::Node& node = nodes[size_t(i)];
    if (node.fTerminal == 0) continue;
    node.nTree = node.fTerminal > 0 ? engutil::kSourceTree : engutil::kSinkTree;
    node.nParent = node.nParentDirection = engutil::kTerminalParent;
    node.nDistance = node.nTimestamp = 0;
    solver.SetActiveNode(i);
  }
  solver.m_nTime = 0;
  solver.SetRemainTime(engutil::kUnlimitedTime);
  return solver.CalculateMaxFlow();
}

float Parallel(const PixelGraph& graph, std::vector<engutil::Node>& nodes, engutil::MaxFlowMultiThreadProcessor& driver) {
  driver.Initialize(nodes.data(), graph.w, graph.h);
  return driver.CalculateMaxFlow();
}

using Traits = boost::adjacency_list_traits<boost::vecS, boost::vecS, boost::directedS>;
using BoostGraph = boost::adjacency_list<
    boost::vecS, boost::vecS, boost::directedS,
    boost::property<boost::vertex_color_t, boost::default_color_type,
                    boost::property<boost::vertex_distance_t, long,
                                    boost::property<boost::vertex_predecessor_t, Traits::edge_descriptor>>>,
    boost::property<boost::edge_capacity_t, float,
                    boost::property<boost::edge_residual_capacity_t, float,
                                    boost::property<boost::edge_reverse_t, Traits::edge_descriptor>>>>;

// Each neighbouring pair once, as an arc and its reverse with their own
// capacities; each terminal as an arc with an empty reverse.
BoostGraph MakeBoostGraph(const PixelGraph& graph) {
  const int n = int(graph.nodes.size()), source = n, sink = n + 1;
  BoostGraph g(size_t(n) + 2);
  auto capacity = get(boost::edge_capacity, g);
  auto reverse = get(boost::edge_reverse, g);
  auto pair = [&](int u, int v, float forward, float backward) {
    const auto a = add_edge(u, v, g).first, b = add_edge(v, u, g).first;
    capacity[a] = forward;
    capacity[b] = backward;
    reverse[a] = b;
    reverse[b] = a;
  };
  for (int u = 0; u < n; ++u) {
    const engutil::Node& node = graph.nodes[size_t(u)];
    for (int d = 0; d < 4; ++d)
      if (node.nNeighbor[d] >= 0)
        pair(u, node.nNeighbor[d], node.fCapacity[d],
             graph.nodes[size_t(node.nNeighbor[d])].fCapacity[engutil::OppositeDirection(d)]);
    if (node.fTerminal > 0) pair(source, u, node.fTerminal, 0);
    if (node.fTerminal < 0) pair(u, sink, -node.fTerminal, 0);
  }
  return g;
}

float Theirs(BoostGraph& g) {
  const int n = int(num_vertices(g)) - 2;
  return boost::boykov_kolmogorov_max_flow(g, get(boost::edge_capacity, g), get(boost::edge_residual_capacity, g),
                                           get(boost::edge_reverse, g), get(boost::vertex_predecessor, g),
                                           get(boost::vertex_color, g), get(boost::vertex_distance, g),
                                           get(boost::vertex_index, g), n, n + 1);
}

void BM_GrabCutMaxFlow(benchmark::State& state) {
  const PixelGraph& graph = Graph();
  state.SetLabel(retouchbench::Photo().name);
  BoostGraph boostGraph = MakeBoostGraph(graph);
  engutil::MaxFlowProcessor solver;
  engutil::MaxFlowMultiThreadProcessor driver;
  engutil::PThreadPool pool;
  pool.CreateThread(driver.m_nThreadCount, 0);
  driver.SetThreadPool(&pool);
  std::vector<engutil::Node> nodes;
  Contender ours, theirs, parallel;
  float oursFlow = 0, theirsFlow = 0, parallelFlow = 0;
  for (auto _ : state) {
    nodes = graph.nodes;
    ours([&] { oursFlow = Ours(graph, nodes, solver); });
    theirs([&] { theirsFlow = Theirs(boostGraph); });
    nodes = graph.nodes;
    parallel([&] { parallelFlow = Parallel(graph, nodes, driver); });
  }
  retouchbench::ReportTime(state, "ours", ours);
  retouchbench::ReportTime(state, "boost", theirs);
  retouchbench::ReportTime(state, "parallel", parallel);
  state.counters["ratio"] = retouchbench::Ratio(ours, theirs);
  state.counters["ratio_parallel_single"] = retouchbench::Ratio(parallel, ours);
  state.counters["ratio_parallel_boost"] = retouchbench::Ratio(parallel, theirs);
  state.counters["flow_ours"] = oursFlow;
  state.counters["flow_boost"] = theirsFlow;
  state.counters["flow_parallel"] = parallelFlow;
  state.counters["pixels"] = double(graph.nodes.size());
  state.counters["threads_ours"] = 1;
  state.counters["threads_boost"] = 1;
  state.counters["threads_parallel"] = driver.m_nThreadCount;
  retouchbench::ReportPeak(state, "ours", ours);
  retouchbench::ReportPeak(state, "boost", theirs);
  retouchbench::ReportPeak(state, "parallel", parallel);
  if (std::fabs(oursFlow - theirsFlow) > 1e-4 * std::max(1.0f, std::fabs(theirsFlow)) ||
      parallelFlow > theirsFlow + 1e-4f * std::max(1.0f, std::fabs(theirsFlow))) {
    ++retouchbench::Mismatches();
    state.SkipWithError("the flows differ, or the parallel flow exceeds the maximum");
  }
}

BENCHMARK(BM_GrabCutMaxFlow)->Iterations(retouchbench::kIterations)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return retouchbench::RunBenchmarks(argc, argv); }
