// The seam search: the difference maps and cost rules, paths against a
// reference Dijkstra with 64-bit costs, the cut map's open paths and closed
// contours, refused images, saturating path costs, and searches on several
// threads (also under ThreadSanitizer).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <queue>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "FailingAlloc.h"
#include "FakeHost.h"
#include "engutil/image/QvImage.h"
#include "panorama/geometry/seamsearch/SeamSearch.h"

namespace {

using engutil::QvImagePtr;
using engutil::QvSize;
using panorama::DP_Node;
using panorama::QvImage;
using panorama::QvPoint;
using panorama::SeamSearch;

using Paths = std::vector<std::vector<QvPoint>>;

// Reads and plants pixels alike: the returned pointer is writable even through a const image. Rows
// start rowStride bytes apart, which may be more than width times channels, so a pixel is found
// from the stride and not from the width. The offset is widened to 64 bits before it is
// multiplied.
uint8_t* At(const QvImage* image, int x, int y) {
  return image->imageData + int64_t{y} * image->rowStride + int64_t{x} * image->channels;
}

// An 8-bit image whose every channel of (x, y) is value(x, y, channel).
QvImagePtr Make(int w, int h, int channels, const std::function<int(int, int, int)>& value) {
  // The values are asked for row by row, left to right, channel innermost. Tests that pass a
  // lambda drawing from a seeded generator rely on this fixed order for repeatable images. Each
  // int is cut to its low 8 bits.
  QvImagePtr image(engutil::qvCreateImage(QvSize{w, h}, 8, channels));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < channels; ++c) At(image.get(), x, y)[c] = uint8_t(value(x, y, c));
  return image;
}

QvImagePtr Plain(int w, int h, int channels, int value) {
  return Make(w, h, channels, [value](int, int, int) { return value; });
}

// Two crops of one size; the masks, colours and edges are set per test.
struct Crop {
  // By default both masks are open everywhere, both colours are equal and there are no edges, so a
  // test changes just what it is about. Within this struct the colours and masks reach the search
  // only through InitializeOn and the edges only through Cut, so masks and colours have to be set
  // before the search is initialized.
  int w, h;
  QvImagePtr color1, mask1, color2, mask2, edge1, edge2;
  Crop(int width, int height)
      : w(width),
        h(height),
        color1(Plain(width, height, 3, 100)),
        mask1(Plain(width, height, 1, 255)),
        color2(Plain(width, height, 3, 100)),
        mask2(Plain(width, height, 1, 255)),
        edge1(Plain(width, height, 1, 0)),
        edge2(Plain(width, height, 1, 0)) {}
  bool InitializeOn(SeamSearch& seam) {
    return seam.Initialize(color1.get(), mask1.get(), color2.get(), mask2.get());
  }
  // The cut map after one ComputeCutMap, or empty when it answered 0.
  std::vector<uint8_t> Cut(SeamSearch& seam, const Paths& paths, const Paths& contours, int* result = nullptr) {
    // 77 is none of the values the tests expect in a cut (0, 128 and 255), so a map the search
    // left alone can be told from a written one. The bytes are handed back for either result,
    // which lets a test check a refused map for 77.
    QvImagePtr cut(Plain(w, h, 1, 77));
    const int got = seam.ComputeCutMap(cut.get(), paths, contours, edge1.get(), edge2.get());
    if (result) *result = got;
    std::vector<uint8_t> bytes;
    // Copied pixel by pixel so that row padding is left out: the vector holds exactly w * h bytes,
    // and Of indexes it by w.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) bytes.push_back(*At(cut.get(), x, y));
    return bytes;
  }
  uint8_t Of(const std::vector<uint8_t>& cut, int x, int y) const { return cut[size_t(y) * w + x]; }
};

// Sets the search up for paths on the crop as ComputeCutMap does.
void PrepareSearch(SeamSearch& seam, Crop& crop) {
  // Needs a search that is already initialized, since the cost map is computed from the difference
  // maps. The order matters: each buffer has to be allocated before it is filled, and the nodes
  // are reset last so that ComputePath starts from a fresh grid.
  seam.AllocateCostMap();
  seam.ComputeCostMap(crop.edge1.get(), crop.edge2.get());
  seam.AllocateNodes();
  seam.ResetNodes();
}

