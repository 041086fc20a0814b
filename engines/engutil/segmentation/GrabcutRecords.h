// The segmenter's worker jobs and the record each worker is started with,
// shared by every form of the segmenter.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engutil/core/VariantSettings.h"
#include "engutil/segmentation/GMM.h"
#include "engutil/segmentation/GrabcutModelTables.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

class Grabcut;

enum GrabcutTask : int32_t {
  GRABCUT_TASK_NONE = 0,
  GRABCUT_TASK_EDGE_ENERGY = 1,
  GRABCUT_TASK_EXPECTATION = 2,
};

// One model's expectation sums in double. A float running sum drifts once
// it is large against each sample (a flat background of ~100,000 pixels
// already turns the covariance of identical samples far from 0.001 I), and
// how far depends on how the rows are split among the workers. So each row
// is gathered in float sums of its own and the rows are added here; a
// worker's totals and their merge then neither drift nor depend on the
// worker count.
struct GrabcutModelTotals {
  int64_t counts[kGrabcutComponentCount] = {};
  double sums[kGrabcutComponentCount][3] = {};
  double products[kGrabcutComponentCount][9] = {};

  void Clear() { *this = GrabcutModelTotals(); }
  // Adds the float sums and counts of the model's first components.
  void Add(const GMM& model) {
    for (int k = 0; k < kGrabcutComponentCount; ++k) {
      const Gaussian& g = *model.m_ppGaussian[k];
      counts[k] += g.m_nCount;
      for (int j = 0; j < 3; ++j) sums[k][j] += double(g.m_pfSum[j]);
      for (int j = 0; j < 9; ++j) products[k][j] += double(g.m_pfProductSum[j]);
    }
  }
  void Add(const GrabcutModelTotals& other) {
    for (int k = 0; k < kGrabcutComponentCount; ++k) {
      counts[k] += other.counts[k];
      for (int j = 0; j < 3; ++j) sums[k][j] += other.sums[k][j];
      for (int j = 0; j < 9; ++j) products[k][j] += other.products[k][j];
    }
  }
  // Replaces the sums and counts of the model's first components.
  void StoreInto(GMM& model) const {
    for (int k = 0; k < kGrabcutComponentCount; ++k) {
      Gaussian& g = *model.m_ppGaussian[k];
      g.m_nCount = int32_t(counts[k]);
      for (int j = 0; j < 3; ++j) g.m_pfSum[j] = float(sums[k][j]);
      for (int j = 0; j < 9; ++j) g.m_pfProductSum[j] = float(products[k][j]);
    }
  }
};

// One worker's record: its index, its owner and its private accumulators
// (the models gather one row at a time, the totals the worker's rows).
struct GrabcutThreadParam {
  int32_t nIndex = 0;
  Grabcut* pOwner = nullptr;
  std::unique_ptr<GMM> pForegroundGmm;
  std::unique_ptr<GMM> pBackgroundGmm;
  std::vector<int16_t> components;  // one row of chosen components
  GrabcutModelTotals foregroundTotals;
  GrabcutModelTotals backgroundTotals;
};

// Worker `index` of `owner`, with its two private models. Throws
// std::bad_alloc.
inline void FillGrabcutThreadParam(GrabcutThreadParam& param, int32_t index, Grabcut* owner) {
  param.nIndex = index;
  param.pOwner = owner;
  param.pForegroundGmm = std::make_unique<GMM>(kGrabcutComponentCount, 3);
  param.pBackgroundGmm = std::make_unique<GMM>(kGrabcutComponentCount, 3);
}

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
