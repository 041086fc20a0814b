// The fill-light and recovery processors. Versions 3 and 4: each block gets
// a luminance gradient mask at preparation (kept per block in the image's
// lighting cache when the cache is on) and is mapped through the merged
// curves weighted by that mask. Versions 6 and 8: each block goes through
// the light-detail filter, with no preparation of its own. The curves are
// built once per setting from the image's light analysis, which the
// processor reads but does not own.
#pragma once

#include "retouch/effect/detail/LightDetailControl.h"
#include "retouch/effect/detail/LightDetailControl4.h"
#include "retouch/effect/detail/LightDetailControl6.h"
#include "retouch/effect/detail/LightInfo.h"
#include "retouch/tasks/ProcessorKinds.h"

// bOwnMask: the mask storage is this task data's (no cache record served
// it).
struct LightTaskData : BaseTaskData {
  ~LightTaskData() override;
  tagPixelBuffer gradientMask;
  tagVxRECT rectProcess;
  bool bOwnMask = false;
};

// What every version shares: the working space, the skip test, and the
// effect data made from the linked analysis.
template <class TControl, class TData>
class CSetLightBase : public CLinkedGlobalProcessor<TControl, CLightInfoData> {
 public:
  COLOR_SPACE GetInputColorSpace() override { return ProPhotoSwitch(); }
  int IsNoEffect(const CBaseTaskInfo* pTaskInfo) override;
  int IsEqualTask(const CBaseTaskInfo* pA, const CBaseTaskInfo* pB) override {
    return pA && pB && pA->IsEqual(pB) ? 1 : 0;
  }
  using CBaseTaskProcessor::GenerateEffectData;
  HRESULT GenerateEffectData(CBaseEffectSetting* pSetting, CBaseEffectData*& pData, int nWidth,
                             int nHeight) override;
  using Base = CLinkedGlobalProcessor<TControl, CLightInfoData>;
  using Base::m_pLinkInputData;
  using Base::m_pProcessor;
  using Base::m_pDataCacheManager;

 protected:
  explicit CSetLightBase(const char* pszName) : m_pszName(pszName) {}
  const char* m_pszName;
};

template <class TControl>
class CSetLightMask : public CSetLightBase<TControl, CLightDetailData> {
 public:
  int GetNeighborSize(const ImageSourceInfo& source, const CBaseTaskInfo* pTaskInfo) override;
  using CBaseTaskProcessor::m_fnPrepareTask;
  HRESULT m_fnPrepareTask(const PrepareInfo& prepare, const CBaseTaskInfo* pTaskInfo, const tagPixelBuffer& input,
                          BaseTaskData** ppTaskData) override;
  HRESULT m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData, tagPixelBuffer& input,
                          tagPixelBuffer& output) override;
  HRESULT m_fnRelaseTaskData(BaseTaskData* pTaskData) override;
  using Base = CSetLightBase<TControl, CLightDetailData>;
  using Base::m_pLinkInputData;
  using Base::m_pProcessor;
  using Base::m_pDataCacheManager;
  using Base::IsNoEffect;

 protected:
  using Base::Base;
  using Base::m_pszName;
  // bDevice: the mask is built on the device into the light pool's object
  // 1 (or a device record of the cache) and the curves applied there.
  HRESULT PrepareMask(const PrepareInfo& prepare, const CBaseTaskInfo* pTaskInfo, const tagPixelBuffer& input,
                      BaseTaskData** ppTaskData, bool bDevice);
  HRESULT ApplyMask(BaseTaskData* pTaskData, tagPixelBuffer& input, tagPixelBuffer& output, bool bDevice);
};

