// The version-4 denoise manager's unit grid, walk and seam blend: the
// worked grids, the weight tables, the blend formula on both paths, and
// lossless seams when the stages change nothing.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>
#include <vector>

#include "photo/denoise/DenoiseManager.h"

namespace photo {
namespace {

// A manager holding a width x height source, an overlap factor and, when
// unitSize is not 0, that unit size taken as given.
void Prepare(DenoiseManager& manager, int32_t width, int32_t height, int32_t overlapFactor, int32_t unitSize) {
  DenoiseImage image;
  image.width = width;
  image.height = height;
  manager.SetSourceImage(image);
  DenoiseInternalParameter internal = manager.GetDenoiseParameter().internalParameter;
  internal.nOverlapFactor = overlapFactor;
  if (unitSize != 0) {
    internal.bManualStrength = 1;
    internal.nUnitSize = unitSize;
  }
  manager.SetDenoiseInternalParameter(internal);
}

uint8_t Formula(uint32_t a, uint32_t b, uint32_t w) { return (w * a + (32768 - w) * b + 16384) >> 15; }

TEST(V4DenoiseGrid, BestGridOfTheWorkedPictures) {
  // 1008 x 1008 at overlap 32: 256 x 256 scores 774,400, 512 x 256 830,720,
  // 768 x 256 858,880, 1008 x 256 887,040, 512 x 512 891,136; equal scores
  // go to the taller unit.
  const struct {
    int32_t width, height, unitSize, gridWidth, gridHeight;
  } cases[] = {
      {1000, 1000, 300000, 512, 512},   {1000, 1000, 262143, 256, 1008}, {1000, 1000, 258047, 256, 768},
      {1000, 1000, 65536, 256, 256},    {1000, 1000, 65535, -1, -1},     {1000, 1000, 1008 * 1008, 1008, 1008},
      {4000, 3000, 4510000, 2048, 2048}, {100, 40, 112 * 48, 112, 48},   {100, 40, 112 * 48 - 1, -1, -1},
  };
  for (const auto& c : cases) {
    DenoiseManager manager;
    Prepare(manager, c.width, c.height, 2, c.unitSize);
    int32_t gw = 0, gh = 0;
    manager.GetBestGridSize(&gw, &gh);
    EXPECT_EQ(c.gridWidth, gw) << c.width << " x " << c.height << " in " << c.unitSize;
    EXPECT_EQ(c.gridHeight, gh) << c.width << " x " << c.height << " in " << c.unitSize;
  }
}

TEST(V4DenoiseGrid, MemoryLimitSetsTheUnits) {
  DenoiseManager manager;
  Prepare(manager, 4000, 3000, 2, 0);
  manager.SetDenoiseMaxMemoryUsageMB(200);
  int32_t gw = 0, gh = 0;
  manager.GetBestGridSize(&gw, &gh);
  EXPECT_EQ(2048, gw);
  EXPECT_EQ(2048, gh);
  manager.SetDenoiseMaxMemoryUsageMB(80000);  // capped, the whole picture
  manager.GetBestGridSize(&gw, &gh);
  EXPECT_EQ(4000, gw);
  EXPECT_EQ(3008, gh);
}

TEST(V4DenoiseGrid, WalkAnchorsTheLastColumnAndRow) {
  DenoiseManager manager;
  Prepare(manager, 1000, 1000, 2, 300000);
  const auto units = manager.GetUnitPlacements(512, 512);
  ASSERT_EQ(9u, units.size());
  // Per column (and alike per row): place, size, skip, overlap.
  const struct {
    int32_t at, size, skip, overlap;
  } axis[] = {{0, 512, 0, 0}, {480, 512, 0, 32}, {752, 256, 208, 32}};
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) {
      const auto& u = units[row * 3 + col];
      SCOPED_TRACE(testing::Message() << "unit " << row << ", " << col);
      EXPECT_EQ(axis[col].at, u.nX);
      EXPECT_EQ(axis[col].size, u.nWidth);
      EXPECT_EQ(axis[col].skip, u.nSkipX);
      EXPECT_EQ(axis[col].overlap, u.nOverlapX);
      EXPECT_EQ(axis[row].at, u.nY);
      EXPECT_EQ(axis[row].size, u.nHeight);
      EXPECT_EQ(axis[row].skip, u.nSkipY);
      EXPECT_EQ(axis[row].overlap, u.nOverlapY);
    }
  }
  // The last column's blend starts 32 pixels before the right edge of the
  // unit at 480.
  EXPECT_EQ(960, units[2].nX + units[2].nSkipX);

