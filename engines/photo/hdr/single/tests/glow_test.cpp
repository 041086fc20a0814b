#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "FailingAlloc.h"
#include "RandomPlane.h"
#include "WithWorkers.h"
#include "engutil/host/CpuCount.h"
#include "engutil/memory/MemoryManager.h"
#include "engutil/memory/MemoryRestoreScope.h"
#include "photo/hdr/single/BlockBasedAdjuster.h"
#include "photo/hdr/single/NormalizedAreaMap.h"
#include "photo/hdr/single/SpatialBasedProcessor.h"
#include "photo/base/AmbrelThreads.h"

namespace {

using photo::BlockBasedAdjuster;
using photo::HDRPoint;
using photo::LocalBlock;
using photo::NormalizedAreaMap;
using photo::SpatialBasedProcessor;

HDRInternalParameter Glow(int radius, int strength, int balance = 0) {
  HDRInternalParameter p;
  p.glowRadius = radius;
  p.glowStrength = strength;
  p.glowBalance = balance;
  return p;
}

// A smooth picture with detail: what a photo's lightness looks like.
std::vector<float> PhotoPlane(int w, int h, unsigned seed) {
  std::vector<float> p = RandomPlane(size_t(w) * h, -8.0f, 8.0f, seed);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float& v = p[size_t(y) * w + x];
      v = std::min(100.0f, std::max(0.0f, v + 50.0f + 40.0f * std::sin(x * 0.05f) * std::cos(y * 0.07f)));
    }
  return p;
}

int BinOf(float l) { return int(std::nearbyint(l * 20.47f)); }

// ---- area map ----

TEST(NormalizedAreaMap, DiscCountsAndCells) {
  const int side = 257;
  std::vector<uint8_t> disc(size_t(side) * side, 0);
  NormalizedAreaMap::FillCircle(disc.data(), HDRPoint{128, 128}, 128, 255, side, side, side);
  int set = 0, counted = 0;
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x)
      if (disc[size_t(y) * side + x]) ++set, counted += (x > 0 && y > 0);
  EXPECT_EQ(set, 51176);
  EXPECT_EQ(counted, 51175);

  NormalizedAreaMap map;
  struct Case {
    int y, x;
    float w[9];
  };
  const Case cases[] = {
      {0, 0, {0.2537f, 0.2488f, 0, 0.2512f, 0.2463f, 0, 0, 0, 0}},
      {64, 64, {0.0261f, 0.1469f, 0.0243f, 0.1473f, 0.3202f, 0.1423f, 0.0252f, 0.1444f, 0.0234f}},
      {128, 128, {0, 0, 0, 0, 0.2537f, 0.2488f, 0, 0.2512f, 0.2463f}},
      {191, 191, {0, 0, 0, 0, 0.0280f, 0.1736f, 0, 0.1749f, 0.6235f}},
  };
  for (const Case& c : cases)
    for (int k = 0; k < 9; ++k)
      EXPECT_NEAR(map.Cell(c.y, c.x)[k], c.w[k], 5e-5) << "cell " << c.y << "," << c.x << " weight " << k;
  for (int y = 0; y < 192; ++y)
    for (int x = 0; x < 192; ++x) {
      float total = 0;
      for (int k = 0; k < 9; ++k) total += map.Cell(y, x)[k];
      ASSERT_NEAR(total, 1.0f, 1e-5f) << y << "," << x;
    }
}

