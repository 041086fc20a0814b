#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "GrabcutFixture.h"
#include "GrabcutModels.h"

using grabcuttest::At;
using grabcuttest::Bgr;
using grabcuttest::Colour;
using grabcuttest::Image;
using kelto::GMM;
using kelto::Grabcut;
using kelto::Node3;
using kelto::QvRect;

namespace {

// A flat picture bound and prepared at step 1, the whole image as the
// trimap rectangle.
std::unique_ptr<Grabcut> Flat(Image& image, int step = 1) {
  auto g = grabcuttest::BoundGrabcut(image, step);
  g->levelStep = g->gridStep;
  g->trimapRect = g->enlargedTrimapRect = QvRect{0, 0, image.width, image.height};
  return g;
}

Grabcut::EdgeEnergy& EnergyAt(Grabcut& g, int x, int y) {
  return g.edgeEnergy[size_t(y) * size_t(g.alignedWidth) + size_t(x)];
}

void FillEnergy(Grabcut& g, float v) {
  for (size_t i = 0; i < size_t(g.alignedWidth) * size_t(g.alignedHeight); ++i)
    g.edgeEnergy[i] = Grabcut::EdgeEnergy{v, v, v, v};
}

size_t Plane(const Grabcut& g, int x, int y) { return size_t(y) * size_t(g.alignedWidth) + size_t(x); }

}  // namespace

TEST(GrabcutWeights, SmoothnessOfAFlatPicture) {
  Image image(16, 12, Bgr{90, 90, 90});
  for (bool boundary : {false, true}) {
    auto g = Flat(image);
    g->boundaryMode = boundary;
    FillEnergy(*g, -1.0f);
    ASSERT_TRUE(g->DispatchThreadTask(Grabcut::kTaskSmoothness));
    // The whole image as the selection: scale 1 / 0.35 capped at 2.857143.
    const float G = 60.0f * 2.857143f;
    const float k = boundary ? 0.15f : 0.1f;
    const float a = G * (1.0f + k), d = G / 1.4142135f * (1.0f + k);
    const Grabcut::EdgeEnergy& inner = EnergyAt(*g, 5, 5);
    EXPECT_NEAR(inner.up, a, 1e-3f);
    EXPECT_NEAR(inner.right, a, 1e-3f);
    EXPECT_NEAR(inner.upLeft, d, 1e-3f);
    EXPECT_NEAR(inner.upRight, d, 1e-3f);
    // Members whose neighbour is outside are left as they were.
    EXPECT_EQ(EnergyAt(*g, 5, 0).up, -1.0f);
    EXPECT_EQ(EnergyAt(*g, 5, 0).upLeft, -1.0f);
    EXPECT_NEAR(EnergyAt(*g, 5, 0).right, a, 1e-3f);
    EXPECT_EQ(EnergyAt(*g, 0, 5).upLeft, -1.0f);
    EXPECT_EQ(EnergyAt(*g, 15, 5).right, -1.0f);
    EXPECT_EQ(EnergyAt(*g, 15, 5).upRight, -1.0f);
    EXPECT_NEAR(EnergyAt(*g, 15, 5).up, a, 1e-3f);
  }
}

