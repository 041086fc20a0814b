// The effects' buffer caches kept between renders: block caches with one
// record per block index and whole-image analysis caches. A cache only
// allocates, re-sizes, frees and hands out memory; the effect's processor
// fills it. Each family declares the kinds it uses (RenderSteps.h).
#pragma once

#include <atomic>
#include <map>
#include <memory>

#include "retouch/effect/base/BaseTaskInfo.h"
#include "retouch/tasks/BaseDataCache.h"
#include "definitions/BufferDescriptors.h"
#include "imaging/common/RegionRect.h"

struct MaskLensBlurSetting;

// ---- block caches: one record per block index ----
template <class Record>
class CBlockDataCache : public CBaseDataCache {
 public:
  using CBaseDataCache::CBaseDataCache;
  ~CBlockDataCache() override { ReleaseCacheData(); }

  BaseTaskCache* GetCacheData(int nIndex) override {
    auto it = m_mapCache.find(nIndex);
    return it == m_mapCache.end() ? nullptr : &it->second;
  }
  HRESULT DeleteCacheData(int nIndex) override;
  void ReleaseCacheData() override;
  // Every block of the coming render finds its record in the map, so the
  // blocks never change the map's tree while they run.
  HRESULT PreparePreCacheData(const tagBufferData&, int nBlockCount) override { return PrepareRecords(nBlockCount); }
  HRESULT PreparePreCacheData(const tagBufferDataChunk&, int nBlockCount) override {
    return PrepareRecords(nBlockCount);
  }
  size_t RecordCount() const { return m_mapCache.size(); }

 protected:
  HRESULT PrepareRecords(int nBlockCount) {
    for (int i = 0; i < nBlockCount; ++i)
      if (!GetCacheData(i)) m_mapCache.emplace(i, Record());
    return S_OK;
  }
  std::map<int, Record> m_mapCache;
};

class CDehazeDataCache : public CBlockDataCache<DehazeTaskCache> {
 public:
  using CBlockDataCache::CBlockDataCache;
  HRESULT CreateCacheData(int nIndex, tagVxRECT rect) override;
};
class CMaskBlurDataCache : public CBlockDataCache<MaskBlurTaskCache> {
 public:
  using CBlockDataCache::CBlockDataCache;
  HRESULT CreateCacheData(int nIndex, tagVxRECT rect) override;
  // The task classes of the masked lens blur arrive with its family; until
  // then no task is recognised as one and the settings count as unchanged.
  bool IsMaskSettingChanged(const std::shared_ptr<CBaseTaskInfo>& pPreTaskSetting,
                            const std::shared_ptr<CBaseTaskInfo>& pCurTaskSetting) override;
  // The comparison of the settings the blurred block depends on.
  static bool IsBlurSettingChanged(const MaskLensBlurSetting& pre, const MaskLensBlurSetting& cur);
};
class CClarityDataCache : public CBlockDataCache<ClarityTaskCache> {
 public:
  using CBlockDataCache::CBlockDataCache;
  HRESULT CreateCacheData(int nIndex, tagVxRECT rect) override;
};
class CLightingDataCache : public CBlockDataCache<LightingTaskCache> {
 public:
  using CBlockDataCache::CBlockDataCache;
  HRESULT CreateCacheData(int nIndex, tagVxRECT rect) override;
};
class CSharpnessDataCache : public CBlockDataCache<SharpnessTaskCache> {
 public:
  using CBlockDataCache::CBlockDataCache;
  HRESULT CreateCacheData(int nIndex, tagVxRECT rect) override;
  HRESULT CreateCacheData_OCL(int nIndex, tagVxRECT rect) override;
  bool IsMaskSettingChanged(const std::shared_ptr<CBaseTaskInfo>& pPreTaskSetting,
                            const std::shared_ptr<CBaseTaskInfo>& pCurTaskSetting) override;
  // What the sharpening mask depends on: the radius (unordered values count
  // as different) and the mask switch; the amount does not.
  static bool IsSharpSettingChanged(float fPreRadius, int nPreMask, float fCurRadius, int nCurMask);

 private:
  HRESULT Create(int nIndex, tagVxRECT rect, bool bAlwaysNew);
};

// ---- whole-image analysis caches: one record from construction ----
template <class Record>
class CAnalysisDataCache : public CBaseDataCache {
 public:
  using CBaseDataCache::CBaseDataCache;
  ~CAnalysisDataCache() override { ReleaseCacheData(); }
  BaseTaskCache* GetCacheData(int nIndex) override { return nIndex == 0 ? &m_fullCacheData : nullptr; }
  HRESULT DeleteCacheData(int) override {
    ReleaseCacheData();
    return S_OK;
  }
  void ReleaseCacheData() override;
  // The analysis task itself must also compare equal; brush creation is
  // compared by identifier only.
  bool IsCacheDataChanged(_FUNCTION_ID id, const TaskInfoList& preTasks, const TaskInfoList& curTasks) override {
    return ComparePrecedingTasks(id, preTasks, curTasks, true, true);
  }
  Record m_fullCacheData;
};

class CSkinToneInfoDataCache : public CAnalysisDataCache<SkinToneInfoTaskCache> {
 public:
  using CAnalysisDataCache::CAnalysisDataCache;
  HRESULT CreateCacheData(int nIndex, tagVxRECT rect) override;
};
class CColorSplashInfoDataCache : public CAnalysisDataCache<ColorSplashInfoTaskCache> {
 public:
  using CAnalysisDataCache::CAnalysisDataCache;
  HRESULT CreateCacheData(int nIndex, tagVxRECT rect) override;
};
class CMaskColorSplashInfoDataCache : public CAnalysisDataCache<MaskColorSplashInfoTaskCache> {
 public:
  using CAnalysisDataCache::CAnalysisDataCache;
  HRESULT CreateCacheData(int nIndex, tagVxRECT rect) override;
};
