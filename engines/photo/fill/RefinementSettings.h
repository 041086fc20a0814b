// The tuning fields the refinement's shared operations read, by the names
// of this record; an engine whose record names or orders its fields
// otherwise has its own form of this header on its include path, with the
// same functions over its own fields.
#pragma once

#include <cstdint>

#include "photo/fill/FillInternalParameter.h"

namespace photo {
// Gives the refinement's code read access to single tuning fields without naming the record's
// members at the place of use. Each accessor returns one field of the record it is handed, and
// nothing is stored or changed here.
inline namespace VX_PHOTO_NS {

// Not meant to be instantiated: all its functions are static. The alias P is the one place that
// names the record type, so the signatures follow it. Values come back as stored, with no
// clamping, which leaves range checks to the callers.
struct RefinementSetting {
  using P = FillInternalParameter;
  static int32_t nFillAlgorithm(const P& p) { return p.nFillAlgorithm; }
  // PatchMatchByMVFastInBoundaryKernel uses this as a radius and sizes its visited map as twice
  // the value plus 1, so 5 gives a side of 11. It does not clamp the value, which therefore has to
  // be 0 or more.
  static int32_t nLocalSearchRange(const P& p) { return p.nLocalSearchRange; }
  static int32_t nRandomMatchIteration(const P& p) { return p.nRandomMatchIteration; }
  static int32_t nRefineIteration(const P& p) { return p.nRefineIteration; }
  static int32_t nScanOrderParity(const P& p) { return p.nScanOrderParity; }
  static int32_t nMeanShiftWindow(const P& p) { return p.nMeanShiftWindow; }
  static bool bSmoothMaskBoundary(const P& p) { return p.bSmoothMaskBoundary; }
  static int32_t nBlockSADMethod(const P& p) { return p.nBlockSADMethod; }
  static bool bSubtractVariance(const P& p) { return p.bSubtractVariance; }
  static bool bBoundaryFastMatch(const P& p) { return p.bBoundaryFastMatch; }
  static bool bBoundaryRandomMatch(const P& p) { return p.bBoundaryRandomMatch; }
  static int32_t nPropagateIteration(const P& p) { return p.nPropagateIteration; }
  static int32_t nMaxPropagateIteration(const P& p) { return p.nMaxPropagateIteration; }
  static bool bDistancePenalty(const P& p) { return p.bDistancePenalty; }
  static bool bRegionSelectOption(const P& p) { return p.bRegionSelectOption; }
  static int32_t nBoundaryMVPercent(const P& p) { return p.nBoundaryMVPercent; }
  static int32_t nMeanShiftMode(const P& p) { return p.nMeanShiftMode; }
  static int32_t nBoundarySmoothMode(const P& p) { return p.nBoundarySmoothMode; }
  static int32_t nMotionBoundaryThreshold(const P& p) { return p.nMotionBoundaryThreshold; }
  static int32_t nMaskBoundarySmoothSize(const P& p) { return p.nMaskBoundarySmoothSize; }
  static bool bMultiThreadRandomMatch(const P& p) { return p.bMultiThreadRandomMatch; }
  static bool bMultiThreadBoundaryMatch(const P& p) { return p.bMultiThreadBoundaryMatch; }
  static bool bRegionSelect(const P& p) { return p.bRegionSelect; }
  static int32_t nInitialFillMode(const P& p) { return p.nInitialFillMode; }
  static bool bPropagateOption(const P& p) { return p.bPropagateOption; }
  static int32_t nVariancePenaltyWeight(const P& p) { return p.nVariancePenaltyWeight; }
  static bool bAvoidOutOfThinAir(const P& p) { return p.bAvoidOutOfThinAir; }
  static bool bLocalSearchGradient(const P& p) { return p.bLocalSearchGradient; }
  static bool bRefineBoundaryMV(const P& p) { return p.bRefineBoundaryMV; }
  // LocalPredictSearch takes this as a count: it is both the number of descent rounds and the
  // reach of the visited window around the start. Zero or a negative value gives no rounds.
  static int32_t nLocalSearchMode(const P& p) { return p.nLocalSearchMode; }
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
