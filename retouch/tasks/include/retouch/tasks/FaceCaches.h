// The face caches: per face (thinning) or per eye of a face (enlargement,
// eye-bag removal) the mask or warp filter an effect computed from the
// face's feature points. Each keeps a deep copy of the last face task it saw,
// with feature points of its own, and counts as changed only when a face's
// points moved (or, for eye bags, its feather changed). Face processors run
// on pool threads: records are made under the cache's lock.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "retouch/effect/face/FaceSetting.h"
#include "retouch/tasks/BaseDataCache.h"
#include "retouch/tasks/TaskCaches.h"

// FACECACHESIDE
enum FACECACHESIDE : int { FACECACHE_LEFT = 0, FACECACHE_RIGHT = 1 };

// Stored task copy, its feature points and the comparison by face.
class CFaceDataCache : public CBaseDataCache {
 public:
  using CBaseDataCache::CBaseDataCache;
  ~CFaceDataCache() override;

  bool IsMaskSettingChanged(const std::shared_ptr<CBaseTaskInfo>& pPreTaskSetting,
                            const std::shared_ptr<CBaseTaskInfo>& pCurTaskSetting) override;
  std::shared_ptr<CBaseTaskInfo> GetCacheTaskInfo() override { return m_ptrTaskInfo; }
  void SetCacheTaskInfo(std::shared_ptr<CBaseTaskInfo> pTask) override;

 protected:
  // Whether a face of cur is new to pre, or lacks points on either side, or
  // changed in what this cache's data depends on; a cur of another kind
  // changes nothing.
  virtual bool FacesChanged(const CBaseTaskInfo* pPre, const CBaseTaskInfo* pCur) const = 0;
  // Blocks rendered at once on the pool ask one face cache for their keys
  // at the same time, and a new key changes the map: it is changed and read
  // only under this lock.
  std::mutex m_mutexRecords;

 private:
  // Frees the stored copy's own feature points.
  void ReleaseStoredFaces();
  std::shared_ptr<CBaseTaskInfo> m_ptrTaskInfo;
};

// The records of one face cache by key: (face, side) for the eye caches,
// the face for thinning.
template <class Key, class Record>
class CFaceRecordCache : public CFaceDataCache {
 public:
  using CFaceDataCache::CFaceDataCache;
  ~CFaceRecordCache() override { ReleaseCacheData(); }
  HRESULT DeleteCacheData(int nIndex) override;
  void ReleaseCacheData() override;
  size_t GetRecordCount();

 protected:
  static Key KeyOf(int nIndex);
  std::map<Key, Record> m_mapCache;
};

class CEyeEnlargeDataCache : public CFaceRecordCache<std::pair<int, int>, EyeEnlargeTaskCache> {
 public:
  using CFaceRecordCache::CFaceRecordCache;
  HRESULT CreateCacheData(int nIndex, tagVxRECT rect) override;
  BaseTaskCache* GetCacheData(int nIndex) override;

 protected:
  bool FacesChanged(const CBaseTaskInfo* pPre, const CBaseTaskInfo* pCur) const override;
};

class CEyeBagRemovalDataCache : public CFaceRecordCache<std::pair<int, int>, EyeBagRemovalTaskCache> {
 public:
  using CFaceRecordCache::CFaceRecordCache;
  HRESULT CreateCacheData(int nIndex, tagVxRECT rect) override;
  BaseTaskCache* GetCacheData(int nIndex) override;

 protected:
  bool FacesChanged(const CBaseTaskInfo* pPre, const CBaseTaskInfo* pCur) const override;
};

class CFaceThinningDataCache : public CFaceRecordCache<int, FaceThinningTaskCache> {
 public:
  using CFaceRecordCache::CFaceRecordCache;
  HRESULT CreateCacheData(int nIndex, tagVxRECT rect) override;
  // Null for a face never created.
  BaseTaskCache* GetCacheData(int nIndex) override;

 protected:
  bool FacesChanged(const CBaseTaskInfo* pPre, const CBaseTaskInfo* pCur) const override;
};
