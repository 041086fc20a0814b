// The panorama feature extractor: the scan bounds, the rules of one
// candidate on small difference patches, the grid selection on made-up
// candidate lists, the descriptor on planes with known gradients, and
// extraction on a photo against shifted and brightened copies of itself.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <tuple>
#include <vector>

#include "engutil/image/ImagePrimitiveCalls.h"
#include "panorama/geometry/sift/AngleLanes.h"
#include "panorama/geometry/sift/SIFT.h"

namespace {

using namespace panorama;
using engutil::QvImagePtr;
using engutil::QvSize;

using Candidates = std::vector<std::unique_ptr<FeaturePoint>>;

QvImagePtr Grey(int width, int height, unsigned char fill) {
  QvImagePtr image(engutil::qvCreateImage(QvSize{width, height}, 8, 1));
  std::memset(image->imageData, fill, size_t(image->rowStride) * size_t(height));
  return image;
}

unsigned char& At(QvImage* image, int x, int y) { return image->imageData[int64_t(y) * image->rowStride + x]; }

// What one extraction hands back, freed with the test.
struct Extraction {
  std::vector<FeaturePoint*> features;
  std::vector<float*> descriptors;
  int32_t count = 0;
  Extraction() = default;
  Extraction(const Extraction&) = delete;
  Extraction& operator=(const Extraction&) = delete;
  ~Extraction() {
    for (FeaturePoint* f : features) delete f;
    for (float* d : descriptors) delete[] d;
  }
};

void Extract(SIFT& sift, const QvImage* image, int32_t scales, Extraction& out, bool fillAll = false) {
  out.count = sift.ExtractSIFTFeatures(image, scales, out.features, out.descriptors, fillAll);
}

// A 3 x 3 patch of difference values, rows top to bottom.
struct Patch {
  float v[3][3];
  const float* rows[3];
  explicit Patch(std::initializer_list<float> values) {
    std::copy(values.begin(), values.end(), &v[0][0]);
    SIFT::RetrieveNeighboringData(&v[0][0], int32_t(3 * sizeof(float)), rows);
  }
};

TEST(PanoramaSIFTScan, OnlyPixelsInsideTheElevenPixelMarginAreScanned) {
  // A bright blob about (11, 11).
  for (int size : {23, 22}) {
    QvImagePtr image = Grey(size, size, 100);
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x)
        At(image.get(), x, y) = (unsigned char)(100 + 100 * std::exp(-((x - 11) * (x - 11) + (y - 11) * (y - 11)) / (2 * 1.3f * 1.3f)));
    SIFT sift(nullptr, size, size);
    ASSERT_TRUE(sift.Initialize());
    Extraction out;
    Extract(sift, image.get(), 1, out);
    EXPECT_EQ(out.count, int32_t(out.features.size()));
    ASSERT_EQ(out.features.size(), out.descriptors.size());
    if (size == 22) {
      EXPECT_EQ(out.count, 0);
      continue;
    }
    ASSERT_GE(out.count, 1);
    EXPECT_LE(out.count, 3);  // at most one per level
    std::set<int32_t> levels;
    for (const FeaturePoint* f : out.features) {
      EXPECT_EQ(f->fX, 11.0f);
      EXPECT_EQ(f->fY, 11.0f);
      EXPECT_EQ(f->nScale, 1);
      EXPECT_TRUE(levels.insert(f->nLevel).second);
      EXPECT_TRUE(f->fOrientation >= 0.0f && f->fOrientation < 6.2831855f);
      EXPECT_EQ(f->pGlobalKeypoint, nullptr);
    }
  }
}

TEST(PanoramaSIFTScan, RefusedInputsAppendNothing) {
  QvImagePtr grey = Grey(40, 40, 0);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) At(grey.get(), x, y) = (unsigned char)((x * 37 + y * 91) % 256);
  QvImagePtr colour(engutil::qvCreateImage(QvSize{40, 40}, 8, 3));
  std::vector<FeaturePoint*> features;
  std::vector<float*> descriptors;

  SIFT never(nullptr, 40, 40);  // Initialize not called
  EXPECT_EQ(never.ExtractSIFTFeatures(grey.get(), 2, features, descriptors, false), 0);
  SIFT small(nullptr, 39, 40);  // the image is larger than its size
  ASSERT_TRUE(small.Initialize());
  EXPECT_EQ(small.ExtractSIFTFeatures(grey.get(), 2, features, descriptors, false), 0);
  SIFT sift(nullptr, 40, 40);
  ASSERT_TRUE(sift.Initialize());
  EXPECT_EQ(sift.ExtractSIFTFeatures(colour.get(), 2, features, descriptors, false), 0);
  EXPECT_EQ(sift.ExtractSIFTFeatures(nullptr, 2, features, descriptors, false), 0);
  SIFT empty(nullptr, 0, 40);
  EXPECT_FALSE(empty.Initialize());
  EXPECT_TRUE(features.empty());
  EXPECT_TRUE(descriptors.empty());

  // Pyramid images of size 0 are skipped: the result is the full-size one.
  Extraction one, many;
  Extract(sift, grey.get(), 1, one);
  Extract(sift, grey.get(), 12, many);
  EXPECT_EQ(many.count, one.count + [&] {
    Extraction half;
    QvImagePtr reduced(engutil::qvCreateImage(QvSize{20, 20}, 8, 1));
    engutil::ippiResize(grey.get(), reduced.get(), 1);
    half.count = sift.ExtractSIFTFeaturesOneScale(reduced.get(), 2, half.features, half.descriptors, false);
    return half.count;
  }());
}