TEST(NormalizedAreaMap, FillCircleSpans) {
  const int w = 10, h = 10;
  std::vector<uint8_t> img(size_t(w) * h, 0);
  NormalizedAreaMap::FillCircle(img.data(), HDRPoint{5, 5}, 0, 7, w, h, w);
  EXPECT_EQ(std::count(img.begin(), img.end(), 7), 0) << "radius 0";
  NormalizedAreaMap::FillCircle(img.data(), HDRPoint{5, 5}, 1, 7, w, h, w);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      EXPECT_EQ(img[size_t(y) * w + x], (y == 5 && (x == 4 || x == 5)) ? 7 : 0) << x << "," << y;

  // Clipped discs: inside the image and never in its last column, and
  // rows beyond the image (above or below, by more than the radius the
  // spans of another row reach) are left alone.
  struct Clip {
    int cx, cy, r;
  };
  for (const Clip& c : {Clip{9, 5, 4}, Clip{-2, 3, 6}, Clip{5, 30, 25}, Clip{5, -20, 25}, Clip{12, 12, 9}}) {
    const int guard = 40;
    std::vector<uint8_t> buffer(size_t(w) * (h + 2 * guard), 0);
    uint8_t* image = buffer.data() + size_t(guard) * w;
    NormalizedAreaMap::FillCircle(image, HDRPoint{c.cx, c.cy}, c.r, 9, w, h, w);
    int inside = 0;
    for (int y = -guard; y < h + guard; ++y)
      for (int x = 0; x < w; ++x) {
        const uint8_t v = image[y * w + x];
        if (y < 0 || y >= h || x == w - 1) {
          ASSERT_EQ(v, 0) << c.cx << "," << c.cy << " r " << c.r << " at " << x << "," << y;
        }
        inside += v != 0;
      }
    EXPECT_GT(inside, 0) << c.cx << "," << c.cy;
  }
}

TEST(NormalizedAreaMap, SumImage) {
  const int w = 5, h = 4, stride = 7;
  std::vector<uint8_t> img(size_t(stride) * h);
  for (size_t i = 0; i < img.size(); ++i) img[i] = uint8_t(i * 37 % 251);
  std::vector<int32_t> sums(img.size());
  NormalizedAreaMap::ComputeSumImage(img.data(), sums.data(), w, h, stride);
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) {
      int want = 0;
      for (int y = 0; y <= r; ++y)
        for (int x = 0; x <= c; ++x) want += img[size_t(y) * stride + x];
      EXPECT_EQ(sums[size_t(r) * stride + c], want) << r << "," << c;
    }
}

// ---- block adjuster ----

// The value the glow gives a pixel: the weighted mean of the curves of the
// blocks of its 3 x 3 neighbourhood that lie in the grid, clamped to 0..100.
double Model(const BlockBasedAdjuster& a, int x, int y, float l) {
  const int C = a.GetBlockColumns(), R = a.GetBlockRows(), b = a.GetBlockSize();
  const int c = std::min(x / b, C - 1), r = std::min(y / b, R - 1);
  const LocalBlock* own = a.GetBlock(r, c);
  const float* cell = a.GetAreaMap()->weights + a.GetRowOffsets()[y - own->top] +
                      a.GetColumnOffsets()[x - own->left];
  const int k = BinOf(l);
  double sum = 0, weight = 0;
  for (int s = 0; s < 9; ++s) {
    const int rr = r + s / 3 - 1, cc = c + s % 3 - 1;
    if (rr < 0 || rr >= R || cc < 0 || cc >= C) continue;
    sum += double(cell[s]) * a.GetBlock(rr, cc)->curve[k];
    weight += cell[s];
  }
  return std::min(100.0, std::max(0.0, sum / weight));
}

TEST(BlockBasedAdjuster, GridGeometry) {
  struct Case {
    int sw, sh, radius, b, columns, rows, lastWidth, lastHeight;
  };
  const Case cases[] = {
      {6000, 4000, 4, 1500, 4, 3, 1500, 1000},
      {5000, 3100, 4, 1250, 4, 2, 1250, 1850},
      {300, 40, 1, 300, 1, 1, 300, 40},    // the shorter side below one block
      {10, 7, 50, 1, 10, 7, 1, 1},         // a radius above the long side: a block a pixel
  };
  for (const Case& c : cases) {
    BlockBasedAdjuster a;
    a.SetInternalParameter(Glow(c.radius, 20));
    // The analysis of a reduced copy keeps the whole picture's geometry.
    const int w = std::min(c.sw, 60), h = std::max(1, c.sh * w / c.sw);
    const std::vector<float> plane = RandomPlane(size_t(w) * h, 0, 100, 1);
    a.SetSource(w, h, w, plane.data(), c.sw, c.sh);
    ASSERT_EQ(a.GetBlockSize(), c.b) << c.sw;
    ASSERT_EQ(a.GetBlockColumns(), c.columns) << c.sw;
    ASSERT_EQ(a.GetBlockRows(), c.rows) << c.sw;
    const LocalBlock* last = a.GetBlock(c.rows - 1, c.columns - 1);
    EXPECT_EQ(last->right - last->left, c.lastWidth);
    EXPECT_EQ(last->bottom - last->top, c.lastHeight);
    EXPECT_EQ(last->right, c.sw);
    EXPECT_EQ(last->bottom, c.sh);
    std::vector<float> tile(16, 40.0f), out(16);
    a.Process(4, 4, 4, tile.data(), out.data(), 0, 0);
    EXPECT_EQ(a.GetRowOffsets().size(), size_t(3 * c.b / 2));
    EXPECT_LE(a.GetRowOffsets().back(), 191 * 2304);
  }
}