  // No remainder: the last column is an ordinary unit.
  Prepare(manager, 992, 512, 2, 300000);
  const auto even = manager.GetUnitPlacements(512, 512);
  ASSERT_EQ(2u, even.size());
  EXPECT_EQ(480, even[1].nX);
  EXPECT_EQ(512, even[1].nWidth);
  EXPECT_EQ(0, even[1].nSkipX);
  EXPECT_EQ(512, even[1].nHeight);
}

TEST(V4DenoiseGrid, WeightTablesRiseFromZeroBelowOne) {
  for (int32_t ov : {16, 32, 48, 128}) {
    SCOPED_TRACE(testing::Message() << "overlap " << ov);
    DenoiseManager manager;
    manager.InitializeWeightTable(ov, ov / 2);
    const struct {
      const int16_t* edge;
      const int16_t* corner;
      int32_t n;
    } tables[] = {{manager.GetLumaEdgeWeight(), manager.GetLumaCornerWeight(), ov},
                  {manager.GetChromaEdgeWeight(), manager.GetChromaCornerWeight(), ov / 2}};
    for (const auto& t : tables) {
      ASSERT_NE(nullptr, t.edge);
      ASSERT_NE(nullptr, t.corner);
      for (int32_t i = 0; i < t.n; ++i) {
        ASSERT_EQ(i * 32768 / t.n, t.edge[i]) << i;
        for (int32_t j = 0; j < t.n; ++j) ASSERT_EQ(std::min(i, j) * 32768 / t.n, t.corner[i * t.n + j]) << i << "," << j;
      }
      EXPECT_EQ(0, t.edge[0]);
      EXPECT_LT(t.edge[t.n - 1], 32768);
    }
    manager.UninitializeWeightTable();
    EXPECT_EQ(nullptr, manager.GetLumaEdgeWeight());
    EXPECT_EQ(nullptr, manager.GetChromaCornerWeight());
  }
  DenoiseManager none;
  none.InitializeWeightTable(0, 0);
  none.InitializeWeightTable(32, 0);
  EXPECT_EQ(nullptr, none.GetLumaEdgeWeight());
}

TEST(V4DenoiseGrid, BlendFollowsTheTablesByRowThenByColumn) {
  DenoiseManager manager;
  manager.InitializeWeightTable(32, 16);
  const int16_t* edge = manager.GetLumaEdgeWeight();
  const int16_t* corner = manager.GetLumaCornerWeight();
  const int32_t width = 1000, height = 40, ov = 32;
  const uint8_t a = 200, b = 10;
  std::vector<uint8_t> src(width * height, a), dst(width * height, b);
  DenoiseManager::CopyAndBlend(src.data(), dst.data(), width, height, width, width, ov, ov, edge, corner);
  for (int32_t r = 0; r < height; ++r) {
    for (int32_t c = 0; c < width; ++c) {
      uint8_t expected = a;
      if (r < ov) expected = Formula(a, b, c < ov ? corner[r * ov + c] : edge[r]);
      else if (c < ov) expected = Formula(a, b, edge[c]);
      ASSERT_EQ(expected, dst[r * width + c]) << r << ", " << c;
    }
  }
  // The ramp's ends: the unit's own edge keeps the result, the inner side is
  // within one level of the unit.
  EXPECT_EQ(b, dst[ov * width]);
  EXPECT_NEAR(a, dst[ov * width + ov - 1], 6);

  // No overlap: a plain copy, the tables never read.
  std::vector<uint8_t> copy(width * height, b);
  DenoiseManager::CopyAndBlend(src.data(), copy.data(), width, height, width, width, 0, 0, nullptr, nullptr);
  EXPECT_EQ(src, copy);

  // An overlap wider than the rows: only the 8 given columns are blended,
  // with the corner rows of the 32-wide table it was made for.
  const int32_t narrow = 8, stride = 12;
  std::vector<uint8_t> small(stride * 2, b), from(stride * 2, a);
  DenoiseManager::CopyAndBlend(from.data(), small.data(), narrow, 2, stride, stride, ov, 2, edge, corner);
  for (int32_t r = 0; r < 2; ++r)
    for (int32_t c = 0; c < stride; ++c)
      ASSERT_EQ(c < narrow ? Formula(a, b, corner[r * ov + c]) : b, small[r * stride + c]) << r << ", " << c;
}

