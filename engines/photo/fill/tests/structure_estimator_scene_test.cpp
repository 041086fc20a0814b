// Whole estimates: a picture without edges, a horizontal edge crossing a
// 40 x 20 hole (facing units pair, the hole row decays about 1 % a pixel
// along the edge and 8 % a pixel away from it), 4 x 4 planes (too small
// for the smoothing: their own gradients, whatever the scratch memory
// held), a cancelled run and an empty level.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "photo/fill/StructureEstimator.h"
#include "engutil/memory/MemoryManager.h"
#include "photo/base/AmbrelThreads.h"
#include "structure_fixture.h"

namespace {

using photo::FillPoint;
using photo::StructureEstimator;
using structure_test::Estimate;
using structure_test::EstimateLevel;
using structure_test::Level;
using Unit = StructureEstimator::StructureUnit;

TEST(StructureEstimatorScene, NoEdgeNextToTheHole) {
  engutil::PThreadPool pool;
  pool.CreateThread(2, 0);
  Level level(48, 40, 48);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 48; ++x) level.SetColour(x, y, 90, 120, 30);
  // Inside the hole anything may stand: the ring does not see it.
  for (int y = 16; y < 24; ++y)
    for (int x = 18; x < 30; ++x) level.SetColour(x, y, (x * 53) % 256, 7, 250);
  level.Hole(14, 12, 33, 27);
  StructureEstimator e;
  const Estimate r = EstimateLevel(level, e, &pool);
  EXPECT_TRUE(r.units.empty());
  EXPECT_FALSE(r.drawn);
  EXPECT_EQ(std::count(r.connected.begin(), r.connected.end(), 0), long(r.connected.size()));
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 48; ++x) EXPECT_EQ(r.map[y * 48 + x], 0) << x << "," << y;
}

// 100 x 60: dark above row 30, bright below; the hole 30 ... 69 x 20 ... 39,
// its ring columns 28 and 71. The smoothed edge is strongest on rows 29 and 30.
Level EdgeLevel() {
  Level level(100, 60, 112);
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 100; ++x) level.SetColour(x, y, y < 30 ? 10 : 250, y < 30 ? 20 : 240, y < 30 ? 10 : 230);
  level.Hole(30, 20, 69, 39);
  return level;
}

TEST(StructureEstimatorScene, HorizontalEdgeAcrossTheHole) {
  engutil::PThreadPool pool;
  pool.CreateThread(3, 0);
  const Level level = EdgeLevel();
  const int stride = level.stride;

  // The units as the ring gives them, before pairing.
  StructureEstimator steps;
  level.Attach(steps);
  std::vector<uint8_t> smoothedBytes[3];
  uint8_t* smoothed[3];
  for (int p = 0; p < 3; ++p) {
    smoothedBytes[p].assign(size_t(60) * stride, 0);
    smoothed[p] = smoothedBytes[p].data();
  }
  steps.SmoothPlanes(smoothed);
  std::vector<int16_t> gy(size_t(60) * stride), gxn(size_t(60) * stride);
  steps.ComputeGradients(smoothed, gy.data(), gxn.data(), stride);
  steps.BuildStructureUnits(gy.data(), gxn.data(), stride);
  const std::vector<Unit> built = steps.units;
  ASSERT_GE(built.size(), 4u);
  for (const Unit& u : built) {
    EXPECT_TRUE(u.x == 28 || u.x == 71) << u.x << "," << u.y;
    EXPECT_GE(u.y, 26);
    EXPECT_LE(u.y, 33);
    EXPECT_EQ(u.dy, 0) << "along the row at " << u.x << "," << u.y;
  }

  StructureEstimator e;
  const Estimate r = EstimateLevel(level, e, &pool);
  ASSERT_EQ(r.units.size(), built.size());

  // Each strong unit pairs across the hole; on the two rows of the edge
  // itself with the unit facing it on its row, at the geometric mean of
  // their lengths.
  int strongest = 0;
  for (size_t i = 0; i < built.size(); ++i) {
    const float length = std::hypot(float(built[i].dx), float(built[i].dy));
    if (length < 10.0f) continue;
    const Unit& u = r.units[i];
    ASSERT_GE(u.partner, 0) << u.x << "," << u.y;
    const Unit& facing = built[size_t(u.partner)];
    EXPECT_NE(facing.x, u.x) << u.x << "," << u.y;
    EXPECT_EQ(u.pairStrength, StructureEstimator::GetConnectedStrength(built[i], facing));
    if (u.y == 29 || u.y == 30) {
      EXPECT_EQ(facing.y, u.y);
      EXPECT_NEAR(u.pairStrength, std::sqrt(length * std::hypot(float(facing.dx), float(facing.dy))), 0.5)
          << u.x << "," << u.y;
    }
    if (u.x == 28 && u.pairStrength > r.units[size_t(strongest)].pairStrength) strongest = int(i);
  }
  const int edgeRow = r.units[size_t(strongest)].y;
  int lastUnitRow = 0;
  for (const Unit& u : r.units)
    if (u.length >= 10.0f) lastUnitRow = std::max<int>(lastUnitRow, u.y);
  ASSERT_LE(lastUnitRow + 5, 39);

  auto at = [&](int x, int y) { return double(r.map[size_t(y) * stride + x]); };
  // Along the edge row the left units' strength falls 1 % a pixel; rows
  // below every unit lose 8 % a row. Spans of several pixels keep the byte
  // rounding well below the tolerance.
  const double along = std::pow(at(40, edgeRow) / at(30, edgeRow), 1.0 / 10);
  EXPECT_NEAR(along, 1 / 1.01, 0.005 / 1.01);
  const double across = std::pow(at(30, lastUnitRow + 5) / at(30, lastUnitRow + 1), 1.0 / 4);
  EXPECT_NEAR(across, std::pow(1.01, -8), 0.005 * std::pow(1.01, -8));
  // Down a hole column the edge row is the brightest.
  for (int y = 20; y < 40; ++y) EXPECT_LE(at(35, y), at(35, edgeRow)) << y;

  // Outside the hole the map is the gradient magnitude.
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 100; ++x) {
      if (level.InHole(x, y)) continue;
      const size_t i = size_t(y) * stride + x;
      const int magnitude = std::min(int(std::lround(std::hypot(float(gy[i]), float(gxn[i])))), 255);
      ASSERT_EQ(r.map[i], magnitude) << x << "," << y;
    }
  EXPECT_GT(at(10, 29), 100);
  EXPECT_EQ(at(10, 10), 0);

  // The connected map joins the facing units across the hole.
  EXPECT_TRUE(r.drawn);
  EXPECT_EQ(r.connected[size_t(edgeRow) * stride + 50], 255);
  EXPECT_EQ(r.connected[size_t(20) * stride + 50], 0);
  EXPECT_EQ(r.connected[size_t(edgeRow) * stride + 90], 0);
}