TEST(PanoramaSIFTCandidate, OffsetContrastAndEdgeTest) {
  struct Case {
    Patch patch;
    float ox, oy, contrast;
    bool edge;
  };
  const float eps = 1.1920929e-7f;
  const float tiny = 5e-8f;
  const float dy = (tiny - -tiny) * 0.5f;
  const Case cases[] = {
      // Plain maximum: ox = -(dyy dx) / det with dx 0.3, dxx -1.4, dyy -2.
      {Patch({0, 0, 0, 0, 1, 0.6f, 0, 0, 0}), 0.6f / 2.8f, 0.0f, 1.0f + 0.25f * 0.6f * (0.6f / 2.8f), false},
      // An offset of 1.5: both offsets 0, the contrast the raw value.
      {Patch({0, 0, 0, 0, 1, 3, 0, 0, 0}), 0.0f, 0.0f, 1.0f, false},
      // A saddle (dxx 1, dyy -2) is no edge.
      {Patch({0, -1, 0, 1, 0, 1, 0, -1, 0}), 0.0f, 0.0f, 0.0f, false},
      // dxx 1, dyy 10: the ratio is exactly 121 / 10, an edge.
      {Patch({0, 5, 0, 0.5f, 0, 0.5f, 0, 5, 0}), 0.0f, 0.0f, 0.0f, true},
      // dxx 1, dyy 9: ratio 100 / 9, kept.
      {Patch({0, 4.5f, 0, 0.5f, 0, 0.5f, 0, 4.5f, 0}), 0.0f, 0.0f, 0.0f, false},
      // Zero determinant: pulled down to -eps for the offset, an edge.
      {Patch({0, -tiny, 0, 0.5f, 0, 0.5f, 0, tiny, 0}), 0.0f, -(1.0f * dy) / -eps, 0.25f * (2 * tiny) * (dy / eps),
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::vector<float>(&c.patch.v[0][0], &c.patch.v[0][0] + 9)));
    QvPoint2D32f offset{9, 9};
    SIFT::GetAcuratePointOffset(c.patch.rows, &offset);
    EXPECT_FLOAT_EQ(offset.x, c.ox);
    EXPECT_FLOAT_EQ(offset.y, c.oy);
    float contrast = -1;
    SIFT::ComputePointContrast(c.patch.rows, offset, &contrast);
    EXPECT_FLOAT_EQ(contrast, c.contrast);
    EXPECT_EQ(SIFT::IsEdgePoint(c.patch.rows), c.edge);
  }
  // The zero-determinant case's offset is 0.42 pixel, kept.
  EXPECT_GT(dy / eps, 0.4f);
}

TEST(PanoramaSIFTCandidate, RefinedPositionStaysInsideTheMargin) {
  struct Case {
    int x, y;
    float ox, oy;
    int w, h, rx, ry;
  };
  const Case cases[] = {
      {11, 11, -0.6f, 0.6f, 23, 23, 11, 11},  // the only scanned pixel
      {11, 20, -0.5f, 0.49f, 40, 60, 11, 20},
      {12, 20, -0.5f, 0.5f, 40, 60, 11, 21},  // halves away from zero
      {28, 48, 0.5f, 0.5f, 40, 60, 28, 48},   // width - 12, height - 12
      {27, 47, 0.5f, -0.5f, 40, 60, 28, 46},
  };
  for (const Case& c : cases) {
    int rx = -1, ry = -1;
    SIFT::RefinedPosition(c.x, c.y, QvPoint2D32f{c.ox, c.oy}, c.w, c.h, &rx, &ry);
    EXPECT_EQ(rx, c.rx) << c.x << "," << c.y;
    EXPECT_EQ(ry, c.ry) << c.x << "," << c.y;
  }
  EXPECT_EQ(tq_Round(-2.5f), -3);
  EXPECT_EQ(tq_Round(2.5f), 3);
  EXPECT_EQ(tq_Round(-0.49f), 0);
}

