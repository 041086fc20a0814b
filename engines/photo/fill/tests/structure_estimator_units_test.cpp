// The structure estimator's steps on hand-made inputs: ring weights, colour
// distance, the 5 x 5 smoothing on a 7 x 7 impulse, gradients of small
// steps, units on the ring of a 4 x 4 hole, pairing and the attenuation of
// units crossing the main pair's line. Expected values are worked out by
// hand from the formulas.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "photo/fill/StructureEstimator.h"
#include "structure_fixture.h"

namespace {

using photo::FillPoint;
using photo::StructureEstimator;
using Unit = StructureEstimator::StructureUnit;
using structure_test::Level;

FillPoint P(int x, int y) { return FillPoint{int16_t(x), int16_t(y)}; }

Unit MakeUnit(int x, int y, int dx, int dy) {
  Unit u;
  u.x = int16_t(x);
  u.y = int16_t(y);
  u.dx = dx;
  u.dy = dy;
  return u;
}

TEST(StructureEstimatorMeasures, RingWeightsAreTheListedTable) {
  const int listed[5][5] = {{221, 228, 231, 228, 221},
                            {228, 238, 243, 238, 228},
                            {231, 243, 255, 243, 231},
                            {228, 238, 243, 238, 228},
                            {221, 228, 231, 228, 221}};
  for (int j = 0; j < 5; ++j)
    for (int k = 0; k < 5; ++k) EXPECT_EQ(StructureEstimator::RingWeights()[j][k], listed[j][k]) << j << "," << k;
}

TEST(StructureEstimatorMeasures, ColorDistanceRoundsAndSignsTheDifference) {
  struct Case {
    int p[3], q[3];
    int distance;
    bool nonNegative;
  } cases[] = {
      {{0, 0, 0}, {255, 255, 255}, 442, false}, {{255, 255, 255}, {0, 0, 0}, 442, true},
      {{10, 20, 30}, {10, 20, 30}, 0, true},    {{3, 4, 0}, {0, 0, 0}, 5, true},
      {{0, 0, 0}, {3, 4, 0}, 5, false},         {{10, 0, 0}, {0, 5, 0}, 11, true},  // sqrt 125, sum +5
      {{0, 7, 0}, {9, 0, 0}, 11, false},        // sqrt 130 = 11.40, sum -2
      {{1, 1, 0}, {0, 0, 0}, 1, true},          // sqrt 2 = 1.41
      {{1, 1, 1}, {0, 0, 0}, 2, true},          // sqrt 3 = 1.73
  };
  for (const Case& c : cases) {
    bool flag = !c.nonNegative;
    EXPECT_EQ(StructureEstimator::GetColorDistance(c.p[0], c.p[1], c.p[2], c.q[0], c.q[1], c.q[2], &flag), c.distance)
        << c.p[0] << "," << c.p[1] << "," << c.p[2];
    EXPECT_EQ(flag, c.nonNegative) << c.p[0] << "," << c.p[1] << "," << c.p[2];
    EXPECT_EQ(StructureEstimator::GetColorDistance(c.p[0], c.p[1], c.p[2], c.q[0], c.q[1], c.q[2]), c.distance);
  }
  EXPECT_EQ(StructureEstimator::GetL2Norm(3, -4), 5.0f);
  EXPECT_EQ(StructureEstimator::GetL2Norm(-6.0f, 8.0f), 10.0f);
}

TEST(StructureEstimatorSteps, SmoothingOfASevenBySevenImpulse) {
  // Impulses of 255 and 100 at (3, 3) under the 5 x 5 mask (centre 127,
  // edge neighbours 52, diagonal 31, sum 571) over the interior 3 x 3, the
  // two outer columns and rows copied from the nearest interior ones; a
  // constant plane stays itself.
  Level level(7, 7, 9);
  level.plane[0][3 * 9 + 3] = 255;
  level.plane[1][3 * 9 + 3] = 100;
  std::fill(level.plane[2].begin(), level.plane[2].end(), uint8_t(77));
  const int first[3][3] = {{14, 23, 14}, {23, 57, 23}, {14, 23, 14}};
  const int second[3][3] = {{5, 9, 5}, {9, 22, 9}, {5, 9, 5}};
  StructureEstimator e;
  level.Attach(e);
  std::vector<uint8_t> out[3];
  uint8_t* smoothed[3];
  for (int p = 0; p < 3; ++p) {
    out[p].assign(7 * 9, 0xCD);
    smoothed[p] = out[p].data();
  }
  e.SmoothPlanes(smoothed);
  auto inner = [](int v) { return std::min(std::max(v, 2), 4) - 2; };
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 7; ++x) {
      EXPECT_EQ(out[0][y * 9 + x], first[inner(y)][inner(x)]) << x << "," << y;
      EXPECT_EQ(out[1][y * 9 + x], second[inner(y)][inner(x)]) << x << "," << y;
      EXPECT_EQ(out[2][y * 9 + x], 77) << x << "," << y;
    }
}

