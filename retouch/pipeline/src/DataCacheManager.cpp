/*
 * Keeps one cache object per function id and tells task processors whether the data in it still
 * fits the current render. CheckCacheChange runs first and marks each cache by comparing the new
 * tasks and region with those of the previous call. PreparePreDataCache then feeds the source to
 * the caches whose task is in the list, and processors fetch their records by block index through
 * Get, together with the changed flag. ReleasePreDataCache drops the prepared data afterwards,
 * while the records stay for the next render.
 */
#include "retouch/pipeline/DataCaches.h"

#include "retouch/tasks/RenderSteps.h"

#include <new>

#include "imaging/common/RetouchAssert.h"

CDataCacheManager::CDataCacheManager(CTaskProcessorFactory* pFactory) {
  // A kind without a maker, or whose maker fails, is logged and left out, so later lookups of its
  // id find nothing.
  for (const DataCacheKind* kind : AllDataCacheKinds()) {
    CBaseDataCache* pCache = kind->pfnMake ? kind->pfnMake(pFactory) : nullptr;
    if (pCache)
      m_mapDataCache.emplace(kind->id, CacheEntry{pCache, kind->eCheck, kind->bWhileDisabled});
    else
      DebugMsg("[Assert][_ChkPtrRtnNoMemory_] data cache 0x%X is nullptr!", static_cast<unsigned>(kind->id));
  }
}

CDataCacheManager::~CDataCacheManager() {
  // The map holds plain pointers that this object owns.
  for (auto& entry : m_mapDataCache) delete entry.second.pCache;
  m_mapDataCache.clear();
  m_vecPreTaskInfo.clear();
}

// Disabling empties the caches but keeps the objects, so enabling again needs no new ones.
void CDataCacheManager::SetEnable(signed char bEnable) {
  if (!bEnable)
    for (auto& entry : m_mapDataCache) entry.second.pCache->ReleaseCacheData();
  m_bCacheEnable = bEnable != 0;
}

HRESULT CDataCacheManager::CheckCacheChange(tagVxRECT rect, const TaskInfoList& tasks) {
  if (!m_bCacheEnable) return S_OK;
  const bool bRegionChanged = !IsSameVxRect(rect, m_rectPreROI);
  for (auto& entry : m_mapDataCache) {
    const _FUNCTION_ID id = entry.first;
    CBaseDataCache* cache = entry.second.pCache;
    // These caches are judged by their own task's settings alone; a changed region does not mark
    // them. The stored task is fetched before it is replaced, and a first task without a stored
    // one counts as changed.
    if (entry.second.eCheck == CACHE_CHECK_SETTING) {
      std::shared_ptr<CBaseTaskInfo> copy;
      if (!CBaseDataCache::GetTask(id, tasks, copy)) continue;
      std::shared_ptr<CBaseTaskInfo> stored = cache->GetCacheTaskInfo();
      const bool bChanged = !stored || cache->IsMaskSettingChanged(stored, copy);
      cache->SetCacheTaskInfo(copy);
      cache->m_bCacheChanged = bChanged;
      continue;
    }
    // The flag of these caches is left as it is here.
    if (entry.second.eCheck == CACHE_CHECK_ITEMS) continue;
    if (!CBaseDataCache::HasTask(id, tasks)) {
      cache->ReleaseCacheData();
      continue;
    }
    cache->m_bCacheChanged = cache->IsCacheDataChanged(id, m_vecPreTaskInfo, tasks) || bRegionChanged;
  }
  // Replaced only after the loop, which compares against the previous values. While disabled
  // neither is updated, so the next enabled call compares with the last enabled one.
  m_rectPreROI = rect;
  m_vecPreTaskInfo = tasks;
  return S_OK;
}

template <class Source>
HRESULT CDataCacheManager::Prepare(const TaskInfoList& tasks, const Source& source, int nBlockCount) {
  HRESULT total = S_OK;
  for (auto& entry : m_mapDataCache)
    if (CBaseDataCache::HasTask(entry.first, tasks))
      total = static_cast<HRESULT>(
          static_cast<unsigned>(total) |
          static_cast<unsigned>(entry.second.pCache->PreparePreCacheData(source, nBlockCount)));
  return total;
}