TEST(BlockBasedAdjuster, Curves) {
  // Glow strength 0: the straight line, about one bin up, capped at 100.
  {
    const int w = 64, h = 48;
    std::vector<float> plane = RandomPlane(size_t(w) * h, 0, 100, 2);
    plane[0] = 100.0f;
    BlockBasedAdjuster a;
    a.SetInternalParameter(Glow(4, 0));
    a.SetSource(w, h, w, plane.data(), w, h);
    std::vector<float> out(plane.size());
    a.Process(w, h, w, plane.data(), out.data(), 0, 0);
    for (size_t i = 0; i < plane.size(); ++i) {
      ASSERT_NEAR(out[i], std::min(100.0f, (BinOf(plane[i]) + 1) / 20.47f), 1e-4) << i;
      ASSERT_NEAR(out[i], std::min(100.0f, plane[i] + 0.0489f), 0.025f) << i;
    }
    EXPECT_EQ(out[0], 100.0f);
  }
  // A flat window at 50, strength 20: 4096 pixels, so that the spread
  // excess (2047 / 1024 a bin) sums without rounding.
  {
    const int w = 64, h = 64;
    std::vector<float> plane(size_t(w) * h, 50.0f);
    BlockBasedAdjuster a;
    a.SetInternalParameter(Glow(1, 20));
    a.SetSource(w, h, w, plane.data(), w, h);
    const float* curve = a.GetBlock(0, 0)->curve;
    EXPECT_NEAR(curve[1023], 50.048, 1e-3);
    EXPECT_NEAR(curve[1024], 50.097, 1e-3);
    EXPECT_NEAR(curve[2047], 2048 / 20.47, 1e-3);  // about 100.05
    for (int k : {0, 500, 1022}) EXPECT_NEAR(curve[k], (k + 1) * (1 - 1.0 / 2048) / 20.47, 1e-3) << k;
    // A 1 x 1 grid maps each pixel through its curve.
    const std::vector<float> tile = RandomPlane(size_t(w) * h, 0, 100, 3);
    std::vector<float> out(tile.size());
    a.Process(w, h, w, tile.data(), out.data(), 0, 0);
    for (size_t i = 0; i < tile.size(); ++i)
      ASSERT_NEAR(out[i], std::min(100.0f, curve[BinOf(tile[i])]), 1e-4) << i;
  }
}

// The curve of a window, as the contrast limit, the balance and the spread
// excess define it, against the adjuster's for a one-block grid (the
// window is the whole plane).
TEST(BlockBasedAdjuster, CurvesFollowStrengthAndBalance) {
  const int w = 48, h = 40;
  const std::vector<float> plane = PhotoPlane(w, h, 17);
  struct Case {
    int strength, balance;
  };
  for (const Case& c : {Case{10, 0}, Case{30, 100}, Case{30, -100}, Case{25, 60}, Case{2000, 0}}) {
    std::vector<double> hist(2048, 0.0);
    for (float l : plane) hist[size_t(BinOf(l))] += 1;
    const double mean = double(plane.size()) / 2048, clip = c.strength / 20.0 * mean;
    const double slope = 3.0 / 2048 * (c.balance / 100.0);
    double excess = 0;
    for (int k = 0; k < 2048; ++k) {
      const double limit = std::min(std::max((k - 1024) * slope + 1, 0.15), 1.15) * clip;
      if (hist[k] > limit) excess += hist[k] - limit, hist[k] = limit;
    }
    BlockBasedAdjuster a;
    a.SetInternalParameter(Glow(1, c.strength, c.balance));
    a.SetSource(w, h, w, plane.data(), w, h);
    ASSERT_EQ(a.GetBlockColumns() * a.GetBlockRows(), 1);
    double running = 0;
    for (int k = 0; k < 2048; ++k) {
      running += hist[k] + excess / 2048;
      ASSERT_NEAR(a.GetBlock(0, 0)->curve[k], running / (mean * 20.47), 2e-3)
          << "strength " << c.strength << " balance " << c.balance << " bin " << k;
    }
  }
}