// The cost map is packed at the crop's width, while the difference maps have a row length of their
// own, m_nMapRowLength. Mixing up the two would read another pixel wherever they differ.
float CostAt(const SeamSearch& seam, int x, int y) { return seam.m_pCostMap[size_t(y) * seam.m_nWidth + x]; }
float BlockAt(const SeamSearch& seam, int x, int y) { return seam.m_pBlockDiffMap[size_t(y) * seam.m_nMapRowLength + x]; }

// With a constant difference d per channel, a window sums to 225 d, and its square over 225^2 is
// d^2 again, so block and pixel difference agree: (10^2 + 20^2 + 30^2) / 255^2 is about 0.0215.
// That holds at the border only if missing window pixels are replaced by the centre. At (0, 0), 64
// of the 225 window pixels lie in the crop and 6 of those in the hole, so 167 count as the centre.
TEST(SeamSearch, AUniformDifferenceGivesOneBlockValueUpToTheCropAndOverlapBorder) {
  Crop crop(23, 19);
  crop.color2 = Make(23, 19, 3, [](int, int, int c) { return 100 + 10 * (c + 1); });
  // A hole in the overlap: window pixels there count as the centre.
  for (int y = 5; y < 9; ++y)
    for (int x = 6; x < 12; ++x) *At(crop.mask2.get(), x, y) = 0;
  SeamSearch seam;
  ASSERT_TRUE(crop.InitializeOn(seam));
  const float d[3] = {10 * 0.003921569f, 20 * 0.003921569f, 30 * 0.003921569f};
  const float pixel = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
  // The window of (11, 11) spans 4 to 18 both ways: wholly inside the crop, but across the hole.
  const float block = BlockAt(seam, 11, 11);
  EXPECT_NEAR(block, pixel, 1e-6f);
  for (int y = 0; y < 19; ++y) {
    for (int x = 0; x < 23; ++x) {
      const bool overlap = *At(crop.mask2.get(), x, y) != 0;
      // Compared exactly, not within a tolerance: border windows must give the same float as the
      // middle one. Inside the hole the block difference is 0, while the pixel difference below is
      // still filled in.
      ASSERT_EQ(BlockAt(seam, x, y), overlap ? block : 0.0f) << x << "," << y;
      ASSERT_FLOAT_EQ(seam.m_pPixelDiffMap[size_t(y) * seam.m_nMapRowLength + x], pixel);
    }
  }
}

// The block difference as written: per channel the sum of the window's
// differences, a window pixel outside the crop or the overlap counting as the
// centre, then the sum of the squared sums over 225^2.
float BruteBlock(const QvImage* c1, const QvImage* c2, const QvImage* m2, int x, int y) {
  const auto d = [&](int px, int py, int c) { return float(std::abs(At(c1, px, py)[c] - At(c2, px, py)[c])) / 255.0f; };
  float squares = 0;
  for (int c = 0; c < 3; ++c) {
    float sum = 0;
    for (int wy = y - 7; wy <= y + 7; ++wy)
      for (int wx = x - 7; wx <= x + 7; ++wx) {
        // The bounds are tested before the mask is read, so no pixel outside the image is touched.
        // Only the second mask is looked at, because the one caller leaves the first mask open
        // everywhere.
        const bool inside = wx >= 0 && wy >= 0 && wx < c1->width && wy < c1->height && *At(m2, wx, wy);
        // Replacing instead of skipping keeps every window at 225 terms, so the fixed divisor
        // 225^2 = 50625 fits at the border too. The centre itself must be in the overlap; the
        // caller expects 0 elsewhere and does not call this.
        sum += inside ? d(wx, wy, c) : d(x, y, c);
      }
    squares += sum * sum;
  }
  return squares / 50625.0f;
}

