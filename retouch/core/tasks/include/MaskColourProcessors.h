// The processors of the masked colour family: white balance (two effect
// versions) and saturation through masks. Each holds its effect object,
// which it does not own, checks the task's masks against its per-mask
// settings and hands both to the effect.
#pragma once

#include "retouch/Effect/masks/MaskSaturationAdjuster.h"
#include "retouch/Effect/masks/MaskWhiteBalanceAdjuster.h"
#include "retouch/tasks/MaskToneProcessors.h"

// Both versions read the list as the version-3 class: the two share the
// setting number, so the cast must not assume the version-4 one.
template <class TEffect>
class CMaskWhiteBalanceProcessor : public CMaskToneFamilyProcessor<TEffect> {
 public:
  using CMaskToneFamilyProcessor<TEffect>::m_pProcessor;
  int IsNoEffect(const CBaseTaskInfo* pTaskInfo) override;
  HRESULT m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData, tagPixelBuffer& pixelBufferIn,
                          tagPixelBuffer& pixelBufferOut) override;
};

class CSetWhiteBalanceMask : public CMaskWhiteBalanceProcessor<CMaskWhiteBalanceAdjuster> {};
class CSetWhiteBalanceMask4 : public CMaskWhiteBalanceProcessor<CMaskWhiteBalanceAdjuster4> {};

class CSetSaturationMask : public CMaskToneFamilyProcessor<CMaskSaturationAdjuster> {
 public:
  int IsNoEffect(const CBaseTaskInfo* pTaskInfo) override;
  HRESULT m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData, tagPixelBuffer& pixelBufferIn,
                          tagPixelBuffer& pixelBufferOut) override;
};
