/*
 * Runs the white-balance step on one pixel block at a time. A skip test tells whether the step
 * would change anything, GenerateEffectData turns the setting into a CWhiteBalanceData record, and
 * the pixel call finds that record in the task data and hands it to the effect's matrix multiply.
 * The host template and the OCL class go through one shared helper, so their pixel calls differ in
 * the names they pass and the effect method they run.
 */
#include "retouch/tasks/WhiteBalanceProcessors.h"

#include <type_traits>

#include "imaging/common/RetouchAssert.h"
#include "imaging/common/RetouchDebug.h"
#include "retouch/tasks/ProcessorSteps.h"

namespace {

// Only blocks of the working space are served.
template <class TEffect, class FPass>
HRESULT ProcessWhiteBalance(const char* pszName, const TEffect* m_pProcessor, BaseTaskData* pTaskData,
                            const tagPixelBuffer& PixelBufferIn, const char* pszCall, FPass fnPass) {
  // Both lambdas are handed over unrun and capture by reference, so they are valid only until this
  // call returns.
  return ProcessBlock(
      pszName, m_pProcessor, pTaskData, pszCall,
      [&] { return fnPass(DataOf<CWhiteBalanceData>(pTaskData, CWhiteBalanceSetting::kSettingID)); },
      [&] { return PixelBufferIn.eColorSpace == ROMMRGB_SPACE ? S_OK : E_NOTIMPL; });
}

}  // namespace

template <class TEffect>
int WhiteBalanceProcessor<TEffect>::IsNoEffect(const CBaseTaskInfo* pTaskInfo) {
  return NoEffectOf<CWhiteBalanceSetting>(m_pProcessor, pTaskInfo,
                                          [this](const CWhiteBalanceSetting& s) {
                                            // The effect judges a local copy that dies with this
                                            // lambda, so it must not keep a reference to it.
                                            const CWhiteBalanceSetting copy(&s);
                                            return m_pProcessor->IsNoEffect(copy);
                                          },
                                          SkipAnswers{1, 1, true});
}

template <class TEffect>
HRESULT WhiteBalanceProcessor<TEffect>::GenerateEffectData(CBaseEffectSetting* pSetting, CBaseEffectData*& pData,
                                                           int, int) {
  // The two unnamed size arguments are ignored: the record does not depend on the picture's
  // dimensions.
  return GenerateRecord(m_pProcessor, pSetting, pData, &MakeRecord<CWhiteBalanceData>, kInitEvery);
}

template <class TEffect>
HRESULT WhiteBalanceProcessor<TEffect>::m_fnProcessTask(const CBaseTaskInfo*, BaseTaskData* pTaskData,
                                                        tagPixelBuffer& PixelBufferIn,
                                                        tagPixelBuffer& pixelBufferOut) {
  // The name is chosen at compile time; an effect class other than CColorTemperature4 gets the
  // CSetWhiteBalance name.
  return ProcessWhiteBalance(
      std::is_same_v<TEffect, CColorTemperature4> ? "CSetWhiteBalance4::m_fnProcessTask"
                                                   : "CSetWhiteBalance::m_fnProcessTask",
      m_pProcessor, pTaskData, PixelBufferIn,
      "m_pProcessor->TemperatureMatrixMultiplyProPhotoRGB( PixelBufferIn, pixelBufferOut, pWBData )",
      [&](CWhiteBalanceData* pWBData) {
        return m_pProcessor->TemperatureMatrixMultiplyProPhotoRGB(PixelBufferIn, pixelBufferOut, pWBData);
      });
}

// The template's members are defined in this source file, so a further effect class needs its own
// instantiation here to link.
template class WhiteBalanceProcessor<CColorTemperature>;
template class WhiteBalanceProcessor<CColorTemperature4>;

HRESULT CSetWhiteBalance4OCL::m_fnProcessTask(const CBaseTaskInfo*, BaseTaskData* pTaskData,
                                              tagPixelBuffer& PixelBufferIn, tagPixelBuffer& pixelBufferOut) {
  return ProcessWhiteBalance(
      "CSetWhiteBalance4OCL::m_fnProcessTask", m_pProcessor, pTaskData, PixelBufferIn,
      "m_pProcessor->TemperatureMatrixMultiplyProPhotoRGB_OCL( PixelBufferIn, pixelBufferOut, pWBData )",
      [&](CWhiteBalanceData* pWBData) {
        return m_pProcessor->TemperatureMatrixMultiplyProPhotoRGB_OCL(PixelBufferIn, pixelBufferOut, pWBData);
      });
}
