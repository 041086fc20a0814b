// The boosted training loop of a smile model, its threshold search and stop
// test, and the rebuilding of a run's state from its model file.
#include "faceswap/models/smile/training/SmileBoostTraining.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "faceswap/models/smile/SmileClassifier.h"
#include "faceswap/models/smile/training/SmileFeaturePool.h"

namespace yoska {

namespace {

// Subtracted from a found threshold (single precision), so that a sample
// scoring exactly the candidate stays accepted.
constexpr float kThresholdSlack = 1.0f / 8388608.0f;  // 2^-23

// N+ (label 1 or more) and N- of the non-null samples.
void CountLabels(const std::vector<const SmileSample*>& samples, int32_t& positives, int32_t& negatives) {
  positives = negatives = 0;
  for (const SmileSample* s : samples)
    if (s) ++(s->label < 1 ? negatives : positives);
}

// Ascending, NaN last, so that the order is a strict weak one.
bool ScoreBefore(float a, float b) {
  if (std::isnan(b)) return !std::isnan(a);
  return a < b;
}

// trunc(count (1 - rate)) in single precision, within 0 .. count: a rate
// above 1 or not a number keeps every sample.
int64_t CandidatePosition(int32_t count, float rate) {
  const float position = float(count) * (1.0f - rate);
  if (!(position > 0.0f)) return 0;
  if (position >= float(count)) return count;
  return int64_t(position);
}

// The stop test for a model of `weakCount` weak classifiers. At least, not
// only equal: a resumed model longer than the target would otherwise grow
// without end when the false-alarm target is out of reach.
bool StopTest(size_t weakCount, const std::vector<const SmileSample*>& samples, const std::vector<float>& scores,
              float threshold, const SmileRealBoostTrainingParam& param, int32_t negatives) {
  if (int64_t(weakCount) >= int64_t(param.maxWeakCount)) return true;
  if (samples.empty()) return true;
  int64_t accepted = 0;
  const size_t n = std::min(samples.size(), scores.size());
  for (size_t i = 0; i < n; ++i)
    if (samples[i] && samples[i]->label < 1 && scores[i] >= threshold) ++accepted;  // NaN is not
  const float rate = negatives > 0 ? float(accepted) / float(negatives) : 0.0f;
  return rate < param.maxFalseAlarm;
}

// Create or truncate, then the whole model in the text form; whether all
// of it reached the file.
bool WriteModel(const SmileRealBoostClassifier& model, const std::string& path) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out << model;
  out.close();
  return !out.fail();
}

}  // namespace

bool TrainingFileExists(const std::string& path) {
  struct stat info;
  return !path.empty() && stat(path.c_str(), &info) == 0;
}

void SmileRealBoostClassifier::FindThreshold(std::vector<const SmileSample*> samples, int32_t positives,
                                             int32_t negatives, const std::vector<float>& scores,
                                             float maxFalseAlarm, float minHitRate) {
  std::vector<float> pos, neg;
  const size_t n = std::min(samples.size(), scores.size());
  for (size_t i = 0; i < n; ++i)
    if (samples[i]) (samples[i]->label < 1 ? neg : pos).push_back(scores[i]);
  std::sort(pos.begin(), pos.end(), ScoreBefore);
  std::sort(neg.begin(), neg.end(), ScoreBefore);

  // The given counts place the candidates; the scores at hand bound them.
  const int64_t p = CandidatePosition(positives, minHitRate);
  const bool hasB = p < positives && size_t(p) < pos.size();
  const float b = hasB ? pos[size_t(p)] : 0.0f;

  const int64_t q = CandidatePosition(negatives, maxFalseAlarm);
  const size_t lastNegative = std::min(size_t(std::max(negatives, int32_t(0))), neg.size());
  bool hasD = false;
  float d = 0.0f;
  if (size_t(q) < lastNegative) {
    size_t e = size_t(q);
    while (e + 1 < lastNegative && neg[e + 1] == neg[e]) ++e;
    if (e + 1 < lastNegative) {
      hasD = true;
      d = neg[e + 1];
    }
  }

  if (hasB && hasD)
    threshold = std::min(b, d);
  else if (hasB)
    threshold = b;
  else if (hasD)
    threshold = d;
  else {
    // One above the highest score; 0 + 1 when there is none.
    float highest = -INFINITY;
    for (const float s : pos)
      if (!std::isnan(s)) highest = std::max(highest, s);
    for (const float s : neg)
      if (!std::isnan(s)) highest = std::max(highest, s);
    threshold = (highest == -INFINITY ? 0.0f : highest) + 1.0f;
  }
}

bool SmileRealBoostClassifier::CheckIfMeetConditions(const std::vector<const SmileSample*>& samples,
                                                     const std::vector<float>& scores,
                                                     const SmileRealBoostTrainingParam& param, int32_t,
                                                     int32_t negatives) const {
  return StopTest(weakClassifiers.size(), samples, scores, threshold, param, negatives);
}

