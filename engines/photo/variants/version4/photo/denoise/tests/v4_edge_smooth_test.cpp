// The version-4 edge smoother: its two tables, the Sobel codes and their
// threshold, the vote, the isolation test, the neighbour connections and
// the connectivity fill, the smoothed values, the blend's borders and
// strengths, the buffers' life and results that do not depend on the
// number of workers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "photo/denoise/EdgeSmooth.h"

namespace photo {
namespace {

struct Plane {
  int width, height, stride;
  std::vector<uint8_t> px;
  Plane(int w, int h, uint8_t fill = 0) : width(w), height(h), stride((w + 15) / 16 * 16 + 16), px(size_t(stride) * h, fill) {}
  uint8_t& at(int x, int y) { return px[size_t(y) * stride + x]; }
  uint8_t at(int x, int y) const { return px[size_t(y) * stride + x]; }
  uint8_t* row(int y) { return px.data() + size_t(y) * stride; }
};

Plane Random(int w, int h, unsigned seed) {
  Plane p(w, h);
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> d(0, 255);
  for (auto& v : p.px) v = uint8_t(d(random));
  return p;
}

// Smooth ramps, a few hard edges and noise: codes of every kind.
Plane Textured(int w, int h, unsigned seed) {
  Plane p(w, h);
  std::mt19937 random(seed);
  std::normal_distribution<double> noise(0.0, 6.0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      double v = 60 + 2.0 * x + (x + y > w / 2 ? 90 : 0) + ((x / 7 + y / 5) % 2 ? 40 : 0) + noise(random);
      p.at(x, y) = uint8_t(std::clamp(v, 0.0, 255.0));
    }
  return p;
}

Plane Smoothed(Plane in, int strength, bool refine = true, int workers = 2) {
  EdgeSmooth smooth(workers);
  smooth.Initialize(in.width, in.height);
  smooth.EdgeDirectionSmooth(in.px.data(), in.height, in.width, in.stride, strength, refine);
  smooth.Uninitialize();
  return in;
}

std::vector<uint8_t> SobelCodes(const Plane& in) {
  EdgeSmooth smooth(1);
  smooth.Initialize(in.width, in.height);
  const int mapStride = smooth.GetMapStride();
  std::vector<uint8_t> map(size_t(mapStride) * in.height, 0xEE);
  smooth.SobelEdgeDetector(in.px.data(), map.data(), in.width, in.height, in.stride, mapStride);
  return map;
}

TEST(V4EdgeSmoothTables, GradientAngleBins) {
  EdgeSmooth smooth(1);  // fills the tables
  // Quantised vertical component i, horizontal component j: pairs just
  // below and just above each bin edge, and the exact axes and diagonals.
  const struct {
    int i, j;
    uint8_t code;
  } cases[] = {{0, 0, 0},        {5, 0, 1},         {-5, 0, 1},       {0, 5, 16},       {0, -255, 16},
               {7, 7, 4},        {7, -7, 64},       {-7, 7, 64},      {255, 255, 4},    {181, 36, 1},
               {-186, -37, 2},   {223, 149, 2},     {-220, -147, 4},  {-147, -220, 4},  {-149, -223, 8},
               {37, 186, 8},     {-36, -181, 16},   {-36, 181, 16},   {37, -186, 32},   {-149, 223, 32},
               {-147, 220, 64},  {-220, 147, 64},   {-223, 149, 128}, {-186, 37, 128},  {-181, 36, 1}};
  for (const auto& c : cases)
    EXPECT_EQ(table_gradient_to_angle[c.i + 255][c.j + 255], c.code) << c.i << ", " << c.j;
  // Every row holds only codes, 0 only at the centre.
  for (int r = 0; r < 511; ++r)
    for (int c = 0; c < 511; ++c) {
      const uint8_t v = table_gradient_to_angle[r][c];
      ASSERT_TRUE(v != 0 ? (v & (v - 1)) == 0 : (r == 255 && c == 255)) << r << ", " << c;
    }
}

TEST(V4EdgeSmoothTables, NeighbourMasks) {
  EdgeSmooth smooth(1);
  enum : uint8_t { TL = 0x80, T = 0x40, TR = 0x20, L = 0x10, R = 0x08, BL = 0x04, B = 0x02, BR = 0x01 };
  uint8_t expected[256] = {};
  expected[1] = L | R;
  expected[2] = TR | L | R | BL;
  expected[4] = TR | BL;
  expected[8] = T | TR | BL | B;
  expected[16] = T | B;
  expected[32] = TL | T | B | BR;
  expected[64] = TL | BR;
  expected[128] = TL | L | R | BR;
  for (int i = 0; i < 256; ++i) EXPECT_EQ(table_direction_to_mask[i], expected[i]) << i;
}

TEST(V4EdgeSmooth, PlanesLeftUnchanged) {
  const struct {
    const char* name;
    Plane in;
  } cases[] = {{"narrower than 16", Random(15, 20, 1)},
               {"four rows", Random(40, 4, 2)},
               {"one row", Random(40, 1, 3)},
               {"flat", Plane(48, 24, 117)},
               {"vertical step 0 to 255", [] {
                  Plane p(48, 12, 0);
                  for (int y = 0; y < 12; ++y)
                    for (int x = 20; x < 48; ++x) p.at(x, y) = 255;
                  return p;
                }()}};
  for (const auto& c : cases) {
    const Plane out = Smoothed(c.in, 256);
    EXPECT_EQ(out.px, c.in.px) << c.name;
  }
}

TEST(V4EdgeSmooth, FlatPlaneMaps) {
  Plane in(48, 12, 90);
  EdgeSmooth smooth(2);
  smooth.Initialize(in.width, in.height);
  const int s = smooth.GetMapStride();
  std::vector<uint8_t> map(size_t(s) * in.height, 0xEE);
  smooth.SobelEdgeDetector(in.px.data(), map.data(), in.width, in.height, in.stride, s);
  for (int y = 0; y < in.height; ++y)
    for (int x = 0; x < 48; ++x) ASSERT_EQ(map[size_t(y) * s + x], 0) << x << ", " << y;
  smooth.SmoothEdgeDirection(in.px.data(), map.data(), in.height, in.width, in.stride, s, 256, false);
  for (int y = 2; y < in.height - 2; ++y)
    for (int x = 0; x < 48; ++x) {
      ASSERT_EQ(smooth.GetAnalysisMap()[size_t(y) * s + x], 0) << x << ", " << y;
      ASSERT_EQ(map[size_t(y) * s + x], 255) << x << ", " << y;
      ASSERT_EQ(smooth.GetSmoothMap()[size_t(y) * s + x], 90) << x << ", " << y;
    }
}

TEST(V4EdgeSmooth, SobelThresholdAndStep) {
  // A 3 x 3 patch at (10, 5) on 100: the top-left corner adds a to Gx and
  // Gy, the left middle adds 2b to Gx, the top middle 2c to Gy.
  const struct {
    const char* name;
    int a, b, c;
    uint8_t code;
  } cases[] = {{"Gx 60, Gy 0: 3600", 0, 30, 0, 0},
               {"Gx 59, Gy 11: 3602", 1, 29, 5, 8},
               {"Gx 60, Gy 2: 3604", 0, 30, 1, 16},
               {"Gx 0, Gy 62", 0, 0, 31, 1}};
  for (const auto& c : cases) {
    Plane in(32, 12, 100);
    in.at(9, 4) = uint8_t(100 + c.a);
    in.at(9, 5) = uint8_t(100 + c.b);
    in.at(10, 4) = uint8_t(100 + c.c);
    const std::vector<uint8_t> map = SobelCodes(in);
    EXPECT_EQ(map[size_t(5) * 32 + 10], c.code) << c.name;
  }
  // A vertical step between columns 19 and 20: Gx = -1020, Gy = 0 there.
  Plane step(40, 8, 0);
  for (int y = 0; y < 8; ++y)
    for (int x = 20; x < 40; ++x) step.at(x, y) = 255;
  const std::vector<uint8_t> map = SobelCodes(step);
  const int s = 48;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 32; ++x) ASSERT_EQ(map[size_t(y) * s + x], (x == 19 || x == 20) ? 16 : 0) << x << ", " << y;
    // Columns from the width rounded down to 16 are not written.
    for (int x = 32; x < 40; ++x) ASSERT_EQ(map[size_t(y) * s + x], 0xEE) << x << ", " << y;
  }
}

