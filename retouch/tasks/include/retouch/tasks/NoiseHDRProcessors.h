// The processors of the engine-backed noise removal and HDR look, and of
// the alternative video engine's state tasks.
//
// Noise: the pipeline's front step prepares the image's own denoise object
// over the render region; the noise task's blocks only fetch their pixels
// from it, and the release task hands its denoisers back at the end. The
// noise-information processor prepares a block through its own effect.
// HDR: the information task copies the whole picture into the image's
// record; the HDR task renders each block from that copy.
// The state tasks forward to the video engine's control, which does nothing
// on this platform.
#pragma once

#include "retouch/effect/detail/GosmerControl.h"
#include "retouch/effect/detail/HDRControl.h"
#include "retouch/effect/detail/VxNoiseRemove.h"
#include "retouch/tasks/FamilyState.h"
#include "retouch/tasks/MaskedProcessors.h"
#include "retouch/tasks/ProcessorKinds.h"
#include "retouch/tasks/ProcessorSite.h"

// Task data of a block whose region the runner may narrow after the set-up
// (by a neighbourhood): the prepared rectangle in the block's own frame.
// The denoise object an image object's noise tasks, its release and its
// denoise detection share from render to render (the noise family's state).
struct DenoiserState : CFamilyState {
  CVxNoiseRemove denoiser;
};
extern const StateKey<DenoiserState> kDenoiser;
// What the noise processors' Init receives: the image's denoise object.
void* TheImageDenoiser(IProcessorSite& site);

struct RegionTaskData : BaseTaskData {
  tagVxRECT rectTask;
};

// The block's input rectangle in the image.
struct DenoiseTaskData : RegionTaskData {
  tagVxRECT rectROI;
};

// FUNCTION_SET_NOISE, on the image's denoise object.
class CSetNoise : public CGlobalEffectTaskProcessor {
 public:
  HRESULT Init(void* pEffect) override {
    m_pProcessor = static_cast<CVxNoiseRemove*>(pEffect);
    return S_OK;
  }
  int IsSupportInPlace() override { return m_pProcessor ? m_pProcessor->m_bSupportInPlace : 0; }
  COLOR_SPACE GetInputColorSpace() override { return ProPhotoSwitch(); }
  int IsNoEffect(const CBaseTaskInfo* pTaskInfo) override;
  int IsEqualTask(const CBaseTaskInfo* pA, const CBaseTaskInfo* pB) override {
    return pA && pB && pA->IsEqual(pB) ? 1 : 0;
  }
  using CBaseTaskProcessor::m_fnPrepareTask;
  HRESULT m_fnPrepareTask(const PrepareInfo& prepare, const CBaseTaskInfo* pTaskInfo, const tagPixelBuffer& input,
                          BaseTaskData** ppTaskData) override;
  HRESULT m_fnROI_ConvertTaskData(const tagVxRECT& rect, BaseTaskData* pTaskData, BaseTaskData** ppOut) override;
  HRESULT m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData, tagPixelBuffer& input,
                          tagPixelBuffer& output) override;
  HRESULT m_fnRelaseTaskData(BaseTaskData* pTaskData) override;

  CVxNoiseRemove* m_pProcessor = nullptr;
};

// FUNCTION_SET_NOISE_MASK, on the image's denoise object: each block
// denoises its own pixels in its block's slot of the object, once per mask
// entry, and blends each pass in through that entry's mask. The passes
// start from the block's pixels, so the task runs in place.
class CSetNoiseMask : public CGlobalMaskEffectTaskProcessor {
 public:
  HRESULT Init(void* pEffect) override {
    m_pProcessor = static_cast<CVxNoiseRemove*>(pEffect);
    return S_OK;
  }
  int IsSupportInPlace() override { return m_pProcessor ? 1 : 0; }
  COLOR_SPACE GetInputColorSpace() override { return ProPhotoSwitch(); }
  int IsNoEffect(const CBaseTaskInfo* pTaskInfo) override;
  using CBaseTaskProcessor::GetNeighborSize;
  int GetNeighborSize(const ImageSourceInfo& source, const CBaseTaskInfo* pTaskInfo) override;
  HRESULT m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData, tagPixelBuffer& input,
                          tagPixelBuffer& output) override;

  CVxNoiseRemove* m_pProcessor = nullptr;
};

