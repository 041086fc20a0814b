// What every data cache is: made by the cache manager before a render, it
// allocates, re-sizes, frees and hands out the memory its effect's
// processor fills, and tells whether the tasks ahead of its effect changed
// since the render it was filled in.
#pragma once

#include <atomic>
#include <memory>

#include "retouch/effect/base/BaseTaskInfo.h"
#include "retouch/tasks/TaskCaches.h"
#include "retouch/tasks/TaskProcessorSource.h"
#include "definitions/BufferDescriptors.h"
#include "imaging/common/RegionRect.h"

// The size of a cache rectangle; false for an empty or oversized one, which
// cannot describe a buffer.
bool CacheRectSize(const tagVxRECT& rect, int& w, int& h);

class CBaseDataCache {
 public:
  explicit CBaseDataCache(CTaskProcessorFactory* pFactory) : m_pTaskFactory(pFactory) {}
  virtual ~CBaseDataCache() = default;
  CBaseDataCache(const CBaseDataCache&) = delete;
  CBaseDataCache& operator=(const CBaseDataCache&) = delete;

  virtual HRESULT CreateCacheData(int nIndex, tagVxRECT rect) = 0;
  virtual HRESULT CreateCacheData_OCL(int nIndex, tagVxRECT rect) { return S_OK; }
  virtual HRESULT DeleteCacheData(int nIndex) = 0;
  virtual void ReleaseCacheData() = 0;
  virtual BaseTaskCache* GetCacheData(int nIndex) = 0;
  virtual HRESULT PreparePreCacheData(const tagBufferData& source, int nBlockCount) { return S_OK; }
  virtual HRESULT PreparePreCacheData(const tagBufferDataChunk& source, int nBlockCount) { return S_OK; }
  virtual HRESULT ReleasePreCacheData() { return E_NOTIMPL; }
  virtual bool IsMaskSettingChanged(const std::shared_ptr<CBaseTaskInfo>& pPreTaskSetting,
                                    const std::shared_ptr<CBaseTaskInfo>& pCurTaskSetting) {
    return false;
  }
  virtual bool IsCacheDataChanged(_FUNCTION_ID id, const TaskInfoList& preTasks, const TaskInfoList& curTasks);
  virtual std::shared_ptr<CBaseTaskInfo> GetCacheTaskInfo() { return {}; }
  virtual void SetCacheTaskInfo(std::shared_ptr<CBaseTaskInfo> pTask) {}
  // The object patches the cache holds, when it is the object generator's.
  virtual const CObjectPatchSource* ObjectPatches() const { return nullptr; }

  static bool HasTask(_FUNCTION_ID id, const TaskInfoList& tasks);
  static bool GetTask(_FUNCTION_ID id, const TaskInfoList& tasks, std::shared_ptr<CBaseTaskInfo>& pTask);

  CTaskProcessorFactory* m_pTaskFactory;
  // One flag for the whole cache: its data must be recomputed. Blocks only
  // ever write true to it while they run, from several pool threads.
  std::atomic<bool> m_bCacheChanged{true};

 protected:
  // Compares the tasks ahead of the effect (and, for analyses, the effect
  // itself) through their processors' IsEqualTask.
  bool ComparePrecedingTasks(_FUNCTION_ID id, const TaskInfoList& preTasks, const TaskInfoList& curTasks,
                             bool bIncludeEffect, bool bBrushByID);
};

