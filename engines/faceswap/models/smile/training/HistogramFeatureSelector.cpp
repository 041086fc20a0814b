/*
 * Picks, from a block of features, the one whose binned response gives the lowest weighted
 * exponential loss over the labelled samples. The constructor starts a few workers that wait for a
 * signal; each search deals the features out, waits for every share and keeps the smallest error.
 * A share relies on sample orders already sorted by value, merges fine bins into groups of similar
 * sample count and gives each group one response. Caller and workers share the worker records
 * without a lock, handing them over by the start and completion signals, so searches on one object
 * must not overlap.
 */
#include "faceswap/models/smile/training/HistogramFeatureSelector.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/HostInfo.h"
#include "engutil/core/Common.h"

namespace yoska {

namespace {

// The single-precision machine epsilon, added to bin edges so that a value
// computed on an edge falls inside it.
constexpr float kEdgeEpsilon = 1.1920929e-07f;
constexpr int32_t kMaxWorkers = 8;

// Falls back to the library's hardware count when the host setting cannot be read. The lower limit
// of 1 matters because the search takes worker 0's result unconditionally; a reading of 12 gives
// 8.
int32_t SelectorThreadCount() {
  int32_t count = 0;
  if (!vxsys::ReadHostSetting("machdep.cpu.thread_count", &count)) count = engutil::GetHardwareThreadCount();
  return std::clamp(count, int32_t(1), kMaxWorkers);
}

}  // namespace

HistogramFeatureSelector::HistogramFeatureSelector(int32_t bins)
    : binCount(bins), threadCount(SelectorThreadCount()) {
  workerParams.reset(new TParam_HistogramFeatureSelector[size_t(threadCount)]);
  workerThreads.reset(new engutil::PThreadControl[size_t(threadCount)]);
  // Every record is complete before the first thread starts, since a thread reads owner and
  // threadIndex at once to find its own control.
  for (int32_t i = 0; i < threadCount; ++i) {
    workerParams[i].threadIndex = i;
    workerParams[i].owner = this;
    workerParams[i].best.Reset();
  }
  // A thread that does not start leaves its control without a thread; its
  // share is searched by the caller. Left out, those features would never be
  // searched and a feature that is not the block's best would be answered
  // as if it were.
  for (int32_t i = 0; i < threadCount; ++i)
    workerThreads[i].CreateThreadRun(&HistogramFeatureSelector::Thread_FindBestFeatureIndex, &workerParams[i]);
}

void* HistogramFeatureSelector::Thread_FindBestFeatureIndex(void* param) {
  auto* p = static_cast<TParam_HistogramFeatureSelector*>(param);
  engutil::PThreadControl& control = p->owner->workerThreads[p->threadIndex];
  while (control.WaitForStart()) {
    try {
      p->owner->Proc_FindBestFeatureIndex(p);
    } catch (...) {
      // A search cut short offers nothing rather than a partial best.
      p->best.Reset();
    }
    // Reached after a failed search too: the caller waits for each started worker and would
    // otherwise never return.
    control.SignalComplete();
  }
  return nullptr;
}

HistogramFeatureSelectInfo HistogramFeatureSelector::FindBestFeatureIndex(const uint8_t* featureValues,
                                                                          int32_t featureCount,
                                                                          const std::vector<int32_t>& labels,
                                                                          const std::vector<double>& weights,
                                                                          const std::vector<int32_t>& mask) {
  HistogramFeatureSelectInfo result;
  result.Reset();
  // The records outlive a call, so the previous block's features and best must go first.
  for (int32_t i = 0; i < threadCount; ++i) {
    workerParams[i].featureIndices.clear();
    workerParams[i].best.Reset();
  }
  // The search reads every sample's weight and flag by its label's index,
  // the first and last sorted sample of each feature, and groups B / 8 bins:
  // without samples, with shorter weights or flags, or with fewer than 8
  // bins it would read past its arrays or divide by zero.
  if (binCount < 8 || featureCount <= 0 || !featureValues || labels.empty() || weights.size() < labels.size() ||
      mask.size() < labels.size() || labels.size() > size_t(INT32_MAX))
    return result;
  // Dealt in turn: with 3 workers, features 0 to 6 split as 0,3,6 and 1,4 and 2,5.
  for (int32_t f = 0; f < featureCount; ++f) workerParams[f % threadCount].featureIndices.push_back(f);
  for (int32_t i = 0; i < threadCount; ++i) {
    TParam_HistogramFeatureSelector& p = workerParams[i];
    p.featureValues = featureValues;
    p.labels = &labels;
    p.weights = &weights;
    p.mask = &mask;
    p.sampleCount = int32_t(labels.size());
    if (workerThreads[i].m_bThreadCreated) workerThreads[i].SignalStart();
  }
  for (int32_t i = 0; i < threadCount; ++i) {
    if (workerThreads[i].m_bThreadCreated)
      workerThreads[i].WaitCycleComplete();
    else
      Proc_FindBestFeatureIndex(&workerParams[i]);
  }
  // The strict comparison leaves a tie with the lower-numbered worker.
  result = workerParams[0].best;
  for (int32_t i = 1; i < threadCount; ++i)
    if (workerParams[i].best.error < result.error) result = workerParams[i].best;
  return result;
}

void HistogramFeatureSelector::Proc_FindBestFeatureIndex(TParam_HistogramFeatureSelector* param) {
  param->best.Reset();
  const int32_t n = param->sampleCount;
  if (n <= 0 || binCount < 8) return;
  const std::vector<int32_t>& labels = *param->labels;
  const std::vector<double>& weights = *param->weights;
  const std::vector<int32_t>& mask = *param->mask;
  // A feature's record is n int32 sample indices in ascending order of value, then n floats
  // indexed by sample. With n = 100, feature 3 starts at byte 2400 and its values at 2800.
  const size_t recordBytes = size_t(8) * size_t(n);
  std::vector<float> mapper;
  std::vector<float> responses;
  responses.reserve(size_t(binCount));
  for (const int32_t f : param->featureIndices) {
    const uint8_t* record = param->featureValues + size_t(f) * recordBytes;
    const auto* order = reinterpret_cast<const int32_t*>(record);
    const auto* values = reinterpret_cast<const float*>(record + size_t(4) * size_t(n));
    const float minValue = values[order[0]];
    const float maxValue = values[order[n - 1]];
    // The small addition keeps the largest value inside the last bin and avoids a zero width when
    // all values are equal, as long as float precision can hold it at that magnitude.
    const float width = (maxValue + 0.00005f - minValue) / float(binCount);
    GenerateLutMapper(values, order, order[0], n, width, mapper);

    responses.clear();
    double loss = 0.0;
    int32_t p = 0;
    int32_t j = 0;
    // Each pass handles one group of bins. p is never rewound, which works because both the
    // samples and the group bounds ascend.
    while (j < binCount) {
      const float bound = mapper[size_t(j)] + kEdgeEpsilon;
      double positive = 0.0, negative = 0.0;
      const int32_t groupStart = p;
      for (; p < n && values[order[p]] <= bound; ++p) {
        const int32_t k = order[p];
        if (mask[size_t(k)] != 1) continue;
        if (labels[size_t(k)] >= 1)
          positive += weights[size_t(k)];
        else
          negative += weights[size_t(k)];
      }
      const double total = positive + negative;
      // The response lies between -1 and 1, and is 0 for a group without weight. Weights of 0.3
      // positive and 0.1 negative give 0.5; with labels 1 and -1 the group then adds 0.3*exp(-0.5)
      // + 0.1*exp(0.5), about 0.347, to the loss.
      const float h = total == 0.0 ? 0.0f : float((positive - negative) / total);
      for (int32_t q = groupStart; q < p; ++q) {
        const int32_t k = order[q];
        if (mask[size_t(k)] != 1) continue;
        const float exponent = float(-labels[size_t(k)]) * h;
        loss += std::exp(double(exponent)) * weights[size_t(k)];
      }
      const float groupBound = mapper[size_t(j)];
      // Repeats the response for each bin sharing the bound, so the table ends with one entry per
      // bin.
      for (; j < binCount && mapper[size_t(j)] == groupBound; ++j) responses.push_back(h);
    }
    if (param->best.error > loss) {
      param->best.error = loss;
      param->best.featureIndex = f;
      param->best.binValues = responses;
      param->best.minBinValue = minValue;
      param->best.binInterval = width;
    }
  }
}

// Fills output with, for each bin, the upper edge of the group it belongs to; equal entries mark
// one group. Samples are counted whatever their mask, so the grouping depends on the values alone.
void HistogramFeatureSelector::GenerateLutMapper(const float* values, const int32_t* order, int32_t minIndex,
                                                 int32_t sampleCount, float binWidth,
                                                 std::vector<float>& output) const {
  output.assign(size_t(std::max(binCount, int32_t(0))), 0.0f);
  if (binCount < 8) return;
  const float m0 = values[minIndex];
  std::vector<int32_t> counts(size_t(binCount), 0);
  int32_t p = 0;
  for (int32_t b = 0; b < binCount; ++b) {
    const float edge = float(b + 1) * binWidth + m0 + kEdgeEpsilon;
    for (; p < sampleCount && values[order[p]] <= edge; ++p) ++counts[size_t(b)];
  }
  // The edge is stored without the epsilon; the search adds it again when comparing, so both place
  // a sample in the same bin.
  const auto upper = [&](int32_t b) { return float(b + 1) * binWidth + m0; };
  int32_t groups = binCount / 8;
  int64_t remaining = sampleCount;
  // With 64 bins and 800 samples, 8 groups aim at 100 each. With fewer samples than groups the
  // target is 0 and a bin closes on its own.
  int64_t target = remaining / groups;
  int64_t open = 0;
  int32_t start = 0;
  for (int32_t b = 0; b < binCount;) {
    const int64_t grown = open + counts[size_t(b)];
    if (grown < target) {
      open = grown;
      ++b;
    } else if (std::llabs(target - open) < std::llabs(grown - target) && open != 0) {
      // Closing before b leaves the group nearer the target than taking b.
      std::fill(output.begin() + start, output.begin() + b, upper(b - 1));
      // The target is spread again over what is left: if 90 samples are open and the next bin
      // holds 30, closing at 90 misses by 10 rather than 20, and the remaining 710 over 7 groups
      // give 101. b stays put and is weighed again with nothing open, so the loop cannot stall
      // here.
      remaining -= open;
      --groups;
      target = remaining / std::max(groups, int32_t(1));
      open = 0;
      start = b;
    } else {
      std::fill(output.begin() + start, output.begin() + b + 1, upper(b));
      remaining -= grown;
      --groups;
      target = remaining / std::max(groups, int32_t(1));
      open = 0;
      start = b + 1;
      ++b;
    }
  }
}

}  // namespace yoska