// Every grid shape's rules against the weighted mean of the available
// curves, with the vector and scalar kernels giving the same bytes.
TEST(BlockBasedAdjuster, GridShapesMixAvailableNeighbours) {
  struct Case {
    int w, h, radius;
    int columns, rows;
  };
  const Case cases[] = {
      {30, 10, 3, 3, 1},   // one row: single-row rule and its corners
      {10, 30, 3, 1, 3},   // one column
      {120, 90, 4, 4, 3},  // inner rows, inner and border columns
      {40, 40, 2, 2, 2},   // corners only
      {23, 17, 1, 1, 1},
      {50, 130, 5, 2, 5},
  };
  for (const Case& c : cases) {
    const std::vector<float> plane = PhotoPlane(c.w, c.h, 4);
    BlockBasedAdjuster a;
    a.SetInternalParameter(Glow(c.radius, 30, 40));
    a.SetSource(c.w, c.h, c.w, plane.data(), c.w, c.h);
    ASSERT_EQ(a.GetBlockColumns(), c.columns) << c.w << "x" << c.h;
    ASSERT_EQ(a.GetBlockRows(), c.rows) << c.w << "x" << c.h;
    std::vector<float> out(plane.size()), scalar(plane.size());
    a.Process(c.w, c.h, c.w, plane.data(), out.data(), 0, 0);
    int bad = 0;
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        const size_t i = size_t(y) * c.w + x;
        if (std::abs(out[i] - Model(a, x, y, plane[i])) > 1e-3 && ++bad < 5)
          ADD_FAILURE() << c.w << "x" << c.h << " at " << x << "," << y << ": " << out[i];
      }
    EXPECT_EQ(bad, 0);
    a.SetVectorKernels(false);
    a.Process(c.w, c.h, c.w, plane.data(), scalar.data(), 0, 0);
    EXPECT_EQ(std::memcmp(out.data(), scalar.data(), out.size() * sizeof(float)), 0) << c.w << "x" << c.h;
  }
}

TEST(BlockBasedAdjuster, ReducedAnalysisGivesTheSameCurves) {
  const int w = 64, h = 48;  // b = 16: block bounds and centres on even coordinates
  const std::vector<float> cells = PhotoPlane(w / 2, h / 2, 5);
  std::vector<float> whole(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) whole[size_t(y) * w + x] = cells[size_t(y / 2) * (w / 2) + x / 2];
  BlockBasedAdjuster full, half;
  for (BlockBasedAdjuster* a : {&full, &half}) a->SetInternalParameter(Glow(4, 25, -30));
  full.SetSource(w, h, w, whole.data(), w, h);
  half.SetSource(w / 2, h / 2, w / 2, cells.data(), w, h);
  ASSERT_EQ(full.GetBlockColumns(), 4);
  ASSERT_EQ(full.GetBlockRows(), 3);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c)
      for (int k = 0; k < LocalBlock::kBins; ++k)
        ASSERT_NEAR(full.GetBlock(r, c)->curve[k], half.GetBlock(r, c)->curve[k], 1e-4) << r << "," << c << " " << k;
}

