#include "MaskToneProcessors.h"

#include <new>

#include "RetouchAssert.h"
#include "RetouchDebug.h"

namespace {

COLOR_SPACE WorkingSpace() { return RetouchDebug::s_lEnableProPhotoRGB ? ROMMRGB_SPACE : sRGB_SPACE; }

// Builds the exposure tables of a task: a record handed in is reused (its
// tables are built once), a new one is made; fnGenerate then runs on it
// when given. A record made here is discarded when anything fails.
template <class TData, class Fn>
HRESULT PrepareExposureData(CBaseEffectSetting* pSetting, CBaseEffectData*& pData, Fn fnGenerate) {
  _ChkPtrRtn_(pSetting);
  TData* pEffectData = nullptr;
  bool bNew = false;
  if (pData) {
    pEffectData = dynamic_cast<TData*>(pData);
    if (!pEffectData) return E_INVALIDARG;
  } else {
    pEffectData = new (std::nothrow) TData();
    _ChkPtrRtnNoMemory_(pEffectData);
    bNew = true;
  }
  HRESULT hr = pEffectData->InitEffectData();
  if (hr < 0)
    DebugMsg("[Assert] pEffectData->InitEffectData() , Error! (No return) hr=%x", static_cast<unsigned>(hr));
  else
    hr = fnGenerate(pEffectData);
  if (hr < 0 && bNew) {
    delete pEffectData;
    pData = nullptr;
    return hr;
  }
  pData = pEffectData;
  return hr;
}

template <class TSetting>
const TSetting* SettingOf(const CBaseTaskInfo* pTaskInfo) {
  return pTaskInfo && pTaskInfo->nSettingID == TSetting::kSettingID ? static_cast<const TSetting*>(pTaskInfo)
                                                                     : nullptr;
}

template <class TData>
TData* DataOf(BaseTaskData* pTaskData) {
  return pTaskData ? dynamic_cast<TData*>(pTaskData->pEffectData) : nullptr;
}

template <bool bOCL, class TEffect, class TData>
HRESULT CallExposure(TEffect* pEffect, tagPixelBuffer& in, tagPixelBuffer& out, double dExposure,
                     const tagBufferData* pMaskArray, const std::vector<double>& vecExposure, TData* pData) {
  if constexpr (bOCL) {
    return pEffect->AdjustExposure_OCL(in, out, dExposure, pMaskArray, vecExposure, pData);
  } else {
    return pEffect->AdjustExposure(in, out, dExposure, pMaskArray, vecExposure, pData);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Exposure through masks

template <class TEffect, class TData, bool bOCL>
COLOR_SPACE CExposureMaskProcessor<TEffect, TData, bOCL>::GetInputColorSpace() {
  return WorkingSpace();
}

template <class TEffect, class TData, bool bOCL>
int CExposureMaskProcessor<TEffect, TData, bOCL>::IsNoEffect(const CBaseTaskInfo* pTaskInfo) {
  _ChkPtrRtnEx_(m_pProcessor, 1);
  _ChkPtrRtnEx_(pTaskInfo, 1);
  const CExposureSetting* pSetting = SettingOf<CExposureSetting>(pTaskInfo);
  if (!pSetting) return 1;
  return m_pProcessor->IsNoEffect(pSetting->dExposure, pSetting->vecExposure, pSetting->dCameraCorrectExposure)
             ? 1
             : 0;
}

template <class TEffect, class TData, bool bOCL>
HRESULT CExposureMaskProcessor<TEffect, TData, bOCL>::GenerateEffectData(CBaseEffectSetting* pSetting,
                                                                          CBaseEffectData*& pData, int, int) {
  _ChkPtrRtn_(m_pProcessor);
  return PrepareExposureData<TData>(pSetting, pData, [&](TData* pEffectData) {
    return m_pProcessor->GenerateEffectData(pSetting, pEffectData);
  });
}

template <class TEffect, class TData, bool bOCL>
HRESULT CExposureMaskProcessor<TEffect, TData, bOCL>::m_fnProcessTask(const CBaseTaskInfo* pTaskInfo,
                                                                       BaseTaskData* pTaskData,
                                                                       tagPixelBuffer& pixelBufferIn,
                                                                       tagPixelBuffer& pixelBufferOut) {
  DebugMsg("INTERFACE: %s%s", __PRETTY_FUNCTION__, "() entry");
  _ChkPtrRtn_(m_pProcessor);
  _ChkPtrRtn_(pTaskData);
  _ChkPtrRtn_(pTaskInfo);
  const CExposureSetting* pExposureSetting = SettingOf<CExposureSetting>(pTaskInfo);
  auto* pMaskTaskData = dynamic_cast<MaskTaskData*>(pTaskData);
  if (!pExposureSetting || !pMaskTaskData) return E_INVALIDARG;
  if (pMaskTaskData->nMaskCount != static_cast<int>(pExposureSetting->vecExposure.size())) return E_INVALIDARG;
  TData* pExposureData = DataOf<TData>(pTaskData);
  const double dAppendExposure = pExposureSetting->dExposure + pExposureSetting->dCameraCorrectExposure;
  const HRESULT hr = CallExposure<bOCL>(m_pProcessor, pixelBufferIn, pixelBufferOut, dAppendExposure,
                                        pMaskTaskData->pMaskArray, pExposureSetting->vecExposure, pExposureData);
  if (hr < 0) {
    if (bOCL)
      DebugMsg("[Assert] m_pProcessor->AdjustExposure_OCL( pixelBufferIn, pixelBufferOut, dAppendExposure, "
               "pMaskTaskData->pMaskArray, pExposureSetting->vecExposure, pExposureData ) , Error! (No return) "
               "hr=%x",
               static_cast<unsigned>(hr));
    else
      DebugMsg("[Assert] m_pProcessor->AdjustExposure( pixelBufferIn, pixelBufferOut, dAppendExposure, "
               "pMaskTaskData->pMaskArray, pExposureSetting->vecExposure, pExposureData ) , Error! (No return) "
               "hr=%x",
               static_cast<unsigned>(hr));
  }
  DebugMsg("INTERFACE: %s%s", __PRETTY_FUNCTION__, "() end");
  return hr;
}

template class CExposureMaskProcessor<CMaskExposureAdjuster, CExposureData, false>;
template class CExposureMaskProcessor<CMaskExposureAdjuster6, CExposureData, false>;
template class CExposureMaskProcessor<CMaskExposureAdjuster6, CExposureData, true>;
template class CExposureMaskProcessor<CMaskExposureAdjuster8, CExposureData8, false>;
template class CExposureMaskProcessor<CMaskExposureAdjuster8, CExposureData8, true>;

// ---------------------------------------------------------------------------
// Camera-correction exposure

template <class TEffect, class TData, bool bOCL>
COLOR_SPACE CCameraCorrectExpProcessor<TEffect, TData, bOCL>::GetInputColorSpace() {
  return WorkingSpace();
}

template <class TEffect, class TData, bool bOCL>
int CCameraCorrectExpProcessor<TEffect, TData, bOCL>::IsNoEffect(const CBaseTaskInfo* pTaskInfo) {
  _ChkPtrRtnEx_(m_pProcessor, 1);
  _ChkPtrRtnEx_(pTaskInfo, 1);
  const CCameraCorrectExpSetting* pSetting = SettingOf<CCameraCorrectExpSetting>(pTaskInfo);
  if (!pSetting) return 1;
  return pSetting->dExposure == 0.0 ? 1 : 0;
}

template <class TEffect, class TData, bool bOCL>
HRESULT CCameraCorrectExpProcessor<TEffect, TData, bOCL>::GenerateEffectData(CBaseEffectSetting* pSetting,
                                                                              CBaseEffectData*& pData, int, int) {
  // The exposure travels with each block call: the tables are all the
  // record needs.
  return PrepareExposureData<TData>(pSetting, pData, [](TData*) { return S_OK; });
}

template <class TEffect, class TData, bool bOCL>
HRESULT CCameraCorrectExpProcessor<TEffect, TData, bOCL>::m_fnProcessTask(const CBaseTaskInfo* pTaskInfo,
                                                                           BaseTaskData* pTaskData,
                                                                           tagPixelBuffer& pixelBufferIn,
                                                                           tagPixelBuffer& pixelBufferOut) {
  DebugMsg("INTERFACE: %s%s", __PRETTY_FUNCTION__, "() entry");
  _ChkPtrRtn_(m_pProcessor);
  _ChkPtrRtn_(pTaskData);
  _ChkPtrRtn_(pTaskInfo);
  const CCameraCorrectExpSetting* pExposureSetting = SettingOf<CCameraCorrectExpSetting>(pTaskInfo);
  if (!pExposureSetting) return E_INVALIDARG;
  const std::vector<double> vecExposure;
  TData* pExposureData = DataOf<TData>(pTaskData);
  const HRESULT hr = CallExposure<bOCL>(m_pProcessor, pixelBufferIn, pixelBufferOut, pExposureSetting->dExposure,
                                        nullptr, vecExposure, pExposureData);
  if (hr < 0) {
    if (bOCL)
      DebugMsg("[Assert] m_pProcessor->AdjustExposure_OCL( pixelBufferIn, pixelBufferOut, "
               "pExposureSetting->dExposure, NULL, vecExposure, pExposureData ) , Error! (No return) hr=%x",
               static_cast<unsigned>(hr));
    else
      DebugMsg("[Assert] m_pProcessor->AdjustExposure( pixelBufferIn, pixelBufferOut, pExposureSetting->dExposure, "
               "NULL, vecExposure, pExposureData ) , Error! (No return) hr=%x",
               static_cast<unsigned>(hr));
  }
  DebugMsg("INTERFACE: %s%s", __PRETTY_FUNCTION__, "() end");
  return hr;
}

template class CCameraCorrectExpProcessor<CMaskExposureAdjuster6, CExposureData, false>;
template class CCameraCorrectExpProcessor<CMaskExposureAdjuster6, CExposureData, true>;
template class CCameraCorrectExpProcessor<CMaskExposureAdjuster8, CExposureData8, false>;
template class CCameraCorrectExpProcessor<CMaskExposureAdjuster8, CExposureData8, true>;
