// The brush strokes of an image and the painter that draws them into block
// masks. What the mask preparation asks of them; the strokes themselves and
// their painting come with the brush family, which overrides these.
#pragma once

#include "definitions/BufferDescriptors.h"
#include "SettingRecords.h"
#include "platform/VxResult.h"

struct BrushInfo;

class CBrushInfoContainer {
 public:
  virtual ~CBrushInfoContainer() = default;
  // E_INVALIDARG for an unknown mask.
  virtual HRESULT GetBrushSetting(int nMaskID, tBrushSetting& setting) { return E_INVALIDARG; }
  virtual HRESULT GetBrushInfo(int nMaskID, BrushInfo** ppInfo) { return E_INVALIDARG; }
  // Index of the first stroke point not painted yet; 0 for an unknown mask.
  virtual int GetStartIndex(int nMaskID) { return 0; }
  virtual void ResetBrushStartIndex(int nMaskID) {}
  // The brush's changed flag; false for an unknown mask.
  virtual bool IsMaskNeedUpdate(int nMaskID) { return false; }
  // Whether the painter paints the whole mask rather than the new strokes' area.
  virtual bool IsWholeMask() { return false; }
};

// One painter per block: paints a brush's stroke points from its start index
// into the mask and sets the mask's rectROI to the painted area.
class CBrushAdjustment {
 public:
  virtual ~CBrushAdjustment() = default;
  virtual HRESULT GetMask(BrushInfo* pBrushInfo, const tagPixelBuffer& input, int nLeft, int nTop,
                          tagBufferData& mask, bool bInverse, bool bWhole) {
    return pBrushInfo ? S_OK : E_POINTER;
  }
};