TEST(GrabcutWeights, EdgePixelsWeakenTheLinkAcrossTheirGradient) {
  Image image(16, 12, Bgr{90, 90, 90});
  auto g = Flat(image);
  struct Case {
    int16_t gx, gy;
    int weakened;  // 0 upLeft, 1 up, 2 upRight, 3 right
  } cases[] = {
      {7, 0, 3},         {4143, 10000, 0},  {4142, 10000, 1},   {24142, 10000, 0},  {24143, 10000, 3},
      {-4142, 10000, 1}, {-4143, 10000, 2}, {-24142, 10000, 2}, {-24143, 10000, 3},
  };
  const size_t p = Plane(*g, 6, 6);
  for (const Case& c : cases) {
    std::memset(g->edgeMap, 0, size_t(g->alignedWidth) * size_t(g->height));
    g->edgeMap[p] = 255;
    g->gradientX[p] = c.gx;
    g->gradientY[p] = c.gy;
    g->gradientSum[p] = 300;
    ASSERT_TRUE(g->DispatchThreadTask(Grabcut::kTaskSmoothness));
    const Grabcut::EdgeEnergy& e = EnergyAt(*g, 6, 6);
    const Grabcut::EdgeEnergy& plain = EnergyAt(*g, 7, 7);
    const float got[4] = {e.upLeft, e.up, e.upRight, e.right};
    const float full[4] = {plain.upLeft, plain.up, plain.upRight, plain.right};
    for (int m = 0; m < 4; ++m)
      EXPECT_FLOAT_EQ(got[m], m == c.weakened ? full[m] * 0.25f : full[m]) << c.gx << "/" << c.gy << " member " << m;
  }
  // A grid step of 3 has no edge map: nothing is weakened.
  g->gridStep = g->levelStep = 3;
  g->edgeMap[Plane(*g, 6, 6)] = 255;
  ASSERT_TRUE(g->DispatchThreadTask(Grabcut::kTaskSmoothness));
  EXPECT_FLOAT_EQ(EnergyAt(*g, 6, 6).right, EnergyAt(*g, 9, 9).right);
}

TEST(GrabcutWeights, LocalBetaAndEdgeRatio) {
  // Columns alternately black and white: every horizontal and diagonal pair
  // differs by 3, vertical pairs by 0.
  const int W = 10, H = 6;
  Image image(W, H, Bgr{0, 0, 0});
  for (int y = 0; y < H; ++y)
    for (int x = 1; x < W; x += 2) image.Set(x, y, Bgr{255, 255, 255});
  auto g = Flat(image);
  const double sum = double(H) * (W - 1) * 3 + double(H - 1) * (W - 1) * 2 * 3;
  g->ComputeLocalBeta();
  EXPECT_NEAR(g->localBeta, 0.5 / (sum / (W * H * 4.0)), 1e-5);
  g->enlargedTrimapRect = QvRect{2, 2, 0, 3};
  g->ComputeLocalBeta();
  EXPECT_EQ(g->localBeta, 0.0f);

  std::memset(g->edgeMap, 0, size_t(g->alignedWidth) * size_t(g->height));
  for (int i = 0; i < 3; ++i) g->edgeMap[Plane(*g, 1 + i, 2)] = 255;
  g->edgeMap[Plane(*g, 5, 3)] = 254;  // only 255 counts
  g->strokeRect = QvRect{1, 1, 6, 5};
  g->ComputeLocalEdgeRatio();
  EXPECT_FLOAT_EQ(g->localEdgeRatio, 3.0f / 30.0f);
}

TEST(GrabcutWeights, EdgeEnhancementCapsAndErodes) {
  Image image(8, 8, Bgr{90, 90, 90});
  auto g = Flat(image, 2);
  g->trimapRect = QvRect{0, 0, 8, 8};
  FillEnergy(*g, 10.0f);
  EnergyAt(*g, 4, 4).up = 2.0f;   // caps the node's diagonals, spreads to its row and column
  EnergyAt(*g, 2, 2).right = 1.0f;  // caps the up-left of the node to its right
  EnergyAt(*g, 3, 3).up = 0.0f;   // off the grid: never read
  g->EnhanceEdgeInSmoothness();
  EXPECT_FLOAT_EQ(EnergyAt(*g, 4, 4).upRight, 1.0f);  // column erosion from (4, 2)
  EXPECT_FLOAT_EQ(EnergyAt(*g, 6, 4).up, 2.0f);
  EXPECT_FLOAT_EQ(EnergyAt(*g, 4, 6).up, 2.0f);
  EXPECT_FLOAT_EQ(EnergyAt(*g, 0, 0).up, 10.0f);
  EXPECT_FLOAT_EQ(EnergyAt(*g, 6, 6).up, 2.0f);  // row then column erosion
  EXPECT_FLOAT_EQ(EnergyAt(*g, 0, 6).upLeft, 10.0f);
  EXPECT_FLOAT_EQ(EnergyAt(*g, 4, 2).upLeft, 1.0f);
  EXPECT_FLOAT_EQ(EnergyAt(*g, 2, 2).right, 1.0f);
  EXPECT_FLOAT_EQ(EnergyAt(*g, 3, 3).up, 0.0f);
}