bool SmileRealBoostClassifier::Train(const SmileFeaturePool* pool, const SmileRealBoostTrainingParam& param,
                                     uint8_t* buffer, int64_t bufferBytes) {
  const int64_t n = pool ? pool->SampleCount() : 0;
  // No samples, no weights to train on; the label counts and the weak
  // classifiers' indices are 32-bit.
  if (n <= 0 || n > INT32_MAX) return false;
  const std::vector<const SmileSample*> samples(pool->samples->begin(), pool->samples->end());
  // The weights and the labels are read from every sample.
  if (std::find(samples.begin(), samples.end(), nullptr) != samples.end()) return false;
  int32_t positives, negatives;
  CountLabels(samples, positives, negatives);

  // The scores are kept as a running sum, each new weak classifier's pool
  // responses added in turn: a resumed run adds in the order an
  // uninterrupted one does, so that both reach the same float scores.
  std::vector<float> scores(size_t(n), 0.0f);
  if (!weakClassifiers.empty()) {
    EvaluateSamples(samples, scores);
    if (CheckIfMeetConditions(samples, scores, param, positives, negatives)) return true;
  } else {
    InitializeWeights(samples);
    threshold = 0.0f;
  }

  std::vector<float> responses;
  bool written = true;
  for (;;) {
    TrimWeights(int32_t(n), param.trimRatio);
    SmileHistogramClassifier weak(sampleSize, param.binCount);
    if (!weak.Train(pool, sampleWeights, buffer, bufferBytes)) break;
    RecoverWeights();
    weakClassifiers.push_back(std::move(weak));
    const SmileHistogramClassifier& added = weakClassifiers.back();
    UpdateWeights(pool, added);
    if (added.EvaluateFeaturePool(pool, responses))
      for (size_t i = 0; i < scores.size() && i < responses.size(); ++i) scores[i] += responses[i];
    FindThreshold(samples, positives, negatives, scores, param.maxFalseAlarm, param.minHitRate);
    threshold -= kThresholdSlack;
    // A crash while the model is rewritten leaves the previous one at the
    // backup path.
    if (!param.backupPath.empty() && TrainingFileExists(param.modelPath))
      std::rename(param.modelPath.c_str(), param.backupPath.c_str());
    written = WriteModel(*this, param.modelPath);
    if (param.iterationDone) param.iterationDone(*this);
    if (CheckIfMeetConditions(samples, scores, param, positives, negatives)) break;
  }
  // A last rewrite that did not reach the file whole would leave a cut
  // model and delete the whole previous one: that one goes back instead.
  if (TrainingFileExists(param.backupPath)) {
    if (written)
      std::remove(param.backupPath.c_str());
    else
      std::rename(param.backupPath.c_str(), param.modelPath.c_str());
  }
  return false;
}

void SmileRealBoostClassifier::RecoverFromFile(const std::vector<const SmileSample*>& samples,
                                               const SmileRealBoostTrainingParam& param, const std::string&,
                                               bool keepAll) {
  weakClassifiers.clear();
  sampleWeights.clear();
  trimmedWeights.clear();
  threshold = 0.0f;
  {
    std::ifstream in(param.modelPath, std::ios::binary);
    if (in) LoadModel(in, -1);
  }
  // A file cut short leaves blank weak classifiers (no bins) at its end:
  // the run goes on from its complete ones.
  while (!weakClassifiers.empty() && weakClassifiers.back().binCount < 0) weakClassifiers.pop_back();

  int32_t positives, negatives;
  CountLabels(samples, positives, negatives);
  InitializeWeights(samples);

  // keepAll false: the threshold of each prefix from its running scores,
  // the model cut after the first prefix that meets the stop test.
  std::vector<float> scores(samples.size(), 0.0f), responses;
  for (size_t w = 0; w < weakClassifiers.size(); ++w) {
    UpdateWeights(samples, weakClassifiers[w]);
    if (keepAll) continue;
    weakClassifiers[w].EvaluateSamples(samples, responses);
    for (size_t i = 0; i < scores.size(); ++i) scores[i] += responses[i];
    FindThreshold(samples, positives, negatives, scores, param.maxFalseAlarm, param.minHitRate);
    threshold -= kThresholdSlack;
    if (StopTest(w + 1, samples, scores, threshold, param, negatives)) {
      weakClassifiers.erase(weakClassifiers.begin() + std::ptrdiff_t(w + 1), weakClassifiers.end());
      return;
    }
  }
  if (!keepAll) return;
  EvaluateSamples(samples, scores);
  FindThreshold(samples, positives, negatives, scores, param.maxFalseAlarm, param.minHitRate);
  threshold -= kThresholdSlack;
}

}  // namespace yoska