// A 16 x 5 direction map: only row 2 is analysed; the pixel at (5, 2) and
// its eight neighbours are set.
TEST(V4EdgeSmooth, AnalysisVote) {
  const struct {
    const char* name;
    uint8_t own;
    uint8_t around[8];
    uint8_t analysed, weight;
  } cases[] = {{"tie goes to the lower bit", 0x02, {0x01, 0x01, 0x02, 0, 0, 0, 0, 0}, 0x01, 2},
               {"total 2 x max takes the majority", 0x02, {0x04, 0x04, 0x04, 0x01, 0x01, 0, 0, 0}, 0x04, 2},
               {"total above 2 x max keeps its own", 0x02, {0x04, 0x04, 0x04, 0x01, 0x01, 0x01, 0, 0}, 0x02, 2},
               {"lonely own code", 0x10, {0, 0, 0, 0, 0, 0, 0, 0}, 0x10, 2},
               {"four orientations", 0x02, {0x01, 0x04, 0x08, 0, 0, 0, 0, 0}, 0, 0},
               {"own code 0", 0, {0x01, 0x04, 0x08, 0x10, 0, 0, 0, 0}, 0, 2},
               {"255 counts nowhere", 0x02, {255, 255, 255, 255, 255, 0x01, 0x01, 0}, 0x01, 2}};
  const int pos[8][2] = {{4, 1}, {5, 1}, {6, 1}, {4, 2}, {6, 2}, {4, 3}, {5, 3}, {6, 3}};
  for (const auto& c : cases) {
    std::vector<uint8_t> dir(16 * 5, 0), analysed(16 * 5, 0xEE), weight(16 * 5, 0xEE);
    dir[2 * 16 + 5] = c.own;
    for (int k = 0; k < 8; ++k) dir[pos[k][1] * 16 + pos[k][0]] = c.around[k];
    EdgeSmooth::AnalysisEdgeDirection(dir.data(), analysed.data(), weight.data(), 16, 5, 16, 16, 16, 0, 1);
    EXPECT_EQ(analysed[2 * 16 + 5], c.analysed) << c.name;
    EXPECT_EQ(weight[2 * 16 + 5], c.weight) << c.name;
    EXPECT_EQ(analysed[0], 0xEE) << c.name << ": row 0 is not the kernel's";
  }
}