TEST(PanoramaSIFTCandidate, WeakResponsesInSaturatedBlocksAreDropped) {
  // 9 x 9 grey, the point at (4, 4); its block alternates black and white.
  auto make = [](unsigned char odd) {
    QvImagePtr image = Grey(9, 9, 128);
    for (int y = 3; y <= 5; ++y)
      for (int x = 3; x <= 5; ++x) At(image.get(), x, y) = (x + y) % 2 ? odd : 255;
    return image;
  };
  struct Case {
    unsigned char odd;      // the block's odd pixels
    int cx, cy;             // one pixel changed ...
    unsigned char changed;  // ... to this
    float response;
    bool dropped;
  };
  const Case cases[] = {
      {0, 4, 4, 255, 0.15f, true},   {5, 4, 4, 250, -0.15f, true}, {0, 3, 3, 6, 0.1f, false},
      {0, 5, 5, 249, 0.1f, false},   {0, 4, 4, 255, 0.2f, false},  {0, 4, 4, 128, 0.0f, false},  // centre unsaturated
      {0, 3, 4, 5, 0.0f, true},
  };
  for (const Case& c : cases) {
    QvImagePtr image = make(c.odd);
    At(image.get(), c.cx, c.cy) = c.changed;
    EXPECT_EQ(SIFT::IsSaturatedWeakPoint(image.get(), 4, 4, c.response), c.dropped)
        << int(c.odd) << " " << c.cx << "," << c.cy << "=" << int(c.changed) << " " << c.response;
  }
  // Border pixels pass whatever their block.
  QvImagePtr black = Grey(9, 9, 0);
  for (auto [x, y] : {std::pair{0, 4}, {4, 0}, {8, 4}, {4, 8}}) {
    EXPECT_TRUE(SIFT::CheckValidationByNeighborIntensity(black.get(), x, y));
    EXPECT_FALSE(SIFT::IsSaturatedWeakPoint(black.get(), x, y, 0.0f));
  }
  EXPECT_FALSE(SIFT::CheckValidationByNeighborIntensity(black.get(), 1, 1));
}

TEST(PanoramaSIFTSelection, GridCells) {
  struct Case {
    int x, y, scale, w, h, column, row;
  };
  const Case cases[] = {
      {799, 599, 1, 800, 600, 2, 2}, {266, 200, 1, 800, 600, 0, 0}, {267, 201, 1, 800, 600, 1, 1},
      {798, 598, 2, 400, 300, 2, 2}, {266, 0, 2, 400, 300, 0, 0},
  };
  for (const Case& c : cases) {
    int column = -1, row = -1;
    SIFT::PixelPositionToBlockIndex(c.x, c.y, c.scale, c.w, c.h, &column, &row);
    EXPECT_EQ(column, c.column) << c.x;
    EXPECT_EQ(row, c.row) << c.y;
  }
}

// Made-up candidates on a 900 x 900 full-size frame (cells of 301 pixels):
// `count` in cell (column, row) with contrasts counting down from `contrast`.
// fOrientation carries a serial number.
struct Maker {
  int scale = 1;
  float serial = 0;
  Candidates list;
  void Add(int column, int row, int count, float contrast) {
    for (int i = 0; i < count; ++i) {
      std::unique_ptr<FeaturePoint> f(new FeaturePoint);
      f->fX = float(column * 301 + scale * (i % 50));
      f->fY = float(row * 301 + scale * ((i / 50) % 50));
      f->nLevel = 1 + int(serial) % 3;
      f->nScale = scale;
      f->fContrast = contrast - float(i);
      f->fOrientation = serial++;
      list.push_back(std::move(f));
    }
  }
};

