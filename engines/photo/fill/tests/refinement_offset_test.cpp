// The refinement's offset maps and per-pixel operations: copying through
// offsets in scan order, offsets harvested from blocks, an offset carried
// to another resolution (including maps without any), the patch distance
// within one image, edge values, structure weighting, the settled test and
// the mean-shift neighbourhood size.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "refinement_search_fixture.h"

namespace {

using photo::FillPoint;
using photo::MultiScaleRefinement;

struct Row {
  std::vector<uint8_t> plane[3];
  uint8_t* p[3];
  explicit Row(std::vector<uint8_t> values) {
    for (int c = 0; c < 3; ++c) {
      plane[c] = values;
      for (uint8_t& v : plane[c]) v = uint8_t(v + c);
      p[c] = plane[c].data();
    }
  }
};

TEST(RefinementOffset, CopiesThroughOffsetsInScanOrder) {
  struct Case {
    const char* name;
    std::vector<uint8_t> mask;
    std::vector<int16_t> ox;
    std::vector<uint8_t> exclusion;
    std::vector<uint8_t> want;
  };
  const Case cases[] = {
      {"zero mask", {0, 0, 0, 0}, {1, 1, -1, -1}, {}, {10, 20, 30, 40}},
      {"offset zero copies onto itself", {255, 255, 255, 255}, {0, 0, 0, 0}, {}, {10, 20, 30, 40}},
      // The left pixel is visited first: it takes the right one's old value.
      {"left reads right", {0, 255, 255, 0}, {0, 1, 1, 0}, {}, {10, 30, 40, 40}},
      // The right one then reads the left one's new value.
      {"right reads left", {0, 255, 255, 0}, {0, -1, -1, 0}, {}, {10, 10, 10, 40}},
      {"excluded pixel kept", {0, 255, 255, 0}, {0, -1, -1, 0}, {0, 255, 0, 0}, {10, 20, 20, 40}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Row row({10, 20, 30, 40});
    const std::vector<int16_t> oy(4, 0);
    if (c.exclusion.empty())
      MultiScaleRefinement::MotionCompensatePlanar(row.p, c.mask.data(), c.ox.data(), oy.data(), 4, 1, 4);
    else
      MultiScaleRefinement::FillPlanarByOffset(row.p, c.mask.data(), c.exclusion.data(), c.ox.data(), oy.data(),
                                               4, 1, 4);
    for (int ch = 0; ch < 3; ++ch)
      for (int x = 0; x < 4; ++x) EXPECT_EQ(row.plane[ch][size_t(x)], c.want[size_t(x)] + ch) << ch << "," << x;
  }
  // Vertical offsets use the shared stride: (1, 1) reads one row down.
  std::vector<uint8_t> plane(8);
  for (int i = 0; i < 8; ++i) plane[size_t(i)] = uint8_t(i * 10);
  uint8_t* p[3] = {plane.data(), plane.data(), plane.data()};
  const std::vector<uint8_t> mask = {255, 0, 0, 0, 0, 0, 0, 0};
  const std::vector<int16_t> ox(8, 1), oy(8, 1);
  MultiScaleRefinement::MotionCompensatePlanar(p, mask.data(), ox.data(), oy.data(), 3, 2, 4);
  EXPECT_EQ(plane[0], 50);
}

TEST(RefinementOffset, OffsetsFromBlocksUnderTheMask) {
  refinement_test::Level level(12, 10);
  level.Bind();
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 12; ++x) level.At(x, y)->SetOffset(int16_t(x - 20), int16_t(y + 3));
  const int stride = 16;
  std::vector<uint8_t> mask(size_t(10 * stride), 0);
  std::vector<int16_t> mvx(mask.size(), 77), mvy(mask.size(), -77);
  mask[size_t(2 * stride + 5)] = 255, mask[size_t(9 * stride + 11)] = 1;
  MultiScaleRefinement::UpdateOffset(mvx.data(), mvy.data(), &level.r.m_BlockSet, mask.data(), 12, 10, stride);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < stride; ++x) {
      const size_t at = size_t(y * stride + x);
      const bool set = mask[at] != 0;
      EXPECT_EQ(mvx[at], set ? x - 20 : 77) << x << "," << y;
      EXPECT_EQ(mvy[at], set ? y + 3 : -77) << x << "," << y;
    }
}

