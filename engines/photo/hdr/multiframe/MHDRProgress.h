// The multi-frame HDR merge's cancel flag and progress. The merge's thread
// records which operation runs (the function) and which stage of it (the
// status, with a frame index); one polling thread turns that into a
// percentage that creeps forward by one point per poll inside a stage, up
// to the stage's share of the frames done and never past its ceiling.
//
// No lock: every field is one atomic word or byte, written by one thread
// while another reads it. The stage and its frame index share one word, so
// a poll never pairs a stage with another stage's index (the percentage
// would step back).
#pragma once

#include <atomic>
#include <cstdint>

#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

enum MHDRProgressFunction : int32_t {
  MHDRFunctionPreview = 0,
  MHDRFunctionInit = 1,
  MHDRFunctionProduction = 2,
};

enum MHDRProgressStatus : int32_t {
  MHDRStatusDone = 0,
  MHDRStatusReady = 1,
  MHDRStatusInitStart = 2,
  MHDRStatusLoadSource = 3,
  MHDRStatusExposureOrder = 4,
  MHDRStatusPreviewSource = 5,
  MHDRStatusProductionStart = 6,
  MHDRStatusRadianceMap = 7,
  MHDRStatusFusionPass0 = 8,
  MHDRStatusFusionPass1 = 9,
  MHDRStatusFusionResult = 10,
};

class MHDRProgress {
 public:
  MHDRProgress() = default;
  MHDRProgress(const MHDRProgress&) = delete;
  MHDRProgress& operator=(const MHDRProgress&) = delete;

  void Initialize(int imageNumber);
  // Status Ready, last status 0; the cancel flag stays.
  void ResetProgress();
  void SetCancelStatus(bool cancel) { cancel_.store(cancel, std::memory_order_relaxed); }
  bool IsCancelStatus() const { return cancel_.load(std::memory_order_relaxed); }
  void SetCurrentProgressFunction(MHDRProgressFunction function) {
    function_.store(function, std::memory_order_relaxed);
  }
  void SetCurrentProgress(MHDRProgressStatus status, int imageIndex) {
    stage_.store(Stage(status, imageIndex), std::memory_order_relaxed);
  }
  // From the polling thread. A status the function's table does not list
  // leaves `percent` as it was; the preview function answers 0.
  void QueryProgress(int& percent);
  void QueryProgressByFunction(int& percent);
  // min(base + step, cap).
  int CalculateProgress(int base, int cap, int step) const;
  // The step first held to the share of (cap - base) that the frames up to
  // the current index make of the frame count (skipped for a count of 0).
  int CalculateProgressByImageIndex(int base, int cap, int step) const;

 private:
  std::atomic<bool> cancel_{false};
  std::atomic<int32_t> imageNumber_{0};

  std::atomic<int32_t> repeatCount_{0};
  std::atomic<int32_t> function_{MHDRFunctionPreview};
  // The status in the high half, the frame index in the low half.
  static int64_t Stage(int32_t status, int32_t imageIndex) {
    return int64_t(uint64_t(uint32_t(status)) << 32 | uint32_t(imageIndex));
  }
  static int32_t StatusOf(int64_t stage) { return int32_t(uint64_t(stage) >> 32); }
  static int32_t IndexOf(int64_t stage) { return int32_t(uint32_t(uint64_t(stage))); }
  int CalculateProgressByImageIndex(int base, int cap, int step, int32_t imageIndex) const;
  std::atomic<int64_t> stage_{Stage(MHDRStatusDone, 0)};
  std::atomic<int32_t> lastStatus_{MHDRStatusDone};
};

// The frame aligner's progress hook: ignores both arguments, returns 1.
int OnImageAlignmentCallback(void* userData, int value);

}  // namespace VX_PHOTO_NS
}  // namespace photo
