/*
 * Forwards brush points, from a flat or a chunked source, to the container's own point routine,
 * handing it the spot cache as a plain pixel source.
 */
#include "retouch/pipeline/MaskMakers.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "retouch/common/RetouchAssert.h"
#include "retouch/tasks/SpotObjectCaches.h"

namespace {

// A missing cache stays missing: the store reports it for every stamp.
template <class TSource>
HRESULT AddPointsThrough(CBrushInfoContainer& store, const TSource& source, CSpotRemovalDataCache* pSpotCache) {
  // The store arrives as its container type, so this name finds the container's overloads; the
  // cast leaves a null cache null.
  return store.AddPoints(source, static_cast<const CSpotPixelSource*>(pSpotCache));
}

}  // namespace

// ---- brushes ---------------------------------------------------------------------

HRESULT CBrushInfoStore::AddPoints(const tagBufferData& source, CSpotRemovalDataCache* pSpotCache) {
  return AddPointsThrough(*this, source, pSpotCache);
}

HRESULT CBrushInfoStore::AddPoints(const tagBufferDataChunk& source, CSpotRemovalDataCache* pSpotCache) {
  return AddPointsThrough(*this, source, pSpotCache);
}
