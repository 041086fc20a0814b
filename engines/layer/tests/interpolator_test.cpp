#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "layer/geometry/PixelInterpolator.h"

namespace {

using Dorvik::CInterpolator;
using Dorvik::Rect;
using Entry = std::array<int, 4>;

Entry EntryOf(const CInterpolator& in, int i) {
  return {in.m_WeightTable[i][0], in.m_WeightTable[i][1], in.m_WeightTable[i][2], in.m_WeightTable[i][3]};
}

TEST(InterpolatorTable, TellingRowsAndSums) {
  struct Row {
    float scale;  // a scale that picks the smoothing value
    Entry e0, e64, e128, e256;
  };
  const Row rows[] = {
      {1.0f, {0, 1024, 0, 0}, {-72, 888, 232, -24}, {-64, 576, 576, -64}, {0, 0, 1024, 0}},
      {0.52f, {256, 512, 256, 0}, {168, 484, 332, 40}, {96, 416, 416, 96}, {0, 256, 512, 256}},
      {0.3f, {307, 410, 307, 0}, {216, 403, 352, 53}, {128, 384, 384, 128}, {0, 307, 410, 307}},
  };
  for (const Row& r : rows) {
    CInterpolator in;
    in.Init(r.scale);
    EXPECT_EQ(EntryOf(in, 0), r.e0) << r.scale;
    EXPECT_EQ(EntryOf(in, 64), r.e64) << r.scale;
    EXPECT_EQ(EntryOf(in, 128), r.e128) << r.scale;
    EXPECT_EQ(EntryOf(in, 256), r.e256) << r.scale;
  }
  for (float scale : {1.0f, 0.68f, 0.62f, 0.58f, 0.52f, 0.3f}) {
    CInterpolator in;
    in.Init(scale);
    for (int i = 0; i <= 256; ++i) {
      const Entry e = EntryOf(in, i);
      const int sum = e[0] + e[1] + e[2] + e[3];
      EXPECT_GE(sum, 1023) << scale << " " << i;
      EXPECT_LE(sum, 1025) << scale << " " << i;
    }
  }
}

TEST(InterpolatorTable, InitRebuildsOnlyForANewScale) {
  CInterpolator plain;
  CInterpolator in;
  EXPECT_EQ(in.m_fLastScale, 1.0f);
  in.m_WeightTable[5][1] = 7;  // a mark Init(1.0) must leave
  in.Init(1.0f);
  EXPECT_EQ(in.m_WeightTable[5][1], 7);
  in.m_fnCalBicubicTable();
  in.Init(0.5f);
  EXPECT_EQ(EntryOf(in, 0), (Entry{307, 410, 307, 0}));
  EXPECT_EQ(in.m_fLastScale, 0.5f);
  in.Init(0.8f);
  EXPECT_EQ(std::memcmp(in.m_WeightTable, plain.m_WeightTable, sizeof plain.m_WeightTable), 0);
  EXPECT_EQ(in.m_fLastScale, 0.8f);
}

// A 6 by 6 one-channel buffer with a stride wider than its pixels.
struct Fixture {
  static constexpr int kStride = 8;
  std::vector<uint8_t> px = std::vector<uint8_t>(6 * kStride, 0);
  Rect clip{0, 0, 6, 6};
  uint8_t& at(int x, int y) { return px[y * kStride + x]; }
};

TEST(InterpolatorSamplers, CubicAreaAndFallback) {
  CInterpolator in;
  Fixture f;
  std::mt19937 rng(7);
  for (uint8_t& p : f.px) p = static_cast<uint8_t>(rng());
  uint8_t out = 0;
  // Integer positions of the cubic area give the pixel itself.
  for (int y = 1; y <= 3; ++y)
    for (int x = 1; x <= 3; ++x) {
      in.Bicubic(f.px.data(), Fixture::kStride, 1, f.clip, x, y, &out);
      EXPECT_EQ(out, f.at(x, y)) << x << "," << y;
    }
  // Row 0, 255, 255, 255 a quarter past the 255: weights -72, 888, 232,
  // -24 give 273, limited to 255; the bilinear fallback stays at 255.
  for (int y = 0; y < 6; ++y) {
    f.at(2, y) = 0;
    for (int x = 3; x < 6; ++x) f.at(x, y) = 255;
  }
  in.Bicubic(f.px.data(), Fixture::kStride, 1, f.clip, 3.25, 2.0, &out);
  EXPECT_EQ(out, 255);
  // The cubic area starts at ix = left + 1 and ends at ix = right - 3;
  // outside it the fallback mixes only the two neighbours.
  for (int y = 0; y < 6; ++y) f.at(1, y) = 100, f.at(2, y) = 200, f.at(3, y) = 0, f.at(4, y) = 0, f.at(5, y) = 40;
  for (int y = 0; y < 6; ++y) f.at(0, y) = 60;
  struct Row {
    double x;
    int want;
  };
  // ix = 0 (left): bilinear 60 -> 100 at 0.5 = 80; ix = 3 (right - 3): cubic
  // of 200, 0, 0, 40 at 0.5: (-64 * 200 + 576 * 0 + 576 * 0 - 64 * 40) / 1024
  // = -15, limited to 0; ix = 4 (right - 2): bilinear 0 -> 40 at 0.5 = 20; ix = 1:
  // cubic of 60, 100, 200, 0 at 0.5: (-3840 + 57600 + 115200 - 0) / 1024 = 165.
  const Row rows[] = {{0.5, 80}, {3.5, 0}, {4.5, 20}, {1.5, 165}};
  for (const Row& r : rows) {
    in.Bicubic(f.px.data(), Fixture::kStride, 1, f.clip, r.x, 2.0, &out);
    EXPECT_EQ(out, r.want) << r.x;
  }
  // A row stride of 0 on the cubic path gives 0.
  in.Bicubic(f.px.data(), 0, 1, f.clip, 1.5, 2.0, &out);
  EXPECT_EQ(out, 0);
}

TEST(InterpolatorSamplers, Bilinear) {
  CInterpolator in;
  Fixture f;
  f.at(0, 0) = 0;
  f.at(1, 0) = 255;
  f.at(0, 1) = 0;
  f.at(1, 1) = 255;
  uint8_t out = 1;
  in.Bilinear(f.px.data(), Fixture::kStride, 1, f.clip, 0.5, 0.0, &out);
  EXPECT_EQ(out, 127);
  // The last column mixes only vertically: 10 above 50, a quarter down.
  f.at(5, 2) = 10;
  f.at(5, 3) = 50;
  in.Bilinear(f.px.data(), Fixture::kStride, 1, f.clip, 5.75, 2.25, &out);
  EXPECT_EQ(out, 20);
  // A uniform area keeps its value everywhere, on both samplers.
  std::vector<uint8_t> bgra(6 * 6 * 4);
  for (size_t i = 0; i < bgra.size(); ++i) bgra[i] = static_cast<uint8_t>(10 + 40 * (i % 4));
  std::vector<uint8_t> grey(36, 173);
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> pos(0.0, 5.999);
  for (int i = 0; i < 100; ++i) {
    const double x = pos(rng), y = pos(rng);
    uint8_t px[4];
    in.Bilinear(grey.data(), 6, 1, f.clip, x, y, px);
    EXPECT_EQ(px[0], 173) << x << "," << y;
    in.Bilinear_BGRA(bgra.data(), 24, 4, f.clip, x, y, px);
    EXPECT_EQ(px[0], 10);
    EXPECT_EQ(px[1], 50);
    EXPECT_EQ(px[2], 90);
    EXPECT_EQ(px[3], 130);
  }
}

// The four-byte form (four lanes side by side on SSE2) equals the one-byte
// form run on each byte, on both paths, with the plain and a smoothed table.
TEST(InterpolatorSamplers, BgraIsFourIndependentChannels) {
  std::vector<uint8_t> bgra(7 * 7 * 4);
  std::mt19937 rng(11);
  for (uint8_t& p : bgra) p = static_cast<uint8_t>(rng());
  const Rect clip{0, 0, 7, 7};
  std::uniform_real_distribution<double> pos(0.0, 6.999);
  for (float scale : {1.0f, 0.55f}) {
    CInterpolator in;
    in.Init(scale);
    for (int i = 0; i < 200; ++i) {
      const double x = pos(rng), y = pos(rng);
      uint8_t four[4], one;
      in.Bicubic_BGRA(bgra.data(), 28, 4, clip, x, y, four);
      for (int b = 0; b < 4; ++b) {
        in.Bicubic(bgra.data() + b, 28, 4, clip, x, y, &one);
        EXPECT_EQ(four[b], one) << scale << " " << x << "," << y << " " << b;
      }
      in.Bilinear_BGRA(bgra.data(), 28, 4, clip, x, y, four);
      for (int b = 0; b < 4; ++b) {
        in.Bilinear(bgra.data() + b, 28, 4, clip, x, y, &one);
        EXPECT_EQ(four[b], one) << scale << " " << x << "," << y << " " << b;
      }
    }
  }
}

}  // namespace
