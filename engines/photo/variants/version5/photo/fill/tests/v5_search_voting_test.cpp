// Version 5's jobs 7 and 8 on small levels: pixels outside the level mask
// (or, in pass kind 1, the selected map) never change; a pixel without a
// usable sample keeps its colour; the smoothing window follows the edge
// map (128 and above 3 x 3, 0 11 x 11); the weighted average of mode 1;
// modes other than 1 and 2 take their buffer and change nothing; a spread
// scale of 0 or less counts as 1; and the same bytes from one worker and
// from eight.
#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <random>
#include <vector>

#include "../../../../../multiscale/tests/ThreadNumber.h"
#include "FailingAlloc.h"
#include "engutil/memory/MemoryManager.h"
#include "refinement_distance_fixture.h"
#include "v5_search_fixture.h"

namespace {

using photo::Block;
using refinement_test::Level;

constexpr int kPx = 20, kPy = 20;

struct EdgeMap {
  std::vector<uint8_t> map;
  EdgeMap(Level& level, uint8_t value) : map(size_t(level.H * level.MS), value) {
    level.r.m_pBoundarySmoothEdgeMap = map.data();
  }
};

void Uniform(Level& level, uint8_t value) {
  for (auto& p : level.plane) std::fill(p.begin(), p.end(), value);
}

// Small random offsets (within 4 pixels) and low costs for every block.
void SmallOffsets(Level& level, std::mt19937& rng) {
  std::uniform_int_distribution<int> o(-4, 4), cost(0, 1 << 14);
  for (int y = 0; y < level.H; ++y)
    for (int x = 0; x < level.W; ++x) {
      level.At(x, y)->SetOffset(int16_t(o(rng)), int16_t(o(rng)));
      level.At(x, y)->SetDistance(uint32_t(cost(rng)));
    }
}

// A textured level (noise of `spread`) run by one worker, with the hole
// [x0, x1) x [y0, y1).
photo::MultiScaleRefinement& HoleLevel(Level& level, unsigned seed, int spread, int x0, int y0, int x1, int y1) {
  std::mt19937 rng(seed);
  level.Noise(rng, spread);
  level.Bind();
  v5_search_test::UseThreads(level.r, 1);
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) level.Hole(x, y) = 255;
  return level.r;
}

enum class Job { kMeanShift, kMeanShiftSelected, kAverage, kTwoColour };

void RunJob(Level& level, Job job) {
  photo::MultiScaleRefinement& r = level.r;
  uint8_t* planes[3] = {level.Origin(0), level.Origin(1), level.Origin(2)};
  switch (job) {
    case Job::kMeanShift:
    case Job::kMeanShiftSelected: r.UpdateByMeanShift(planes, &r.m_BlockSet, false); break;
    case Job::kAverage:
    case Job::kTwoColour:
      V5_SETTING(r, nBoundarySmoothMode, nBoundarySmoothing) = job == Job::kAverage ? 1 : 2;
      r.SmoothMotionBoundary(planes, &r.m_BlockSet);
      break;
  }
}

// A textured level, a hole and small random offsets: only hole pixels
// (selected pixels in pass kind 1) change.
TEST(V5Voting, PixelsOutsideTheMaskNeverChange) {
  for (const Job job : {Job::kMeanShift, Job::kMeanShiftSelected, Job::kAverage, Job::kTwoColour}) {
    SCOPED_TRACE(int(job));
    Level level(48, 40);
    std::mt19937 rng(7);
    level.Noise(rng, 30);
    level.Bind();
    photo::MultiScaleRefinement& r = level.r;
    v5_search_test::UseThreads(r, 1);
    std::vector<uint8_t> selected(size_t(level.H * level.MS), 0);
    for (int y = 10; y < 30; ++y)
      for (int x = 12; x < 36; ++x) {
        level.Hole(x, y) = 255;
        if (x < 24) selected[size_t(y * level.MS + x)] = 255;
      }
    if (job == Job::kMeanShiftSelected) r.m_nFillPass = 1, r.m_pSelectedMap = selected.data();
    SmallOffsets(level, rng);
    EdgeMap edges(level, 40);
    const std::vector<uint8_t> copy[3] = {level.plane[0], level.plane[1], level.plane[2]};
    RunJob(level, job);
    int changedOutside = 0, changedInside = 0;
    for (int c = 0; c < 3; ++c)
      for (int y = -refinement_test::kPad; y < level.H + refinement_test::kPad; ++y)
        for (int x = -refinement_test::kPad; x < level.W + refinement_test::kPad; ++x) {
          const size_t at = size_t((y + refinement_test::kPad) * level.PS + x + refinement_test::kPad);
          const bool changed = level.plane[c][at] != copy[c][at];
          const bool inside = x >= 0 && y >= 0 && x < level.W && y < level.H &&
                              (job == Job::kMeanShiftSelected ? selected[size_t(y * level.MS + x)] != 0
                                                              : level.Hole(x, y) != 0);
          (inside ? changedInside : changedOutside) += changed;
        }
    EXPECT_EQ(changedOutside, 0);
    EXPECT_GT(changedInside, 0);
    r.m_pBoundarySmoothEdgeMap = nullptr;
    r.m_pSelectedMap = nullptr;
  }
}

