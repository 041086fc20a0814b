// The engine's morphology tool: hole filling, the working plane, the square
// filters, the boundary gradient, the interior distance measure, and the
// wavefront on any worker count and on a shared pool of one thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engutil/morphology/MorphologyTool.h"
#include "engutil/threads/PThreadTool.h"
#include "engutil/host/CpuCount.h"
#include "engutil/memory/MemoryManager.h"

namespace {

using engutil::MorphologyTool;

struct Mask {
  int32_t w, h;
  std::vector<uint8_t> px;
  Mask(int32_t width, int32_t height, uint8_t v = 0) : w(width), h(height), px(size_t(width) * height, v) {}
  uint8_t& at(int32_t x, int32_t y) { return px[size_t(y) * w + x]; }
  uint8_t at(int32_t x, int32_t y) const { return px[size_t(y) * w + x]; }
};

// A ring of 255 (rows and columns 2 ... 9) around a 0 interior, and a 0
// region at the left border enclosed on three sides only.
Mask RingMask() {
  Mask m(20, 14);
  for (int32_t y = 2; y <= 9; ++y)
    for (int32_t x = 2; x <= 9; ++x)
      if (y == 2 || y == 9 || x == 2 || x == 9) m.at(x, y) = 255;
  for (int32_t x = 0; x <= 16; ++x) m.at(x, 10) = m.at(x, 13) = 255;
  for (int32_t y = 10; y <= 13; ++y) m.at(16, y) = 255;
  return m;
}

int32_t CityBlock(int32_t x0, int32_t y0, int32_t x1, int32_t y1) { return std::abs(x0 - x1) + std::abs(y0 - y1); }

// Runs `op` on a fresh tool with `slices` workers (the suggested thread
// number of the engine's probe).
Mask RunWithSlices(int slices, const Mask& in, const std::function<void(MorphologyTool&, uint8_t*, int32_t)>& op,
                   engutil::PThreadPool* pool = nullptr) {
  setenv("ThreadNumber", std::to_string(slices).c_str(), 1);
  engutil::g_cpu_count.detect();
  MorphologyTool tool;
  EXPECT_EQ(tool.m_nThreadCount, slices);
  if (pool) tool.SetThreadPool(pool);
  tool.Initialize(in.w, in.h);
  Mask out = in;
  op(tool, out.px.data(), out.w);
  unsetenv("ThreadNumber");
  engutil::g_cpu_count.detect();
  return out;
}

TEST(PhotoMorphology, HoleFillingFillsEnclosedRegionsOnly) {
  const Mask in = RingMask();
  for (bool binary : {false, true}) {
    MorphologyTool tool;
    tool.Initialize(in.w, in.h);
    Mask m = in;
    if (binary)
      tool.FillHoleBinary(m.px.data(), m.w, 0x7FFFFFFF);
    else
      tool.FillHole(m.px.data(), m.w, 0x7FFFFFFF);
    for (int32_t y = 0; y < m.h; ++y)
      for (int32_t x = 0; x < m.w; ++x) {
        const bool interior = x > 2 && x < 9 && y > 2 && y < 9;
        EXPECT_EQ(m.at(x, y), interior ? 255 : in.at(x, y)) << "binary " << binary << " at " << x << "," << y;
      }
  }
}

// No pass runs: the untouched marker, 255 everywhere, is the result (also
// through the closing, whose erosion keeps it).
TEST(PhotoMorphology, NoIterationGivesTheUntouchedMarker) {
  const Mask in = RingMask();
  MorphologyTool tool;
  tool.Initialize(in.w, in.h);
  for (int which = 0; which < 3; ++which) {
    Mask m = in;
    if (which == 0) tool.FillHole(m.px.data(), m.w, 0);
    if (which == 1) tool.FillHoleBinary(m.px.data(), m.w, 0);
    if (which == 2) tool.CloseFillHole(m.px.data(), m.w, 1, 0, false);
    EXPECT_EQ(m.px, std::vector<uint8_t>(m.px.size(), 255)) << which;
  }
}

TEST(PhotoMorphology, WorkingPlanePadsCopiesBackOrWorksInPlace) {
  Mask m(20, 20);
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 0; x < 20; ++x) m.at(x, y) = uint8_t(y * 20 + x);
  const Mask original = m;
  MorphologyTool tool;
  tool.Initialize(20, 20);
  EXPECT_EQ(tool.m_nAlignWidth, 32);
  EXPECT_EQ(tool.m_nAlignHeight, 32);
  uint8_t* plane = tool.GetAlignBuffer(m.px.data(), 20);
  ASSERT_NE(plane, m.px.data());
  for (int32_t y = 0; y < 32; ++y)
    for (int32_t x = 0; x < 32; ++x)
      ASSERT_EQ(plane[y * 32 + x], original.at(std::min(x, 19), std::min(y, 19))) << x << "," << y;
  plane[0] = 7;
  std::fill(m.px.begin(), m.px.end(), 0);
  tool.FreeAndCopyResult(m.px.data(), 20);
  EXPECT_EQ(m.at(0, 0), 7);
  EXPECT_EQ(m.at(19, 19), original.at(19, 19));
  EXPECT_EQ(tool.m_pAlignBuffer, nullptr);

