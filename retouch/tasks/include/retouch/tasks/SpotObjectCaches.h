// The list caches of spot removal and object clone: item n of a cache is
// item n of the user's list, with the setting last seen, its generated patch
// and whether the patch must be made again. The generators change the lists
// in the front steps of a render, before the blocks run; the apply
// processors and the brush container only read them.
#pragma once

#include <vector>

#include "retouch/tasks/BaseDataCache.h"
#include "definitions/RetouchSettings.h"
#include "retouch/effect/face/ObjectGenerateSetting.h"
#include "retouch/effect/face/SpotGenerateSetting.h"
#include "imaging/brush/BrushInfoContainer.h"

// The spot setting a list item keeps: the task fields and the spot record.
struct SpotCacheSetting {
  _FUNCTION_ID eFunctionID = FUNCTION_SET_SPOT;
  EFFECT_VERSION eEffectVersion = EFFECT_VERSION_3;
  SpotRemoveSetting spot;
};

struct SpotTaskCache {
  SpotCacheSetting spotSetting;
  tagPixelBuffer spotBuffer;  // 16-bit BGRA, owned by the cache
  bool bUpdate = true;
  tagVxRECT rectSpot = {};
};

// Compared as a whole by the object generator, the scale by its bits.
struct ObjectCacheSetting {
  int nMaskID = 0;
  tagVxRECT rectMask = {};
  tagVxRECT rectShift = {};
  float fScale = 1.0f;
  int nMode = 0;
  int nBlendType = 1;

  bool operator==(const ObjectCacheSetting& o) const;
  bool operator!=(const ObjectCacheSetting& o) const { return !(*this == o); }
};

struct ObjectCloneTaskCache {
  ObjectCacheSetting objectSetting;
  tagPixelBuffer objectBufferBGR[3];  // blue, green, red planes, owned by the cache
  bool bUpdate = true;
  tagVxRECT rectObject = {};
};

// The manager only creates and empties these; GetCacheData gives no record.
class CListDataCache : public CBaseDataCache {
 public:
  using CBaseDataCache::CBaseDataCache;
  HRESULT CreateCacheData(int, tagVxRECT) override { return S_OK; }
  HRESULT DeleteCacheData(int) override { return S_OK; }
  BaseTaskCache* GetCacheData(int) override { return nullptr; }
};

class CSpotRemovalDataCache : public CListDataCache, public CSpotPatchSource, public CSpotPixelSource {
 public:
  using CListDataCache::CListDataCache;
  ~CSpotRemovalDataCache() override { ReleaseCacheData(); }
  void ReleaseCacheData() override;

  int GetSpotCount() const override { return static_cast<int>(m_vecSpots.size()); }
  HRESULT GetSpotPatch(int n, tagSpotRemoveSetting& setting, tagPixelBuffer& patch, tagVxRECT& rect) const override;
  // A copy of the descriptor; the memory stays the cache's.
  HRESULT GetSpotBuffer(int n, tagPixelBuffer& buffer) const;
  // True (regenerate) for a position outside the list.
  bool IsSpotUpdate(int n) const;
  HRESULT GetSpotSetting(int n, SpotCacheSetting& setting) const;
  // Marks the item for update; the old patch answers until the new one is stored.
  HRESULT UpdateSpotSetting(SpotCacheSetting setting, int n);
  HRESULT PushSpotSetting(const SpotCacheSetting& setting);
  // The cache takes over the patch's memory and frees the old one.
  HRESULT SetSpotBuffer(int n, tagPixelBuffer& buffer, tagVxRECT rect);
  // Cuts the list to n items, the last first.
  HRESULT RemoveSpotFromIndex(int n);
  // Red, green, blue at (x, y) from the last item whose patch holds it.
  bool GetSpotPixel(int x, int y, unsigned short* RGB) const override;

 private:
  bool InRange(int n) const { return n >= 0 && n < GetSpotCount(); }
  std::vector<SpotTaskCache> m_vecSpots;
};

class CObjectCloneDataCache : public CListDataCache, public CObjectPatchSource {
 public:
  using CListDataCache::CListDataCache;
  ~CObjectCloneDataCache() override { ReleaseCacheData(); }
  const CObjectPatchSource* ObjectPatches() const override { return this; }
  void ReleaseCacheData() override;

  int GetObjectCount() const override { return static_cast<int>(m_vecObjects.size()); }
  // Copies of the plane descriptors; the memory stays the cache's.
  HRESULT GetObjectPatch(int n, int& nMode, tagVxRECT& rectSelect, tagVxRECT& rectShift,
                         tagPixelBuffer* pObjectBufferBGR) const override;
  bool IsObjectUpdate(int n) const;
  HRESULT GetObjectSetting(int n, ObjectCacheSetting& setting) const;
  HRESULT UpdateObjectSetting(ObjectCacheSetting setting, int n);
  HRESULT PushObjectSetting(const ObjectCacheSetting& setting);
  // Three planes with memory, which the cache takes over; E_POINTER leaves
  // the item as it was.
  HRESULT SetObjectBuffer(int n, tagPixelBuffer* pObjectBufferBGR, tagVxRECT rect);
  HRESULT GetObjectBuffer(int n, tagPixelBuffer* pObjectBufferBGR) const;
  HRESULT RemoveObjectFromIndex(int n);

 private:
  bool InRange(int n) const { return n >= 0 && n < GetObjectCount(); }
  std::vector<ObjectCloneTaskCache> m_vecObjects;
};
