#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "CueFixture.h"
#include "photo/stereo/ColorModel.h"

namespace photo {
namespace {

// A YV12 picture of width x height (both even): luma at pitch width,
// chroma at pitch width / 2.
struct Planes {
  Planes(int32_t w, int32_t h) : width(w), height(h), y(size_t(w) * h), u(size_t(w / 2) * (h / 2)), v(u.size()) {}
  void Fill(uint8_t luma, uint8_t cb, uint8_t cr) {
    std::fill(y.begin(), y.end(), luma);
    std::fill(u.begin(), u.end(), cb);
    std::fill(v.begin(), v.end(), cr);
  }
  void Random(uint32_t seed) {
    std::mt19937 random(seed);
    for (auto* plane : {&y, &u, &v})
      for (uint8_t& b : *plane) b = uint8_t(random());
  }
  DepthCueImage Image() { return {y.data(), u.data(), v.data()}; }
  int32_t width, height;
  std::vector<uint8_t> y, u, v;
};

struct Colour {
  int32_t y, u, v;
};

template <int N>
std::vector<HistogramUnit> Merge(ColorModel<N>& model, int32_t* count) {
  std::vector<HistogramUnit> out(8, HistogramUnit{-1, -1, -1, -1});
  model.GetMergedDominateColors(out.data(), count, model.m_pnBinWeight);
  return out;
}

// Bin centres (no sums kept): one bin gives its centre and weight; merging
// neighbours takes the weighted mean of the centres.
TEST(ColorModel, SingleBinGivesItsCentre) {
  ColorModel<16> m16;
  m16.Initialize(16, 16);
  m16.AddWeight(100, 37, 250, 765);  // bins 6, 2, 15
  int32_t count = -1;
  std::vector<HistogramUnit> out = Merge(m16, &count);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(out[0].nCount, 765);
  EXPECT_EQ(out[0].nY, 104);
  EXPECT_EQ(out[0].nU, 40);
  EXPECT_EQ(out[0].nV, 248);
  for (int k = 1; k < 8; ++k) EXPECT_EQ(out[k].nCount, 0) << k;

  ColorModel<32> m32;
  m32.Initialize(16, 16);
  m32.AddWeight(100, 37, 250, 255);  // bins 3, 1, 7
  out = Merge(m32, &count);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(out[0].nCount, 255);
  EXPECT_EQ(out[0].nY, 112);
  EXPECT_EQ(out[0].nU, 48);
  EXPECT_EQ(out[0].nV, 240);
  // Kept sums turn the colour into the weighted mean.
  m32.ClearHistogram();
  m32.AddSample(100, 37, 250, 3);
  m32.AddSample(101, 38, 251, 1);
  out = Merge(m32, &count);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(out[0].nCount, 4);
  EXPECT_EQ(out[0].nY, 100);  // 401 / 4, truncated
  EXPECT_EQ(out[0].nU, 37);
  EXPECT_EQ(out[0].nV, 250);
}

TEST(ColorModel, EmptyHistogramLeavesCountAndZeroesList) {
  ColorModel<16> model;
  model.Initialize(32, 16);
  int32_t count = 5;
  std::vector<HistogramUnit> out = Merge(model, &count);
  EXPECT_EQ(count, 5);
  for (const HistogramUnit& u : out) EXPECT_EQ(u.nCount | u.nY | u.nU | u.nV, 0);
  // The map is zeroed and no colour is kept.
  Planes planes(32, 16);
  planes.Fill(10, 20, 30);
  std::vector<uint8_t> map(32 * 16, 0xCD);
  EXPECT_FALSE(model.ComputeColorMap(map.data(), planes.Image(), 32));
  EXPECT_EQ(model.m_nColorCount, 0);
  EXPECT_TRUE(std::all_of(map.begin(), map.end(), [](uint8_t b) { return b == 0; }));
}

// Samples with kept sums (so colours are exact) in separate bins: which
// merge, and which the two cuts drop. Expected colours sorted by weight.
struct MergeCase {
  const char* name;
  int n;  // 16 or 32
  std::vector<std::pair<Colour, int32_t>> samples;
  std::vector<HistogramUnit> expected;  // heaviest first
};

template <int N>
std::vector<HistogramUnit> MergeSamples(const MergeCase& c) {
  ColorModel<N> model;
  model.Initialize(16, 16);
  for (const auto& [colour, weight] : c.samples) model.AddSample(colour.y, colour.u, colour.v, weight);
  int32_t count = 0;
  std::vector<HistogramUnit> out = Merge(model, &count);
  out.resize(size_t(count));
  return out;
}

TEST(ColorModel, MergeDistanceAndCuts) {
  const std::vector<MergeCase> cases = {
      // N = 16: D = 16 merges, 17 stays apart (neighbouring bins either way).
      {"d16 merges", 16, {{{100, 100, 100}, 3000}, {{100, 100, 116}, 1000}}, {{4000, 100, 100, 104}}},
      {"d17 apart", 16, {{{100, 100, 100}, 3000}, {{100, 100, 117}, 1000}},
       {{3000, 100, 100, 100}, {1000, 100, 100, 117}}},
      // N = 32: D = 32 merges, 33 stays apart.
      {"d32 merges", 32, {{{100, 100, 100}, 3000}, {{100, 132, 100}, 1000}}, {{4000, 100, 108, 100}}},
      {"d33 apart", 32, {{{100, 100, 100}, 3000}, {{100, 133, 100}, 1000}},
       {{3000, 100, 100, 100}, {1000, 100, 133, 100}}},
      // The distance is summed over the components.
      {"sum of components", 32, {{{100, 100, 100}, 3000}, {{111, 89, 111}, 1000}}, {{3000, 100, 100, 100}, {1000, 111, 89, 111}}},
      // A bin of at most 1/40 of the heaviest takes no part in merging.
      {"1/40 never merges", 16, {{{100, 100, 100}, 4000}, {{100, 100, 116}, 100}}, {{4000, 100, 100, 100}}},
      {"above 1/40 merges", 16, {{{100, 100, 100}, 4000}, {{100, 100, 116}, 101}}, {{4101, 100, 100, 100}}},
      // A merged colour of at most 1/20 of the heaviest is dropped.
      {"1/20 dropped", 16, {{{20, 20, 20}, 2000}, {{200, 200, 200}, 100}}, {{2000, 20, 20, 20}}},
      {"above 1/20 kept", 16, {{{20, 20, 20}, 2000}, {{200, 200, 200}, 101}}, {{2000, 20, 20, 20}, {101, 200, 200, 200}}},
      // Distance is measured to the seed, not to the growing mean: the
      // chain 100 - 116 - 132 merges the middle one only.
      {"seed distance", 16, {{{100, 100, 100}, 3000}, {{100, 100, 116}, 1000}, {{100, 100, 132}, 1000}},
       {{4000, 100, 100, 104}, {1000, 100, 100, 132}}},
  };
  for (const MergeCase& c : cases) {
    const std::vector<HistogramUnit> got = c.n == 16 ? MergeSamples<16>(c) : MergeSamples<32>(c);
    ASSERT_EQ(got.size(), c.expected.size()) << c.name;
    for (size_t k = 0; k < got.size(); ++k) {
      EXPECT_EQ(got[k].nCount, c.expected[k].nCount) << c.name << " " << k;
      EXPECT_EQ(got[k].nY, c.expected[k].nY) << c.name << " " << k;
      EXPECT_EQ(got[k].nU, c.expected[k].nU) << c.name << " " << k;
      EXPECT_EQ(got[k].nV, c.expected[k].nV) << c.name << " " << k;
    }
  }
}

// Bin centres one step apart along a component merge; two steps apart not.
TEST(ColorModel, NeighbouringCentresMerge) {
  ColorModel<16> model;
  model.Initialize(16, 16);
  model.AddWeight(8, 8, 8, 1000);    // centre 8, 8, 8
  model.AddWeight(24, 8, 8, 1000);   // 16 away
  model.AddWeight(8, 8, 40, 1000);   // 32 away from the first, 48 from the second
  int32_t count = 0;
  std::vector<HistogramUnit> out = Merge(model, &count);
  ASSERT_EQ(count, 2);
  // Equal weights: either of the first two may seed; the 40 bin stays alone.
  std::sort(out.begin(), out.begin() + count, [](const HistogramUnit& a, const HistogramUnit& b) { return a.nCount > b.nCount; });
  EXPECT_EQ(out[0].nCount, 2000);
  EXPECT_EQ(out[0].nY, 16);
  EXPECT_EQ(out[1].nCount, 1000);
  EXPECT_EQ(out[1].nV, 40);
}

TEST(ColorModel, KeepsTheEightHeaviest) {
  ColorModel<32> model;
  model.Initialize(16, 16);
  // Ten colours far apart (more than 32 in sum), weights 1000 .. 1900.
  for (int32_t i = 0; i < 10; ++i) model.AddSample(i * 25, (i % 2) * 200, 100, 1000 + 100 * i);
  int32_t count = 0;
  std::vector<HistogramUnit> out = Merge(model, &count);
  ASSERT_EQ(count, 8);
  for (int32_t k = 0; k < 8; ++k) {
    EXPECT_EQ(out[size_t(k)].nCount, 1900 - 100 * k) << k;
    EXPECT_EQ(out[size_t(k)].nY, (9 - k) * 25) << k;
  }
}

// The map kernels on hand-made vectors.
struct Vectors {
  explicit Vectors(const std::vector<std::pair<Colour, int16_t>>& colours) {
    for (size_t k = 0; k < colours.size(); ++k) {
      std::fill_n(y + 16 * k, 16, uint8_t(colours[k].first.y));
      std::fill_n(u + 16 * k, 16, uint8_t(colours[k].first.u));
      std::fill_n(v + 16 * k, 16, uint8_t(colours[k].first.v));
      std::fill_n(w + 8 * k, 8, colours[k].second);
    }
    vectors.pColorY = y;
    vectors.pColorU = u;
    vectors.pColorV = v;
    vectors.pColorWeight = w;
    vectors.nColorCount = int32_t(colours.size());
  }
  alignas(16) uint8_t y[128] = {};
  alignas(16) uint8_t u[128] = {};
  alignas(16) uint8_t v[128] = {};
  alignas(16) int16_t w[64] = {};
  ColorMapVectors vectors;
};

// One pixel against the colours, through both kernels.
uint8_t PixelValue(const Vectors& colours, Colour pixel, bool simd) {
  std::vector<uint8_t> y(16, uint8_t(pixel.y)), u(8, uint8_t(pixel.u)), v(8, uint8_t(pixel.v)), out(16);
  (simd ? ColorMapRow_sse2 : ColorMapRow_c)(y.data(), u.data(), v.data(), out.data(), 16, colours.vectors);
  for (int x = 1; x < 16; ++x) EXPECT_EQ(out[size_t(x)], out[0]);
  return out[0];
}

TEST(ColorModel, SimilarityValues) {
  const Vectors colours({{{100, 100, 100}, 128}, {{200, 20, 200}, 64}});
  struct Case {
    const char* name;
    Colour pixel;
    uint8_t expected;
  } cases[] = {
      {"heaviest colour", {100, 100, 100}, 0},
      {"weight-64 colour far from the others", {200, 20, 200}, 127},
      {"luma 1 counts 1", {101, 100, 100}, 1},   // s = 1, (32640 - 128 x 254) >> 7
      {"luma 2 counts 1", {98, 100, 100}, 1},
      {"luma 3 counts 2", {103, 100, 100}, 3},   // s = 3
      {"chroma 1 counts 1", {100, 101, 100}, 1},
      {"chroma 2 counts 2", {100, 100, 98}, 3},
      {"129 from the heaviest, 200+ from the other", {100, 229, 100}, 255},
      {"far from both", {0, 255, 0}, 255},
  };
  for (const Case& c : cases)
    for (bool simd : {false, true}) EXPECT_EQ(PixelValue(colours, c.pixel, simd), c.expected) << c.name << (simd ? " sse2" : " c");
  // d = 128 is still below full: s = 254, v = (32640 - 128) >> 7 = 254.
  EXPECT_EQ(PixelValue(colours, {100, 228, 100}, true), 254);
  // No colour at all leaves every pixel at 255.
  const Vectors none({});
  EXPECT_EQ(PixelValue(none, {1, 2, 3}, true), 255);
}

TEST(ColorModel, SimdRowEqualsPlainRow) {
  std::mt19937 random(7);
  for (int trial = 0; trial < 40; ++trial) {
    std::vector<std::pair<Colour, int16_t>> list;
    const int count = trial % 9;
    for (int k = 0; k < count; ++k)
      list.push_back({{int32_t(random() % 256), int32_t(random() % 256), int32_t(random() % 256)}, int16_t(random() % 129)});
    const Vectors colours(list);
    const int32_t width = 16 * (1 + trial % 5) + (trial % 3) * 2;  // tails of 0, 2 and 4 pixels
    const size_t n = size_t(width);
    std::vector<uint8_t> y(n), u(n / 2 + 1), v(n / 2 + 1), plain(n), simd(n);
    for (auto* plane : {&y, &u, &v})
      for (uint8_t& b : *plane) b = uint8_t(random());
    ColorMapRow_c(y.data(), u.data(), v.data(), plain.data(), width, colours.vectors);
    ColorMapRow_sse2(y.data(), u.data(), v.data(), simd.data(), width, colours.vectors);
    ASSERT_EQ(plain, simd) << "trial " << trial;
  }
}

TEST(ColorModel, RowBands) {
  struct Case {
    int32_t height, count;
    std::vector<std::pair<int32_t, int32_t>> bands;
  } cases[] = {
      {4, 8, {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 4}}},  // H < T: the last takes all
      {16, 3, {{0, 6}, {6, 12}, {12, 16}}},                                      // (16 + 2) / 3 = 6
      {20, 3, {{0, 6}, {6, 12}, {12, 20}}},                                      // 7, rounded down to even
      {32, 8, {{0, 4}, {4, 8}, {8, 12}, {12, 16}, {16, 20}, {20, 24}, {24, 28}, {28, 32}}},  // H < T x T: 32 / 8
      {10, 1, {{0, 10}}},
  };
  for (const Case& c : cases)
    for (int32_t i = 0; i < c.count; ++i) {
      const RowBand band = ColorModelRowBand(c.height, c.count, i);
      EXPECT_EQ(band.nBegin, c.bands[size_t(i)].first) << c.height << "/" << c.count << " item " << i;
      EXPECT_EQ(band.nEnd, c.bands[size_t(i)].second) << c.height << "/" << c.count << " item " << i;
    }
}

// The whole map step: a picture of two colours, the left one heavier.
template <int N>
std::vector<uint8_t> MapOf(Planes& planes, int32_t threads) {
  const auto made = MakeWithThreads<ColorModel<N>>(threads);
  ColorModel<N>& model = *made;
  EXPECT_EQ(model.m_nThreadCount, threads);
  model.Initialize(planes.width, planes.height);
  model.AddSample(40, 90, 160, 3000);
  model.AddSample(200, 150, 60, 1500);
  std::vector<uint8_t> map(size_t(planes.width) * planes.height, 0xCD);
  EXPECT_TRUE(model.ComputeColorMap(map.data(), planes.Image(), planes.width));
  EXPECT_EQ(model.m_nColorCount, 2);
  EXPECT_EQ(model.m_pnColorWeight[0], 128);
  EXPECT_EQ(model.m_pnColorWeight[1], 64);
  for (int k = 2; k < 8; ++k) EXPECT_EQ(model.m_pnColorWeight[k], 0);
  return map;
}

TEST(ColorModel, MapIsTheSameOnOneThreeAndEightWorkItems) {
  Planes exact(32, 4);  // H = 4 < T = 8: the last item computes all of it
  exact.Fill(40, 90, 160);
  for (int32_t x = 16; x < 32; ++x)
    for (int32_t y = 0; y < 4; ++y) exact.y[size_t(y) * 32 + size_t(x)] = 200;
  for (int32_t x = 8; x < 16; ++x)
    for (int32_t y = 0; y < 2; ++y) {
      exact.u[size_t(y) * 16 + size_t(x)] = 150;
      exact.v[size_t(y) * 16 + size_t(x)] = 60;
    }
  for (int threads : {1, 3, 8}) {
    const std::vector<uint8_t> map = MapOf<16>(exact, threads);
    for (int32_t y = 0; y < 4; ++y)
      for (int32_t x = 0; x < 32; ++x) ASSERT_EQ(map[size_t(y) * 32 + size_t(x)], x < 16 ? 0 : 127) << threads << " " << x << "," << y;
  }
  Planes random(96, 50);
  random.Random(3);
  const std::vector<uint8_t> one = MapOf<32>(random, 1);
  EXPECT_EQ(MapOf<32>(random, 3), one);
  EXPECT_EQ(MapOf<32>(random, 8), one);
  // Against the plain kernel row by row.
  Vectors colours({{{40, 90, 160}, 128}, {{200, 150, 60}, 64}});
  std::vector<uint8_t> row(96);
  for (int32_t y = 0; y < 50; ++y) {
    ColorMapRow_c(&random.y[size_t(y) * 96], &random.u[size_t(y / 2) * 48], &random.v[size_t(y / 2) * 48], row.data(), 96,
                  colours.vectors);
    ASSERT_TRUE(std::equal(row.begin(), row.end(), one.begin() + y * 96)) << y;
  }
}

}  // namespace
}  // namespace photo