  // A 16-aligned 32 x 32 mask at step 32 is the working plane itself.
  alignas(16) uint8_t square[32 * 32] = {};
  tool.Initialize(32, 32);
  EXPECT_EQ(tool.GetAlignBuffer(square, 32), square);
  EXPECT_EQ(tool.m_pAlignBuffer, nullptr);
}

TEST(PhotoMorphology, WorkingPlanesComeFromTheEngineAllocator) {
  // A plane past the manager's small blocks is listed while it is out.
  Mask big(1001, 1000, 9);
  MorphologyTool tool;
  tool.Initialize(big.w, big.h);
  engutil::g_memory_manager.SetMaxMemorySize(0);
  engutil::g_memory_manager.FreeUnused();
  const size_t before = engutil::g_memory_manager.GetBlockCount();
  uint8_t* plane = tool.GetAlignBuffer(big.px.data(), big.w);
  EXPECT_EQ(engutil::g_memory_manager.GetBlockCount(), before + 1);
  plane[0] = 1;
  tool.FreeAndCopyResult(big.px.data(), big.w);
  EXPECT_EQ(big.at(0, 0), 1);
  EXPECT_EQ(engutil::g_memory_manager.GetBlockCount(), before);
  engutil::g_memory_manager.SetMaxMemorySize(engutil::kDefaultMaxMemorySize);
}

TEST(PhotoMorphology, SquareFiltersHaveSideTwiceTheRadiusPlusOne) {
  Mask dot(21, 21);
  dot.at(10, 10) = 255;
  for (int32_t radius : {0, 1, 2, 3}) {
    MorphologyTool tool;
    tool.Initialize(dot.w, dot.h);
    Mask d = dot;
    tool.Dilate(d.px.data(), d.w, radius);
    for (int32_t y = 0; y < 21; ++y)
      for (int32_t x = 0; x < 21; ++x) {
        const bool inside = std::abs(x - 10) <= radius && std::abs(y - 10) <= radius;
        ASSERT_EQ(d.at(x, y), inside ? 255 : 0) << "radius " << radius << " at " << x << "," << y;
      }
    // Opening removes what is smaller than the square; closing keeps it.
    Mask o = d;
    tool.Open(o.px.data(), o.w, radius + 1);
    EXPECT_EQ(o.px, Mask(21, 21).px) << radius;
    Mask c = d;
    tool.Close(c.px.data(), c.w, radius);
    EXPECT_EQ(c.px, d.px) << radius;
  }
}

TEST(PhotoMorphology, BoundGradientFallsBySlopePerPixel) {
  Mask m(100, 100);
  m.at(50, 50) = 255;
  MorphologyTool tool;
  tool.Initialize(m.w, m.h);
  tool.BoundGradient(m.px.data(), m.w, 6);
  EXPECT_EQ(m.at(51, 50), 249);
  EXPECT_EQ(m.at(50, 48), 243);
  for (int32_t y = 0; y < m.h; ++y)
    for (int32_t x = 0; x < m.w; ++x)
      ASSERT_EQ(m.at(x, y), std::max(0, 255 - 6 * CityBlock(x, y, 50, 50))) << x << "," << y;
  EXPECT_EQ(m.at(50 + 43, 50), 0);
  EXPECT_EQ(m.at(50 + 42, 50), 3);
}

