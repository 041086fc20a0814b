/*
 * Adapts the colour-replace effect to the task interface: both methods take the generic task's
 * colour-replace setting and hand it to the effect object, which does the pixel work.
 */
#include "retouch/tasks/ColourProcessors.h"

#include "ColourCalls.h"
#include "retouch/common/RetouchAssert.h"
#include "retouch/common/RetouchDebug.h"

namespace {
// Without a task, or with a task of another class, nothing is rendered.
constexpr SkipAnswers kReplaceSkips{1, 1};
}  // namespace

int CSetColorReplace::IsNoEffect(const CBaseTaskInfo* pTaskInfo) {
  return NoEffectOf<CColorReplaceSetting>(m_pProcessor, pTaskInfo, &CColorReplace::IsNoEffect, kReplaceSkips);
}

HRESULT CSetColorReplace::m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData,
                                          tagPixelBuffer& input, tagPixelBuffer& output) {
  static const char kName[] = "CSetColorReplace::m_fnProcessTask";
  DebugMsg("INTERFACE: %s%s", kName, "() entry");
  _ChkPtrRtn_(m_pProcessor);
  _ChkPtrRtn_(pTaskData);
  _ChkPtrRtn_(pTaskInfo);
  const CColorReplaceSetting* pColorReplaceSetting = SettingOf<CColorReplaceSetting>(pTaskInfo);
  // A task that yields no colour-replace setting ends here with E_INVALIDARG, before the effect is
  // called, so this method leaves the output buffer as it was.
  if (!pColorReplaceSetting) return E_INVALIDARG;
  return colourcalls::Finish(
      kName, "m_pProcessor->ApplyColorReplace( PixelBufferIn, *pColorReplaceSetting, pixelBufferOut )",
      m_pProcessor->ApplyColorReplace(input, *pColorReplaceSetting, output));
}