TEST(BlockBasedAdjuster, TilesRenderAsTheWhole) {
  const int w = 200, h = 150;  // b = 50: 4 x 3 blocks
  const std::vector<float> plane = PhotoPlane(w, h, 6);
  BlockBasedAdjuster a;
  a.SetInternalParameter(Glow(4, 30));
  a.SetSource(w, h, w, plane.data(), w, h);
  std::vector<float> whole(plane.size());
  a.Process(w, h, w, plane.data(), whole.data(), 0, 0);
  struct Tile {
    int x, y, w, h;
  };
  for (const Tile& t : {Tile{60, 55, 21, 35}, Tile{30, 20, 41, 56}, Tile{170, 120, 30, 30}}) {
    const int stride = t.w + 3;
    std::vector<float> in(size_t(stride) * t.h, -1.0f), out(in.size(), -7.0f);
    for (int y = 0; y < t.h; ++y)
      std::memcpy(&in[size_t(y) * stride], &plane[size_t(t.y + y) * w + t.x], size_t(t.w) * sizeof(float));
    a.Process(t.w, t.h, stride, in.data(), out.data(), t.x, t.y);
    for (int y = 0; y < t.h; ++y) {
      ASSERT_EQ(std::memcmp(&out[size_t(y) * stride], &whole[size_t(t.y + y) * w + t.x], size_t(t.w) * sizeof(float)),
                0)
          << "tile at " << t.x << "," << t.y << " row " << y;
      for (int x = t.w; x < stride; ++x) ASSERT_EQ(out[size_t(y) * stride + x], -7.0f) << "padding written";
    }
    // In place, as the manager passes it.
    a.Process(t.w, t.h, stride, in.data(), in.data(), t.x, t.y);
    for (int y = 0; y < t.h; ++y)
      ASSERT_EQ(std::memcmp(&in[size_t(y) * stride], &out[size_t(y) * stride], size_t(t.w) * sizeof(float)), 0);
  }
}

TEST(BlockBasedAdjuster, EmptyWindowAndNoGrid) {
  // Before any analysis (and after one at glow radius 0) a tile is copied.
  const std::vector<float> tile = RandomPlane(12 * 5, 0, 100, 7);
  BlockBasedAdjuster a;
  std::vector<float> out(tile.size(), -1.0f);
  a.SetInternalParameter(Glow(0, 20));
  a.SetSource(12, 5, 12, tile.data(), 12, 5);
  a.Process(12, 5, 12, tile.data(), out.data(), 0, 0);
  EXPECT_EQ(out, tile);

  // A copy so small that the first block's window holds no pixel: that
  // block takes the straight line, not a curve stuck at 100.
  const std::vector<float> tiny = {30.0f};
  a.SetInternalParameter(Glow(4, 20));
  a.SetSource(1, 1, 1, tiny.data(), 1000, 1000);
  ASSERT_EQ(a.GetBlockColumns(), 4);
  for (int k : {0, 614, 2047}) EXPECT_NEAR(a.GetBlock(0, 0)->curve[k], (k + 1) / 20.47, 1e-4) << k;
  std::vector<float> corner(4, 30.0f), cornerOut(4);
  a.Process(2, 2, 2, corner.data(), cornerOut.data(), 0, 0);
  for (float v : cornerOut) EXPECT_NEAR(v, 30.0f, 0.1f);

  // Glow radius 0 keeps the last grid and curves.
  const float kept = a.GetBlock(0, 1)->curve[614];
  a.SetInternalParameter(Glow(0, 20));
  const std::vector<float> other(100, 80.0f);
  a.SetSource(10, 10, 10, other.data(), 10, 10);
  EXPECT_EQ(a.GetBlockColumns(), 4);
  EXPECT_EQ(a.GetBlock(0, 1)->curve[614], kept);
}

// Analysis and application on 1, 3 and 8 workers of a shared pool give the
// same bytes, and so does a pool that stopped.
TEST(BlockBasedAdjuster, WorkerCountsGiveTheSameBytes) {
  photo::PThreadPool pool;
  pool.CreateThread(4, 0);
  const int w = 160, h = 210;  // glow radius 7: b = 30, 5 x 7 blocks
  const std::vector<float> plane = PhotoPlane(w, h, 8);
  std::vector<float> first;
  auto run = [&](BlockBasedAdjuster& a) {
    a.SetInternalParameter(Glow(7, 35, 20));
    a.SetSource(w, h, w, plane.data(), w, h);
    std::vector<float> out(plane.size(), -1.0f);
    a.Process(w, h, w, plane.data(), out.data(), 0, 0);
    return out;
  };
  for (int workers : {1, 3, 8}) {
    WithWorkers set(workers);
    BlockBasedAdjuster a;
    ASSERT_EQ(a.GetThreadCount(), workers);
    a.SetThreadPool(&pool);
    const std::vector<float> out = run(a);
    if (first.empty())
      first = out;
    else
      EXPECT_EQ(std::memcmp(first.data(), out.data(), out.size() * sizeof(float)), 0) << workers << " workers";
  }
  WithWorkers set(3);
  photo::PThreadPool stopped;
  BlockBasedAdjuster a;
  stopped.CreateThread(2, 0);
  a.SetThreadPool(&stopped);
  stopped.FreeThread();
  const std::vector<float> out = run(a);
  EXPECT_EQ(std::memcmp(first.data(), out.data(), out.size() * sizeof(float)), 0) << "stopped pool";
}