TEST(GrabcutWeights, DecayRays) {
  Image image(16, 12, Bgr{90, 90, 90});
  auto g = Flat(image);
  const size_t cells = size_t(16) * 12;
  std::memset(g->decayMap, 0, cells * sizeof(int32_t));
  for (size_t i = 0; i < size_t(g->alignedWidth) * size_t(g->height); ++i) g->gradientSum[i] = 1;
  g->SetBrushInfo(2, 5, 0);
  auto decay = [&](int x, int y) { return g->decayMap[size_t(y) * 16 + size_t(x)]; };
  // Inside the brush: no cost, nothing written.
  EXPECT_EQ(g->UpdateDecayMapFromBrushCenterTo(2, 5), 0);
  EXPECT_EQ(decay(2, 5), 0);
  EXPECT_EQ(g->UpdateDecayMapFromBrushCenterTo(6, 5), 4);
  EXPECT_EQ(decay(3, 5), 1);
  EXPECT_EQ(decay(6, 5), 4);
  // A later ray keeps the visited points up to its first unvisited one.
  g->gradientSum[Plane(*g, 4, 5)] = 5;
  EXPECT_EQ(g->UpdateDecayMapFromBrushCenterTo(8, 5), 10);
  const int32_t expected[] = {1, 2, 3, 4, 9, 10};
  for (int x = 3; x <= 8; ++x) EXPECT_EQ(decay(x, 5), expected[x - 3]) << x;
  // All visited: the last point takes the ray's cost.
  EXPECT_EQ(g->UpdateDecayMapFromBrushCenterTo(6, 5), 8);
  EXPECT_EQ(decay(5, 5), 3);
  EXPECT_EQ(decay(6, 5), 8);
}

namespace {

// Gradient sums rising to the right and downward around a brush at the
// centre of a 21 x 21 picture, so the four sides have different costs.
void Slope(Grabcut& g) {
  for (int y = 0; y < 21; ++y)
    for (int x = 0; x < 21; ++x) g.gradientSum[Plane(g, x, y)] = int16_t(1 + (y > 10 ? 2 : 0) + (x > 10 ? 4 : 0));
  g.maxGradientSum = 7;
  g.SetBrushInfo(10, 10, 2);
}

}  // namespace

TEST(GrabcutWeights, DecaySharesByWorkerCount) {
  Image image(21, 21, Bgr{90, 90, 90});
  // The costs of each side's rays, measured one by one.
  int32_t side[4] = {0, 0, 0, 0};  // top, bottom, left, right
  {
    auto g = Flat(image);
    Slope(*g);
    for (int i = 0; i <= 20; ++i) {
      side[0] = std::max(side[0], g->UpdateDecayMapFromBrushCenterTo(i, 0));
      side[1] = std::max(side[1], g->UpdateDecayMapFromBrushCenterTo(i, 20));
      side[2] = std::max(side[2], g->UpdateDecayMapFromBrushCenterTo(0, i));
      side[3] = std::max(side[3], g->UpdateDecayMapFromBrushCenterTo(20, i));
    }
  }
  struct Case {
    int workers;
    std::vector<int32_t> slots;
  } cases[] = {
      {1, {std::max({side[0], side[1], side[2], side[3]}), -5, -5, -5}},
      {3, {std::max(side[0], side[1]), std::max(side[2], side[3]), -5, -5}},
      {4, {side[0], side[1], side[2], side[3]}},
  };
  for (const Case& c : cases) {
    auto g = grabcuttest::MakeGrabcut(c.workers);
    ASSERT_TRUE(image.Bind(*g));
    ASSERT_TRUE(g->Prepare(1));
    g->trimapRect = QvRect{0, 0, 21, 21};
    Slope(*g);
    std::memset(g->decayMap, 0, size_t(21 * 21) * sizeof(int32_t));
    for (int32_t& s : g->sideMaxCost) s = -5;
    ASSERT_TRUE(g->DispatchThreadTask(Grabcut::kTaskDecayRays));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(g->sideMaxCost[i], c.slots[size_t(i)]) << c.workers << " slot " << i;
    // Every border pixel got a ray.
    for (int i = 0; i <= 20; ++i) {
      EXPECT_GT(g->decayMap[size_t(i)], 0) << c.workers;
      EXPECT_GT(g->decayMap[size_t(20 * 21 + i)], 0) << c.workers;
    }
  }
}

