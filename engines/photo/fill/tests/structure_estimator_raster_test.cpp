// The structure estimator's raster operations and its connected map: the
// midpoint disc against hand-traced listings, the polygon scan and the pair
// threshold against structure_model.py, clipping on maps without a byte to
// spare (ASan sees any write past them), and which pairs the map draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "photo/fill/StructureEstimator.h"

namespace {

using photo::FillPoint;
using photo::StructureEstimator;
using Unit = StructureEstimator::StructureUnit;

// A map of exactly w x h bytes, rows w apart.
struct Map {
  int w, h;
  std::vector<uint8_t> px;
  Map(int width, int height) : w(width), h(height), px(size_t(width) * size_t(height), 0) {}
  uint8_t at(int x, int y) const { return px[size_t(y) * w + x]; }
  int Count() const {
    int n = 0;
    for (uint8_t v : px) n += v != 0;
    return n;
  }
  std::string Bits() const {
    std::string s;
    for (uint8_t v : px) s += v ? '1' : '0';
    return s;
  }
  // The w x h window of `big` whose top-left pixel is (ox, oy).
  static Map Crop(const Map& big, int ox, int oy, int w, int h) {
    Map m(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) m.px[size_t(y) * w + x] = big.at(x + ox, y + oy);
    return m;
  }
};

FillPoint P(int x, int y) { return FillPoint{int16_t(x), int16_t(y)}; }

// One line per case to the model, one answer per line back.
std::vector<std::string> RunModel(const std::vector<std::string>& cases) {
  // Named by process: ctest runs the cases of this program side by side.
  const std::string stem = testing::TempDir() + "structure_model_" + std::to_string(getpid());
  const std::string in = stem + "_in.txt", out = stem + "_out.txt";
  {
    std::ofstream f(in);
    for (const std::string& c : cases) f << c << "\n";
  }
  const std::string command = std::string("/usr/bin/python3 ") + VX_STRUCTURE_MODEL + " " + in + " " + out;
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::vector<std::string> answers;
  std::ifstream f(out);
  for (std::string line; std::getline(f, line);) answers.push_back(line);
  std::remove(in.c_str());
  std::remove(out.c_str());
  EXPECT_EQ(answers.size(), cases.size());
  answers.resize(cases.size());
  return answers;
}

TEST(StructureEstimatorRaster, FillRowSetsTheInclusiveClippedSpan) {
  struct Case {
    const char* name;
    int row, first, last;
    int expectFirst, expectLast;  // -1, -1: nothing
  } cases[] = {
      {"inside", 2, 3, 5, 3, 5},        {"one pixel", 0, 4, 4, 4, 4},
      {"reversed", 2, 5, 3, -1, -1},    {"left clipped", 1, -4, 2, 0, 2},
      {"right clipped", 1, 6, 30, 6, 7}, {"row above", -1, 0, 7, -1, -1},
      {"row below", 4, 0, 7, -1, -1},   {"beyond the right", 3, 8, 12, -1, -1},
  };
  for (const Case& c : cases) {
    Map m(8, 4);
    StructureEstimator::FillRow(m.px.data(), m.w, m.h, c.row, m.w, c.first, c.last, 9);
    for (int y = 0; y < m.h; ++y)
      for (int x = 0; x < m.w; ++x) {
        const bool set = y == c.row && x >= c.expectFirst && x <= c.expectLast && c.expectFirst >= 0;
        EXPECT_EQ(m.at(x, y), set ? 9 : 0) << c.name << " at " << x << "," << y;
      }
  }
}

TEST(StructureEstimatorRaster, FillCircleFollowsTheMidpointListing) {
  // Per row offset from the centre, the half width of its span (traced by
  // hand through the midpoint steps).
  struct Case {
    int radius;
    std::vector<std::pair<int, int>> rows;  // (dy, half width)
  } cases[] = {
      {0, {{0, 0}}},
      {1, {{-1, 0}, {0, 1}, {1, 0}}},
      {2, {{-2, 0}, {-1, 1}, {0, 2}, {1, 1}, {2, 0}}},
      {3, {{-3, 0}, {-2, 2}, {-1, 2}, {0, 3}, {1, 2}, {2, 2}, {3, 0}}},
      {-1, {}},
  };
  for (const Case& c : cases) {
    Map m(11, 11);
    StructureEstimator::FillCircle(m.px.data(), m.w, m.h, m.w, P(5, 5), c.radius, 7);
    Map want(11, 11);
    for (const auto& [dy, half] : c.rows)
      for (int x = 5 - half; x <= 5 + half; ++x) want.px[size_t(5 + dy) * 11 + x] = 7;
    EXPECT_EQ(m.px, want.px) << "radius " << c.radius;
  }
}

TEST(StructureEstimatorRaster, FillConvexPolyMatchesTheFixedPointModel) {
  const int w = 16, h = 12;
  const std::vector<std::vector<FillPoint>> polygons = {
      {P(2, 1), P(12, 4), P(5, 10)},               // clockwise triangle
      {P(2, 1), P(5, 10), P(12, 4)},               // the same anticlockwise
      {P(7, 0), P(13, 9), P(1, 9)},                // flat bottom
      {P(1, 2), P(14, 2), P(8, 11)},               // flat top
      {P(3, 3), P(10, 2), P(13, 7), P(6, 10)},     // tilted quadrilateral
      {P(2, 2), P(9, 2), P(9, 8), P(2, 8)},        // rectangle
      {P(-5, -3), P(6, -1), P(3, 5)},              // through the top-left corner
      {P(10, 6), P(22, 9), P(12, 17)},             // through the bottom-right corner
      {P(-4, 4), P(20, 5), P(19, 7), P(-3, 8)},    // across the whole width
      {P(5, 5), P(6, 5), P(6, 6)},                 // tiny
      {P(-9, 2), P(-2, 4), P(-6, 9)},              // left of the map
      {P(20, -8), P(30, -2), P(25, -1)},           // above and right of it
      {P(3, 13), P(9, 14), P(5, 20)},              // below it
  };
  std::vector<std::string> cases;
  for (const auto& poly : polygons) {
    std::ostringstream line;
    line << "poly " << w << " " << h;
    for (const FillPoint& v : poly) line << " " << v.x << " " << v.y;
    cases.push_back(line.str());
  }
  const std::vector<std::string> want = RunModel(cases);
  for (size_t i = 0; i < polygons.size(); ++i) {
    Map m(w, h);
    StructureEstimator::FillConvexPoly(m.px.data(), w, h, w, polygons[i].data(), int32_t(polygons[i].size()), 1);
    EXPECT_EQ(m.Bits(), want[i]) << cases[i];
  }
  // The model agrees that the last three draw nothing.
  for (size_t i = polygons.size() - 3; i < polygons.size(); ++i)
    EXPECT_EQ(want[i], std::string(size_t(w * h), '0')) << cases[i];
}

TEST(StructureEstimatorRaster, DrawLineIsACapsuleAndNothingWithoutRadius) {
  for (const int radius : {0, -2}) {
    Map m(20, 20);
    StructureEstimator::DrawLine(m.px.data(), m.w, m.h, m.w, P(3, 3), P(15, 12), 255, radius);
    EXPECT_EQ(m.Count(), 0) << radius;
  }
  // One point: the disc.
  Map dot(20, 20), disc(20, 20);
  StructureEstimator::DrawLine(dot.px.data(), 20, 20, 20, P(8, 9), P(8, 9), 255, 3);
  StructureEstimator::FillCircle(disc.px.data(), 20, 20, 20, P(8, 9), 3, 255);
  EXPECT_EQ(dot.px, disc.px);
  // A horizontal segment: rows 10 +- 2 from x 4 - 2 to 15 + 2, the round
  // caps one row further.
  Map line(24, 20);
  StructureEstimator::DrawLine(line.px.data(), 24, 20, 24, P(4, 10), P(15, 10), 255, 2);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 24; ++x) {
      const bool body = y >= 8 && y <= 12 && x >= 4 && x <= 15;
      const bool cap = (y == 10 && (x == 2 || x == 17)) || (y >= 9 && y <= 11 && (x == 3 || x == 16));
      EXPECT_EQ(line.at(x, y), body || cap ? 255 : 0) << x << "," << y;
    }
}