TEST(StructureEstimatorSteps, PlanesBelowFiveByFiveAreCopied) {
  for (const auto& [w, h] : {std::pair{4, 4}, {4, 9}, {9, 4}, {1, 1}}) {
    Level level(w, h, 12);
    for (int p = 0; p < 3; ++p)
      for (size_t i = 0; i < level.plane[p].size(); ++i) level.plane[p][i] = uint8_t(i * (p + 3) * 37);
    StructureEstimator e;
    level.Attach(e);
    std::vector<uint8_t> out[3];
    uint8_t* smoothed[3];
    for (int p = 0; p < 3; ++p) {
      out[p].assign(size_t(h) * 12, 0xCD);
      smoothed[p] = out[p].data();
    }
    e.SmoothPlanes(smoothed);
    for (int p = 0; p < 3; ++p)
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          EXPECT_EQ(out[p][y * 12 + x], level.plane[p][y * 12 + x]) << w << "x" << h << " " << x << "," << y;
  }
}

TEST(StructureEstimatorSteps, GradientsOfSteps) {
  // 6 x 5 planes; bright pixels 100 in every plane (colour distance 173)
  // or 1 in the first only (distance 1). (Gy, Gxn) = ((sv + (sd - sa) / 2) / 2,
  // -(sh + (sd + sa) / 2) / 2); all signed differences agree across a
  // straight step, so both come out as plus or minus the distance.
  struct Case {
    const char* name;
    bool vertical;  // step between columns 2 and 3, else between rows 1 and 2
    bool brightFirst;
    int value;
    int gy, gxn;  // at the pixels beside the step
  } cases[] = {
      {"bright right", true, false, 100, 0, -173}, {"bright left", true, true, 100, 0, 173},
      {"bright below", false, false, 100, 173, 0}, {"bright above", false, true, 100, -173, 0},
      {"one step right", true, false, 1, 0, -1},   {"one step above", false, true, 1, -1, 0},
  };
  for (const Case& c : cases) {
    Level level(6, 5, 8);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 6; ++x) {
        const bool far = c.vertical ? x >= 3 : y >= 2;
        if (far != c.brightFirst)
          for (int p = 0; p < (c.value == 1 ? 1 : 3); ++p) level.plane[p][y * 8 + x] = uint8_t(c.value);
      }
    level.hole[3 * 8 + 2] = 255;  // a hole pixel beside the step keeps 0
    StructureEstimator e;
    level.Attach(e);
    std::vector<int16_t> gy(5 * 10, 999), gxn(5 * 10, 999);
    const uint8_t* planes[3] = {level.plane[0].data(), level.plane[1].data(), level.plane[2].data()};
    e.ComputeGradients(planes, gy.data(), gxn.data(), 10);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 10; ++x) {
        const bool inside = x >= 1 && x <= 4 && y >= 1 && y <= 3 && !(x == 2 && y == 3);
        const bool beside = c.vertical ? (x == 2 || x == 3) : (y == 1 || y == 2);
        EXPECT_EQ(gy[y * 10 + x], inside && beside ? c.gy : 0) << c.name << " at " << x << "," << y;
        EXPECT_EQ(gxn[y * 10 + x], inside && beside ? c.gxn : 0) << c.name << " at " << x << "," << y;
      }
  }
}

