#include "retouch/pipeline/DataCaches.h"

#include "retouch/tasks/FaceCaches.h"
#include "retouch/tasks/SpotObjectCaches.h"

#include <new>

#include "retouch/common/RetouchAssert.h"

namespace {

bool IsFaceCache(_FUNCTION_ID id) {
  return id == FUNCTION_SET_EYEENLARGE || id == FUNCTION_SET_FACETHINNING || id == FUNCTION_SET_EYEBAGREMOVAL;
}

// Kept and checked item by item by their users.
bool IsSelfCheckedCache(_FUNCTION_ID id) {
  return id == FUNCTION_INTERNAL_GENERATE_OBJECT || id == FUNCTION_INTERNAL_GENERATE_SPOT ||
         id == FUNCTION_SET_GENERATE_WARP;
}

bool SameRect(const tagVxRECT& a, const tagVxRECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace

CDataCacheManager::CDataCacheManager(CTaskProcessorFactory* pFactory) {
  auto add = [&](_FUNCTION_ID id, CBaseDataCache* pCache) {
    if (pCache)
      m_mapDataCache.emplace(id, pCache);
    else
      DebugMsg("[Assert][_ChkPtrRtnNoMemory_] data cache 0x%X is nullptr!", static_cast<unsigned>(id));
  };
  add(FUNCTION_SET_SHARP, new (std::nothrow) CSharpnessDataCache(pFactory));
  add(FUNCTION_INTERNAL_GENERATE_SPOT, new (std::nothrow) CSpotRemovalDataCache(pFactory));
  add(FUNCTION_INTERNAL_GENERATE_OBJECT, new (std::nothrow) CObjectCloneDataCache(pFactory));
  add(FUNCTION_SET_CLARITY, new (std::nothrow) CClarityDataCache(pFactory));
  add(FUNCTION_SET_GENERATE_WARP, new (std::nothrow) CWarpGenerateDataCache(pFactory));
  add(FUNCTION_SET_APPLY_WARP, new (std::nothrow) CWarpApplyDataCache(pFactory));
  add(FUNCTION_SET_LIGHT, new (std::nothrow) CLightingDataCache(pFactory));
  add(FUNCTION_GET_SKINTONE_INFO, new (std::nothrow) CSkinToneInfoDataCache(pFactory));
  add(FUNCTION_SET_EYEBAGREMOVAL, new (std::nothrow) CEyeBagRemovalDataCache(pFactory));
  add(FUNCTION_SET_EYEENLARGE, new (std::nothrow) CEyeEnlargeDataCache(pFactory));
  add(FUNCTION_SET_FACETHINNING, new (std::nothrow) CFaceThinningDataCache(pFactory));
  add(FUNCTION_SET_LENS_BLUR_MASK, new (std::nothrow) CMaskBlurDataCache(pFactory));
  add(FUNCTION_GET_COLORSPLASH_INFO, new (std::nothrow) CColorSplashInfoDataCache(pFactory));
  add(FUNCTION_GET_COLORSPLASH_INFO_MASK, new (std::nothrow) CMaskColorSplashInfoDataCache(pFactory));
  add(FUNCTION_SET_DEHAZE, new (std::nothrow) CDehazeDataCache(pFactory));
}

CDataCacheManager::~CDataCacheManager() {
  for (auto& entry : m_mapDataCache) delete entry.second;
  m_mapDataCache.clear();
  m_vecPreTaskInfo.clear();
}

void CDataCacheManager::SetEnable(signed char bEnable) {
  if (!bEnable)
    for (auto& entry : m_mapDataCache) entry.second->ReleaseCacheData();
  m_bCacheEnable = bEnable != 0;
}

HRESULT CDataCacheManager::CheckCacheChange(tagVxRECT rect, const TaskInfoList& tasks) {
  if (!m_bCacheEnable) return S_OK;
  const bool bRegionChanged = !SameRect(rect, m_rectPreROI);
  for (auto& entry : m_mapDataCache) {
    const _FUNCTION_ID id = entry.first;
    CBaseDataCache* cache = entry.second;
    if (IsFaceCache(id)) {
      std::shared_ptr<CBaseTaskInfo> copy;
      if (!CBaseDataCache::GetTask(id, tasks, copy)) continue;
      std::shared_ptr<CBaseTaskInfo> stored = cache->GetCacheTaskInfo();
      const bool bChanged = !stored || cache->IsMaskSettingChanged(stored, copy);
      cache->SetCacheTaskInfo(copy);
      cache->m_bCacheChanged = bChanged;
      continue;
    }
    if (IsSelfCheckedCache(id)) continue;
    if (!CBaseDataCache::HasTask(id, tasks)) {
      cache->ReleaseCacheData();
      continue;
    }
    cache->m_bCacheChanged = cache->IsCacheDataChanged(id, m_vecPreTaskInfo, tasks) || bRegionChanged;
  }
  m_rectPreROI = rect;
  m_vecPreTaskInfo = tasks;
  return S_OK;
}

template <class Source>
HRESULT CDataCacheManager::Prepare(const TaskInfoList& tasks, const Source& source, int nBlockCount) {
  HRESULT total = S_OK;
  for (auto& entry : m_mapDataCache)
    if (CBaseDataCache::HasTask(entry.first, tasks))
      total = static_cast<HRESULT>(static_cast<unsigned>(total) |
                                   static_cast<unsigned>(entry.second->PreparePreCacheData(source, nBlockCount)));
  return total;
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
  for (auto& entry : m_mapDataCache) entry.second->ReleasePreCacheData();
  return S_OK;
}

BaseTaskCache* CDataCacheManager::Get(_FUNCTION_ID id, int nIndex, tagVxRECT rect, signed char& bChanged,
                                      bool bOcl) {
  if (!m_bCacheEnable && id != FUNCTION_SET_GENERATE_WARP && id != FUNCTION_SET_APPLY_WARP) return nullptr;
  auto it = m_mapDataCache.find(id);
  if (it == m_mapDataCache.end()) return nullptr;
  CBaseDataCache* cache = it->second;
  const HRESULT hr = bOcl ? cache->CreateCacheData_OCL(nIndex, rect) : cache->CreateCacheData(nIndex, rect);
  if (hr < 0) {
    // A record whose buffers could not be made must not reach a processor
    // as unchanged data: it works without the cache instead.
    DebugMsg("[Assert] CreateCacheData , Error! hr=%x", static_cast<unsigned>(hr));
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
  if (!m_bCacheEnable) return S_FALSE;
  auto it = m_mapDataCache.find(id);
  if (it != m_mapDataCache.end()) it->second->DeleteCacheData(nIndex);
  return S_OK;
}

CBaseDataCache* CDataCacheManager::GetCacheObject(_FUNCTION_ID id) {
  auto it = m_mapDataCache.find(id);
  return it == m_mapDataCache.end() ? nullptr : it->second;
}

const CObjectPatchSource* CDataCacheManager::GetObjectPatches() {
  return dynamic_cast<CObjectCloneDataCache*>(GetCacheObject(FUNCTION_INTERNAL_GENERATE_OBJECT));
}

void CDataCacheManager::SetCacheChanged(_FUNCTION_ID id, bool bChanged) {
  if (CBaseDataCache* cache = GetCacheObject(id)) cache->m_bCacheChanged = bChanged;
}

void CDataCacheManager::SetCacheTaskInfo(_FUNCTION_ID id, std::shared_ptr<CBaseTaskInfo> task) {
  if (CBaseDataCache* cache = GetCacheObject(id)) cache->SetCacheTaskInfo(std::move(task));
}