// The vector path against the formula: random rows of every width from 1 to
// 70 at random weights, and the same blend over memory the planes share.
TEST(V4DenoiseGrid, VectorPathEqualsTheFormula) {
  std::mt19937 random(192);
  std::uniform_int_distribution<int> byte(0, 255), weight(0, 32767);
  for (int32_t width = 1; width <= 70; ++width) {
    const int32_t height = 3, ovX = std::min(width, 1 + width / 3), ovY = 2;
    std::vector<int16_t> edge(std::max(ovX, ovY)), corner(ovX * ovY);
    for (auto& w : edge) w = static_cast<int16_t>(weight(random));
    for (auto& w : corner) w = static_cast<int16_t>(weight(random));
    const int32_t stride = width + 5;
    std::vector<uint8_t> src(stride * height), dst(stride * height);
    for (auto& v : src) v = static_cast<uint8_t>(byte(random));
    for (auto& v : dst) v = static_cast<uint8_t>(byte(random));
    std::vector<uint8_t> expected = dst;
    for (int32_t r = 0; r < height; ++r)
      for (int32_t c = 0; c < width; ++c) {
        const int32_t i = r * stride + c;
        if (r < ovY) expected[i] = Formula(src[i], dst[i], c < ovX ? corner[r * ovX + c] : edge[r]);
        else if (c < ovX) expected[i] = Formula(src[i], dst[i], edge[c]);
        else expected[i] = src[i];
      }
    DenoiseManager::CopyAndBlend(src.data(), dst.data(), width, height, stride, stride, ovX, ovY, edge.data(),
                                 corner.data());
    ASSERT_EQ(expected, dst) << "width " << width;

    // In place: every blended pixel of a plane with itself is unchanged.
    std::vector<uint8_t> same = src;
    DenoiseManager::CopyAndBlend(same.data(), same.data(), width, height, stride, stride, ovX, ovY, edge.data(),
                                 corner.data());
    ASSERT_EQ(src, same) << "width " << width;
  }
}

std::vector<uint8_t> RandomPicture(int32_t W, int32_t H, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> picture(static_cast<size_t>(W) * H * 3 / 2);
  for (auto& v : picture) v = static_cast<uint8_t>(random());
  return picture;
}

// With stages that change nothing every grid gives the source back exactly:
// every pixel is written and every seam is lossless.
TEST(V4DenoiseGrid, IdentityStagesReturnThePictureExactly) {
  const struct {
    int32_t width, height, overlapFactor, unitSize;
  } cases[] = {
      {1000, 1000, 2, 300000}, {992, 600, 2, 300000}, {700, 530, 0, 65536}, {700, 530, 1, 65536},
      {700, 530, 8, 140000},   {1200, 100, 3, 30000}, {100, 900, 2, 30000}, {300, 300, 2, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " ov " << c.overlapFactor << " in "
                                    << c.unitSize);
    DenoiseManager manager;
    Prepare(manager, c.width, c.height, c.overlapFactor, c.unitSize);
    const int32_t W = manager.GetAlignedWidth(), H = manager.GetAlignedHeight();
    std::vector<uint8_t> source = RandomPicture(W, H, W * 7 + H);
    std::vector<uint8_t> result(source.size(), 0xAB);
    int units = 0;
    const bool done = manager.ProcessUnits(source.data(), result.data(),
                                           [&](DenoiseImageYUV& unit, const DenoiseImageYUV& at) {
                                             ++units;
                                             EXPECT_EQ(W, at.nStride);
                                             EXPECT_EQ(0, std::memcmp(unit.pY, at.pY, unit.nWidth));
                                           });
    ASSERT_TRUE(done);
    EXPECT_GE(units, 1);
    EXPECT_TRUE(source == result);
    EXPECT_EQ(nullptr, manager.GetLumaEdgeWeight()) << "tables freed after the walk";
  }
}

