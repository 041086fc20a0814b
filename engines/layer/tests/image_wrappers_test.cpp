#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "FailingNew.h"
#include "layer/geometry/DorvikIpp.h"

namespace {

using Grid = std::vector<std::vector<int>>;

// A size x size region with one set pixel (255) in the middle.
std::vector<Ipp8u> Dot(int size) {
  std::vector<Ipp8u> px(static_cast<size_t>(size) * size, 0);
  px[static_cast<size_t>(size / 2) * size + size / 2] = 255;
  return px;
}

Grid Set(const std::vector<Ipp8u>& px, int size) {
  Grid g(size, std::vector<int>(size));
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) g[y][x] = px[static_cast<size_t>(y) * size + x] ? 1 : 0;
  return g;
}

TEST(SafeMorphology, RefusalsLeaveTheDestination) {
  const std::vector<Ipp8u> src(4 * 6, 9);
  const IppiSize roi{4, 6};
  for (int size : {4, 0, -3, 5, 7}) {
    std::vector<Ipp8u> dst(src.size(), 77);
    EXPECT_EQ(Dorvik::ippiSafeErode(src.data(), 4, dst.data(), 4, roi, size), -1) << size;
    EXPECT_EQ(Dorvik::ippiSafeDilate(src.data(), 4, dst.data(), 4, roi, size), -1) << size;
    EXPECT_EQ(dst, std::vector<Ipp8u>(src.size(), 77)) << size;
  }
  std::vector<Ipp8u> dst(src.size(), 77);
  EXPECT_EQ(Dorvik::ippiSafeErode(nullptr, 4, dst.data(), 4, roi, 3), -1);
  EXPECT_EQ(Dorvik::ippiSafeDilate(src.data(), 4, nullptr, 4, roi, 3), -1);
  EXPECT_EQ(dst, std::vector<Ipp8u>(src.size(), 77));
}

TEST(SafeMorphology, DiskDilationAndSquareErosion) {
  std::vector<Ipp8u> dst(25, 0);
  ASSERT_EQ(Dorvik::ippiSafeDilate(Dot(5).data(), 5, dst.data(), 5, {5, 5}, 3), 0);
  EXPECT_EQ(Set(dst, 5), (Grid{{0, 0, 0, 0, 0}, {0, 0, 1, 0, 0}, {0, 1, 1, 1, 0}, {0, 0, 1, 0, 0}, {0, 0, 0, 0, 0}}));
  std::vector<Ipp8u> big(49, 0);
  ASSERT_EQ(Dorvik::ippiSafeDilate(Dot(7).data(), 7, big.data(), 7, {7, 7}, 5), 0);
  EXPECT_EQ(Set(big, 7), (Grid{{0, 0, 0, 0, 0, 0, 0},
                                {0, 0, 0, 1, 0, 0, 0},
                                {0, 0, 1, 1, 1, 0, 0},
                                {0, 1, 1, 1, 1, 1, 0},
                                {0, 0, 1, 1, 1, 0, 0},
                                {0, 0, 0, 1, 0, 0, 0},
                                {0, 0, 0, 0, 0, 0, 0}}));
  // Erosion by the full square: a 3 x 3 block of a 5 x 5 region keeps only
  // its middle; a cross would lose it too, a disk keep more.
  std::vector<Ipp8u> block(25, 0);
  for (int y = 1; y <= 3; ++y)
    for (int x = 1; x <= 3; ++x) block[y * 5 + x] = 255;
  block[0] = 255;  // a set corner pixel goes: no neighbour beyond the border
  ASSERT_EQ(Dorvik::ippiSafeErode(block.data(), 5, dst.data(), 5, {5, 5}, 3), 0);
  EXPECT_EQ(Set(dst, 5), (Grid{{0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 1, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}}));
}

// The mask (the first allocation) and the morphology state (the second)
// failing in turn: -1, nothing thrown, the destination untouched; with no
// allocation failing the same call succeeds. (The image primitives' own
// allocations are theirs to test.)
TEST(SafeMorphologyAllocation, MaskOrStateFailedAnswersMinusOne) {
  struct Op {
    const char* name;
    int (*fn)(const Ipp8u*, int, Ipp8u*, int, IppiSize, int);
    int size;
    int centre;  // the dot's pixel afterwards
  };
  const Op ops[] = {{"erode", Dorvik::ippiSafeErode, 3, 0}, {"dilate", Dorvik::ippiSafeDilate, 5, 255}};
  const std::vector<Ipp8u> src = Dot(7);
  for (const Op& op : ops) {
    for (int calls : {0, 1}) {
      std::vector<Ipp8u> dst(src.size(), 9);
      failnew::FailAfter(calls);
      const int result = op.fn(src.data(), 7, dst.data(), 7, {7, 7}, op.size);
      failnew::FailNone();
      EXPECT_TRUE(failnew::Failed()) << op.name << " " << calls;
      EXPECT_EQ(result, -1) << op.name << " " << calls;
      EXPECT_EQ(dst, std::vector<Ipp8u>(src.size(), 9)) << op.name << " " << calls;
    }
    std::vector<Ipp8u> dst(src.size(), 9);
    EXPECT_EQ(op.fn(src.data(), 7, dst.data(), 7, {7, 7}, op.size), 0) << op.name;
    EXPECT_EQ(dst[3 * 7 + 3], op.centre) << op.name;
  }
}

TEST(Resize, NearestDoublingAndRegionOffset) {
  // 4 x 4 four-channel pixels, each byte naming its pixel and channel.
  std::vector<Ipp8u> src(4 * 4 * 4);
  for (int i = 0; i < 64; ++i) src[i] = static_cast<Ipp8u>(i);
  std::vector<Ipp8u> dst(8 * 8 * 4, 0);
  ASSERT_EQ(Dorvik::ippiResize_8u_C4R(src.data(), {4, 4}, 16, {0, 0, 4, 4}, dst.data(), 32, {8, 8}, 2.0, 2.0,
                                      IPPI_INTER_NN),
            ippStsNoErr);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      for (int c = 0; c < 4; ++c)
        ASSERT_EQ(dst[y * 32 + x * 4 + c], src[(y / 2) * 16 + (x / 2) * 4 + c]) << x << "," << y << " " << c;
  // The region from (2, 2) lands its top-left on the destination's origin.
  std::vector<Ipp8u> grey(16);
  for (int i = 0; i < 16; ++i) grey[i] = static_cast<Ipp8u>(10 * i);
  std::vector<Ipp8u> out(4, 0);
  ASSERT_EQ(Dorvik::ippiResize_8u_C1R(grey.data(), {4, 4}, 4, {2, 2, 2, 2}, out.data(), 2, {2, 2}, 1.0, 1.0,
                                      IPPI_INTER_NN),
            ippStsNoErr);
  EXPECT_EQ(out, (std::vector<Ipp8u>{100, 110, 140, 150}));
  // AC4 leaves the fourth byte alone.
  std::vector<Ipp8u> kept(8 * 8 * 4, 5);
  ASSERT_EQ(Dorvik::ippiResize_8u_AC4R(src.data(), {4, 4}, 16, {0, 0, 4, 4}, kept.data(), 32, {8, 8}, 2.0, 2.0,
                                       IPPI_INTER_NN),
            ippStsNoErr);
  EXPECT_EQ(kept[0], src[0]);
  EXPECT_EQ(kept[3], 5);
}

}  // namespace
