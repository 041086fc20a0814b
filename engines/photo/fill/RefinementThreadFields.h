// The fields every version's refinement worker record starts with (its
// RefinementThreadParameter, in its MultiScaleRefinement.h): the worker's
// index and owner, then the job arguments the shared jobs read. Each
// version's record adds the one field only its own jobs read.
#pragma once

#include <cstdint>

#include "photo/fill/FillBlockSet.h"
#include "photo/fill/FillRecords.h"
#include "photo/fill/VisitedHandler.h"

namespace photo {
inline namespace VX_PHOTO_NS {

class MultiScaleRefinement;

struct RefinementThreadFields {
  int32_t nThreadIndex = 0;
  MultiScaleRefinement* pRefinement = nullptr;
  uint8_t** ppImage = nullptr;
  bool bJobFlag = false;
  bool bJobFlag2 = false;
  int32_t nJobStart = 0;
  int32_t nJobEnd = 0;
  int32_t nJobStep = 0;
  int32_t nJobValue = 0;
  FillScanOrder nScanOrder = FILL_SCAN_FORWARD;
  BlockSet* pBlockSet = nullptr;
  FillPoint ptCurrent{-1, -1};  // a block made ready and kept for this worker
  VisitedHandler* pVisited = nullptr;
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
