// The version-4 content-aware fill's tuning record, passed by value through
// the version-4 engine's internal interface (IAmbrelInternalV4): 39 fields,
// two more than the later versions' record (the low-resolution match switch
// and the algorithm-set flag). Every fill class of the version-4 engine that
// keeps a copy starts from these defaults. Inside the engine the record is
// FillInternalParameter, the name the shared fill code uses; outside it is
// FillInternalParameterV4, so that a program holding both engines keeps
// both records apart. The enumerated fields are held as their 32-bit
// values (AmbrelFillAlgorithm, BlockSADMethod), so that the record needs no
// engine's declarations.
#pragma once

#include <cstddef>
#include <cstdint>

#include "photo/base/EngineSettings.h"

struct FillInternalParameterV4 {
  int32_t eFillAlgorithm = 0;  // AmbrelFillAlgorithm; replaced on every fill
  int32_t nInpaintMode = 1;
  int32_t nColorModel = 0;     // planes: 0 B, G, R; 1 YUV 4:4:4; 2 Lab
  int32_t nSearchRange = 240;  // window radius of the offset searches
  int32_t nFinalIterations = 10;
  int32_t nRefineIterations = 2;
  int32_t nScanParity = 0;  // iteration r scans forward when r mod 2 equals it
  int32_t nMeanShiftWindow = 11;
  bool bExtraSwitch9 = true;  // carried along, never read
  float fScaleBase = 2.0f;
  bool bCheckNeighborAvailable = true;
  int32_t eSADMethod = 2;  // BlockSADMethod
  bool bPrepareWeightTable = true;
  bool bBoundaryMVFastSearch = true;
  bool bBoundaryRandomSearch = true;
  int32_t nExtraValue16 = 40;  // carried along, never read
  int32_t nExtraValue17 = 20;  // carried along, never read
  int32_t nPropagateIterations = 20;
  int32_t nPropagateIterationsConnected = 255;
  bool bAddOffsetPenalty = true;
  bool bSelectedMapSwitch = true;
  int32_t nChooseBoundaryMVValue = 30;  // percent
  int32_t nStructureMode = 2;           // 0 off, 1 off on upper levels, 2 on
  int32_t nBoundarySmoothing = 2;
  int32_t nMotionBoundaryValue = 30;
  int32_t nMaskBoundaryValue = 15;
  bool bRandomMatchSwitch1 = true;
  bool bRandomMatchSwitch2 = true;
  bool bBoundaryRandomSwitch = true;
  bool bLowResolutionMatch = true;
  bool bAlgorithmSet = false;  // set at the start of each region to (eFillAlgorithm != 0)
  int32_t nMeanValuePreFill = 1;
  bool bVarianceThreshold = true;
  int32_t nPropagateValue = 15;
  bool bSkipGlobalThreshold = true;
  bool bPowerOfTwoScale = false;
  bool bLocalSearch = true;
  bool bBoundaryPenalty = true;
  int32_t nLocalPredictValue = 1;
};
static_assert(sizeof(FillInternalParameterV4) == 120, "FillInternalParameterV4 is 120 bytes");
static_assert(offsetof(FillInternalParameterV4, nColorModel) == 8 &&
                  offsetof(FillInternalParameterV4, nMeanShiftWindow) == 28 &&
                  offsetof(FillInternalParameterV4, bExtraSwitch9) == 32 &&
                  offsetof(FillInternalParameterV4, fScaleBase) == 36 &&
                  offsetof(FillInternalParameterV4, bCheckNeighborAvailable) == 40 &&
                  offsetof(FillInternalParameterV4, eSADMethod) == 44 &&
                  offsetof(FillInternalParameterV4, bPrepareWeightTable) == 48 &&
                  offsetof(FillInternalParameterV4, bBoundaryRandomSearch) == 50 &&
                  offsetof(FillInternalParameterV4, nExtraValue16) == 52 &&
                  offsetof(FillInternalParameterV4, nPropagateIterationsConnected) == 64 &&
                  offsetof(FillInternalParameterV4, bAddOffsetPenalty) == 68 &&
                  offsetof(FillInternalParameterV4, bSelectedMapSwitch) == 69 &&
                  offsetof(FillInternalParameterV4, nChooseBoundaryMVValue) == 72 &&
                  offsetof(FillInternalParameterV4, nMaskBoundaryValue) == 88 &&
                  offsetof(FillInternalParameterV4, bRandomMatchSwitch1) == 92 &&
                  offsetof(FillInternalParameterV4, bBoundaryRandomSwitch) == 94 &&
                  offsetof(FillInternalParameterV4, bLowResolutionMatch) == 95 &&
                  offsetof(FillInternalParameterV4, bAlgorithmSet) == 96 &&
                  offsetof(FillInternalParameterV4, nMeanValuePreFill) == 100 &&
                  offsetof(FillInternalParameterV4, bVarianceThreshold) == 104 &&
                  offsetof(FillInternalParameterV4, nPropagateValue) == 108 &&
                  offsetof(FillInternalParameterV4, bSkipGlobalThreshold) == 112 &&
                  offsetof(FillInternalParameterV4, bBoundaryPenalty) == 115 &&
                  offsetof(FillInternalParameterV4, nLocalPredictValue) == 116,
              "FillInternalParameterV4: 39 fields in order, natural alignment");

namespace photo {
inline namespace VX_PHOTO_NS {

using FillInternalParameter = ::FillInternalParameterV4;

}  // namespace VX_PHOTO_NS
}  // namespace photo
