/*
 * Turns a recovery and a fill-light amount into two mapping tables, then runs the shared filter on
 * the host or the device. GenerateEffectData drives the record's two adjusters with the picture's
 * histogram and valleys, and stores their tables in this control, not in the record. It must
 * therefore run before either SetLDFEffect call, and a new generation replaces the tables of the
 * one before.
 */
#include "../LightDetailCommon.h"
#include "retouch/Effect/detail/LightDetailControl6.h"
#include "retouch/common/RetouchAssert.h"
#include "retouch/common/RetouchDebug.h"

using namespace lightdetail;

CLightDetailControl8::CLightDetailControl8() : CLightDetailFilterControl("[CLightDetailControl8]") {}

HRESULT CLightDetailControl8::GenerateEffectData(const CBaseEffectSetting* pSetting, CBaseEffectData* pEffectData) {
  DebugMsg("[CLightDetailControl8] LDF GenerateEffectData start");
  const CLightDetailSetting* pLightDetailSetting = nullptr;
  CLightDetailData8* pLightDetailData = nullptr;
  // Yields both arguments as their concrete types. A negative result is returned before any
  // adjuster is touched.
  const HRESULT hrKinds = DataOfKind(pSetting, pEffectData, pLightDetailSetting, pLightDetailData);
  if (hrKinds < 0) return hrKinds;
  // Both adjusters get the same boundary and curve mode, so the two tables share one scale.
  const int nChannelBoundary = WorkingBoundary(), eCMode = WorkingCurveMode();
  const tagLightInfo& info = pLightDetailData->m_LightInfo;
  int size = 0;
  CRecoveryAdjuster8& recovery = pLightDetailData->m_RecoveryAdjuster;
  CFillLightAdjuster8& fill = pLightDetailData->m_FillLightAdjuster;
  HRESULT hr = S_OK;
  // The first failing call ends the generation with its message and code.
  const auto failed = [&hr](HRESULT hrCall, const char* pszCall) {
    // Keeps the code in hr for the return below. Only negative codes count as failures, so a
    // positive success code lets the chain go on.
    hr = hrCall;
    if (hr >= 0) return false;
    DebugMsg("[Assert] %s , Error! hr=%x", pszCall, static_cast<unsigned>(hr));
    return true;
  };
  // The || chain runs left to right and stops at the first failure. The order matters: boundary
  // and curve mode are set before the amount, and the table is fetched last.
  if (failed(recovery.SetBoundary(nChannelBoundary), "pLightDetailData->m_RecoveryAdjuster.SetBoundary( nChannelBoundary )") ||
      failed(recovery.SetCurveStrategy(eCMode), "pLightDetailData->m_RecoveryAdjuster.SetCurveStrategy( eCMode )") ||
      failed(recovery.SetRecovery(pLightDetailSetting->nRecovery, info.HistogramGrey8BitCU, HISTOGRAM_SIZE, info.valleys),
             "pLightDetailData->m_RecoveryAdjuster.SetRecovery( pLightDetailSetting->nRecovery, "
             "pLightDetailData->m_LightInfo.HistogramGrey8BitCU, HISTOGRAM_SIZE, pLightDetailData->m_LightInfo.valleys)") ||
      failed(recovery.GetMappingTable(m_LDInfoRecovery.m_pnMappingTable, size),
             "pLightDetailData->m_RecoveryAdjuster.GetMappingTable( m_LDInfoRecovery.m_pnMappingTable, size )"))
    return hr;
  // Reached only when the table was fetched, with the size that call gave. If the fill-light half
  // fails later, the recovery table has already been replaced.
  TableWritten(m_LDInfoRecovery, size);
  if (failed(fill.SetBoundary(nChannelBoundary), "pLightDetailData->m_FillLightAdjuster.SetBoundary( nChannelBoundary )") ||
      failed(fill.SetCurveStrategy(eCMode), "pLightDetailData->m_FillLightAdjuster.SetCurveStrategy( eCMode )") ||
      failed(fill.SetFillLight(pLightDetailSetting->nFillLight, info.HistogramGrey8BitCU, HISTOGRAM_SIZE, info.valleys),
             "pLightDetailData->m_FillLightAdjuster.SetFillLight( pLightDetailSetting->nFillLight, "
             "pLightDetailData->m_LightInfo.HistogramGrey8BitCU, HISTOGRAM_SIZE, pLightDetailData->m_LightInfo.valleys )") ||
      failed(fill.GetMappingTable(m_LDInfoFillLight.m_pnMappingTable, size),
             "pLightDetailData->m_FillLightAdjuster.GetMappingTable( m_LDInfoFillLight.m_pnMappingTable, size )"))
    return hr;
  // size was overwritten by the second fetch, so it now belongs to the fill-light table.
  TableWritten(m_LDInfoFillLight, size);
  DebugMsg("[CLightDetailControl8] LDF GenerateEffectData end");
  return S_OK;
}

HRESULT CLightDetailControl8::SetLDFEffect(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst,
                                           CLightDetailData8*) const {
  // The record is not used here, because the tables are already in this object.
  return RunFilter(pixelBufferSrc, pixelBufferDst, false);
}

HRESULT CLightDetailControl8::SetLDFEffect_OCL(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst,
                                               CLightDetailData8*) const {
  // Differs from the host call only in the flag, so both work from the same generated tables.
  return RunFilter(pixelBufferSrc, pixelBufferDst, true);
}
