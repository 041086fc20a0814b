/*
 * Thin front for three image analysers, covering histogram, over- and under-exposure and red-eye
 * detection, each created once and held for the object's lifetime. A call passes the caller's
 * buffers and settings straight to the matching analyser, then reduces its result to one of two
 * outcomes: the failure code unchanged, or S_OK. The three calls share no state in this class and
 * need no order among themselves.
 */
#include "retouch/pipeline/ImageAnalyzer.h"

#include "retouch/effect/face/RedEyeDetect.h"
#include "retouch/effect/finishing/HistogramCounter.h"
#include "retouch/effect/finishing/OverUnderExposure.h"
#include "imaging/common/RetouchAssert.h"

CImageAnalyzer::CImageAnalyzer()
    : m_pHistogramAnalyzer(std::make_unique<CHistogram>()),
      m_pOverUnderExposure(std::make_unique<COverUnderExposure>()),
      m_pRedEyeDetector(std::make_unique<CRedEyeDetect>()) {}

// Defaulted here, where the analysers' headers are included, because unique_ptr needs the complete
// types to delete them.
CImageAnalyzer::~CImageAnalyzer() = default;

HRESULT CImageAnalyzer::GetHistogram(const tagPixelBuffer& input, const CHistogramSetting& histogramSetting) {
  const HRESULT hr = m_pHistogramAnalyzer->GetHistogram(input, histogramSetting, false);
  // HRESULT failures are negative, so E_FAIL (0x80004005) is logged and returned, while a positive
  // success code such as S_FALSE (1) reaches the caller as S_OK.
  if (hr < 0) {
    DebugMsg("[Assert] m_HistogramAnalyzer.GetHistogram(input, histogramSetting) , Error! hr=%x",
             static_cast<unsigned>(hr));
    return hr;
  }
  return S_OK;
}

HRESULT CImageAnalyzer::GetOvUdExposureImage(const tagPixelBuffer& input, tagPixelBuffer& output,
                                             const tagtOvUdExposureSetting& expsrSetting) {
  DebugMsg("GetOvUdExposureImage start");
  const HRESULT hr = m_pOverUnderExposure->GetOvUdExpsrImage(input, output, expsrSetting);
  if (hr < 0) {
    DebugMsg("[Assert] m_OverUnderExposure.GetOvUdExpsrImage(input, output, expsrSetting) , Error! hr=%x",
             static_cast<unsigned>(hr));
    return hr;
  }
  DebugMsg("GetOvUdExposureImage end");
  return S_OK;
}

HRESULT CImageAnalyzer::RedEyeDetection(const tagPixelBuffer& input, const CRedEyeDetectionSetting& detectSetting,
                                        CRedEyeRecoverySetting& recoverySetting) {
  DebugMsg("RedEyeDetection start");
  const HRESULT hr = m_pRedEyeDetector->RedEyeDetection(input, detectSetting, recoverySetting, 0);
  if (hr < 0) {
    DebugMsg("[Assert] m_RedEyeDetect.RedEyeDetection(input, redEyeDetectionSetting, redEyeRecoverySetting) , Error! hr=%x",
             static_cast<unsigned>(hr));
    return hr;
  }
  DebugMsg("RedEyeDetection end");
  return S_OK;
}
