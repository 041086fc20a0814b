#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "engutil/blocks/ThreadToolBlocks.h"
#include "photo/stereo/LocalAdjuster.h"

namespace photo {
namespace {

// A working picture of W16 x H16 as its YV12 block (Y, then Cr, then Cb)
// and the adjuster sized for it, stride W16.
struct DetailFixture {
  DetailFixture(int32_t w16, int32_t h16) : w(w16), h(h16) {
    adjuster.Initialize(w, h, w);
    block.assign(size_t(w) * h * 3 / 2, 0);
    out.assign(size_t(w) * h, 0xCD);
  }
  void Fill(uint8_t y, uint8_t cb, uint8_t cr) {
    std::fill_n(block.begin(), size_t(w) * h, y);
    std::fill_n(block.begin() + w * h, size_t(w) * h / 4, cr);
    std::fill_n(block.begin() + w * h * 5 / 4, size_t(w) * h / 4, cb);
  }
  uint8_t& Y(int32_t x, int32_t y) { return block[size_t(y) * w + x]; }
  uint8_t Out(int32_t x, int32_t y) const { return out[size_t(y) * w + x]; }
  void Run() {
    const DepthCueResult r = adjuster.ProcessAdjust(block.data(), out.data());
    EXPECT_TRUE(r.bValid);
    EXPECT_EQ(r.nConfidence, 255);
  }
  int32_t w, h;
  LocalAdjuster adjuster;
  std::vector<uint8_t> block, out;
};

struct FlatCase {
  uint8_t y, cb, cr, expected;
};

// Flat pictures have no edges and no texture: only colour and brightness.
TEST(LocalAdjuster, FlatPictures) {
  const FlatCase cases[] = {
      {128, 128, 128, 63},  // colour 0 + 16 + 0, brightness 8: (24 x 680) >> 8
      {64, 127, 75, 0},     {10, 200, 20, 0},
      {255, 100, 160, 170},  // colour 16 + 16 + 16, brightness 16: (64 x 680) >> 8
  };
  for (const FlatCase& c : cases) {
    DetailFixture f(32, 32);
    f.Fill(c.y, c.cb, c.cr);
    f.Run();
    for (int32_t y = 0; y < 32; ++y)
      for (int32_t x = 0; x < 32; ++x) ASSERT_EQ(f.Out(x, y), c.expected) << int(c.y) << " at " << x << "," << y;
  }
}

// Bright warm stripes two columns wide: edges and texture both saturate on
// the bright pixels, whose score then reaches 255.
TEST(LocalAdjuster, BrightWarmTextureReaches255) {
  DetailFixture f(32, 32);
  f.Fill(0, 100, 160);
  for (int32_t y = 0; y < 32; ++y)
    for (int32_t x = 0; x < 32; ++x) f.Y(x, y) = (x / 2) % 2 ? 255 : 0;
  f.Run();
  int bright = 0;
  for (int32_t y = 0; y < 32; ++y)
    for (int32_t x = 1; x < 31; ++x)
      if (f.Y(x, y) == 255) {
        ++bright;
        EXPECT_EQ(f.Out(x, y), 255) << x << "," << y;
      }
  EXPECT_GT(bright, 0);
}

// A vertical step: edge strength only in the two columns beside it, 4 x
// the step, limited to 255.
TEST(LocalAdjuster, VerticalStepEdges) {
  for (int step : {10, 63, 64, 200}) {
    DetailFixture f(32, 16);
    f.Fill(20, 128, 128);
    for (int32_t y = 0; y < 16; ++y)
      for (int32_t x = 13; x < 32; ++x) f.Y(x, y) = uint8_t(20 + step);
    f.Run();
    for (int32_t y = 0; y < 16; ++y)
      for (int32_t x = 0; x < 32; ++x) {
        const int expected = (x == 12 || x == 13) ? std::min(4 * step, 255) : 0;
        ASSERT_EQ(f.adjuster.gradientMap[y * 32 + x], expected) << step << " at " << x << "," << y;
      }
  }
}

// The padding columns of the given rows take the last valid column first.
TEST(LocalAdjuster, GradientFillsPaddingColumns) {
  DetailFixture f(32, 16);
  std::mt19937 random(5);
  for (uint8_t& v : f.block) v = uint8_t(random());
  std::vector<uint8_t> gradient(32 * 16);
  f.adjuster.ComputeGradient(f.block.data(), gradient.data(), 20, 16, 32);
  for (int32_t y = 0; y < 16; ++y) {
    for (int32_t x = 20; x < 32; ++x) ASSERT_EQ(f.Y(x, y), f.Y(19, y));
    // No horizontal change inside the padding: every padding column alike.
    for (int32_t x = 22; x < 31; ++x) ASSERT_EQ(gradient[size_t(y) * 32 + x], gradient[size_t(y) * 32 + 21]);
  }
}

// Texture per 8 x 8 block; the columns after the last whole block and the
// rows below the last whole band repeat their neighbours.
TEST(LocalAdjuster, DetailBlocksAndTheirEdges) {
  DetailFixture f(32, 32);
  std::mt19937 random(9);
  for (uint8_t& v : f.block) v = uint8_t(random() % 64);
  std::vector<uint8_t> detail(32 * 32, 0xCD);
  f.adjuster.ComputeDetail(f.block.data(), detail.data(), 20, 12, 32);
  for (int32_t y = 0; y < 12; ++y)
    for (int32_t x = 0; x < 32; ++x) {
      const int32_t bx = std::min(x / 8, 1), by = 0;
      const int expected = std::min(engutil::get_block_detail(f.block.data() + by * 8 * 32 + bx * 8, 32, 8) / 16, 255);
      ASSERT_EQ(detail[size_t(y) * 32 + x], expected) << x << "," << y;
    }
}

TEST(LocalAdjuster, SimdScoreEqualsPlain) {
  std::mt19937 random(11);
  for (int32_t width : {16, 17, 33, 48}) {
    for (int trial = 0; trial < 20; ++trial) {
      const size_t n = size_t(width);
      std::vector<uint8_t> y(n), cb(n), cr(n), g(n), d(n), plain(n), simd(n);
      for (auto* v : {&y, &cb, &cr, &g, &d})
        for (uint8_t& b : *v) b = uint8_t(random());
      LocalScoreRow_c(y.data(), cb.data(), cr.data(), g.data(), d.data(), plain.data(), width);
      LocalScoreRow_sse2(y.data(), cb.data(), cr.data(), g.data(), d.data(), simd.data(), width);
      ASSERT_EQ(plain, simd) << width;
    }
  }
}

// The whole map on random working pictures equals one built from the plain
// score row.
TEST(LocalAdjuster, MapEqualsPlainScore) {
  std::mt19937 random(13);
  for (int32_t side : {16, 32, 48}) {
    DetailFixture f(side, side);
    for (uint8_t& v : f.block) v = uint8_t(random());
    f.Run();
    const int32_t half = side / 2;
    for (int32_t y = 0; y < side; ++y) {
      std::vector<uint8_t> row(static_cast<size_t>(side));
      LocalScoreRow_c(&f.Y(0, y), f.block.data() + side * side * 5 / 4 + (y / 2) * half,
                      f.block.data() + side * side + (y / 2) * half, f.adjuster.gradientMap + y * side,
                      f.adjuster.detailMap + y * side, row.data(), side);
      ASSERT_TRUE(std::equal(row.begin(), row.end(), f.out.begin() + y * side)) << side << " row " << y;
    }
  }
}

}  // namespace
}  // namespace photo
