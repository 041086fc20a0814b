// The local contrast match over a plane: the run condition, the grid, the
// identity where nothing may move, the cut before the last column and row,
// the interpolation of the four mappings and the dither, worker counts, and
// a worker that cannot have its weight ramp. This program puts its own
// posix_memalign in front of the C library's (FailingAlloc).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

#include "FailingAlloc.h"
#include "engutil/memory/MemoryManager.h"
#include "photo/denoise/LocalContrastMatch.h"
#include "photo/base/AmbrelConfig.h"

namespace photo {
namespace {

struct Plane {
  int width, height, stride;
  std::vector<uint8_t> px;
  Plane(int w, int h, uint8_t fill = 0) : width(w), height(h), stride(w + 5), px(size_t(stride) * h, fill) {}
  uint8_t &at(int x, int y) { return px[size_t(y) * stride + x]; }
  uint8_t at(int x, int y) const { return px[size_t(y) * stride + x]; }
};

Plane Random(int w, int h, unsigned seed, int low, int high) {
  Plane p(w, h);
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> d(low, high);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p.at(x, y) = uint8_t(d(random));
  return p;
}

DenoiseParameter Chroma(int strength, int detail) {
  DenoiseParameter parameter;
  parameter.nChromaStrength = strength;
  parameter.nChromaDetail = detail;
  return parameter;
}

void RunMatch(LocalContrastMatch &match, Plane &target, const Plane &reference) {
  match.ProcessImage(target.px.data(), reference.px.data(), target.width, target.height, target.stride,
                     reference.stride);
}

int MaxDifference(const Plane &a, const Plane &b) {
  int most = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) most = std::max(most, std::abs(a.at(x, y) - b.at(x, y)));
  return most;
}

MatchInfo Constant(int entry) {
  MatchInfo info;
  std::fill(std::begin(info.nMappedLevel), std::end(info.nMappedLevel), int16_t(entry));
  return info;
}

MatchInfo Identity() {
  MatchInfo info;
  for (int v = 0; v < 256; ++v) info.nMappedLevel[v] = int16_t(128 * v);
  return info;
}

TEST(V4ContrastLocal, SubRegionSideGrowsWithTheArea) {
  const struct {
    int w, h, side;
  } cases[] = {{1, 1, 128},
               {100, 80, 128},
               {800, 600, 128},
               {1000, 600, 160},
               {1600, 1200, 512},
               {40000, 30000, 320000},
               {2147483647, 2147483647, 2147483647}};  // the product needs 62 bits; the side is capped
  for (const auto &c : cases) EXPECT_EQ(LocalContrastMatch::GetSubRegionSize(c.w, c.h), c.side) << c.w << " x " << c.h;
}

// Nothing runs without chroma detail or strength: the plane stays, no grid
// is set and nothing is taken from the memory manager.
TEST(V4ContrastLocal, NoDetailOrStrengthLeavesThePlane) {
  const Plane source = Random(100, 80, 1, 110, 140), reference = Random(100, 80, 2, 0, 255);
  for (const auto &s : {std::pair{0, 255}, {255, 0}, {0, 0}}) {
    LocalContrastMatch match(2);
    match.SetDenoiseParameter(Chroma(s.first, s.second));
    Plane target = source;
    failalloc::FailAfter(0);
    RunMatch(match, target, reference);
    EXPECT_EQ(failalloc::Counted(), 0) << s.first << ", " << s.second;
    failalloc::FailNone();
    match.ApplyNoneOverlapped(target.px.data(), reference.px.data(), 100, 80, target.stride, reference.stride);
    EXPECT_EQ(target.px, source.px) << s.first << ", " << s.second;
    EXPECT_EQ(match.GetRegionSize(), 0);
    EXPECT_EQ(match.GetGridColumns(), 0);
  }
}

TEST(V4ContrastLocal, GridAndIdentityRuns) {
  const struct {
    int w, h, side, step, columns, rows;
  } cases[] = {{100, 80, 128, 64, 2, 2},
               {800, 600, 128, 64, 13, 10},
               {1600, 1200, 512, 256, 7, 5},
               {65, 64, 128, 64, 2, 1},
               {3, 2, 128, 64, 1, 1}};
  for (const auto &c : cases) {
    const Plane source = Random(c.w, c.h, unsigned(c.w), 20, 230);
    Plane narrower = source;
    for (uint8_t &v : narrower.px) v = uint8_t(128 + (v - 128) / 3);
    LocalContrastMatch match(3);
    match.SetDenoiseParameter(Chroma(255, 255));
    // Equal planes, and a reference with less contrast: every mapping is the
    // identity, which no dither changes.
    Plane target = source;
    RunMatch(match, target, source);
    EXPECT_EQ(target.px, source.px) << c.w << " x " << c.h;
    RunMatch(match, target, narrower);
    EXPECT_EQ(target.px, source.px) << c.w << " x " << c.h << ", less contrast";
    EXPECT_EQ(match.GetRegionSize(), c.side) << c.w << " x " << c.h;
    EXPECT_EQ(match.GetGridStep(), c.step) << c.w << " x " << c.h;
    EXPECT_EQ(match.GetGridColumns(), c.columns) << c.w << " x " << c.h;
    EXPECT_EQ(match.GetGridRows(), c.rows) << c.w << " x " << c.h;
  }
}

// On a 65 x 130 plane the first sub-region column covers columns 0 ... 63
// and the second starts at the last column, so it is empty; the last row
// never counts either.
TEST(V4ContrastLocal, TheLastColumnAndRowNeverCount) {
  const Plane target = Random(65, 130, 5, 100, 150);
  Plane reference = target;
  for (int y = 0; y < 130; ++y) reference.at(64, y) = y % 2 ? 0 : 255;
  for (int x = 0; x < 65; ++x) reference.at(x, 129) = x % 2 ? 0 : 255;
  LocalContrastMatch match(2);
  match.SetDenoiseParameter(Chroma(255, 255));
  Plane out = target;
  RunMatch(match, out, reference);
  EXPECT_EQ(out.px, target.px);
  ASSERT_EQ(match.GetGridColumns(), 2);
  ASSERT_EQ(match.GetGridRows(), 3);

  // With more contrast everywhere but the last column, the first column's
  // mappings move and the second's (empty) stay the identity.
  Plane wide = Random(65, 130, 6, 0, 255);
  std::vector<MatchInfo> mappings(6);
  match.GenerateMatchInfo(target.px.data(), wide.px.data(), 65, 130, target.stride, wide.stride, mappings.data(), 0, 1);
  const MatchInfo identity = Identity();
  for (int r = 0; r < 3; ++r) {
    EXPECT_NE(std::vector<int16_t>(mappings[r * 2].nMappedLevel, mappings[r * 2].nMappedLevel + 256),
              std::vector<int16_t>(identity.nMappedLevel, identity.nMappedLevel + 256))
        << r;
    EXPECT_EQ(std::vector<int16_t>(mappings[r * 2 + 1].nMappedLevel, mappings[r * 2 + 1].nMappedLevel + 256),
              std::vector<int16_t>(identity.nMappedLevel, identity.nMappedLevel + 256))
        << r;
  }
}

// A 128 x 128 plane of level 100 through hand-made mappings: (0, 0) maps
// every level to 200, (1, 0) to 50, the right column is the identity. In
// the first 64 rows the upper and lower mappings are the same, in the first
// 64 columns the left and right ones; the ramps' middle is weight 1/2.
TEST(V4ContrastLocal, FourMappingsAreBlendedBilinearly) {
  const Plane flat(128, 128, 100);
  LocalContrastMatch match(1);
  match.SetDenoiseParameter(Chroma(255, 255));
  Plane grid = flat;
  RunMatch(match, grid, flat);  // sets the grid: S 128, D 64, 2 x 2
  ASSERT_EQ(match.GetGridColumns(), 2);
  ASSERT_EQ(match.GetGridRows(), 2);
  const std::vector<MatchInfo> mappings = {Constant(200 * 128), Identity(), Constant(50 * 128), Identity()};
  const struct {
    int x, y, low, high;
  } cases[] = {{10, 10, 200, 200}, {63, 63, 200, 200}, {64, 10, 200, 200}, {96, 10, 150, 150},
               {10, 64, 200, 200}, {10, 96, 125, 125}, {96, 96, 112, 113},  // 112.5 before the dither
               {127, 0, 101, 102}};
  for (int workers : {1, 4}) {
    LocalContrastMatch run(workers);
    run.SetDenoiseParameter(Chroma(255, 255));
    Plane target = flat;
    RunMatch(run, target, flat);
    for (int t = 0; t < workers; ++t)
      run.AdjustImage(target.px.data(), 128, 128, target.stride, mappings.data(), t, workers);
    for (const auto &c : cases) {
      EXPECT_GE(target.at(c.x, c.y), c.low) << c.x << ", " << c.y << " with " << workers;
      EXPECT_LE(target.at(c.x, c.y), c.high) << c.x << ", " << c.y << " with " << workers;
    }
  }
}

// A level of 100.5 (entry 12864) rounds up where the pixel's nibble is 8 or
// more. The first word of both generators is 0x4650F16E: nibbles 14, 6, 1,
// 15, 0, 5, 6, 4 for the pixels of the first full group, and the first
// short group (columns 64 ... 67 of a 68-wide plane) starts with the same.
// One worker restarts both generators in every call.
TEST(V4ContrastLocal, DitherOfTheFirstGroups) {
  Plane flat(68, 16, 100);
  LocalContrastMatch match(1);
  match.SetDenoiseParameter(Chroma(255, 255));
  Plane target = flat;
  RunMatch(match, target, flat);
  ASSERT_EQ(match.GetGridColumns(), 2);
  const std::vector<MatchInfo> mappings(2, Constant(12864));
  for (int call = 0; call < 2; ++call) {
    target = flat;
    match.AdjustImage(target.px.data(), 68, 16, target.stride, mappings.data(), 0, 1);
  }
  const int full[] = {101, 100, 100, 101, 100, 100, 100, 100};
  for (int m = 0; m < 8; ++m) EXPECT_EQ(target.at(m, 0), full[m]) << m;
  const int shortGroup[] = {101, 100, 100, 101};
  for (int m = 0; m < 4; ++m) EXPECT_EQ(target.at(64 + m, 0), shortGroup[m]) << m;
  // The second words (0xD90025A2) serve the second full group of row 0 and
  // the short group of row 1: each pair goes on by itself.
  const int second[] = {100, 101, 100, 100, 100, 100, 101, 101};
  for (int m = 0; m < 8; ++m) EXPECT_EQ(target.at(8 + m, 0), second[m]) << m;
  for (int m = 0; m < 4; ++m) EXPECT_EQ(target.at(64 + m, 1), second[m]) << m;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 68; ++x) ASSERT_TRUE(target.at(x, y) == 100 || target.at(x, y) == 101) << x << ", " << y;
}

