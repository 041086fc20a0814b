// The kinds between the processor root and the concrete processors: how a
// task's setting, task data and buffers are brought to the region being
// processed before the processor's own m_fnProcessTask runs.
#pragma once

#include <type_traits>

#include "imaging/common/RetouchAssert.h"
#include "imaging/common/RetouchDebug.h"
#include "retouch/tasks/TaskProcessor.h"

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

// The links of a global processor that runs on one effect and reads one
// record: the effect the factory hands to Init and the record it hands to
// LinkInputData (an effect-data record is taken only when it is of TInput's
// class), neither owned.
template <class TEffect, class TInput>
class CLinkedGlobalProcessor : public CGlobalEffectTaskProcessor {
 public:
  HRESULT Init(void* pEffect) override {
    m_pProcessor = static_cast<TEffect*>(pEffect);
    return S_OK;
  }
  HRESULT LinkInputData(void* pData) override {
    if constexpr (std::is_base_of_v<CBaseEffectData, TInput>)
      m_pLinkInputData = dynamic_cast<TInput*>(static_cast<CBaseEffectData*>(pData));
    else
      m_pLinkInputData = static_cast<TInput*>(pData);
    return S_OK;
  }
  HRESULT UnlinkInputData() override {
    m_pLinkInputData = nullptr;
    return S_OK;
  }
  int IsSupportInPlace() override { return m_pProcessor ? m_pProcessor->m_bSupportInPlace : 0; }

  TInput* m_pLinkInputData = nullptr;
  TEffect* m_pProcessor = nullptr;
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

// The analyses that do all their work in the prepare step, handing their
// task to the object the factory linked as output; they make no task data.
class CLinkedAnalysisProcessor : public CAnalyzeTaskProcessor {
 public:
  COLOR_SPACE GetInputColorSpace() override { return ProPhotoSwitch(); }

 protected:
  // The task as the setting type it must be, once a task and a link are there.
  template <class Setting>
  HRESULT CheckedTask(const CBaseTaskInfo* pTaskInfo, const Setting*& pSetting) const {
    _ChkPtrRtn_(pTaskInfo);
    _ChkPtrRtn_(m_pLinkOutputData);
    pSetting = dynamic_cast<const Setting*>(pTaskInfo);
    return pSetting ? S_OK : E_INVALIDARG;
  }
};

// A global processor on the one effect object the factory hands to Init
// (not owned), in the working colour space, in place as the effect allows.
template <class TEffect>
class CEffectObjectProcessor : public CGlobalEffectTaskProcessor {
 public:
  HRESULT Init(void* pEffect) override {
    m_pProcessor = static_cast<TEffect*>(pEffect);
    return S_OK;
  }
  COLOR_SPACE GetInputColorSpace() override { return ProPhotoSwitch(); }
  int IsSupportInPlace() override { return m_pProcessor ? m_pProcessor->m_bSupportInPlace : 0; }

  TEffect* m_pProcessor = nullptr;
};

// The helpers every family's processors open their calls with.

// The block's rectangle in the image: the task's rectangle is the group
// input's (empty: the whole group), whose corner is the group's place in
// the image.
inline tagVxRECT BlockRectInImage(const PrepareInfo& prepare) {
  const tagVxRECT& group = prepare.imageSourceInfo.rectGroupInput;
  tagVxRECT rect = prepare.rectTask;
  if (rect.right <= rect.left || rect.bottom <= rect.top)
    rect = tagVxRECT{0, 0, group.right - group.left, group.bottom - group.top};
  rect.left += group.left, rect.right += group.left;
  rect.top += group.top, rect.bottom += group.top;
  return rect;
}

// The rectangle a block asks the data cache for: at the block's place, as
// large as the buffer it prepares from, so the cached buffers fit it.
inline tagVxRECT CacheRectOf(const PrepareInfo& prepare, const tagPixelBuffer& input) {
  const tagVxRECT place = BlockRectInImage(prepare);
  return tagVxRECT{place.left, place.top, place.left + input.nWidth, place.top + input.nHeight};
}

// The task's setting as the processor's own class, or null for a task of
// another class or none. Two classes may share a tag (the lens blur's
// per-block setting and its source preparation), so the tag alone does not
// decide the class.
template <class TSetting>
const TSetting* SettingOf(const CBaseTaskInfo* pTaskInfo) {
  return pTaskInfo && pTaskInfo->nSettingID == TSetting::kSettingID ? dynamic_cast<const TSetting*>(pTaskInfo)
                                                                     : nullptr;
}

// The task's effect-data record as TData, or null: by its kind number, or,
// without one, by its class.
// A record of another kind is never cast: its fields would be read as
// TData's.
template <class TData>
TData* DataOf(BaseTaskData* pTaskData, int nKind) {
  CBaseEffectData* p = pTaskData ? pTaskData->pEffectData : nullptr;
  return p && p->nSettingID == nKind ? static_cast<TData*>(p) : nullptr;
}
template <class TData>
TData* DataOf(BaseTaskData* pTaskData) {
  return pTaskData ? dynamic_cast<TData*>(pTaskData->pEffectData) : nullptr;
}

// The size of the pipeline's whole image, not the block's.
inline void ImageSize(const ImageSourceInfo& source, int& nWidth, int& nHeight) {
  nWidth = source.bUseChunk ? source.bufferDataChunk.nWidth : source.bufferData.nWidth;
  nHeight = source.bUseChunk ? source.bufferDataChunk.nHeight : source.bufferData.nHeight;
}

// What a skip test answers where it cannot ask its effect on the setting.
// Without the effect the answer is always 1.
struct SkipAnswers {
  int nNoTask;     // no task at all
  int nOtherKind;  // a task whose setting is of another class: it is never read as this one
  // The missing task is logged as the pointer check of an operation that
  // fails ("[Assert][_ChkPtrRtn_] "), not of a test.
  bool bPointerLine = false;
};

// The skip test of a processor over its effect: fnTest's answer on the
// setting (1 for no effect), else the family's answers.
template <class TSetting, class TEffect, class TTest>
int NoEffectOf(const TEffect* m_pProcessor, const CBaseTaskInfo* pTaskInfo, TTest fnTest, SkipAnswers answers) {
  _ChkPtrRtnEx_(m_pProcessor, 1);
  if (!pTaskInfo) {
    DebugMsg(answers.bPointerLine ? "[Assert][_ChkPtrRtn_] pTaskInfo is nullptr!"
                                  : "[Assert][_ChkPtrRtnEx_] pTaskInfo is nullptr!");
    return answers.nNoTask;
  }
  const TSetting* pSetting = SettingOf<TSetting>(pTaskInfo);
  if (!pSetting) return answers.nOtherKind;
  return fnTest(*pSetting) ? 1 : 0;
}

// The same with 1 (no effect) for no task and for a setting of another class:
// such a task cannot be read as this setting, so it is dropped rather than run.
template <class TSetting, class TEffect, class TTest>
int NoEffectOrOtherKind(const TEffect* m_pProcessor, const CBaseTaskInfo* pTaskInfo, TTest fnTest) {
  return NoEffectOf<TSetting>(m_pProcessor, pTaskInfo, fnTest, SkipAnswers{1, 1});
}