TEST(StructureEstimatorRaster, EveryOperationClipsAtEveryEdge) {
  // Each shape drawn on a tight 10 x 8 map and on a larger map with a
  // margin of 20: the tight map equals the window of the larger one.
  const int w = 10, h = 8, pad = 20;
  using Draw = void (*)(Map&, int off);
  const std::pair<const char*, Draw> shapes[] = {
      {"disc left", [](Map& m, int o) { StructureEstimator::FillCircle(m.px.data(), m.w, m.h, m.w, P(o + 1, o + 4), 3, 1); }},
      {"disc right", [](Map& m, int o) { StructureEstimator::FillCircle(m.px.data(), m.w, m.h, m.w, P(o + 9, o + 3), 4, 1); }},
      {"disc top", [](Map& m, int o) { StructureEstimator::FillCircle(m.px.data(), m.w, m.h, m.w, P(o + 5, o - 1), 3, 1); }},
      {"disc bottom", [](Map& m, int o) { StructureEstimator::FillCircle(m.px.data(), m.w, m.h, m.w, P(o + 4, o + 8), 2, 1); }},
      {"disc over all", [](Map& m, int o) { StructureEstimator::FillCircle(m.px.data(), m.w, m.h, m.w, P(o + 5, o + 4), 12, 1); }},
      {"line across", [](Map& m, int o) { StructureEstimator::DrawLine(m.px.data(), m.w, m.h, m.w, P(o - 4, o + 2), P(o + 14, o + 6), 1, 3); }},
      {"line down", [](Map& m, int o) { StructureEstimator::DrawLine(m.px.data(), m.w, m.h, m.w, P(o + 8, o - 5), P(o + 3, o + 12), 1, 2); }},
      {"line outside", [](Map& m, int o) { StructureEstimator::DrawLine(m.px.data(), m.w, m.h, m.w, P(o - 9, o - 9), P(o - 5, o + 15), 1, 3); }},
      {"poly over all", [](Map& m, int o) {
         const FillPoint v[4] = {P(o - 3, o - 2), P(o + 13, o - 1), P(o + 12, o + 10), P(o - 2, o + 9)};
         StructureEstimator::FillConvexPoly(m.px.data(), m.w, m.h, m.w, v, 4, 1);
       }},
      {"poly corner", [](Map& m, int o) {
         const FillPoint v[3] = {P(o + 7, o + 5), P(o + 15, o + 6), P(o + 8, o + 13)};
         StructureEstimator::FillConvexPoly(m.px.data(), m.w, m.h, m.w, v, 3, 1);
       }},
  };
  for (const auto& [name, draw] : shapes) {
    Map tight(w, h), big(w + 2 * pad, h + 2 * pad);
    draw(tight, 0);
    draw(big, pad);
    EXPECT_EQ(tight.px, Map::Crop(big, pad, pad, w, h).px) << name;
  }
}