TEST(SeamSearch, TheWorkersGiveTheOneThreadBlockDifference) {
  Crop crop(37, 29);
  std::mt19937 rng(5);
  crop.color1 = Make(37, 29, 3, [&](int, int, int) { return int(rng() & 255); });
  crop.mask2 = Make(37, 29, 1, [](int x, int y, int) { return (x * 7 + y * 3) % 11 ? 255 : 0; });
  // No readable thread count: one worker.
  for (int workers : {0, 1, 5}) {
    // The host has to stand before the search is built: the thread count is already in
    // m_nThreadCount after construction, before Initialize.
    fakehost::FakeHost host(workers ? std::vector<fakehost::Answer>{{"machdep.cpu.thread_count", workers}}
                                    : std::vector<fakehost::Answer>{});
    workers = std::max(workers, 1);
    SeamSearch seam;
    ASSERT_EQ(seam.m_nThreadCount, workers);
    ASSERT_TRUE(crop.InitializeOn(seam));
    // A copy, because the direct ComputeDifferenceMap call below writes into the same map. It
    // spans whole rows of m_nMapRowLength, so cells past the crop's width are compared as well.
    const std::vector<float> threaded(seam.m_pBlockDiffMap.get(),
                                      seam.m_pBlockDiffMap.get() + size_t(seam.m_nMapRowLength) * 29);
    seam.ComputeDifferenceMap(crop.color1.get(), crop.color2.get());
    for (size_t i = 0; i < threaded.size(); ++i) ASSERT_EQ(threaded[i], seam.m_pBlockDiffMap[i]) << workers << ", " << i;
    for (int y = 0; y < 29; ++y)
      for (int x = 0; x < 37; ++x) {
        const float want = *At(crop.mask2.get(), x, y) ? BruteBlock(crop.color1.get(), crop.color2.get(), crop.mask2.get(), x, y) : 0.0f;
        // The tolerance is relative to the wanted value. Outside the overlap that value is 0, so
        // the map must hold exactly 0 there.
        ASSERT_NEAR(BlockAt(seam, x, y), want, 1e-5f * want) << x << "," << y;
      }
  }
}

TEST(SeamSearch, CostRules) {
  Crop crop(6, 2);
  *At(crop.mask2.get(), 5, 1) = 0;   // outside the overlap
  *At(crop.edge1.get(), 5, 1) = 255;  // an edge there still costs 100
  *At(crop.edge2.get(), 4, 1) = 255;
  SeamSearch seam;
  ASSERT_TRUE(crop.InitializeOn(seam));
  // Mean of the pixel and block difference: under 0.002 is 0, over 0.5 triples.
  const float means[6] = {0.0019f, 0.0021f, 0.3f, 0.5f, 0.6f, 2.0f};
  const float want[6] = {0.0f, 0.0021f, 0.3f, 0.5f, 1.8f, 6.0f};
  for (int x = 0; x < 6; ++x) {
    // The halves differ on purpose: for 0.6 the maps hold 0.3 and 0.9, whose mean 0.6 is over 0.5
    // and triples to 1.8. A cost taken from one map alone would miss the wanted values. The writes
    // come after Initialize, which fills these maps, and before ComputeCostMap, which reads them.
    seam.m_pPixelDiffMap[x] = means[x] * 0.5f;
    seam.m_pBlockDiffMap[x] = means[x] * 1.5f;
  }
  seam.AllocateCostMap();
  seam.ComputeCostMap(crop.edge1.get(), crop.edge2.get());
  for (int x = 0; x < 6; ++x) EXPECT_FLOAT_EQ(CostAt(seam, x, 0), want[x]) << "mean " << means[x];
  EXPECT_EQ(CostAt(seam, 4, 1), 100.0f);
  EXPECT_EQ(CostAt(seam, 5, 1), 100.0f);
  // A step costs 255 (cost(a) + cost(b)), halves away from zero.
  seam.AllocateNodes();
  seam.ResetNodes();
  // The node grid has a frame one node wide around the crop, so pixel (x, y) is node (x + 1, y +
  // 1), and row[0] is pixel (0, 0).
  const DP_Node* row = &seam.m_pNodes[size_t(seam.m_nGridStride) + 1];
  // Pixels 2 and 3 cost 0.3 and 0.5, and 255 * 0.8 = 204.
  EXPECT_EQ(seam.GetCost(&row[2], &row[3], panorama::DIR_RIGHT), 204u);
  // 255 (a + b) = 586.5 exactly rounds away from zero.
  float b = 586.5f / 255.0f - 1.0f;
  while (255.0f * (1.0f + b) < 586.5f) b = std::nextafter(b, 2.0f);
  while (255.0f * (1.0f + b) > 586.5f) b = std::nextafter(b, 0.0f);
  // Makes sure the nudging above really hit the tie, with b close to 1.3. Rounding halves to even
  // would give 586, so the 587 below tells the two rules apart.
  ASSERT_EQ(255.0f * (1.0f + b), 586.5f);
  // GetCost reads the cost map when called, so planted costs count at once without another
  // ComputeCostMap.
  seam.m_pCostMap[1] = 1.0f;
  seam.m_pCostMap[2] = b;
  EXPECT_EQ(seam.GetCost(&row[1], &row[2], panorama::DIR_RIGHT), 587u);
  EXPECT_EQ(row[0].x, 0);
  // Frame nodes are closed, the same state that keeps a path out of a masked pixel.
  EXPECT_EQ(seam.m_pNodes[0].x, -1);  // the frame
  EXPECT_EQ(seam.m_pNodes[0].closed, 1);
}

