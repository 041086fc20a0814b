// The version-4 size worker and its numbering of the 8-bit resize.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "platform/ImagePrimitives.h"
#include "photo/resizesmooth/ResamplerSizeConvert.h"

namespace {

using photo::ResamplerAlgorithm;
using photo::ResamplerSizeConvert;

TEST(V4Size, HalvingAndDoublingSamples) {
  struct Half {
    uint8_t block[4];
    uint8_t out;
  };
  // The block {0, 0, 0, 1} must give 1. Averaging pairs and then the two results, each with halves
  // rounded up, gives that, while one rounded mean of all four samples would give 0.
  const Half halves[] = {{{0, 1, 0, 1}, 1}, {{0, 0, 0, 1}, 1}, {{255, 255, 255, 255}, 255}, {{0, 0, 0, 0}, 0}};
  for (const Half& c : halves) {
    ResamplerSizeConvert sc;
    // Source width, height and stride come first, then the same three for the destination.
    sc.Initialize(2, 2, 2, 1, 1, 1);
    // 77 is none of the expected results, so a sample that was not written shows up.
    uint8_t out = 77;
    sc.BilinearHalfSize(c.block, &out);
    EXPECT_EQ(out, c.out) << int(c.block[0]) << int(c.block[1]) << int(c.block[2]) << int(c.block[3]);
  }
  ResamplerSizeConvert sc;
  const uint8_t row[2] = {0, 255};
  uint8_t out[4] = {};
  // The end samples are copied. The inner ones match repeated averaging with halves rounded up: 0
  // and 255 give 128, then 0 and 128 give 64, and 128 and 255 give 192.
  sc.BilinearHorizontalTwiceSizeFast(row, out, 2, 1, 2, 4);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{0, 64, 192, 255}));
}

TEST(V4Size, TheWorkerDoesNothingForANullRecord) {
  EXPECT_EQ(ResamplerSizeConvert::SizeConvertMultiCore(nullptr), nullptr);
}

TEST(V4Size, RowSplit) {
  struct Case {
    int rows;
    std::vector<int> shares;
  };
  const Case cases[] = {{10, {2, 2, 2, 4}}, {20, {5, 5, 5, 5}}, {3, {0, 0, 0, 3}}, {17, {5, 5, 5, 2}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows);
    int next = 0;
    // Slices must follow one another without a gap or overlap, and the last one ends at the row
    // count. With 3 rows the first three slices are empty and the last takes all.
    for (int i = 0; i < 4; ++i) {
      const engutil::RowSlice s = engutil::ShareRows(i, 4, c.rows, false);
      EXPECT_EQ(s.first, next) << i;
      EXPECT_EQ(s.end - s.first, c.shares[size_t(i)]) << i;
      next = s.end;
    }
    EXPECT_EQ(next, c.rows);
  }
}

// Algorithms 0 Lanczos, 2 super-sampling and 3 nearest neighbour are one
// library call each; 4 and above do nothing; equal sizes copy.
TEST(V4Size, ResizeNumbering) {
  struct Case {
    int algorithm, mode;  // mode 0: nothing written
  };
  const Case cases[] = {{0, IPPI_INTER_LANCZOS}, {1, IPPI_INTER_LINEAR}, {2, IPPI_INTER_SUPER},
                        {3, IPPI_INTER_NN},      {4, 0},                 {5, 0}};
  // The destination stride has two bytes more than a row of pixels, so writes past the end of a
  // row can be seen.
  const int sw = 30, sh = 22, dw = 17, dh = 13, channels = 3, ss = sw * channels, ds = dw * channels + 2;
  std::vector<uint8_t> src(size_t(ss) * sh);
  std::mt19937 rng(21);
  for (auto& v : src) v = uint8_t(rng());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.algorithm);
    ResamplerSizeConvert sc;
    sc.Initialize(sw, sh, ss, dw, dh, ds);
    // Both buffers start with the same filler. The comparison therefore also covers the stride
    // gaps and, for mode 0, proves that nothing was written.
    std::vector<uint8_t> dst(size_t(ds) * dh, 0x33), expected(dst);
    sc.Resize(src.data(), dst.data(), ResamplerAlgorithm(c.algorithm), channels);
    if (c.mode != 0) {
      const IppiRect from{0, 0, sw, sh}, to{0, 0, dw, dh};
      int size = 0;
      ASSERT_EQ(ippiResizeGetBufSize(from, to, channels, c.mode, &size), ippStsNoErr);
      // At least one byte is allocated even when the library asks for none.
      std::vector<Ipp8u> buffer(size_t(size > 0 ? size : 1));
      ippiResizeSqrPixel_8u_C3R(src.data(), IppiSize{sw, sh}, ss, from, expected.data(), ds, to, double(dw) / sw,
                                double(dh) / sh, 0, 0, c.mode, buffer.data());
    }
    EXPECT_EQ(dst, expected);
  }
  ResamplerSizeConvert same;
  same.Initialize(4, 2, 4, 4, 2, 6);
  const uint8_t in[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  uint8_t out[12] = {};
  // Algorithm 4 does nothing when sizes differ, but equal sizes are copied first. The rows move
  // from stride 4 to stride 6, and the two gap bytes of each row stay 0.
  same.Resize(in, out, ResamplerAlgorithm(4), 1);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 12), (std::vector<uint8_t>{1, 2, 3, 4, 0, 0, 5, 6, 7, 8, 0, 0}));
}

}  // namespace
