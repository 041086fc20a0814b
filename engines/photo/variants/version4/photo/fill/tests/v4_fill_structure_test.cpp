// The version-4 plain edge-strength map: pictures too small for it, the
// area to fill, a step edge between flat colours, strengths above 255, and
// the median's part.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "photo/fill/StructureEstimator.h"

namespace {

using photo::StructureEstimator;

struct Color {
  uint8_t c0, c1, c2;
};

// Planes, mask (0 known) and map of exactly w x h bytes (the map's rows
// `mapStride` apart, w unless given), so that the sanitizer sees any read or
// write outside them.
struct Scene {
  int w, h, mapStride;
  std::vector<uint8_t> planes[3];
  std::vector<uint8_t> mask, map;
  Scene(int width, int height, Color c, int stride = 0)
      : w(width), h(height), mapStride(stride > 0 ? stride : width), mask(size_t(width) * height, 0) {
    for (int k = 0; k < 3; ++k) planes[k].assign(size_t(width) * height, (&c.c0)[k]);
    map.assign(size_t(mapStride) * height, 0xA5);
  }
  void Rect(int x0, int y0, int x1, int y1, Color c) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        for (int k = 0; k < 3; ++k) planes[k][size_t(y) * w + x] = (&c.c0)[k];
  }
  void Hole(int x0, int y0, int x1, int y1) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) mask[size_t(y) * w + x] = 255;
  }
  void Run() {
    StructureEstimator estimator;
    const uint8_t* const p[3] = {planes[0].data(), planes[1].data(), planes[2].data()};
    estimator.Initialize(p, w, h, w, mask.data(), w);
    estimator.GetStructure(map.data(), mapStride);
  }
  uint8_t at(int x, int y) const { return map[size_t(y) * mapStride + x]; }
};

TEST(V4FillStructure, PicturesUpToSixPixelsGiveAnAllZeroMap) {
  const int sizes[][2] = {{6, 40}, {40, 6}, {4, 4}, {1, 1}, {6, 6}, {5, 9}};
  for (const auto& size : sizes) {
    Scene scene(size[0], size[1], {0, 0, 0});
    scene.Rect(0, 0, size[0] / 2, size[1], {255, 255, 255});
    scene.Run();
    for (uint8_t v : scene.map) ASSERT_EQ(v, 0) << size[0] << "x" << size[1];
  }
}

// The map is cleared whole, the bytes between a row's end and the next row
// included, for a picture too small for any strength and for one with an edge.
TEST(V4FillStructure, TheWholeMapIsClearedUpToItsStride) {
  const int sizes[][2] = {{5, 9}, {30, 20}};
  for (const auto& size : sizes) {
    Scene scene(size[0], size[1], {0, 0, 0}, size[0] + 7);
    scene.Rect(size[0] / 2, 0, size[0], size[1], {0, 90, 0});
    scene.Run();
    for (int y = 0; y < scene.h; ++y)
      for (int x = scene.w; x < scene.mapStride; ++x)
        ASSERT_EQ(scene.at(x, y), 0) << size[0] << ": " << x << "," << y;
  }
}

// A vertical step 10 pixels from the area to fill: the rounded colour
// distance at the two columns beside the step, 0 elsewhere and in the area.
TEST(V4FillStructure, AStepEdgeGivesItsColourDistanceBesideIt) {
  struct Case {
    Color left, right;
    int want;
  };
  const Case cases[] = {
      {{10, 20, 30}, {110, 60, 30}, int(std::lround(std::sqrt(100.0 * 100 + 40 * 40)))},  // 108
      {{50, 50, 50}, {53, 54, 50}, 5},
      {{0, 0, 0}, {255, 255, 255}, 255},  // 442 is written as 255
      {{0, 0, 200}, {200, 0, 0}, 255},    // 283
  };
  for (const Case& c : cases) {
    Scene scene(48, 40, c.left);
    scene.Rect(20, 0, 48, 40, c.right);
    scene.Hole(31, 12, 40, 20);
    scene.Run();
    for (int y = 0; y < scene.h; ++y)
      for (int x = 0; x < scene.w; ++x) {
        const bool beside = (x == 19 || x == 20) && y >= 3 && y < scene.h - 3;
        ASSERT_EQ(scene.at(x, y), beside ? c.want : 0) << "want " << c.want << " at " << x << "," << y;
      }
  }
}

// Pixels in the area to fill, and a known pixel whose four neighbours at
// distance 1 are in it, get 0 even on an edge.
TEST(V4FillStructure, TheAreaToFillAndPixelsWithinItGetZero) {
  Scene scene(40, 40, {0, 0, 0});
  scene.Rect(20, 0, 40, 40, {250, 0, 0});
  scene.Hole(18, 5, 23, 12);
  scene.Hole(18, 20, 23, 27);
  scene.mask[size_t(23) * 40 + 20] = 0;  // a known pixel inside the second area
  scene.Run();
  for (int y = 5; y < 12; ++y)
    for (int x = 18; x < 23; ++x) ASSERT_EQ(scene.at(x, y), 0) << x << "," << y;
  EXPECT_EQ(scene.at(20, 23), 0);
  EXPECT_EQ(scene.at(20, 30), 250) << "the edge outside the areas";
}

// The median removes a lone pixel and a one-pixel line before the
// strengths are taken, and keeps a wide bar.
TEST(V4FillStructure, TheMedianSmoothsAwayThinDetail) {
  Scene scene(40, 40, {100, 100, 100});
  scene.Rect(10, 10, 11, 11, {255, 0, 0});
  scene.Rect(25, 0, 26, 40, {0, 255, 0});
  scene.Run();
  for (uint8_t v : scene.map) ASSERT_EQ(v, 0);

  Scene bar(40, 40, {100, 100, 100});
  bar.Rect(15, 0, 24, 40, {100, 160, 100});
  bar.Run();
  EXPECT_EQ(bar.at(14, 20), 60);
  EXPECT_EQ(bar.at(15, 20), 60);
  EXPECT_EQ(bar.at(23, 20), 60);
  EXPECT_EQ(bar.at(24, 20), 60);
  EXPECT_EQ(bar.at(19, 20), 0);
}

}  // namespace