// The map is made by a call whose restore scope is then rolled back: the
// adjuster must not hold a released table (run under ASan).
TEST(BlockBasedAdjuster, MapOutlivesARolledBackCall) {
  const int w = 64, h = 48;
  const std::vector<float> plane = PhotoPlane(w, h, 9);
  BlockBasedAdjuster a;
  a.SetInternalParameter(Glow(4, 20));
  {
    engutil::MemoryRestoreScope scope;
    a.SetSource(w, h, w, plane.data(), w, h);
    scope.RestoreMemory();
  }
  engutil::g_memory_manager.FreeUnused();
  std::vector<float> before(plane.size()), after(plane.size());
  a.Process(w, h, w, plane.data(), before.data(), 0, 0);
  EXPECT_NEAR(a.GetAreaMap()->Cell(0, 0)[0], 0.2537f, 5e-5);
  a.SetSource(w, h, w, plane.data(), w, h);
  a.Process(w, h, w, plane.data(), after.data(), 0, 0);
  EXPECT_EQ(before, after);
}

// Memory that cannot be had: the map's working images and a new grid's
// block arrays. What was taken before the failure goes back (LeakSanitizer
// sees it in the sanitizer build), the adjuster keeps no half-made grid,
// and the next analysis works.
TEST(BlockBasedAdjuster, MemoryThatCannotBeHad) {
  static size_t s_size;
  // The manager asks the system for a little more than a block.
  const auto only = [](size_t size) { return size >= s_size && size < s_size + 256; };
  const int w = 64, h = 48;
  const std::vector<float> plane = PhotoPlane(w, h, 16);
  struct Case {
    const char* what;
    size_t size;  // the requests counted
    int after;    // the one that fails
  };
  const Case cases[] = {
      {"disc image", 257 * 257, 0},
      {"sum table", 257 * 257 * sizeof(int32_t), 0},
      {"first block's curve", LocalBlock::kBins * sizeof(float), 1},
      {"a later block", LocalBlock::kBins * sizeof(float), 9},
  };
  for (const Case& c : cases) {
    engutil::g_memory_manager.FreeUnused();  // no spare block to take again
    BlockBasedAdjuster a;
    a.SetInternalParameter(Glow(4, 20));
    s_size = c.size;
    failalloc::FailAfter(c.after, only);
    EXPECT_THROW(a.SetSource(w, h, w, plane.data(), w, h), std::bad_alloc) << c.what;
    EXPECT_TRUE(failalloc::Failed()) << c.what;
    failalloc::FailNone();
    EXPECT_EQ(a.GetBlock(0, 0), nullptr) << c.what;
    std::vector<float> out(plane.size(), -1.0f);
    a.Process(w, h, w, plane.data(), out.data(), 0, 0);
    EXPECT_EQ(out, plane) << c.what << ": no grid, the tile is copied";
    a.SetSource(w, h, w, plane.data(), w, h);
    ASSERT_NE(a.GetBlock(0, 0), nullptr) << c.what;
    EXPECT_NEAR(a.GetAreaMap()->Cell(64, 64)[4], 0.3202f, 5e-5) << c.what;
  }
}

// ---- saturation follow-up ----