TEST(PanoramaSIFTSelection, BudgetTopUpsAndSparseMarks) {
  struct Case {
    const char* name;
    int scale;
    bool fillAll;
    std::vector<std::tuple<int, int, int, float>> cells;  // column, row, count, contrast
    std::map<int, int> keptPerCell;                       // cell index column * 3 + row
  };
  const std::vector<std::tuple<int, int, int, float>> spread = {
      {0, 1, 10, 1e6f}, {0, 2, 10, 1e6f}, {1, 0, 10, 1e6f}, {1, 1, 10, 1e6f}, {1, 2, 10, 1e6f},
      {2, 0, 10, 1e6f}, {2, 1, 10, 1e6f}};
  auto with = [](std::vector<std::tuple<int, int, int, float>> cells,
                 std::initializer_list<std::tuple<int, int, int, float>> more) {
    cells.insert(cells.end(), more);
    return cells;
  };
  const Case cases[] = {
      // Every cell holds 10 of the budget but the bottom-right corner, which
      // is topped up to 300; the centre's weak extras only with fillAll.
      {"target 300", 1, false, with(spread, {{0, 0, 2400, 1e5f}, {2, 2, 400, 1e4f}, {1, 1, 50, 1e3f}}),
       {{0, 2400}, {1, 10}, {2, 10}, {3, 10}, {4, 10}, {5, 10}, {6, 10}, {7, 10}, {8, 300}}},
      {"target 300, all cells", 1, true, with(spread, {{0, 0, 2400, 1e5f}, {2, 2, 400, 1e4f}, {1, 1, 50, 1e3f}}),
       {{0, 2400}, {1, 10}, {2, 10}, {3, 10}, {4, 60}, {5, 10}, {6, 10}, {7, 10}, {8, 300}}},
      // Two cells below 5: target 350, middle cells still not topped up.
      {"two sparse cells", 1, false,
       {{0, 0, 3000, 1e5f}, {0, 1, 10, 1e6f}, {0, 2, 10, 1e6f}, {1, 0, 10, 1e6f}, {1, 1, 10, 1e6f}, {1, 2, 10, 1e6f},
        {2, 0, 10, 1e6f}, {2, 1, 100, 1e3f}, {2, 2, 400, 1e4f}},
       {{0, 2440}, {1, 10}, {2, 10}, {3, 10}, {4, 10}, {5, 10}, {6, 10}, {8, 350}}},
      // Three or more sparse cells: middle cells are topped up as well.
      {"many sparse cells", 1, false, {{0, 0, 3000, 1e5f}, {0, 1, 100, 1e3f}, {2, 2, 400, 1e4f}},
       {{0, 2500}, {1, 100}, {8, 350}}},
      {"half size, 75", 2, false, with(spread, {{0, 0, 600, 1e5f}, {2, 2, 100, 1e4f}}),
       {{0, 555}, {1, 10}, {2, 10}, {3, 10}, {4, 10}, {5, 10}, {6, 10}, {7, 10}, {8, 75}}},
      {"half size, 87", 2, false, {{0, 0, 1000, 1e5f}, {2, 2, 200, 1e4f}}, {{0, 625}, {8, 87}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Maker maker;
    maker.scale = c.scale;
    for (auto [column, row, count, contrast] : c.cells) maker.Add(column, row, count, contrast);
    // Strength per cell in contrast order, for the expected members.
    std::map<int, std::vector<std::pair<float, float>>> byCell;  // cell -> (contrast, serial)
    for (const auto& f : maker.list)
      byCell[int(f->fX) / 301 * 3 + int(f->fY) / 301].push_back({f->fContrast, f->fOrientation});
    std::shuffle(maker.list.begin(), maker.list.end(), std::mt19937(7));

    Candidates kept;
    const int32_t n = SIFT::SelectFeatures(maker.list, 450 * (2 / c.scale), 450 * (2 / c.scale), c.scale,
                                           c.fillAll, kept);
    ASSERT_EQ(size_t(n), kept.size());
    std::map<int, int> perCell;
    std::map<int, std::vector<std::pair<float, float>>> keptByCell;
    std::map<int, int> sparse;
    for (size_t i = 0; i < kept.size(); ++i) {
      const FeaturePoint& f = *kept[i];
      const int cell = int(f.fX) / 301 * 3 + int(f.fY) / 301;
      ++perCell[cell];
      keptByCell[cell].push_back({f.fContrast, f.fOrientation});
      sparse[cell] += f.bSparse;
      if (i > 0) {
        EXPECT_LE(kept[i - 1]->nLevel, f.nLevel);
      }
    }
    EXPECT_EQ(perCell, c.keptPerCell);
    // Within a cell the kept ones are its strongest; at full size the 67
    // strongest of each cell carry the mark, none at half size.
    for (auto& [cell, members] : keptByCell) {
      std::sort(members.rbegin(), members.rend());
      std::vector<std::pair<float, float>>& all = byCell[cell];
      std::sort(all.rbegin(), all.rend());
      EXPECT_TRUE(std::equal(members.begin(), members.end(), all.begin())) << cell;
      EXPECT_EQ(sparse[cell], c.scale == 1 ? std::min<int>(67, int(members.size())) : 0) << cell;
    }
  }
}

// A plane G(x, y) = x^2 + 3 y^2: the map holds gx = 2x, gy = 6y exactly.
struct QuadraticPlane {
  int w, h, stride;
  std::vector<float> v;
  QuadraticPlane(int width, int height) : w(width), h(height), stride(width * 4), v(size_t(width) * height) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) v[size_t(y) * w + x] = float(x * x + 3 * y * y);
  }
};

