// The edge-masked blend of a Wiener-filtered plane back into its source:
// the two blend rules at mask 255, 0 and the fall-off of 20 per step, the
// edge threshold in both forms, the float form's scratch, and a whole
// refinement of a grainy plane with one edge.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "photo/denoise/WienerMaskRefine.h"
#include "v4_wiener_plane.h"

namespace photo {
namespace {

template <typename T>
using Plane = WienerTestPlane<T>;

template <typename T>
Plane<T> Random(int w, int h, unsigned seed) {
  Plane<T> p(w, h);
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> d(0, 255);
  for (auto& v : p.px) v = T(d(random));
  return p;
}

// A plane of `left` before column `edge` and left + step from it on.
template <typename T>
Plane<T> Step(int w, int h, int edge, T left, T step) {
  Plane<T> p(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p.at(x, y) = x < edge ? left : T(left + step);
  return p;
}

// The Part's blend rules for a mask value k.
int Blend8(int s, int d, int k) {
  const int w = int(std::lrint(k * 64.250984));
  const int t = (s * w + d * (16384 - w) + 8192) >> 14;
  return std::clamp(t + std::clamp(s - t, -1, 1), 0, 255);
}
float BlendFloat(float s, float d, int k) { return d + (s - d) * (float(k) / 255.0f); }

// Mask of a plane whose only edges are the columns on either side of a step
// at `edge`: 255 there, 20 less per column away, down to 0.
int StepMask(int x, int edge) {
  const int distance = x < edge - 1 ? edge - 1 - x : (x > edge ? x - edge : 0);
  return std::max(0, 255 - 20 * distance);
}

template <typename T>
Plane<T> Refine(const Plane<T>& src, const Plane<T>& denoised, int strength, float ratio, int workers = 3) {
  WienerMaskRefine refine(workers);
  refine.SetDenoiseParameter({1, strength, 0.0006f});
  Plane<T> out(src.width, src.height, T(201));
  if constexpr (std::is_floating_point_v<T>)
    refine.RefineByEdge(src.px.data(), denoised.px.data(), out.px.data(), src.width, src.height, src.stride, ratio);
  else
    refine.RefineByEdge(src.px.data(), denoised.px.data(), out.px.data(), src.width, src.height, src.stride);
  return out;
}

TEST(V4WienerRefine, BlendRules) {
  // Mask 255 everywhere (a negative threshold makes every pixel an edge),
  // 0 everywhere (a flat filtered plane has no edge), and the fall-off from
  // a step's two edge columns.
  const int W = 40, H = 9, edge = 17;
  const auto src8 = Random<uint8_t>(W, H, 1);
  Plane<float> srcF(W, H);
  for (size_t i = 0; i < srcF.px.size(); ++i) srcF.px[i] = float(src8.px[i]) * 2.0f + 0.25f;
  const struct {
    const char* name;
    int strength;
    bool stepped;
    int (*mask)(int x);
  } cases[] = {
      {"mask 255", -1, true, [](int) { return 255; }},
      {"mask 0", 0, false, [](int) { return 0; }},
      {"fall-off", 48, true, [](int x) { return StepMask(x, edge); }},
  };
  for (const auto& c : cases) {
    const auto d8 = c.stepped ? Step<uint8_t>(W, H, edge, 50, 40) : Plane<uint8_t>(W, H, 90);
    const auto dF = c.stepped ? Step<float>(W, H, edge, 100.0f, 80.0f) : Plane<float>(W, H, 180.5f);
    for (int workers : {1, 4}) {
      const auto out8 = Refine(src8, d8, c.strength, 1.0f, workers);
      const auto outF = Refine(srcF, dF, c.strength, 0.5f, workers);
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
          const int k = c.mask(x);
          ASSERT_EQ(out8.at(x, y), Blend8(src8.at(x, y), d8.at(x, y), k)) << c.name << " 8-bit " << x << "," << y;
          ASSERT_NEAR(outF.at(x, y), BlendFloat(srcF.at(x, y), dF.at(x, y), k), 1e-3f)
              << c.name << " float " << x << "," << y;
        }
      // Columns past the width are not written.
      EXPECT_EQ(out8.px[size_t(W)], 201) << c.name;
      EXPECT_EQ(outF.px[size_t(W)], 201.0f) << c.name;
    }
  }
  // The two ends of the rules, as the Part states them.
  for (int s : {0, 1, 2, 100, 254, 255})
    for (int d : {0, 1, 100, 101, 255}) {
      EXPECT_EQ(Blend8(s, d, 255), s);
      EXPECT_EQ(Blend8(s, d, 0), d + std::clamp(s - d, -1, 1));
    }
}

TEST(V4WienerRefine, EdgeThreshold) {
  // An edge is a Sobel sum above the threshold; a step of v gives 4 v on
  // its two columns. The float threshold is strength / ratio rounded.
  const struct {
    int strength;
    float ratio;
    int step;
    bool edge;
  } cases[] = {{0, 1.0f, 1, true},    {3, 1.0f, 1, true},    {4, 1.0f, 1, false},  {48, 1.0f, 12, false},
               {48, 1.0f, 13, true},  {48, 0.5f, 24, false}, {48, 0.5f, 25, true}, {48, 2.0f, 6, false},
               {48, 2.0f, 7, true},   {0, 0.5f, 1, true}};
  const int W = 24, H = 6, edge = 11;
  for (const auto& c : cases) {
    const std::string what = "strength " + std::to_string(c.strength) + " ratio " + std::to_string(c.ratio) +
                             " step " + std::to_string(c.step);
    const int k = c.edge ? 255 : 0;
    const auto srcF = Plane<float>(W, H, 30.0f);
    const auto dF = Step<float>(W, H, edge, 10.0f, float(c.step));
    const auto outF = Refine(srcF, dF, c.strength, c.ratio);
    EXPECT_NEAR(outF.at(edge, 2), BlendFloat(30.0f, dF.at(edge, 2), k), 1e-4f) << what;
    EXPECT_NEAR(outF.at(edge - 1, 3), BlendFloat(30.0f, dF.at(edge - 1, 3), k), 1e-4f) << what;
    if (c.ratio == 1.0f) {
      const auto src8 = Plane<uint8_t>(W, H, 30);
      const auto d8 = Step<uint8_t>(W, H, edge, 10, uint8_t(c.step));
      const auto out8 = Refine(src8, d8, c.strength, 1.0f);
      EXPECT_EQ(out8.at(edge, 2), Blend8(30, d8.at(edge, 2), k)) << what;
    }
  }
  const struct {
    int strength;
    float ratio;
    int threshold;
  } thresholds[] = {{48, 0.5f, 96}, {48, 1.0f, 48}, {48, 2.0f, 24}, {5, 2.0f, 3}, {7, 0.25f, 28},
                    // Held to the 16 bits the edge detector reads.
                    {48, 0.001f, 32767}, {48, 0.0f, 32767}, {0, 0.0f, 32767}, {48, -0.001f, -32768}};
  for (const auto& c : thresholds)
    EXPECT_EQ(WienerMaskRefine::FloatThreshold(c.strength, c.ratio), c.threshold) << c.strength << " / " << c.ratio;
}

TEST(V4WienerRefine, FloatScratch) {
  // With a scratch plane the Wiener output lands there; without one the
  // call makes and frees its own, with the same result.
  const int W = 30, H = 21;
  Plane<float> in(W, H);
  std::mt19937 random(2);
  std::normal_distribution<float> grain(0.0f, 8.0f);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) in.at(x, y) = (x < 15 ? 60.0f : 300.0f) + grain(random);
  WienerMaskRefine refine(3);
  refine.SetDenoiseParameter({2, 48, 0.0006f});
  Plane<float> withScratch = in, without = in, scratch(W, H, -1.0f), wiener(W, H);
  refine.GetDenoiseImage(withScratch.px.data(), W, H, in.stride, 0.5f, scratch.px.data());
  refine.GetDenoiseImage(without.px.data(), W, H, in.stride, 0.5f, nullptr);
  EXPECT_EQ(withScratch.px, without.px);
  WienerDenoiser denoiser(1);
  denoiser.SetDenoiseParameter({2, 0.0006f});
  denoiser.GetDenoiseImage(in.px.data(), wiener.px.data(), W, H, in.stride);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) ASSERT_EQ(scratch.at(x, y), wiener.at(x, y)) << x << "," << y;
  EXPECT_NE(withScratch.px, in.px);
}