// Every block points outside the level: no pixel has a sample.
TEST(V5Voting, NoUsableSampleKeepsThePixel) {
  for (const Job job : {Job::kMeanShift, Job::kAverage, Job::kTwoColour}) {
    SCOPED_TRACE(int(job));
    Level level;
    std::mt19937 rng(3);
    level.Noise(rng, 200);
    level.Bind();
    v5_search_test::UseThreads(level.r, 1);
    for (int y = 5; y < 35; ++y)
      for (int x = 5; x < 35; ++x) level.Hole(x, y) = 255;
    for (int y = 0; y < level.H; ++y)
      for (int x = 0; x < level.W; ++x) level.At(x, y)->SetOffset(int16_t(x < 20 ? 100 : -100), 0);
    EdgeMap edges(level, 0);
    const std::vector<uint8_t> copy = level.plane[0];
    RunJob(level, job);
    EXPECT_EQ(level.plane[0], copy);
    level.r.m_pBoundarySmoothEdgeMap = nullptr;
  }
}

// The two-colour form at (kPx, kPy), colour 50: the blocks within one
// pixel of it give colour 100, the others of the widest window colour 200.
// From an edge value of 128 up the 3 x 3 window sees 100 only; below it
// the window takes in 200 too.
TEST(V5Voting, EdgeMapChoosesTheWindow) {
  struct Row {
    int edge;
    bool nearOnly;
  };
  const Row rows[] = {{0, false}, {64, false}, {127, false}, {128, true}, {200, true}, {255, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.edge);
    Level level;
    Uniform(level, 100);
    for (int y = 0; y < level.H; ++y) level.Px(0, 35, y) = level.Px(1, 35, y) = level.Px(2, 35, y) = 200;
    level.Bind();
    photo::MultiScaleRefinement& r = level.r;
    level.Hole(kPx, kPy) = 255;
    for (int c = 0; c < 3; ++c) level.Px(c, kPx, kPy) = 50;
    for (int y = 0; y < level.H; ++y)
      for (int x = 0; x < level.W; ++x) {
        const bool nearP = std::abs(x - kPx) <= 1 && std::abs(y - kPy) <= 1;
        level.At(x, y)->SetOffset(int16_t(nearP ? -10 : 35 - kPx), 0);
      }
    EdgeMap edges(level, uint8_t(row.edge));
    std::vector<float> work(496 + 16);
    float* aligned = reinterpret_cast<float*>((reinterpret_cast<uintptr_t>(work.data()) + 15) & ~uintptr_t(15));
    uint8_t* planes[3] = {level.Origin(0), level.Origin(1), level.Origin(2)};
    static constexpr int32_t kSides[6] = {11, 11, 9, 7, 5, 3};
    r.SmoothMotionBoundaryPixel2(planes, &r.m_BlockSet, kPx, kPy, aligned, kSides);
    const int v = level.Px(1, kPx, kPy);
    if (row.nearOnly) {
      EXPECT_EQ(v, 100);
    } else {
      EXPECT_GT(v, 100);
      EXPECT_LT(v, 200);
    }
    r.m_pBoundarySmoothEdgeMap = nullptr;
  }
}

// Uniform samples (spread 0) pull the pixel fully to their colour, for
// any spread scale, 0 and below counting as 1.
TEST(V5Voting, SpreadScaleAtOrBelowZeroCountsAsOne) {
  for (const int spread : {30, 1, 0, -5}) {
    SCOPED_TRACE(spread);
    Level level;
    Uniform(level, 100);
    level.Bind();
    photo::MultiScaleRefinement& r = level.r;
    v5_search_test::UseThreads(r, 1);
    V5_SETTING(r, nMotionBoundaryThreshold, nMotionBoundaryValue) = spread;
    level.Hole(kPx, kPy) = 255;
    for (int c = 0; c < 3; ++c) level.Px(c, kPx, kPy) = 50;
    for (int y = 0; y < level.H; ++y)
      for (int x = 0; x < level.W; ++x) level.At(x, y)->SetOffset(-10, 0);
    EdgeMap edges(level, 0);
    RunJob(level, Job::kTwoColour);
    EXPECT_EQ(level.Px(0, kPx, kPy), 100);
    r.m_pBoundarySmoothEdgeMap = nullptr;
  }
}