// Versions 6 and 8: the plain task data, whose effect data the pipeline
// sets from its pool.
template <class TControl, class TData>
class CSetLightFilter : public CSetLightBase<TControl, TData> {
 public:
  int GetNeighborSize(const ImageSourceInfo& source, const CBaseTaskInfo* pTaskInfo) override;
  HRESULT m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData, tagPixelBuffer& input,
                          tagPixelBuffer& output) override;
  using Base = CSetLightBase<TControl, TData>;
  using Base::m_pProcessor;

 protected:
  CSetLightFilter(const char* pszName, const char* pszCall) : Base(pszName), m_pszCall(pszCall) {}
  using Base::m_pszName;
  // bDevice: the filter on the device copies of the block.
  HRESULT ApplyFilter(BaseTaskData* pTaskData, tagPixelBuffer& input, tagPixelBuffer& output, bool bDevice);
  const char* m_pszCall;  // the effect call as its failure names it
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

// FUNCTION_SET_LIGHT, versions 4 and 5 with OpenCL on, on every device:
// the mask lives on the device and is never freed by the processor.
class CSetLight4OCL : public CSetLight4 {
 public:
  CSetLight4OCL() { m_pszName = "CSetLight4OCL"; }
  HRESULT m_fnPrepareTask(const PrepareInfo& prepare, const CBaseTaskInfo* pTaskInfo, const tagPixelBuffer& input,
                          BaseTaskData** ppTaskData) override {
    return PrepareMask(prepare, pTaskInfo, input, ppTaskData, true);
  }
  HRESULT m_fnProcessTask(const CBaseTaskInfo*, BaseTaskData* pTaskData, tagPixelBuffer& input,
                          tagPixelBuffer& output) override {
    return ApplyMask(pTaskData, input, output, true);
  }
};

// FUNCTION_SET_LIGHT, versions 6 and 7.
class CSetLight6 : public CSetLightFilter<CLightDetailControl6, CLightDetailData6> {
 public:
  CSetLight6()
      : CSetLightFilter("CSetLight6", "m_pProcessor->SetLDFEffect( PixelBufferIn, pixelBufferOut, pLightDetailData6 )") {}
};

// FUNCTION_SET_LIGHT, versions 8 and later.
class CSetLight8 : public CSetLightFilter<CLightDetailControl8, CLightDetailData8> {
 public:
  CSetLight8()
      : CSetLightFilter("CSetLight8", "m_pProcessor->SetLDFEffect( PixelBufferIn, pixelBufferOut, pLightDetailData8 )") {}
};

// FUNCTION_SET_LIGHT with OpenCL on, on Intel devices only (the factory
// hands other devices the host processor): versions 6 and 7, and 8 and
// later.
template <class THost>
class CSetLightFilterOCL : public THost {
 public:
  CSetLightFilterOCL(const char* pszName, const char* pszCall) {
    this->m_pszName = pszName;
    this->m_pszCall = pszCall;
  }
  HRESULT m_fnProcessTask(const CBaseTaskInfo*, BaseTaskData* pTaskData, tagPixelBuffer& input,
                          tagPixelBuffer& output) override {
    return this->ApplyFilter(pTaskData, input, output, true);
  }
};

class CSetLight6OCL : public CSetLightFilterOCL<CSetLight6> {
 public:
  CSetLight6OCL()
      : CSetLightFilterOCL("CSetLight6OCL",
                           "m_pProcessor->SetLDFEffect_OCL( PixelBufferIn, pixelBufferOut, pLightDetailData6 )") {}
};

class CSetLight8OCL : public CSetLightFilterOCL<CSetLight8> {
 public:
  CSetLight8OCL()
      : CSetLightFilterOCL("CSetLight8OCL",
                           "m_pProcessor->SetLDFEffect_OCL( PixelBufferIn, pixelBufferOut, pLightDetailData8 )") {}
};

extern template class CSetLightMask<CLightDetailControl>;
extern template class CSetLightMask<CLightDetailControl4>;
extern template class CSetLightFilter<CLightDetailControl6, CLightDetailData6>;
extern template class CSetLightFilter<CLightDetailControl8, CLightDetailData8>;

// The tasks a record's fill light and recovery need: the light task on the
// task list and its analysis on the information-task list, both with the
// record's setting information. Nothing is appended when the amounts change
// nothing.
void AppendLightTasks(const tagToneSetting& tone, const CSettingInfo& info, TaskInfoList& tasks,
                      TaskInfoList& infoTasks);
