// The two steps of a warp: generation turns the image's mesh and liquify
// data into the displacement field kept in the effect-data pool, without
// touching pixels; application resamples each block along that field from
// the unwarped copy of the whole image the warp-apply cache holds, since a
// displaced pixel may come from outside the block. Both run on the image's
// one warping handler.
#pragma once

#include <atomic>
#include <mutex>

#include "retouch/tasks/ProcessorKinds.h"
#include "retouch/tasks/ProcessorSite.h"

class CWarpingHandler;
class CWarpInfoData;
class CEffectDataPool;
struct WarpTaskCache;

class CSetGenerateWarp : public CGlobalEffectTaskProcessor {
 public:
  HRESULT Init(void* pEffect) override;
  int IsSupportInPlace() override { return 1; }
  COLOR_SPACE GetInputColorSpace() override { return ProPhotoSwitch(); }
  // Generation is needed until a field was generated, then only when the
  // warp data differ from the copy taken at the last generation.
  int IsNoEffect(const CBaseTaskInfo* pTaskInfo) override;
  using CBaseTaskProcessor::GenerateEffectData;
  HRESULT GenerateEffectData(CBaseEffectSetting* pSetting, CBaseEffectData*& pData, int nWidth,
                             int nHeight) override;

  // Hands the render's cancel to the generation for the call.
  HRESULT DoTask(const ImageSourceInfo& source, const tagVxRECT& rect, const CBaseTaskInfo* pTaskInfo,
                 BaseTaskData* pTaskData, tagPixelBuffer& input, tagPixelBuffer& output, double* pdExeTime) override;

  CWarpingHandler* m_pProcessor = nullptr;  // not owned

 protected:
  HRESULT m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData, tagPixelBuffer& input,
                          tagPixelBuffer& output) override;

 private:
  // The running call's cancel: the generation runs in the one block of an
  // information run, and a block that meets it only reads it.
  std::atomic<const std::atomic<bool>*> m_pCancel{nullptr};
};

struct ApplyWarpTaskData : BaseTaskData {
  tagVxRECT rectROIOut = {};
  WarpTaskCache* pCache = nullptr;  // the warp-apply cache's record of the block, not owned
  tagPixelBuffer pixelBufferRef;    // the unwarped source the block reads
};

class CSetApplyWarp : public CGlobalEffectTaskProcessor {
 public:
  HRESULT Init(void* pEffect) override;
  HRESULT LinkInputData(void* pData) override;
  HRESULT UnlinkInputData() override;
  int IsSupportInPlace() override { return 1; }
  COLOR_SPACE GetInputColorSpace() override { return ProPhotoSwitch(); }
  // Equal when the warp data last applied are the pool's field's.
  int IsEqualTask(const CBaseTaskInfo* pA, const CBaseTaskInfo* pB) override;
  int IsNoEffect(const CBaseTaskInfo* pTaskInfo) override;
  using CBaseTaskProcessor::SetupTaskData;
  HRESULT SetupTaskData(const ImageSourceInfo& source, tagPixelBuffer& input, const tagVxRECT& rect,
                        const CBaseTaskInfo* pTaskInfo, BaseTaskData** ppTaskData) override;

  // The field is the pool's information data of the task, looked up at each
  // use: generation may make it after this processor was made.
  const CEffectDataPool* m_pEffectDataPool = nullptr;  // not owned
  CWarpingHandler* m_pProcessor = nullptr;             // not owned

 protected:
  using CBaseTaskProcessor::m_fnPrepareTask;
  HRESULT m_fnPrepareTask(const PrepareInfo& prepare, const CBaseTaskInfo* pTaskInfo, const tagPixelBuffer& input,
                          BaseTaskData** ppTaskData) override;
  HRESULT m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData, tagPixelBuffer& input,
                          tagPixelBuffer& output) override;

 private:
  CWarpInfoData* FieldOf(const CBaseTaskInfo* pTaskInfo) const;
  // Blocks of one render convert the shared unwarped copy one at a time.
  std::recursive_mutex m_mutex;
};

// Forgets the warp data the generation and application last used: the next
// information run generates the field again.
HRESULT ReleaseWarpCaches(IDataCacheAccess* pCaches);

// What a warp processor's Init receives: the image's warping handler (null
// until the image was set up with a warping container).
void* TheWarpingHandler(IProcessorSite& site);