// Gradient maps of 20 x 20 around a hole of 8 ... 11 squared, whose ring is
// the square outline 6 ... 13 (28 pixels).
struct RingScene {
  Level level{20, 20, 24};
  std::vector<int16_t> gy = std::vector<int16_t>(20 * 24, 0);
  std::vector<int16_t> gxn = std::vector<int16_t>(20 * 24, 0);
  RingScene() {
    for (int y = 8; y < 12; ++y)
      for (int x = 8; x < 12; ++x) level.hole[y * 24 + x] = 255;
  }
  void Set(int x, int y, int vy, int vxn) {
    gy[y * 24 + x] = int16_t(vy);
    gxn[y * 24 + x] = int16_t(vxn);
  }
  static bool OnRing(int x, int y) {
    return x >= 6 && x <= 13 && y >= 6 && y <= 13 && (x == 6 || x == 13 || y == 6 || y == 13);
  }
  std::vector<Unit> Build(StructureEstimator& e) const {
    level.Attach(e);
    e.BuildStructureUnits(gy.data(), gxn.data(), 24);
    return e.units;
  }
};

TEST(StructureEstimatorUnits, NoGradientOnTheRingGivesNoUnits) {
  RingScene s;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x)
      if (!RingScene::OnRing(x, y)) s.Set(x, y, 50, -50);  // strong, but off the ring
  StructureEstimator e;
  EXPECT_TRUE(s.Build(e).empty());
  EXPECT_EQ(e.strongestAverage, 0.0f);
}

TEST(StructureEstimatorUnits, AlignedAndTurnedNeighboursKeepTheOwnDirection) {
  // Every known pixel (0, +-40): the units are the ring pixels in raster
  // order, each with its own direction and strength; neighbours pointing
  // the other way (the checkerboard) are turned around, not cancelled.
  for (const bool checker : {false, true}) {
    RingScene s;
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 20; ++x)
        if (s.level.hole[y * 24 + x] == 0) s.Set(x, y, 0, checker && (x + y) % 2 ? -40 : 40);
    StructureEstimator e;
    const std::vector<Unit> units = s.Build(e);
    ASSERT_EQ(units.size(), 28u) << checker;
    size_t i = 0;
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 20; ++x) {
        if (!RingScene::OnRing(x, y)) continue;
        const Unit& u = units[i++];
        EXPECT_EQ(u.x, x);
        EXPECT_EQ(u.y, y);
        EXPECT_EQ(u.dx, 0) << x << "," << y;
        EXPECT_EQ(u.dy, checker && (x + y) % 2 ? -40 : 40) << x << "," << y;
        EXPECT_EQ(u.length, StructureEstimator::kLengthUnset);
        EXPECT_EQ(u.decayBase, 1.01f);
        EXPECT_EQ(u.partner, -1);
        EXPECT_EQ(u.pairStrength, 0);
      }
    // The averages include hole pixels (weight without gradient).
    EXPECT_GT(e.strongestAverage, 20.0f);
    EXPECT_LT(e.strongestAverage, 40.0f);
  }
}

