// The sharpening processors: the analysis task that scans the whole source
// once per image object into the image's statistics, and the sharpen task
// that splits, blurs, measures and masks each block at preparation and
// sharpens it when processed. Neither owns its effect object.
#pragma once

#include "retouch/effect/detail/Sharpness.h"
#include "retouch/effect/detail/SharpnessInfoData.h"
#include "retouch/tasks/ProcessorKinds.h"

// The prepared data own their three planes, and the blur and the mask
// unless the image's data cache supplied them (the cache keeps those between
// renders); a region view owns nothing.
struct SharpnessTaskData : BaseTaskData {
  ~SharpnessTaskData() override;
  SharpnessData sharpnessData;
  tagVxRECT rectProcess;
  bool bOwnsPlanes = false;
  bool bOwnsMaskAndImage = false;
};

// FUNCTION_SET_SHARP.
class CSetSharpness : public CLinkedGlobalProcessor<CSharpness, SharpnessInfoData> {
 public:
  COLOR_SPACE GetInputColorSpace() override { return ProPhotoSwitch(); }
  int IsNoEffect(const CBaseTaskInfo* pTaskInfo) override;
  int IsEqualTask(const CBaseTaskInfo* pA, const CBaseTaskInfo* pB) override {
    return pA && pB && pA->IsEqual(pB) ? 1 : 0;
  }
  int GetNeighborSize(const ImageSourceInfo& source, const CBaseTaskInfo* pTaskInfo) override;
  using CBaseTaskProcessor::m_fnPrepareTask;
  HRESULT m_fnPrepareTask(const PrepareInfo& prepare, const CBaseTaskInfo* pTaskInfo, const tagPixelBuffer& input,
                          BaseTaskData** ppTaskData) override;
  HRESULT m_fnROI_ConvertTaskData(const tagVxRECT& rect, BaseTaskData* pTaskData, BaseTaskData** ppOut) override;
  HRESULT m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData, tagPixelBuffer& input,
                          tagPixelBuffer& output) override;
  HRESULT m_fnRelaseTaskData(BaseTaskData* pTaskData) override;

 protected:
  // The conversions, the normal edge and the output on the OpenCL device.
  bool m_bOnDevice = false;
};

class CSetSharpnessOCL : public CSetSharpness {
 public:
  CSetSharpnessOCL() { m_bOnDevice = true; }
};

// FUNCTION_INTERNAL_SHARPNESS_INFO.
class CInternalSharpnessInfo : public CGlobalEffectTaskProcessor {
 public:
  HRESULT Init(void* pEffect) override {
    m_pProcessor = static_cast<CSharpness*>(pEffect);
    return S_OK;
  }
  HRESULT LinkOutputData(void* pData) override {
    m_pLinkOutputData = static_cast<SharpnessInfoData*>(pData);
    return S_OK;
  }
  HRESULT UnlinkOutputData() override {
    m_pLinkOutputData = nullptr;
    return S_OK;
  }
  int IsSupportInPlace() override { return 1; }
  // No effect once the image's record is ready.
  int IsNoEffect(const CBaseTaskInfo* pTaskInfo) override;
  using CBaseTaskProcessor::m_fnPrepareTask;
  HRESULT m_fnPrepareTask(const PrepareInfo& prepare, const CBaseTaskInfo* pTaskInfo, const tagPixelBuffer& input,
                          BaseTaskData** ppTaskData) override;

  SharpnessInfoData* m_pLinkOutputData = nullptr;
  CSharpness* m_pProcessor = nullptr;

 protected:
  // The conversion and the statistics on the OpenCL device.
  bool m_bOnDevice = false;
};

class CInternalSharpnessInfoOCL : public CInternalSharpnessInfo {
 public:
  CInternalSharpnessInfoOCL() { m_bOnDevice = true; }
};
