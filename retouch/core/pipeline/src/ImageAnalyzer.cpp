/*
 * Forwards histogram and exposure image requests to two member analyzers, logs a failed call and
 * hands its code back unchanged.
 */
#include "retouch/pipeline/PipelineServices.h"
#include "retouch/common/RetouchAssert.h"

HRESULT CImageAnalyzer::GetHistogram(const tagPixelBuffer& input, const CHistogramSetting& histogramSetting) {
  const HRESULT hr = m_HistogramAnalyzer.GetHistogram(input, histogramSetting, false);
  // Only negative codes count as failure, so a success code such as S_FALSE (1) reaches the caller
  // as S_OK.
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
  // Reached only on success, so a start line without its end line in the log marks a failed call.
  DebugMsg("GetOvUdExposureImage end");
  return S_OK;
}
