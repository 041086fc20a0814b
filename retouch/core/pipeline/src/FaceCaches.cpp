/*
 * Keeps the per-face work buffers of three face effects between renders and tells when they are
 * out of date. SetCacheTaskInfo stores a deep copy of a task's settings, and IsMaskSettingChanged
 * compares two tasks face by face through the effect's IsFaceEqual. The buffers sit in m_mapCache
 * under a key that KeyOf derives from a flat index; m_mutexRecords guards the map while records
 * are created, fetched, counted or removed. Removal goes through FreeRecord, whose overloads know
 * which buffers a record owns.
 */
#include "retouch/pipeline/FaceCaches.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <tuple>

#include "retouch/common/RetouchAssert.h"

namespace {

const IFaceSetting* FacesOf(const std::shared_ptr<CBaseTaskInfo>& task) {
  return dynamic_cast<const IFaceSetting*>(task.get());
}

// The mask comes from new[] in CreateCacheData, so it goes back through delete[]. The null pointer
// then tells the create method that the record has no mask.
void FreeRecord(EyeEnlargeTaskCache& r) {
  delete[] r.pEyeWarpWeightMask;
  r.pEyeWarpWeightMask = nullptr;
}

// This mask is taken with malloc and must go back through free. The size fields keep their old
// values; the null pointer alone marks the record as empty.
void FreeRecord(EyeBagRemovalTaskCache& r) {
  std::free(r.EyeMask.pBuffer);
  r.EyeMask.pBuffer = nullptr;
}

// CreateCacheData leaves these buffers to whoever fills the record, and they must come from new[]
// to be released here.
void FreeRecord(FaceThinningTaskCache& r) {
  for (auto& p : r.pArrays) {
    delete[] p;
    p = nullptr;
  }
  delete[] r.pMask;
  r.pMask = nullptr;
}

}  // namespace

// Unlike CFaceThinningDataCache::IsFaceEqual, this also compares nAmount and checks both
// feature-point pointers before reading through them.
bool IsEqualFaceThinning(const SingleFaceSetting& a, const SingleFaceSetting& b) {
  const FeaturePoints* pFaceFPts = a.pFaceFPts;
  const SingleFaceSetting& face = b;
  _ChkPtrRtnBOOL_(face.pFaceFPts);
  _ChkPtrRtnBOOL_(pFaceFPts);
  return a.nAmount == b.nAmount && pFaceFPts->lEye == face.pFaceFPts->lEye &&
         pFaceFPts->rEye == face.pFaceFPts->rEye && pFaceFPts->mouth == face.pFaceFPts->mouth &&
         pFaceFPts->faceOutline == face.pFaceFPts->faceOutline;
}

// ---- stored task and comparison ------------------------------------------------

bool CFaceDataCache::IsMaskSettingChanged(const std::shared_ptr<CBaseTaskInfo>& pPreTaskSetting,
                                          const std::shared_ptr<CBaseTaskInfo>& pCurTaskSetting) {
  _ChkPtrRtnEx_(pPreTaskSetting, false);
  _ChkPtrRtnEx_(pCurTaskSetting, false);
  const IFaceSetting* pre = FacesOf(pPreTaskSetting);
  const IFaceSetting* cur = FacesOf(pCurTaskSetting);
  if (!cur) return false;
  // Only the current faces are walked. Faces {0, 1} before and {0, 1, 2} now report a change at
  // face 2; the reverse reports none if faces 0 and 1 are equal.
  for (const auto& face : cur->mapEffectSetting) {
    if (!pre) return true;
    auto it = pre->mapEffectSetting.find(face.first);
    if (it == pre->mapEffectSetting.end()) return true;
    // IsFaceEqual reads through both pointers unchecked, so this test has to come first.
    if (!it->second.pFaceFPts || !face.second.pFaceFPts) return true;
    if (!IsFaceEqual(it->second, face.second)) return true;
  }
  return false;
}

