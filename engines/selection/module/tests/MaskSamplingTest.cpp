/*
 * Checks bilinear sampling of 16-bit pixels, then the map-driven transform that blends sampled
 * pixels into a destination. The second test calls Bilinear to work out one expected value, so a
 * failure in the first test also puts that one in doubt.
 */
#include <gtest/gtest.h>

#include <vector>

#include "MaskSampling.h"

using namespace selkit;

TEST(MaskSamplingTest, BilinearWeightsAndEdges) {
  // 3 x 2 plane: 100 200 300 / 400 500 600
  const std::vector<uint16_t> plane = {100, 200, 300, 400, 500, 600};
  struct Case {
    float x, y;
    int expected;
  };
  // Fractions count in 64ths and the two weights multiply, hence the division by 4096. For (0.25,
  // 0.75) the rows give 8000 and 27200, and (8000 * 16 + 27200 * 48) / 4096 = 350. At x = -0.5 the
  // weights are 96 and -32, which gives 50.
  const Case cases[] = {
      {0.5f, 0.0f, (100 * 32 + 200 * 32) * 64 / 4096},                       // 150
      {0.25f, 0.75f, ((100 * 48 + 200 * 16) * 16 + (400 * 48 + 500 * 16) * 48) / 4096},
      {2.5f, 1.5f, 600},                                                     // beyond the last column and row: itself
      {-1.0f, 0.0f, 0},                                                      // on the open edge: outside
      {3.0f, 0.0f, 0},
      {-0.5f, 0.0f, (100 * 96 - 200 * 32) * 64 / 4096},                      // pixel 0 weighed past itself
  };
  for (const Case& c : cases) {
    uint16_t v = 7;
    ASSERT_EQ(S_OK, Bilinear(plane.data(), &v, 3, 2, 1, 3, c.x, c.y));
    EXPECT_EQ(c.expected, v) << c.x << "," << c.y;
  }
  uint16_t v = 0;
  testing::internal::CaptureStdout();
  EXPECT_EQ(E_POINTER, Bilinear(nullptr, &v, 3, 2, 1, 3, 0, 0));
  EXPECT_EQ(E_POINTER, Bilinear(plane.data(), nullptr, 3, 2, 1, 3, 0, 0));
  EXPECT_EQ("[Assert]FUNCTION : file:  , Null Pointer : pSrc\n[Assert]FUNCTION : file:  , Null Pointer : pDst\n",
            testing::internal::GetCapturedStdout());
}

TEST(MaskSamplingTest, MapSamplesTheSource) {
  // Source 4 x 4 of 16-bit values 10 * (x + 4 y); destination 4 x 4 of 1000
  // with boundary 4095; the map picks (0, 0), the far corner, the middle,
  // and leaves the rest (all 255).
  std::vector<uint16_t> source(16), destination(16, 1000);
  for (int i = 0; i < 16; ++i) source[size_t(i)] = uint16_t(10 * i);
  std::vector<BYTE> map(16 * 4, 255);
  const BYTE picks[3][4] = {{0, 0, 0, 0}, {255, 0, 255, 0}, {127, 128, 127, 128}};
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 4; ++k) map[size_t(i) * 4 + size_t(k)] = picks[i][k];
  tagBufferData dst, src, mp;
  dst.pBuffer = reinterpret_cast<BYTE*>(destination.data());
  dst.nWidth = dst.nHeight = 4;
  // Strides are in bytes: 4 pixels of 2 bytes here, 4 pixels of 4 bytes in the map.
  dst.nStride = 8;
  dst.nChannelBoundary = 4095;
  src.pBuffer = reinterpret_cast<BYTE*>(source.data());
  src.nWidth = src.nHeight = 4;
  src.nStride = 8;
  mp.pBuffer = map.data();
  mp.nWidth = mp.nHeight = 4;
  mp.nStride = 16;
  ASSERT_EQ(S_OK, Transform_360ROIToSrc(dst, src, mp, true));
  // The destination keeps the share the source value leaves of 4095, rounded by the 2048, and the
  // source is added on top. For v = 150 that is 963 + 150 = 1113; for v = 0 the old 1000 stays.
  auto expected = [](int v) { return (2048 + (4095 - v) * 1000) / 4095 + v; };
  EXPECT_EQ(expected(0), destination[0]);
  EXPECT_EQ(expected(150), destination[1]);  // (1, 1) of the normalised map: the last pixel
  uint16_t middle = 0;
  // A coarse byte plus a fine byte worth 1/255 of a step gives about 0.5. Times the last index, 3,
  // that is 1.5, midway between the values 50, 60, 90 and 100, so the sample is 75.
  const float xn = (127 + 128 * 0.003921569f) * 0.003921569f;
  Bilinear(source.data(), &middle, 4, 4, 1, 4, 3 * xn, 3 * xn);
  EXPECT_EQ(expected(middle), destination[2]);
  for (int i = 3; i < 16; ++i) EXPECT_EQ(1000, destination[size_t(i)]) << i;
}