TEST(SpatialBasedProcessor, SaturationFollowsLightness) {
  struct Case {
    float l, lOut, s, want;
  };
  const Case cases[] = {
      {50, 60, 50, 50 * (1 + 0.6f * (60.0f / 51 - 1))},  // about 1.106
      {0, 5, 95, 100},                                    // ratio capped at 1.2: 106.4 capped at 100
      {0, 5, 50, 56},                                     // factor 1.12
      {80, 0, 50, 20},                                    // factor 0.4
      {1, 1, 50, 35},                                     // factor 0.7
  };
  SpatialBasedProcessor p;
  for (bool vector : {true, false}) {
    p.SetVectorKernels(vector);
    for (const Case& c : cases) {
      // Six pixels a row: a vector group and a tail.
      std::vector<float> l(12, c.l), lOut(12, c.lOut), s(12, c.s), sOut(12, -1.0f);
      p.ProcessSInHSL(6, 2, 6, l.data(), s.data(), lOut.data(), sOut.data());
      for (float v : sOut) EXPECT_NEAR(v, c.want, 1e-3) << c.l << " -> " << c.lOut << (vector ? "" : " scalar");
    }
  }
  EXPECT_NEAR(1 + 0.6 * (60.0 / 51 - 1), 1.106, 1e-3);

  // Four-wide equals one at a time, on random planes with an odd width,
  // in place as the manager passes it.
  const int w = 37, h = 9;
  const std::vector<float> l = RandomPlane(size_t(w) * h, 0, 100, 10), lOut = RandomPlane(l.size(), 0, 100, 11);
  const std::vector<float> s = RandomPlane(l.size(), 0, 100, 12);
  std::vector<float> four = s, one = s;
  p.SetVectorKernels(true);
  p.ProcessSInHSL(w, h, w, l.data(), four.data(), lOut.data(), four.data());
  p.SetVectorKernels(false);
  p.ProcessSInHSL(w, h, w, l.data(), one.data(), lOut.data(), one.data());
  EXPECT_EQ(std::memcmp(four.data(), one.data(), four.size() * sizeof(float)), 0);

  // A null plane or an empty row range does nothing.
  std::vector<float> untouched(l.size(), -1.0f);
  p.ProcessSInHSL(w, w, l.data(), nullptr, lOut.data(), untouched.data(), 0, h);
  p.ProcessSInHSL(w, w, l.data(), s.data(), lOut.data(), untouched.data(), 3, 3);
  EXPECT_EQ(std::count(untouched.begin(), untouched.end(), -1.0f), long(untouched.size()));
}

TEST(SpatialBasedProcessor, HslTileOnWorkers) {
  photo::PThreadPool pool;
  pool.CreateThread(4, 0);
  const int w = 90, h = 70;
  const std::vector<float> l = PhotoPlane(w, h, 13), s = RandomPlane(l.size(), 0, 100, 14),
                           hue = RandomPlane(l.size(), 0, 360, 15);
  std::vector<float> first;
  for (int workers : {1, 5}) {
    WithWorkers set(workers);
    SpatialBasedProcessor p(7);
    p.SetThreadPool(&pool);
    p.SetInternalParameter(Glow(3, 30));
    p.SetSourceL(w, h, w, l.data(), w, h);
    std::vector<float> lOut(l.size()), sOut = s, hueOut(l.size(), -1.0f);
    EXPECT_EQ(p.ProcessHSL(w, h, w, l.data(), sOut.data(), hue.data(), lOut.data(), sOut.data(), hueOut.data(), 0, 0),
              0);
    EXPECT_EQ(hueOut, hue);
    // The lightness is the adjuster's; the saturation follows it.
    std::vector<float> adjusted(l.size());
    p.Adjuster().Process(w, h, w, l.data(), adjusted.data(), 0, 0);
    EXPECT_EQ(lOut, adjusted);
    for (size_t i = 0; i < l.size(); ++i) {
      const float r = std::min(lOut[i] / (l[i] + 1.0f), 1.2f);
      ASSERT_NEAR(sOut[i], std::min((1 + 0.6f * (r - 1)) * s[i], 100.0f), 1e-3) << i;
    }
    std::vector<float> all = lOut;
    all.insert(all.end(), sOut.begin(), sOut.end());
    if (first.empty())
      first = all;
    else
      EXPECT_EQ(first, all) << workers << " workers";
    // Hue in place: nothing copied.
    std::vector<float> inPlace = hue;
    p.ProcessHSL(w, h, w, l.data(), s.data(), inPlace.data(), lOut.data(), sOut.data(), inPlace.data(), 0, 0);
    EXPECT_EQ(inPlace, hue);
  }
}

}  // namespace