TEST(V4EdgeSmooth, RefinementIsolation) {
  const struct {
    const char* name;
    uint8_t analysed, sobel;
    int nx, ny;  // one neighbour with an analysed code
    uint8_t out, weight;
  } cases[] = {{"vertical with a neighbour above", 0x10, 0x10, 5, 1, 0x10, 2},
               {"vertical with only a side neighbour", 0x10, 0x10, 4, 2, 255, 0},
               {"isolated, no Sobel code", 0x10, 0, 4, 2, 255, 2},
               {"analysed 0", 0, 0x10, 5, 1, 255, 2},
               {"rising diagonal, bottom-left", 0x04, 0x04, 4, 3, 0x04, 2},
               {"left of column 0 reads 0", 0x01, 0x01, -1, 2, 255, 0}};
  for (const auto& c : cases) {
    const int x0 = c.nx < 0 ? 0 : 5;
    std::vector<uint8_t> a(16 * 5, 0), dir(16 * 5, 0), weight(16 * 5, 2);
    a[2 * 16 + x0] = c.analysed;
    if (c.nx >= 0) a[c.ny * 16 + c.nx] = 0x02;
    // A neighbour column left of 0 would be the previous row's last pixel.
    if (c.nx < 0) a[1 * 16 + 15] = 0x02;
    dir[2 * 16 + x0] = c.sobel;
    EdgeSmooth::RefineEdgeDirectionByNeighbor(a.data(), dir.data(), weight.data(), 16, 5, 16, 16, 16, 0, 1);
    EXPECT_EQ(dir[2 * 16 + x0], c.out) << c.name;
    EXPECT_EQ(weight[2 * 16 + x0], c.weight) << c.name;
  }
}

