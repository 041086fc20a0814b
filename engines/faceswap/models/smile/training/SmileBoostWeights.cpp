// The boosting weights of a smile model in training, the training of one
// histogram weak classifier over a feature pool, and the pool-wide
// responses.
#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <new>

#include "faceswap/models/smile/SmileClassifier.h"
#include "faceswap/models/smile/training/HistogramFeatureSelector.h"
#include "faceswap/models/smile/training/SmileFeaturePool.h"

namespace yoska {

namespace {

bool PoolReady(const SmileFeaturePool* pool) {
  return pool && pool->SampleCount() > 0 && pool->IsCacheOpen() && pool->SampleCount() <= INT32_MAX;
}

// w_i *= exp(-y_i h_i) in the stated precisions, then the weights divided
// by their sum unless it is 0 (a NaN sum divides).
void ApplyResponses(std::vector<double>& weights, const std::vector<int32_t>& labels,
                    const std::vector<float>& responses, const std::vector<bool>& skip) {
  const size_t n = std::min({weights.size(), labels.size(), responses.size()});
  for (size_t i = 0; i < n; ++i) {
    if (!skip.empty() && skip[i]) continue;
    const float exponent = float(-labels[i]) * responses[i];
    weights[i] = std::exp(double(exponent)) * weights[i];
  }
  double sum = 0.0;
  for (const double w : weights) sum += w;
  if (sum != 0.0)
    for (double& w : weights) w /= sum;
}

}  // namespace

void SmileRealBoostClassifier::InitializeWeights(const std::vector<const SmileSample*>& samples) {
  sampleWeights.assign(samples.size(), 0.0);
  trimmedWeights.clear();
  int64_t negatives = 0, positives = 0;
  for (const SmileSample* s : samples) (s->label < 1 ? negatives : positives) += 1;
  for (size_t i = 0; i < samples.size(); ++i)
    sampleWeights[i] = samples[i]->label < 1 ? 0.5 / double(negatives) : 0.5 / double(positives);
}

void SmileRealBoostClassifier::RecoverWeights() {
  // A recorded index outside the weights would be written past their end.
  for (const TrimWeightIndex& t : trimmedWeights)
    if (t.index >= 0 && size_t(t.index) < sampleWeights.size()) sampleWeights[size_t(t.index)] = t.weight;
  trimmedWeights.clear();
}

void SmileRealBoostClassifier::TrimWeights(int32_t n, float keepRatio) {
  RecoverWeights();
  // A count beyond the weights would read and zero entries past their end.
  const int32_t count = std::clamp(n, int32_t(0), int32_t(std::min<size_t>(sampleWeights.size(), INT32_MAX)));
  std::vector<TrimWeightIndex> pairs(static_cast<size_t>(count));
  double total = 0.0;
  for (int32_t i = 0; i < count; ++i) {
    pairs[size_t(i)] = {i, sampleWeights[size_t(i)]};
    total += sampleWeights[size_t(i)];
  }
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const TrimWeightIndex& a, const TrimWeightIndex& b) { return a.weight < b.weight; });
  double rest = double(1.0f - keepRatio) * total;
  double cut = 0.0;
  for (int32_t k = 0; k + 1 < count; ++k) {
    rest -= pairs[size_t(k)].weight;
    if (rest <= 0.0) {
      cut = pairs[size_t(k)].weight;
      break;
    }
  }
  for (const TrimWeightIndex& pair : pairs) {
    if (!(pair.weight < cut)) break;
    sampleWeights[size_t(pair.index)] = 0.0;
    trimmedWeights.push_back(pair);
  }
}

void SmileRealBoostClassifier::UpdateWeights(const SmileFeaturePool* pool, const SmileHistogramClassifier& weak) {
  std::vector<float> responses;
  // A pool that cannot give the responses leaves none to read: the weights
  // stay as they are rather than be scaled by values past an empty list.
  if (!weak.EvaluateFeaturePool(pool, responses)) return;
  const std::vector<SmileSample*>& samples = *pool->samples;
  std::vector<int32_t> labels(samples.size(), 0);
  std::vector<bool> skip(samples.size(), false);
  for (size_t i = 0; i < samples.size(); ++i) {
    if (samples[i])
      labels[i] = samples[i]->label;
    else
      skip[i] = true;
  }
  ApplyResponses(sampleWeights, labels, responses, skip);
}

void SmileRealBoostClassifier::UpdateWeights(const std::vector<const SmileSample*>& samples,
                                             const SmileHistogramClassifier& weak) {
  std::vector<int32_t> labels(samples.size(), 0);
  std::vector<float> responses(samples.size(), 0.0f);
  std::vector<bool> skip(samples.size(), false);
  for (size_t i = 0; i < samples.size(); ++i) {
    if (!samples[i]) {
      skip[i] = true;
      continue;
    }
    labels[i] = samples[i]->label;
    responses[i] = weak.Evaluate(*samples[i]);
  }
  ApplyResponses(sampleWeights, labels, responses, skip);
}

