/*
 * Holds working buffers per face for eye enlargement, eye-bag removal and face thinning, next to a
 * deep copy of a task setting. A setting comparison reports whether the faces differ,
 * CreateCacheData prepares the record for an index, and GetCacheData hands out a pointer to it.
 * The record classes share one template, which differs by key type and by the FreeFaceRecord
 * overload chosen for the record. The mutex covers work on the record map, not later use of a
 * record through the returned pointer.
 */
#include "retouch/tasks/FaceCaches.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <tuple>

#include "retouch/effect/face/v7/EyeBagRemoval.h"
#include "retouch/effect/face/v7/EyeEnlarge.h"
#include "retouch/effect/face/v7/FaceThinning.h"
#include "imaging/common/RetouchAssert.h"

namespace {

// FacesChanged for settings of kind TSetting: same(pre, cur) tells whether
// every face of cur is unchanged in pre.
template <class TSetting, class FSame>
bool FacesChangedAs(const CBaseTaskInfo* pPre, const CBaseTaskInfo* pCur, FSame same) {
  const auto* cur = dynamic_cast<const TSetting*>(pCur);
  // A current setting of another type, or one without faces, counts as unchanged, even if the
  // previous one had faces.
  if (!cur || cur->mapEffectSetting.empty()) return false;
  const auto* pre = dynamic_cast<const TSetting*>(pPre);
  // With faces in the current setting, a previous setting that is null or of another type counts
  // as changed.
  return !pre || !same(*pre, *cur);
}

// Nulling the pointer matters because CreateCacheData frees a record that stays in the map: a
// failed allocation then leaves an empty record, not a dangling one.
void FreeFaceRecord(EyeEnlargeTaskCache& r) {
  delete[] r.pEyeWarpWeightMask;
  r.pEyeWarpWeightMask = nullptr;
}

void FreeFaceRecord(EyeBagRemovalTaskCache& r) {
  // The mask comes from malloc, so it goes back through free, unlike the new[] buffers of the
  // other records.
  std::free(r.EyeMask.pBuffer);
  r.EyeMask.pBuffer = nullptr;
}

void FreeFaceRecord(FaceThinningTaskCache& r) {
  for (auto& p : r.pArrays) {
    delete[] p;
    p = nullptr;
  }
  delete[] r.pMask;
  r.pMask = nullptr;
}

}  // namespace

// ---- stored task and comparison ------------------------------------------------

bool CFaceDataCache::IsMaskSettingChanged(const std::shared_ptr<CBaseTaskInfo>& pPreTaskSetting,
                                          const std::shared_ptr<CBaseTaskInfo>& pCurTaskSetting) {
  // A missing setting on either side answers false, that is, unchanged.
  _ChkPtrRtnEx_(pPreTaskSetting, false);
  _ChkPtrRtnEx_(pCurTaskSetting, false);
  return FacesChanged(pPreTaskSetting.get(), pCurTaskSetting.get());
}

CFaceDataCache::~CFaceDataCache() { ReleaseStoredFaces(); }

void CFaceDataCache::ReleaseStoredFaces() {
  // The cast gives null for an empty store or a setting without faces, so the call can be repeated
  // at any time.
  if (auto* stored = dynamic_cast<FaceSetting*>(m_ptrTaskInfo.get())) stored->DeleteFaceInfo();
}

void CFaceDataCache::SetCacheTaskInfo(std::shared_ptr<CBaseTaskInfo> pTask) {
  // The old copy's faces must go first: after the reset nothing here points to them.
  ReleaseStoredFaces();
  m_ptrTaskInfo.reset();
  CBaseTaskInfo* p = pTask ? pTask->DeepCopy() : nullptr;
  // A null task or a failed copy leaves the store empty, with the old setting already gone.
  if (!p) {
    DebugMsg("[Assert][_ChkPtrRtnEx_] p is nullptr!");
    return;
  }
  m_ptrTaskInfo.reset(p);
  // The caller's feature points may be freed after the render: the stored
  // copy points to copies of its own.
  if (auto* copy = dynamic_cast<FaceSetting*>(p)) copy->DeepCopyFaceInfo();
}

// ---- records by key ------------------------------------------------------------

