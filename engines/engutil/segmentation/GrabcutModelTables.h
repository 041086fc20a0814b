// The grab-cut's trimap coding and its expectation step's scoring: sixteen
// four-lane tables combining the foreground and background colour models,
// so that four neighbouring pixels are each scored against their own
// label's model without a branch (table 8*l0 + 4*l1 + 2*l2 + l3 for labels
// l0 ... l3; a single pixel with label l uses table 8*l, lane 0).
#pragma once

#include <cstdint>

#include "engutil/core/VariantSettings.h"
#include "engutil/segmentation/GMM.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

enum TrimapValue : int32_t {
  TRIMAP_NONE = 0,
  TRIMAP_FOREGROUND = 1,
  TRIMAP_BACKGROUND = 2,
  TRIMAP_UNKNOWN = 3,
};

enum GrabcutMode : int32_t {
  GRABCUT_MODE_DEFAULT = 0,
};

constexpr int kGrabcutComponentCount = 5;
constexpr int kGrabcutTableCount = 16;

// Entry t: the model of each lane (0 foreground, 1 background), bits 3, 2,
// 1, 0 of t.
extern const int16_t gmm_index[kGrabcutTableCount][4];

// Lane j of table t takes the foreground model's parameters where
// gmm_index[t][j] is 0, else the background's. Arrays 1 to 12 are filled;
// the root determinant is not read by the scoring. Each table holds at
// least the models' component count.
void FillCombinedGmmTables(GMMTable* tables, const GMM& foreground, const GMM& background);

// The expectation step for one row of `width` pixels: each pixel goes to
// its best component of its label's model (labels 0 foreground, any other
// value background), ties to the lower index, no eligible component to 0;
// its colour is added to that component of `foreground` or `background`
// (Gaussian::AddFeature) and the component written to components[x].
void AssignModelRowByTables(const GMMTable* tables, int width, const float* blue, const float* green,
                            const float* red, const uint8_t* labels, int16_t* components, GMM* foreground,
                            GMM* background);

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
