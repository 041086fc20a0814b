// The content-aware fill's records.
#pragma once

#include <cstdint>

#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

// A pixel position of the fill; sums wrap in 16 bits.
struct FillPoint {
  int16_t x;
  int16_t y;

  FillPoint operator+(const FillPoint& other) const {
    return FillPoint{int16_t(x + other.x), int16_t(y + other.y)};
  }
};

// The direction of one scan of the patch search, and the neighbours a block
// waits for in it.
enum FillScanOrder : int32_t {
  FILL_SCAN_FORWARD = 0,   // top-left to bottom-right; waits for the upper and left
  FILL_SCAN_BACKWARD = 1,  // bottom-right to top-left; waits for the lower and right
};

// The fill variant of one request (FillInternalParameter::nFillAlgorithm).
enum AmbrelFillAlgorithm : int32_t {
  FILL_ALGORITHM_SELECTIVE = 0,      // region selection at the coarse levels
  FILL_ALGORITHM_GLOBAL = 1,         // no region selection
  FILL_ALGORITHM_BOUNDED_SCALE = 2,  // no region selection; working scale at least 1/12
};

// How a block comparison costs a candidate (FillInternalParameter::
// nBlockSADMethod): S the masked sum of squared differences, V the variance
// term.
enum BlockSADMethod : int32_t {
  BLOCK_SAD_SQUARED = 0,          // S
  BLOCK_SAD_HALF_VARIANCE = 1,    // S + V / 2
  BLOCK_SAD_VARIANCE = 2,         // S + V
  BLOCK_SAD_VARIANCE_OFFSET = 3,  // S + V + |dx| / 2 + |dy| / 2
  BLOCK_SAD_MEAN = 4,             // mean squared difference over the valid pixels
};
static_assert(sizeof(FillScanOrder) == 4 && sizeof(AmbrelFillAlgorithm) == 4 && sizeof(BlockSADMethod) == 4,
              "32-bit enumerations");

// The search's priority work list entry (local search).
struct FillSkinPriorityUnit {
  FillPoint pt;
  int32_t nPriority;
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