// Dijkstra with 64-bit sums over the search's own cost map.
uint64_t ReferenceCost(const SeamSearch& seam, const std::vector<uint8_t>& open, QvPoint s, QvPoint e) {
  const int w = seam.m_nWidth, h = seam.m_nHeight;
  std::vector<uint64_t> dist(size_t(w) * h, UINT64_MAX);
  using Item = std::pair<uint64_t, int>;
  std::priority_queue<Item, std::vector<Item>, std::greater<Item>> queue;
  dist[size_t(s.y) * w + s.x] = 0;
  queue.push({0, s.y * w + s.x});
  while (!queue.empty()) {
    const auto [d, at] = queue.top();
    queue.pop();
    // A pixel is pushed again each time its distance drops, and the older entries stay in the
    // queue. They are recognised by a distance that is no longer current.
    if (d != dist[size_t(at)]) continue;
    const int x = at % w, y = at / w;
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        const int nx = x + dx, ny = y + dy;
        if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= w || ny >= h || !open[size_t(ny) * w + nx]) continue;
        // A step is charged for both of its pixels and costs the same straight or diagonal. lround
        // takes halves away from zero, the same rounding CostRules expects of GetCost.
        const uint64_t step = uint64_t(std::lround(255.0f * (CostAt(seam, nx, ny) + CostAt(seam, x, y))));
        if (d + step < dist[size_t(ny) * w + nx]) {
          dist[size_t(ny) * w + nx] = d + step;
          queue.push({d + step, ny * w + nx});
        }
      }
    }
  }
  return dist[size_t(e.y) * w + e.x];
}

TEST(SeamSearch, PathsAreLeastCostAndStepBetweenNeighbours) {
  std::mt19937 rng(17);
  for (int trial = 0; trial < 6; ++trial) {
    Crop crop(31, 23);
    crop.color1 = Make(31, 23, 3, [&](int, int, int) { return int(rng() % 256); });
    // About one pixel in seven is closed and, below, one in thirteen is an edge, so paths have to
    // wind and some ends may be out of reach. The fixed seed makes the six trials the same on each
    // run.
    crop.mask1 = Make(31, 23, 1, [&](int, int, int) { return rng() % 7 ? 255 : 0; });
    crop.edge1 = Make(31, 23, 1, [&](int, int, int) { return rng() % 13 ? 0 : 255; });
    SeamSearch seam;
    ASSERT_TRUE(crop.InitializeOn(seam));
    PrepareSearch(seam, crop);
    std::vector<uint8_t> open;
    for (int y = 0; y < 23; ++y)
      for (int x = 0; x < 31; ++x) open.push_back(*At(crop.mask1.get(), x, y) ? 1 : 0);
    // The start is opened if the mask closed it.
    QvPoint start{int(rng() % 31), int(rng() % 23)}, end{int(rng() % 31), int(rng() % 23)};
    open[size_t(start.y) * 31 + start.x] = 1;
    // The + 1 on both axes steps over the grid's frame. This must come after PrepareSearch, whose
    // ResetNodes sets the nodes up, and before ComputePath.
    seam.m_pNodes[size_t(start.y + 1) * seam.m_nGridStride + start.x + 1].closed = 0;
    seam.ComputePath(start);
    std::vector<QvPoint> path;
    // GetPath walks what ComputePath left in the nodes, so it must be asked with the same start.
    // It returns the cost and fills in only the points between start and end.
    const unsigned cost = seam.GetPath(path, start, end);
    const uint64_t want = ReferenceCost(seam, open, start, end);
    const std::string at = "trial " + std::to_string(trial);
    // An unreachable end and an end equal to the start both give an empty path. Only the
    // unreachable one has its cost checked, against kUnreachedCost.
    if (want == UINT64_MAX || (start.x == end.x && start.y == end.y)) {
      EXPECT_TRUE(path.empty()) << at;
      if (want == UINT64_MAX) {
        EXPECT_EQ(cost, panorama::kUnreachedCost) << at;
      }
      continue;
    }
    EXPECT_EQ(cost, want) << at;
    // The two ends are put back so that the steps can be added up again. This catches a path whose
    // points don't belong to the cost that was returned.
    path.insert(path.begin(), start);
    path.push_back(end);
    uint64_t sum = 0;
    for (size_t i = 1; i < path.size(); ++i) {
      ASSERT_LE(std::abs(path[i].x - path[i - 1].x), 1) << at;
      ASSERT_LE(std::abs(path[i].y - path[i - 1].y), 1) << at;
      sum += uint64_t(std::lround(255.0f * (CostAt(seam, path[i].x, path[i].y) + CostAt(seam, path[i - 1].x, path[i - 1].y))));
    }
    EXPECT_EQ(sum, want) << at;
  }
}

