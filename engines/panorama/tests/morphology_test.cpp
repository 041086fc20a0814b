// The morphology tool in the panorama engine's form: hole fills against a
// flood fill from the border, the round limit on a spiral, the start mask of
// InitializeFillHole, the caller's padding after a fill, the macro-block
// grid, refused calls and the worker count.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "FakeHost.h"
#include "MorphFixture.h"
#include "engutil/morphology/MorphologyTool.h"

namespace {

using namespace morphfix;
using engutil::MorphologyTool;

// 255 except the 0 pixels 4-connected to the border.
Plane FloodFilled(const Plane& in) {
  Plane out = Filled(in.w, in.h, 255);
  std::deque<std::pair<int, int>> todo;
  auto seed = [&](int x, int y) {
    if (in.at(x, y) == 0 && out.at(x, y) == 255) {
      out.at(x, y) = 0;
      todo.emplace_back(x, y);
    }
  };
  for (int x = 0; x < in.w; ++x) seed(x, 0), seed(x, in.h - 1);
  for (int y = 0; y < in.h; ++y) seed(0, y), seed(in.w - 1, y);
  while (!todo.empty()) {
    const auto [x, y] = todo.front();
    todo.pop_front();
    if (x > 0) seed(x - 1, y);
    if (y > 0) seed(x, y - 1);
    if (x + 1 < in.w) seed(x + 1, y);
    if (y + 1 < in.h) seed(x, y + 1);
  }
  return out;
}

Plane Ring(int size, int from, int to, bool gap) {
  Plane p = Filled(size, size, 0);
  for (int y = from; y <= to; ++y)
    for (int x = from; x <= to; ++x)
      if (y == from || y == to || x == from || x == to) p.at(x, y) = 255;
  if (gap) p.at(from, (from + to) / 2) = 0;
  return p;
}

// A one-pixel corridor of 0 in 255 winding inwards from the top border:
// down, right, up, left, down ... Each up or left leg after a down or right
// one needs one more round of the fill. `farEnd` is its innermost pixel.
Plane Spiral(int n, std::pair<int, int>* farEnd) {
  Plane p = Filled(n, n, 255);
  int x = 1, y = 0;
  p.at(x, y) = 0;
  const int dx[4] = {0, 1, 0, -1}, dy[4] = {1, 0, -1, 0};
  int length = n - 2;
  for (int leg = 0; length > 0; ++leg) {
    for (int i = 0; i < length; ++i) {
      x += dx[leg % 4];
      y += dy[leg % 4];
      p.at(x, y) = 0;
    }
    if (leg == 0) length -= 1;
    else if (leg % 2 == 0) length -= 2;
  }
  *farEnd = {x, y};
  return p;
}

TEST(PanoramaMorphology, HoleFillsAgainstAFloodFillFromTheBorder) {
  std::pair<int, int> farEnd;
  const Plane spiral = Spiral(40, &farEnd);
  Plane diagonal = Filled(12, 12, 255);
  diagonal.at(0, 0) = 0;
  diagonal.at(1, 1) = 0;  // meets the border's 0 only at a corner
  struct Case {
    const char* name;
    Plane in;
  } cases[] = {
      {"closed ring", Ring(30, 6, 20, false)},
      {"ring with a 4-connected gap", Ring(30, 6, 20, true)},
      {"diagonal step to the border", diagonal},
      {"spiral", spiral},
      {"random, two macro-block rows and columns", RandomMask(300, 300, 0.45, 7)},
  };
  for (const Case& c : cases) {
    for (Layout layout : {Layout::Copied, Layout::InPlace}) {
      if (layout == Layout::InPlace && c.in.h % 16 != 0) continue;
      const Plane got =
          RunOn(c.in, layout, [](MorphologyTool& t, uint8_t* d, int32_t s) { t.FillHole(d, s, INT_MAX); });
      EXPECT_EQ(Diff(got, FloodFilled(c.in)), "") << c.name << ", " << Name(layout);
    }
  }
  // Three rounds stop short of the spiral's far end; the limit of 0 runs no
  // round and gives the untouched marker, 255 everywhere.
  const Plane three = RunOn(spiral, Layout::Copied, [](MorphologyTool& t, uint8_t* d, int32_t s) { t.FillHole(d, s, 3); });
  EXPECT_EQ(three.at(farEnd.first, farEnd.second), 255);
  EXPECT_EQ(three.at(1, 0), 0);
  const Plane none = RunOn(spiral, Layout::Copied, [](MorphologyTool& t, uint8_t* d, int32_t s) { t.FillHole(d, s, 0); });
  EXPECT_EQ(Diff(none, Filled(spiral.w, spiral.h, 255)), "");
}

TEST(PanoramaMorphology, InitializeFillHoleStartsTheNextFillFromTheMask) {
  const Plane ring = Ring(30, 6, 20, false);
  CallerImage image(ring, Layout::Copied);
  MorphologyTool tool;
  // From 0 everywhere the reconstruction cannot rise above the image: the
  // hole stays. The start serves that one fill; the next starts from 255.
  const Plane zero = Filled(30, 30, 0);
  tool.InitializeFillHole(30, 30, zero.px.data(), 30);
  tool.FillHole(image.data(), image.stride(), INT_MAX);
  EXPECT_EQ(Diff(image.Read(), ring), "");
  tool.FillHole(image.data(), image.stride(), INT_MAX);
  EXPECT_EQ(Diff(image.Read(), FloodFilled(ring)), "");
  // Values above 0 start at 255: a start of 1s is a start of 255s.
  CallerImage again(ring, Layout::Copied);
  const Plane ones = Filled(30, 30, 1);
  tool.InitializeFillHole(30, 30, ones.px.data(), 30);
  tool.FillHole(again.data(), again.stride(), INT_MAX);
  EXPECT_EQ(Diff(again.Read(), FloodFilled(ring)), "");
}

// 100 columns in rows of 112 bytes on an aligned address: in place when the
// height is a multiple of 16, else through the aligned copy. Either way the
// bytes 100 ... 111 of each row end up holding the row's last pixel.
TEST(PanoramaMorphology, TheCallersPaddingHoldsEachRowsLastPixel) {
  using Call = void (*)(MorphologyTool&, uint8_t*, int32_t);
  const struct {
    const char* name;
    Call call;
  } ops[] = {
      {"fill", [](MorphologyTool& t, uint8_t* d, int32_t s) { t.FillHole(d, s, INT_MAX); }},
      {"three rounds", [](MorphologyTool& t, uint8_t* d, int32_t s) { t.FillHole(d, s, 3); }},
      {"binary fill", [](MorphologyTool& t, uint8_t* d, int32_t s) { t.FillHoleBinary(d, s, INT_MAX); }},
  };
  for (int height : {112, 100}) {
    for (const auto& op : ops) {
      const Plane in = RandomMask(100, height, 0.5, uint32_t(height));
      std::unique_ptr<uint8_t[], decltype(&std::free)> buffer(
          static_cast<uint8_t*>(std::aligned_alloc(16, size_t(112) * height)), &std::free);
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < 112; ++x) buffer[size_t(y) * 112 + x] = x < 100 ? in.at(x, y) : kSentinel;
      }
      MorphologyTool tool;
      tool.Initialize(100, height);
      op.call(tool, buffer.get(), 112);
      for (int y = 0; y < height; ++y) {
        const uint8_t* row = buffer.get() + size_t(y) * 112;
        for (int x = 100; x < 112; ++x)
          ASSERT_EQ(row[x], row[99]) << op.name << ", height " << height << ", row " << y << ", byte " << x;
      }
    }
  }
}