TEST(GrabcutWeights, DecayMapAndWeights) {
  Image image(21, 21, Bgr{90, 90, 90});
  auto g = Flat(image);
  Slope(*g);
  std::memset(g->strokeTrimap, 3, size_t(g->alignedWidth) * size_t(g->alignedHeight));
  const float f = g->GetDecayMapUpperBound();
  g->GenerateDecayMap();
  ASSERT_EQ(g->decayRange, 21);  // 3 x maxGradientSum, below the largest ray cost
  int atF = 0, zero = 0;
  for (size_t p = 0; p < size_t(21 * 21); ++p) {
    const int32_t d = g->decayMap[p];
    const float w = g->decayWeightMap[p];
    if (d >= 21) {
      EXPECT_FLOAT_EQ(w, f);
      ++atF;
    } else {
      EXPECT_FLOAT_EQ(w, f * float(d) / 21.0f);
      zero += d == 0;
    }
  }
  EXPECT_GT(atF, 0);
  EXPECT_GT(zero, 0);  // the brush and cells no ray crossed
  // The upper value: half the mean cost when the models overlap much.
  g->energyOverlapMax = 0.99f;
  float bg, fg, sum = 0.0f;
  g->ComputeColorCosts(0, 0, bg, fg);
  for (int i = 0; i < 21 * 21; ++i) sum += bg;
  EXPECT_NEAR(g->GetDecayMapUpperBound(), 0.5f * sum / (21 * 21), 1e-4f);
  // A refinement pass and a flat picture apply no decay.
  g->refinementPass = 1;
  g->GenerateDecayMap();
  EXPECT_EQ(g->decayRange, 0);
  g->refinementPass = 0;
  g->maxGradientSum = 0;
  g->GenerateDecayMap();
  EXPECT_EQ(g->decayRange, 0);
}

namespace {

// One component of covariance 0.001 I (a one-colour sample) at `mean`,
// spatial statistics as given.
void OneColour(GMM& model, const Colour& mean) { grabcuttest::Learn(model, {{mean}}); }

Colour Offset(const Colour& z, float squaredDistance) {
  return Colour{z[0] + std::sqrt(squaredDistance), z[1], z[2]};
}

}  // namespace

