// The image analyser the retouch object owns and its image objects borrow:
// the histogram, over- and under-exposure and red-eye analyses. The
// analysis engines are the families'; the analyser holds them and hands
// them to the processors made on them.
#pragma once

#include <memory>

#include "definitions/BufferDescriptors.h"
#include "definitions/ToneSettings.h"
#include "platform/VxResult.h"

class CHistogram;
class CHistogramSetting;
class COverUnderExposure;
class CRedEyeDetect;
class CRedEyeDetectionSetting;
class CRedEyeRecoverySetting;

// The image's analysis objects; the histogram getters count with its
// histogram engine. The engines are made with the analyser (std::bad_alloc
// when they cannot be).
class CImageAnalyzer {
 public:
  CImageAnalyzer();
  ~CImageAnalyzer();
  CImageAnalyzer(const CImageAnalyzer&) = delete;
  CImageAnalyzer& operator=(const CImageAnalyzer&) = delete;

  HRESULT GetHistogram(const tagPixelBuffer& input, const CHistogramSetting& histogramSetting);
  HRESULT GetOvUdExposureImage(const tagPixelBuffer& input, tagPixelBuffer& output,
                               const tagtOvUdExposureSetting& expsrSetting);
  // Runs every detector; the recovery setting changes only when a pupil is found.
  HRESULT RedEyeDetection(const tagPixelBuffer& input, const CRedEyeDetectionSetting& detectSetting,
                          CRedEyeRecoverySetting& recoverySetting);

  // The engines the histogram and red-eye processors are made on.
  CHistogram& HistogramEngine() { return *m_pHistogramAnalyzer; }
  CRedEyeDetect& RedEyeEngine() { return *m_pRedEyeDetector; }

 private:
  std::unique_ptr<CHistogram> m_pHistogramAnalyzer;
  std::unique_ptr<COverUnderExposure> m_pOverUnderExposure;
  std::unique_ptr<CRedEyeDetect> m_pRedEyeDetector;
};
