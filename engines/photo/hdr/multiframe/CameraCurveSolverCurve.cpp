// The response curve from the level mappings: first estimate, level chains
// through the frames, ten rounds of radiance and curve re-estimation with
// smoothing, exposure ratios snapped to thirds or halves of a stop, and the
// final monotony step.
#include <algorithm>
#include <cassert>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/ImagePrimitives.h"
#include "engutil/core/Common.h"
#include "photo/hdr/multiframe/CameraCurveSolver.h"
#include "photo/hdr/multiframe/CameraCurveSolverMemory.h"
#include "photo/hdr/multiframe/ExposureEstimator.h"
#include "photo/base/AmbrelConfig.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

constexpr int kRounds = 10;
// Rounds 0 to 3 fit the curve to the exposure times as they stand; rounds 4 to 9 revise the times
// as well.
constexpr int kFirstRatioRound = 4;
// Keeps rows whose levels all have weight 0 in the curve estimate.
constexpr float kRowWeightFloor = 0.0078125f;

}  // namespace

// Reads the level maps, weights, smoothing matrix and exposure times, so it must run before
// ReleaseTempBuffer frees them. It overwrites the exposure times as well as the curves.
void CameraCurveSolver::CalculateCameraCurve() {
  assert(channelCount == kMaxChannels);
  for (int c = 0; c < channelCount; ++c) {
    float* g = responseCurves[c];
    std::memset(g, 0, kLevels * sizeof(float));
    switch (parameters.curveModel) {
      case 0:
        RecoverRadianceMapping(c, g);
        break;
      case 1:
        RadianceMappingLinear(g);
        break;
      case 2:
        RadianceMappingGamma(g);
        break;
      // Any other model starts from the zeroed curve, that is, equal exposure at each level.
      default:
        break;
    }
  }

  const int32_t rows = kLevels * frameCount;
  // Entries of one channel's chains: with 3 frames, 768 rows of 3 levels make 2304. The maps do
  // not change during the rounds, so the chains are built once.
  const uint64_t block = uint64_t(rows) * uint64_t(frameCount);
  curve_memory::PoolArray<int32_t> chains(block * uint64_t(channelCount));
  for (int c = 0; c < channelCount; ++c) PreparePixelMappingList(chains.data + block * uint64_t(c), c);

  // Gives the channels one common curve. The mean is taken of logarithms, so it is the geometric
  // mean of the channels' exposures.
  const auto averageCurves = [this] {
    for (int z = 0; z < kLevels; ++z) {
      float sum = 0.0f;
      for (int c = 0; c < channelCount; ++c) sum += responseCurves[c][z];
      const float mean = sum / float(channelCount);
      for (int c = 0; c < channelCount; ++c) responseCurves[c][z] = mean;
    }
  };
  for (int round = 0; round < kRounds; ++round) {
    for (int c = 0; c < channelCount; ++c)
      RefineRadianceCurve(chains.data + block * uint64_t(c), rows, c, responseCurves[c]);
    averageCurves();
    if (round >= kFirstRatioRound) RefineExposureRatio(chains.data, rows);
  }
  for (int c = 0; c < channelCount; ++c) RefineCurveMonotonicIncreasing(responseCurves[c]);
  averageCurves();
  // The monotony step may have moved the curve, so the times are fitted once more to its final
  // form.
  RefineExposureRatio(chains.data, rows);
  curveReady = true;
}

// Solves on the first call after Initialize and only copies after that, which is why it still
// works once the temporary buffers are gone. The caller provides 256 floats per channel.
void CameraCurveSolver::GetInverseCameraCurve(float** curves) {
  if (!curveReady) CalculateCameraCurve();
  for (int c = 0; c < channelCount; ++c) std::memcpy(curves[c], responseCurves[c], kLevels * sizeof(float));
}

float CameraCurveSolver::GetRevisedExposureTime(int32_t index) { return exposureTimes[index]; }

void CameraCurveSolver::ConstructExposureTimeList(float* list, bool logarithmic) {
  for (int f = 0; f < frameCount; ++f) list[f] = GetImageExposureTime(f, logarithmic);
}

float CameraCurveSolver::GetImageExposureTime(int32_t index, bool logarithmic) {
  return logarithmic ? std::log(exposureTimes[index]) : exposureTimes[index];
}

