// The mask tools' makers of an image object: the brush store fed from the
// spot cache, the shape makers and the per-block brush painters.
#pragma once

#include "imaging/brush/BrushAdjustment.h"
#include "imaging/brush/BrushInfoContainer.h"
#include "retouch/effect/masks/ShapeMaskAdjustment.h"
#include "retouch/tasks/MaskMakers.h"

class CSpotRemovalDataCache;

// The image's brush store, fed from the pipeline's spot cache.
class CBrushInfoStore : public CBrushInfoContainer {
 public:
  HRESULT AddPoints(const tagBufferData& source, CSpotRemovalDataCache* pSpotCache);
  HRESULT AddPoints(const tagBufferDataChunk& source, CSpotRemovalDataCache* pSpotCache);
};

// An image object's makers, in one allocation (throws std::bad_alloc when
// the memory cannot be had).
IMaskMakers* CreateMaskToolMakers();