using search_test::WithinSeconds;

TEST(RefinementOffset, RemappingTakesTheNearestNonzeroOffset) {
  constexpr int kMapW = 50, kMapH = 50, kStride = 56;
  struct Offset {
    int x, y, ox, oy;
  };
  struct Case {
    const char* name;
    int x, y;
    std::vector<Offset> offsets;
    FillPoint want;
  };
  const Case cases[] = {
      // (10, 10) of 100 x 100 looks at (5, 5); windows 4 and 8 miss (9, 5).
      {"found by the window of 16", 10, 10, {{9, 5, 3, -2}}, {6, -4}},
      {"one zero component counts", 10, 10, {{5, 6, 0, 5}}, {0, 10}},
      {"the nearer wins", 10, 10, {{9, 5, 3, -2}, {6, 6, -1, 1}}, {-2, 2}},
      {"first of equal distances wins", 10, 10, {{6, 5, 1, 1}, {4, 5, 2, 2}}, {4, 4}},
      {"clamped to the last column", 199, 0, {{49, 0, 7, 0}, {45, 0, 9, 0}}, {28, 0}},
      // No offset at all: the windows stop once they cover the map.
      {"none", 10, 10, {}, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MultiScaleRefinement r;
    std::vector<int16_t> mvx(size_t(kMapH * kStride), 0), mvy(mvx.size(), 0);
    for (const Offset& o : c.offsets)
      mvx[size_t(o.y * kStride + o.x)] = int16_t(o.ox), mvy[size_t(o.y * kStride + o.x)] = int16_t(o.oy);
    r.m_pInitialMVX = mvx.data(), r.m_pInitialMVY = mvy.data();
    const int fromW = c.x == 199 ? 200 : 100;
    FillPoint out{99, 99};
    WithinSeconds(20, [&] { r.CalculateRemappingOffset(c.x, c.y, fromW, 100, kMapW, kMapH, kStride, &out); });
    EXPECT_EQ(out.x, c.want.x);
    EXPECT_EQ(out.y, c.want.y);
    r.m_pInitialMVX = r.m_pInitialMVY = nullptr;
  }
}

TEST(RefinementOffset, DistanceWithinOneImage) {
  // Planes and mask share one stride; the block at (12, 12) has its patch
  // at (4, 4), the block 16 to the right at (20, 4).
  constexpr int kStride = 48, kRows = 32;
  std::vector<uint8_t> plane[3], mask(size_t(kStride * kRows), 0);
  for (auto& q : plane) q.assign(mask.size(), 60);
  uint8_t* p[3] = {plane[0].data(), plane[1].data(), plane[2].data()};
  const FillPoint at{12, 12}, right{16, 0};
  EXPECT_EQ(MultiScaleRefinement::CalculateDistance(p, mask.data(), 40, 30, kStride, at, right), 0u);
  for (int y = 4; y < 20; ++y)
    for (int x = 20; x < 36; ++x) plane[0][size_t(y * kStride + x)] = 70;
  EXPECT_EQ(MultiScaleRefinement::CalculateDistance(p, mask.data(), 40, 30, kStride, at, right), 256u * 100u);
  plane[0][size_t(4 * kStride + 3)] = 0;  // just left of the first patch: not read
  mask[size_t(4 * kStride + 36)] = 255;  // just right of the second patch: not read
  EXPECT_EQ(MultiScaleRefinement::CalculateDistance(p, mask.data(), 40, 30, kStride, at, right), 256u * 100u);
  mask[size_t(5 * kStride + 6)] = 255;  // one masked pixel of the first patch counts in full
  EXPECT_EQ(MultiScaleRefinement::CalculateDistance(p, mask.data(), 40, 30, kStride, at, right),
            255u * 255u * 3u + 255u * 100u);
}

TEST(RefinementOffset, EdgeValues) {
  // 3 x 3, stride 4: rows 0 and 1 carry large differences a wrong row
  // would show; row 2 differs by 10, 30 and 50 between columns 2 and 0.
  std::vector<uint8_t> plane[3];
  for (int c = 0; c < 3; ++c) {
    plane[c] = {0, 0, 255, 0, 255, 0, 0, 0, 100, 7, uint8_t(110 + 20 * c), 0};
  }
  uint8_t* p[3] = {plane[0].data(), plane[1].data(), plane[2].data()};
  struct Case {
    FillPoint at;
    int want;
  };
  const Case cases[] = {{{1, 1}, 20 + 60 + 100}, {{0, 1}, 0}, {{2, 1}, 0}, {{1, 0}, 0}, {{1, 2}, 0}};
  for (const Case& c : cases) EXPECT_EQ(MultiScaleRefinement::GetEdge(p, 3, 3, 4, c.at), c.want) << c.at.x;
  for (int c = 0; c < 3; ++c) plane[c][10] = 250;
  EXPECT_EQ(MultiScaleRefinement::GetEdge(p, 3, 3, 4, FillPoint{1, 1}), 255);  // 3 x 300, limited
}

TEST(RefinementOffset, StructureWeighting) {
  struct Case {
    uint8_t structure, gradient;
    int16_t weight, want;
  };
  const Case cases[] = {
      {1, 8, 1000, 1000},      // (8 + 8) / 16 = 1
      {255, 255, 2000, 32767}, // 32875 limited
      {1, 0, 1000, 500},       {1, 24, 3, 6},
      {1, 0, -7, -3},          // truncated toward zero
      {0, 255, 2000, 2000},    // not a structure pixel
  };
  const int n = int(sizeof(cases) / sizeof(cases[0])), stride = n + 2;
  std::vector<uint8_t> structure(size_t(2 * stride), 1), gradient(structure.size(), 255);
  std::vector<int16_t> weight(structure.size(), 1234);
  for (int i = 0; i < n; ++i)
    structure[size_t(stride + i)] = cases[i].structure, gradient[size_t(stride + i)] = cases[i].gradient,
                                weight[size_t(stride + i)] = cases[i].weight;
  // Row 0 lies outside the given height: unchanged.
  MultiScaleRefinement::CombineGradientMapAndStructureMap(structure.data() + stride, gradient.data() + stride,
                                                          weight.data() + stride, n, 1, stride);
  for (int i = 0; i < n; ++i) EXPECT_EQ(weight[size_t(stride + i)], cases[i].want) << i;
  for (int i = 0; i < stride; ++i) EXPECT_EQ(weight[size_t(i)], 1234);
  EXPECT_EQ(weight[size_t(stride + n)], 1234);  // past the width
}

TEST(RefinementOffset, ConnectedMapSettled) {
  struct Case {
    std::vector<uint8_t> connected, mask;
    bool want;
  };
  const Case cases[] = {
      {{0, 255, 0, 0}, {255, 0, 255, 255}, true},
      {{0, 255, 0, 254}, {255, 0, 255, 255}, true},
      {{0, 0, 0, 255}, {0, 0, 0, 255}, false},
      {{255, 0, 0, 0}, {255, 0, 0, 0}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MultiScaleRefinement::IsConnectedMapFilled(c.connected.data(), c.mask.data(), 2, 2, 2), c.want);
  const uint8_t both[4] = {0, 0, 255, 255};
  EXPECT_TRUE(MultiScaleRefinement::IsConnectedMapFilled(both, both, 2, 1, 2));  // row 1 not in the image
  EXPECT_TRUE(MultiScaleRefinement::IsConnectedMapFilled(both, both, 0, 0, 2));
}

TEST(RefinementOffset, MeanShiftNeighbourhood) {
  MultiScaleRefinement r;
  const int32_t counts[][2] = {{0, 7},      {16383, 7},  {16384, 5},  {65535, 5},
                               {65536, 3},  {262143, 3}, {262144, 1}, {5000000, 1}};
  for (const auto& c : counts) {
    r.m_BlockSet.m_nBlockCount = c[0];
    EXPECT_EQ(r.DetermineMeanshiftNeighbor(), c[1]) << c[0];
  }
  r.m_BlockSet.m_nBlockCount = 0;
}

TEST(RefinementOffset, UnknownMaskSetters) {
  refinement_test::Level level(10, 10);
  level.Bind();
  level.r.SetMask(3, 4);
  EXPECT_EQ(level.Ref(3, 4), 255);
  level.r.UnsetMask(3, 4);
  EXPECT_EQ(level.Ref(3, 4), 0);
  EXPECT_EQ(level.Ref(4, 4), 0);
}

}  // namespace