// No paths or contours are given, so whatever is 255 comes from the edge ring and the fill alone.
// The overlap is columns 4 to 34; outside it the map is 128, and inside it, off the ring and its
// interior, 0.
TEST(SeamSearch, CutMapOfTheSecondEdgeInsideTheFirstMask) {
  Crop crop(40, 30);
  crop.mask1 = Make(40, 30, 1, [](int x, int, int) { return x < 35 ? 255 : 0; });
  crop.mask2 = Make(40, 30, 1, [](int x, int, int) { return x >= 4 ? 255 : 0; });
  // A closed ring of the second edge; its inside is filled.
  crop.edge2 = Make(40, 30, 1, [](int x, int y, int) {
    const bool ring = x >= 10 && x <= 20 && y >= 8 && y <= 18 && (x == 10 || x == 20 || y == 8 || y == 18);
    return ring ? 255 : 0;
  });
  SeamSearch seam;
  ASSERT_TRUE(crop.InitializeOn(seam));
  int result = 0;
  const std::vector<uint8_t> cut = crop.Cut(seam, {}, {}, &result);
  EXPECT_EQ(result, 1);
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 40; ++x) {
      const bool overlap = x >= 4 && x < 35;
      const bool enclosed = x >= 10 && x <= 20 && y >= 8 && y <= 18;
      ASSERT_EQ(crop.Of(cut, x, y), !overlap ? 128 : enclosed ? 255 : 0) << x << "," << y;
    }
  }
}

TEST(SeamSearch, OpenPathsPaintTheirEndPointsAndTheLeastCostPathBetween) {
  Crop crop(40, 20);
  // A wall outside the overlap parts it into two.
  crop.mask2 = Make(40, 20, 1, [](int x, int, int) { return x == 20 ? 0 : 255; });
  // A difference of 40 gives each pixel a cost of 3 * (40 / 255)^2, about 0.074, or 38 a step.
  // Equal colours would cost 0 and let a detour tie with the shortest path.
  crop.color2 = Plain(40, 20, 3, 140);  // a uniform cost: least cost is fewest steps
  SeamSearch seam;
  ASSERT_TRUE(crop.InitializeOn(seam));
  struct Case {
    const char* name;
    QvPoint start, end;
    std::vector<QvPoint> painted;  // empty: a path of painted 8-neighbours
  } cases[] = {
      {"end is the start", {5, 5}, {5, 5}, {{5, 5}}},
      {"end next to the start", {5, 5}, {6, 6}, {{5, 5}, {6, 6}}},
      {"end unreachable", {5, 5}, {30, 5}, {{5, 5}, {30, 5}}},
      {"a path", {2, 3}, {15, 12}, {}},
  };
  for (const Case& c : cases) {
    // One search serves all cases, so each ComputeCutMap call must start afresh; pixels left from
    // an earlier case would spoil the counts.
    const std::vector<uint8_t> cut = crop.Cut(seam, {{c.start, c.end}}, {});
    int count = 0;
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 40; ++x) count += crop.Of(cut, x, y) == 255;
    if (!c.painted.empty()) {
      EXPECT_EQ(count, int(c.painted.size())) << c.name;
      for (const QvPoint& p : c.painted) EXPECT_EQ(crop.Of(cut, p.x, p.y), 255) << c.name;
      continue;
    }
    // 13 columns and 9 rows apart: 13 steps, each one column to the right.
    EXPECT_EQ(count, 14) << c.name;
    // Thirteen steps must cover 13 columns, so none can go straight up or down: columns 2 to 15
    // hold one painted pixel each.
    for (int x = 2; x <= 15; ++x) {
      int inColumn = 0;
      for (int y = 0; y < 20; ++y) inColumn += crop.Of(cut, x, y) == 255;
      EXPECT_EQ(inColumn, 1) << c.name << ", column " << x;
    }
    EXPECT_EQ(crop.Of(cut, 20, 0), 128);
  }
}

