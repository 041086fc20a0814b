// The fill-light and recovery processors of versions 3 and 4: each block
// gets a luminance gradient mask at preparation (kept per block in the
// image's lighting cache when the cache is on) and is mapped through the
// merged curves weighted by that mask. The curves are built once per
// setting from the image's light analysis, which the processor reads but
// does not own.
#pragma once

#include "retouch/Effect/detail/LightDetailControl.h"
#include "retouch/Effect/detail/LightDetailControl4.h"
#include "retouch/Effect/detail/LightInfo.h"
#include "retouch/tasks/ProcessorKinds.h"

// bOwnMask: the mask storage is this task data's (no cache record served
// it).
struct LightTaskData : BaseTaskData {
  ~LightTaskData() override;
  tagPixelBuffer gradientMask;
  tagVxRECT rectProcess;
  bool bOwnMask = false;
};

template <class TControl>
class CSetLightMask : public CLinkedGlobalProcessor<TControl, CLightInfoData> {
 public:
  COLOR_SPACE GetInputColorSpace() override { return ProPhotoSwitch(); }
  int IsNoEffect(const CBaseTaskInfo* pTaskInfo) override;
  int IsEqualTask(const CBaseTaskInfo* pA, const CBaseTaskInfo* pB) override {
    return pA && pB && pA->IsEqual(pB) ? 1 : 0;
  }
  int GetNeighborSize(const ImageSourceInfo& source, const CBaseTaskInfo* pTaskInfo) override;
  using CBaseTaskProcessor::GenerateEffectData;
  HRESULT GenerateEffectData(CBaseEffectSetting* pSetting, CBaseEffectData*& pData, int nWidth,
                             int nHeight) override;
  using CBaseTaskProcessor::m_fnPrepareTask;
  HRESULT m_fnPrepareTask(const PrepareInfo& prepare, const CBaseTaskInfo* pTaskInfo, const tagPixelBuffer& input,
                          BaseTaskData** ppTaskData) override;
  HRESULT m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData, tagPixelBuffer& input,
                          tagPixelBuffer& output) override;
  HRESULT m_fnRelaseTaskData(BaseTaskData* pTaskData) override;
  using Base = CLinkedGlobalProcessor<TControl, CLightInfoData>;
  using Base::m_pLinkInputData;
  using Base::m_pProcessor;
  using Base::m_pDataCacheManager;

 protected:
  explicit CSetLightMask(const char* pszName) : m_pszName(pszName) {}
  const char* m_pszName;
};

// FUNCTION_SET_LIGHT, version 3.
class CSetLight : public CSetLightMask<CLightDetailControl> {
 public:
  CSetLight() : CSetLightMask("CSetLight") {}
};

// FUNCTION_SET_LIGHT, versions 4 and 5.
class CSetLight4 : public CSetLightMask<CLightDetailControl4> {
 public:
  CSetLight4() : CSetLightMask("CSetLight4") {}
};

extern template class CSetLightMask<CLightDetailControl>;
extern template class CSetLightMask<CLightDetailControl4>;

// The tasks a record's fill light and recovery need: the light analysis,
// then the light task, both with the record's setting information. Nothing
// is appended when the amounts change nothing.
void AppendLightTasks(const tagToneSetting& tone, const CSettingInfo& info, TaskInfoList& tasks);
