/*
 * Checks the solver's curve and exposure estimates in two stages. The first tests call single
 * steps on small hand-made tables whose results can be worked out on paper; some of them write
 * maps, times and weights straight into the solver after Initialize. The later ones photograph a
 * synthetic radiance ramp, feed the frames in order through SetImage and compare the recovered
 * curve with the camera's known one. Curves hold 256 natural logs of exposure, one per level, so a
 * constant offset between two curves only means a different radiance unit.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "CurveSolverFrames.h"
#include "photo/hdr/multiframe/CameraCurveSolver.h"

namespace {

using curve_test::Frame;
using photo::CameraCurveSolver;

constexpr float kLn2 = 0.6931472f;

// The + 1 and the 257 keep the argument of the log strictly between 0 and 1: level 0 gives the
// finite ln(1 / 257) and level 255 stays just below 0.
TEST(CameraCurveEstimate, LinearAndGammaFirstEstimates) {
  CameraCurveSolver solver;
  std::vector<float> g(256);
  solver.RadianceMappingLinear(g.data());
  for (int z : {0, 1, 127, 254}) EXPECT_FLOAT_EQ(g[size_t(z)], std::log((z + 1) / 257.0f)) << z;
  EXPECT_FLOAT_EQ(g[255], std::log(256.0f / 257.0f));
  solver.RadianceMappingGamma(g.data());
  for (int z : {0, 10, 128, 255}) EXPECT_NEAR(g[size_t(z)], 2.2f * std::log((z + 1) / 257.0f), 1e-5) << z;
  // With a gamma of 1 the gamma estimate falls back to the linear one, so level 63 gives ln(64 /
  // 257). The new parameter has to reach a solver that has already produced a curve.
  MultiFrameHDRInternalParameter parameter;
  parameter.curveGamma = 1.0f;
  solver.SetInternalParameter(parameter);
  solver.RadianceMappingGamma(g.data());
  EXPECT_FLOAT_EQ(g[63], std::log(64.0f / 257.0f));
}

TEST(CameraCurveEstimate, MonotonyStep) {
  CameraCurveSolver solver;
  struct Step {
    int at;
    float by;
  };
  // The scale is (P + N) / P, with P the sum of the rises and N the sum of the falls. For P = 3
  // and N = -1 it is 2 / 3: the rises 1 and 2 become 0.667 and 1.333, and their sum 2 is the net
  // change of the input. When the falls outweigh, 1 - 3 gives -2, so the single rise turns into a
  // fall of 2.
  struct Case {
    const char* name;
    std::vector<Step> steps;
    float scale;  // applied to rising steps; falling ones become 0
  } cases[] = {
      {"rising only", {{10, 1.0f}, {200, 0.5f}}, 1.0f},
      {"P 3, N -1", {{10, 1.0f}, {20, 2.0f}, {30, -1.0f}}, 2.0f / 3.0f},
      {"falling only", {{40, -1.0f}, {41, -0.5f}}, 0.0f},
      {"falls outweigh", {{5, 1.0f}, {6, -3.0f}}, -2.0f},
  };
  for (const Case& c : cases) {
    std::vector<float> g(256, 0.0f);
    g[0] = 0.25f;
    for (int k = 0; k < 255; ++k) {
      float step = 0.0f;
      for (const Step& s : c.steps)
        if (s.at == k) step = s.by;
      g[size_t(k) + 1] = g[size_t(k)] + step;
    }
    std::vector<float> expected(256, 0.25f);
    for (int k = 0; k < 255; ++k) {
      const float step = g[size_t(k) + 1] - g[size_t(k)];
      expected[size_t(k) + 1] = expected[size_t(k)] + (step > 0 ? step * c.scale : 0.0f);
    }
    const float end = g[255];
    solver.RefineCurveMonotonicIncreasing(g.data());
    for (int z = 0; z < 256; ++z) ASSERT_NEAR(g[size_t(z)], expected[size_t(z)], 1e-6) << c.name << " level " << z;
    // Without a rise there is nothing to scale, so the end value cannot be kept: the falling-only
    // curve ends at -1.25 before the call and at 0.25 after it.
    if (c.scale != 0.0f) {
      EXPECT_NEAR(g[255], end, 1e-6) << c.name << ": the end value stays";
    }
  }
}

// The input is a natural log, the result is in stops. The nearest multiple of a third or a half
// wins: 0.6 lies 0.067 from 2 / 3 and 0.1 from 1 / 2, so it becomes 2 / 3, while 0.1 is closest to
// 0.
TEST(CameraCurveEstimate, RatiosSnapToThirdsOrHalves) {
  CameraCurveSolver solver;
  struct Case {
    float stops, snapped;
  } cases[] = {{0.6f, 2.0f / 3}, {0.75f, 2.0f / 3}, {0.5f, 0.5f}, {1.0f, 1.0f},
               {-0.6f, -2.0f / 3}, {1.26f, 4.0f / 3}, {0.1f, 0.0f}};
  for (const Case& c : cases) EXPECT_NEAR(solver.CalculateSuitableEV(c.stops * kLn2), c.snapped, 1e-6) << c.stops;
}

// A solver for `frames` frames whose slot f maps level v to v / 2 (and back
// to 2 u + 1), with g = ln z: each pair measures one stop.
void HalvingSeries(CameraCurveSolver& solver, int frames, const std::vector<float>& times) {
  solver.Initialize(8, 8, 3, frames);
  for (int f = 0; f < frames; ++f) {
    solver.exposureTimes[f] = times[size_t(f)];
    for (int c = 0; c < 3; ++c)
      for (int v = 0; v < 256; ++v) {
        // Level 100 maps to 50, and ln 100 - ln 50 = ln 2, which is the one stop. Odd levels lose
        // their half, so their pairs measure slightly more than a stop and rely on the snapping.
        solver.forwardMaps[f][256 * c + v] = int16_t(v / 2);
        solver.backwardMaps[f][256 * c + v] = int16_t(std::min(2 * v + 1, 255));
      }
  }
  // ln 0 is not finite, so level 0 gets a low finite value instead.
  for (int c = 0; c < 3; ++c)
    for (int z = 0; z < 256; ++z) solver.responseCurves[c][z] = z == 0 ? -8.0f : std::log(float(z));
}

TEST(CameraCurveEstimate, ExposureRatiosFromTheMappings) {
  // Expected times are relative to the middle frame, index frames / 2, which is 1. In the fourth
  // case the given ratio of 3 is 1.585 stops; 5 / 3 is slightly nearer than 3 / 2, hence the power
  // 5 / 3.
  struct Case {
    std::vector<float> times;
    bool weightless;
    std::vector<float> expected;
  } cases[] = {
      {{4, 2, 1}, false, {2, 1, 0.5f}},
      {{8, 8, 8}, false, {2, 1, 0.5f}},            // the mappings rule
      {{40, 20, 10}, true, {2, 1, 0.5f}},          // no weights: the given ratios, around the middle frame
      {{3, 1, 1.0f / 3}, true, {std::exp2(5.0f / 3), 1, std::exp2(-5.0f / 3)}},
      {{4, 2, 1, 0.5f}, false, {4, 2, 1, 0.5f}},   // the middle is frame 4 / 2 = 2
      {{7}, false, {1}},
  };
  for (const Case& c : cases) {
    CameraCurveSolver solver;
    const int frames = int(c.times.size());
    HalvingSeries(solver, frames, c.times);
    if (c.weightless) std::fill(solver.weights, solver.weights + 256, 0.0f);
    // Each channel owns a block of 256 * frames rows with one entry per frame. Three frames make
    // 768 rows of 3, so 2304 entries per channel, and the channel blocks follow one another.
    std::vector<int32_t> chains(size_t(3) * 256 * frames * frames);
    for (int ch = 0; ch < 3; ++ch) solver.PreparePixelMappingList(chains.data() + size_t(ch) * 256 * frames * frames, ch);
    solver.RefineExposureRatio(chains.data(), 256 * frames);
    for (int f = 0; f < frames; ++f) EXPECT_NEAR(solver.GetRevisedExposureTime(f), c.expected[size_t(f)], 1e-5) << f;
    std::vector<float> list(c.times.size());
    // The list holds natural logs when the flag is true; the single getter below, given false,
    // returns the plain ratio.
    solver.ConstructExposureTimeList(list.data(), true);
    for (int f = 0; f < frames; ++f) EXPECT_NEAR(list[size_t(f)], std::log(c.expected[size_t(f)]), 1e-5);
    EXPECT_NEAR(solver.GetImageExposureTime(0, false), c.expected[0], 1e-5);
  }
}

TEST(CameraCurveEstimate, ChainsFollowTheMapsWhileLevelsDoNotRise) {
  CameraCurveSolver solver;
  HalvingSeries(solver, 3, {4, 2, 1});
  // Channel 1, slot 0: level 40 maps to 41, brighter in the darker frame.
  solver.forwardMaps[0][256 + 40] = 41;
  // The offset 256 selects channel 1. A -1 here breaks the way back from frame 2, level 10, so
  // that chain has no level in frame 1 and therefore none in frame 0.
  solver.backwardMaps[1][256 + 10] = -1;
  std::vector<int32_t> chains(256 * 3 * 3, 7);
  solver.PreparePixelMappingList(chains.data(), 1);
  // A row is one chain, starting from the given level of the given frame and followed both ways.
  // Level 100 of frame 2 goes back to 2 * 100 + 1 = 201 and then to 403, capped at 255.
  const auto row = [&](int frame, int level) { return std::vector<int32_t>(&chains[(frame * 256 + level) * 3], &chains[(frame * 256 + level) * 3] + 3); };
  EXPECT_EQ(row(0, 100), (std::vector<int32_t>{100, 50, 25}));
  EXPECT_EQ(row(0, 40), (std::vector<int32_t>{40, -1, -1}));
  EXPECT_EQ(row(1, 30), (std::vector<int32_t>{61, 30, 15}));
  EXPECT_EQ(row(2, 10), (std::vector<int32_t>{-1, -1, 10}));
  EXPECT_EQ(row(2, 200), (std::vector<int32_t>{255, 255, 200}));
  EXPECT_EQ(row(2, 100), (std::vector<int32_t>{255, 201, 100}));
}

TEST(CameraCurveEstimate, MedianReplacesAnOutlyingLevel) {
  CameraCurveSolver solver;
  MultiFrameHDRInternalParameter parameter;
  parameter.smoothRefinedCurve = false;
  solver.SetInternalParameter(parameter);
  // One frame: every chain is one level, so the re-estimate is the
  // normalised curve itself before the median.
  solver.Initialize(8, 8, 3, 1);
  solver.exposureTimes[0] = 1.0f;
  std::vector<int32_t> chains(256);
  solver.PreparePixelMappingList(chains.data(), 0);
  std::vector<float> g(256);
  solver.RadianceMappingLinear(g.data());
  g[100] += 2.0f;
  g[5] -= 3.0f;  // weight 0 there
  // The reference goes through the same normalisation as the curve under test, outliers included;
  // otherwise the two would differ by a constant.
  std::vector<float> normalised = g;
  solver.NormalizeMappingFunction(normalised.data());
  solver.RefineRadianceCurve(chains.data(), 256, 0, g.data());
  // The curve rises, so the median of levels 99, 100 and 101 with a spike at 100 is the value at
  // 101. For the dip at 5 it is likewise the value at 4.
  EXPECT_NEAR(g[100], normalised[101], 1e-5);
  EXPECT_NEAR(g[99], normalised[99], 1e-5);
  EXPECT_NEAR(g[5], normalised[4], 1e-5);
  EXPECT_NEAR(g[50], normalised[50], 1e-5);
  EXPECT_EQ(g[0], g[1]);
  EXPECT_EQ(g[255], g[254]);
}

TEST(CameraCurveEstimate, NormalisationAndSmoothing) {
  CameraCurveSolver solver;
  solver.Initialize(8, 8, 3, 1);
  std::vector<float> g(256);
  for (int z = 0; z < 256; ++z) g[size_t(z)] = 0.01f * z + 3.0f;
  solver.NormalizeMappingFunction(g.data());
  double mean = 0;
  for (int z = 0; z < 256; ++z) mean += std::exp(double(g[size_t(z)]));
  // Normalising shifts the curve so that the mean linear exposure over the 256 levels is 1.
  EXPECT_NEAR(mean / 256, 1.0, 1e-3);
  EXPECT_EQ(g[0], g[1]);
  EXPECT_EQ(g[255], g[254]);

  // A straight line has no second difference and passes unchanged where
  // levels weigh; a spike is flattened.
  std::vector<float> line(256);
  for (int z = 0; z < 256; ++z) line[size_t(z)] = 0.02f * z - 2.0f;
  std::vector<float> smoothed = line;
  solver.SolveSmoothCurve(smoothed.data());
  for (int z = 0; z < 256; ++z) EXPECT_NEAR(smoothed[size_t(z)], line[size_t(z)], 1e-3) << z;
  std::vector<float> spike = line;
  spike[128] += 1.0f;
  solver.SolveSmoothCurve(spike.data());
  // The spike has to shrink below half its height but must not vanish or turn negative, as
  // smoothing weighs the data against the bend.
  EXPECT_LT(spike[128] - line[128], 0.5f);
  EXPECT_GT(spike[128] - line[128], 0.0f);
}

TEST(CameraCurveEstimate, SolveRadianceEquationLeastSquares) {
  CameraCurveSolver solver;
  // x + y = 3, x - y = 1, 2x = 4.2: least squares x = 12.4 / 6, y = 1.
  std::vector<float> a = {1, 1, 1, -1, 2, 0};
  std::vector<float> b = {3, 1, 4.2f};
  std::vector<float> x(2, -1);
  // The matrix is stored row by row, 3 equations by 2 unknowns. Its columns are orthogonal, so
  // each unknown stands alone: 6 x = 3 + 1 + 2 * 4.2 and 2 y = 3 - 1.
  solver.SolveRadianceEquation(a.data(), b.data(), x.data(), 3, 2);
  EXPECT_NEAR(x[0], 12.4f / 6, 1e-4);
  EXPECT_NEAR(x[1], 1.0f, 1e-4);
  // Rank-deficient: the minimum-norm solution leaves the unseen variable 0.
  std::vector<float> c = {1, 0, 2, 0};
  std::vector<float> d = {1, 2};
  std::vector<float> y(2, -1);
  solver.SolveRadianceEquation(c.data(), d.data(), y.data(), 2, 2);
  EXPECT_NEAR(y[0], 1.0f, 1e-5);
  EXPECT_NEAR(y[1], 0.0f, 1e-5);
}

// A camera with response z = 255 x^(1 / 2.2) (x = radiance times time,
// clipped to 1) looking at a radiance ramp from 2^-12 to 2^2.
struct SyntheticCamera {
  static constexpr int kWidth = 512, kHeight = 256;
  static double Radiance(int x, int y) {
    // Runs from exactly 0 at the first pixel to exactly 1 at the last, in row order, so the ramp
    // spans 14 stops. At time 4 the top 4 stops clip to 255; at time 0.25 only the very end
    // reaches it.
    const double t = (double(y) * kWidth + x) / (double(kWidth) * kHeight - 1);
    return std::exp2(-12.0 + 14.0 * t);
  }
  static int Level(double exposure) {
    const double v = 255.0 * std::pow(std::min(exposure, 1.0), 1.0 / 2.2);
    return int(std::lround(std::clamp(v, 0.0, 255.0)));
  }
  // The channel is ignored, so the three planes are equal, and the recovered curves of channels 0
  // and 2 can be compared exactly.
  static Frame Shot(double time) {
    Frame frame(kWidth, kHeight);
    frame.Fill([time](int x, int y, int) { return Level(Radiance(x, y) * time); });
    return frame;
  }
  // ln of the relative exposure of level z.
  static double TrueCurve(int z) { return 2.2 * std::log(double(z) / 255.0); }
};

// Both ends are inclusive. The mean difference is removed first because the solver fixes the curve
// only up to a constant. low must be above 0, since the true curve is minus infinity at level 0.
double WorstAfterOffset(const float* g, int low, int high) {
  double offset = 0;
  for (int z = low; z <= high; ++z) offset += double(g[z]) - SyntheticCamera::TrueCurve(z);
  offset /= (high - low + 1);
  double worst = 0;
  for (int z = low; z <= high; ++z) worst = std::max(worst, std::fabs(double(g[z]) - SyntheticCamera::TrueCurve(z) - offset));
  return worst;
}

void ShootSeries(CameraCurveSolver& solver, const std::vector<double>& times) {
  solver.Initialize(SyntheticCamera::kWidth, SyntheticCamera::kHeight, 3, int(times.size()));
  for (size_t f = 0; f < times.size(); ++f) {
    Frame frame = SyntheticCamera::Shot(times[f]);
    // The frame dies at the end of each pass, so the solver must not go on reading through this
    // view. Order matters too: each later frame is related to the one set before it.
    solver.SetImage(&frame.view, int(f), float(times[f]));
  }
}

TEST(CameraCurveSynthetic, RecoversTheCurveAndTheTimes) {
  for (int model : {1, 2, 0}) {
    CameraCurveSolver solver;
    MultiFrameHDRInternalParameter parameter;
    parameter.curveModel = model;
    solver.SetInternalParameter(parameter);
    ShootSeries(solver, {4.0, 1.0, 0.25});
    std::vector<float> curves[3];
    float* out[3];
    // The assignment yields curves[c] itself, so the pointer refers to the vector that stays, not
    // to the temporary.
    for (int c = 0; c < 3; ++c) out[c] = (curves[c] = std::vector<float>(256)).data();
    // The curves are computed on first demand.
    solver.GetInverseCameraCurve(out);
    EXPECT_TRUE(solver.curveReady);
    // The second-difference penalty outweighs the low weights of the dark
    // levels, where a log curve bends most: smoothing the true curve once
    // already moves level 20 by 0.2.
    EXPECT_LT(WorstAfterOffset(curves[0].data(), 35, 235), 0.05) << "model " << model;
    EXPECT_LT(WorstAfterOffset(curves[0].data(), 20, 235), 0.35) << "model " << model;
    EXPECT_EQ(curves[0], curves[2]);
    for (int z = 0; z < 255; ++z) ASSERT_LE(curves[1][size_t(z)], curves[1][size_t(z) + 1]) << z;
    // The middle frame was given time 1, so the relative times equal the given ones.
    EXPECT_NEAR(solver.GetRevisedExposureTime(0), 4.0f, 1e-5) << model;
    EXPECT_NEAR(solver.GetRevisedExposureTime(1), 1.0f, 1e-5) << model;
    EXPECT_NEAR(solver.GetRevisedExposureTime(2), 0.25f, 1e-5) << model;
    bool ghost = true;
    solver.GetSuggestedGhostMode(&ghost);
    EXPECT_FALSE(ghost);
  }
}

TEST(CameraCurveSynthetic, DirectSolveAlone) {
  CameraCurveSolver solver;
  ShootSeries(solver, {4.0, 1.0, 0.25});
  // The 99 makes a level that the solve leaves unwritten show up below.
  std::vector<float> g(256, 99.0f);
  solver.RecoverRadianceMapping(0, g.data());
  EXPECT_LT(WorstAfterOffset(g.data(), 30, 230), 0.2);
  // Levels no equation sees (weight 0 at 248 and above) take the
  // minimum-norm 0, not the decomposition's values in the thousands.
  for (int z = 248; z < 256; ++z) EXPECT_EQ(g[size_t(z)], 0.0f) << z;
  for (float v : g) ASSERT_TRUE(std::isfinite(v));
  // Compared ten levels apart, because the direct solve has no monotony step and neighbouring
  // levels may dip slightly.
  for (int z = 30; z < 230; ++z) EXPECT_LT(g[size_t(z)], g[size_t(z) + 10]) << z;
}

}  // namespace
