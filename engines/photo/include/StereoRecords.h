// The stereo conversion's tuning record, its statistics record and the
// selector of its intermediate maps. They cross the internal interface by
// value or by reference, so their layouts are fixed.
#pragma once

#include <cstddef>
#include <cstdint>

// Twelve 32-bit slots; every holder keeps its own copy, starting from these
// defaults. Weights are on a scale of 0 to 255.
struct AmbrelParameter {
  int32_t nGrabcutIteration = 3;
  int32_t nGrabcutMode = 1;  // 1: matting finish; other values: plain finish
  bool bSlopeCue = true;
  bool bGeometryCue = true;
  bool bFocusCue = true;
  bool bSubjectCue = true;
  bool bSubjectBlend = true;
  bool bLocalAdjustCue = true;
  int32_t nSlopeWeight = 96;
  int32_t nGeometryWeight = 30;
  int32_t nFocusWeight = 20;
  int32_t nSubjectWeight = 64;
  int32_t nLocalAdjustWeight = 50;
  float fConvergenceRatio = 0.66f;
  int32_t nStereoStrength = 128;
  bool bEdgeRefine = false;
};
static_assert(sizeof(AmbrelParameter) == 48, "twelve 32-bit slots");
static_assert(offsetof(AmbrelParameter, bSlopeCue) == 8 && offsetof(AmbrelParameter, bGeometryCue) == 9 &&
                  offsetof(AmbrelParameter, bFocusCue) == 10 && offsetof(AmbrelParameter, bSubjectCue) == 11 &&
                  offsetof(AmbrelParameter, bSubjectBlend) == 12 &&
                  offsetof(AmbrelParameter, bLocalAdjustCue) == 13,
              "the six switches are single bytes at 8 to 13");
static_assert(offsetof(AmbrelParameter, nSlopeWeight) == 16 && offsetof(AmbrelParameter, nLocalAdjustWeight) == 32 &&
                  offsetof(AmbrelParameter, fConvergenceRatio) == 36 &&
                  offsetof(AmbrelParameter, nStereoStrength) == 40 && offsetof(AmbrelParameter, bEdgeRefine) == 44,
              "weights from 16, the ratio at 36, the strength at 40, the refinement switch at 44");

// Timing figures and checksums of one run, 22 slots of 32 bits. The names
// are the stereo conversion's meanings; other features give the slots their
// own. Times are in seconds, allowances in milliseconds.
struct BatchInfo {
  float fSlopeTime = 0;
  float fGeometryTime = 0;
  float fFocusTime = 0;
  float fGrabcutTime = 0;
  float fSubjectTime = 0;  // without the grab-cut and face detection times
  float fLocalAdjustTime = 0;
  float fFaceDetectionTime = 0;
  float fFusionTime = 0;
  int32_t nSubjectTimeLeft = 0;
  int32_t nDepthTimeout = 0;
  int32_t nFaceCount = 0;
  int32_t nMaxDepth = 0;
  int32_t nMinDepth = 0;
  float fReserved = 0;  // printed, not written by the stereo conversion
  uint32_t nSlopeCheckSum = 0;
  uint32_t nGeometryCheckSum = 0;
  uint32_t nFocusCheckSum = 0;
  uint32_t nSubjectCheckSum = 0;
  uint32_t nLocalAdjustCheckSum = 0;
  uint32_t nDepthCheckSum = 0;
  uint32_t nFirstViewCheckSum = 0;
  uint32_t nSecondViewCheckSum = 0;
};
static_assert(sizeof(BatchInfo) == 88 && offsetof(BatchInfo, nSubjectTimeLeft) == 32 &&
                  offsetof(BatchInfo, fReserved) == 52 && offsetof(BatchInfo, nSecondViewCheckSum) == 84,
              "22 slots of 32 bits");

// The intermediate map that GetDepthCueBuffer hands out.
enum DepthCueType : int32_t {
  DEPTH_CUE_SLOPE = 0,
  DEPTH_CUE_GEOMETRY = 1,
  DEPTH_CUE_SUBJECT = 2,
  DEPTH_CUE_LOCAL_ADJUST = 3,
  DEPTH_CUE_FOCUS = 4,
};

// One dominant colour of a colour model, as GetColorModelDebug hands it out.
// Arrays of it cross the engine interface, so it is four packed ints.
struct HistogramUnit {
  int32_t nCount = 0;  // summed sample weight of the colour
  int32_t nY = 0;
  int32_t nU = 0;
  int32_t nV = 0;

  // Colours order by weight alone.
  bool operator<(const HistogramUnit& other) const { return nCount < other.nCount; }
};
static_assert(sizeof(HistogramUnit) == 16 && offsetof(HistogramUnit, nV) == 12, "four packed ints");

// A rectangle of four int32 bounds; the detection and grab-cut code reads
// them as inclusive pixel bounds (a user with exclusive right and bottom
// bounds says so). It crosses the engine interface.
struct TqRect {
  int32_t nLeft = 0;
  int32_t nTop = 0;
  int32_t nRight = 0;
  int32_t nBottom = 0;
};
static_assert(sizeof(TqRect) == 16 && offsetof(TqRect, nBottom) == 12, "four packed ints");

// What GetColorModelDebug hands out; other values leave its outputs alone.
enum ColorModelDebugMode : int32_t {
  COLOR_MODEL_DEBUG_GEOMETRY = 0,
};

