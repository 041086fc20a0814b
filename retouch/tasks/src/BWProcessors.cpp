/*
 * Renders black and white, and the black-and-white tint, in two stages: GenerateEffectData turns a
 * setting into a data record, and m_fnProcessTask applies that record to each block. Plain black
 * and white is a single mapping pass, on the host or through OpenCL. The tint needs a mask as well
 * and runs two passes in a fixed order, the grey mapping first and the colouring over its result.
 */
#include "retouch/tasks/BWProcessors.h"

#include <new>

#include "ColourCalls.h"
#include "imaging/common/RetouchAssert.h"
#include "imaging/common/RetouchDebug.h"



// ---- black and white ----

HRESULT CSetBlackWhite::GenerateEffectData(CBaseEffectSetting* pSetting, CBaseEffectData*& pData, int, int) {
  // The two sizes are left unnamed because the record is made from the setting alone, so it does
  // not depend on the image's dimensions.
  return colourcalls::GenerateBandRecord<CBWData>(m_pProcessor, pSetting, pData);
}

// ProcessRecord gets the record's setting ID and the call to make as a lambda; the quoted text
// only names that call and has to be kept in step with it.
HRESULT CSetBlackWhite::m_fnProcessTask(const CBaseTaskInfo*, BaseTaskData* pTaskData, tagPixelBuffer& input,
                                        tagPixelBuffer& output) {
  return colourcalls::ProcessRecord<CBWData>(
      "CSetBlackWhite::m_fnProcessTask", m_pProcessor, pTaskData, CBWSetting::kSettingID,
      "m_pProcessor->ApplyBWMapping( PixelBufferIn, pixelBufferOut, pBWData )",
      [&](CBWData* pBWData) { return m_pProcessor->ApplyBWMapping(input, output, pBWData); });
}

// Differs from the host version in the engine call alone: the same record type and setting ID are
// used.
HRESULT CSetBlackWhiteOCL::m_fnProcessTask(const CBaseTaskInfo*, BaseTaskData* pTaskData, tagPixelBuffer& input,
                                           tagPixelBuffer& output) {
  return colourcalls::ProcessRecord<CBWData>(
      "CSetBlackWhiteOCL::m_fnProcessTask", m_pProcessor, pTaskData, CBWSetting::kSettingID,
      "m_pProcessor->ApplyBWMapping_OCL( PixelBufferIn, pixelBufferOut, "
      "pBWData )",
      [&](CBWData* pBWData) { return m_pProcessor->ApplyBWMapping_OCL(input, output, pBWData); });
}

// ---- tint ----

int CSetBWTint::IsNoEffect(const CBaseTaskInfo* pTaskInfo) {
  return NoEffectOf<CTintSetting>(m_pProcessor, pTaskInfo, &CHSVColorControl::IsBWTintNoEffect, SkipAnswers{1, 1});
}

HRESULT CSetBWTint::GenerateEffectData(CBaseEffectSetting* pSetting, CBaseEffectData*& pData, int, int) {
  return colourcalls::GenerateBandRecord<CTintData>(m_pProcessor, pSetting, pData);
}

HRESULT CSetBWTint::m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData, tagPixelBuffer& input,
                                    tagPixelBuffer& output) {
  static const char kName[] = "CSetBWTint::m_fnProcessTask";
  DebugMsg("INTERFACE: %s%s", kName, "() entry");
  _ChkPtrRtn_(m_pProcessor);
  _ChkPtrRtn_(pTaskData);
  _ChkPtrRtn_(pTaskInfo);
  const CTintSetting* pTintSetting = SettingOf<CTintSetting>(pTaskInfo);
  CTintData* pTintData = DataOf<CTintData>(pTaskData, CTintSetting::kSettingID);
  // The same task data must serve twice, as the carrier of the tint record and as the mask holder;
  // a cast that fails leaves null for the test below.
  const MaskTaskData* pMaskTaskData = dynamic_cast<const MaskTaskData*>(pTaskData);
  // Besides a missing mask: a task of another class or a record of another
  // kind would be read as tint fields it does not have.
  if (!pTintSetting || !pTintData || !pMaskTaskData || !pMaskTaskData->pMaskArray || pMaskTaskData->nMaskCount <= 0)
    return E_INVALIDARG;
  // Only the first mask is used, and both passes get it, so the mapping and the tint cover the
  // same area.
  tagBufferData mask = pMaskTaskData->pMaskArray[0];
  // A failed mapping or tint is answered, not only logged: the block would
  // pass as rendered with a picture neither step wrote.
  HRESULT hr = m_pProcessor->ApplyBWMapping(input, output, pTintData, mask);
  // Returning here also keeps the tint from colouring an output the mapping did not complete.
  if (hr < 0) {
    DebugMsg(
        "[Assert] m_pProcessor->ApplyBWMapping( pixelBufferIn, "
        "pixelBufferOut, pTintData, mask ) , Error! hr=%x",
        static_cast<unsigned>(hr));
    return hr;
  }
  // The tint colours the grey the first pass left in the output.
  hr = m_pProcessor->ApplyBWTint(output, output, mask, pTintSetting->RGB, pTintSetting->dAmount,
                                 pTintData->tintSatuation, pTintData->tintWeighting);
  return colourcalls::Finish(kName,
                "m_pProcessor->ApplyBWTint( pixelBufferIn, pixelBufferOut, "
                "mask, pTintSetting->RGB, "
                "pTintSetting->dAmount, pTintData->tintSatuation, "
                "pTintData->tintWeighting)",
                hr);
}
