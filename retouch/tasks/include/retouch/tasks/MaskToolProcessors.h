// The processors of the mask tools: the overlay that shows one mask over the
// image, and the internal task that makes every brush mask of the image
// before the tasks that use them run.
#pragma once

#include "retouch/effect/masks/MaskEffectAdjustment.h"
#include "retouch/tasks/MaskedProcessors.h"

class CSetShowMask : public CGlobalMaskEffectTaskProcessor {
 public:
  HRESULT Init(void* pEffect) override {
    m_pProcessor = static_cast<CMaskEffectAdjustment*>(pEffect);
    return S_OK;
  }
  int IsSupportInPlace() override { return m_pProcessor ? m_pProcessor->m_bSupportInPlace : 0; }
  HRESULT m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData, tagPixelBuffer& pixelBufferIn,
                          tagPixelBuffer& pixelBufferOut) override;
  // The overlay colour in the 16-bit working space; E_INVALIDARG for an
  // 8-bit colour of a space other than sRGB (0) or the working space (1).
  static HRESULT m_fnProPhotoMaskColor(const tagColorSpace& color, tagColorSpace& out);

  CMaskEffectAdjustment* m_pProcessor = nullptr;
};

class CInternalCreateBrush : public CGlobalMaskEffectTaskProcessor {
 public:
  int IsSupportInPlace() override { return 1; }
  COLOR_SPACE GetInputColorSpace() override;
  // Every brush of the image that no task draws itself.
  HRESULT m_fnGetMaskKey(std::vector<std::pair<int, int>>& keys, const CBaseTaskInfo* pTaskInfo) override;
  // Never equal, so the masks are made whenever the task is in the list.
  int m_fnIsEqualTask(const CBaseTaskInfo*, const CBaseTaskInfo*) override { return 0; }

 protected:
  using CGlobalMaskEffectTaskProcessor::m_fnPrepareTask;
  HRESULT m_fnPrepareTask(const PrepareInfo& prepare, const CBaseTaskInfo* pTaskInfo, const tagPixelBuffer& input,
                          BaseTaskData** ppTaskData) override;
};