TEST(V4EdgeSmooth, NeighbourConnections) {
  const struct {
    uint8_t f, g;
    bool connected;
  } cases[] = {{0x01, 0x01, true}, {0x01, 0x02, true},  {0x01, 0x80, true}, {0x80, 0x01, true},
               {0x01, 0x04, false}, {0x10, 0x01, false}, {255, 0x10, true},  {0x10, 255, true},
               {0, 255, false},     {255, 0, false}};
  for (const auto& c : cases) {
    // f at (3, 2), g to its right and below it.
    std::vector<uint8_t> dir(16 * 6, 0), nb(16 * 6, 0xEE);
    dir[2 * 16 + 3] = c.f;
    dir[2 * 16 + 4] = c.g;
    dir[3 * 16 + 3] = c.g;
    EdgeSmooth::CalculateNeighborDistance(dir.data(), nb.data(), 16, 6, 16, 16, true, 0, -1);
    const uint8_t want = c.connected ? 0x08 | 0x02 : 0;
    EXPECT_EQ(nb[2 * 16 + 3] & 0x0A, want) << int(c.f) << " " << int(c.g);
    EXPECT_EQ(nb[2 * 16 + 4] & 0x10, c.connected ? 0x10 : 0) << int(c.f) << " " << int(c.g);
    EXPECT_EQ(nb[3 * 16 + 3] & 0x40, c.connected ? 0x40 : 0) << int(c.f) << " " << int(c.g);
  }
  // Diagonals below, and nothing across column 0.
  std::vector<uint8_t> dir(16 * 6, 0), nb(16 * 6, 0);
  dir[2 * 16 + 0] = 0x04;
  dir[3 * 16 + 1] = 0x04;
  dir[1 * 16 + 15] = 0x04;  // left of (0, 2) is not this pixel
  EdgeSmooth::CalculateNeighborDistance(dir.data(), nb.data(), 16, 6, 16, 16, true, 0, -1);
  EXPECT_EQ(nb[2 * 16 + 0], 0x01);
  EXPECT_EQ(nb[3 * 16 + 1], 0x80);
  EXPECT_EQ(nb[1 * 16 + 15], 0x00);
}

TEST(V4EdgeSmooth, ConnectivityFill) {
  // A vertical code at (5, 3) whose top and bottom are connected spreads
  // into undefined neighbours; one missing connection drops it.
  const struct {
    const char* name;
    uint8_t neighbours;
    uint8_t centre, above, below, left;
  } cases[] = {{"fully connected", 0x42, 0x10, 0x10, 0x10, 0x10},
               {"extra bits do not matter", 0xFF, 0x10, 0x10, 0x10, 0x10},
               {"bottom missing", 0x40, 255, 255, 255, 255}};
  for (const auto& c : cases) {
    std::vector<uint8_t> dir(16 * 7, 255), nb(16 * 7, 0), scratch(32, 0);
    for (int x = 0; x < 16; ++x) dir[x] = dir[16 + x] = dir[5 * 16 + x] = dir[6 * 16 + x] = 0;
    dir[3 * 16 + 5] = 0x10;
    nb[3 * 16 + 5] = c.neighbours;
    EdgeSmooth::RefineEdgeDirectionByOverlapDirection(dir.data(), scratch.data(), nb.data(), 16, 7, 16, 16, 16);
    EXPECT_EQ(dir[3 * 16 + 5], c.centre) << c.name;
    EXPECT_EQ(dir[2 * 16 + 5], c.above) << c.name;
    EXPECT_EQ(dir[4 * 16 + 5], c.below) << c.name;
    EXPECT_EQ(dir[3 * 16 + 4], c.left) << c.name;
  }
  // A spread code is not spread again in the same pass: the centre codes
  // are the ones the map held before.
  std::vector<uint8_t> dir(16 * 7, 255), nb(16 * 7, 0xFF), scratch(32, 0);
  for (int x = 0; x < 16; ++x) dir[x] = dir[16 + x] = dir[5 * 16 + x] = dir[6 * 16 + x] = 0;
  dir[2 * 16 + 5] = 0x10;
  EdgeSmooth::RefineEdgeDirectionByOverlapDirection(dir.data(), scratch.data(), nb.data(), 16, 7, 16, 16, 16);
  EXPECT_EQ(dir[3 * 16 + 5], 0x10);
  EXPECT_EQ(dir[4 * 16 + 5], 255);
}

