// The least of the retouch interface's services that the pipeline calls:
// the effect handler (effect objects by function identifier), the image
// analyser and the core's switches. The interface layer fills them in; until
// then the effect handler has no effects and every processor's Init gets null.
#pragma once

#include "BaseTaskInfo.h"

class CEffectHandler {
 public:
  virtual ~CEffectHandler() = default;
  // The effect object of an identifier and version, owned by the handler.
  virtual void* GetEffectByID(_FUNCTION_ID eFunctionID, EFFECT_VERSION eEffectVersion) { return nullptr; }
};

class CImageAnalyzer {
 public:
  virtual ~CImageAnalyzer() = default;
};

class CWarpingContainer;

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
