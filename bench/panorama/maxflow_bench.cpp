// The burst shot's max flow against Boost.Graph's Boykov-Kolmogorov solver
// on one grid graph made from a photo's colour contrasts: 1000 x 750 nodes
// (100 x 75 unless BENCH_FULL is set), terminal capacities from the
// lightness, the grab-cut's contrast weights on the up, right and diagonal
// arcs. The block solver cuts the diagonals across the corners of its 4 x 4
// blocks, so the graph leaves those out and both sides solve one graph.
// Ours on one thread (the single solver) and on every hardware thread (the
// block solver); theirs on one. Counters: medians in ms, the ratio ours /
// Boost at each thread count, and the flows (which must agree within 1e-3).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

// Boost.Graph's edge iterators trip GCC's uninitialised-use analysis at -O3.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/boykov_kolmogorov_max_flow.hpp>
#include <opencv2/core.hpp>

#include "BenchTiming.h"
#include "engutil/tests/FakeHost.h"
#include "SquarePhoto.h"
#include "engutil/segmentation/ImageGraph.h"

namespace {

// A link between two neighbouring nodes, named by the node it starts from and a direction 0 ... 7
// that indexes dx and dy in LoadBoost. Both loaders give `capacity` to each way of the link, so a
// pair of neighbours is stored once.
struct FlowArc {
  int x, y, direction;
  float capacity;
};

struct FlowGrid {
  int width = 0, height = 0;
  // Row by row, width x height values; above 0 is a link from the source, below 0 one to the sink
  // of the opposite value, and 0 is no link.
  std::vector<float> terminal;  // source - sink
  std::vector<FlowArc> arcs;
};

FlowGrid PhotoGrid(int w, int h) {
  // The square's side is the longer of w and h, so colour() stays inside the picture for every
  // node.
  cv::Mat photo = panoramabench::SquarePhoto("/usr/share/backgrounds/mate/nature/Garden.jpg", std::max(w, h));
  if (photo.empty()) {
    // Without the photo the graph is built from random colours, so the comparison still runs.
    photo = cv::Mat(std::max(w, h), std::max(w, h), CV_8UC3);
    cv::randu(photo, cv::Scalar::all(0), cv::Scalar::all(255));
  }
  FlowGrid g;
  g.width = w;
  g.height = h;
  g.terminal.resize(size_t(w) * h);
  auto colour = [&](int x, int y) { return photo.ptr<cv::Vec3b>(y)[x]; };
  // Equal colours give 50, and the weight falls as they part: a difference of 51 in one channel
  // gives d = 0.04 and 50 x exp(-0.8), about 22.5.
  auto contrast = [&](int x0, int y0, int x1, int y1) {
    const cv::Vec3b a = colour(x0, y0), b = colour(x1, y1);
    double d = 0;
    for (int c = 0; c < 3; ++c) d += (double(a[c]) - b[c]) * (double(a[c]) - b[c]) / (255.0 * 255.0);
    return float(50.0 * std::exp(-d * 20.0));
  };
  // Block sides rounded up so that four blocks cover the grid: 1000 x 750 gives 250 x 188, the
  // last row of blocks being 186 high.
  const int bw = (w + 3) / 4, bh = (h + 3) / 4;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const cv::Vec3b c = colour(x, y);
      // A mean of 110 gives 0; black gives -88 and white 116, so dark nodes lean to the sink and
      // bright ones to the source.
      g.terminal[size_t(y) * w + x] = (float(c[0] + c[1] + c[2]) / 3.0f - 110.0f) * 0.8f;
      // Links go right and upwards only, so each pair of neighbours is met once, from its left or
      // its lower node.
      if (x + 1 < w) g.arcs.push_back({x, y, 3, contrast(x, y, x + 1, y)});
      if (y == 0) continue;
      g.arcs.push_back({x, y, 1, contrast(x, y, x, y - 1)});
      // A diagonal is dropped only where it changes block in both x and y. With 250 x 188 blocks,
      // (250, 188) to (249, 187) goes, while (250, 187) to (249, 186) crosses one border and
      // stays.
      if (x > 0 && !(x / bw != (x - 1) / bw && y / bh != (y - 1) / bh))
        g.arcs.push_back({x, y, 0, contrast(x, y, x - 1, y - 1)});
      if (x + 1 < w && !(x / bw != (x + 1) / bw && y / bh != (y - 1) / bh))
        g.arcs.push_back({x, y, 2, contrast(x, y, x + 1, y - 1)});
    }
  return g;
}

void LoadOurs(const FlowGrid& g, engutil::ImageGraph& graph) {
  graph.Initialize(g.width, g.height);
  for (int y = 0; y < g.height; ++y)
    for (int x = 0; x < g.width; ++x) {
      const float t = g.terminal[size_t(y) * g.width + x];
      // The signed value is split into two capacities, neither negative, of which at most one is
      // above 0.
      graph.SetNodeWeight(x, y, t > 0 ? t : 0.0f, t < 0 ? -t : 0.0f);
    }
  for (const FlowArc& a : g.arcs) graph.SetArcWeight(a.x, a.y, a.direction, a.capacity, a.capacity);
}

