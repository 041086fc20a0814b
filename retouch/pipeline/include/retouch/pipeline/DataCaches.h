// The manager of the per-effect data kept between renders: it makes the
// caches every family declares (RenderSteps.h), decides before each render
// whether a cache's data still hold and hands the caches to the processors.
#pragma once

#include <map>
#include <memory>

#include "retouch/effect/base/BaseTaskInfo.h"
#include "retouch/tasks/BaseDataCache.h"
#include "retouch/tasks/RenderSteps.h"
#include "retouch/tasks/TaskCaches.h"
#include "definitions/BufferDescriptors.h"
#include "imaging/common/RegionRect.h"

class CDataCacheManager : public IDataCacheAccess {
 public:
  explicit CDataCacheManager(CTaskProcessorFactory* pFactory);
  virtual ~CDataCacheManager();
  CDataCacheManager(const CDataCacheManager&) = delete;
  CDataCacheManager& operator=(const CDataCacheManager&) = delete;

  void SetEnable(signed char bEnable);
  bool IsEnabled() const override { return m_bCacheEnable; }
  // The manager keeps the list's shared pointers and compares the next
  // render's list against them: nobody may modify these tasks afterwards.
  HRESULT CheckCacheChange(tagVxRECT rect, const TaskInfoList& tasks);
  // Whether PreparePreDataCache hands the source to any cache for the list.
  bool PreparesFor(const TaskInfoList& tasks) const;
  HRESULT PreparePreDataCache(const TaskInfoList& tasks, const tagBufferData& source, int nBlockCount);
  HRESULT PreparePreDataCache(const TaskInfoList& tasks, const tagBufferDataChunk& source, int nBlockCount);
  HRESULT ReleasePreDataCache();
  BaseTaskCache* GetCacheData(_FUNCTION_ID id, int nIndex, tagVxRECT rect, BaseTaskCache* pUnused,
                              signed char& bChanged) override;
  BaseTaskCache* GetCacheData_OCL(_FUNCTION_ID id, int nIndex, tagVxRECT rect, BaseTaskCache* pUnused,
                                  signed char& bChanged) override;
  HRESULT DeleteCacheData(_FUNCTION_ID id, int nIndex) override;
  CBaseDataCache* GetCacheObject(_FUNCTION_ID id) override;
  const CObjectPatchSource* GetObjectPatches() override;
  void SetCacheChanged(_FUNCTION_ID id, bool bChanged) override;
  void SetCacheTaskInfo(_FUNCTION_ID id, std::shared_ptr<CBaseTaskInfo> task) override;

 private:
  BaseTaskCache* Get(_FUNCTION_ID id, int nIndex, tagVxRECT rect, signed char& bChanged, bool bOcl);
  template <class Source>
  HRESULT Prepare(const TaskInfoList& tasks, const Source& source, int nBlockCount);

  bool m_bCacheEnable = false;
  TaskInfoList m_vecPreTaskInfo;
  tagVxRECT m_rectPreROI = {};
  struct CacheEntry {
    CBaseDataCache* pCache;
    CACHE_CHECK eCheck;
    bool bWhileDisabled;
  };
  std::map<_FUNCTION_ID, CacheEntry> m_mapDataCache;
};