TEST(StructureEstimatorUnits, AveragedNeighbourhoodDecidesWhetherAUnitForms) {
  // The ring pixel (6, 9) with its whole 5 x 5 window inside the level (the
  // weights sum to 5811). Perpendicular neighbours (0, +-30) at (5, 8) and
  // (5, 10) (weight 238 each) cancel in M; N = 255 g / 5811 is 0 below
  // g = 23. An opposite neighbour (-20, 0) at (5, 9) (weight 243) is turned
  // around and adds to N.
  struct Case {
    const char* name;
    int own;
    bool opposite;
    std::optional<std::pair<int, int>> unit;
  } cases[] = {
      {"cancels", 20, false, std::nullopt},
      {"just enough", 23, false, std::pair{23, 0}},
      {"turned neighbour", 20, true, std::pair{20, 0}},
  };
  for (const Case& c : cases) {
    RingScene s;
    s.Set(6, 9, c.own, 0);
    s.Set(5, 8, 0, 30);
    s.Set(5, 10, 0, -30);
    if (c.opposite) s.Set(5, 9, -20, 0);
    StructureEstimator e;
    const std::vector<Unit> units = s.Build(e);
    if (!c.unit) {
      EXPECT_TRUE(units.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(units.size(), 1u) << c.name;
    EXPECT_EQ(units[0].x, 6);
    EXPECT_EQ(units[0].y, 9);
    EXPECT_EQ(units[0].dx, c.unit->first) << c.name;
    EXPECT_EQ(units[0].dy, c.unit->second) << c.name;
    EXPECT_EQ(e.strongestAverage, 1.0f) << c.name;  // N = 1, M = 0
  }
}

TEST(StructureEstimatorPairing, ConnectedStrength) {
  struct Case {
    const char* name;
    Unit u, v;
    int strength;
  } cases[] = {
      // sqrt(|d.u| |d.v|) / r: the geometric mean of the lengths when both run along d.
      {"facing", MakeUnit(0, 0, 30, 0), MakeUnit(10, 0, 20, 0), 24},
      {"opposite senses", MakeUnit(0, 0, 30, 0), MakeUnit(10, 0, -20, 0), 24},
      {"diagonal, 3 apart", MakeUnit(0, 0, 30, 30), MakeUnit(2, 2, 30, 30), 40},
      // sqrt(300 x 1) / 10.
      {"one across", MakeUnit(0, 0, 30, 0), MakeUnit(10, 0, 0, 20), 2},
      // 5.7 degrees off: |d.u| - 8 |d x u| = 600 - 480.
      {"slightly off", MakeUnit(0, 0, 30, 3), MakeUnit(20, 0, 30, 0), 13},
      {"2 apart", MakeUnit(0, 0, 30, 0), MakeUnit(2, 0, 30, 0), 0},
      {"sqrt 5 apart", MakeUnit(0, 0, 30, 0), MakeUnit(2, 1, 30, 0), 0},
      {"same place", MakeUnit(4, 4, 30, 0), MakeUnit(4, 4, 30, 0), 0},
      {"side by side", MakeUnit(0, 0, 30, 0), MakeUnit(0, 30, 30, 0), 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StructureEstimator::GetConnectedStrength(c.u, c.v), c.strength) << c.name;
    EXPECT_EQ(StructureEstimator::GetConnectedStrength(c.v, c.u), c.strength) << c.name;
  }
}

struct PairResult {
  int dx, dy, partner, pairStrength;
};

TEST(StructureEstimatorPairing, PairsStrengthenAndLoneUnitsKeepAThird) {
  // With J the strongest average and Q = J / 3: a paired unit becomes
  // Q + (J - Q) / J x min(c / S, 1) x its length along its direction, a lone
  // unit a third; units shorter than 10 stay as they are but may be partners.
  struct Case {
    const char* name;
    float strongest;
    std::vector<Unit> units;
    std::vector<PairResult> want;
  } cases[] = {
      {"single", 30.0f, {MakeUnit(10, 10, 30, 0)}, {{10, 0, -1, 0}}},
      // c = round(sqrt(1200 x 800) / 40) = 24; V = 0.8: 10 + 2/3 x 24 = 26 and
      // 10 + 2/3 x 16 = 20.67.
      {"unequal pair",
       30.0f,
       {MakeUnit(10, 20, 30, 0), MakeUnit(50, 20, -20, 0)},
       {{26, 0, 1, 24}, {-21, 0, 0, 24}}},
      // c = 30 = S: 20 + 2/3 x 30 = 40.
      {"pair under a stronger average",
       60.0f,
       {MakeUnit(10, 20, 30, 0), MakeUnit(50, 20, 30, 0)},
       {{40, 0, 1, 30}, {40, 0, 0, 30}}},
      {"two apart", 30.0f, {MakeUnit(10, 20, 30, 0), MakeUnit(12, 20, 30, 0)}, {{10, 0, -1, 0}, {10, 0, -1, 0}}},
      // c = round(sqrt(1200 x 320) / 40) = 15, V = 0.5: 10 + 2/3 x 15.
      {"short partner",
       30.0f,
       {MakeUnit(10, 20, 30, 0), MakeUnit(50, 20, 8, 0)},
       {{20, 0, 1, 15}, {8, 0, -1, 0}}},
      // Equal strengths both sides: the lower index wins.
      {"tie",
       30.0f,
       {MakeUnit(20, 20, 30, 0), MakeUnit(0, 20, 30, 0), MakeUnit(40, 20, 30, 0)},
       {{30, 0, 1, 30}, {30, 0, 0, 30}, {30, 0, 0, 30}}},
      {"thirds rounded", 30.0f, {MakeUnit(0, 0, 14, -29)}, {{5, -10, -1, 0}}},
  };
  for (Case& c : cases) {
    StructureEstimator e;
    e.width = e.height = 100;
    e.units = c.units;
    e.strongestAverage = c.strongest;
    e.PairStructureUnits();
    ASSERT_EQ(e.units.size(), c.want.size()) << c.name;
    for (size_t i = 0; i < c.want.size(); ++i) {
      const Unit& u = e.units[i];
      EXPECT_EQ(u.dx, c.want[i].dx) << c.name << " unit " << i;
      EXPECT_EQ(u.dy, c.want[i].dy) << c.name << " unit " << i;
      EXPECT_EQ(u.partner, c.want[i].partner) << c.name << " unit " << i;
      EXPECT_EQ(u.pairStrength, c.want[i].pairStrength) << c.name << " unit " << i;
      EXPECT_EQ(u.decayBase, 1.01f) << c.name << " unit " << i;
    }
  }
}

TEST(StructureEstimatorPairing, CancelledBeforePairingChangesNothing) {
  StructureEstimator e;
  e.width = e.height = 100;
  e.units = {MakeUnit(10, 20, 30, 0), MakeUnit(50, 20, 30, 0)};
  e.strongestAverage = 30.0f;
  e.SetCancelState(true);
  e.PairStructureUnits();
  for (const Unit& u : e.units) {
    EXPECT_EQ(u.dx, 30);
    EXPECT_EQ(u.partner, -1);
  }
}

TEST(StructureEstimatorPairing, CrossingUnitsGiveWayToTheMainPair) {
  // J = 60. The pair (0, 20) and (60, 20), both (12, 0), becomes (28, 0);
  // its strength where x = 30 meets it is 28 x 1.01^-30 = 20.77, the limit
  // T = 0.9 x that. A lone unit (0, 60) becomes (0, 20); at (30, 15) it is
  // 20 x 1.01^-5 = 19.03 at the crossing (30, 20), above T, and is brought
  // down to T; at (30, 5) it is 17.23 there and stays. A parallel unit,
  // one that meets the line outside the level, and any unit when nothing
  // pairs (no main line) keep the base 1.01.
  const float limit = 0.9f * 28.0f * std::pow(1.01f, -30.0f);
  struct Case {
    const char* name;
    bool withPartner;
    Unit crossing;
    bool attenuated;
  } cases[] = {
      {"crossing, stronger", true, MakeUnit(30, 15, 0, 60), true},
      {"crossing, weaker", true, MakeUnit(30, 5, 0, 60), false},
      {"parallel", true, MakeUnit(30, 60, 60, 0), false},
      {"meets outside", true, MakeUnit(78, 70, 60, -12), false},
      {"no main line", false, MakeUnit(30, 15, 0, 60), false},
  };
  for (const Case& c : cases) {
    StructureEstimator e;
    e.width = e.height = 80;
    e.units = {MakeUnit(0, 20, 12, 0)};
    if (c.withPartner) e.units.push_back(MakeUnit(60, 20, 12, 0));
    e.units.push_back(c.crossing);
    e.strongestAverage = 60.0f;
    e.PairStructureUnits();
    Unit& k = e.units.back();
    EXPECT_EQ(k.partner, -1) << c.name;
    EXPECT_EQ(e.units[0].dx, c.withPartner ? 28 : 4) << c.name;
    if (!c.attenuated) {
      EXPECT_EQ(k.decayBase, 1.01f) << c.name;
      continue;
    }
    EXPECT_GT(k.decayBase, 1.01f) << c.name;
    EXPECT_NEAR(e.GetPointToStructureStrength(P(30, 20), k), limit, limit * 1e-4) << c.name;
  }
}

TEST(StructureEstimatorMeasures, StrengthDecaysAlongAndAcrossTheLine) {
  Unit u = MakeUnit(10, 10, 0, -25);  // runs along the column
  StructureEstimator e;
  const float at = e.GetPointToStructureStrength(P(10, 10), u);
  EXPECT_EQ(u.length, 25.0f);  // computed and kept
  EXPECT_EQ(at, 25.0f);
  struct Case {
    FillPoint p;
    float exponent;  // along + 8 x across
  } cases[] = {{P(10, 0), 10}, {P(10, 30), 20}, {P(11, 10), 8}, {P(7, 14), 4 + 24}, {P(10, 11), 1}};
  for (const Case& c : cases)
    EXPECT_NEAR(e.GetPointToStructureStrength(c.p, u), 25.0f * std::pow(1.01f, -c.exponent), 1e-4)
        << c.p.x << "," << c.p.y;
  // About 1 % a pixel along, 8 % across.
  EXPECT_NEAR(e.GetPointToStructureStrength(P(10, 11), u) / at, 0.990, 0.001);
  EXPECT_NEAR(e.GetPointToStructureStrength(P(11, 10), u) / at, 0.923, 0.001);

  // The adjusted base brings the strength at a point to the limit; a unit
  // already below it keeps its base.
  Unit w = MakeUnit(0, 0, 40, 0);
  const float base = e.AdjusteDistanceStrength(P(10, 1), w, 20.0f);
  w.decayBase = base;
  EXPECT_NEAR(e.GetPointToStructureStrength(P(10, 1), w), 20.0f, 1e-3);
  Unit weak = MakeUnit(0, 0, 15, 0);
  EXPECT_EQ(e.AdjusteDistanceStrength(P(10, 1), weak, 20.0f), 1.01f);
}

TEST(StructureEstimatorMeasures, LinesAndIntersections) {
  struct LineCase {
    FillPoint p, q;
    float a, b;
  } lines[] = {
      {P(0, 0), P(10, 0), 0.0f, 1.0f},  {P(10, 0), P(0, 0), 0.0f, -1.0f},
      {P(0, 0), P(3, 4), 0.8f, -0.6f},  {P(3, 4), P(0, 0), 0.8f, -0.6f},
      {P(1, 2), P(4, 6), 0.8f, -0.6f},  {P(5, 9), P(5, -1), 1.0f, 0.0f},
  };
  for (const LineCase& c : lines) {
    const StructureEstimator::MyLine line(c.p, c.q);
    EXPECT_NEAR(line.a, c.a, 1e-6);
    EXPECT_NEAR(line.b, c.b, 1e-6);
    EXPECT_EQ(line.normalX, line.a);
    EXPECT_EQ(line.normalY, line.b);
    EXPECT_NEAR(line.a * c.p.x + line.b * c.p.y + line.c, 0.0f, 1e-5);
    EXPECT_NEAR(line.a * c.q.x + line.b * c.q.y + line.c, 0.0f, 1e-5);
  }
  using Line = StructureEstimator::MyLine;
  FillPoint at{0, 0};
  ASSERT_TRUE(StructureEstimator::GetIntersection(Line(P(0, 20), P(60, 20)), Line(P(30, 15), P(30, 35)), at));
  EXPECT_EQ(at.x, 30);
  EXPECT_EQ(at.y, 20);
  ASSERT_TRUE(StructureEstimator::GetIntersection(Line(P(0, 0), P(10, 10)), Line(P(0, 7), P(8, 0)), at));
  EXPECT_EQ(at.x, 4);  // (56 / 15, 56 / 15), rounded
  EXPECT_EQ(at.y, 4);
  EXPECT_FALSE(StructureEstimator::GetIntersection(Line(P(0, 0), P(10, 0)), Line(P(0, 5), P(-10, 5)), at));
  // Nearly parallel: they meet past the 16-bit range.
  EXPECT_FALSE(StructureEstimator::GetIntersection(Line(P(0, 0), P(30000, 0)), Line(P(0, 5), P(30000, 6)), at));
}

}  // namespace