TEST(V4WienerRefine, GrainyPlaneKeepsItsEdge) {
  // Grain of deviation 6 over a step of 130: the step's columns keep the
  // source; pixels whose mask is 0 (13 or more steps from the step and from
  // the plane's rim) come within one level of the Wiener output, and the
  // grain there shrinks.
  const int W = 96, H = 48, edge = 48, rim = 18;
  Plane<uint8_t> in(W, H);
  std::mt19937 random(3);
  std::normal_distribution<double> grain(0.0, 6.0);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      in.at(x, y) = uint8_t(std::clamp(std::lround((x < edge ? 60.0 : 190.0) + grain(random)), 0L, 255L));
  Plane<uint8_t> wiener(W, H), out = in;
  WienerDenoiser denoiser(1);
  denoiser.SetDenoiseParameter({2, 0.0006f});
  denoiser.GetDenoiseImage(in.px.data(), wiener.px.data(), W, H, in.stride);
  for (int workers : {1, 3, 8}) {
    WienerMaskRefine refine(workers);
    refine.SetDenoiseParameter({2, 200, 0.0006f});
    out = in;
    refine.GetDenoiseImage(out.px.data(), W, H, out.stride);
    double inSpread = 0, outSpread = 0;
    int far = 0;
    for (int y = 4; y < H - 4; ++y)
      for (int x = 0; x < W; ++x) {
        if (x == edge - 1 || x == edge) {
          ASSERT_EQ(out.at(x, y), in.at(x, y)) << workers << ": " << x << "," << y;
        }
        if (StepMask(x, edge) != 0 || x < rim || x >= W - rim || y < rim || y >= H - rim) continue;
        ASSERT_LE(std::abs(out.at(x, y) - wiener.at(x, y)), 1) << workers << ": " << x << "," << y;
        const double mean = x < edge ? 60.0 : 190.0;
        inSpread += (in.at(x, y) - mean) * (in.at(x, y) - mean);
        outSpread += (out.at(x, y) - mean) * (out.at(x, y) - mean);
        ++far;
      }
    ASSERT_GT(far, 0);
    EXPECT_LT(outSpread, 0.5 * inSpread) << workers;
  }
}