TEST(StructureEstimatorScene, SmallPlanesUseTheirOwnGradientsWhateverTheScratchHeld) {
  // 4 x 4 with a step between columns 1 and 2 (colour distance 173) and no
  // hole: the interior 2 x 2 of the map is 173, the border 0. The planes
  // are 1024 bytes apart, so the smoothed planes are pooled blocks, taken
  // again from blocks freed just before with different contents.
  engutil::PThreadPool pool;
  pool.CreateThread(2, 0);
  Level level(4, 4, 1024);
  for (int y = 0; y < 4; ++y)
    for (int x = 2; x < 4; ++x) level.SetColour(x, y, 100, 100, 100);
  for (const int pattern : {37, 91}) {
    std::vector<void*> scratch;
    for (int i = 0; i < 3; ++i) {
      auto* block = static_cast<uint8_t*>(engutil::g_memory_manager.AlignedMalloc(4 * 1024, 32));
      for (int b = 0; b < 4 * 1024; ++b) block[b] = uint8_t(b * pattern);
      scratch.push_back(block);
    }
    for (void* block : scratch) engutil::g_memory_manager.AlignedFree(block);
    StructureEstimator e;
    const Estimate r = EstimateLevel(level, e, &pool);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) {
        const bool inner = x >= 1 && x <= 2 && y >= 1 && y <= 2;
        EXPECT_EQ(r.map[size_t(y) * 1024 + x], inner ? 173 : 0) << "pattern " << pattern << " at " << x << "," << y;
      }
    EXPECT_TRUE(r.units.empty());
  }
}

TEST(StructureEstimatorScene, CancelledRunLeavesTheClearedMapAndUnpairedUnits) {
  engutil::PThreadPool pool;
  pool.CreateThread(2, 0);
  const Level level = EdgeLevel();
  StructureEstimator e;
  e.SetCancelState(true);
  const Estimate r = EstimateLevel(level, e, &pool);
  EXPECT_FALSE(r.units.empty());
  for (const Unit& u : r.units) EXPECT_EQ(u.partner, -1);
  EXPECT_FALSE(r.drawn);
  for (size_t i = 0; i < r.map.size(); ++i)
    if (i % size_t(level.stride) < size_t(level.w)) {
      ASSERT_EQ(r.map[i], 0) << i;
    }

  // Cleared again, the next run paints.
  e.SetCancelState(false);
  const Estimate again = EstimateLevel(level, e, &pool);
  EXPECT_TRUE(again.drawn);
}

TEST(StructureEstimatorScene, EmptyLevelDoesNothing) {
  StructureEstimator e;
  const uint8_t* planes[3] = {nullptr, nullptr, nullptr};
  e.Initialize(planes, 0, 0, 0, nullptr, 0);
  uint8_t out = 7;
  e.GetStructureWithPrediction(&out, 0);
  EXPECT_EQ(out, 7);
  EXPECT_TRUE(e.units.empty());
  EXPECT_FALSE(e.GetConnectedMap(&out, 0));
}

}  // namespace