void CFaceDataCache::SetCacheTaskInfo(std::shared_ptr<CBaseTaskInfo> pTask) {
  // The stored settings point to the copies kept in m_vecFPts, so those pointers are cleared
  // before the copies go.
  if (auto* stored = dynamic_cast<IFaceSetting*>(m_ptrTaskInfo.get()))
    for (auto& face : stored->mapEffectSetting) face.second.pFaceFPts = nullptr;
  m_vecFPts.clear();
  m_ptrTaskInfo.reset();
  CBaseTaskInfo* p = pTask ? pTask->DeepCopy() : nullptr;
  // The old task is already gone here, so a null task or a failed copy leaves the cache without a
  // stored task.
  if (!p) {
    DebugMsg("[Assert][_ChkPtrRtnEx_] p is nullptr!");
    return;
  }
  m_ptrTaskInfo.reset(p);
  // The caller's feature points may be freed after the render: the stored
  // copy points to copies of its own.
  if (auto* copy = dynamic_cast<IFaceSetting*>(p)) {
    for (auto& face : copy->mapEffectSetting) {
      // If the allocation fails, the pointer becomes null instead of staying on the caller's
      // points, and IsMaskSettingChanged then reports a change for that face.
      FeaturePoints* own = face.second.pFaceFPts ? new (std::nothrow) FeaturePoints(*face.second.pFaceFPts) : nullptr;
      face.second.pFaceFPts = own;
      if (own) m_vecFPts.emplace_back(own);
    }
  }
}

// ---- records by key ------------------------------------------------------------

