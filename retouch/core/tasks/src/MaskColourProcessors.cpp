#include "retouch/tasks/MaskColourProcessors.h"

#include "MaskedCalls.h"
#include "retouch/common/RetouchDebug.h"

template <class TEffect>
int CMaskWhiteBalanceProcessor<TEffect>::IsNoEffect(const CBaseTaskInfo* pTaskInfo) {
  return NoEffectOf<CMaskWBSettingArray>(
      m_pProcessor, pTaskInfo, [](const CMaskWBSettingArray& s) { return TEffect::IsNoEffect(s.vecWBMaskSetting); },
      SkipAnswers{1, 1});
}

template <class TEffect>
HRESULT CMaskWhiteBalanceProcessor<TEffect>::m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData,
                                                             tagPixelBuffer& pixelBufferIn,
                                                             tagPixelBuffer& pixelBufferOut) {
  return RunPerMaskCall<CMaskWBSettingArray>(
      __PRETTY_FUNCTION__, m_pProcessor, pTaskInfo, pTaskData,
      [](const CMaskWBSettingArray& s) { return s.vecWBMaskSetting.size(); },
      [&](const CMaskWBSettingArray& maskWB, const MaskTaskData& maskData) {
        const HRESULT hr = m_pProcessor->AdjustMaskWhiteBalance(pixelBufferIn, pixelBufferOut, maskData.pMaskArray,
                                                                maskWB.vecWBMaskSetting);
        if (hr < 0)
          DebugMsg("[Assert] m_pProcessor->AdjustMaskWhiteBalance( pixelBufferIn, pixelBufferOut, "
                   "pMaskTaskData->pMaskArray, pMaskWB->vecWBMaskSetting ) , Error! (No return) hr=%x",
                   static_cast<unsigned>(hr));
        return hr;
      });
}

template class CMaskWhiteBalanceProcessor<CMaskWhiteBalanceAdjuster>;
template class CMaskWhiteBalanceProcessor<CMaskWhiteBalanceAdjuster4>;

int CSetSaturationMask::IsNoEffect(const CBaseTaskInfo* pTaskInfo) {
  return NoEffectOf<CMaskSaturationSettingArray>(
      m_pProcessor, pTaskInfo,
      [](const CMaskSaturationSettingArray& s) { return CMaskSaturationAdjuster::IsNoEffect(s.vecMaskSaturationSetting); },
      SkipAnswers{1, 1});
}

HRESULT CSetSaturationMask::m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData,
                                            tagPixelBuffer& pixelBufferIn, tagPixelBuffer& pixelBufferOut) {
  return RunPerMaskCall<CMaskSaturationSettingArray>(
      "CSetSaturationMask::m_fnProcessTask", m_pProcessor, pTaskInfo, pTaskData,
      [](const CMaskSaturationSettingArray& s) { return s.vecMaskSaturationSetting.size(); },
      [&](const CMaskSaturationSettingArray& maskSaturation, const MaskTaskData& maskData) {
        const HRESULT hr = m_pProcessor->AdjustMaskSaturation(pixelBufferIn, pixelBufferOut, maskData.pMaskArray,
                                                              maskSaturation.vecMaskSaturationSetting);
        if (hr < 0)
          DebugMsg("[Assert] m_pProcessor->AdjustMaskSaturation( pixelBufferIn, pixelBufferOut, "
                   "pMaskTaskData->pMaskArray, pMaskSaturation->vecMaskSaturationSetting ) , Error! (No return) "
                   "hr=%x",
                   static_cast<unsigned>(hr));
        return hr;
      });
}