TEST(GrabcutWeights, LocationAndBrushCorrections) {
  Image image(16, 12, Bgr{128, 128, 128});
  auto g = Flat(image);
  const Colour z{g->planeB[0], g->planeG[0], g->planeR[0]};
  OneColour(*g->foregroundGmm, Offset(z, 0.008f));  // cost about 4
  OneColour(*g->backgroundGmm, Offset(z, 0.02f));   // about 10
  float bg0, fg0;
  g->ComputeColorCosts(8, 6, bg0, fg0);
  ASSERT_NEAR(fg0, 4.0f, 0.01f);
  ASSERT_NEAR(bg0, 10.0f, 0.01f);

  kelto::Gaussian& c = *g->foregroundGmm->components[0];
  c.stdX = c.stdY = 0.5f;  // below 1: taken as 1
  c.meanY = 6.0f;
  struct Location {
    float meanX;
    float moved;
  } locations[] = {{4.0f, 0.0f}, {3.0f, 1.0f}, {14.0f, 2.0f}};
  for (const Location& l : locations) {
    c.meanX = l.meanX;
    float bg, fg;
    g->ComputeUnknownCosts(8, 6, true, bg, fg);
    EXPECT_FLOAT_EQ(bg, bg0 - l.moved) << l.meanX;
    EXPECT_FLOAT_EQ(fg, fg0 + l.moved) << l.meanX;
    g->ComputeUnknownCosts(8, 6, false, bg, fg);
    EXPECT_FLOAT_EQ(bg, bg0);
  }
  c.meanX = 8.0f;

  struct Brush {
    float squaredDistance;  // brush cost 500 x this
    float fg, bg;
  } brushes[] = {
      {0.0f, fg0, bg0},       // the brush explains the colour: nothing
      {0.016f, fg0, bg0},     // b = 4: nothing
      {0.02f, 7.0f, 7.0f},    // b = 6: half way
      {0.024f, bg0, fg0},     // b = 8: exchanged
  };
  for (const Brush& b : brushes) {
    delete g->brushGmm;
    g->brushGmm = new GMM(3, 3);
    OneColour(*g->brushGmm, Offset(z, b.squaredDistance));
    float bg, fg;
    g->ComputeUnknownCosts(8, 6, false, bg, fg);
    EXPECT_NEAR(fg, b.fg, 0.03f) << b.squaredDistance;
    EXPECT_NEAR(bg, b.bg, 0.03f) << b.squaredDistance;
  }
  // A refinement pass: the plain costs.
  g->refinementPass = 1;
  float bg, fg;
  g->ComputeUnknownCosts(8, 6, true, bg, fg);
  EXPECT_EQ(bg, bg0);
  EXPECT_EQ(fg, fg0);
}

TEST(GrabcutWeights, LocationAdjustmentNeedsSeveralColours) {
  Image image(8, 8, Bgr{128, 128, 128});
  auto g = Flat(image);
  const Colour a{0.2f, 0.5f, 0.5f}, b{0.5f, 0.5f, 0.5f};
  grabcuttest::Learn(*g->foregroundGmm, {std::vector<Colour>(10, a), std::vector<Colour>(10, b)});
  EXPECT_TRUE(g->IsAdjustWeightByLocation());  // no brush model: not single-colour
  g->brushGmm = new GMM(3, 3);
  OneColour(*g->brushGmm, a);
  EXPECT_FALSE(g->IsAdjustWeightByLocation());  // a one-colour brush
  grabcuttest::Learn(*g->brushGmm, {std::vector<Colour>(10, a), std::vector<Colour>(10, b)});
  EXPECT_TRUE(g->IsAdjustWeightByLocation());
  g->refinementPass = 1;
  EXPECT_FALSE(g->IsAdjustWeightByLocation());
}