TEST(V4DenoiseGrid, PictureWithinTheUnitSizeIsOneUnitInPlace) {
  DenoiseManager manager;
  Prepare(manager, 600, 400, 2, 0);
  std::vector<uint8_t> source = RandomPicture(608, 400, 1);
  std::vector<uint8_t> result(source.size());
  int units = 0;
  ASSERT_TRUE(manager.ProcessUnits(source.data(), result.data(), [&](DenoiseImageYUV& unit, const DenoiseImageYUV& at) {
    ++units;
    // The stages work on the result itself: no unit buffers.
    EXPECT_EQ(result.data(), unit.pY);
    EXPECT_EQ(result.data() + 608 * 400, unit.pV);
    EXPECT_EQ(608, unit.nStride);
    EXPECT_EQ(source.data(), at.pY);
    EXPECT_EQ(nullptr, manager.GetLumaEdgeWeight()) << "no tables for one unit";
  }));
  EXPECT_EQ(1, units);
  EXPECT_TRUE(source == result);

  // With the grid switched off a picture over the unit size is one unit too.
  DenoiseInternalParameter internal = manager.GetDenoiseParameter().internalParameter;
  internal.bUseGrid = 0;
  internal.bManualStrength = 1;
  internal.nUnitSize = 1000;
  manager.SetDenoiseInternalParameter(internal);
  units = 0;
  ASSERT_TRUE(manager.ProcessUnits(source.data(), result.data(), [&](DenoiseImageYUV&, const DenoiseImageYUV&) {
    ++units;
  }));
  EXPECT_EQ(1, units);
}

// The stages see each unit's own planes at the unit's size: a stage that
// marks its unit leaves that mark wherever the unit is final.
TEST(V4DenoiseGrid, UnitsCarryTheirStagesResults) {
  DenoiseManager manager;
  Prepare(manager, 1000, 1000, 2, 300000);
  std::vector<uint8_t> source(1008 * 1008 * 3 / 2, 0);
  std::vector<uint8_t> result(source.size(), 0);
  uint8_t mark = 0;
  ASSERT_TRUE(manager.ProcessUnits(source.data(), result.data(), [&](DenoiseImageYUV& unit, const DenoiseImageYUV&) {
    mark += 20;
    for (int32_t r = 0; r < unit.nHeight; ++r) std::memset(unit.pY + r * unit.nStride, mark, unit.nWidth);
    for (int32_t r = 0; r < unit.nHeight / 2; ++r) {
      std::memset(unit.pU + r * unit.nStride / 2, mark, unit.nWidth / 2);
      std::memset(unit.pV + r * unit.nStride / 2, mark, unit.nWidth / 2);
    }
  }));
  const uint8_t* y = result.data();
  // Inside units past every overlap: units 1 (x 0..479), 2 (512..751) and 3
  // (992..1007) of the first row; the last row's units likewise.
  EXPECT_EQ(20, y[100 * 1008 + 100]);
  EXPECT_EQ(40, y[100 * 1008 + 600]);
  EXPECT_EQ(60, y[100 * 1008 + 1000]);
  EXPECT_EQ(180, y[1000 * 1008 + 1000]);
  // Chroma V of the centre unit.
  EXPECT_EQ(100, result[1008 * 1008 + 300 * 504 + 300]);
  // The seam at x 480 ... 511 rises from the first unit towards the second.
  EXPECT_EQ(20, y[100 * 1008 + 480]);
  EXPECT_GT(y[100 * 1008 + 511], 38);
}

TEST(V4DenoiseGrid, NoFittingUnitFailsTheRunAndWritesNothing) {
  const struct {
    const char* name;
    int32_t unitSize, megabytes;
  } cases[] = {{"manual tiny unit", 1000, 0}, {"limit under 45 MB", 0, 44}, {"negative limit", 0, -5}};
  for (const auto& c : cases) {
    DenoiseManager manager;
    Prepare(manager, 1000, 1000, 2, c.unitSize);
    if (c.megabytes != 0) {
      DenoiseParameter parameter = manager.GetDenoiseParameter();
      parameter.nMaxMemoryUsageMB = c.megabytes;
      manager.SetDenoiseParameter(parameter);
    }
    std::vector<uint8_t> source = RandomPicture(1008, 1008, 3);
    std::vector<uint8_t> result(source.size(), 7);
    bool called = false;
    EXPECT_FALSE(manager.ProcessUnits(source.data(), result.data(),
                                      [&](DenoiseImageYUV&, const DenoiseImageYUV&) { called = true; }))
        << c.name;
    EXPECT_FALSE(called) << c.name;
    EXPECT_EQ(std::vector<uint8_t>(source.size(), 7), result) << c.name;
  }
}

}  // namespace
}  // namespace photo
