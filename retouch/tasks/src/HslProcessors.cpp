#include "retouch/tasks/HslProcessors.h"

#include <new>

#include "ColourCalls.h"
#include "imaging/common/RetouchAssert.h"
#include "imaging/common/RetouchDebug.h"


namespace {

// Without a task, or with a task of another class, nothing is rendered.
constexpr SkipAnswers kColourSkips{1, 1};
// The HSL test logs a missing task as an operation's pointer check.
constexpr SkipAnswers kHslSkips{1, 1, true};

// One block of a processor that reads its setting from the task.
template <class TSetting, class TEffect, class FCall>
HRESULT ProcessSetting(const char* pszName, const TEffect* m_pProcessor, const CBaseTaskInfo* pTaskInfo,
                       const char* pszCall, FCall fnCall) {
  DebugMsg("INTERFACE: %s%s", pszName, "() entry");
  _ChkPtrRtn_(m_pProcessor);
  _ChkPtrRtn_(pTaskInfo);
  // A task of another class is refused rather than read as this setting.
  const TSetting* pSetting = SettingOf<TSetting>(pTaskInfo);
  if (!pSetting) return E_INVALIDARG;
  return colourcalls::Finish(pszName, pszCall, fnCall(*pSetting));
}

// The HSL record: one handed in is regenerated in place; a new one is
// initialised first and discarded when that or its generation fails. The
// device form initialises the device tables of every record, reused or new.
HRESULT GenerateHSVRecord(CHSVColorControl* pEffect, CBaseEffectSetting* pSetting, CBaseEffectData*& pData,
                          bool bDevice) {
  _ChkPtrRtn_(pSetting);
  // A processor not yet given its effect object has nothing to fill the
  // record with: refused instead of called through null.
  _ChkPtrRtn_(pEffect);
  const bool bReused = pData != nullptr;
  CBaseEffectData* pEffectData = bReused ? pData : new (std::nothrow) CHSVData();
  _ChkPtrRtnNoMemory_(pEffectData);
  HRESULT hr = S_OK;
  if (!bReused) {
    hr = pEffectData->InitEffectData();
    if (hr < 0)
      DebugMsg("[Assert] pEffectData->InitEffectData() , Error! (No return) hr=%x", static_cast<unsigned>(hr));
  }
  if (hr >= 0 && bDevice) {
    hr = pEffectData->InitEffectData_OCL();
    if (hr < 0)
      DebugMsg("[Assert] pEffectData->InitEffectData_OCL() , Error! (No return) hr=%x", static_cast<unsigned>(hr));
  }
  if (hr >= 0)
    hr = bDevice ? pEffect->GenerateEffectData_OCL(pSetting, pEffectData)
                 : pEffect->GenerateEffectData(pSetting, pEffectData);
  if (hr < 0 && !bReused) {
    delete pEffectData;
    return hr;
  }
  pData = pEffectData;
  return hr;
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
      kHslSkips);
}

HRESULT CSetHSLColor::GenerateEffectData(CBaseEffectSetting* pSetting, CBaseEffectData*& pData, int, int) {
  return GenerateHSVRecord(m_pProcessor, pSetting, pData, false);
}

HRESULT CSetHSLColorOCL::GenerateEffectData(CBaseEffectSetting* pSetting, CBaseEffectData*& pData, int, int) {
  return GenerateHSVRecord(m_pProcessor, pSetting, pData, true);
}

HRESULT CSetHSLColor::m_fnProcessTask(const CBaseTaskInfo*, BaseTaskData* pTaskData, tagPixelBuffer& input,
                                      tagPixelBuffer& output) {
  return colourcalls::ProcessRecord<CHSVData>(
      "CSetHSLColor::m_fnProcessTask", m_pProcessor, pTaskData, CHSVSetting::kSettingID,
      "m_pProcessor->ApplyHSVMapping( PixelBufferIn, pixelBufferOut, pHSVData )",
      [&](CHSVData* pHSVData) { return m_pProcessor->ApplyHSVMapping(input, output, pHSVData); });
}

HRESULT CSetHSLColorOCL::m_fnProcessTask(const CBaseTaskInfo*, BaseTaskData* pTaskData, tagPixelBuffer& input,
                                         tagPixelBuffer& output) {
  return colourcalls::ProcessRecord<CHSVData>(
      "CSetHSLColorOCL::m_fnProcessTask", m_pProcessor, pTaskData, CHSVSetting::kSettingID,
      "m_pProcessor->ApplyHSVMapping_OCL( PixelBufferIn, pixelBufferOut, pHSVData )",
      [&](CHSVData* pHSVData) { return m_pProcessor->ApplyHSVMapping_OCL(input, output, pHSVData); });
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
