// The skin-tone processors: the analysis builds the skin mask of the whole
// image from the dropper and the brush strokes, keeps it with the mapping
// tables in the image's effect-data pool, and the effect task shifts every
// block by that record, or previews the mask in alpha.
#pragma once

#include "retouch/effect/masks/MaskSkinToneAdjuster.h"
#include "retouch/tasks/MaskedProcessors.h"

// FUNCTION_GET_SKINTONE_INFO. Linked to the image's mask data; the analysis
// result arrives with the task data.
class CSetSkinToneInfo : public CGlobalMaskEffectTaskProcessor {
 public:
  HRESULT Init(void* pEffect) override {
    m_pProcessor = static_cast<CMaskSkinToneAdjuster*>(pEffect);
    return S_OK;
  }
  int IsSupportInPlace() override { return 1; }
  COLOR_SPACE GetInputColorSpace() override { return ProPhotoSwitch(); }
  int IsEqualTask(const CBaseTaskInfo* pA, const CBaseTaskInfo* pB) override {
    return pA && pB && pA->IsEqual(pB) ? 1 : 0;
  }
  using CBaseTaskProcessor::GenerateEffectData;
  // The result is made for the image's size, and made again at another one.
  HRESULT GenerateEffectData(CBaseEffectSetting* pSetting, CBaseEffectData*& pData, int nWidth,
                             int nHeight) override;
  using CBaseTaskProcessor::m_fnPrepareTask;
  HRESULT m_fnPrepareTask(const PrepareInfo& prepare, const CBaseTaskInfo* pTaskInfo, const tagPixelBuffer& input,
                          BaseTaskData** ppTaskData) override;
  HRESULT m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData, tagPixelBuffer& input,
                          tagPixelBuffer& output) override;

  CMaskSkinToneAdjuster* m_pProcessor = nullptr;

 private:
  HRESULT PrepareSkinMask(const PrepareInfo& prepare, const CSkinToneInfoSetting& setting,
                          const tagPixelBuffer& input, std::pair<int, int> key, MaskProperty& record,
                          int nDropperX, int nDropperY);
};

// FUNCTION_SET_SKINTONE, linked to the analysis result of its version.
class CSetSkinTone : public CLinkedGlobalProcessor<CMaskSkinToneAdjuster, CSkinToneInfoData> {
 public:
  COLOR_SPACE GetInputColorSpace() override { return ProPhotoSwitch(); }
  int IsNoEffect(const CBaseTaskInfo* pTaskInfo) override;
  int GetNeighborSize(const ImageSourceInfo& source, const CBaseTaskInfo* pTaskInfo) override;
  using CBaseTaskProcessor::m_fnPrepareTask;
  HRESULT m_fnPrepareTask(const PrepareInfo& prepare, const CBaseTaskInfo* pTaskInfo, const tagPixelBuffer& input,
                          BaseTaskData** ppTaskData) override;
  HRESULT m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData, tagPixelBuffer& input,
                          tagPixelBuffer& output) override;
};
