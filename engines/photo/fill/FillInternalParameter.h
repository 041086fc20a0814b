// The content-aware fill's tuning record. It crosses the internal
// interface by value and every fill class that keeps a copy starts from
// these defaults, so its layout is fixed below.
#pragma once

#include <cstddef>
#include <cstdint>

// Plain settings passed by value, with a default on each field so that a fresh copy is ready to
// use. FillManager holds one copy and BlockSet another; nothing in the record links them, so a
// value changed in one copy reaches another only when it is passed on. The order and types of the
// fields are part of the interface, and the assertion below pins chosen offsets and the total
// size.
struct FillInternalParameter {
  int32_t nFillAlgorithm = 0;  // replaced on every request
  int32_t nInpaintMode = 1;
  int32_t nSkipColorConversion = 0;
  int32_t nLocalSearchRange = 240;
  int32_t nRandomMatchIteration = 10;
  int32_t nRefineIteration = 2;
  int32_t nScanOrderParity = 0;
  int32_t nMeanShiftWindow = 11;
  bool bOptionD = true;
  float fScaleGradient = 2.0f;
  bool bSmoothMaskBoundary = true;
  int32_t nBlockSADMethod = 2;
  bool bSubtractVariance = true;
  bool bBoundaryFastMatch = true;
  bool bBoundaryRandomMatch = true;
  int32_t nOptionE = 40;
  int32_t nOptionF = 20;
  int32_t nPropagateIteration = 20;
  int32_t nMaxPropagateIteration = 255;
  bool bDistancePenalty = true;
  bool bRegionSelectOption = true;
  int32_t nBoundaryMVPercent = 30;
  int32_t nMeanShiftMode = 2;
  int32_t nBoundarySmoothMode = 2;
  int32_t nMotionBoundaryThreshold = 30;
  int32_t nMaskBoundarySmoothSize = 15;
  bool bMultiThreadRandomMatch = true;
  bool bMultiThreadBoundaryMatch = true;
  bool bRegionSelect = true;
  int32_t nInitialFillMode = 1;
  bool bPropagateOption = true;
  int32_t nVariancePenaltyWeight = 15;
  bool bAvoidOutOfThinAir = true;
  bool bPowerOfTwoScale = false;
  bool bLocalSearchGradient = true;
  bool bRefineBoundaryMV = true;
  int32_t nLocalSearchMode = 1;
};
// Eight 4-byte integers put bOptionD at 32; three padding bytes follow it, so fScaleGradient lands
// at 36. Swapping nOptionF and nPropagateIteration would move no offset checked here, so the order
// among such neighbours must be kept by hand.
static_assert(offsetof(FillInternalParameter, bOptionD) == 32 &&
                  offsetof(FillInternalParameter, fScaleGradient) == 36 &&
                  offsetof(FillInternalParameter, nBlockSADMethod) == 44 &&
                  offsetof(FillInternalParameter, bBoundaryRandomMatch) == 50 &&
                  offsetof(FillInternalParameter, nOptionE) == 52 &&
                  offsetof(FillInternalParameter, bRegionSelectOption) == 69 &&
                  offsetof(FillInternalParameter, nMaskBoundarySmoothSize) == 88 &&
                  offsetof(FillInternalParameter, bRegionSelect) == 94 &&
                  offsetof(FillInternalParameter, nInitialFillMode) == 96 &&
                  offsetof(FillInternalParameter, nVariancePenaltyWeight) == 104 &&
                  offsetof(FillInternalParameter, bRefineBoundaryMV) == 111 &&
                  offsetof(FillInternalParameter, nLocalSearchMode) == 112 && sizeof(FillInternalParameter) == 116,
              "FillInternalParameter: 37 fields in order, natural alignment");