TEST(PanoramaSIFTDescriptor, RotatedSamplesFromTheGradientMap) {
  SIFT sift(nullptr, 40, 40);
  ASSERT_TRUE(sift.Initialize());
  const QuadraticPlane plane(40, 40);
  sift.FillGradientMap(plane.v.data(), plane.w, plane.h, plane.stride);
  ASSERT_EQ(sift.GradientMap().m_nWidth, 39);
  EXPECT_EQ(sift.GradientMap().Entry(5, 0)[1], 0.0f);
  EXPECT_EQ(sift.GradientMap().Entry(0, 5)[0], 0.0f);
  EXPECT_EQ(sift.GradientMap().Entry(38, 38)[0], 76.0f);
  EXPECT_EQ(sift.GradientMap().Entry(38, 38)[1], 228.0f);

  float magnitude[16][16], orientation[16][16];
  // theta 0 at a whole pixel: every sample is one map cell.
  sift.GetFeatureRotateBlock(20, 20, 0.0f, magnitude, orientation);
  for (int p = 0; p < 16; ++p)
    for (int q = 0; q < 16; ++q) {
      const float gx = 2.0f * float(20 + p - 8), gy = 6.0f * float(20 + q - 8);
      ASSERT_EQ(magnitude[p][q], std::sqrt(gx * gx + gy * gy)) << p << "," << q;
      ASSERT_FLOAT_EQ(orientation[p][q], std::atan2(gy, gx));
    }
  // Past the right edge: the column is clamped to 38, the row fraction 0.25
  // still applies (gy between 6 * 10 and 6 * 11).
  sift.GetFeatureRotateBlock(40 - 8.5f, 18.25f, 0.0f, magnitude, orientation);
  EXPECT_FLOAT_EQ(magnitude[15][0], std::sqrt(76.0f * 76.0f + 61.5f * 61.5f));
  // Turned by a quarter: sample (p, q) sits at (x - (q - 8), y + (p - 8)),
  // and angles are taken relative to the turn.
  const float quarter = 1.5707964f;
  sift.GetFeatureRotateBlock(20, 20, quarter, magnitude, orientation);
  const float gx = 2.0f * float(20 - (3 - 8)), gy = 6.0f * float(20 + (5 - 8));
  EXPECT_NEAR(magnitude[5][3], std::sqrt(gx * gx + gy * gy), 1e-3f);
  EXPECT_NEAR(orientation[5][3], std::fmod(std::atan2(gy, gx) - quarter + 6.2831855f, 6.2831855f), 1e-5f);

  // A smaller flat level after the larger one: its row 0 and column 0 must
  // not show the earlier gradients to a turned grid reaching them.
  const std::vector<float> flat(30 * 30, 9.0f);
  sift.FillGradientMap(flat.data(), 30, 30, 30 * 4);
  ASSERT_EQ(sift.GradientMap().m_nWidth, 29);
  sift.GetFeatureRotateBlock(11, 11, 0.7853982f, magnitude, orientation);
  for (int p = 0; p < 16; ++p)
    for (int q = 0; q < 16; ++q) ASSERT_EQ(magnitude[p][q], 0.0f) << p << "," << q;
}