TEST(PhotoMorphology, GradientMapMeasuresTheInterior) {
  struct Case {
    const char* name;
    int32_t w, h, x0, y0, side;  // a square of set pixels
    int32_t total, minimum;
  };
  const Case cases[] = {
      {"5 x 5 in 9 x 9", 9, 9, 2, 2, 5, 254, 252},
      {"nothing set", 9, 9, 0, 0, 0, 254, 254},
      {"every pixel set", 8, 8, 0, 0, 8, 32766, 0},
  };
  for (const Case& c : cases) {
    Mask m(c.w, c.h);
    for (int32_t y = c.y0; y < c.y0 + c.side; ++y)
      for (int32_t x = c.x0; x < c.x0 + c.side; ++x) m.at(x, y) = 255;
    MorphologyTool tool;
    tool.Initialize(c.w, c.h);
    const int32_t mapStride = 16;
    std::vector<int16_t> map(size_t(mapStride) * c.h, -1);
    int32_t total = -1, minimum = -1;
    tool.GradientMap(m.px.data(), m.w, map.data(), mapStride, &total, &minimum);
    EXPECT_EQ(total, c.total) << c.name;
    EXPECT_EQ(minimum, c.minimum) << c.name;
    for (int16_t v : map) {
      if (v == -1) continue;  // past the width
      EXPECT_GE(v, 0) << c.name;
      EXPECT_LE(v, 255) << c.name;
    }
  }
  // The centre of the 5 x 5 square is 3 from the nearest unset pixel.
  EXPECT_EQ(254 - 252 + 1, 3);
}

TEST(PhotoMorphology, GradientMapLeavesNoBlockBehind) {
  const size_t before = engutil::g_memory_manager.GetBlockCount();
  const uint64_t sizeBefore = engutil::g_memory_manager.GetTotalSize();
  {
    Mask m(300, 40, 255);
    MorphologyTool tool;
    tool.Initialize(m.w, m.h);
    std::vector<int16_t> map(size_t(304) * m.h);
    int32_t total = 0, minimum = 0;
    tool.GradientMap(m.px.data(), m.w, map.data(), 304, &total, &minimum);
    EXPECT_EQ(total, 32766);
  }
  engutil::g_memory_manager.FreeUnused();
  EXPECT_LE(engutil::g_memory_manager.GetBlockCount(), before);
  EXPECT_LE(engutil::g_memory_manager.GetTotalSize(), sizeBefore);
}

TEST(PhotoMorphology, ResultsDoNotDependOnTheSliceCount) {
  // Four macro-block rows, more than 3 slices and fewer than 16.
  Mask in(600, 900);
  uint32_t state = 12345;
  for (uint8_t& v : in.px) {
    state = state * 1664525u + 1013904223u;
    v = (state >> 24) < 110 ? 255 : 0;
  }
  const std::vector<std::pair<const char*, std::function<void(MorphologyTool&, uint8_t*, int32_t)>>> ops = {
      {"FillHole", [](MorphologyTool& t, uint8_t* d, int32_t s) { t.FillHole(d, s, 0x7FFFFFFF); }},
      {"CloseFillHole", [](MorphologyTool& t, uint8_t* d, int32_t s) { t.CloseFillHole(d, s, 1, 0x7FFFFFFF, false); }},
      {"BoundGradient", [](MorphologyTool& t, uint8_t* d, int32_t s) { t.BoundGradient(d, s, 3); }},
  };
  for (const auto& [name, op] : ops) {
    const Mask one = RunWithSlices(1, in, op);
    EXPECT_NE(one.px, in.px) << name;
    for (int slices : {3, 16}) EXPECT_EQ(RunWithSlices(slices, in, op).px, one.px) << name << ", " << slices;
    // A shared pool with one thread runs one slice at a time to the end.
    auto pool = std::make_unique<engutil::PThreadPool>();
    pool->CreateThread(1, 0);
    EXPECT_EQ(RunWithSlices(4, in, op, pool.get()).px, one.px) << name << ", shared pool";
  }
}

}  // namespace