// A closed contour is reduced to one path between two of its points, and the points passed over
// are not painted for their own sake. With four points the right-most is (30, 15) and the one two
// places on, (5, 15), is both start and end, so a single pixel is painted. With three points the
// two others are the ends, joined by a path.
TEST(SeamSearch, ClosedContoursChooseTheirEndsAroundTheRightMostPoint) {
  Crop crop(40, 30);
  crop.color2 = Plain(40, 30, 3, 140);
  SeamSearch seam;
  ASSERT_TRUE(crop.InitializeOn(seam));
  struct Case {
    const char* name;
    std::vector<QvPoint> contour;
    std::vector<QvPoint> painted, unpainted;
    int count;  // painted pixels; -1 for any
  } cases[] = {
      {"one point", {{7, 9}}, {{7, 9}}, {}, 1},
      {"two points, the later of equal x", {{20, 10}, {20, 20}}, {{20, 20}}, {{20, 10}}, 1},
      {"four points, start and end opposite the right-most", {{30, 15}, {10, 5}, {5, 15}, {10, 25}}, {{5, 15}}, {}, 1},
      {"three points, start and end the other two", {{10, 5}, {30, 15}, {10, 25}}, {{10, 5}, {10, 25}}, {{30, 15}}, -1},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> cut = crop.Cut(seam, {}, {c.contour});
    int count = 0;
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x) count += crop.Of(cut, x, y) == 255;
    if (c.count >= 0) {
      EXPECT_EQ(count, c.count) << c.name;
    }
    for (const QvPoint& p : c.painted) EXPECT_EQ(crop.Of(cut, p.x, p.y), 255) << c.name;
    for (const QvPoint& p : c.unpainted) EXPECT_EQ(crop.Of(cut, p.x, p.y), 0) << c.name;
  }
}

TEST(SeamSearch, RefusedImagesAndPointsOutsideTheCrop) {
  Crop crop(20, 16);
  SeamSearch seam;
  // Before Initialize nothing is written.
  int result = 1;
  std::vector<uint8_t> cut = crop.Cut(seam, {}, {}, &result);
  EXPECT_EQ(result, 0);
  // The whole map still holds 77, so the refusal came before the first write.
  EXPECT_EQ(cut, std::vector<uint8_t>(cut.size(), 77));
  QvImagePtr smaller = Plain(19, 16, 1, 255);
  QvImagePtr grey = Plain(20, 16, 1, 100);
  EXPECT_FALSE(seam.Initialize(crop.color1.get(), smaller.get(), crop.color2.get(), crop.mask2.get()));
  EXPECT_FALSE(seam.Initialize(crop.color1.get(), crop.mask1.get(), grey.get(), crop.mask2.get()));
  EXPECT_FALSE(seam.Initialize(crop.color1.get(), crop.mask1.get(), crop.color2.get(), nullptr));
  QvImagePtr wide(engutil::qvCreateImage(QvSize{40, 16}, 8, 1));
  QvImagePtr narrow(engutil::qvCreateImageHeader(QvSize{20, 16}, 8, 1));
  // The narrow header uses the wide image's pixels, so the wide one has to outlive it. Its size
  // matches the crop and all its pixels are set to 255 below, which leaves the stride as the only
  // thing to refuse.
  engutil::qvSetImageData(narrow.get(), wide->imageData, wide->rowStride);  // another stride
  std::fill(wide->imageData, wide->imageData + size_t(wide->rowStride) * 16, 255);
  EXPECT_FALSE(seam.Initialize(crop.color1.get(), crop.mask1.get(), crop.color2.get(), narrow.get()));
  // The failed Initialize calls left the search unusable, and a cut is refused just as before the
  // first one.
  cut = crop.Cut(seam, {}, {}, &result);
  EXPECT_EQ(result, 0);
  // A set-up search skips paths and contours that leave the crop.
  ASSERT_TRUE(crop.InitializeOn(seam));
  // x = 20 is one past the last column, 19. The list also holds a path of a single point and an
  // empty contour. Each is skipped whole: even points inside the crop, such as (2, 2) and (3, 3),
  // stay 0, and the call still answers 1.
  cut = crop.Cut(seam, {{{2, 2}, {20, 3}}, {{2, 2}}, {{-1, 0}, {3, 3}}}, {{{25, 4}, {3, 3}, {4, 4}}, {}}, &result);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(cut, std::vector<uint8_t>(cut.size(), 0));
  // A cut map of another size is refused.
  QvImagePtr small = Plain(10, 16, 1, 77);
  EXPECT_EQ(seam.ComputeCutMap(small.get(), {}, {}, crop.edge1.get(), crop.edge2.get()), 0);
  EXPECT_EQ(*At(small.get(), 0, 0), 77);
}

