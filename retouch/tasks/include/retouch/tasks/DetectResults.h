// The answers of the detection processors: the factory links each detection
// processor's output to its record when it creates the processor, and the
// detections copy them out into the caller's records.
#pragma once

#include "definitions/SettingRecords.h"
#include "retouch/tasks/FamilyState.h"

struct DetectResults {
  DetectResults() {
    wb.nWhitePointTemperature = 5000;
    wb.nWhitePointTint = 0;
    wb.bSimd = false;
  }
  tagToneSetting tone;
  tagWBSetting wb;
  tagSaturationSetting saturation;
  tagDeNoiseSetting denoise;
  tagDefringeSetting defringe;
  tagRedEyeRecoverySetting redEye;
  tagSpotRemoveSetting spot;
};

// The answers of an image object's detections, one record per detection; the
// analysis family keeps them.
struct DetectResultsState : CFamilyState, DetectResults {};
extern const StateKey<DetectResultsState> kDetectResults;
