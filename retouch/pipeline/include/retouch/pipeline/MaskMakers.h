// The setting side of an image's mask makers: brush strokes and their
// settings. Mask information fills them between renders; the mask
// preparation reads them through the makers' interfaces. Drawing the masks
// stays with the makers' own family.
#pragma once

#include <map>
#include <utility>
#include <vector>

#include "retouch/Effect/masks/BrushAdjustment.h"
#include "retouch/Effect/masks/BrushInfoContainer.h"
#include "retouch/Effect/masks/ShapeMaskAdjustment.h"
#include "retouch/common/VxRect.h"
#include "retouch/tasks/MaskData.h"

class CSpotRemovalDataCache;

// The image's brush store, fed from the pipeline's spot cache.
class CBrushInfoStore : public CBrushInfoContainer {
 public:
  HRESULT AddPoints(const tagBufferData& source, CSpotRemovalDataCache* pSpotCache);
  HRESULT AddPoints(const tagBufferDataChunk& source, CSpotRemovalDataCache* pSpotCache);
};

// An image object's mask makers: the brush store, the shape makers and one
// brush painter per block (made for a render's block count, freed with
// the image).
struct ImageMaskMakers {
  CBrushInfoStore m_BrushInfoContainer;
  CBrushAdjustment* m_BrushAdjusterArray[kMaxMaskBlocks] = {};
  int m_nBrushAdjusterCount = 0;
  CGradientAdjustment m_GradientAdjustment;
  CEllipseAdjustment m_EllipseAdjustment;
  CRawMaskAdjustment m_RawMaskAdjustment;
  CFocusAdjustment m_FocusAdjustment;
};