TEST(SeamSearch, ACutMapWhoseFillHasNoBufferIsNoCut) {
  // The fill's working copy (the map padded to 32 x 32) cannot be had: the
  // map is not left half made as a cut.
  Crop crop(23, 19);
  SeamSearch seam;
  ASSERT_TRUE(crop.InitializeOn(seam));
  // Only requests of exactly 1024 bytes fail, so the other buffers of the cut can still be had. It
  // is armed after Initialize, to strike during the cut.
  failalloc::FailAfter(0, [](size_t bytes) { return bytes == 32 * 32; });
  int result = -1;
  crop.Cut(seam, {{{2, 2}, {20, 3}}}, {}, &result);
  const bool failed = failalloc::Failed();
  // Switched off before the first assertion, because a failing ASSERT_TRUE leaves the test at once
  // and would otherwise keep the failure armed for later tests.
  failalloc::FailNone();
  ASSERT_TRUE(failed);
  EXPECT_EQ(result, 0);
  // The same search, without a new Initialize, makes the cut once memory is there again.
  crop.Cut(seam, {{{2, 2}, {20, 3}}}, {}, &result);
  EXPECT_EQ(result, 1);
}

// 90000 steps of 51000 along a corridor of edge pixels pass 2^32: the cost
// stops one below "unreached" in place of wrapping round.
TEST(SeamSearch, ALongPathOverEdgesSaturates) {
  // One row leaves a single route. Each step costs 255 * (100 + 100) = 51000, so the sum would
  // pass 2^32 at step 84216, well before the last pixel.
  Crop crop(90000, 1);
  crop.edge1 = Plain(90000, 1, 1, 255);
  SeamSearch seam;
  ASSERT_TRUE(crop.InitializeOn(seam));
  PrepareSearch(seam, crop);
  seam.ComputePath(QvPoint{0, 0});
  std::vector<QvPoint> path;
  EXPECT_EQ(seam.GetPath(path, QvPoint{0, 0}, QvPoint{89999, 0}), 4294967294u);
  // Both ends are left out, so 90000 pixels give 89998 points: the path stays whole although the
  // costs near its end are all capped.
  ASSERT_EQ(path.size(), 89998u);
  EXPECT_EQ(path.front().x, 1);
  EXPECT_EQ(path.back().x, 89998);
  // Halfway the sum is still exact.
  EXPECT_EQ(seam.m_pNodes[size_t(seam.m_nGridStride) + 1 + 50000].cost, 50000u * 51000u);
}

TEST(SeamSearch, AssignedPathPicture) {
  Crop crop(24, 18);
  crop.color2 = Make(24, 18, 3, [](int x, int, int) { return 100 + x; });
  *At(crop.edge1.get(), 1, 1) = 255;
  *At(crop.edge2.get(), 2, 1) = 255;
  SeamSearch seam;
  ASSERT_TRUE(crop.InitializeOn(seam));
  QvImagePtr picture = Plain(24, 18, 3, 9);
  // Needs only an initialized search: it builds the cost map and nodes itself and has released
  // both when it returns, as the null checks at the end show.
  seam.ComputeAssignedPath(picture.get(), QvPoint{3, 3}, QvPoint{12, 9}, crop.edge1.get(), crop.edge2.get(), 1);
  const uint8_t* blue = At(picture.get(), 1, 1);
  const uint8_t* green = At(picture.get(), 2, 1);
  // The pixels are stored blue, green, red: the first edge is drawn blue, the second green and the
  // two path ends red.
  EXPECT_EQ((std::vector<int>{blue[0], blue[1], blue[2], green[0], green[1], green[2]}),
            (std::vector<int>{255, 0, 0, 0, 255, 0}));
  for (QvPoint p : {QvPoint{3, 3}, QvPoint{12, 9}}) {
    const uint8_t* px = At(picture.get(), p.x, p.y);
    EXPECT_EQ((std::vector<int>{px[0], px[1], px[2]}), (std::vector<int>{0, 0, 255}));
  }
  // The largest difference (the right-most column) scales to 255.
  EXPECT_EQ(At(picture.get(), 23, 17)[0], 255);
  // The difference equals x, so the left-most column is the smallest and must come out darker than
  // the right-most.
  EXPECT_LT(At(picture.get(), 0, 17)[0], 255);
  EXPECT_EQ(seam.m_pNodes, nullptr);
  EXPECT_EQ(seam.m_pCostMap, nullptr);
}

