// The burst-shot production frame's own records: a progress row, the stage
// worker's job and the diagnostics' frame description.
#pragma once

#include <cstdint>
#include <string>

#include "panorama/include/BurstShotRecords.h"

namespace panorama {

class PanoramaProcess;

// One row of the progress table: the interval [fStart, fStart + fSpan] of
// its state, walked in nSteps steps of fStep. Seven 32-bit fields.
struct BSProgressElement {
  int32_t eState = BS_IDLE;  // a Burst_Shot_State
  float fStart = 0.0f;
  float fSpan = 0.0f;
  float fCurrent = 0.0f;
  int32_t nSteps = 0;
  int32_t nDone = 0;
  float fStep = 0.0f;
};
static_assert(sizeof(BSProgressElement) == 28, "BSProgressElement is seven 32-bit fields");

// The job the stage worker runs next: a stage of the owner, the codes it
// reports, and what undoes a failed stage's work (or nothing).
struct ThreadBurstShotWorkerParam {
  using Stage = bool (PanoramaProcess::*)();
  using CleanUp = void (PanoramaProcess::*)();

  ThreadBurstShotWorkerParam() = default;
  ThreadBurstShotWorkerParam(const ThreadBurstShotWorkerParam&) = default;
  ThreadBurstShotWorkerParam& operator=(const ThreadBurstShotWorkerParam&) = default;
  ~ThreadBurstShotWorkerParam() {
    pOwner = nullptr;
    pStage = nullptr;
    pCleanUp = nullptr;
  }

  PanoramaProcess* pOwner = nullptr;
  int32_t eSuccess = BS_NOTIFY_END_ANALYZE;       // a BS_Notify
  int32_t eFailure = BS_NOTIFY_END_ANALYZE_FAIL;  // a BS_Notify
  Stage pStage = nullptr;
  CleanUp pCleanUp = nullptr;
};

// What the diagnostics print next to a dumped picture.
struct BSPrintDebugImageInfo {
  int32_t nValue = -1;
  int32_t nFrameIndex = -1;
  std::string strStage;
  std::string strPrintFolder;
  std::string strBaseFolder = "debug_result\\";
};

// A progress row's state and interval, as a tool's initialisation appends
// it (the burst shot's rows below, the cinemagraph's beside its frame).
struct BSProgressRow {
  int32_t eState;  // the tool's state
  float fStart;
  float fEnd;
};
inline constexpr BSProgressRow kBSProgressRows[] = {
    {BS_START_PRODUCTION, 0.0f, 0.1f},          {BS_FEATURE_EXTRACTION, 0.1f, 0.5f},
    {BS_FEATURE_MATCHING, 0.5f, 0.7f},          {BS_IMAGE_ALIGNMENT, 0.7f, 0.85f},
    {BS_OBJECT_BOUNDARY_DETECTION, 0.85f, 1.0f}, {BS_OBJECT_SEGMENTATION_PROCESS, 0.0f, 0.7f},
    {BS_OBJECT_BLENDING, 0.7f, 1.0f},
};

}  // namespace panorama