TEST(PanoramaMorphology, ThreeHundredSquareMakesTwoByTwoMacroBlocks) {
  const Plane in = RandomMask(300, 300, 0.4, 3);
  CallerImage image(in, Layout::Copied);
  MorphologyTool tool;
  tool.Initialize(300, 300);
  tool.FillHole(image.data(), image.stride(), INT_MAX);
  EXPECT_EQ(tool.m_nAlignWidth, 304);
  EXPECT_EQ(tool.m_nAlignHeight, 304);
  EXPECT_EQ(tool.m_nBlockRows, 2);
  EXPECT_EQ(tool.m_nBlockCols, 2);
}

TEST(PanoramaMorphology, RefusedCallsLeaveTheMaskAsItWas) {
  const Plane ring = Ring(30, 6, 20, false);
  const auto unchanged = [&](const char* name, auto&& call) {
    CallerImage image(ring, Layout::Copied);
    MorphologyTool tool;
    call(tool, image.data(), image.stride());
    EXPECT_EQ(Diff(image.Read(), ring), "") << name;
  };
  unchanged("before Initialize", [](MorphologyTool& t, uint8_t* d, int32_t s) { t.FillHole(d, s, INT_MAX); });
  unchanged("stride below the width", [](MorphologyTool& t, uint8_t* d, int32_t) {
    t.Initialize(30, 30);
    t.FillHole(d, 20, INT_MAX);
    t.BoundGradient(d, 20, 1);
    t.Close(d, 20, 2);
  });
  // InitializeClosing sets up the window operations only.
  unchanged("fill after InitializeClosing", [](MorphologyTool& t, uint8_t* d, int32_t s) {
    t.InitializeClosing(30, 30);
    t.FillHole(d, s, INT_MAX);
    t.BoundGradient(d, s, 1);
  });
}

