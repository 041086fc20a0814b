/*
 * Keeps the patches of spot removals and object clones between renders, in the order their
 * settings were pushed. A setting is pushed first and its pixels are stored later under the same
 * index, which clears bUpdate; changing the setting raises bUpdate again, so the entry counts as
 * stale. The caches own the stored pixels and free them on replacement, removal or release, while
 * the getters hand out descriptors of pixels that still belong to the cache. No method here takes
 * a lock, so callers must serialise access.
 */
#include "retouch/tasks/SpotObjectCaches.h"
#include "TaskHelpers.h"

#include <cstdlib>
#include <cstring>

#include "imaging/common/RetouchAssert.h"

namespace {

void FreeObject(ObjectCloneTaskCache& item) {
  for (auto& plane : item.objectBufferBGR) taskhelpers::FreePixelBuffer(plane);
}

}  // namespace

// fScale is compared by its bytes, so 0.0 and -0.0 count as different while a NaN equals an
// identical NaN.
bool ObjectCacheSetting::operator==(const ObjectCacheSetting& o) const {
  return nMaskID == o.nMaskID && IsSameVxRect(rectMask, o.rectMask) && IsSameVxRect(rectShift, o.rectShift) &&
         std::memcmp(&fScale, &o.fScale, sizeof(fScale)) == 0 && nMode == o.nMode && nBlendType == o.nBlendType;
}

// ---- spots -------------------------------------------------------------------

void CSpotRemovalDataCache::ReleaseCacheData() {
  // Clearing the vector alone would lose the last pointers to the pixels, so they are freed first.
  for (auto& item : m_vecSpots) taskhelpers::FreePixelBuffer(item.spotBuffer);
  m_vecSpots.clear();
}

// The caller must not free the returned pixels; they last only until the entry is replaced,
// removed or released.
HRESULT CSpotRemovalDataCache::GetSpotBuffer(int n, tagPixelBuffer& buffer) const {
  if (!InRange(n)) return E_INVALIDARG;
  buffer = m_vecSpots[n].spotBuffer;
  return S_OK;
}

HRESULT CSpotRemovalDataCache::GetSpotPatch(int n, tagSpotRemoveSetting& setting, tagPixelBuffer& patch,
                                            tagVxRECT& rect) const {
  if (!InRange(n)) return E_INVALIDARG;
  setting = m_vecSpots[n].spotSetting.spot;
  patch = m_vecSpots[n].spotBuffer;
  rect = m_vecSpots[n].rectSpot;
  return S_OK;
}

// An index without an entry answers true, as there is no stored patch to reuse.
bool CSpotRemovalDataCache::IsSpotUpdate(int n) const { return InRange(n) ? m_vecSpots[n].bUpdate : true; }

HRESULT CSpotRemovalDataCache::GetSpotSetting(int n, SpotCacheSetting& setting) const {
  if (!InRange(n)) return E_INVALIDARG;
  setting = m_vecSpots[n].spotSetting;
  return S_OK;
}

// The old patch and rectangle stay readable until SetSpotBuffer replaces them; only bUpdate tells
// that they belong to an earlier setting.
HRESULT CSpotRemovalDataCache::UpdateSpotSetting(SpotCacheSetting setting, int n) {
  if (!InRange(n)) return E_INVALIDARG;
  m_vecSpots[n].spotSetting = setting;
  m_vecSpots[n].bUpdate = true;
  return S_OK;
}

HRESULT CSpotRemovalDataCache::PushSpotSetting(const SpotCacheSetting& setting) {
  SpotTaskCache item;
  item.spotSetting = setting;
  m_vecSpots.push_back(item);
  return S_OK;
}

// On success the cache takes over the pixels, which must come from malloc. With a bad index
// nothing is stored and they remain the caller's.
HRESULT CSpotRemovalDataCache::SetSpotBuffer(int n, tagPixelBuffer& buffer, tagVxRECT rect) {
  if (!InRange(n)) return E_INVALIDARG;
  SpotTaskCache& item = m_vecSpots[n];
  // Storing the same allocation again must not free it, or the entry would keep a dangling
  // pointer.
  if (item.spotBuffer.pBuffer != buffer.pBuffer) taskhelpers::FreePixelBuffer(item.spotBuffer);
  item.spotBuffer = buffer;
  item.bUpdate = false;
  item.rectSpot = rect;
  DebugMsg("[CSpotRemovalDataCache] set spot: (%d)", n);
  return S_OK;
}

// Cuts the list from n to its end, last entry first: with five spots and n = 2, entries 4, 3 and 2
// go while 0 and 1 stay. An n past the end removes nothing and a negative n removes all; both
// answer S_OK.
HRESULT CSpotRemovalDataCache::RemoveSpotFromIndex(int n) {
  for (int k = GetSpotCount() - 1; k >= n && k >= 0; --k) {
    taskhelpers::FreePixelBuffer(m_vecSpots[k].spotBuffer);
    m_vecSpots.pop_back();
    DebugMsg("[CSpotRemovalDataCache] remove spot: (%d)", k);
  }
  return S_OK;
}

