// The smoothers against the stated kernels and normalisations, computed
// directly in two dimensions with the edge pixels standing in beyond the
// plane; the worked values; and what a filter may touch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "photo/resizesmooth/Smoother.h"

namespace {

using namespace photo;

using Filter8 = void (Smoother::*)(const uint8_t*, uint8_t*, int32_t, int32_t, int32_t, int32_t);
using Filter16 = void (SmootherShort::*)(const int16_t*, int16_t*, int32_t, int32_t, int32_t, int32_t);

// One pass of a kernel over a plane of w x h at `stride`, as the formulas
// state it: S over the (2r + 1)^2 neighbourhood with clamped coordinates,
// then (S x mul + add) >> shift in 32 unsigned bits.
struct Stage {
  std::vector<int> taps;
  uint32_t mul, add, shift;
};
const Stage kBinomial3{{1, 2, 1}, 1, 8, 4};
const Stage kBinomial5{{1, 4, 6, 4, 1}, 1, 128, 8};
const Stage kBox3{{1, 1, 1}, 7282, 0, 16};
const Stage kBox5{{1, 1, 1, 1, 1}, 2622, 0, 16};

template <typename T>
std::vector<T> Apply(const Stage& k, const std::vector<T>& src, int w, int h, int stride) {
  std::vector<T> out = src;
  const int r = int(k.taps.size()) / 2;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int64_t sum = 0;
      for (int i = -r; i <= r; ++i)
        for (int j = -r; j <= r; ++j)
          sum += int64_t{k.taps[i + r]} * k.taps[j + r] *
                 src[size_t(std::clamp(y + i, 0, h - 1)) * stride + std::clamp(x + j, 0, w - 1)];
      const uint32_t v = (uint32_t(sum) * k.mul + k.add) >> k.shift;
      out[size_t(y) * stride + x] = std::is_same_v<T, uint8_t> ? T(std::min<uint32_t>(v, 255)) : T(uint16_t(v));
    }
  return out;
}

struct Named8 {
  const char* name;
  Filter8 filter;
  std::vector<Stage> stages;
};
const Named8 kFilters8[] = {
    {"Gaussian3x3", &Smoother::Gaussian3x3, {kBinomial3}},
    {"Gaussian5x5", &Smoother::Gaussian5x5, {kBinomial5}},
    {"Gaussian7x7", &Smoother::Gaussian7x7, {kBinomial5, kBinomial3}},
    {"Gaussian9x9", &Smoother::Gaussian9x9, {kBinomial5, kBinomial5}},
    {"Average3x3", &Smoother::Average3x3, {kBox3}},
    {"Average5x5", &Smoother::Average5x5, {kBox5}},
};

std::vector<uint8_t> Smooth(const Named8& f, const std::vector<uint8_t>& src, int w, int h, int stride) {
  Smoother smoother;
  smoother.Initialize(w, h);
  std::vector<uint8_t> dst(src.size(), 0xA5);
  (smoother.*f.filter)(src.data(), dst.data(), w, h, stride, stride);
  return dst;
}

// Random planes of every width up to 33 (all lengths of the vector steps'
// tails) and short heights, against the model; the samples past each row
// (here the stride has 3 spare) are neither read into the result nor
// written, and the source is left as it was.
TEST(Smoother, FiltersFollowTheirKernels) {
  std::mt19937 random(3);
  for (const Named8& f : kFilters8)
    for (int h : {1, 2, 3, 6})
      for (int w = 1; w <= 33; ++w) {
        const int stride = w + 3;
        std::vector<uint8_t> src(size_t(stride) * h);
        for (auto& v : src) v = uint8_t(random());
        const std::vector<uint8_t> before = src;
        std::vector<uint8_t> want = src;
        for (const Stage& s : f.stages) want = Apply(s, want, w, h, stride);
        const std::vector<uint8_t> got = Smooth(f, src, w, h, stride);
        ASSERT_EQ(src, before) << f.name << " " << w << "x" << h;
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < stride; ++x)
            ASSERT_EQ(got[size_t(y) * stride + x], x < w ? want[size_t(y) * stride + x] : 0xA5)
                << f.name << " " << w << "x" << h << " at " << x << "," << y;
      }
}