// Uses the same test as Prepare, so m_fnProcessBlock makes the working picture exactly when some
// cache is going to read the source.
bool CDataCacheManager::PreparesFor(const TaskInfoList& tasks) const {
  for (const auto& entry : m_mapDataCache)
    if (CBaseDataCache::HasTask(entry.first, tasks)) return true;
  return false;
}

HRESULT CDataCacheManager::PreparePreDataCache(const TaskInfoList& tasks, const tagBufferData& source,
                                               int nBlockCount) {
  return Prepare(tasks, source, nBlockCount);
}

HRESULT CDataCacheManager::PreparePreDataCache(const TaskInfoList& tasks, const tagBufferDataChunk& source,
                                               int nBlockCount) {
  return Prepare(tasks, source, nBlockCount);
}

HRESULT CDataCacheManager::ReleasePreDataCache() {
  for (auto& entry : m_mapDataCache) entry.second.pCache->ReleasePreCacheData();
  return S_OK;
}

BaseTaskCache* CDataCacheManager::Get(_FUNCTION_ID id, int nIndex, tagVxRECT rect, signed char& bChanged,
                                      bool bOcl) {
  auto it = m_mapDataCache.find(id);
  // Some kinds keep working while caching is off. On this return bChanged is not written, so the
  // caller's value stands.
  if (it == m_mapDataCache.end() || (!m_bCacheEnable && !it->second.bWhileDisabled)) return nullptr;
  CBaseDataCache* cache = it->second.pCache;
  const HRESULT hr = bOcl ? cache->CreateCacheData_OCL(nIndex, rect) : cache->CreateCacheData(nIndex, rect);
  if (hr < 0) {
    // A record whose buffers could not be made must not reach a processor
    // as unchanged data: it works without the cache instead.
    DebugMsg("[Assert] CreateCacheData , Error! hr=%x", static_cast<unsigned>(hr));
    // Also stored in the cache, so later blocks of this render see it as changed too.
    cache->m_bCacheChanged = true;
    bChanged = 1;
    return nullptr;
  }
  bChanged = cache->m_bCacheChanged ? 1 : 0;
  return cache->GetCacheData(nIndex);
}

BaseTaskCache* CDataCacheManager::GetCacheData(_FUNCTION_ID id, int nIndex, tagVxRECT rect, BaseTaskCache*,
                                               signed char& bChanged) {
  return Get(id, nIndex, rect, bChanged, false);
}

BaseTaskCache* CDataCacheManager::GetCacheData_OCL(_FUNCTION_ID id, int nIndex, tagVxRECT rect, BaseTaskCache*,
                                                   signed char& bChanged) {
  return Get(id, nIndex, rect, bChanged, true);
}

HRESULT CDataCacheManager::DeleteCacheData(_FUNCTION_ID id, int nIndex) {
  // S_FALSE tells that caching is off; an unknown id still answers S_OK.
  if (!m_bCacheEnable) return S_FALSE;
  auto it = m_mapDataCache.find(id);
  if (it != m_mapDataCache.end()) it->second.pCache->DeleteCacheData(nIndex);
  return S_OK;
}

// Unlike Get, this does not look at the enable flag. Null means that no cache exists for the id,
// and the two setters below then do nothing.
CBaseDataCache* CDataCacheManager::GetCacheObject(_FUNCTION_ID id) {
  auto it = m_mapDataCache.find(id);
  return it == m_mapDataCache.end() ? nullptr : it->second.pCache;
}

const CObjectPatchSource* CDataCacheManager::GetObjectPatches() {
  // The first cache in map order that offers patches answers.
  for (auto& entry : m_mapDataCache)
    if (const CObjectPatchSource* patches = entry.second.pCache->ObjectPatches()) return patches;
  return nullptr;
}

void CDataCacheManager::SetCacheChanged(_FUNCTION_ID id, bool bChanged) {
  if (CBaseDataCache* cache = GetCacheObject(id)) cache->m_bCacheChanged = bChanged;
}

void CDataCacheManager::SetCacheTaskInfo(_FUNCTION_ID id, std::shared_ptr<CBaseTaskInfo> task) {
  if (CBaseDataCache* cache = GetCacheObject(id)) cache->SetCacheTaskInfo(std::move(task));
}