template <>
std::pair<int, int> CFaceRecordCache<std::pair<int, int>, EyeEnlargeTaskCache>::KeyOf(int nIndex) {
  // Index 5 gives face 2, side 1; index 4 gives side 0 of the same face.
  return {nIndex / 2, nIndex % 2};  // 2 x face + side
}
template <>
std::pair<int, int> CFaceRecordCache<std::pair<int, int>, EyeBagRemovalTaskCache>::KeyOf(int nIndex) {
  return {nIndex / 2, nIndex % 2};
}
template <>
int CFaceRecordCache<int, FaceThinningTaskCache>::KeyOf(int nIndex) {
  return nIndex;
}

template <class Key, class Record>
HRESULT CFaceRecordCache<Key, Record>::DeleteCacheData(int nIndex) {
  std::lock_guard<std::mutex> lock(m_mutexRecords);
  auto it = m_mapCache.find(KeyOf(nIndex));
  if (it != m_mapCache.end()) {
    // The buffers are freed while the record can still be reached; an index without a record is no
    // error.
    FreeFaceRecord(it->second);
    m_mapCache.erase(it);
  }
  return S_OK;
}

template <class Key, class Record>
void CFaceRecordCache<Key, Record>::ReleaseCacheData() {
  std::lock_guard<std::mutex> lock(m_mutexRecords);
  for (auto& entry : m_mapCache) FreeFaceRecord(entry.second);
  m_mapCache.clear();
}

template <class Key, class Record>
size_t CFaceRecordCache<Key, Record>::GetRecordCount() {
  std::lock_guard<std::mutex> lock(m_mutexRecords);
  return m_mapCache.size();
}

// The template bodies live in this source file, so other sources link against these
// instantiations. A new record type needs its own KeyOf, FreeFaceRecord overload and line here.
template class CFaceRecordCache<std::pair<int, int>, EyeEnlargeTaskCache>;
template class CFaceRecordCache<std::pair<int, int>, EyeBagRemovalTaskCache>;
template class CFaceRecordCache<int, FaceThinningTaskCache>;

// ---- eye enlargement -----------------------------------------------------------

bool CEyeEnlargeDataCache::FacesChanged(const CBaseTaskInfo* pPre, const CBaseTaskInfo* pCur) const {
  return FacesChangedAs<CEyeEnlargeSetting>(
      pPre, pCur, [](const CEyeEnlargeSetting& pre, const CEyeEnlargeSetting& cur) { return pre.IsEqual(&cur); });
}

HRESULT CEyeEnlargeDataCache::CreateCacheData(int nIndex, tagVxRECT rect) {
  int w = 0, h = 0;
  // A refused rectangle returns before the map is touched, so no empty record is left behind.
  if (!CacheRectSize(rect, w, h)) return E_INVALIDARG;
  std::lock_guard<std::mutex> lock(m_mutexRecords);
  EyeEnlargeTaskCache& EyeEnlargeCache = m_mapCache[KeyOf(nIndex)];
  const tagVxRECT& area = EyeEnlargeCache.rectWarpArea;
  // Only the size decides reuse: a moved area of equal size keeps its mask and contents. The size
  // is read from rectWarpArea, which this method does not write.
  if (EyeEnlargeCache.pEyeWarpWeightMask && area.right - area.left == w && area.bottom - area.top == h) return S_OK;
  FreeFaceRecord(EyeEnlargeCache);
  // The trailing parentheses zero the weights. Widening before the multiplication keeps 50000 x
  // 50000 from overflowing int.
  EyeEnlargeCache.pEyeWarpWeightMask = new (std::nothrow) unsigned short[static_cast<size_t>(w) * h]();
  _ChkPtrRtnNoMemory_(EyeEnlargeCache.pEyeWarpWeightMask);
  m_bCacheChanged = true;
  return S_OK;
}

BaseTaskCache* CEyeEnlargeDataCache::GetCacheData(int nIndex) {
  std::lock_guard<std::mutex> lock(m_mutexRecords);
  // An unknown index gets an empty record, so the result is never null but its mask may be. The
  // pointer survives later inserts and ends when the record is deleted.
  return &m_mapCache[KeyOf(nIndex)];
}

// ---- eye-bag removal -----------------------------------------------------------