uint32_t Bits(float v) {
  uint32_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

float FromBits(uint32_t b) {
  float v;
  std::memcpy(&v, &b, sizeof v);
  return v;
}

// The C library's call at run time (the compiler folds a call on constants
// with its own, correctly rounded, arithmetic, which can be an ulp apart).
float LibraryAtan2(float y, float x) {
  volatile float vy = y, vx = x;
  return std::atan2(vy, vx);
}

// The four-lane arctangent gives the C library's atan2f bits in every lane:
// every 389th positive finite y over x of each reduced range and sign, both
// signs of y in neighbouring lanes, and the pairs handed to the scalar call
// (zeros of both signs, infinities, NaN, x = 1, sides 2^60 apart) mixed in.
TEST(PanoramaSIFTDescriptor, FourLaneAnglesAreTheLibrarysBits) {
  const float xs[] = {2.0f, -3.0f, 0.75f, -1.25f, 1.0f, -1.0f, 1e-30f, -7e20f, 0.43f, 2.4f};
  for (size_t k = 0; k < sizeof xs / sizeof xs[0]; k += 2) {
    int64_t checked = 0;
    for (uint64_t b = 1; b < 0x7f800000u; b += 4 * 389) {
      float y[4], x[4] = {xs[k], xs[k + 1], xs[k], xs[k + 1]}, out[4];
      for (int i = 0; i < 4; ++i) y[i] = FromBits(uint32_t(b + uint64_t(i) * 389));
      y[1] = -y[1];
      y[2] = -y[2];
      panorama::Atan2Lanes(y, x, out);
      for (int i = 0; i < 4; ++i, ++checked)
        ASSERT_EQ(Bits(out[i]), Bits(LibraryAtan2(y[i], x[i]))) << std::hexfloat << y[i] << " / " << x[i];
    }
    EXPECT_GT(checked, 5000000);
  }
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  const float odd[] = {0.0f, -0.0f, inf, -inf, 1.0f, 0x1p-70f, -0x1p70f, 0x1p-149f, 3.0f, -0.5f, 0x1p59f, 0x1p-59f};
  for (float a : odd)
    for (float b : odd) {
      float y[4] = {a, b, 3.0f, -2.0f}, x[4] = {b, a, a, b}, out[4];
      panorama::Atan2Lanes(y, x, out);
      for (int i = 0; i < 4; ++i) {
        const float want = LibraryAtan2(y[i], x[i]);
        ASSERT_EQ(Bits(out[i]), Bits(want)) << std::hexfloat << y[i] << " / " << x[i];
      }
    }
  float y[4] = {nan, 1.0f, nan, -2.0f}, x[4] = {1.0f, nan, nan, 5.0f}, out[4];
  panorama::Atan2Lanes(y, x, out);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(std::isnan(out[i]));
  EXPECT_EQ(Bits(out[3]), Bits(LibraryAtan2(-2.0f, 5.0f)));
}

// The rotated samples are the stated formula's bits, magnitudes and angles
// alike, on a level with flat runs (zero gradients), at turns that put
// relative angles on both sides of 0 and at 0 itself.
TEST(PanoramaSIFTDescriptor, RotatedSamplesAreTheFormulasBits) {
  const int w = 48, h = 44;
  std::mt19937 random(11);
  std::uniform_real_distribution<float> level(-40.0f, 300.0f);
  std::vector<float> plane(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      plane[size_t(y) * w + x] = (x / 6 + y / 5) % 3 == 0 ? 17.0f : level(random);
  SIFT sift(nullptr, w, h);
  ASSERT_TRUE(sift.Initialize());
  sift.FillGradientMap(plane.data(), w, h, w * 4);
  const GradientMap2D& map = sift.GradientMap();
  const int32_t xMax = map.m_nWidth - 1, yMax = map.m_nHeight - 1;
  const float twoPi = 6.28318530717958647692f;
  const float turns[] = {0.0f, 0.3f, 1.5707964f, 3.1415927f, 4.9f, 6.2831850f};
  const float places[][2] = {{20, 20}, {11, 11}, {36, 32}, {24, 13}};
  float magnitude[16][16], orientation[16][16];
  for (const float theta : turns)
    for (const auto& at : places) {
      sift.GetFeatureRotateBlock(at[0], at[1], theta, magnitude, orientation);
      const float s = std::sin(theta), c = std::cos(theta);
      for (int q = 0; q < 16; ++q)
        for (int p = 0; p < 16; ++p) {
          const float dx = float(p - 8), dy = float(q - 8);
          const float px = at[0] + dx * c - dy * s, py = at[1] + dx * s + dy * c;
          const int x0 = std::min(std::max(int(std::floor(px)), 0), xMax);
          const int x1 = std::min(std::max(int(std::ceil(px)), 0), xMax);
          const int y0 = std::min(std::max(int(std::floor(py)), 0), yMax);
          const int y1 = std::min(std::max(int(std::ceil(py)), 0), yMax);
          float g[2];
          for (int k = 0; k < 2; ++k) {
            const float g00 = map.Entry(x0, y0)[k], g10 = map.Entry(x1, y0)[k];
            const float g01 = map.Entry(x0, y1)[k], g11 = map.Entry(x1, y1)[k];
            const float fx = px - std::floor(px), fy = py - std::floor(py);
            g[k] = x0 == x1 && y0 == y1
                       ? g00
                       : g00 + fx * (g10 - g00) + fy * ((g01 - g00) + fx * ((g11 - g01) - (g10 - g00)));
          }
          float angle = 0.0f;
          if (g[0] != 0.0f || g[1] != 0.0f) {
            angle = LibraryAtan2(g[1], g[0]);
            if (angle < 0.0f) angle += twoPi;
          }
          float relative = angle - theta;
          if (relative < 0.0f) relative += twoPi;
          ASSERT_EQ(Bits(magnitude[p][q]), Bits(std::sqrt(g[0] * g[0] + g[1] * g[1]))) << p << "," << q;
          ASSERT_EQ(Bits(orientation[p][q]), Bits(relative)) << p << "," << q << " theta " << theta;
        }
    }
}

TEST(PanoramaSIFTDescriptor, HistogramsAndNormalisation) {
  SIFT sift(nullptr, 40, 40);
  ASSERT_TRUE(sift.Initialize());
  float magnitude[16][16] = {}, orientation[16][16] = {};
  float d[128];

  // Constant region: all zeros, not normalised into NaN.
  sift.ConstructSIFTDescriptor(magnitude, orientation, d);
  for (float v : d) ASSERT_EQ(v, 0.0f);

  struct Case {
    float angle;
    int bin, next;  // the bins of cell 0 that hold weight
  };
  const Case cases[] = {
      {6.2831855f, 0, 0},  // scales past 8: bin 7 with f 1, all in bin 0
      {8.0f, 0, 0},
      {0.5f, 0, 1},  // a = 0.64: bins 0 and 1
      {2.0f, 2, 3},
  };
  // A strong sample of the last cell (bin 0, cut at 0.3) keeps cell 0's
  // values below the cut.
  magnitude[15][15] = 100.0f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.angle);
    // One sample of cell 0 alone (row 0, column 0).
    magnitude[0][0] = 3.0f;
    orientation[0][0] = c.angle;
    sift.ConstructSIFTDescriptor(magnitude, orientation, d);
    EXPECT_EQ(d[8 * 15], 0.3f);
    for (int i = 0; i < 128; ++i) {
      if (i != c.bin && i != c.next && i != 8 * 15) {
        EXPECT_EQ(d[i], 0.0f) << i;
      }
    }
    ASSERT_GT(d[c.bin], 0.0f);
    ASSERT_LT(d[c.bin], 0.3f);
    if (c.bin != c.next) {
      const float a = c.angle * 1.2732395f, f = a - float(int(a));
      EXPECT_NEAR(d[c.next] / d[c.bin], f / (1 - f), 1e-4f);
    }
  }

  // One dominant value is cut at 0.3; the rest keep their proportions.
  float v[128] = {};
  v[5] = 10;
  v[17] = 1;
  v[40] = 2;
  v[127] = 0.5f;
  SIFT::NormalizeFeatureDescriptor(v);
  EXPECT_EQ(v[5], 0.3f);
  EXPECT_FLOAT_EQ(v[17], 1.0f / std::sqrt(105.25f));
  EXPECT_FLOAT_EQ(v[40], 2 * v[17]);
  EXPECT_FLOAT_EQ(v[127], 0.5f * v[17]);
  SIFT::NormalizeFeatureDescriptor(nullptr);

  // The packed and the plain form agree bit for bit.
  std::mt19937 random(3);
  std::uniform_real_distribution<float> value(0.0f, 50.0f);
  for (int trial = 0; trial < 20; ++trial) {
    float a[128], b[128];
    for (int i = 0; i < 128; ++i) a[i] = b[i] = (i % 5 == 0) ? 0.0f : value(random);
    SIFT::NormalizeFeatureDescriptor(a, true);
    SIFT::NormalizeFeatureDescriptor(b, false);
    ASSERT_EQ(std::memcmp(a, b, sizeof a), 0) << trial;
  }
}

