// The descriptor road: the gradient map of a level, the rotated patch, the
// 4 x 4 x 8 histogram over the cells and its normalisation.
#include <cmath>
#include <numeric>
#include <string>

#include "SiftFixture.h"

namespace sift_test {
namespace {

constexpr int kPatch = 16 * 16;

TEST(SiftGradientMap, CentralDifferencesWithRowAndColumnZeroEvenOnReusedStorage) {
  Extractor sift(40, 30, 1);
  // A level of x^2 + 3y: gx = ((x + 1)^2 - (x - 1)^2) / 2 = 2x, gy = 3.
  const auto fill = [&sift](int w, int h, float offset) {
    FloatPlane level(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) level.At(x, y) = float(x * x + 3 * y) + offset;
    sift->FillGradientMap(level.view());
  };
  fill(40, 30, 0);
  fill(21, 15, 100);  // the smaller octave's map in the same storage
  const photo::GradientMap2D& map = sift->m_gradientMap;
  ASSERT_EQ(map.m_nWidth, 20);
  ASSERT_EQ(map.m_nHeight, 14);
  EXPECT_EQ(map.m_nAllocWidth, 39) << "storage reused";
  for (int y = 0; y < 14; ++y)
    for (int x = 0; x < 20; ++x) {
      const float* g = map.Entry(x, y);
      const bool computed = x >= 1 && y >= 1;
      EXPECT_EQ(g[0], computed ? float(2 * x) : 0.0f) << "(" << x << ", " << y << ")";
      EXPECT_EQ(g[1], computed ? 3.0f : 0.0f) << "(" << x << ", " << y << ")";
    }
}

// A gradient map with gx = x and gy = y at every entry.
void FillLinearMap(photo::GradientMap2D& map) {
  for (int y = 0; y < map.m_nHeight; ++y)
    for (int x = 0; x < map.m_nWidth; ++x) {
      map.Entry(x, y)[0] = float(x);
      map.Entry(x, y)[1] = float(y);
    }
}

TEST(SiftPatch, SamplesFollowTheTurnedGridAndStopAtTheMapBorder) {
  Extractor sift(41, 41, 1);  // a 40 x 40 map
  FillLinearMap(sift->m_gradientMap);
  const struct {
    const char* name;
    int x, y;
    float theta;
  } cases[] = {{"unturned", 20, 20, 0.0f},
               {"a quarter turn", 20, 20, float(M_PI / 2)},
               {"turned by 0.3", 19, 21, 0.3f},
               {"at the top-left corner", 3, 2, 0.0f},
               {"at the bottom-right corner", 38, 37, float(M_PI)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    float magnitude[kPatch], direction[kPatch];
    sift->GetFeatureRotateBlock(c.x, c.y, c.theta, magnitude, direction);
    for (int u = 0; u < 16; ++u)
      for (int v = 0; v < 16; ++v) {
        // The map is linear, so the bilinear blend is the position itself,
        // held to the map.
        const double px = c.x + std::cos(c.theta) * (u - 8) - std::sin(c.theta) * (v - 8);
        const double py = c.y + std::sin(c.theta) * (u - 8) + std::cos(c.theta) * (v - 8);
        const double gx = std::clamp(px, 0.0, 39.0), gy = std::clamp(py, 0.0, 39.0);
        ASSERT_NEAR(magnitude[u * 16 + v], std::hypot(gx, gy), 1e-3) << "(" << u << ", " << v << ")";
        double expected = (gx == 0 && gy == 0 ? 0 : std::atan2(gy, gx)) - c.theta;
        if (expected < 0) expected += 2 * M_PI;
        ASSERT_NEAR(direction[u * 16 + v], expected, 1e-4) << "(" << u << ", " << v << ")";
        ASSERT_GE(direction[u * 16 + v], 0.0f);
      }
  }
}

// The sum of a cell's weights over its box: 3.5 along an outer range, 4
// along an inner one.
double CellWeight(int cell) {
  const auto side = [](int i) { return i == 0 || i == 3 ? 3.5 : 4.0; };
  return side(cell / 4) * side(cell % 4);
}

TEST(SiftDescriptor, OneDirectionFillsOneBinOfEveryCellByItsWeights) {
  Extractor sift(41, 41, 1);
  // Outer cells weigh 3.5 x 3.5, edge cells 3.5 x 4, inner ones 4 x 4.
  double norm = 0;
  for (int c = 0; c < 16; ++c) norm += CellWeight(c) * CellWeight(c);
  norm = std::sqrt(norm);
  const struct {
    const char* name;
    float direction;  // relative to the point's orientation
    int bin;
  } cases[] = {{"along the orientation", 0.0f, 0},
               {"a quarter turn", float(M_PI / 2), 2},
               {"bin 7", float(7 * M_PI / 4), 7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    float magnitude[kPatch], direction[kPatch], descriptor[128];
    std::fill(magnitude, magnitude + kPatch, 2.0f);
    std::fill(direction, direction + kPatch, c.direction);
    sift->ConstructSIFTDescriptor(magnitude, direction, descriptor);
    for (int cell = 0; cell < 16; ++cell)
      for (int bin = 0; bin < 8; ++bin)
        EXPECT_NEAR(descriptor[8 * cell + bin], bin == c.bin ? CellWeight(cell) / norm : 0.0, 1e-5)
            << "cell " << cell << ", bin " << bin;
  }

  // Half-way between bins 3 and 4: the mass is split.
  float magnitude[kPatch], direction[kPatch], descriptor[128];
  std::fill(magnitude, magnitude + kPatch, 1.0f);
  std::fill(direction, direction + kPatch, float(3.5 * M_PI / 4));
  sift->ConstructSIFTDescriptor(magnitude, direction, descriptor);
  const double half = CellWeight(5) / 2 / (norm / std::sqrt(2.0));
  EXPECT_NEAR(descriptor[8 * 5 + 3], std::min(half, 0.3), 1e-5);
  EXPECT_NEAR(descriptor[8 * 5 + 4], std::min(half, 0.3), 1e-5);
}

TEST(SiftDescriptor, FlatPatchGivesAZeroDescriptor) {
  Extractor sift(41, 41, 1);  // a zeroed map
  float magnitude[kPatch], direction[kPatch], descriptor[128];
  sift->GetFeatureRotateBlock(20, 20, 1.0f, magnitude, direction);
  sift->ConstructSIFTDescriptor(magnitude, direction, descriptor);
  for (int i = 0; i < 128; ++i) EXPECT_EQ(descriptor[i], 0.0f) << i;
}

TEST(SiftDescriptor, NormalisationCutsAtPointThreeWithoutRescaling) {
  float d[128];
  std::fill(d, d + 128, 1.0f);
  d[7] = 10.0f;
  ImageAlignmentSIFT::NormalizeFeatureDescriptor(d);
  const double n = std::sqrt(100.0 + 127.0);
  EXPECT_FLOAT_EQ(d[7], 0.3f) << "cut";
  EXPECT_NEAR(d[0], 1 / n, 1e-7) << "not rescaled after the cut";
  const double squares = std::inner_product(d, d + 128, d, 0.0);
  EXPECT_LT(squares, 0.99);

  std::fill(d, d + 128, 0.5f);
  ImageAlignmentSIFT::NormalizeFeatureDescriptor(d);
  EXPECT_NEAR(d[99], 1 / std::sqrt(128.0), 1e-7) << "below the cut: unit length";

  std::fill(d, d + 128, 0.0f);
  ImageAlignmentSIFT::NormalizeFeatureDescriptor(d);
  for (float v : d) ASSERT_EQ(v, 0.0f);
}

}  // namespace
}  // namespace sift_test
