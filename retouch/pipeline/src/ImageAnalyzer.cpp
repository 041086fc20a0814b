#include "retouch/pipeline/ImageAnalyzer.h"
#include "retouch/common/RetouchAssert.h"

HRESULT CImageAnalyzer::GetHistogram(const tagPixelBuffer& input, const CHistogramSetting& histogramSetting) {
  const HRESULT hr = m_HistogramAnalyzer.GetHistogram(input, histogramSetting, false);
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
  const HRESULT hr = m_OverUnderExposure.GetOvUdExpsrImage(input, output, expsrSetting);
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
  const HRESULT hr = m_RedEyeDetector.RedEyeDetection(input, detectSetting, recoverySetting, 0);
  if (hr < 0) {
    DebugMsg("[Assert] m_RedEyeDetector.RedEyeDetection(input, detectSetting, recoverySetting, 0) , Error! hr=%x",
             static_cast<unsigned>(hr));
    return hr;
  }
  DebugMsg("RedEyeDetection end");
  return S_OK;
}