// Units at distinct places, unit i paired with unit i + 1 (and back) at
// the given pair strength.
std::vector<Unit> PairedUnits(const std::vector<int>& strengths) {
  std::vector<Unit> units;
  for (size_t i = 0; i < strengths.size(); ++i) {
    Unit a, b;
    a.x = int16_t(2);
    b.x = int16_t(36);
    a.y = b.y = int16_t(3 + 8 * i);
    a.pairStrength = b.pairStrength = strengths[i];
    a.partner = int32_t(units.size() + 1);
    b.partner = int32_t(units.size());
    units.push_back(a);
    units.push_back(b);
  }
  return units;
}

TEST(StructureEstimatorConnectedMap, ThresholdIteratesAsTheModel) {
  const std::vector<std::vector<std::pair<int, uint32_t>>> histograms = {
      {{100, 1}},
      {{0, 9}, {40, 3}, {41, 2}, {90, 1}, {100, 1}},
      {{10, 5}, {20, 5}, {30, 5}, {40, 5}, {50, 5}},
      {{1, 1}},
      {{1, 7}, {2, 1}},
      {{60, 1}, {61, 1}, {70, 2}, {200, 1}, {255, 3}},
      {{3, 20}, {5, 1}, {120, 1}, {130, 1}, {150, 2}, {151, 2}},
      {{77, 4}, {78, 3}, {97, 1}, {99, 6}},
  };
  std::vector<std::string> cases;
  std::vector<int32_t> got;
  for (const auto& entries : histograms) {
    uint32_t hist[256] = {};
    int32_t largest = 0;
    std::ostringstream line;
    std::ostringstream items;
    for (const auto& [v, c] : entries) {
      hist[v] += c;
      largest = std::max(largest, v);
      items << " " << v << ":" << c;
    }
    line << "threshold " << largest << items.str();
    cases.push_back(line.str());
    got.push_back(StructureEstimator::PairThreshold(hist, largest));
  }
  const std::vector<std::string> want = RunModel(cases);
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(std::to_string(got[i]), want[i]) << cases[i];
}