// Works in place on the list of points alone, without Initialize. The gaps take 4, 1 and 3 steps,
// so with the first point there are 9 points, and the given point (4, 2) ends up at index 4.
TEST(SeamSearch, FixDiscontinuousPathJoinsPointsByLines) {
  SeamSearch seam;
  std::vector<QvPoint> path = {{0, 0}, {4, 2}, {5, 3}, {5, 0}};
  seam.FixDiscontinuousPath(path);
  ASSERT_EQ(path.size(), 9u);
  for (size_t i = 1; i < path.size(); ++i) {
    EXPECT_LE(std::abs(path[i].x - path[i - 1].x), 1);
    EXPECT_LE(std::abs(path[i].y - path[i - 1].y), 1);
  }
  EXPECT_EQ(path[4].x, 4);
  EXPECT_EQ(path[4].y, 2);
  EXPECT_EQ(path.back().y, 0);
}

// The step's folder is joined with "/", the separator here.
TEST(SeamSearch, DebugImageGoesIntoTheStepsFolder) {
  // A writable array, since mkdtemp replaces the X characters in place with the name it made.
  char folder[] = "/tmp/seam_debug_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  Crop crop(20, 12);
  // The largest difference is 3 * 19 = 57, a cost of at most about 0.15. That stays under the 0.5
  // where costs triple, so the cost grows evenly towards the right-most column.
  crop.color2 = Make(20, 12, 3, [](int x, int, int) { return 100 + 3 * x; });
  SeamSearch seam;
  ASSERT_TRUE(crop.InitializeOn(seam));
  seam.SetStepNumber(3, (std::string(folder) + "/").c_str());
  seam.InitializeDebugImage(crop.edge1.get(), crop.edge2.get());
  ASSERT_NE(seam.m_pDebugImage.get(), nullptr);
  EXPECT_EQ(At(seam.m_pDebugImage.get(), 19, 0)[0], 255);  // the largest cost, in a corner
  seam.DrawPathOnDebugImage({{4, 4}});
  EXPECT_EQ(At(seam.m_pDebugImage.get(), 4, 4)[2], 255);
  // Writes the picture below step_3 in the folder set by SetStepNumber, then gives the image up,
  // so drawing has to come before it.
  seam.DumpDebugImage();
  EXPECT_EQ(seam.m_pDebugImage.get(), nullptr);
  const std::string file = std::string(folder) + "/step_3/final_image.png";
  struct stat st {};
  EXPECT_EQ(stat(file.c_str(), &st), 0) << file;
  // The file goes first and the outer folder last, because rmdir removes only empty directories.
  unlink(file.c_str());
  rmdir((std::string(folder) + "/step_3").c_str());
  rmdir(folder);
}

TEST(SeamSearch, SearchesOnTwoThreadsAndTemporaryOnes) {
  // Each run has its own crop, generator and search, so two runs share nothing but what lies
  // inside the library. The output stays empty if Initialize fails.
  const auto run = [](int seed, std::vector<uint8_t>* out) {
    Crop crop(48, 32);
    std::mt19937 rng{uint32_t(seed)};
    crop.color1 = Make(48, 32, 3, [&](int, int, int) { return int(rng() & 255); });
    SeamSearch seam;
    if (!crop.InitializeOn(seam)) return;
    *out = crop.Cut(seam, {{{1, 1}, {46, 30}}}, {{{10, 10}, {30, 16}, {10, 22}}});
    seam.Uninitialize();
  };
  // The single-threaded results come first as the reference. Each thread then writes to its own
  // vector, which needs no lock, and the vectors are read only after both joins.
  std::vector<uint8_t> alone[2], together[2];
  run(1, &alone[0]);
  run(2, &alone[1]);
  std::thread a(run, 1, &together[0]), b(run, 2, &together[1]);
  a.join();
  b.join();
  EXPECT_EQ(together[0], alone[0]);
  EXPECT_EQ(together[1], alone[1]);
  fakehost::FakeHost host({{"machdep.cpu.thread_count", 4}});
  // Builds and destroys searches that were never initialized, on a host that reports four threads.
  for (int i = 0; i < 50; ++i) SeamSearch temporary;
}

}  // namespace
