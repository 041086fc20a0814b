// The tuning fields the refinement's shared operations read, from the
// version-4 record: each function carries the name of the later versions'
// field that plays the same role and reads the version-4 field of that
// role (the records list their first 30 fields in the same order; version 4
// adds the random-search threshold switch as field 27 and the algorithm
// flag as field 31, and its last fields are the boundary penalty switch and
// the local prediction value).
#pragma once

#include <cstdint>

#include "photo/fill/FillInternalParameter.h"

namespace photo {
inline namespace VX_PHOTO_NS {

struct RefinementSetting {
  using P = FillInternalParameter;
  static int32_t nFillAlgorithm(const P& p) { return p.eFillAlgorithm; }
  static int32_t nLocalSearchRange(const P& p) { return p.nSearchRange; }
  static int32_t nRandomMatchIteration(const P& p) { return p.nFinalIterations; }
  static int32_t nRefineIteration(const P& p) { return p.nRefineIterations; }
  static int32_t nScanOrderParity(const P& p) { return p.nScanParity; }
  static int32_t nMeanShiftWindow(const P& p) { return p.nMeanShiftWindow; }
  static int32_t nBlockSADMethod(const P& p) { return p.eSADMethod; }
  static bool bSubtractVariance(const P& p) { return p.bPrepareWeightTable; }
  static bool bBoundaryFastMatch(const P& p) { return p.bBoundaryMVFastSearch; }
  static bool bBoundaryRandomMatch(const P& p) { return p.bBoundaryRandomSearch; }
  static int32_t nPropagateIteration(const P& p) { return p.nPropagateIterations; }
  static int32_t nMaxPropagateIteration(const P& p) { return p.nPropagateIterationsConnected; }
  static bool bDistancePenalty(const P& p) { return p.bAddOffsetPenalty; }
  static bool bRegionSelectOption(const P& p) { return p.bSelectedMapSwitch; }
  static int32_t nBoundaryMVPercent(const P& p) { return p.nChooseBoundaryMVValue; }
  static int32_t nMeanShiftMode(const P& p) { return p.nStructureMode; }
  static int32_t nBoundarySmoothMode(const P& p) { return p.nBoundarySmoothing; }
  static int32_t nMotionBoundaryThreshold(const P& p) { return p.nMotionBoundaryValue; }
  static int32_t nMaskBoundarySmoothSize(const P& p) { return p.nMaskBoundaryValue; }
  static bool bMultiThreadRandomMatch(const P& p) { return p.bRandomMatchSwitch2; }
  static bool bMultiThreadBoundaryMatch(const P& p) { return p.bBoundaryRandomSwitch; }
  static bool bRegionSelect(const P& p) { return p.bLowResolutionMatch; }
  static int32_t nInitialFillMode(const P& p) { return p.nMeanValuePreFill; }
  static bool bPropagateOption(const P& p) { return p.bVarianceThreshold; }
  static int32_t nVariancePenaltyWeight(const P& p) { return p.nPropagateValue; }
  static bool bAvoidOutOfThinAir(const P& p) { return p.bSkipGlobalThreshold; }
  static bool bLocalSearchGradient(const P& p) { return p.bLocalSearch; }
  static int32_t nLocalSearchMode(const P& p) { return p.nLocalPredictValue; }
  // Version 4's own switches.
  static bool bRandomSearchThreshold(const P& p) { return p.bRandomMatchSwitch1; }
  static bool bBoundaryPenalty(const P& p) { return p.bBoundaryPenalty; }
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
