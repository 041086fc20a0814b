// The image analyser the retouch object owns and its image objects borrow:
// the histogram, over- and under-exposure and red-eye analyses.
#pragma once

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
