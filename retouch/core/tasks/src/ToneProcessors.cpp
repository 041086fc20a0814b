#include "ToneProcessors.h"

#include <new>

#include "RetouchAssert.h"
#include "RetouchDebug.h"

namespace {

// Builds or refreshes the record of one table effect: a record handed in is
// regenerated as it is; a new one is initialised first and discarded when
// its generation fails.
template <class TData, class TEffect>
HRESULT GenerateTableData(TEffect* pEffect, CBaseEffectSetting* pSetting, CBaseEffectData*& pData) {
  _ChkPtrRtn_(pSetting);
  if (pData) return pEffect->GenerateEffectData(pSetting, pData);
  TData* pEffectData = new (std::nothrow) TData();
  _ChkPtrRtnNoMemory_(pEffectData);
  HRESULT hr = pEffectData->InitEffectData();
  if (hr < 0)
    DebugMsg("[Assert] pEffectData->InitEffectData() , Error! (No return) hr=%x", static_cast<unsigned>(hr));
  else
    hr = pEffect->GenerateEffectData(pSetting, pEffectData);
  if (hr < 0) {
    delete pEffectData;
    return hr;
  }
  pData = pEffectData;
  return hr;
}

// The record of the data kind the pixel call expects, or null.
template <class TData>
TData* DataOf(BaseTaskData* pTaskData, int nKind) {
  CBaseEffectData* p = pTaskData->pEffectData;
  return p && p->nSettingID == nKind ? static_cast<TData*>(p) : nullptr;
}

template <class TSetting>
const TSetting* SettingOf(const CBaseTaskInfo* pTaskInfo) {
  return pTaskInfo->nSettingID == TSetting::kSettingID ? static_cast<const TSetting*>(pTaskInfo) : nullptr;
}

}  // namespace

HRESULT CSetLevel::Init(void* pEffect) {
  m_pProcessor = static_cast<CToneLevelControl*>(pEffect);
  return S_OK;
}

COLOR_SPACE CSetLevel::GetInputColorSpace() {
  return RetouchDebug::s_lEnableProPhotoRGB ? ROMMRGB_SPACE : sRGB_SPACE;
}

int CSetLevel::IsSupportInPlace() { return m_pProcessor ? m_pProcessor->m_bSupportInPlace : 0; }

int CSetLevel::IsNoEffect(const CBaseTaskInfo* pTaskInfo) {
  _ChkPtrRtnEx_(m_pProcessor, 1);
  if (!pTaskInfo) {
    DebugMsg("[Assert][_ChkPtrRtn_] pTaskInfo is nullptr!");
    return 3;
  }
  const CToneLevelSetting* pSetting = SettingOf<CToneLevelSetting>(pTaskInfo);
  if (!pSetting) return 0;
  const CToneLevelSetting copy(pSetting);
  return m_pProcessor->IsNoEffect(copy) ? 1 : 0;
}

int CSetLevel::IsEqualTask(const CBaseTaskInfo* pA, const CBaseTaskInfo* pB) {
  if (!pA || !pB) return 0;
  return pA->IsEqual(pB) ? 1 : 0;
}

HRESULT CSetLevel::GenerateEffectData(CBaseEffectSetting* pSetting, CBaseEffectData*& pData, int, int) {
  _ChkPtrRtn_(m_pProcessor);
  return GenerateTableData<CToneLevelData>(m_pProcessor, pSetting, pData);
}

HRESULT CSetLevel::m_fnProcessTask(const CBaseTaskInfo*, BaseTaskData* pTaskData, tagPixelBuffer& PixelBufferIn,
                                   tagPixelBuffer& pixelBufferOut) {
  DebugMsg("INTERFACE: %s%s", "CSetLevel::m_fnProcessTask", "() entry");
  _ChkPtrRtn_(m_pProcessor);
  _ChkPtrRtn_(pTaskData);
  CToneLevelData* pLevelData = DataOf<CToneLevelData>(pTaskData, CToneLevelSetting::kSettingID);
  _ChkHrRtn_(m_pProcessor->ApplyToneMapping( PixelBufferIn, pixelBufferOut, pLevelData ));
  DebugMsg("INTERFACE: %s%s", "CSetLevel::m_fnProcessTask", "() end");
  return S_OK;
}

int CSetLevelRGB::IsNoEffect(const CBaseTaskInfo* pTaskInfo) {
  _ChkPtrRtnEx_(m_pProcessor, 1);
  if (!pTaskInfo) {
    DebugMsg("[Assert][_ChkPtrRtn_] pTaskInfo is nullptr!");
    return 3;
  }
  const CToneLevelRGBSetting* pSetting = SettingOf<CToneLevelRGBSetting>(pTaskInfo);
  if (!pSetting) return 0;
  const CToneLevelRGBSetting copy(pSetting);
  return m_pProcessor->IsNoRGBEffect(copy) ? 1 : 0;
}

HRESULT CSetLevelRGB::GenerateEffectData(CBaseEffectSetting* pSetting, CBaseEffectData*& pData, int, int) {
  _ChkPtrRtn_(m_pProcessor);
  return GenerateTableData<CToneLevelRGBData>(m_pProcessor, pSetting, pData);
}

HRESULT CSetLevelRGB::m_fnProcessTask(const CBaseTaskInfo*, BaseTaskData* pTaskData, tagPixelBuffer& PixelBufferIn,
                                      tagPixelBuffer& pixelBufferOut) {
  DebugMsg("INTERFACE: %s%s", "CSetLevelRGB::m_fnProcessTask", "() entry");
  _ChkPtrRtn_(m_pProcessor);
  _ChkPtrRtn_(pTaskData);
  CToneLevelRGBData* pLevelRGBData = DataOf<CToneLevelRGBData>(pTaskData, CToneLevelRGBSetting::kSettingID);
  _ChkHrRtn_(m_pProcessor->ApplyToneRGBMapping( PixelBufferIn, pixelBufferOut, pLevelRGBData ));
  DebugMsg("INTERFACE: %s%s", "CSetLevelRGB::m_fnProcessTask", "() end");
  return S_OK;
}