TEST(PanoramaMorphology, InitializeClosingServesTheWindowOperations) {
  const Plane in = RandomMask(45, 37, 0.3, 11);
  const Plane want = RunOn(in, Layout::Copied, [](MorphologyTool& t, uint8_t* d, int32_t s) { t.Close(d, s, 3); });
  CallerImage image(in, Layout::Copied);
  MorphologyTool tool;
  tool.InitializeClosing(45, 37);
  tool.Close(image.data(), image.stride(), 3);
  EXPECT_EQ(Diff(image.Read(), want), "");
}

// CloseFillHole is the max filters, the fill and the min filters in turn;
// the binary and grey fills agree on masks of 0 and 255.
TEST(PanoramaMorphology, CloseFillHoleIsDilateFillErode) {
  const Plane in = RandomMask(70, 50, 0.35, 5);
  for (int size : {0, 3}) {
    const Plane want = RunOn(in, Layout::Copied, [size](MorphologyTool& t, uint8_t* d, int32_t s) {
      t.Dilate(d, s, size);
      t.FillHole(d, s, INT_MAX);
      t.Erode(d, s, size);
    });
    for (bool binary : {false, true}) {
      const Plane got = RunOn(in, Layout::Copied, [size, binary](MorphologyTool& t, uint8_t* d, int32_t s) {
        t.CloseFillHole(d, s, size, INT_MAX, binary);
      });
      EXPECT_EQ(Diff(got, want), "") << "size " << size << (binary ? ", binary" : ", grey");
    }
  }
}

TEST(PanoramaMorphology, GradientOfOnePixelFallsByTheCityBlockDistance) {
  Plane in = Filled(40, 40, 0);
  in.at(17, 22) = 255;
  const Plane got = RunOn(in, Layout::Copied, [](MorphologyTool& t, uint8_t* d, int32_t s) { t.BoundGradient(d, s, 1); });
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) ASSERT_EQ(got.at(x, y), 255 - std::abs(x - 17) - std::abs(y - 22)) << x << "," << y;
}

// One worker, or at least one when the thread count cannot be read, gives
// the bytes eight give.
TEST(PanoramaMorphology, TheWorkerCountDoesNotChangeTheResult) {
  const Plane in = RandomGrey(530, 520, 9);
  const auto run = [&](std::vector<fakehost::Answer> answers, int32_t wantWorkers) {
    fakehost::FakeHost host(std::move(answers));
    CallerImage image(in, Layout::Copied);
    MorphologyTool tool;
    EXPECT_EQ(tool.m_nThreadCount, wantWorkers);
    tool.Initialize(in.w, in.h);
    tool.FillHole(image.data(), image.stride(), 3);
    return image.Read();
  };
  const Plane eight = run({{"machdep.cpu.thread_count", 8}}, 8);
  EXPECT_EQ(Diff(run({{"machdep.cpu.thread_count", 1}}, 1), eight), "");
  EXPECT_EQ(Diff(run({}, 1), eight), "");
}

}  // namespace