// The caller fills the row with -1 first; frames beyond a break in either direction keep that
// value. forwardMaps[f] leads from frame f to f + 1 and backwardMaps[f] from f + 1 back to f.
// Level 40 of channel 1 is looked up at entry 256 + 40 = 296.
void CameraCurveSolver::FillChain(int32_t* row, int32_t channel, int32_t start, int32_t level, bool monotone) const {
  row[start] = level;
  int v = level;
  for (int f = start; f < frameCount - 1; ++f) {
    const int n = forwardMaps[f][kLevels * channel + v];
    // A darker frame never shows a brighter level.
    if (n == -1 || (monotone && n > v)) break;
    row[f + 1] = n;
    v = n;
  }
  v = level;
  for (int f = start - 1; f >= 0; --f) {
    const int n = backwardMaps[f][kLevels * channel + v];
    if (n == -1 || (monotone && n < v)) break;
    row[f] = n;
    v = n;
  }
}

// Row l * 256 + m holds the chain that starts at level m of frame l, so frame 2, level 10 is row
// 522. Each level thus occurs in at least one row per frame, which RefineRadianceCurve relies on
// for its divisor.
void CameraCurveSolver::PreparePixelMappingList(int32_t* chains, int32_t channel) {
  const size_t entries = size_t(kLevels) * size_t(frameCount) * size_t(frameCount);
  std::fill(chains, chains + entries, -1);
  for (int l = 0; l < frameCount; ++l)
    for (int m = 0; m < kLevels; ++m)
      FillChain(chains + (size_t(l) * kLevels + size_t(m)) * size_t(frameCount), channel, l, m, true);
}

void CameraCurveSolver::RadianceMappingLinear(float* curve) {
  // The + 1 keeps the logarithm finite at level 0, which gets ln(1/257), about -5.55; level 255
  // gets nearly 0.
  for (int z = 0; z < kLevels; ++z) curve[z] = std::log(float(z + 1) / 257.0f);
}

void CameraCurveSolver::RadianceMappingGamma(float* curve) {
  for (int z = 0; z < kLevels; ++z) curve[z] = std::log(std::pow(float(z + 1) / 257.0f, parameters.curveGamma));
}

// Least squares for 768 unknowns: the 256 curve values, then one log radiance for each of 512
// chains, 256 started in the first frame and 256 in the last. Only the curve values are kept.
void CameraCurveSolver::RecoverRadianceMapping(int32_t channel, float* curve) {
  constexpr int kChains = 2 * kLevels;
  constexpr int kColumns = kLevels + kChains;
  const size_t frames = size_t(frameCount);
  std::vector<int32_t> chains(kChains * frames, -1);
  for (int i = 0; i < kLevels; ++i) {
    FillChain(&chains[size_t(i) * frames], channel, 0, i, false);
    FillChain(&chains[size_t(kLevels + i) * frames], channel, frameCount - 1, i, false);
  }
  const int64_t entries = std::count_if(chains.begin(), chains.end(), [](int32_t z) { return z != -1; });
  // An upper bound: levels outside the intensity limits are counted but add no equation. Rows left
  // over stay all zero and do not affect the solution.
  const int32_t systemRows = int32_t(entries) + kLevels + 1;

  curve_memory::PoolArray<float> a(uint64_t(systemRows) * kColumns);
  curve_memory::PoolArray<float> b{uint64_t(systemRows)};
  curve_memory::PoolArray<float> x(kColumns);
  std::memset(a.data, 0, sizeof(float) * size_t(systemRows) * kColumns);
  std::memset(b.data, 0, sizeof(float) * size_t(systemRows));
  const auto row = [&a](int r) { return a.data + size_t(r) * kColumns; };

  int r = 0;
  for (int k = 0; k < kChains; ++k)
    for (size_t f = 0; f < frames; ++f) {
      const int z = chains[size_t(k) * frames + f];
      if (z == -1 || z <= parameters.intensityLow || z >= parameters.intensityHigh) continue;
      const float w = weights[z];
      // One observation, g(z) - ln(radiance) = ln(time), with both sides scaled by the level's
      // weight.
      row(r)[z] = w;
      row(r)[kLevels + k] = -w;
      b.data[r] = w * std::log(exposureTimes[f]);
      ++r;
    }
  const float lambda = float(parameters.curveSmoothness);
  // Pulls g(128) to 0. Without it a constant added to the curve and to all log radiances would fit
  // equally well.
  row(r)[kLevels / 2] = weights[kLevels / 2] * lambda;
  ++r;
  // Asks for zero second differences at levels 1 to 254; this also ties levels without
  // observations to their neighbours.
  for (int z = 1; z <= kLevels - 2; ++z, ++r) {
    const float w = weights[z] * lambda;
    row(r)[z - 1] = w;
    row(r)[z] = -2.0f * w;
    row(r)[z + 1] = w;
  }
  SolveRadianceEquation(a.data, b.data, x.data, systemRows, kColumns);
  std::memcpy(curve, x.data, kLevels * sizeof(float));
}

