/*
 * Feeds brush points, given as a whole buffer or as a chunk, into the brush store. Both overloads
 * end in one template, which wraps the caller's spot cache in an adapter that lives on the stack
 * for that single call.
 */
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
  // Borrows the pointer and never checks it; AddPointsThrough builds the adapter only after its
  // own null test.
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
  // Passing *this as the container base makes the template call the container's AddPoints instead
  // of coming back to this overload.
  return AddPointsThrough(*this, source, pSpotCache);
}

HRESULT CBrushInfoStore::AddPoints(const tagBufferDataChunk& source, CSpotRemovalDataCache* pSpotCache) {
  return AddPointsThrough(*this, source, pSpotCache);
}
