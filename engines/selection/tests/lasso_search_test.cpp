// The smart lasso's live-wire search: the node grid, the refusals, paths on
// step edges, the route among equal costs against a reference search, the
// refinement steps, and failed buffers from FailingAlloc.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <utility>
#include <vector>

#include "FailingAlloc.h"
#include "LassoFixture.h"
#include "selection/lasso/BoundarySearch.h"

namespace {

using namespace kelto;
using namespace lassotest;
using Path = std::vector<QvPoint>;

bool Same(const QvPoint& a, const QvPoint& b) { return a.x == b.x && a.y == b.y; }

bool EightNeighbours(const QvPoint& a, const QvPoint& b) {
  return !Same(a, b) && std::abs(a.x - b.x) <= 1 && std::abs(a.y - b.y) <= 1;
}

// Consecutive points 8-neighbours, and the ends next to the path's ends.
void ExpectConnected(const Path& path, const QvPoint& start, const QvPoint& end) {
  ASSERT_FALSE(path.empty());
  EXPECT_TRUE(EightNeighbours(start, path.front())) << path.front().x << "," << path.front().y;
  EXPECT_TRUE(EightNeighbours(path.back(), end)) << path.back().x << "," << path.back().y;
  for (size_t i = 0; i + 1 < path.size(); ++i)
    EXPECT_TRUE(EightNeighbours(path[i], path[i + 1])) << i << ": " << path[i].x << "," << path[i].y;
  for (const QvPoint& p : path) EXPECT_FALSE(Same(p, start) || Same(p, end));
}

// A picture dark where x - y < offset and bright elsewhere: a 45-degree step.
QvImagePtr DiagonalStep(int w, int h, int offset) {
  QvImagePtr image = MakeImage(w, h, 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) std::memset(Pixel(image.get(), x, y), x - y < offset ? 40 : 200, 3);
  return image;
}

// The Canny edge pixels of the whole picture, as the search's cost map marks them.
using Edges = std::set<std::pair<int, int>>;
Edges EdgePixels(Fixture& f) {
  const QvImage* image = f.image.get();
  f.Cost(QvRect{0, 0, image->width, image->height});
  Edges edges;
  for (int y = 0; y < image->height; ++y)
    for (int x = 0; x < image->width; ++x)
      if (f.search.CostAt(x, y)[0] == BoundarySearch::kEdgeCost) edges.insert({x, y});
  f.search.ReleaseCostMap();
  return edges;
}

// The first edge pixel of row y.
QvPoint EdgeOnRow(const Edges& edges, int y) {
  for (const auto& e : edges)
    if (e.second == y) return QvPoint{e.first, y};
  ADD_FAILURE() << "no edge on row " << y;
  return QvPoint{0, y};
}

// ---- factor and grid ----

TEST(LiveWireGrid, DownsampleFactorKeepsAbout12000Cells) {
  const std::pair<int, int> cases[] = {{0, 1}, {12000, 1}, {12001, 2}, {48000, 2}, {48001, 3}, {2678571, 15}};
  for (const auto& c : cases) EXPECT_EQ(BoundarySearch::DownsampleFactor(c.first), c.second) << c.first;
}

TEST(LiveWireGrid, FullResolutionGridHasABlockedRing) {
  Fixture f(MakeImage(60, 50, 3, 90));
  BoundarySearch& search = f.search;
  const QvRect rect{20, 20, 10, 10};
  search.AllocateCostMap(rect);
  ASSERT_TRUE(search.AllocateNodes(rect, nullptr, 0));
  EXPECT_EQ(search.m_nGridWidth, 12);
  EXPECT_EQ(search.m_nGridHeight, 12);
  EXPECT_EQ(search.m_nGridStride, 12);
  EXPECT_EQ(search.m_nGridLeft, 19);
  EXPECT_EQ(search.m_nGridTop, 19);
  int blocked = 0;
  for (int q = 0; q < 12; ++q)
    for (int c = 0; c < 12; ++c) {
      const Node& n = search.m_pNodes[q * 12 + c];
      EXPECT_EQ(n.gridX, c);
      EXPECT_EQ(n.gridY, q);
      EXPECT_EQ(n.direction, 9);
      EXPECT_EQ(n.cost, 0xFFFFFFFFu);
      const bool ring = q == 0 || c == 0 || q == 11 || c == 11;
      blocked += n.visited;
      EXPECT_EQ(n.visited, ring ? 1 : 0);
      EXPECT_EQ(n.x, ring ? -1 : 19 + c);
      EXPECT_EQ(n.y, ring ? -1 : 19 + q);
    }
  EXPECT_EQ(blocked, 44);
  search.ReleaseNodes();
  EXPECT_FALSE(search.m_pNodes);
}

TEST(LiveWireGrid, DownsampledCellsTakeTheirFirstCheapestAllowedPixel) {
  Fixture f(MakeImage(60, 50, 3, 90));
  BoundarySearch& search = f.search;
  const QvRect rect{20, 20, 10, 7};
  PathHistory history;
  search.AllocateCostMap(rect);
  search.ComputeCostMap(history);
  search.SetDownsamleScale(3, 1.0f / 3);
  // Cell (2, 1) covers x 23 ... 25, y 20 ... 22: two edge pixels, the first in
  // scan order wins.
  search.CostAt(25, 21)[0] = 1;
  search.CostAt(24, 22)[0] = 1;
  // A mask allowing cell (1, 1) only at (21, 22) and nothing of cell (3, 2).
  BitArray mask;
  mask.Allocate(60 * 50);
  mask.SetRange(0, 60 * 50);
  for (int y = 20; y < 23; ++y) mask.UnSetRange(y * 60 + 20, 3);
  mask.SetRange(22 * 60 + 21, 1);
  for (int y = 23; y < 26; ++y) mask.UnSetRange(y * 60 + 26, 3);
  ASSERT_TRUE(search.AllocateNodes(rect, &mask, 60));
  EXPECT_EQ(search.m_nGridWidth, 6);   // ceil(16 / 3)
  EXPECT_EQ(search.m_nGridHeight, 5);  // ceil(13 / 3)
  auto node = [&](int c, int q) -> const Node& { return search.m_pNodes[q * 6 + c]; };
  EXPECT_EQ(node(2, 1).x, 25);
  EXPECT_EQ(node(2, 1).y, 21);
  EXPECT_EQ(node(1, 1).x, 21);
  EXPECT_EQ(node(1, 1).y, 22);
  EXPECT_EQ(node(3, 2).visited, 1);  // no allowed pixel: blocked at its corner
  EXPECT_EQ(node(3, 2).x, 26);
  EXPECT_EQ(node(3, 2).y, 23);
  EXPECT_EQ(node(4, 3).x, 29);  // the last column and row are cut at the rectangle
  EXPECT_EQ(node(4, 3).y, 26);
  EXPECT_EQ(node(4, 3).visited, 0);
  EXPECT_EQ(search.GetSearchAmount(rect, &mask, 60), 70 - 9 + 1 - 9);
  BitArray empty;
  EXPECT_EQ(search.GetSearchAmount(rect, &empty, 60), 0);
  EXPECT_EQ(search.GetSearchAmount(rect, nullptr, 60), 70);
}

// ---- refusals and short paths ----

TEST(LiveWire, RefusedInputsLeaveEverythingAsItWas) {
  Fixture f(MakeImage(80, 60, 3, 90));
  BoundarySearch& search = f.search;
  PathHistory& history = f.history;
  const Path sentinel{{1, 2}, {3, 4}};
  Path path = sentinel;
  const QvRect rect{10, 10, 30, 20};
  ASSERT_EQ(search.ComputeBoundary(path, {12, 12}, {30, 25}, rect, history, nullptr, 0), 1);
  const QvRect kept = search.m_rcSearchRange;
  struct Case {
    QvPoint start, end;
    QvRect rect;
  };
  const Case cases[] = {
      {{9, 12}, {30, 25}, rect},                 // start one pixel left of the rectangle
      {{12, 12}, {40, 25}, rect},                // end one pixel right of it
      {{12, 12}, {30, 30}, rect},                // end one pixel below it
      {{52, 12}, {70, 25}, {50, 10, 31, 20}},    // the rectangle one pixel past the right edge
      {{12, 52}, {30, 55}, {10, 50, 30, 11}},    // and past the bottom
      {{0, 12}, {20, 25}, {-1, 10, 30, 20}},     // and left of the image
  };
  for (const Case& c : cases) {
    path = sentinel;
    EXPECT_EQ(search.ComputeBoundary(path, c.start, c.end, c.rect, history, nullptr, 0), 0) << c.rect.x;
    EXPECT_EQ(path.size(), 2u);
    EXPECT_TRUE(Same(path[0], sentinel[0]) && Same(path[1], sentinel[1]));
    EXPECT_EQ(search.m_rcSearchRange.x, kept.x);
    EXPECT_EQ(search.m_rcSearchRange.width, kept.width);
  }
  // Before any image nothing lies inside it.
  BoundarySearch fresh;
  path = sentinel;
  EXPECT_EQ(fresh.ComputeBoundary(path, {1, 1}, {2, 2}, QvRect{0, 0, 4, 4}, history, nullptr, 0), 0);
  EXPECT_EQ(path.size(), 2u);
}

TEST(LiveWire, NeighboursSameCellAndUnreachableEndGiveAnEmptyPath) {
  Fixture f(MakeImage(80, 60, 3, 90));
  BoundarySearch& search = f.search;
  PathHistory& history = f.history;
  const QvRect rect{10, 10, 30, 20};
  Path path{{1, 1}};
  EXPECT_EQ(search.ComputeBoundary(path, {20, 20}, {21, 21}, rect, history, nullptr, 0), 1);
  EXPECT_TRUE(path.empty());
  path = {{1, 1}};
  EXPECT_EQ(search.ComputeBoundary(path, {20, 20}, {20, 20}, rect, history, nullptr, 0), 1);
  EXPECT_TRUE(path.empty());
  // A band that leaves out the end's pixel.
  BitArray mask;
  mask.Allocate(80 * 60);
  for (int y = 10; y < 30; ++y) mask.SetRange(y * 80 + 10, 30);
  mask.UnSet(25 * 80 + 35);
  path = {{1, 1}};
  EXPECT_EQ(search.ComputeBoundary(path, {12, 12}, {35, 25}, rect, history, &mask, 80), 1);
  EXPECT_TRUE(path.empty());
  // The same band with the end allowed: a path that keeps to the band.
  mask.SetRange(25 * 80 + 35, 1);
  EXPECT_EQ(search.ComputeBoundary(path, {12, 12}, {35, 25}, rect, history, &mask, 80), 1);
  ExpectConnected(path, {12, 12}, {35, 25});
  // A start outside the band is still expanded once.
  mask.UnSet(12 * 80 + 12);
  EXPECT_EQ(search.ComputeBoundary(path, {12, 12}, {35, 25}, rect, history, &mask, 80), 1);
  ExpectConnected(path, {12, 12}, {35, 25});
  // A mask without storage allows nothing.
  BitArray none;
  path = {{1, 1}};
  EXPECT_EQ(search.ComputeBoundary(path, {12, 12}, {35, 25}, rect, history, &none, 80), 1);
  EXPECT_TRUE(path.empty());
  QvRect r{};
  Path debug{{5, 5}};
  search.GetDebugSearchRange(r, debug);
  EXPECT_EQ(r.x, 10);
  EXPECT_EQ(r.width, 30);
  EXPECT_TRUE(debug.empty());
  EXPECT_EQ(search.m_nDownsample, 1);
  EXPECT_FALSE(search.m_pCostMap);
  EXPECT_FALSE(search.m_pNodes);
}

// ---- paths on edges ----

// The path between the edge pixels of two rows of a diagonal step.
Path TraceStep(Fixture& f, const Edges& edges, int row0, int row1, const QvRect& rect) {
  const QvPoint start = EdgeOnRow(edges, row0), end = EdgeOnRow(edges, row1);
  Path path;
  EXPECT_EQ(f.Trace(path, start, end, rect), 1);
  ExpectConnected(path, start, end);
  return path;
}

TEST(LiveWire, FollowsAStepEdge) {
  Fixture f(DiagonalStep(200, 120, 40));
  const Edges edges = EdgePixels(f);
  // 12000 pixels: full resolution.
  const Path path = TraceStep(f, edges, 15, 105, QvRect{40, 10, 120, 100});
  for (const QvPoint& p : path) EXPECT_TRUE(edges.count({p.x, p.y})) << p.x << "," << p.y;
  EXPECT_GE(path.size(), 80u);
}

TEST(LiveWire, DownsampledSearchIsRefinedOntoTheEdge) {
  Fixture f(DiagonalStep(1200, 900, 150));
  const Edges edges = EdgePixels(f);
  const Path path = TraceStep(f, edges, 60, 840, QvRect{0, 0, 1200, 900});
  for (const QvPoint& p : path) {
    bool near = false;
    for (int dy = -1; dy <= 1 && !near; ++dy)
      for (int dx = -1; dx <= 1 && !near; ++dx) near = edges.count({p.x + dx, p.y + dy}) > 0;
    EXPECT_TRUE(near) << p.x << "," << p.y;
  }
  EXPECT_GE(path.size(), 700u);
  EXPECT_EQ(f.search.m_nDownsample, 1);
  EXPECT_FLOAT_EQ(f.search.m_fScale, 1.0f);
}

// Dijkstra over a grid of equal steps as the search's rules state it, with
// the standard library's heap operations (whose sift rules are the
// search's) and its own trace back.
Path ReferenceRoute(int w, int h, int left, int top, const QvPoint& start, const QvPoint& end, uint32_t step) {
  const int gw = w + 2, gh = h + 2;
  std::vector<uint32_t> cost(size_t(gw) * gh, 0xFFFFFFFFu);
  std::vector<int> dir(cost.size(), 9);
  std::vector<char> done(cost.size(), 0);
  for (int q = 0; q < gh; ++q)
    for (int c = 0; c < gw; ++c) done[q * gw + c] = q == 0 || c == 0 || q == gh - 1 || c == gw - 1;
  const int dx[8] = {-1, 0, 1, 1, -1, -1, 0, 1}, dy[8] = {-1, -1, -1, 0, 0, 1, 1, 1};
  auto index = [&](const QvPoint& p) { return (p.y - top + 1) * gw + (p.x - left + 1); };
  auto after = [&](int a, int b) { return cost[a] > cost[b]; };
  std::vector<int> heap;
  const int s = index(start);
  cost[s] = 0;
  heap.push_back(s);
  auto pop = [&] {
    std::pop_heap(heap.begin(), heap.end(), after);
    const int top = heap.back();
    heap.pop_back();
    return top;
  };
  while (!heap.empty()) {
    int n = pop();
    while (done[n] && !heap.empty()) n = pop();
    done[n] = 1;
    for (int k = 0; k < 8; ++k) {
      const int m = n + dy[k] * gw + dx[k];
      if (done[m] || cost[n] + step >= cost[m]) continue;
      cost[m] = cost[n] + step;
      dir[m] = k;
      heap.push_back(m);
      std::push_heap(heap.begin(), heap.end(), after);
    }
  }
  Path route;
  for (int n = index(end); n != s && dir[n] != 9;) {
    route.push_back(QvPoint{n % gw - 1 + left, n / gw - 1 + top});
    n -= dy[dir[n]] * gw + dx[dir[n]];
  }
  std::reverse(route.begin(), route.end());
  if (!route.empty()) route.pop_back();
  return route;
}

TEST(LiveWire, EqualCostRoutesFollowTheHeapAndStepOrder) {
  // Flat and away from the image border: every step costs 76 + 76 + 102.
  Fixture f(MakeImage(80, 70, 3, 120));
  BoundarySearch& search = f.search;
  PathHistory& history = f.history;
  const QvRect rect{30, 30, 16, 12};
  search.AllocateCostMap(rect);
  search.ComputeCostMap(history);
  const QvPoint start{32, 33};
  for (const QvPoint end : {QvPoint{43, 38}, QvPoint{44, 31}, QvPoint{30, 41}, QvPoint{38, 39}, QvPoint{45, 33}}) {
    ASSERT_TRUE(search.AllocateNodes(rect, nullptr, 0));
    ASSERT_TRUE(search.ComputePath(start));
    Path path;
    search.GetPath(path, start, end);
    const Path golden = ReferenceRoute(16, 12, 30, 30, start, end, 254);
    ASSERT_EQ(path.size(), golden.size()) << end.x << "," << end.y;
    for (size_t i = 0; i < path.size(); ++i)
      EXPECT_TRUE(Same(path[i], golden[i])) << i << ": " << path[i].x << "," << path[i].y;
    ExpectConnected(path, start, end);
  }
  search.ReleaseNodes();
}

TEST(LiveWire, StepCostCombinesDirectionEdgeAndHistory) {
  Fixture f(MakeImage(40, 40, 3, 120));
  BoundarySearch& search = f.search;
  PathHistory& history = f.history;
  search.AllocateCostMap(QvRect{10, 10, 10, 10});
  search.ComputeCostMap(history);
  Node a, b;
  a.x = 12, a.y = 12, b.x = 13, b.y = 12;
  EXPECT_EQ(search.GetCost(a, b, 3), 76 + 76 + 102);
  // A vertical gradient of 1020 at both ends: a horizontal step runs along
  // the edge (0 each end), a vertical one across it (76 each).
  for (const Node* n : {&a, &b}) {
    uint8_t* c = search.CostAt(n->x, n->y);
    c[1] = 127;
    c[2] = 255;
  }
  search.CostAt(13, 12)[0] = 1;
  EXPECT_EQ(search.GetCost(a, b, 3), 1);
  EXPECT_EQ(search.GetCost(a, b, 4), 1);  // the opposite step shares the class
  EXPECT_EQ(search.GetCost(a, b, 6), 76 + 76 + 1);
  // History lowers the cost, never below 0.
  search.CostAt(12, 12)[3] = 40;
  search.CostAt(13, 12)[3] = 40;
  EXPECT_EQ(search.GetCost(a, b, 3), 0);
  EXPECT_EQ(search.GetCost(a, b, 6), 153 - 80);
}

// ---- refinement ----

TEST(LassoRefine, FixDiscontinuousPathFillsGapsWithStraightRuns) {
  BoundarySearch search;
  struct Case {
    Path in, out;
  };
  const Case cases[] = {
      {{{0, 0}, {3, 1}}, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
      {{{0, 0}, {1, 1}, {2, 1}, {2, 2}}, {{0, 0}, {1, 1}, {2, 1}, {2, 2}}},
      {{{5, 5}, {5, 5}, {5, 2}}, {{5, 5}, {5, 5}, {5, 4}, {5, 3}, {5, 2}}},
      {{{0, 0}, {-2, 4}, {-2, 5}}, {{0, 0}, {0, 1}, {-1, 2}, {-1, 3}, {-2, 4}, {-2, 5}}},
      {{{7, 7}}, {{7, 7}}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    Path p = c.in;
    search.FixDiscontinuousPath(p);
    ASSERT_EQ(p.size(), c.out.size()) << c.in.size();
    for (size_t i = 0; i < p.size(); ++i) EXPECT_TRUE(Same(p[i], c.out[i])) << i << ": " << p[i].x << "," << p[i].y;
  }
}

// A flat picture with its cost map over the whole interior.
struct RefineFixture : Fixture {
  RefineFixture() : Fixture(MakeImage(80, 80, 3, 100)) { Cost(QvRect{5, 5, 70, 70}); }
  void Strength(const QvPoint& p, int g) { search.CostAt(p.x, p.y)[1] = uint8_t(127 + g); }
};

TEST(LassoRefine, AverageMovesInteriorPointsByGradientStrength) {
  // Window of point 1: 6 x (10, 10), (20, 36), 6 x (30, 10): mean (20, 12).
  struct Case {
    int strength, meanStrength, y;
  };
  const Case cases[] = {{40, 20, 31}, {40, 30, 17}, {0, 0, 17}, {20, 0, 17}, {21, 0, 31}};
  for (const Case& c : cases) {
    RefineFixture f;
    f.Strength({20, 36}, c.strength);
    f.Strength({20, 12}, c.meanStrength);
    Path p{{10, 10}, {20, 36}, {30, 10}};
    f.search.AveragePath(p, 1);
    EXPECT_TRUE(Same(p[0], QvPoint{10, 10}) && Same(p[2], QvPoint{30, 10}));
    EXPECT_EQ(p[1].x, 20) << c.strength << " / " << c.meanStrength;
    EXPECT_EQ(p[1].y, c.y) << c.strength << " / " << c.meanStrength;
  }
}

TEST(LassoRefine, AverageKeepsALineOnItselfAndDrawsItsEndsInwards) {
  RefineFixture f;
  Path p;
  for (int x = 20; x <= 40; x += 2) p.push_back(QvPoint{x, 30});
  const Path before = p;
  f.search.AveragePath(p, 1);
  for (const QvPoint& q : p) EXPECT_EQ(q.y, 30);
  EXPECT_TRUE(Same(p.front(), before.front()) && Same(p.back(), before.back()));
  EXPECT_GT(p[1].x, before[1].x);
  EXPECT_LT(p[p.size() - 2].x, before[before.size() - 2].x);
  EXPECT_EQ(p[5].x, before[5].x);  // the middle's window is symmetric
  // One or two points: nothing moves, however many passes.
  for (Path few : {Path{{20, 30}}, Path{{20, 30}, {25, 33}}}) {
    const Path kept = few;
    f.search.AveragePath(few, 4);
    for (size_t i = 0; i < few.size(); ++i) EXPECT_TRUE(Same(few[i], kept[i]));
  }
}

TEST(LassoRefine, SmoothingRetracesAThinConnectedPath) {
  RefineFixture f;
  // One point: not moved, but re-traced along start, point, end.
  Path one{{20, 10}};
  f.search.SmoothPath(one, {18, 10}, {22, 10}, 4);
  ASSERT_EQ(one.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(Same(one[i], QvPoint{19 + i, 10}));
  // Sparse points of a polyline that doubles back on itself: the re-trace
  // fills the holes and leaves out the detour.
  Path zigzag{{30, 20}, {40, 20}, {35, 20}, {45, 25}, {50, 40}};
  f.search.CostAt(40, 40)[1] = 200;
  f.search.SmoothPath(zigzag, {20, 20}, {55, 45}, 4);
  ExpectConnected(zigzag, {20, 20}, {55, 45});
  std::set<std::pair<int, int>> seen;
  for (const QvPoint& p : zigzag) EXPECT_TRUE(seen.insert({p.x, p.y}).second) << p.x << "," << p.y;
  // The re-trace neutralises the gradient bytes.
  EXPECT_EQ(f.search.CostAt(40, 40)[1], 127);
  // An empty path stays empty and is not traced.
  Path none;
  f.search.SmoothPath(none, {20, 20}, {50, 50}, 4);
  f.search.ConnectHolesAndThinning(none, {20, 20}, {50, 50});
  f.search.RefineDownsampleResult(none, {20, 20}, {50, 50}, 3);
  EXPECT_TRUE(none.empty());
}

TEST(LassoRefine, CoarsePathIsRetracedInsideItsBand) {
  RefineFixture f;
  // Cells of 4 pixels along a horizontal edge at y = 40.
  for (int x = 5; x < 75; ++x) f.search.CostAt(x, 40)[0] = 1;
  Path coarse{{17, 41}, {21, 39}, {25, 42}, {29, 40}, {33, 38}};
  f.search.RefineDownsampleResult(coarse, {12, 40}, {38, 40}, 4);
  ExpectConnected(coarse, {12, 40}, {38, 40});
  for (const QvPoint& p : coarse) EXPECT_EQ(p.y, 40) << p.x;
  EXPECT_EQ(coarse.size(), 25u);
}

// ---- failed buffers ----

size_t g_nodeBytes = 0;
bool NodeGridSize(size_t bytes) { return bytes == g_nodeBytes; }

TEST(LiveWireMemory, FailedNodeGridGivesZeroAndKeepsThePath) {
  Fixture f(DiagonalStep(90, 70, 20));
  BoundarySearch& search = f.search;
  PathHistory& history = f.history;
  const QvRect rect{20, 10, 30, 20};
  g_nodeBytes = size_t(32) * 22 * sizeof(Node);
  const Path sentinel{{1, 2}};
  Path path = sentinel;
  failalloc::FailAfter(0, NodeGridSize);
  EXPECT_EQ(search.ComputeBoundary(path, {25, 12}, {45, 27}, rect, history, nullptr, 0), 0);
  failalloc::FailNone();
  EXPECT_TRUE(failalloc::Failed());
  ASSERT_EQ(path.size(), 1u);
  EXPECT_TRUE(Same(path[0], sentinel[0]));
  EXPECT_FALSE(search.m_pCostMap);
  EXPECT_FALSE(search.m_pNodes);
  EXPECT_EQ(search.m_rcSearchRange.width, 0);
  // Every allocation of a search failed in turn: 0 with the path kept, or
  // 1 with a path that still joins the ends (a failed re-trace keeps what
  // it was given); the next search works.
  for (int call = 0;; ++call) {
    path = sentinel;
    failalloc::FailAfter(call);
    const int result = search.ComputeBoundary(path, {25, 12}, {45, 27}, rect, history, nullptr, 0);
    failalloc::FailNone();
    if (!failalloc::Failed()) break;
    if (result == 0) {
      ASSERT_EQ(path.size(), 1u) << call;
      EXPECT_TRUE(Same(path[0], sentinel[0]));
    } else {
      EXPECT_FALSE(path.empty()) << call;
    }
    EXPECT_FALSE(search.m_pNodes);
    EXPECT_FALSE(search.m_pCostMap);
  }
  ASSERT_EQ(search.ComputeBoundary(path, {25, 12}, {45, 27}, rect, history, nullptr, 0), 1);
  ExpectConnected(path, {25, 12}, {45, 27});
}

TEST(LiveWireMemory, SearchWithoutItsImageInputsIsRefused) {
  QvImagePtr image = MakeImage(40, 30, 3);
  PathHistory history;
  for (int call = 0; call < 2; ++call) {
    BoundarySearch search;
    failalloc::FailAfter(call);  // the grey image, then the refinement band
    search.Allocate(image.get(), false);
    failalloc::FailNone();
    Path path{{1, 1}};
    EXPECT_EQ(search.ComputeBoundary(path, {5, 5}, {20, 20}, QvRect{0, 0, 40, 30}, history, nullptr, 0), 0) << call;
    EXPECT_EQ(path.size(), 1u);
  }
}

}  // namespace
