#include "retouch/tasks/HslProcessors.h"

#include <new>

#include "retouch/common/RetouchAssert.h"
#include "retouch/common/RetouchDebug.h"

namespace {

// Without a task, or with a task of another class, nothing is rendered.
constexpr SkipAnswers kColourSkips{1, 1};

// One block through the effect, with the entry and end lines; a failure is
// logged as the call's text and returned. fnCall gets the task's setting.
template <class TSetting, class TEffect, class FCall>
HRESULT ProcessSetting(const char* pszName, const TEffect* m_pProcessor, const CBaseTaskInfo* pTaskInfo,
                       const char* pszCall, FCall fnCall) {
  DebugMsg("INTERFACE: %s%s", pszName, "() entry");
  _ChkPtrRtn_(m_pProcessor);
  _ChkPtrRtn_(pTaskInfo);
  const TSetting* pSetting = SettingOf<TSetting>(pTaskInfo);
  if (!pSetting) return E_INVALIDARG;
  const HRESULT hr = fnCall(*pSetting);
  if (hr < 0) {
    DebugMsg("[Assert] %s , Error! hr=%x", pszCall, static_cast<unsigned>(hr));
    return hr;
  }
  DebugMsg("INTERFACE: %s%s", pszName, "() end");
  return S_OK;
}

}  // namespace

// ---- HSL ----

int CSetHSLColor::IsNoEffect(const CBaseTaskInfo* pTaskInfo) {
  return NoEffectOf<CHSVSetting>(
      m_pProcessor, pTaskInfo,
      [](const CHSVSetting& s) {
        const CHSVSetting copy(&s);
        return CHSVColorControl::IsNoEffect(copy);
      },
      kColourSkips);
}

HRESULT CSetHSLColor::GenerateEffectData(CBaseEffectSetting* pSetting, CBaseEffectData*& pData, int, int) {
  _ChkPtrRtn_(pSetting);
  _ChkPtrRtn_(m_pProcessor);
  if (pData) return m_pProcessor->GenerateEffectData(pSetting, pData);
  CHSVData* pEffectData = new (std::nothrow) CHSVData();
  _ChkPtrRtnNoMemory_(pEffectData);
  HRESULT hr = pEffectData->InitEffectData();
  if (hr < 0)
    DebugMsg("[Assert] pEffectData->InitEffectData() , Error! (No return) hr=%x", static_cast<unsigned>(hr));
  else
    hr = m_pProcessor->GenerateEffectData(pSetting, pEffectData);
  if (hr < 0) {
    delete pEffectData;
    return hr;
  }
  pData = pEffectData;
  return hr;
}

HRESULT CSetHSLColor::m_fnProcessTask(const CBaseTaskInfo*, BaseTaskData* pTaskData, tagPixelBuffer& input,
                                      tagPixelBuffer& output) {
  DebugMsg("INTERFACE: %s%s", "CSetHSLColor::m_fnProcessTask", "() entry");
  _ChkPtrRtn_(m_pProcessor);
  _ChkPtrRtn_(pTaskData);
  CHSVData* pHSVData = DataOf<CHSVData>(pTaskData, CHSVSetting::kSettingID);
  const HRESULT hr = m_pProcessor->ApplyHSVMapping(input, output, pHSVData);
  if (hr < 0) {
    DebugMsg("[Assert] m_pProcessor->ApplyHSVMapping( PixelBufferIn, pixelBufferOut, pHSVData ) , Error! hr=%x",
             static_cast<unsigned>(hr));
    return hr;
  }
  DebugMsg("INTERFACE: %s%s", "CSetHSLColor::m_fnProcessTask", "() end");
  return S_OK;
}

// ---- hue shift ----

int CSetHueShift::IsNoEffect(const CBaseTaskInfo* pTaskInfo) {
  return NoEffectOf<CHueShiftSetting>(m_pProcessor, pTaskInfo, &CHSVColorControl::IsHueShiftNoEffect, kColourSkips);
}

HRESULT CSetHueShift::m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData*, tagPixelBuffer& input,
                                      tagPixelBuffer& output) {
  return ProcessSetting<CHueShiftSetting>(
      "CSetHueShift::m_fnProcessTask", m_pProcessor, pTaskInfo,
      "m_pProcessor->ApplyHueShift( PixelBufferIn, pixelBufferOut, *pHueShiftSetting )",
      [&](const CHueShiftSetting& s) { return m_pProcessor->ApplyHueShift(input, output, s); });
}

// ---- saturation ----

int CSetSaturation::IsNoEffect(const CBaseTaskInfo* pTaskInfo) {
  return NoEffectOf<CSaturationSetting>(m_pProcessor, pTaskInfo, &CSaturationControl::IsNoEffect, kColourSkips);
}

HRESULT CSetSaturation::m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData*, tagPixelBuffer& input,
                                        tagPixelBuffer& output) {
  return ProcessSetting<CSaturationSetting>(
      "CSetSaturation::m_fnProcessTask", m_pProcessor, pTaskInfo,
      "m_pProcessor->SetSaturationEffect( PixelBufferIn, pixelBufferOut, *pSaturationSetting )",
      [&](const CSaturationSetting& s) { return m_pProcessor->SetSaturationEffect(input, output, s); });
}

HRESULT CSetSaturationOCL::m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData*, tagPixelBuffer& input,
                                           tagPixelBuffer& output) {
  return ProcessSetting<CSaturationSetting>(
      "CSetSaturationOCL::m_fnProcessTask", m_pProcessor, pTaskInfo,
      "m_pProcessor->SetSaturationEffect_OCL( PixelBufferIn, pixelBufferOut, *pSaturationSetting )",
      [&](const CSaturationSetting& s) { return m_pProcessor->SetSaturationEffect_OCL(input, output, s); });
}
