/*
 * Turns the stage recorded by the merge's thread into the percentage a polling thread reads. Each
 * poll counts how many times in a row it has met the same status, finds the function and status in
 * a fixed table, and adds the count to that stage's base. Polling changes state itself (the repeat
 * count and the last status), so a second poller would make the figure climb faster.
 */
#include "photo/hdr/multiframe/MHDRProgress.h"

#include <algorithm>

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

struct StageShare {
  int32_t function;
  int32_t status;
  int base;
  int cap;  // a cap equal to the base reports the base (Done: 100)
  bool byFrame;
};

// Within a function the ranges follow one another without overlap, so stages recorded in order
// never lower the figure: Init runs 0-1, 2-4, 5-49, 50-69, 70-99, then 100.
constexpr StageShare kStageShares[] = {
    {MHDRFunctionInit, MHDRStatusDone, 100, 100, false},
    {MHDRFunctionInit, MHDRStatusReady, 0, 1, false},
    {MHDRFunctionInit, MHDRStatusInitStart, 2, 4, false},
    {MHDRFunctionInit, MHDRStatusLoadSource, 5, 49, true},
    {MHDRFunctionInit, MHDRStatusExposureOrder, 50, 69, false},
    {MHDRFunctionInit, MHDRStatusPreviewSource, 70, 99, true},
    {MHDRFunctionProduction, MHDRStatusDone, 100, 100, false},
    {MHDRFunctionProduction, MHDRStatusReady, 0, 1, false},
    {MHDRFunctionProduction, MHDRStatusProductionStart, 2, 14, false},
    {MHDRFunctionProduction, MHDRStatusRadianceMap, 15, 49, true},
    {MHDRFunctionProduction, MHDRStatusFusionPass0, 50, 69, true},
    {MHDRFunctionProduction, MHDRStatusFusionPass1, 70, 89, true},
    {MHDRFunctionProduction, MHDRStatusFusionResult, 90, 99, false},
};

}  // namespace

void MHDRProgress::Initialize(int imageNumber) {
  imageNumber_.store(imageNumber, std::memory_order_relaxed);
  repeatCount_.store(0, std::memory_order_relaxed);
  // The preview function reports 0, so polls show 0 until the caller sets the Init or Production
  // function.
  function_.store(MHDRFunctionPreview, std::memory_order_relaxed);
  lastStatus_.store(MHDRStatusDone, std::memory_order_relaxed);
  cancel_.store(false, std::memory_order_relaxed);
  stage_.store(Stage(MHDRStatusReady, 0), std::memory_order_relaxed);
}

void MHDRProgress::ResetProgress() {
  stage_.store(Stage(MHDRStatusReady, IndexOf(stage_.load(std::memory_order_relaxed))), std::memory_order_relaxed);
  // Ready differs from Done, so the next poll at Ready starts at step 0 whatever repeatCount_
  // still holds.
  lastStatus_.store(MHDRStatusDone, std::memory_order_relaxed);
}

void MHDRProgress::QueryProgress(int& percent) {
  const int64_t stage = stage_.load(std::memory_order_relaxed);
  const int32_t status = StatusOf(stage);
  // Only a change of status restarts the step; a new frame within the same stage keeps it and
  // merely raises the limit.
  const int32_t step = status == lastStatus_.load(std::memory_order_relaxed)
                           ? repeatCount_.load(std::memory_order_relaxed) + 1
                           : 0;
  repeatCount_.store(step, std::memory_order_relaxed);
  lastStatus_.store(status, std::memory_order_relaxed);

  const int32_t function = function_.load(std::memory_order_relaxed);
  if (function != MHDRFunctionInit && function != MHDRFunctionProduction) {
    percent = 0;
    return;
  }
  for (const StageShare& share : kStageShares) {
    if (share.function != function || share.status != status) continue;
    percent = share.byFrame ? CalculateProgressByImageIndex(share.base, share.cap, step, IndexOf(stage))
                            : CalculateProgress(share.base, share.cap, step);
    return;
  }
}

void MHDRProgress::QueryProgressByFunction(int& percent) { QueryProgress(percent); }

int MHDRProgress::CalculateProgress(int base, int cap, int step) const { return std::min(base + step, cap); }

int MHDRProgress::CalculateProgressByImageIndex(int base, int cap, int step) const {
  return CalculateProgressByImageIndex(base, cap, step, IndexOf(stage_.load(std::memory_order_relaxed)));
}

int MHDRProgress::CalculateProgressByImageIndex(int base, int cap, int step, int32_t imageIndex) const {
  const int n = imageNumber_.load(std::memory_order_relaxed);
  if (n > 0) {
    // LoadSource (5 to 49) with 3 frames: index 0 allows 44 * 1 / 3 = 14 steps, so polls wait at
    // 19; index 1 allows 29 (34) and index 2 all 44 (49).
    const int64_t share = int64_t(cap - base) * (int64_t(imageIndex) + 1) / n;
    step = int(std::min<int64_t>(step, share));
  }
  return CalculateProgress(base, cap, step);
}

int OnImageAlignmentCallback(void*, int) { return 1; }

}  // namespace VX_PHOTO_NS
}  // namespace photo