TEST(GrabcutWeights, GraphBuild) {
  Image image(12, 12, Bgr{90, 90, 90});
  auto g = Flat(image, 2);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 12; ++x) {
      const size_t p = Plane(*g, x, y);
      g->trimap[p] = x < 6 ? 1 : 2;
    }
  g->trimap[Plane(*g, 2, 4)] = 0;
  std::memcpy(g->strokeTrimap, g->trimap, size_t(g->alignedWidth) * size_t(g->alignedHeight));
  FillEnergy(*g, 0.0f);
  EnergyAt(*g, 4, 6) = Grabcut::EdgeEnergy{1.0f, 2.0f, 3.0f, 4.0f};

  g->InitializeGraph();
  EXPECT_EQ(g->graph.Width(), 8);  // six grid columns and a pad on each side
  EXPECT_EQ(g->graph.Height(), 8);
  EXPECT_EQ(g->graph.Nodes().UsedNodes().size(), size_t(35));
  const Node3* n = g->graph.Nodes().CellNode(3, 4);  // pixel (4, 6)
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->x, 3);
  EXPECT_EQ(n->y, 4);
  EXPECT_EQ(n->terminalResidual, 1585.0f);
  EXPECT_EQ(n->sinkWeight, 0.0f);
  EXPECT_EQ(n->residual[0], 0.0f);  // (2, 4) is unlabelled
  EXPECT_EQ(n->residual[1], 2.0f);
  EXPECT_EQ(n->residual[2], 3.0f);
  EXPECT_EQ(n->residual[3], 4.0f);
  EXPECT_EQ(n->neighbour[1]->residual[5], 2.0f);
  EXPECT_EQ(n->neighbour[3]->residual[7], 4.0f);
  EXPECT_EQ(g->graph.Nodes().CellNode(2, 3), nullptr);
  const Node3* bgNode = g->graph.Nodes().CellNode(5, 1);  // pixel (8, 0)
  ASSERT_NE(bgNode, nullptr);
  EXPECT_EQ(bgNode->terminalResidual, -1585.0f);
  EXPECT_EQ(bgNode->sinkWeight, 1585.0f);

  // A refinement pass reserves no pads.
  g->refinementPass = 1;
  g->InitializeGraph();
  EXPECT_EQ(g->graph.Width(), 6);
  ASSERT_NE(g->graph.Nodes().CellNode(2, 3), nullptr);
  EXPECT_EQ(g->graph.Nodes().CellNode(2, 3)->residual[2], 3.0f);

  // An empty rectangle: the pads only.
  g->refinementPass = 0;
  g->trimapRect = QvRect{0, 0, 0, 0};
  g->InitializeGraph();
  EXPECT_EQ(g->graph.Width(), 1);
  EXPECT_EQ(g->graph.Height(), 1);
  EXPECT_TRUE(g->graph.Nodes().UsedNodes().empty());
  EXPECT_EQ(g->decayRange, 0);
}

TEST(GrabcutWeights, UnknownPixelCosts) {
  Image image(8, 8, Bgr{90, 90, 90});
  auto g = Flat(image);
  std::memset(g->trimap, 3, size_t(g->alignedWidth) * size_t(g->alignedHeight));
  std::memset(g->strokeTrimap, 3, size_t(g->alignedWidth) * size_t(g->alignedHeight));
  // Neither model has a valid component: both costs infinite.
  for (GMM* m : {g->foregroundGmm, g->backgroundGmm})
    for (int k = 0; k < 3; ++k) m->components[k]->weight = 0.0f;
  g->InitializeGraph();
  const Node3* n = g->graph.Nodes().CellNode(4, 4);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->terminalResidual, 0.0f);
  EXPECT_EQ(n->sinkWeight, 1585.0f);
  // Edge dominant: 1 and 1.
  g->edgeDominant = true;
  g->InitializeGraph();
  n = g->graph.Nodes().CellNode(4, 4);
  EXPECT_EQ(n->terminalResidual, 0.0f);
  EXPECT_EQ(n->sinkWeight, 1.0f);
  // A background label the strokes did not set: unknown in a first pass.
  g->edgeDominant = false;
  g->trimap[Plane(*g, 3, 3)] = 2;
  g->InitializeGraph();
  EXPECT_EQ(g->graph.Nodes().CellNode(4, 4)->sinkWeight, 1585.0f);
  g->refinementPass = 1;
  g->InitializeGraph();
  EXPECT_EQ(g->graph.Nodes().CellNode(3, 3)->terminalResidual, -1585.0f);
}