TEST(Smoother, ConstantPlanesComeOutUnchanged) {
  for (const Named8& f : kFilters8)
    for (uint8_t v : {0, 1, 127, 254, 255})
      for (int w : {1, 7, 16, 29}) {
        const std::vector<uint8_t> src(size_t(w) * 5, v);
        EXPECT_EQ(Smooth(f, src, w, 5, w), src) << f.name << " " << int(v) << " width " << w;
      }
}

TEST(Smoother, WorkedValues) {
  Smoother smoother;
  smoother.Initialize(12, 9);
  // One 255 at the centre of a black 9 x 9 plane.
  std::vector<uint8_t> spot(81, 0), out(81);
  spot[4 * 9 + 4] = 255;
  smoother.Gaussian3x3(spot.data(), out.data(), 9, 9, 9, 9);
  EXPECT_EQ(out[4 * 9 + 4], 64);  // (4 x 255 + 8) >> 4
  for (int d : {-9, -1, 1, 9}) EXPECT_EQ(out[40 + d], 32) << d;
  for (int d : {-10, -8, 8, 10}) EXPECT_EQ(out[40 + d], 16) << d;
  EXPECT_EQ(out[4 * 9 + 2], 0);
  smoother.Gaussian5x5(spot.data(), out.data(), 9, 9, 9, 9);
  EXPECT_EQ(out[4 * 9 + 4], 36);  // (36 x 255 + 128) >> 8

  // A 5 x 5 neighbourhood of 188 with one 187: S = 4699, and 4699 x 2622
  // >> 16 is 188 where S / 25 is 187.96. Nine 10s less one: floor(89 / 9).
  std::vector<uint8_t> flat(25, 188), one(25);
  flat[7] = 187;
  smoother.Average5x5(flat.data(), one.data(), 5, 5, 5, 5);
  EXPECT_EQ(one[12], 188);
  std::vector<uint8_t> tens(9, 10), nine(9);
  tens[0] = 9;
  smoother.Average3x3(tens.data(), nine.data(), 3, 3, 3, 3);
  EXPECT_EQ(nine[4], 9);

  // Rows reading 0, 10, 20, ...: column 0 sums 11 x 0 + 4 x 10 + 20 = 60 per
  // row, and (16 x 60 + 128) >> 8 = 4.
  std::vector<uint8_t> ramp(12 * 4), smooth(12 * 4);
  for (int i = 0; i < 48; ++i) ramp[i] = uint8_t(10 * (i % 12));
  smoother.Gaussian5x5(ramp.data(), smooth.data(), 12, 4, 12, 12);
  for (int y = 0; y < 4; ++y) EXPECT_EQ(smooth[size_t(y) * 12], 4) << y;

  // In place: the same result as into another plane.
  std::vector<uint8_t> noise(12 * 9), apart(12 * 9);
  std::mt19937 random(8);
  for (auto& v : noise) v = uint8_t(random());
  for (const Named8& f : kFilters8) {
    std::vector<uint8_t> same = noise;
    (smoother.*f.filter)(noise.data(), apart.data(), 12, 9, 12, 12);
    (smoother.*f.filter)(same.data(), same.data(), 12, 9, 12, 12);
    EXPECT_EQ(same, apart) << f.name;
  }
}

