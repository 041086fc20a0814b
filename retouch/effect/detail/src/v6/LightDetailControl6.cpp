/*
 * Wraps the light-detail filter as an effect: one step turns the recovery and fill-light amounts
 * and the image's histogram data into two mapping tables, another runs the filter with them on a
 * region, on the host or the device. The control owns the tables, while the filter reads them
 * through two info structures whose addresses it gets in the constructor. GenerateEffectData
 * rewrites those shared tables, so it must be done before regions start to run.
 */
#include "retouch/effect/detail/LightDetailControl6.h"

#include <chrono>
#include <new>

#include "../LightDetailCommon.h"
#include "imaging/common/RetouchAssert.h"
#include "imaging/common/RetouchDebug.h"

// Allocation does not throw here: a failed one leaves a null pointer, which RunFilter answers with
// E_OUTOFMEMORY. The tables start as zeros.
CLightDetailFilterControl::CLightDetailFilterControl(const char* pszPrefix)
    : CBaseEffect(1, 1),
      m_pLDF(new (std::nothrow) CLightDetailFilter()),
      m_pszPrefix(pszPrefix),
      m_pnFillLightTable(new (std::nothrow) int[lightdetail::kTableSize]()),
      m_pnRecoveryTable(new (std::nothrow) int[lightdetail::kTableSize]()) {
  // The info structures only borrow the tables, and the filter holds the addresses of these two
  // members, so the control must stay where it is while the filter is in use.
  m_LDInfoFillLight.m_pnMappingTable = m_pnFillLightTable.get();
  m_LDInfoRecovery.m_pnMappingTable = m_pnRecoveryTable.get();
  // The settings are the same for every region: given once here, not
  // before each call, because several regions run at once on this filter.
  if (m_pLDF) {
    m_pLDF->m_fAlpha = 12.0f;
    m_pLDF->m_nIntensity = 4;
    m_pLDF->m_pLDInfoFillLight = &m_LDInfoFillLight;
    m_pLDF->m_pLDInfoRecovery = &m_LDInfoRecovery;
  }
}

CLightDetailFilterControl::~CLightDetailFilterControl() {
  // Members are destroyed after this body, so the borrowed pointers are cleared while the tables
  // still exist.
  m_LDInfoFillLight.m_pnMappingTable = nullptr;
  m_LDInfoRecovery.m_pnMappingTable = nullptr;
}

int CLightDetailFilterControl::GetNeighborSize(const CLightDetailSetting& setting) const {
  DebugMsg("%s LDF GetNeighborSize fResizeRatio  = %f ", m_pszPrefix, setting.fResizeRatio);
  // The border depends on the two amounts alone; the resize ratio is only logged.
  const int nNeighborSize = lightdetail::NeedsNoBorder(setting.nFillLight, setting.nRecovery) ? 0 : 2;
  DebugMsg("%s LDF GetNeighborSize nNeighborSize  = %d ", m_pszPrefix, nNeighborSize);
  return nNeighborSize;
}

HRESULT CLightDetailFilterControl::RunFilter(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst,
                                             bool bDevice) const {
  // The device form checks its device objects itself.
  if (!bDevice && !pixelBufferSrc.pBuffer) {
    DebugMsg("[Assert][_ChkPtrRtn_] pixelBufferSrc.pBuffer is nullptr!");
    return E_POINTER;
  }
  if (!bDevice && !pixelBufferDst.pBuffer) {
    DebugMsg("[Assert][_ChkPtrRtn_] pixelBufferDst.pBuffer is nullptr!");
    return E_POINTER;
  }
  const auto start = std::chrono::steady_clock::now();
  // Stands as the answer if the filter or either table could not be allocated.
  HRESULT hr = E_OUTOFMEMORY;
  if (m_pLDF && m_LDInfoFillLight.m_pnMappingTable && m_LDInfoRecovery.m_pnMappingTable)
    hr = bDevice ? m_pLDF->ApplyEffect_OCL(pixelBufferSrc, pixelBufferDst)
                 : m_pLDF->ApplyEffect(pixelBufferSrc, pixelBufferDst);
  // A render calls the filter once a region, early in its effect order: a
  // block kept for the next render (28 MB at 1.8 MP) would lie under this
  // render's later and larger steps. Blocks other regions hold stay theirs.
  if (m_pLDF) m_pLDF->m_pBlocks->Release();
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  DebugMsg("%s: %f ", "LDF Total Time : ", elapsed.count());
  return hr;
}

CLightDetailControl6::CLightDetailControl6() : CLightDetailFilterControlOf("[CLightDetailControl6]") {}

HRESULT CLightDetailControl6::GenerateEffectData(const CBaseEffectSetting* pSetting, CBaseEffectData* pEffectData) {
  DebugMsg("[CLightDetailControl6] LDF GenerateEffectData start");
  const CLightDetailSetting* pLight = nullptr;
  CLightDetailData6* pData = nullptr;
  const HRESULT hrKinds = DataOfKind(pSetting, pEffectData, pLight, pData);
  if (hrKinds < 0) return hrKinds;
  // Both adjusters get the same boundary and curve mode, so the two tables cover one value range.
  const int B = lightdetail::WorkingBoundary(), eMode = lightdetail::WorkingCurveMode();
  const tagLightInfo& info = pData->m_LightInfo;
  int n = 0;
  pData->m_RecoveryAdjuster.SetBoundary(B);
  pData->m_RecoveryAdjuster.SetCurveStrategy(eMode);
  pData->m_RecoveryAdjuster.SetRecovery(pLight->nRecovery, info.nFnv00[0], info.nFnv100[0], info.HistogramGrey8BitCU,
                                        HISTOGRAM_SIZE, info.valleys);
  // The table goes straight into the memory the filter reads; TableWritten is told its length n
  // only when that succeeded.
  if (pData->m_RecoveryAdjuster.GetMappingTable(m_LDInfoRecovery.m_pnMappingTable, n) >= 0)
    TableWritten(m_LDInfoRecovery, n);
  pData->m_FillLightAdjuster.SetBoundary(B);
  pData->m_FillLightAdjuster.SetCurveStrategy(eMode);
  pData->m_FillLightAdjuster.SetFillLight(pLight->nFillLight, info.nFnv00[0], info.nFnv100[0],
                                          info.HistogramGrey8BitCU, HISTOGRAM_SIZE, info.valleys);
  if (pData->m_FillLightAdjuster.GetMappingTable(m_LDInfoFillLight.m_pnMappingTable, n) >= 0)
    TableWritten(m_LDInfoFillLight, n);
  DebugMsg("[CLightDetailControl6] LDF GenerateEffectData end");
  return S_OK;
}