bool CSpotRemovalDataCache::GetSpotPixel(int x, int y, unsigned short* RGB) const {
  _ChkPtrRtnBOOL_(RGB);
  // Searching from the last entry lets the latest spot win where rectangles overlap.
  for (auto it = m_vecSpots.rbegin(); it != m_vecSpots.rend(); ++it) {
    const tagVxRECT& r = it->rectSpot;
    const tagPixelBuffer& patch = it->spotBuffer;
    if (x < r.left || x >= r.right || y < r.top || y >= r.bottom) continue;
    // A patch smaller than its rectangle cannot answer for the point.
    if (!patch.pBuffer || y - r.top >= patch.nHeight || x - r.left >= patch.nWidth) continue;
    // The stride counts buffer elements and a pixel takes four, stored blue first. With stride 40
    // and a rectangle at left 10, top 3, the point (12, 5) gives 40 * 2 + 4 * 2 = 88, so red is
    // read from element 90.
    const size_t e = static_cast<size_t>(patch.nStride) * static_cast<size_t>(y - r.top) +
                     4 * static_cast<size_t>(x - r.left);
    RGB[0] = patch.pBuffer[e + 2];
    RGB[1] = patch.pBuffer[e + 1];
    RGB[2] = patch.pBuffer[e];
    return true;
  }
  return false;
}

// ---- objects -----------------------------------------------------------------

void CObjectCloneDataCache::ReleaseCacheData() {
  for (auto& item : m_vecObjects) FreeObject(item);
  m_vecObjects.clear();
}

bool CObjectCloneDataCache::IsObjectUpdate(int n) const { return InRange(n) ? m_vecObjects[n].bUpdate : true; }

HRESULT CObjectCloneDataCache::GetObjectSetting(int n, ObjectCacheSetting& setting) const {
  if (!InRange(n)) return E_INVALIDARG;
  setting = m_vecObjects[n].objectSetting;
  return S_OK;
}

HRESULT CObjectCloneDataCache::UpdateObjectSetting(ObjectCacheSetting setting, int n) {
  if (!InRange(n)) return E_INVALIDARG;
  m_vecObjects[n].objectSetting = setting;
  m_vecObjects[n].bUpdate = true;
  return S_OK;
}

HRESULT CObjectCloneDataCache::PushObjectSetting(const ObjectCacheSetting& setting) {
  ObjectCloneTaskCache item;
  item.objectSetting = setting;
  m_vecObjects.push_back(item);
  return S_OK;
}

// All three planes are checked before the entry is touched, so a refused call leaves the old
// planes and rectangle in place.
HRESULT CObjectCloneDataCache::SetObjectBuffer(int n, tagPixelBuffer* pObjectBufferBGR, tagVxRECT rect) {
  if (!InRange(n)) return E_INVALIDARG;
  _ChkPtrRtn_(pObjectBufferBGR);
  _ChkPtrRtn_(pObjectBufferBGR[0].pBuffer);
  _ChkPtrRtn_(pObjectBufferBGR[1].pBuffer);
  _ChkPtrRtn_(pObjectBufferBGR[2].pBuffer);
  ObjectCloneTaskCache& item = m_vecObjects[n];
  for (int i = 0; i < 3; ++i) {
    // Planes are compared one by one, so one can be replaced while the other two are passed back
    // unchanged.
    if (item.objectBufferBGR[i].pBuffer != pObjectBufferBGR[i].pBuffer)
      taskhelpers::FreePixelBuffer(item.objectBufferBGR[i]);
    item.objectBufferBGR[i] = pObjectBufferBGR[i];
  }
  item.bUpdate = false;
  item.rectObject = rect;
  DebugMsg("[CObjectCloneDataCache] set object: (%d)", n);
  return S_OK;
}

HRESULT CObjectCloneDataCache::GetObjectBuffer(int n, tagPixelBuffer* pObjectBufferBGR) const {
  _ChkPtrRtn_(pObjectBufferBGR);
  if (!InRange(n)) return E_INVALIDARG;
  for (int i = 0; i < 3; ++i) pObjectBufferBGR[i] = m_vecObjects[n].objectBufferBGR[i];
  return S_OK;
}

HRESULT CObjectCloneDataCache::GetObjectPatch(int n, int& nMode, tagVxRECT& rectSelect, tagVxRECT& rectShift,
                                              tagPixelBuffer* pObjectBufferBGR) const {
  // The unchecked index below relies on this call returning early for a bad n.
  _ChkHrRtn_(GetObjectBuffer(n, pObjectBufferBGR));
  const ObjectCacheSetting& s = m_vecObjects[n].objectSetting;
  nMode = s.nMode;
  rectSelect = s.rectMask;
  rectShift = s.rectShift;
  return S_OK;
}

HRESULT CObjectCloneDataCache::RemoveObjectFromIndex(int n) {
  for (int k = GetObjectCount() - 1; k >= n && k >= 0; --k) {
    FreeObject(m_vecObjects[k]);
    m_vecObjects.pop_back();
    DebugMsg("[CObjectCloneDataCache] remove object: (%d)", k);
  }
  return S_OK;
}
