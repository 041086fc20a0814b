// The retouch interface's services that the pipeline calls: the effect
// objects by function identifier (the interface layer's effect handler
// provides them), the image analyser and the core's switches.
#pragma once

#include "retouch/Effect/base/BaseTaskInfo.h"
#include "retouch/tasks/EffectProvider.h"
#include "retouch/Effect/finishing/HistogramCounter.h"
#include "retouch/Effect/finishing/OverUnderExposure.h"
#include "retouch/Effect/face/RedEyeDetect.h"

// The image's analysis objects; the histogram getters count with its
// histogram engine.
class CImageAnalyzer {
 public:
  HRESULT GetHistogram(const tagPixelBuffer& input, const CHistogramSetting& histogramSetting);
  HRESULT GetOvUdExposureImage(const tagPixelBuffer& input, tagPixelBuffer& output,
                               const tagtOvUdExposureSetting& expsrSetting);
  // Runs every detector; the recovery setting changes only when a pupil is found.
  HRESULT RedEyeDetection(const tagPixelBuffer& input, const CRedEyeDetectionSetting& detectSetting,
                          CRedEyeRecoverySetting& recoverySetting);

  CHistogram m_HistogramAnalyzer;
  COverUnderExposure m_OverUnderExposure;
  CRedEyeDetect m_RedEyeDetector;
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