TEST(GrabcutWeights, StretchOfUnknownPixelsTheBackgroundHardlyExplains) {
  // Foreground strokes of two colours the background model explains a
  // little (energies about 5 and 6), a background stroke, and unknown
  // pixels: one near the foreground colour (fg < 3, fg < bg < 10: stretched)
  // and one near the background colour (fg > bg: left alone).
  Image image(16, 4, Bgr{0, 0, 0});
  auto g = Flat(image);
  const Colour a{0.3f, 0.3f, 0.3f}, b{0.4f, 0.3f, 0.3f};
  const Colour a2{0.3f - 0.0095f, 0.3f, 0.3f};
  auto put = [&](int x, const Colour& c, unsigned char label) {
    for (int y = 0; y < 4; ++y) {
      const size_t p = Plane(*g, x, y);
      g->planeB[p] = c[0], g->planeG[p] = c[1], g->planeR[p] = c[2];
      g->trimap[p] = g->strokeTrimap[p] = label;
    }
  };
  for (int x = 0; x < 16; ++x) put(x, b, 2);
  put(0, a, 1);
  put(1, a2, 1);
  put(5, Colour{0.33f, 0.3f, 0.3f}, 3);
  put(9, Colour{0.39f, 0.3f, 0.3f}, 3);
  grabcuttest::Learn(*g->foregroundGmm, {std::vector<Colour>(10, a)});
  grabcuttest::Learn(*g->backgroundGmm, {std::vector<Colour>(10, b)});
  g->InitializeGraph();
  ASSERT_FALSE(g->modelsSeparate);
  ASSERT_GT(g->fgStrokeBgEnergyMax, g->fgStrokeBgEnergyMin);
  const float mul = 3.0f / (g->fgStrokeBgEnergyMax - g->fgStrokeBgEnergyMin);
  struct Case {
    int x;
    bool stretched;
  } cases[] = {{5, true}, {9, false}};
  for (const Case& c : cases) {
    float bg, fg;
    g->ComputeColorCosts(c.x, 1, bg, fg);
    ASSERT_EQ(fg < 3.0f && fg < bg, c.stretched) << c.x;
    const Node3* n = g->graph.Nodes().CellNode(c.x + g->graphPadLeft, 1 + g->graphPadTop);
    ASSERT_NE(n, nullptr);
    const float expected = c.stretched ? bg * mul + 10.0f : bg;
    EXPECT_NEAR(n->terminalResidual, expected - fg, 1e-3f) << c.x;
  }
}

TEST(GrabcutWeights, SpareBorderCells) {
  Image image(8, 8, Bgr{90, 90, 90});
  auto g = Flat(image);
  g->graph.Initialize(4, 3);
  g->graphPadLeft = 1;
  g->graphPadTop = g->graphPadRight = g->graphPadBottom = 0;
  g->SetGraphBoundaryNodeWeight(4, 3, 5.0f, 2.0f);
  EXPECT_EQ(g->graph.Nodes().UsedNodes().size(), 3u);
  const Node3* corner = g->graph.Nodes().CellNode(0, 2);
  ASSERT_NE(corner, nullptr);
  EXPECT_EQ(corner->terminalResidual, 3.0f);
  EXPECT_EQ(corner->sinkWeight, 2.0f);
  EXPECT_EQ(corner->x, 0);
  EXPECT_EQ(corner->y, 2);
  for (int r = 0; r < 3; ++r) g->graph.NodeAt(1, r)->sinkWeight = 7.0f;
  // The run of column 0 has mean sink weight 2: the given weights.
  g->SetGraphBoundaryEdgeWeight(4, 3, 0.5f, 0.75f, 1, 1);
  auto cell = [&](int x, int y) { return g->graph.Nodes().CellNode(x, y); };
  EXPECT_EQ(cell(0, 0)->residual[3], 0.75f);  // row 0: (0, 0)-(1, 0) only
  EXPECT_EQ(cell(1, 0)->residual[7], 0.75f);
  EXPECT_EQ(cell(1, 1)->residual[0], 0.5f);   // (1, 1)-(0, 0)
  EXPECT_EQ(cell(0, 0)->residual[4], 0.5f);
  EXPECT_EQ(cell(0, 1)->residual[2], 0.5f);   // (0, 1)-(1, 0)
  EXPECT_EQ(cell(0, 1)->residual[1], 0.75f);  // (0, 1)-(0, 0)
  EXPECT_EQ(cell(0, 1)->residual[3], 0.75f);  // (0, 1)-(1, 1)
  // A run whose mean sink weight is under 1 gets no links.
  for (int r = 0; r < 3; ++r) cell(0, r)->sinkWeight = 0.5f;
  g->SetGraphBoundaryEdgeWeight(4, 3, 0.5f, 0.75f, 1, 1);
  EXPECT_EQ(cell(0, 2)->residual[1], 0.0f);
  EXPECT_EQ(cell(0, 2)->residual[3], 0.0f);
}