void SmileRealBoostClassifier::EvaluateFeaturePool(const SmileFeaturePool* pool, std::vector<float>& sums,
                                                   int32_t first) const {
  const size_t n = pool ? size_t(pool->SampleCount()) : 0;
  sums.assign(n, 0.0f);
  std::vector<float> scratch(n, 0.0f);
  for (size_t w = size_t(std::max(first, int32_t(0))); w < weakClassifiers.size(); ++w) {
    // Zeroed each time: a weak classifier that cannot be served leaves it
    // as it is, and must add nothing.
    std::fill(scratch.begin(), scratch.end(), 0.0f);
    weakClassifiers[w].EvaluateFeaturePool(pool, scratch);
    for (size_t i = 0; i < n && i < scratch.size(); ++i) sums[i] += scratch[i];
  }
}

bool SmileHistogramClassifier::Train(const SmileFeaturePool* pool, const std::vector<double>& weights,
                                     uint8_t* buffer, int64_t bufferBytes, double* loss) {
  // The lut mapper groups the bins by eighths.
  if (!buffer || binCount < 8 || !PoolReady(pool)) return false;
  const std::vector<SmileSample*>& samples = *pool->samples;
  const size_t n = samples.size();
  // One weight and one readable label per sample, or the selector would
  // read past the weights or through a missing sample.
  if (weights.size() != n) return false;
  std::vector<int32_t> labels(n);
  for (size_t i = 0; i < n; ++i) {
    if (!samples[i]) return false;
    labels[i] = samples[i]->label;
  }
  std::vector<int32_t> mask(weights.size());
  for (size_t i = 0; i < weights.size(); ++i) mask[i] = weights[i] != 0.0 ? 1 : 0;

  const int64_t featureBytes = int64_t(8) * int64_t(n);
  int64_t perChunk = std::min<int64_t>(bufferBytes / featureBytes, INT32_MAX);
  std::unique_ptr<uint8_t[]> privateBuffer;
  if (perChunk <= 0) {
    privateBuffer.reset(new (std::nothrow) uint8_t[size_t(featureBytes)]);
    if (!privateBuffer) return false;
    buffer = privateBuffer.get();
    perChunk = 1;
  }
  const int64_t featureCount = pool->generator.GetFeatureCount();

  HistogramFeatureSelectInfo best;
  best.Reset();
  HistogramFeatureSelector selector(binCount);
  for (int64_t start = 0; start < featureCount; start += perChunk) {
    const int32_t m = int32_t(std::min(featureCount - start, perChunk));
    // Values the pool cannot give would be scored as whatever the buffer
    // holds: nothing is trained from them.
    if (!pool->GetFeatureValueByIndex(int32_t(start), m, buffer)) return false;
    HistogramFeatureSelectInfo chunk = selector.FindBestFeatureIndex(buffer, m, labels, weights, mask);
    if (chunk.featureIndex >= 0 && chunk.error < best.error) {
      best = std::move(chunk);
      best.featureIndex += int32_t(start);
    }
  }
  // No feature scored (every loss not a number): there is no feature to
  // take, and index -1 names none in the generator.
  if (best.featureIndex < 0) return false;
  if (loss) *loss = best.error;
  error = best.error;
  featureIndex = best.featureIndex;
  binValues = best.binValues;
  minBinValue = best.minBinValue;
  binInterval = best.binInterval;
  feature = pool->generator.GetFeature(best.featureIndex);
  return true;
}

bool SmileHistogramClassifier::EvaluateFeaturePool(const SmileFeaturePool* pool,
                                                   std::vector<float>& responses) const {
  if (!PoolReady(pool)) return false;
  const size_t n = size_t(pool->SampleCount());
  std::unique_ptr<uint8_t[]> table(new (std::nothrow) uint8_t[8 * n]);
  if (!table || !pool->GetFeatureValueByIndex(featureIndex, 1, table.get())) return false;
  const auto* order = reinterpret_cast<const int32_t*>(table.get());
  const auto* values = reinterpret_cast<const float*>(table.get() + 4 * n);
  responses.assign(n, 0.0f);
  const int32_t bins = std::min<int32_t>(binCount, int32_t(std::min<size_t>(binValues.size(), INT32_MAX)));
  constexpr float kEdgeSlack = 1.0f / 8388608.0f;  // 2^-23
  size_t p = 0;
  for (int32_t b = 0; b < bins; ++b) {
    const float edge = float(b + 1) * binInterval + minBinValue + kEdgeSlack;
    for (; p < n && values[order[p]] <= edge; ++p) responses[size_t(order[p])] += binValues[size_t(b)];
  }
  return true;
}

}  // namespace yoska