TEST(V4EdgeSmooth, SmoothedValues) {
  // Row 2 of a 16 x 5 plane of 100; the pixel at x with code d and weight w.
  const struct {
    const char* name;
    int x;
    uint8_t code, weight;
    int top, bottom, left, right;  // values at the neighbours, -1 for 100
    uint8_t value;
  } cases[] = {{"difference 50 smoothed", 5, 0x10, 2, 150, 150, -1, -1, 125},
               {"difference 51 kept", 5, 0x10, 2, 151, 151, -1, -1, 100},
               {"mean rounds up", 5, 0x10, 2, 120, 121, -1, -1, 111},
               {"weight 0", 5, 0x10, 0, 150, 150, -1, -1, 100},
               {"no direction", 5, 255, 2, 150, 150, -1, -1, 100},
               {"four neighbours", 5, 0x02, 2, -1, -1, 140, 140, 110},
               {"left of column 0 is the pixel", 0, 0x01, 2, -1, -1, -1, 140, 110},
               {"right of the last column is the pixel", 15, 0x01, 2, -1, -1, 140, -1, 110}};
  for (const auto& c : cases) {
    Plane src(16, 5, 100);
    if (c.top >= 0) src.at(c.x, 1) = uint8_t(c.top);
    if (c.bottom >= 0) src.at(c.x, 3) = uint8_t(c.bottom);
    if (c.left >= 0) src.at(c.x - 1, 2) = uint8_t(c.left);
    if (c.right >= 0) src.at(c.x + 1, 2) = uint8_t(c.right);
    std::vector<uint8_t> dir(16 * 5, 255), smooth(16 * 5, 2);
    dir[2 * 16 + c.x] = c.code;
    smooth[2 * 16 + c.x] = c.weight;
    EdgeSmooth::CalculateSmoothValue(src.px.data(), dir.data(), smooth.data(), 16, 5, src.stride, 16, 16, 0, 1);
    EXPECT_EQ(smooth[2 * 16 + c.x], c.value) << c.name;
  }
}

TEST(V4EdgeSmooth, BlendBordersAndStrengths) {
  const struct {
    int strength;
    uint8_t inside;
  } cases[] = {{0, 100}, {64, 125}, {128, 150}, {256, 200}, {300, 200}, {-5, 100}};
  const int W = 40, H = 12, W16 = 32;
  for (const auto& c : cases) {
    Plane img(W, H, 100), smooth(W, H, 200);
    EdgeSmooth::BlendSourceAndSmoothValue(img.px.data(), smooth.px.data(), W, H, img.stride, smooth.stride,
                                          c.strength, 0, 1);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const bool inner = y >= 4 && y < H - 4 && x >= 3 && x < W16 - 3;
        ASSERT_EQ(img.at(x, y), inner ? c.inside : 100) << c.strength << " at " << x << ", " << y;
      }
  }
}

