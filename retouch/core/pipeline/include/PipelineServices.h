// The least of the retouch interface's services that the pipeline calls:
// the effect handler (effect objects by function identifier), the image
// analyser and the core's switches. The interface layer fills them in; until
// then the effect handler has no effects and every processor's Init gets null.
#pragma once

#include "BaseTaskInfo.h"
#include "HistogramCounter.h"
#include "OverUnderExposure.h"

class CEffectHandler {
 public:
  virtual ~CEffectHandler() = default;
  // The effect object of an identifier and version, owned by the handler.
  virtual void* GetEffectByID(_FUNCTION_ID eFunctionID, EFFECT_VERSION eEffectVersion) { return nullptr; }
};

// The image's analysis objects; the histogram getters count with its
// histogram engine.
class CImageAnalyzer {
 public:
  HRESULT GetHistogram(const tagPixelBuffer& input, const CHistogramSetting& histogramSetting);
  HRESULT GetOvUdExposureImage(const tagPixelBuffer& input, tagPixelBuffer& output,
                               const tagtOvUdExposureSetting& expsrSetting);

  CHistogram m_HistogramAnalyzer;
  COverUnderExposure m_OverUnderExposure;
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
