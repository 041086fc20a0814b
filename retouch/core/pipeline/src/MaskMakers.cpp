#include "retouch/pipeline/MaskMakers.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "retouch/common/RetouchAssert.h"
#include "retouch/pipeline/SpotObjectCaches.h"

namespace {

// The spot cache as the brush store reads it.
class SpotPixels : public CSpotPixelSource {
 public:
  explicit SpotPixels(const CSpotRemovalDataCache* pCache) : m_pCache(pCache) {}
  bool GetSpotPixel(int x, int y, unsigned short* RGB) const override { return m_pCache->GetSpotPixel(x, y, RGB); }

 private:
  const CSpotRemovalDataCache* m_pCache;
};

// A missing cache stays missing: the store reports it for every stamp.
template <class TSource>
HRESULT AddPointsThrough(CBrushInfoContainer& store, const TSource& source, CSpotRemovalDataCache* pSpotCache) {
  if (!pSpotCache) return store.AddPoints(source, static_cast<const CSpotPixelSource*>(nullptr));
  const SpotPixels spots(pSpotCache);
  return store.AddPoints(source, &spots);
}

}  // namespace

// ---- brushes ---------------------------------------------------------------------

HRESULT CBrushInfoStore::AddPoints(const tagBufferData& source, CSpotRemovalDataCache* pSpotCache) {
  return AddPointsThrough(*this, source, pSpotCache);
}

HRESULT CBrushInfoStore::AddPoints(const tagBufferDataChunk& source, CSpotRemovalDataCache* pSpotCache) {
  return AddPointsThrough(*this, source, pSpotCache);
}

// ---- raw masks -------------------------------------------------------------------

CRawMaskSettingStore::~CRawMaskSettingStore() {
  for (auto& entry : m_mapSetting) std::free(entry.second.mask.pBuffer);
}

HRESULT CRawMaskSettingStore::AddRawMaskSetting(const tRawMaskSetting& setting) {
  RemoveRawMaskSetting(setting.nMaskID);
  tRawMaskSetting copy = setting;
  copy.mask.pBuffer = nullptr;
  if (setting.mask.pBuffer && setting.mask.nHeight > 0 && setting.mask.nStride > 0) {
    const size_t n = static_cast<size_t>(setting.mask.nHeight) * static_cast<size_t>(setting.mask.nStride);
    copy.mask.pBuffer = static_cast<BYTE*>(std::malloc(n));
    _ChkPtrRtnNoMemory_(copy.mask.pBuffer);
    std::memcpy(copy.mask.pBuffer, setting.mask.pBuffer, n);
  }
  m_mapSetting[setting.nMaskID] = copy;
  return S_OK;
}

HRESULT CRawMaskSettingStore::RemoveRawMaskSetting(int nMaskID) {
  auto it = m_mapSetting.find(nMaskID);
  if (it != m_mapSetting.end()) {
    std::free(it->second.mask.pBuffer);
    m_mapSetting.erase(it);
  }
  return S_OK;
}

HRESULT CRawMaskSettingStore::GetRawMaskSetting(int nMaskID, tRawMaskSetting& setting) {
  auto it = m_mapSetting.find(nMaskID);
  if (it == m_mapSetting.end()) return E_INVALIDARG;
  setting = it->second;
  return S_OK;
}
