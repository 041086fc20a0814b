// How a loaded smile model answers for a sample: bin look-ups summed in
// float, and the geometry of each weak classifier's feature.
#include <algorithm>
#include <cmath>

#include "faceswap/models/smile/SmileClassifier.h"

namespace yoska {

// The feature value picks a bin by its distance from minBinValue in units of binInterval. With
// minBinValue -1 and binInterval 0.5, a value of 0.3 gives the quotient 2.6, so bin 2 answers.
float SmileHistogramClassifier::Evaluate(const SmileSample& sample) const {
  // The smaller of the declared count and the table's real length bounds the index, so a binCount
  // larger than binValues cannot read past it. An empty table answers 0 before the feature is
  // computed.
  const int64_t bins = std::min<int64_t>(binCount, int64_t(binValues.size()));
  if (bins <= 0) return 0.0f;
  const float v = sample.CalculateFeature(feature);
  const float q = (v - minBinValue) / binInterval;
  // The conversion of a NaN or of a value past the 32-bit range is
  // undefined: such quotients are bin 0, as the most negative integer
  // would be once clamped.
  int64_t b = 0;
  if (q >= -2147483648.0f && q < 2147483648.0f) b = int64_t(int32_t(q));
  b = std::clamp<int64_t>(b, 0, bins - 1);
  return binValues[size_t(b)];
}

void SmileHistogramClassifier::EvaluateSamples(const std::vector<const SmileSample*>& samples,
                                               std::vector<float>& responses) const {
  // Grows only: a longer vector keeps its length, and the fill below zeroes its tail too. A null
  // sample therefore reads 0, never a value left from an earlier call.
  if (responses.size() < samples.size()) responses.resize(samples.size());
  std::fill(responses.begin(), responses.end(), 0.0f);
  for (size_t i = 0; i < samples.size(); ++i)
    if (samples[i]) responses[i] = Evaluate(*samples[i]);
}

float SmileRealBoostClassifier::Evaluate(const SmileSample& sample) const {
  float sum = 0.0f;
  for (const SmileHistogramClassifier& weak : weakClassifiers) sum += weak.Evaluate(sample);
  return sum;
}

// `records` must have room for one entry per weak classifier; the caller provides it.
float SmileRealBoostClassifier::Evaluate(const SmileSample& sample, FeatureEx* records) const {
  float sum = 0.0f;
  for (size_t i = 0; i < weakClassifiers.size(); ++i) {
    const float response = weakClassifiers[i].Evaluate(sample);
    GetFeatureInfo(weakClassifiers[i], records[i]);
    records[i].response = response;
    sum += response;
  }
  return sum;
}

float SmileRealBoostClassifier::Evaluate(const SmileSample& sample, float* responses) const {
  float sum = 0.0f;
  for (size_t i = 0; i < weakClassifiers.size(); ++i) {
    const float response = weakClassifiers[i].Evaluate(sample);
    // Added, not assigned: the caller must initialise the array, and several calls on the same one
    // accumulate per weak classifier.
    responses[i] += response;
    sum += response;
  }
  return sum;
}

// Each sample's sum gathers its terms in the same weak-classifier order as the single-sample
// Evaluate; one scratch vector serves every round.
void SmileRealBoostClassifier::EvaluateSamples(const std::vector<const SmileSample*>& samples,
                                               std::vector<float>& sums) const {
  sums.assign(samples.size(), 0.0f);
  std::vector<float> scratch(samples.size());
  for (const SmileHistogramClassifier& weak : weakClassifiers) {
    weak.EvaluateSamples(samples, scratch);
    for (size_t i = 0; i < samples.size(); ++i) sums[i] += scratch[i];
  }
}

void SmileRealBoostClassifier::GetFeatureInfo(const SmileHistogramClassifier& weak, FeatureEx& info) const {
  const SmileFeature& f = weak.feature;
  switch (f.featureType) {
    case kSmileHaar:
      info.kind = 0;
      info.count = 0;
      for (int k = 0; k < 3; ++k) {
        const HaarRect& r = f.haar.rects[k];
        // Width 0 marks an unused rectangle: it is not counted and its entry in `info` stays as it
        // was.
        if (r.width == 0) continue;
        info.rects[k] = QvRect{r.x, r.y, r.width, r.height};
        ++info.count;
      }
      break;
    case kSmileEoh: {
      info.kind = 1;
      info.count = f.eoh.rectCount;
      // Limits the copy to two rectangles, whatever rectCount holds.
      const int32_t n = std::clamp(f.eoh.rectCount, 0, 2);
      for (int32_t k = 0; k < n; ++k)
        info.rects[k] = QvRect{f.eoh.rects[k].x, f.eoh.rects[k].y, f.eoh.rects[k].width, f.eoh.rects[k].height};
      break;
    }
    // Shares kind 1 with the edge-orientation features, so kind alone does not tell the two apart.
    case kSmileLbp:
      info.kind = 1;
      info.count = 1;
      info.rects[0] = QvRect{f.lbp.x, f.lbp.y, f.lbp.width, f.lbp.height};
      break;
    default:
      break;
  }
}

}  // namespace yoska