// Given Sobel codes: a vertical line of code 16 in column 8; column 9
// alternates 100 and 110 and has no code of its own; (9, 5) has one and
// four orientations around it.
TEST(V4EdgeSmooth, FilledDirectionsAndMixedWindows) {
  const int W = 16, H = 12;
  Plane in(W, H, 100);
  for (int y = 0; y < H; ++y) in.at(9, y) = uint8_t(y % 2 ? 110 : 100);
  const auto run = [&](bool refine) {
    std::vector<uint8_t> map(size_t(W) * H, 0);
    for (int y = 0; y < H; ++y) map[size_t(y) * W + 8] = 0x10;
    map[5 * W + 9] = 0x01;
    map[4 * W + 10] = 0x04;
    map[6 * W + 10] = 0x40;
    Plane out = in;
    EdgeSmooth smooth(2);
    smooth.Initialize(W, H);
    smooth.SmoothEdgeDirection(out.px.data(), map.data(), H, W, out.stride, W, 256, refine);
    return out;
  };
  // Without the fill nothing in column 9 has a direction.
  EXPECT_EQ(run(false).px, in.px);
  // With it column 9 takes the vertical code and is smoothed with weight 2
  // (the mean of 100 and 110 rounded up), except (9, 5), whose weight the
  // vote cleared.
  Plane expected = in;
  for (int y : {4, 6, 7}) expected.at(9, y) = 105;
  const Plane out = run(true);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) EXPECT_EQ(out.at(x, y), expected.at(x, y)) << x << ", " << y;
}

TEST(V4EdgeSmooth, BuffersLife) {
  EdgeSmooth smooth(1);
  EXPECT_EQ(smooth.GetSmoothMap(), nullptr);
  smooth.Initialize(40, 20);
  const uint8_t* maps[4] = {smooth.GetSmoothMap(), smooth.GetDirectionMap(), smooth.GetAnalysisMap(),
                            smooth.GetNeighborMap()};
  EXPECT_EQ(smooth.GetMapStride(), 48);
  smooth.Initialize(40, 20);
  EXPECT_EQ(smooth.GetSmoothMap(), maps[0]);
  EXPECT_EQ(smooth.GetDirectionMap(), maps[1]);
  EXPECT_EQ(smooth.GetAnalysisMap(), maps[2]);
  EXPECT_EQ(smooth.GetNeighborMap(), maps[3]);
  smooth.Uninitialize();
  EXPECT_EQ(smooth.GetSmoothMap(), nullptr);
  EXPECT_EQ(smooth.GetMapStride(), 0);
  smooth.Initialize(40, 20);
  EXPECT_NE(smooth.GetSmoothMap(), nullptr);
  EXPECT_NE(smooth.GetNeighborMap(), nullptr);
  EXPECT_EQ(smooth.GetMapStride(), 48);
}

TEST(V4EdgeSmooth, WorkerCountsGiveIdenticalBytes) {
  // Heights below, between and above the worker counts and their squares,
  // so that the neighbour connections' slices take every form.
  for (const int h : {7, 9, 15, 33, 70, 300}) {
    const Plane in = Textured(83, h, unsigned(h));
    std::vector<uint8_t> reference, referenceNeighbours;
    for (const int workers : {1, 2, 16}) {
      Plane out = in;
      EdgeSmooth smooth(workers);
      smooth.Initialize(in.width, in.height);
      smooth.EdgeDirectionSmooth(out.px.data(), in.height, in.width, in.stride, 200, true);
      const size_t mapBytes = size_t(smooth.GetMapStride()) * h;
      std::vector<uint8_t> nb(smooth.GetNeighborMap(), smooth.GetNeighborMap() + mapBytes);
      // Only the image's columns of the map are the job's.
      for (int y = 0; y < h; ++y)
        std::fill(nb.begin() + y * smooth.GetMapStride() + in.width, nb.begin() + (y + 1) * smooth.GetMapStride(),
                  0);
      if (workers == 1) {
        reference = out.px;
        referenceNeighbours = nb;
        continue;
      }
      EXPECT_EQ(out.px, reference) << "height " << h << ", " << workers << " workers";
      EXPECT_EQ(nb, referenceNeighbours) << "height " << h << ", " << workers << " workers";
    }
    if (h >= 15) {
      EXPECT_NE(reference, in.px) << "height " << h << ": the plane was smoothed";
    }
  }
}

}  // namespace
}  // namespace photo