// Scales the curve to a mean exposure of 1, a plain shift in logarithms, then gives levels 0 and
// 255 their neighbours' values.
void CameraCurveSolver::NormalizeMappingFunction(float* curve) {
  float exposure[kLevels];
  float sum = 0.0f;
  for (int z = 0; z < kLevels; ++z) sum += exposure[z] = std::exp(curve[z]);
  const float mean = std::max(sum / float(kLevels), FLT_MIN);
  for (float& e : exposure) e /= mean;
  exposure[0] = exposure[1];
  exposure[kLevels - 1] = exposure[kLevels - 2];
  for (int z = 0; z < kLevels; ++z) curve[z] = std::log(exposure[z]);
}

void CameraCurveSolver::SolveSmoothCurve(float* curve) {
  // A separate copy is needed because the curve is overwritten while the products are still being
  // summed. The weights must be those the smoothing matrix was made from.
  float y[kLevels];
  for (int z = 0; z < kLevels; ++z) y[z] = weights[z] * kWeightScale * curve[z];
  for (int i = 0; i < kLevels; ++i) {
    const float* m = smoothingMatrix + size_t(i) * kLevels;
    float sum = 0.0f;
    for (int j = 0; j < kLevels; ++j) sum += m[j] * y[j];
    curve[i] = sum;
  }
}

// Estimates each chain's log radiance from the present curve, then sets each level to the weighted
// mean of radiance plus log time. For levels 100 and 60 at times 1 and 0.5, with curve values 0
// and -0.8 and equal weights, the readings 0 and -0.107 give radiance -0.053; this chain then
// proposes -0.053 and -0.747.
void CameraCurveSolver::RefineRadianceCurve(const int32_t* chains, int32_t rows, int32_t channel, float* curve) {
  (void)channel;
  NormalizeMappingFunction(curve);
  const int frames = frameCount;
  std::vector<float> logTime(static_cast<size_t>(frames));
  for (int f = 0; f < frames; ++f) logTime[size_t(f)] = std::log(exposureTimes[f]);

  double s1[kLevels] = {};
  double s2[kLevels] = {};
  for (int r = 0; r < rows; ++r) {
    const int32_t* chain = chains + size_t(r) * size_t(frames);
    float weighted = 0.0f;
    float weightSum = 0.0f;
    float radiance = 0.0f;
    bool hasRadiance = false;
    for (int f = 0; f < frames; ++f) {
      const int z = chain[f];
      if (z == -1) continue;
      const float d = curve[z] - logTime[size_t(f)];
      const float w = weights[z];
      if (w > 0.0f) {
        weighted += d * w;
        weightSum += w;
      } else if (!hasRadiance) {
        radiance = d;
        hasRadiance = true;
      } else {
        // Unweighted levels: the darkest reading of a dark level, the
        // brightest of a bright one.
        radiance = z < 128 ? std::min(d, radiance) : std::max(d, radiance);
      }
    }
    // Any weighted reading replaces the fallback gathered from unweighted levels.
    if (weightSum > 0.0f) radiance = weighted / weightSum;
    const double rowWeight = double(weightSum) + double(kRowWeightFloor);
    for (int f = 0; f < frames; ++f) {
      const int z = chain[f];
      if (z < 1 || z > kLevels - 2) continue;
      s1[z] += (double(radiance) + double(logTime[size_t(f)])) * rowWeight;
      s2[z] += rowWeight;
    }
  }

  float estimate[kLevels];
  for (int z = 1; z <= kLevels - 2; ++z) estimate[z] = float(s1[z] / s2[z]);
  // The ends gather no sums of their own, and the median below reads both of them as neighbours of
  // levels 1 and 254.
  estimate[0] = estimate[1];
  estimate[kLevels - 1] = estimate[kLevels - 2];
  if (parameters.smoothRefinedCurve) {
    std::memcpy(curve, estimate, sizeof(estimate));
    SolveSmoothCurve(curve);
    return;
  }
  ippiFilterMedian_32f_C1R(estimate + 1, int(sizeof(estimate)), curve + 1, int(kLevels * sizeof(float)),
                           IppiSize{kLevels - 2, 1}, IppiSize{3, 1}, IppiPoint{1, 0});
  curve[0] = curve[1];
  curve[kLevels - 1] = curve[kLevels - 2];
}