// Mode 1: the blocks' weights weigh the colours their offsets give the
// pixel: weight 1 on colour 0 and 3 on colour 200 give 150; the blocks
// pointing outside the level do not count.
TEST(V5Voting, WeightedAverage) {
  Level level;
  Uniform(level, 0);
  for (int y = 0; y < level.H; ++y) level.Px(0, 30, y) = 200;
  level.Bind();
  photo::MultiScaleRefinement& r = level.r;
  level.Hole(kPx, kPy) = 255;
  level.Px(0, kPx, kPy) = 77;
  for (int y = 0; y < level.H; ++y)
    for (int x = 0; x < level.W; ++x) level.At(x, y)->SetOffset(100, 0);
  Block* a = level.At(kPx - 2, kPy + 1);
  Block* b = level.At(kPx + 1, kPy - 2);
  a->SetOffset(-5, 0), a->fWeight = 1.0f;
  b->SetOffset(10, 0), b->fWeight = 3.0f;
  level.At(kPx + 3, kPy)->SetOffset(10, 0);  // outside the 5 x 5 window
  level.At(kPx + 3, kPy)->fWeight = 100.0f;
  uint8_t* planes[3] = {level.Origin(0), level.Origin(1), level.Origin(2)};
  r.SmoothMotionBoundaryPixel(planes, &r.m_BlockSet, kPx, kPy);
  EXPECT_EQ(level.Px(0, kPx, kPy), 150);
  EXPECT_EQ(level.Px(1, kPx, kPy), 0);
}

// Modes other than 1 and 2: the job still takes its buffer (a failed one
// is reported) and changes no pixel.
TEST(V5Voting, OtherModesChangeNothing) {
  for (const int mode : {0, 3, -1}) {
    SCOPED_TRACE(mode);
    Level level;
    photo::MultiScaleRefinement& r = HoleLevel(level, 5, 200, 5, 5, 35, 35);
    V5_SETTING(r, nBoundarySmoothMode, nBoundarySmoothing) = mode;
    for (int y = 0; y < level.H; ++y)
      for (int x = 0; x < level.W; ++x) level.At(x, y)->SetOffset(3, 2);
    const std::vector<uint8_t> copy = level.plane[2];
    uint8_t* planes[3] = {level.Origin(0), level.Origin(1), level.Origin(2)};
    r.SmoothMotionBoundaryThreadKernel(planes, &r.m_BlockSet, 0, 1);
    EXPECT_EQ(level.plane[2], copy);
    engutil::g_memory_manager.FreeUnused();
    failalloc::FailAfter(0, [](size_t size) { return size == 1984u + 32u; });
    EXPECT_THROW(r.SmoothMotionBoundaryThreadKernel(planes, &r.m_BlockSet, 0, 1), std::bad_alloc);
    EXPECT_TRUE(failalloc::Failed());
    failalloc::FailNone();
  }
}

// Job 7's buffer holds every vote of the window the mean shift gathers,
// also for an even window side (4 W^2 floats alone would be too few; the
// address sanitizer build checks the writes).
TEST(V5Voting, MeanShiftBufferFitsEvenWindows) {
  for (const int window : {10, 12, 11, 1}) {
    SCOPED_TRACE(window);
    Level level(48, 40);
    photo::MultiScaleRefinement& r = HoleLevel(level, 9, 30, 12, 10, 36, 30);
    V5_SETTING(r, nMeanShiftWindow, nMeanShiftWindow) = window;
    std::mt19937 rng(9);
    SmallOffsets(level, rng);
    const std::vector<uint8_t> before = level.plane[0];
    RunJob(level, Job::kMeanShift);
    if (window > 1) {
      EXPECT_NE(level.plane[0], before);
    }
  }
}

// Jobs 7 and 8 (both modes) on a textured level with random offsets: the
// bytes of one worker and of eight are equal.
std::vector<uint8_t> RunWith(int workers, Job job) {
  multiscale_test::ThreadNumber count(workers);
  engutil::PThreadPool pool;
  pool.CreateThread(3, 0);
  Level level(56, 48);
  std::mt19937 rng(11);
  level.Noise(rng, 30);
  level.Bind();
  photo::MultiScaleRefinement& r = level.r;
  EXPECT_EQ(r.m_nThreadNumber, workers);
  r.SetThreadPool(&pool);
  for (int y = 8; y < 40; ++y)
    for (int x = 10; x < 46; ++x) level.Hole(x, y) = 255;
  std::uniform_int_distribution<int> o(-20, 20), cost(0, 1 << 14);
  for (int y = 0; y < level.H; ++y)
    for (int x = 0; x < level.W; ++x) {
      Block* b = level.At(x, y);
      b->SetOffset(int16_t(o(rng)), int16_t(o(rng)));
      b->SetDistance(uint32_t(cost(rng)));
    }
  EdgeMap edges(level, 0);
  for (int y = 0; y < level.H; ++y)
    for (int x = 0; x < level.W; ++x) edges.map[size_t(y * level.MS + x)] = uint8_t((x * 37 + y * 11) & 255);
  const std::vector<uint8_t> before = level.plane[0];
  RunJob(level, job);
  EXPECT_NE(level.plane[0], before);
  r.m_pBoundarySmoothEdgeMap = nullptr;
  std::vector<uint8_t> out;
  for (const auto& p : level.plane) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(V5Voting, SameBytesFromOneAndEightWorkers) {
  for (const Job job : {Job::kMeanShift, Job::kAverage, Job::kTwoColour}) {
    SCOPED_TRACE(int(job));
    EXPECT_EQ(RunWith(1, job), RunWith(8, job));
  }
}

}  // namespace
