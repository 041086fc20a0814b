// An image object's mask makers as the image sees them: the brush store,
// the shape makers and one brush painter per block. The family that draws
// the masks makes them (FamilySteps::pfnMaskMakers); the image hands them
// the mask descriptions between renders, asks them about new brush points
// and links them to every processor it makes.
#pragma once

#include "definitions/BrushSettings.h"
#include "definitions/MaskShapeSettings.h"
#include "platform/VxResult.h"
#include "imaging/common/RegionRect.h"

class CBaseTaskProcessor;
class CBrushInfoContainer;
class CBrushInfoStore;
class CEllipseAdjustment;
class CFocusAdjustment;
class CGradientAdjustment;
class CRawMaskAdjustment;

class IMaskMakers {
 public:
  virtual ~IMaskMakers() = default;

  // ---- brush strokes ----
  // Queues a point given in picture coordinates at the image's scale
  // (picture pixels per image pixel).
  virtual void PushPoint(const BrushPointSetting& point, float fScale) = 0;
  virtual bool HasNewPoints() const = 0;
  virtual bool HasNewBrushInfo() const = 0;
  virtual HRESULT GetNewPointsRegion(tagVxRECT& rect) const = 0;
  // Whether the next brush masks cover the whole picture.
  virtual void SetFullMaskRegion(bool bFull) = 0;
  virtual HRESULT AddBrushSetting(const tBrushSetting& setting) = 0;
  virtual HRESULT FilterGenBrushMask(int nMaskID) = 0;
  virtual HRESULT SetBrushStartIndexToEnd() = 0;
  virtual HRESULT ClearBrushInfo(int nMaskID) = 0;
  virtual HRESULT ResetAllBrushInfo() = 0;

  // ---- shapes ----
  virtual HRESULT AddGradientSetting(const tGradientSetting& setting) = 0;
  virtual HRESULT AddRawMaskSetting(const tRawMaskSetting& setting) = 0;
  virtual HRESULT AddEllipseSetting(const tEllipseSetting& setting) = 0;
  virtual HRESULT AddCircleFocusSetting(const CircleFocusMaskSetting& setting) = 0;
  virtual HRESULT AddLinearFocusSetting(const LinearFocusMaskSetting& setting) = 0;
  // The setting of the mask (nKind a FUNCTION_EFFECTINFO_* kind) goes; a
  // brush loses its strokes too. Other kinds are left alone.
  virtual void RemoveSetting(int nKind, int nMaskID) = 0;

  // ---- per block ----
  // One brush painter per block for nCount blocks (clamped to 0 ..
  // kMaxMaskBlocks); the painters of another count are freed first.
  virtual void SizeBrushPainters(int nCount) = 0;
  // Hands the processor every maker.
  virtual void Link(CBaseTaskProcessor& processor) = 0;

  // ---- the makers themselves ----
  virtual CBrushInfoStore& BrushStore() = 0;
  virtual CBrushInfoContainer& Brushes() = 0;
  virtual CGradientAdjustment& Gradients() = 0;
  virtual CEllipseAdjustment& Ellipses() = 0;
  virtual CRawMaskAdjustment& RawMasks() = 0;
  virtual CFocusAdjustment& Focus() = 0;
};