// FUNCTION_INTERNAL_NOISE_INFO.
class CInternalNoiseInfo : public CGlobalEffectTaskProcessor {
 public:
  HRESULT Init(void* pEffect) override {
    m_pProcessor = static_cast<CNoiseRemove*>(pEffect);
    return S_OK;
  }
  int IsSupportInPlace() override { return 1; }
  int IsNoEffect(const CBaseTaskInfo* pTaskInfo) override;
  int IsEqualTask(const CBaseTaskInfo* pA, const CBaseTaskInfo* pB) override {
    return pA && pB && pA->IsEqual(pB) ? 1 : 0;
  }
  HRESULT m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData, tagPixelBuffer& input,
                          tagPixelBuffer& output) override;

  CNoiseRemove* m_pProcessor = nullptr;
};

// FUNCTION_INTERNAL_RELEASE_DENOISE, on the image's denoise object; the
// pipeline's tail calls ReleaseDenoise.
class CInternalReleaseDenoise : public CGlobalEffectTaskProcessor {
 public:
  HRESULT Init(void* pEffect) override {
    m_pProcessor = static_cast<CVxNoiseRemove*>(pEffect);
    return S_OK;
  }
  int IsSupportInPlace() override { return m_pProcessor ? m_pProcessor->m_bSupportInPlace : 0; }
  HRESULT ReleaseDenoise();

  CVxNoiseRemove* m_pProcessor = nullptr;
};

// The video engine's state tasks; the pipeline's front step runs them in
// video mode through RunStateTask, with the task that carried them.
class CGosmerStateProcessor : public CInternalStateProcessor {
 public:
  HRESULT Init(void* pEffect) override {
    m_pProcessor = static_cast<CGosmerControl*>(pEffect);
    return S_OK;
  }
  int IsSupportInPlace() override { return m_pProcessor ? m_pProcessor->m_bSupportInPlace : 0; }
  virtual HRESULT RunStateTask(const CBaseTaskInfo& task) = 0;

  CGosmerControl* m_pProcessor = nullptr;
};

class CCreateGosmerInstProcessor : public CGosmerStateProcessor {
 public:
  HRESULT CreateGosmerInst(EFFECT_VERSION eEffectVersion);
  HRESULT RunStateTask(const CBaseTaskInfo& task) override { return CreateGosmerInst(task.eEffectVersion); }
};
// FUNCTION_INTERNAL_CREATE_NOISE and FUNCTION_INTERNAL_CREATE_HDR.
class CCreateNoiseInstProcessor : public CCreateGosmerInstProcessor {};
class CCreateHDRInstProcessor : public CCreateGosmerInstProcessor {};

// FUNCTION_SET_GOSMER_PROPERTY.
class CGosmertSettingProcessor : public CGosmerStateProcessor {
 public:
  HRESULT SetGosmerProperty(const CGosmerProertySetting& gosmerSetting);
  HRESULT RunStateTask(const CBaseTaskInfo& task) override;
};

// FUNCTION_SET_NEW_SEGMENT.
class CNewSegmentProcessor : public CGosmerStateProcessor {
 public:
  HRESULT SetNewSegment();
  HRESULT RunStateTask(const CBaseTaskInfo&) override { return SetNewSegment(); }
};

// The HDR task's effect data: the image's information record it reads.
class CHDRData : public CBaseEffectData {
 public:
  CHDRData() { nSettingID = CHDRSetting::kSettingID; }
  ~CHDRData() override { pHDRInfoData = nullptr; }
  CHDRInfoData* pHDRInfoData = nullptr;
};

// FUNCTION_GET_HDR_INFO.
class CSetHDRInfo : public CGlobalEffectTaskProcessor {
 public:
  HRESULT Init(void* pEffect) override {
    m_pProcessor = static_cast<CHDRControl*>(pEffect);
    return S_OK;
  }
  HRESULT LinkOutputData(void* pData) override {
    m_pLinkOutputData = pData;
    return S_OK;
  }
  HRESULT UnlinkOutputData() override {
    m_pLinkOutputData = nullptr;
    return S_OK;
  }
  int IsSupportInPlace() override { return 1; }
  COLOR_SPACE GetInputColorSpace() override { return ProPhotoSwitch(); }
  using CBaseTaskProcessor::GenerateEffectData;
  HRESULT GenerateEffectData(CBaseEffectSetting* pSetting, CBaseEffectData*& pData, int nWidth,
                             int nHeight) override;
  HRESULT m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData, tagPixelBuffer& input,
                          tagPixelBuffer& output) override;

  void* m_pLinkOutputData = nullptr;
  CHDRControl* m_pProcessor = nullptr;
};

// FUNCTION_SET_HDR.
class CSetHDR : public CLinkedGlobalProcessor<CHDRControl, CHDRInfoData> {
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
  HRESULT m_fnROI_ConvertTaskData(const tagVxRECT& rect, BaseTaskData* pTaskData, BaseTaskData** ppOut) override;
  HRESULT m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData, tagPixelBuffer& input,
                          tagPixelBuffer& output) override;
};
