// The masked defringe processor, for the global defringe and the one inside
// masks alike. The effect data is made from the whole source on a reduced
// copy; each block reads it at its own place in the rendered picture.
#pragma once

#include "retouch/effect/finishing/Defringe.h"
#include "retouch/tasks/MaskedProcessors.h"

// The block's place in the rendered picture and the render's scale, beside
// the masks of the block.
struct DefringeMaskTaskData : MaskTaskData {
  float ratio = 1.0f;
  tagVxRECT cur_roi = {};
};

// Without an effect object (the global identifier has none) the processor
// reports no effect, a margin of 1 and no in-place support, and refuses the
// effect data and the processing.
class CSetMaskDefringe : public CGlobalMaskEffectTaskProcessor {
 public:
  ~CSetMaskDefringe() override { m_pProcessor = nullptr; }
  HRESULT Init(void* pEffect) override {
    m_pProcessor = static_cast<CDefringe*>(pEffect);
    return S_OK;
  }
  using CBaseTaskProcessor::GenerateEffectData;
  // Made on the first call, recomputed on every later one.
  HRESULT GenerateEffectData(CBaseEffectSetting* p_base_setting, CBaseEffectData*& p_effect_data,
                             const tagBufferData& source) override;
  HRESULT GenerateEffectData(CBaseEffectSetting* p_base_setting, CBaseEffectData*& p_effect_data,
                             const tagBufferDataChunk& source) override;
  int IsSupportInPlace() override { return m_pProcessor && m_pProcessor->IsSupportInPlace() ? 1 : 0; }
  int IsNoEffect(const CBaseTaskInfo* p_task_info) override;
  int GetNeighborSize(const ImageSourceInfo& source, const CBaseTaskInfo* p_setting) override;
  COLOR_SPACE GetInputColorSpace() override { return ProPhotoSwitch(); }
  HRESULT m_fnProcessTask(const CBaseTaskInfo* p_task_info, BaseTaskData* p_task_data, tagPixelBuffer& p_buf_src,
                          tagPixelBuffer& p_buf_dst) override;

  CDefringe* m_pProcessor = nullptr;

 protected:
  using CGlobalMaskEffectTaskProcessor::m_fnPrepareTask;
  HRESULT m_fnPrepareTask(const PrepareInfo& prepare, const CBaseTaskInfo* pTaskInfo, const tagPixelBuffer& input,
                          BaseTaskData** ppTaskData) override;

 private:
  template <class TSource>
  HRESULT Generate(CBaseEffectSetting* p_base_setting, CBaseEffectData*& p_effect_data, const TSource& source);
};
