// The retouch interface's services that the pipeline calls: the effect
// objects by function identifier (the interface layer's effect handler
// provides them), the image analyser and the core's switches.
#pragma once

#include "retouch/effect/base/BaseTaskInfo.h"
#include "retouch/tasks/EffectProvider.h"

// The image's analysis objects (ImageAnalyzer.h).
class CImageAnalyzer;

// The RETOUCH_PROPERTY_SET_* switches that reach an image object.
struct ImageRetouchSetting {
  bool bEnableCacheImage = false;
  bool bEnableBlock = true;
  bool bEnableMultiThread = true;
  bool bEnableCacheData = false;
  bool bEnableFastMask = false;
  bool bPreviewMode = false;
  bool bVideoMode = false;
  bool bEnableSBMT = true;
  bool bEnableOCL = false;
  bool bEnablePerf = false;
  bool bFGEEffectData = false;
  unsigned nBlockDivideSize = 0;
};