using BoostTraits = boost::adjacency_list_traits<boost::vecS, boost::vecS, boost::directedS>;
using BoostGraph = boost::adjacency_list<
    boost::vecS, boost::vecS, boost::directedS,
    boost::property<boost::vertex_index_t, long,
                    boost::property<boost::vertex_color_t, boost::default_color_type,
                                    boost::property<boost::vertex_distance_t, long,
                                                    boost::property<boost::vertex_predecessor_t,
                                                                    BoostTraits::edge_descriptor>>>>,
    boost::property<boost::edge_capacity_t, float,
                    boost::property<boost::edge_residual_capacity_t, float,
                                    boost::property<boost::edge_reverse_t, BoostTraits::edge_descriptor>>>>;

// The solver pushes flow back along reverse edges, so every edge needs a partner and the two must
// name each other in the reverse map.
void AddBoostPair(BoostGraph& g, long u, long v, float forward, float backward) {
  auto capacity = boost::get(boost::edge_capacity, g);
  auto reverse = boost::get(boost::edge_reverse, g);
  const auto e = boost::add_edge(u, v, g).first, r = boost::add_edge(v, u, g).first;
  capacity[e] = forward;
  capacity[r] = backward;
  reverse[e] = r;
  reverse[r] = e;
}

void LoadBoost(const FlowGrid& g, BoostGraph& graph, long& source, long& sink) {
  // Clockwise from up-left. The numbering has to match the directions PhotoGrid writes, or the two
  // sides would solve different graphs.
  static const int dx[8] = {-1, 0, 1, 1, 1, 0, -1, -1}, dy[8] = {-1, -1, -1, 0, 1, 1, 1, 0};
  const long n = long(g.width) * g.height;
  // Node (x, y) is vertex y * width + x, with the source and sink after the last one. At width
  // 1000 the arc from (5, 2) in direction 2 joins 2005 to 1006.
  graph = BoostGraph(size_t(n + 2));
  source = n;
  sink = n + 1;
  for (long i = 0; i < n; ++i) {
    const float t = g.terminal[size_t(i)];
    // The backward capacity is 0 because terminal links carry flow one way only.
    if (t > 0) AddBoostPair(graph, source, i, t, 0.0f);
    if (t < 0) AddBoostPair(graph, i, sink, -t, 0.0f);
  }
  for (const FlowArc& a : g.arcs)
    AddBoostPair(graph, long(a.y) * g.width + a.x, long(a.y + dy[a.direction]) * g.width + a.x + dx[a.direction],
                 a.capacity, a.capacity);
}

void BM_MaxFlowAgainstBoostBoykovKolmogorov(benchmark::State& state) {
  const FlowGrid grid = PhotoGrid(retouchbench::Sized(1000, 100), retouchbench::Sized(750, 75));
  // At least 2, so that the second graph is asked for several threads even on a single core.
  const int all = std::max(2, retouchbench::UsableCores());
  BoostGraph boostGraph;
  long source = 0, sink = 0;
  LoadBoost(grid, boostGraph, source, sink);
  // Keep each host directly before its graph. Both hosts exist by the time anything is loaded or
  // solved, and both solves pass the same flag, so only construction can tell the two graphs
  // apart.
  fakehost::FakeHost oneHost({{"machdep.cpu.thread_count", 1}});
  engutil::ImageGraph one;
  fakehost::FakeHost allHost({{"machdep.cpu.thread_count", all}});
  engutil::ImageGraph every;
  retouchbench::Contender oneSide, allSide, boostSide;
  double oneFlow = 0, allFlow = 0, boostFlow = 0;
  for (auto _ : state) {
    // Our graphs are loaded afresh in each iteration, outside the timed calls. Boost's is built
    // once, since its solver starts by resetting the residual capacities from the capacities,
    // inside its timed call.
    LoadOurs(grid, one);
    LoadOurs(grid, every);
    oneSide([&] { oneFlow = one.CalculateMaxFlow(engutil::MAXFLOW_MULTI_THREAD); });
    allSide([&] { allFlow = every.CalculateMaxFlow(engutil::MAXFLOW_MULTI_THREAD); });
    boostSide([&] { boostFlow = double(boost::boykov_kolmogorov_max_flow(boostGraph, source, sink)); });
  }
  state.counters["threads"] = all;
  state.counters["flow_ours"] = allFlow;
  state.counters["flow_boost"] = boostFlow;
  retouchbench::ReportTime(state, "ours_1", oneSide);
  retouchbench::ReportTime(state, "ours_all", allSide);
  retouchbench::ReportTime(state, "boost", boostSide);
  state.counters["ratio_1"] = retouchbench::Ratio(oneSide, boostSide);
  state.counters["ratio_all"] = retouchbench::Ratio(allSide, boostSide);
  // Relative for flows above 1, absolute below: a flow of 50000 may differ by 50. Float capacities
  // summed in different orders don't agree exactly.
  const double tolerance = 1e-3 * std::max(1.0, boostFlow);
  // The one-thread flow has no counter of its own; it shows up only through this check.
  if (std::fabs(oneFlow - boostFlow) > tolerance || std::fabs(allFlow - boostFlow) > tolerance) {
    ++retouchbench::Mismatches();
    state.SkipWithError("the flows differ");
  }
}
// The benchmark's own time spans the whole loop, our loading and all three solvers, so the
// comparison is in the counters.
BENCHMARK(BM_MaxFlowAgainstBoostBoykovKolmogorov)
    ->Iterations(retouchbench::kIterations)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return retouchbench::RunBenchmarks(argc, argv); }