TEST(StructureEstimatorConnectedMap, DrawsThePairsAboveTheThreshold) {
  StructureEstimator e;
  e.width = 40;
  e.height = 40;
  // Strengths 100, 98, 30 and 10: the threshold settles at ceil(0.8 x 99) = 80,
  // so the first two pairs are drawn, each from both ends.
  e.units = PairedUnits({100, 98, 30, 10});
  Map m(40, 40);
  ASSERT_TRUE(e.GetConnectedMap(m.px.data(), 40));
  for (int pair = 0; pair < 4; ++pair) {
    const int y = 3 + 8 * pair;
    EXPECT_EQ(m.at(20, y), pair < 2 ? 255 : 0) << pair;
    EXPECT_EQ(m.at(20, y + 3), pair < 2 ? 255 : 0) << pair;  // radius 3
  }
  EXPECT_EQ(m.at(20, 3 + 4), 0);  // between the first two bands

  // The map is not cleared first.
  Map kept(40, 40);
  kept.px[size_t(39) * 40 + 39] = 17;
  ASSERT_TRUE(e.GetConnectedMap(kept.px.data(), 40));
  EXPECT_EQ(kept.at(39, 39), 17);
}

TEST(StructureEstimatorConnectedMap, NothingToDraw) {
  struct Case {
    const char* name;
    int width, height;
    std::vector<Unit> units;
  } cases[] = {
      {"no units", 40, 40, {}},
      {"no pair", 40, 40, PairedUnits({0, 0})},
      {"negative strengths", 40, 40, PairedUnits({-5})},
      {"2 x 2 level: radius 0", 2, 2, PairedUnits({50})},
      {"6 x 2 level: radius 0", 6, 2, PairedUnits({50})},
  };
  for (Case& c : cases) {
    StructureEstimator e;
    e.width = c.width;
    e.height = c.height;
    for (Unit& u : c.units) u.x = u.y = int16_t(0);
    e.units = c.units;
    Map m(40, 40);
    EXPECT_FALSE(e.GetConnectedMap(m.px.data(), 40)) << c.name;
    EXPECT_EQ(m.Count(), 0) << c.name;
  }
  // A 3 x 3 level draws with radius 1.
  StructureEstimator e;
  e.width = e.height = 3;
  e.units = PairedUnits({50});
  e.units[0].x = e.units[0].y = e.units[1].y = 0;
  e.units[1].x = 2;
  Map m(3, 3);
  EXPECT_TRUE(e.GetConnectedMap(m.px.data(), 3));
  EXPECT_EQ(m.at(1, 0), 255);
  EXPECT_EQ(m.at(1, 1), 255);
  EXPECT_EQ(m.at(1, 2), 0);
}

}  // namespace
