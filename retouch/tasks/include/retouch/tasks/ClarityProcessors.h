// The clarity processors: each block's blurred copy (the blur mask) is made
// in the preparation, and the clarity amount is applied against it per
// region. The blur radius follows the whole image, so the block comes with a
// neighbourhood of a sixty-fourth of the image's shorter side.
#pragma once

#include "retouch/effect/detail/ClarityAdjuster.h"
#include "retouch/tasks/ProcessorKinds.h"

// The block's blur mask (four 16-bit channels, stride four times the width)
// and the rectangle it was prepared for. The mask is the task data's own
// only when the image's data cache did not supply it; a region's view owns
// nothing.
struct ClarityTaskData : BaseTaskData {
  ~ClarityTaskData() override;
  tagPixelBuffer blurMask;
  tagVxRECT rectProcess = {};
  bool bOwnsMask = false;
};

class CSetClarity : public CGlobalEffectTaskProcessor {
 public:
  HRESULT Init(void* pEffect) override {
    m_pProcessor = static_cast<CClarityAdjuster*>(pEffect);
    return S_OK;
  }
  int IsSupportInPlace() override { return m_pProcessor ? m_pProcessor->m_bSupportInPlace : 0; }
  COLOR_SPACE GetInputColorSpace() override { return ProPhotoSwitch(); }
  // 0, or any amount out of -100..100: nothing to do.
  int IsNoEffect(const CBaseTaskInfo* pTaskInfo) override;
  int IsEqualTask(const CBaseTaskInfo* pA, const CBaseTaskInfo* pB) override {
    return pA && pB && pA->IsEqual(pB) ? 1 : 0;
  }
  // The whole image's size decides, never the setting.
  int GetNeighborSize(const ImageSourceInfo& source, const CBaseTaskInfo* pTaskInfo) override;

  HRESULT m_fnROI_ConvertTaskData(const tagVxRECT& rect, BaseTaskData* pTaskData, BaseTaskData** ppOut) override;
  using CBaseTaskProcessor::m_fnPrepareTask;
  HRESULT m_fnPrepareTask(const PrepareInfo& prepare, const CBaseTaskInfo* pTaskInfo, const tagPixelBuffer& input,
                          BaseTaskData** ppTaskData) override;
  HRESULT m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData, tagPixelBuffer& input,
                          tagPixelBuffer& output) override;

  CClarityAdjuster* m_pProcessor = nullptr;
};

// The device form. Where the pipeline runs a whole block through the task
// list on the device it calls ProcessTask, which blurs and applies the
// clarity in one call in place on the block's device buffer; the set-up and
// do-task path stays the host's.
class CSetClarityOCL : public CSetClarity {
 public:
  HRESULT ProcessTask(const ImageSourceInfo& source, tagPixelBuffer& input, tagPixelBuffer& output,
                      const tagVxRECT& rect, const CBaseTaskInfo* pTaskInfo, BaseTaskData** ppTaskData,
                      CBaseEffectData* pEffectData, double* pdExeTime) override;
};