template <>
std::pair<int, int> CFaceRecordCache<std::pair<int, int>, EyeEnlargeTaskCache>::KeyOf(int nIndex) {
  // Index 5 gives face 2, side 1.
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

// A key without a record also gives S_OK. A pointer that GetCacheData returned for this key
// dangles afterwards.
template <class Key, class Record>
HRESULT CFaceRecordCache<Key, Record>::DeleteCacheData(int nIndex) {
  std::lock_guard<std::mutex> lock(m_mutexRecords);
  auto it = m_mapCache.find(KeyOf(nIndex));
  if (it != m_mapCache.end()) {
    FreeRecord(it->second);
    m_mapCache.erase(it);
  }
  return S_OK;
}

template <class Key, class Record>
void CFaceRecordCache<Key, Record>::ReleaseCacheData() {
  std::lock_guard<std::mutex> lock(m_mutexRecords);
  for (auto& entry : m_mapCache) FreeRecord(entry.second);
  m_mapCache.clear();
}

template <class Key, class Record>
size_t CFaceRecordCache<Key, Record>::GetRecordCount() {
  std::lock_guard<std::mutex> lock(m_mutexRecords);
  return m_mapCache.size();
}

// The template members are defined in this source file, so other sources need these instantiations
// to link.
template class CFaceRecordCache<std::pair<int, int>, EyeEnlargeTaskCache>;
template class CFaceRecordCache<std::pair<int, int>, EyeBagRemovalTaskCache>;
template class CFaceRecordCache<int, FaceThinningTaskCache>;

// ---- eye enlargement -----------------------------------------------------------

bool CEyeEnlargeDataCache::IsFaceEqual(const SingleFaceSetting& pre, const SingleFaceSetting& cur) const {
  return pre.pFaceFPts->lEye == cur.pFaceFPts->lEye && pre.pFaceFPts->rEye == cur.pFaceFPts->rEye;
}

HRESULT CEyeEnlargeDataCache::CreateCacheData(int nIndex, tagVxRECT rect) {
  int w = 0, h = 0;
  // Tested before the map is touched, so an unusable rectangle leaves no empty record behind.
  if (!CacheRectSize(rect, w, h)) return E_INVALIDARG;
  std::lock_guard<std::mutex> lock(m_mutexRecords);
  EyeEnlargeTaskCache& EyeEnlargeCache = m_mapCache[KeyOf(nIndex)];
  const tagVxRECT& area = EyeEnlargeCache.rectWarpArea;
  if (EyeEnlargeCache.pEyeWarpWeightMask && area.right - area.left == w && area.bottom - area.top == h) return S_OK;
  FreeRecord(EyeEnlargeCache);
  // Widening w first keeps the product out of int range limits, and the trailing () zeroes the
  // mask. After a failure the record holds a null mask, so the next call tries again.
  EyeEnlargeCache.pEyeWarpWeightMask = new (std::nothrow) unsigned short[static_cast<size_t>(w) * h]();
  _ChkPtrRtnNoMemory_(EyeEnlargeCache.pEyeWarpWeightMask);
  m_bCacheChanged = true;
  return S_OK;
}

BaseTaskCache* CEyeEnlargeDataCache::GetCacheData(int nIndex) {
  std::lock_guard<std::mutex> lock(m_mutexRecords);
  // An unknown key gets an empty record, so the result is not null but its mask may be. The
  // pointer holds until the record is deleted or released.
  return &m_mapCache[KeyOf(nIndex)];
}

// ---- eye-bag removal -----------------------------------------------------------

bool CEyeBagRemovalDataCache::IsFaceEqual(const SingleFaceSetting& pre, const SingleFaceSetting& cur) const {
  // nAmount is not compared, so a new amount alone does not count as a change.
  return pre.dFeather == cur.dFeather && pre.pFaceFPts->lEye == cur.pFaceFPts->lEye &&
         pre.pFaceFPts->rEye == cur.pFaceFPts->rEye && pre.pFaceFPts->nose == cur.pFaceFPts->nose;
}

HRESULT CEyeBagRemovalDataCache::CreateCacheData(int nIndex, tagVxRECT rect) {
  _ChkPtrRtn_(m_pTaskFactory);
  int w = 0, h = 0;
  if (!CacheRectSize(rect, w, h)) return E_INVALIDARG;
  std::lock_guard<std::mutex> lock(m_mutexRecords);
  EyeBagRemovalTaskCache& EyeBagRemovalCache = m_mapCache[KeyOf(nIndex)];
  tagBufferData& mask = EyeBagRemovalCache.EyeMask;
  // A mask of the same size keeps its contents, and m_bCacheChanged is left alone.
  if (mask.pBuffer && mask.nWidth == w && mask.nHeight == h) return S_OK;
  FreeRecord(EyeBagRemovalCache);
  mask.nWidth = w;
  mask.nHeight = h;
  // One byte per pixel without padding: 120 x 40 gives stride 120 and 4800 bytes.
  mask.nStride = w;
  mask.nColorDepth = 8;
  mask.nChannelBoundary = 255;
  mask.ePixelFormat = PIXEL_GRAY8;
  mask.eColorSpace = MASK_SPACE;
  EyeBagRemovalCache.EyeMask.pBuffer = static_cast<BYTE*>(std::malloc(static_cast<size_t>(w) * h));
  _ChkPtrRtnNoMemory_(EyeBagRemovalCache.EyeMask.pBuffer);
  std::memset(mask.pBuffer, 0, static_cast<size_t>(w) * h);
  mask.rectROI = {0, 0, w, h};
  m_bCacheChanged = true;
  return S_OK;
}

BaseTaskCache* CEyeBagRemovalDataCache::GetCacheData(int nIndex) {
  std::lock_guard<std::mutex> lock(m_mutexRecords);
  return &m_mapCache[KeyOf(nIndex)];
}

// ---- face thinning -------------------------------------------------------------

bool CFaceThinningDataCache::IsFaceEqual(const SingleFaceSetting& pre, const SingleFaceSetting& cur) const {
  return pre.pFaceFPts->lEye == cur.pFaceFPts->lEye && pre.pFaceFPts->rEye == cur.pFaceFPts->rEye &&
         pre.pFaceFPts->mouth == cur.pFaceFPts->mouth && pre.pFaceFPts->faceOutline == cur.pFaceFPts->faceOutline;
}

HRESULT CFaceThinningDataCache::CreateCacheData(int nIndex, tagVxRECT) {
  std::lock_guard<std::mutex> lock(m_mutexRecords);
  // An existing record stays as it is. The piecewise form builds a new one inside the map, so its
  // raw pointers are not copied.
  m_mapCache.emplace(std::piecewise_construct, std::forward_as_tuple(nIndex), std::forward_as_tuple());
  return S_OK;
}

BaseTaskCache* CFaceThinningDataCache::GetCacheData(int nIndex) {
  std::lock_guard<std::mutex> lock(m_mutexRecords);
  // Unlike the eye caches, a lookup adds nothing: without an earlier CreateCacheData for this face
  // the result is null.
  auto it = m_mapCache.find(nIndex);
  return it == m_mapCache.end() ? nullptr : &it->second;
}
