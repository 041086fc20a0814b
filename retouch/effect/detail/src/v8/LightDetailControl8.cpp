/*
 * Turns the fill-light and recovery amounts of a light-detail setting into two tone mapping
 * tables, which the control keeps as m_LDInfoRecovery and m_LDInfoFillLight. One shared lambda
 * builds either curve from the grey histogram and valleys in the effect data's m_LightInfo, so
 * that analysis has to be filled in before the call.
 */
#include <string>

#include "../LightDetailCommon.h"
#include "retouch/effect/detail/LightDetailControl6.h"
#include "imaging/common/RetouchAssert.h"
#include "imaging/common/RetouchDebug.h"

CLightDetailControl8::CLightDetailControl8() : CLightDetailFilterControlOf("[CLightDetailControl8]") {}

HRESULT CLightDetailControl8::GenerateEffectData(const CBaseEffectSetting* pSetting, CBaseEffectData* pEffectData) {
  DebugMsg("[CLightDetailControl8] LDF GenerateEffectData start");
  const CLightDetailSetting* pLightDetailSetting = nullptr;
  CLightDetailData8* pLightDetailData = nullptr;
  // A null pointer or an object of another kind ends here with a negative code, before either
  // table is touched.
  const HRESULT hrKinds = DataOfKind(pSetting, pEffectData, pLightDetailSetting, pLightDetailData);
  if (hrKinds < 0) return hrKinds;
  const int nChannelBoundary = lightdetail::WorkingBoundary(), eCMode = lightdetail::WorkingCurveMode();
  const tagLightInfo& info = pLightDetailData->m_LightInfo;
  int size = 0;
  // The first failing call ends the generation with its message and code.
  lightdetail::FirstFailure failed;
  // One curve: boundary, mode, placement from the analysis, then its table.
  const auto curve = [&](auto& adjuster, const char* pszAdjuster, auto fnPlace, const char* pszPlace,
                         LightDetail_ToneInfo& tone, const char* pszTone) {
    // Prefix for the failure text, which spells out the call as it would read in code, such as
    // pLightDetailData->m_RecoveryAdjuster.SetBoundary( nChannelBoundary ).
    const std::string at = std::string("pLightDetailData->") + pszAdjuster + ".";
    if (failed(adjuster.SetBoundary(nChannelBoundary), (at + "SetBoundary( nChannelBoundary )").c_str()) ||
        failed(adjuster.SetCurveStrategy(eCMode), (at + "SetCurveStrategy( eCMode )").c_str()) ||
        failed(fnPlace(adjuster), (at + pszPlace).c_str()) ||
        failed(adjuster.GetMappingTable(tone.m_pnMappingTable, size),
               (at + "GetMappingTable( " + pszTone + ".m_pnMappingTable, size )").c_str()))
      return false;
    // Reached only when all four calls succeeded.
    TableWritten(tone, size);
    return true;
  };
  const auto recovery = [&](CRecoveryAdjuster8& a) {
    return a.SetRecovery(pLightDetailSetting->nRecovery, info.HistogramGrey8BitCU, HISTOGRAM_SIZE, info.valleys);
  };
  const auto fill = [&](CFillLightAdjuster8& a) {
    return a.SetFillLight(pLightDetailSetting->nFillLight, info.HistogramGrey8BitCU, HISTOGRAM_SIZE, info.valleys);
  };
  // Recovery goes first and the || skips fill light when it fails. If SetRecovery answers
  // E_NOTIMPL, that code is returned and the fill-light table keeps its former entries.
  if (!curve(pLightDetailData->m_RecoveryAdjuster, "m_RecoveryAdjuster", recovery,
             "SetRecovery( pLightDetailSetting->nRecovery, pLightDetailData->m_LightInfo.HistogramGrey8BitCU, "
             "HISTOGRAM_SIZE, pLightDetailData->m_LightInfo.valleys)",
             m_LDInfoRecovery, "m_LDInfoRecovery") ||
      !curve(pLightDetailData->m_FillLightAdjuster, "m_FillLightAdjuster", fill,
             "SetFillLight( pLightDetailSetting->nFillLight, pLightDetailData->m_LightInfo.HistogramGrey8BitCU, "
             "HISTOGRAM_SIZE, pLightDetailData->m_LightInfo.valleys )",
             m_LDInfoFillLight, "m_LDInfoFillLight"))
    return failed.hr;
  DebugMsg("[CLightDetailControl8] LDF GenerateEffectData end");
  return S_OK;
}
