// The caches an image object owns and the render calls into: the snapshot
// cache (resume points, map caches, kept output) and the data cache manager
// of per-effect data; the mask store is the tasks' MaskData.
#pragma once

#include <map>
#include <mutex>
#include <memory>
#include <utility>
#include <vector>

#include "retouch/tasks/ProcessorKinds.h"
#include "retouch/effect/base/BaseTaskInfo.h"
#include "definitions/BufferDescriptors.h"
#include "retouch/pipeline/DataCaches.h"
#include "retouch/tasks/MaskData.h"
#include "retouch/tasks/OutputBufferSetting.h"
#include "imaging/common/RegionRect.h"

class CTaskProcessorFactory;
struct TaskInfoGroup;

// CACHE_BUFFER_TYPE
enum { TAT_MAP_CACHE = 1, SNAPSHOT_CACHE = 2, TONE_CURVE_MAP_CACHE = 3 };

// The cache task's record.
struct tagCacheBufferSetting {
  int nCacheType = 0;  // CACHE_BUFFER_TYPE
};

// The task that stores the block images where it stands in the block list.
class CCacheBufferSetting : public CSimpleEffectSetting {
 public:
  static constexpr int kSettingID = 65;
  CCacheBufferSetting();
  explicit CCacheBufferSetting(int nType);
  explicit CCacheBufferSetting(const tagCacheBufferSetting& record);
  // A null source leaves cache type 0.
  explicit CCacheBufferSetting(const CCacheBufferSetting* pCacheBufferSetting);
  CBaseTaskInfo* DeepCopy() const override;
  bool IsEqual(const CBaseTaskInfo* pOther) const override;
  HRESULT GetTrTaskInfo(tagTaskInfo&) override { return E_INVALIDARG; }
  int nCacheType = 0;
};

// The store of one cache type: one block image per block.
struct ImageCache {
  tagPixelBuffer slots[8];
  tagVxRECT bufferRect[8] = {};
  tagVxRECT validRect[8] = {};
  int nBlockCount = 0;
};

class CImageCacheManager {
 public:
  explicit CImageCacheManager(CTaskProcessorFactory* pFactory);
  virtual ~CImageCacheManager();
  CImageCacheManager(const CImageCacheManager&) = delete;
  CImageCacheManager& operator=(const CImageCacheManager&) = delete;

  HRESULT SetEnable(bool bEnable) {
    bEnable_ = bEnable;
    return S_OK;
  }
  bool IsEnable() const { return bEnable_; }
  bool IsEnabled() const { return bEnable_; }
  // Whether stored block images may be used and made: the cache is on and
  // the whole-image front steps equal those of the previous render.
  HRESULT CheckFrontTaskChanged(const TaskInfoList& frontTasks);
  bool CheckSnapShotMatch(const TaskInfoList& tasks);
  unsigned GetStartIndex() const { return static_cast<unsigned>(vecSnapShotTasks.size()); }
  // May insert a snapshot task into the list; nIndex receives its position
  // (0: none).
  HRESULT PredictSnapShotIndex(TaskInfoList& tasks, unsigned& nIndex);
  bool CheckSnapShotSizeMatch(const tagVxRECT* pExpandROIArray, int nBlockCount);
  HRESULT InitCache(int nBlockCount, int nType);
  HRESULT ReadCache(tagPixelBuffer& buffer, int nBlockIndex, int nType);
  HRESULT WriteCache(const tagPixelBuffer& buffer, const tagVxRECT& rectBuffer, const tagVxRECT& rectValid,
                     int nBlockIndex, int nType);
  HRESULT ReadCachePixel(WORD* RGB, int x, int y, int nType);
  HRESULT m_fnPrepareCacheBuffer(const std::vector<TaskInfoGroup*>& groups);
  HRESULT CopyBlockOutput(const COutputBufferSetting& output, const tagVxRECT& rect);
  bool HasOutputCache() const { return m_OutputCache.pBuffer != nullptr; }
  const COutputBufferSetting& GetOutputCache() const { return m_OutputCache; }
  const tagVxRECT& GetOutputCacheRect() const { return rectOutputCache; }
  unsigned GetSnapShotIndex() const { return nSnapShotIndex; }
  const ImageCache* GetImageCache(int nType) const;

 private:
  void m_fnUpdateSnapShotSetting(const TaskInfoList& tasks, unsigned nIndex);
  ImageCache* Store(int nType);

  CTaskProcessorFactory* m_pTaskFactory;
  // Pixel queries arrive from the interface while a render's blocks write
  // the stores; slots are reallocated and rectangles replaced only under it.
  mutable std::mutex m_storeLock;
  TaskInfoList vecFrontTaskInfos;
  TaskInfoList vecLastBlockTaskInfos;
  TaskInfoList vecSnapShotTasks;
  unsigned nSnapShotIndex = 0;
  bool bSnapShotValid = true;
  bool bEnable_ = false;
  std::map<int, ImageCache*> mapImageCache;
  COutputBufferSetting m_OutputCache;
  tagVxRECT rectOutputCache = {};
};

// The pipeline's own step: stores each block image that reaches it in the
// image's snapshot cache, under the cache type its task names; the pixels
// pass on unchanged. The pipeline registers it beside the families' rows.
class CInternalCacheBuffer : public CLinkedAnalysisProcessor {
 protected:
  HRESULT m_fnPrepareTask(const PrepareInfo& prepare, const CBaseTaskInfo* pTaskInfo, const tagPixelBuffer& input,
                          BaseTaskData** ppTaskData) override;
};