// The setting's own comparison answers false; the masks depend on the
// feather, the eyes and the nose.
bool CEyeBagRemovalDataCache::FacesChanged(const CBaseTaskInfo* pPre, const CBaseTaskInfo* pCur) const {
  return FacesChangedAs<CEyeBagRemovalSetting>(
      pPre, pCur, [](const CEyeBagRemovalSetting& pre, const CEyeBagRemovalSetting& cur) {
        return SameFaces(pre.mapEffectSetting, cur.mapEffectSetting,
                         [](const CSingleFaceEyeBagRemovalSetting& a, const CSingleFaceEyeBagRemovalSetting& b) {
                           // The comparison is exact, so the slightest shift of these points
                           // counts as a change. Each compared face needs its feature points.
                           return a.dFeather == b.dFeather && a.pFaceFPts->lEye == b.pFaceFPts->lEye &&
                                  a.pFaceFPts->rEye == b.pFaceFPts->rEye && a.pFaceFPts->nose == b.pFaceFPts->nose;
                         });
      });
}

HRESULT CEyeBagRemovalDataCache::CreateCacheData(int nIndex, tagVxRECT rect) {
  _ChkPtrRtn_(m_pTaskFactory);
  int w = 0, h = 0;
  if (!CacheRectSize(rect, w, h)) return E_INVALIDARG;
  std::lock_guard<std::mutex> lock(m_mutexRecords);
  EyeBagRemovalTaskCache& EyeBagRemovalCache = m_mapCache[KeyOf(nIndex)];
  tagBufferData& mask = EyeBagRemovalCache.EyeMask;
  // Unlike the eye-enlargement record, the mask carries its own size, set below together with the
  // buffer.
  if (mask.pBuffer && mask.nWidth == w && mask.nHeight == h) return S_OK;
  FreeFaceRecord(EyeBagRemovalCache);
  mask.nWidth = w;
  mask.nHeight = h;
  // One byte per pixel without row padding, so w * h bytes hold the whole mask.
  mask.nStride = w;
  mask.nColorDepth = 8;
  mask.nChannelBoundary = 255;
  mask.ePixelFormat = PIXEL_GRAY8;
  mask.eColorSpace = MASK_SPACE;
  EyeBagRemovalCache.EyeMask.pBuffer = static_cast<BYTE*>(std::malloc(static_cast<size_t>(w) * h));
  // On failure the new size is already recorded, but the null buffer fails the reuse test and the
  // next call allocates again.
  _ChkPtrRtnNoMemory_(EyeBagRemovalCache.EyeMask.pBuffer);
  std::memset(mask.pBuffer, 0, static_cast<size_t>(w) * h);
  // The region is in the mask's own coordinates, starting at 0, wherever the requested rectangle
  // lay.
  mask.rectROI = {0, 0, w, h};
  m_bCacheChanged = true;
  return S_OK;
}

BaseTaskCache* CEyeBagRemovalDataCache::GetCacheData(int nIndex) {
  std::lock_guard<std::mutex> lock(m_mutexRecords);
  return &m_mapCache[KeyOf(nIndex)];
}

// ---- face thinning -------------------------------------------------------------

bool CFaceThinningDataCache::FacesChanged(const CBaseTaskInfo* pPre, const CBaseTaskInfo* pCur) const {
  return FacesChangedAs<CFaceThinningSetting>(
      pPre, pCur, [](const CFaceThinningSetting& pre, const CFaceThinningSetting& cur) { return pre.IsEqual(&cur); });
}

HRESULT CFaceThinningDataCache::CreateCacheData(int nIndex, tagVxRECT) {
  std::lock_guard<std::mutex> lock(m_mutexRecords);
  // No buffer is allocated and the rectangle is ignored. An existing record stays untouched; a new
  // one is built in place, without a copy or move.
  m_mapCache.emplace(std::piecewise_construct, std::forward_as_tuple(nIndex), std::forward_as_tuple());
  return S_OK;
}

BaseTaskCache* CFaceThinningDataCache::GetCacheData(int nIndex) {
  std::lock_guard<std::mutex> lock(m_mutexRecords);
  auto it = m_mapCache.find(nIndex);
  // Unlike the two eye caches, a lookup adds nothing: without an earlier CreateCacheData for this
  // face the answer is null.
  return it == m_mapCache.end() ? nullptr : &it->second;
}