// A 13-wide plane at stride 13 in buffers of exactly its size: nothing past
// the last row is touched (AddressSanitizer), and a filter into the
// source's own buffer rows leaves the source as it was.
TEST(Smoother, TouchesOnlyThePlanesColumns) {
  const int w = 13, h = 7;
  std::mt19937 random(4);
  std::vector<uint8_t> src(size_t(w) * h);
  for (auto& v : src) v = uint8_t(random());
  for (const Named8& f : kFilters8) {
    std::vector<uint8_t> copy = src, dst(src.size());
    Smoother smoother;
    smoother.Initialize(w, h);
    (smoother.*f.filter)(copy.data(), dst.data(), w, h, w, w);
    EXPECT_EQ(copy, src) << f.name;
    std::vector<uint8_t> want = src;
    for (const Stage& s : f.stages) want = Apply(s, want, w, h, w);
    EXPECT_EQ(dst, want) << f.name;
  }
}

TEST(Smoother, InitializeRoundsTheStrideAndUnInitializeFrees) {
  Smoother smoother;
  EXPECT_EQ(smoother.m_pBuffer, nullptr);
  for (const auto& c : {std::pair{13, 16}, std::pair{8, 8}, std::pair{1, 8}}) {
    smoother.Initialize(c.first, 3);
    EXPECT_EQ(smoother.m_nStride, c.second) << c.first;
    EXPECT_NE(smoother.m_pBuffer, nullptr);
  }
  smoother.UnInitialize();
  EXPECT_EQ(smoother.m_pBuffer, nullptr);
  SmootherShort wide;
  wide.Initialize(17, 2);
  EXPECT_EQ(wide.m_nStride, 24);
}

// ---- SmootherShort ----

std::vector<int16_t> RunShort(Filter16 filter, const std::vector<int16_t>& src, int w, int h, int stride) {
  SmootherShort smoother;
  smoother.Initialize(w, h);
  std::vector<int16_t> dst(src.size(), -7);
  (smoother.*filter)(src.data(), dst.data(), w, h, stride, stride);
  return dst;
}

TEST(SmootherShort, ConstantPlanesFollowTheTruncatedProducts) {
  const struct {
    Filter16 filter;
    int16_t in, out;
  } cases[] = {
      {&SmootherShort::Average3x3, 0, 0},         {&SmootherShort::Average3x3, 1, 1},
      {&SmootherShort::Average3x3, 4682, 4682},   {&SmootherShort::Average3x3, 32767, 32767},
      {&SmootherShort::Average3x3, -1, -2},       {&SmootherShort::Average3x3, -300, -301},
      {&SmootherShort::Average5x5, 0, 0},         {&SmootherShort::Average5x5, 4681, 4681},
      {&SmootherShort::Average5x5, 4682, 4683},   {&SmootherShort::Average5x5, 9000, 9001},
  };
  for (const auto& c : cases) {
    const std::vector<int16_t> src(6 * 4, c.in);
    const std::vector<int16_t> got = RunShort(c.filter, src, 6, 4, 6);
    EXPECT_EQ(got, std::vector<int16_t>(24, c.out)) << c.in;
  }
}

TEST(SmootherShort, FiltersFollowTheirKernelsOverTheWholeRange) {
  std::mt19937 random(6);
  const struct {
    Filter16 filter;
    const Stage& stage;
    int narrowest;
  } filters[] = {{&SmootherShort::Average3x3, kBox3, 2}, {&SmootherShort::Average5x5, kBox5, 4}};
  for (const auto& f : filters)
    for (int h : {1, 2, 5})
      for (int w = 1; w <= 12; ++w) {
        const int stride = w + 2;
        std::vector<int16_t> src(size_t(stride) * h);
        for (auto& v : src) v = int16_t(random());
        const std::vector<int16_t> got = RunShort(f.filter, src, w, h, stride);
        // Narrower planes are not served: nothing is written.
        if (w < f.narrowest) {
          EXPECT_EQ(got, std::vector<int16_t>(src.size(), -7)) << w;
          continue;
        }
        const std::vector<int16_t> want = Apply(f.stage, src, w, h, stride);
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < stride; ++x)
            ASSERT_EQ(got[size_t(y) * stride + x], x < w ? want[size_t(y) * stride + x] : -7)
                << w << "x" << h << " at " << x << "," << y;
      }
}

}  // namespace
