// The trainer's search for the best histogram weak classifier among a block
// of candidate features: each feature's value range is cut into equal bins,
// the bins are grouped into runs of about equal sample counts, and the
// feature whose grouped response has the smallest exponential loss under the
// sample weights wins. The block is dealt over up to eight worker threads
// that live as long as the selector and sleep between searches.
//
// Value table of a block of F features over N samples: F records of 8 N
// bytes, feature f at byte f * 8 N; each holds the N 32-bit sample indices
// in ascending order of value, then the N float values by sample index.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engutil/threads/PThreadTool.h"
#include "faceswap/models/smile/SmileClassifier.h"

namespace yoska {

class HistogramFeatureSelector;

struct TParam_HistogramFeatureSelector {
  int32_t threadIndex = 0;
  HistogramFeatureSelector* owner = nullptr;
  std::vector<int32_t> featureIndices;  // block-local, ascending
  const uint8_t* featureValues = nullptr;
  const std::vector<int32_t>* labels = nullptr;  // 1 or more: positive
  const std::vector<double>* weights = nullptr;
  const std::vector<int32_t>* mask = nullptr;  // only samples flagged exactly 1 count
  int32_t sampleCount = 0;
  HistogramFeatureSelectInfo best;
};

class HistogramFeatureSelector {
 public:
  // The workers: "machdep.cpu.thread_count" limited to 1..8 (the hardware
  // thread count when that setting cannot be read).
  explicit HistogramFeatureSelector(int32_t bins);
  ~HistogramFeatureSelector() = default;
  HistogramFeatureSelector(const HistogramFeatureSelector&) = delete;
  HistogramFeatureSelector& operator=(const HistogramFeatureSelector&) = delete;

  // The block's feature with the smallest loss, its index local to the
  // block; on equal losses the earlier feature. The reset record for no
  // feature, no sample, fewer than 8 bins, or weights or mask shorter than
  // the labels. A worker whose thread did not start has its share searched
  // on the calling thread. One search at a time.
  HistogramFeatureSelectInfo FindBestFeatureIndex(const uint8_t* featureValues, int32_t featureCount,
                                                  const std::vector<int32_t>& labels,
                                                  const std::vector<double>& weights,
                                                  const std::vector<int32_t>& mask);

  static void* Thread_FindBestFeatureIndex(void* param);
  void Proc_FindBestFeatureIndex(TParam_HistogramFeatureSelector* param);

  // output[b] = the upper edge of the last equal-width bin of b's group;
  // the B bins form about B / 8 groups of about equal sample counts.
  // Needs at least 8 bins.
  void GenerateLutMapper(const float* values, const int32_t* order, int32_t minIndex, int32_t sampleCount,
                         float binWidth, std::vector<float>& output) const;

  int32_t ThreadCount() const { return threadCount; }

  int32_t binCount;
  int32_t threadCount;
  // Destroyed in reverse: the threads are stopped and joined before the
  // records they read go.
  std::unique_ptr<TParam_HistogramFeatureSelector[]> workerParams;
  std::unique_ptr<engutil::PThreadControl[]> workerThreads;
};

}  // namespace yoska
