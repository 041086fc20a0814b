// The dehaze processor. The picture's statistics (atmospheric light, sky and
// haze maps on a reduced copy) are the effect data, made once per source;
// each block's preparation restores the block from them, and the amount only
// weighs that restored block against the input when the block is processed.
#pragma once

#include "retouch/effect/finishing/Dehaze.h"
#include "retouch/tasks/ProcessorKinds.h"

// The block's restored pixels (four 16-bit channels, stride four times the
// width) and its refined haze map (one channel, stride the width). Both are
// the image's data cache's when it supplied them (it keeps them between
// renders); otherwise the preparation allocates them and the task data
// frees them. A region's view owns nothing.
struct DehazeTaskData : BaseTaskData {
  ~DehazeTaskData() override;
  tagPixelBuffer dehazeBuf;
  tagPixelBuffer hazeMask;
  tagVxRECT rectProcess = {};
  bool bOwnsBuffers = false;
};

class CSetDehaze : public CGlobalEffectTaskProcessor {
 public:
  ~CSetDehaze() override { m_pProcessor = nullptr; }
  HRESULT Init(void* pEffect) override {
    m_pProcessor = static_cast<CDehaze*>(pEffect);
    return S_OK;
  }
  using CBaseTaskProcessor::GenerateEffectData;
  HRESULT GenerateEffectData(CBaseEffectSetting* pSetting, CBaseEffectData*& pData,
                             const tagBufferData& source) override;
  HRESULT GenerateEffectData(CBaseEffectSetting* pSetting, CBaseEffectData*& pData,
                             const tagBufferDataChunk& source) override;
  int IsSupportInPlace() override { return m_pProcessor ? m_pProcessor->m_bSupportInPlace : 0; }
  COLOR_SPACE GetInputColorSpace() override { return ProPhotoSwitch(); }
  // 0, or any amount out of -100..100: nothing to do.
  int IsNoEffect(const CBaseTaskInfo* pTaskInfo) override;
  int IsEqualTask(const CBaseTaskInfo* pA, const CBaseTaskInfo* pB) override {
    return pA && pB && pA->IsEqual(pB) ? 1 : 0;
  }
  // The whole source's size decides, never the setting.
  int GetNeighborSize(const ImageSourceInfo& source, const CBaseTaskInfo* pTaskInfo) override;

  HRESULT m_fnROI_ConvertTaskData(const tagVxRECT& rect, BaseTaskData* pTaskData, BaseTaskData** ppOut) override;
  using CBaseTaskProcessor::m_fnPrepareTask;
  HRESULT m_fnPrepareTask(const PrepareInfo& prepare, const CBaseTaskInfo* pTaskInfo, const tagPixelBuffer& input,
                          BaseTaskData** ppTaskData, CBaseEffectData* pEffectData) override;
  HRESULT m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData, tagPixelBuffer& input,
                          tagPixelBuffer& output) override;
  HRESULT m_fnRelaseTaskData(BaseTaskData* pTaskData) override;

  CDehaze* m_pProcessor = nullptr;

 private:
  template <class TSource>
  HRESULT Generate(CBaseEffectSetting* pSetting, CBaseEffectData*& pData, const TSource& source);
};
