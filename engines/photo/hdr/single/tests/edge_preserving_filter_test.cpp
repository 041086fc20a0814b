#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "photo/hdr/single/EdgePreservingFilter.h"

namespace {

using photo::EdgePreservingFilter;

HDRInternalParameter Edge(int switchValue, int radiusBase, int epsilonRoot) {
  HDRInternalParameter p;
  p.edgeFilterSwitch = switchValue;
  p.edgeRadius = radiusBase;
  p.edgeEpsilonRoot = epsilonRoot;
  return p;
}

// The radius follows the whole picture's shorter side: round(side / 2400 x
// base), at least 1 unless the base is 0; tiles need twice that as margin.
TEST(EdgePreservingFilter, RadiusFollowsThePictureSize) {
  struct Case {
    int width, height, base, radius;
  };
  const Case cases[] = {{1000, 700, 1, 1}, {6000, 4000, 3, 5}, {6000, 4000, 1, 2}, {0, 0, 3, 1},
                        {4000, 0, 2, 1},   {6000, 4000, 0, 0}, {4800, 7200, 50, 100}};
  for (const Case& c : cases) {
    const std::string name = std::to_string(c.width) + "x" + std::to_string(c.height) + " base " + std::to_string(c.base);
    // Either order of the two setters.
    for (bool sizeFirst : {true, false}) {
      EdgePreservingFilter filter(7);
      if (sizeFirst) filter.SetSourceInfo(c.width, c.height);
      filter.SetInternalParameter(Edge(1, c.base, 8));
      if (!sizeFirst) filter.SetSourceInfo(c.width, c.height);
      EXPECT_EQ(filter.GetRadius(), c.radius) << name;
      int32_t padding = -1;
      filter.QueryNecessaryPaddingSize(padding);
      EXPECT_EQ(padding, 2 * c.radius) << name;
    }
    // The query for another size stores nothing.
    EdgePreservingFilter filter(0);
    filter.SetInternalParameter(Edge(1, c.base, 8));
    filter.SetSourceInfo(2400, 2400);
    int32_t padding = -1;
    filter.QueryNecessaryPaddingSize(padding, c.width, c.height);
    EXPECT_EQ(padding, 2 * c.radius) << name;
    EXPECT_EQ(filter.GetRadius(), c.base == 0 ? 0 : c.base) << name;
  }
  EdgePreservingFilter filter(42);
  EXPECT_EQ(filter.GetOwnerContext(), 42u);
  // Epsilon is the root squared, whatever its sign.
  for (auto [root, epsilon] : {std::pair{8, 64.0f}, std::pair{-8, 64.0f}, std::pair{0, 0.0f}, std::pair{-3, 9.0f}}) {
    filter.SetInternalParameter(Edge(1, 1, root));
    EXPECT_EQ(filter.GetEpsilon(), epsilon) << root;
  }
}

// The switch off leaves the destination as it was; no radius or no epsilon
// copies; otherwise the guided filter with the picture's radius.
TEST(EdgePreservingFilter, ProcessSwitchCopyAndFilter) {
  const int W = 30, H = 20, S = 32;
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> value(0.0f, 100.0f);
  std::vector<float> source(size_t(S) * H);
  for (float& v : source) v = value(rng);
  struct Case {
    int switchValue, base, root;
    const char* want;  // "untouched", "copy" or "filtered"
  };
  const Case cases[] = {{0, 2, 8, "untouched"}, {2, 2, 8, "untouched"}, {1, 0, 8, "copy"},
                        {1, 2, 0, "copy"},      {1, 2, 8, "filtered"}};
  for (const Case& c : cases) {
    EdgePreservingFilter filter(0);
    filter.SetSourceInfo(4800, 3600);  // base 2: radius 3
    filter.SetInternalParameter(Edge(c.switchValue, c.base, c.root));
    std::vector<float> out(source.size(), -1.0f);
    filter.Process(W, H, S, source.data(), out.data());
    const std::string name = std::string(c.want) + ", switch " + std::to_string(c.switchValue);
    if (std::string(c.want) == "untouched") {
      EXPECT_EQ(out, std::vector<float>(source.size(), -1.0f)) << name;
    } else if (std::string(c.want) == "copy") {
      EXPECT_EQ(out, source) << name;
    } else {
      photo::GuidedImageFilter guided;
      std::vector<float> want(source.size(), -1.0f);
      guided.Process(W, H, S, source.data(), want.data(), 3, 64.0f);
      EXPECT_EQ(std::memcmp(out.data(), want.data(), out.size() * sizeof(float)), 0) << name;
      EXPECT_NE(out, source) << name;
    }
  }
}

}  // namespace