TEST(V4ContrastLocal, WorkerCountsDifferByAtMostOneLevel) {
  const Plane source = Random(300, 210, 7, 100, 160), reference = Random(300, 210, 8, 0, 255);
  Plane one = source;
  {
    LocalContrastMatch match(1);
    match.SetDenoiseParameter(Chroma(200, 255));
    RunMatch(match, one, reference);
  }
  EXPECT_GT(MaxDifference(one, source), 1);  // the match did something
  for (int workers : {2, 8}) {
    LocalContrastMatch match(workers);
    match.SetDenoiseParameter(Chroma(200, 255));
    PThreadPool pool;
    pool.CreateThread(3, 0);
    match.SetThreadPool(&pool);
    Plane out = source;
    RunMatch(match, out, reference);
    EXPECT_LE(MaxDifference(out, one), 1) << workers;
    match.SetThreadPool(nullptr);
  }
}

// Side by side regions of S = 128: a 300 x 200 plane has two whole columns
// and one whole row of regions; the rest stays.
TEST(V4ContrastLocal, NoneOverlappedRemapsWholeRegionsOnly) {
  const Plane source = Random(300, 200, 9, 100, 160), reference = Random(300, 200, 10, 0, 255);
  LocalContrastMatch match(1);
  match.SetDenoiseParameter(Chroma(255, 255));
  Plane target = source;
  match.ApplyNoneOverlapped(target.px.data(), reference.px.data(), 300, 200, target.stride, reference.stride);
  EXPECT_EQ(match.GetGridStep(), 128);
  EXPECT_EQ(match.GetGridColumns(), 2);
  EXPECT_EQ(match.GetGridRows(), 1);
  bool changed = false;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 300; ++x) {
      if (x >= 256 || y >= 128) {
        ASSERT_EQ(target.at(x, y), source.at(x, y)) << x << ", " << y;
      }
      changed |= target.at(x, y) != source.at(x, y);
    }
  EXPECT_TRUE(changed);
  // Equal planes: round(128 v / 128) = v.
  Plane same = source;
  match.ApplyNoneOverlapped(same.px.data(), source.px.data(), 300, 200, same.stride, source.stride);
  EXPECT_EQ(same.px, source.px);
}

// One worker's weight ramp fails: the caller gets std::bad_alloc once every
// worker ended, and the object runs again afterwards.
TEST(V4ContrastLocal, AWorkerWithoutItsRampFailsTheRun) {
  const Plane source = Random(200, 150, 11, 100, 160), reference = Random(200, 150, 12, 0, 255);
  LocalContrastMatch match(4);
  match.SetDenoiseParameter(Chroma(255, 255));
  Plane expected = source;
  RunMatch(match, expected, reference);  // the private pools exist from here on
  Plane target = source;
  failalloc::FailAfter(1);
  EXPECT_THROW(RunMatch(match, target, reference), std::bad_alloc);
  EXPECT_TRUE(failalloc::Failed());
  failalloc::FailNone();
  engutil::g_memory_manager.bMemoryAllocationFailed = false;
  target = source;
  RunMatch(match, target, reference);
  EXPECT_EQ(target.px, expected.px);
}

}  // namespace
}  // namespace photo