// ---- on a photo ----

// The meadow photo in grey, reduced to width x height.
QvImagePtr Photo(int width, int height) {
  QvImagePtr photo(engutil::qvLoadImageByCGImage("/usr/share/backgrounds/mate/nature/GreenMeadow.jpg", 0));
  if (!photo) return photo;
  QvImagePtr reduced(engutil::qvCreateImage(QvSize{width, height}, 8, 1));
  engutil::ippiResize(photo.get(), reduced.get(), 2);
  return reduced;
}

QvImagePtr Crop(const QvImage* image, int x, int y, int width, int height) {
  QvImagePtr out(engutil::qvCreateImage(QvSize{width, height}, 8, 1));
  for (int r = 0; r < height; ++r)
    std::memcpy(out->imageData + int64_t(r) * out->rowStride, image->imageData + int64_t(r + y) * image->rowStride + x,
                size_t(width));
  return out;
}

cv::Mat Rows(const Extraction& e) {
  cv::Mat m(int(e.descriptors.size()), 128, CV_32F);
  for (size_t i = 0; i < e.descriptors.size(); ++i) std::memcpy(m.ptr<float>(int(i)), e.descriptors[i], 128 * 4);
  return m;
}

// Of the 2-NN ratio-test matches (0.6) from a to b, the share whose b
// position is a's plus (dx, dy) within one pixel; the match count in
// `matches`.
double ShareWithin(const Extraction& a, const Extraction& b, float dx, float dy, int* matches) {
  cv::Mat distance, index;
  cv::batchDistance(Rows(a), Rows(b), distance, CV_32F, index, cv::NORM_L2, 2);
  int total = 0, good = 0;
  for (int i = 0; i < distance.rows; ++i) {
    if (!(distance.at<float>(i, 0) < 0.6f * distance.at<float>(i, 1))) continue;
    ++total;
    const FeaturePoint& p = *a.features[size_t(i)];
    const FeaturePoint& q = *b.features[size_t(index.at<int>(i, 0))];
    good += std::fabs(p.fX + dx - q.fX) <= 1.0f && std::fabs(p.fY + dy - q.fY) <= 1.0f;
  }
  *matches = total;
  return total ? double(good) / total : 0.0;
}