TEST(V4WienerRefine, SharedPoolAndTinyPlanes) {
  // On a shared pool the refinement gives the bytes of its private pools;
  // planes too small for an inner pixel have no edge, so every pixel takes
  // the Wiener output moved one step towards the source.
  PThreadPool pool;
  pool.CreateThread(3, 0);
  const struct {
    int width, height;
  } sizes[] = {{1, 1}, {2, 3}, {3, 2}, {5, 1}, {37, 29}};
  for (const auto& size : sizes) {
    const auto in = Random<uint8_t>(size.width, size.height, 9);
    Plane<uint8_t> wiener(size.width, size.height);
    WienerDenoiser denoiser(1);
    denoiser.SetDenoiseParameter({1, 0.0006f});
    denoiser.GetDenoiseImage(in.px.data(), wiener.px.data(), size.width, size.height, in.stride);
    WienerMaskRefine privatePools(4), shared(4);
    shared.SetThreadPool(&pool);
    auto privateOut = in, sharedOut = in;
    for (auto* refine : {&privatePools, &shared}) refine->SetDenoiseParameter({1, 48, 0.0006f});
    privatePools.GetDenoiseImage(privateOut.px.data(), size.width, size.height, in.stride);
    shared.GetDenoiseImage(sharedOut.px.data(), size.width, size.height, in.stride);
    EXPECT_EQ(sharedOut.px, privateOut.px) << size.width << "x" << size.height;
    if (size.width >= 3 && size.height >= 3) continue;
    for (int y = 0; y < size.height; ++y)
      for (int x = 0; x < size.width; ++x)
        EXPECT_EQ(privateOut.at(x, y), Blend8(in.at(x, y), wiener.at(x, y), 0)) << size.width << "x" << size.height;
  }
}

TEST(V4WienerRefine, ConstructionAndParameters) {
  WienerMaskRefine refine(2);
  EXPECT_EQ(refine.GetThreadNumber(), 2);
  EXPECT_EQ(refine.GetParameter().nRadius, 0);
  EXPECT_EQ(refine.GetParameter().nStrength, 0);
  EXPECT_EQ(refine.GetParameter().fNoise, 0.0f);
  refine.SetDenoiseParameter({3, 48, 0.0006f});
  EXPECT_EQ(refine.GetWienerDenoiser().GetRadius(), 3);
  EXPECT_EQ(refine.GetWienerDenoiser().GetNoise(), 0.0006f);
  EXPECT_EQ(refine.SetThreadPool(nullptr), 0);
  EXPECT_EQ(WienerMaskRefine::WienerMaskMultiCore(nullptr), nullptr);
}

}  // namespace
}  // namespace photo
