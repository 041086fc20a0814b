// The kinds between the processor root and the concrete processors: how a
// task's setting, task data and buffers are brought to the region being
// processed before the processor's own m_fnProcessTask runs.
#pragma once

#include "RetouchDebug.h"
#include "TaskProcessor.h"

class CEffectTaskProcessor : public CBaseTaskProcessor {};

// Image-wide adjustments: views of the block, in the processor's input
// colour space.
class CGlobalEffectTaskProcessor : public CEffectTaskProcessor {
 public:
  using CBaseTaskProcessor::SetupTaskData;
  HRESULT SetupTaskData(const ImageSourceInfo& source, tagPixelBuffer& input, const tagVxRECT& rect,
                        const CBaseTaskInfo* pTaskInfo, BaseTaskData** ppTaskData) override;
  HRESULT DoTask(const ImageSourceInfo& source, const tagVxRECT& rect, const CBaseTaskInfo* pTaskInfo,
                 BaseTaskData* pTaskData, tagPixelBuffer& input, tagPixelBuffer& output,
                 double* pdExeTime) override;
  HRESULT TearDownTaskData(BaseTaskData* pTaskData) override { return m_fnRelaseTaskData(pTaskData); }
};

// Local tools: the setting is converted to the block or region first.
class CLocalEffectTaskProcessor : public CEffectTaskProcessor {
 public:
  using CBaseTaskProcessor::SetupTaskData;
  HRESULT SetupTaskData(const ImageSourceInfo& source, tagPixelBuffer& input, const tagVxRECT& rect,
                        const CBaseTaskInfo* pTaskInfo, BaseTaskData** ppTaskData) override;
  HRESULT DoTask(const ImageSourceInfo& source, const tagVxRECT& rect, const CBaseTaskInfo* pTaskInfo,
                 BaseTaskData* pTaskData, tagPixelBuffer& input, tagPixelBuffer& output,
                 double* pdExeTime) override;
  HRESULT TearDownTaskData(BaseTaskData* pTaskData) override { return m_fnRelaseTaskData(pTaskData); }
};

// Detections write their result through the linked output record.
class CDetectTaskProcessor : public CBaseTaskProcessor {
 public:
  HRESULT DoTask(const ImageSourceInfo& source, const tagVxRECT& rect, const CBaseTaskInfo* pTaskInfo,
                 BaseTaskData* pTaskData, tagPixelBuffer& input, tagPixelBuffer& output,
                 double* pdExeTime) override;
  HRESULT LinkOutputData(void* pData) override {
    m_pLinkOutputData = pData;
    return S_OK;
  }
  HRESULT UnlinkOutputData() override {
    m_pLinkOutputData = nullptr;
    return S_OK;
  }
  int IsSupportInPlace() override { return 1; }
  HRESULT GetDetectRegion(const ImageSourceInfo& source, const CBaseTaskInfo* pTaskInfo,
                          tagROI& region) override;

  void* m_pLinkOutputData = nullptr;
};

// Analyses (getters and information tasks): they measure, never make
// cached effect data stale.
class CAnalyzeTaskProcessor : public CBaseTaskProcessor {
 public:
  using CBaseTaskProcessor::GetNeighborSize;
  HRESULT DoTask(const ImageSourceInfo& source, const tagVxRECT& rect, const CBaseTaskInfo* pTaskInfo,
                 BaseTaskData* pTaskData, tagPixelBuffer& input, tagPixelBuffer& output,
                 double* pdExeTime) override;
  HRESULT LinkOutputData(void* pData) override {
    m_pLinkOutputData = pData;
    return S_OK;
  }
  HRESULT UnlinkOutputData() override {
    m_pLinkOutputData = nullptr;
    return S_OK;
  }
  int IsSupportInPlace() override { return 1; }
  int IsEqualTask(const CBaseTaskInfo* pA, const CBaseTaskInfo* pB) override { return 1; }
  virtual int GetNeighborSize() { return 0; }

  void* m_pLinkOutputData = nullptr;
};

class CInternalStateProcessor : public CBaseTaskProcessor {};

// The input colour space of the processors that follow the core's ProPhoto
// switch: ROMMRGB_SPACE while it is on (its default), else sRGB_SPACE.
inline COLOR_SPACE ProPhotoSwitch() { return RetouchDebug::s_lEnableProPhotoRGB ? ROMMRGB_SPACE : sRGB_SPACE; }