// On a chain, g(a) - g(b) is the log ratio of two neighbouring frames' times. Its weighted mean
// over all channels is rounded in stops, and the times are rebuilt from the ratios.
void CameraCurveSolver::RefineExposureRatio(const int32_t* chains, int32_t rows) {
  const int frames = frameCount;
  std::vector<float> logTime(static_cast<size_t>(frames));
  for (int f = 0; f < frames; ++f) logTime[size_t(f)] = std::log(exposureTimes[f]);
  std::vector<double> numerator(size_t(std::max(frames - 1, 0)), 0.0);
  std::vector<double> denominator(numerator.size(), 0.0);
  const size_t block = size_t(rows) * size_t(frames);
  for (int c = 0; c < channelCount; ++c) {
    const float* g = responseCurves[c];
    for (int r = 0; r < rows; ++r) {
      const int32_t* chain = chains + block * size_t(c) + size_t(r) * size_t(frames);
      for (int f = 1; f < frames; ++f) {
        const int a = chain[f - 1];
        const int b = chain[f];
        if (a == -1 || b == -1) continue;
        const float omega = weights[a] * weights[b];
        if (omega == 0.0f) continue;
        numerator[size_t(f - 1)] += double(g[a] - g[b]) * double(omega);
        denominator[size_t(f - 1)] += double(omega);
      }
    }
  }
  std::vector<float> ratio(numerator.size());
  for (size_t i = 0; i < ratio.size(); ++i) {
    // A pair without weighted evidence keeps its present ratio as the input to the rounding.
    const float measured =
        denominator[i] > 0.0 ? float(numerator[i] / denominator[i]) : logTime[i] - logTime[i + 1];
    ratio[i] = std::exp2(CalculateSuitableEV(measured));
  }
  // Times are relative to the middle frame and built outwards from it, each from its inner
  // neighbour: ratios 2 and 4 give 2, 1, 0.25.
  const int middle = frames / 2;
  exposureTimes[middle] = 1.0f;
  for (int j = middle + 1; j < frames; ++j) exposureTimes[j] = exposureTimes[j - 1] / ratio[size_t(j - 1)];
  for (int j = middle - 1; j >= 0; --j) exposureTimes[j] = exposureTimes[j + 1] * ratio[size_t(j)];
}

float CameraCurveSolver::CalculateSuitableEV(float logRatio) { return ExposureEstimator::CalculateSuitableEV(logRatio); }

// Flattens falling steps and shrinks the rising ones so that the curve's total rise stays the
// same. Steps 3, -1, 2 have scale 1 - 1/5 = 0.8 and become 2.4, 0, 1.6, again 4 in all.
void CameraCurveSolver::RefineCurveMonotonicIncreasing(float* curve) {
  float step[kLevels - 1];
  float rising = 0.0f;
  float falling = 0.0f;
  for (int k = 0; k < kLevels - 1; ++k) {
    step[k] = curve[k + 1] - curve[k];
    (step[k] >= 0.0f ? rising : falling) += step[k];
  }
  if (falling == 0.0f) return;
  if (g_ambrel_config.nDumpInfo != 0) engutil::tq_dprintf("[Warnning] non-monotonic increasing camera curve");
  const float scale = rising == 0.0f ? 0.0f : 1.0f - std::fabs(falling / rising);
  for (int k = 0; k < kLevels - 1; ++k) curve[k + 1] = curve[k] + (step[k] > 0.0f ? step[k] * scale : 0.0f);
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
