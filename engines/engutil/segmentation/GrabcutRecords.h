// The segmenter's worker jobs and the record each worker is started with,
// shared by every form of the segmenter.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engutil/VariantSettings.h"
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

// One worker's record: its index, its owner and its private accumulators.
struct GrabcutThreadParam {
  int32_t nIndex = 0;
  Grabcut* pOwner = nullptr;
  std::unique_ptr<GMM> pForegroundGmm;
  std::unique_ptr<GMM> pBackgroundGmm;
  std::vector<int16_t> components;  // one row of chosen components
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