TEST(PanoramaSIFTPhoto, MatchesShiftedAndBrightenedCopies) {
  QvImagePtr base = Photo(813, 607);
  ASSERT_TRUE(base);
  // b(x, y) = a(x - 13, y - 7): a feature of a appears 13 right, 7 down in b.
  QvImagePtr a = Crop(base.get(), 13, 7, 800, 600);
  QvImagePtr b = Crop(base.get(), 0, 0, 800, 600);
  QvImagePtr bright = Crop(a.get(), 0, 0, 800, 600);
  for (int y = 0; y < 600; ++y)
    for (int x = 0; x < 800; ++x) At(bright.get(), x, y) = (unsigned char)std::min(255, At(bright.get(), x, y) + 20);

  SIFT sift(nullptr, 800, 600);
  ASSERT_TRUE(sift.Initialize());
  Extraction ea, eb, ebright;
  Extract(sift, a.get(), 2, ea);
  Extract(sift, b.get(), 2, eb);
  Extract(sift, bright.get(), 2, ebright);
  ASSERT_GT(ea.count, 500);
  ASSERT_EQ(ea.features.size(), ea.descriptors.size());
  // Half-size features are whole multiples of 2 and come after full-size ones.
  // By level within each pyramid image.
  bool half = false;
  for (size_t i = 0; i < ea.features.size(); ++i) {
    const FeaturePoint* f = ea.features[i];
    if (f->nScale == 2) half = true;
    EXPECT_EQ(f->nScale, half ? 2 : 1);
    EXPECT_EQ(std::fmod(f->fX, float(f->nScale)), 0.0f);
    if (i > 0 && ea.features[i - 1]->nScale == f->nScale) {
      EXPECT_LE(ea.features[i - 1]->nLevel, f->nLevel);
    }
  }
  EXPECT_TRUE(half);
  int matches = 0;
  EXPECT_GE(ShareWithin(ea, eb, 13, 7, &matches), 0.8);
  EXPECT_GT(matches, 100);
  EXPECT_GE(ShareWithin(ea, ebright, 0, 0, &matches), 0.8);
  EXPECT_GT(matches, 100);
}

bool Same(const Extraction& x, const Extraction& y) {
  if (x.features.size() != y.features.size()) return false;
  for (size_t i = 0; i < x.features.size(); ++i) {
    const FeaturePoint& p = *x.features[i];
    const FeaturePoint& q = *y.features[i];
    if (std::tie(p.fX, p.fY, p.nLevel, p.nScale, p.fOrientation, p.fContrast, p.bSparse) !=
        std::tie(q.fX, q.fY, q.nLevel, q.nScale, q.fOrientation, q.fContrast, q.bSparse))
      return false;
    if (std::memcmp(x.descriptors[i], y.descriptors[i], 128 * sizeof(float)) != 0) return false;
  }
  return true;
}

TEST(PanoramaSIFTPhoto, ResultsDoNotDependOnEarlierCalls) {
  QvImagePtr photo = Photo(400, 300);
  ASSERT_TRUE(photo);
  QvImagePtr part = Crop(photo.get(), 50, 40, 240, 180);
  // The same extractor, first on the larger image (its gradient map then
  // holds values where the smaller image's row 0 and column 0 lie), then
  // on the part; a fresh one on the part alone.
  SIFT used(nullptr, 400, 300), fresh(nullptr, 400, 300);
  ASSERT_TRUE(used.Initialize());
  ASSERT_TRUE(fresh.Initialize());
  Extraction first, again, alone;
  Extract(used, photo.get(), 1, first);
  Extract(used, part.get(), 1, again);
  Extract(fresh, part.get(), 1, alone);
  ASSERT_GT(alone.count, 50);
  EXPECT_TRUE(Same(again, alone));
  // The same input twice.
  Extraction twice;
  Extract(used, photo.get(), 1, twice);
  EXPECT_TRUE(Same(first, twice));
}

}  // namespace
