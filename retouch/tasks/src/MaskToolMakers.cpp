/*
 * Keeps the brush, gradient, ellipse, raw and focus mask makers together behind one interface and
 * forwards each request to the maker concerned. Settings and scaled brush points come in through
 * the add and push calls, and Link gives a processor pointers to these same objects. The makers
 * therefore have to outlive the processors' use of them. Brush painters are separate heap objects,
 * one per block, whose number is set by SizeBrushPainters.
 */
#include "retouch/tasks/MaskToolMakers.h"

#include <new>

#include "retouch/tasks/MaskData.h"
#include "retouch/tasks/SpotObjectCaches.h"
#include "retouch/tasks/TaskProcessor.h"

namespace {

// A missing cache stays missing: the store reports it for every stamp.
template <class TSource>
HRESULT AddPointsThrough(CBrushInfoContainer& store, const TSource& source, CSpotRemovalDataCache* pSpotCache) {
  // Because store is typed as the container, this finds the container's AddPoints and not the
  // CBrushInfoStore overloads below, which would come straight back here. A null cache pointer
  // stays null through the cast.
  return store.AddPoints(source, static_cast<const CSpotPixelSource*>(pSpotCache));
}

// Positions and radii are converted to float before the division, so fractions survive: a position
// of 101 at scale 2 becomes 50.5. Flow and flags are not distances and pass unchanged. The scale
// must not be zero.
BrushPointFSetting ScaledPoint(const BrushPointSetting& point, float fScale) {
  BrushPointFSetting f;
  f.nMaskID = point.nMaskID;
  f.fPosX = static_cast<float>(point.nPosX) / fScale;
  f.fPosY = static_cast<float>(point.nPosY) / fScale;
  f.fInnerRadius = static_cast<float>(point.nInnerRadius) / fScale;
  f.fOuterRadius = static_cast<float>(point.nOuterRadius) / fScale;
  f.nFlow = point.nFlow;
  f.bAutoMask = point.bAutoMask;
  f.bErase = point.bErase;
  f.bNewStroke = point.bNewStroke;
  return f;
}

class CMaskToolMakers final : public IMaskMakers {
 public:
  // The image frees the painters (SizeBrushPainters(0)) before the makers go.
  void PushPoint(const BrushPointSetting& point, float fScale) override {
    m_BrushInfoContainer.PushTmpPoint(ScaledPoint(point, fScale));
  }
  bool HasNewPoints() const override { return m_BrushInfoContainer.HasNewPoints(); }
  bool HasNewBrushInfo() const override { return m_BrushInfoContainer.HasNewBrushInfo(); }
  HRESULT GetNewPointsRegion(tagVxRECT& rect) const override { return m_BrushInfoContainer.GetNewPointsRegion(rect); }
  void SetFullMaskRegion(bool bFull) override { m_BrushInfoContainer.m_bFullMaskRegion = bFull; }
  HRESULT AddBrushSetting(const tBrushSetting& setting) override {
    return m_BrushInfoContainer.AddBrushSetting(setting);
  }
  HRESULT FilterGenBrushMask(int nMaskID) override { return m_BrushInfoContainer.FilterGenBrushMask(nMaskID); }
  HRESULT SetBrushStartIndexToEnd() override { return m_BrushInfoContainer.SetBrushStartIndexToEnd(); }
  HRESULT ClearBrushInfo(int nMaskID) override { return m_BrushInfoContainer.ClearBrushInfo(nMaskID); }
  HRESULT ResetAllBrushInfo() override { return m_BrushInfoContainer.ResetAllBrushInfo(); }

  HRESULT AddGradientSetting(const tGradientSetting& setting) override {
    return m_GradientAdjustment.AddGradientSetting(setting);
  }
  HRESULT AddRawMaskSetting(const tRawMaskSetting& setting) override {
    return m_RawMaskAdjustment.AddRawMaskSetting(setting);
  }
  HRESULT AddEllipseSetting(const tEllipseSetting& setting) override {
    return m_EllipseAdjustment.AddEllipseSetting(setting);
  }
  HRESULT AddCircleFocusSetting(const CircleFocusMaskSetting& setting) override {
    return m_FocusAdjustment.AddCircleFocusSetting(setting);
  }
  HRESULT AddLinearFocusSetting(const LinearFocusMaskSetting& setting) override {
    return m_FocusAdjustment.AddLinearFocusSetting(setting);
  }
  // A brush needs two removals, its strokes and its setting, while the other kinds need one. A
  // kind that is not listed is ignored, and as nothing is returned the caller learns of no
  // failure.
  void RemoveSetting(int nKind, int nMaskID) override {
    switch (nKind) {
      case FUNCTION_EFFECTINFO_BMASK:
        // Clearing the strokes leaves the setting in place, which is what ClearBrushInfo does when
        // called on its own; a full removal has to take the setting out as well.
        m_BrushInfoContainer.ClearBrushInfo(nMaskID);
        m_BrushInfoContainer.RemoveBrushSetting(nMaskID);
        break;
      case FUNCTION_EFFECTINFO_GMASK: m_GradientAdjustment.RemoveGradientSetting(nMaskID); break;
      case FUNCTION_EFFECTINFO_RAWMASK: m_RawMaskAdjustment.RemoveRawMaskSetting(nMaskID); break;
      case FUNCTION_EFFECTINFO_EMASK: m_EllipseAdjustment.RemoveEllipseSetting(nMaskID); break;
      case FUNCTION_EFFECTINFO_CIRCLEMASK: m_FocusAdjustment.RemoveCircleFocusSetting(nMaskID); break;
      case FUNCTION_EFFECTINFO_LINEARMASK: m_FocusAdjustment.RemoveLinearFocusSetting(nMaskID); break;
      default: break;
    }
  }

  // The count is held within 0 and kMaxMaskBlocks, so -1 acts as 0. An unchanged count keeps the
  // present painters; any other count replaces them all, so going from 4 to 6 makes six new ones
  // and leaves painter pointers taken earlier dangling.
  void SizeBrushPainters(int nCount) override {
    if (nCount < 0) nCount = 0;
    if (nCount > kMaxMaskBlocks) nCount = kMaxMaskBlocks;
    if (nCount == m_nBrushAdjusterCount) return;
    for (auto& adjuster : m_BrushAdjusterArray) {
      delete adjuster;
      adjuster = nullptr;
    }
    // A slot stays null when its allocation fails, as do the slots from nCount on, so a painter
    // has to be checked before use.
    for (int i = 0; i < nCount; ++i) m_BrushAdjusterArray[i] = new (std::nothrow) CBrushAdjustment();
    m_nBrushAdjusterCount = nCount;
  }
  // The painter array is passed by the address of its first slot, not painter by painter, so that
  // address stays valid when SizeBrushPainters changes what the slots hold.
  void Link(CBaseTaskProcessor& processor) override {
    processor.SetBrushMaker(&m_BrushInfoContainer, m_BrushAdjusterArray);
    processor.SetGradientMaker(&m_GradientAdjustment);
    processor.SetEllipseMaker(&m_EllipseAdjustment);
    processor.SetRawMaskMaker(&m_RawMaskAdjustment);
    processor.SetFocusMaskMaker(&m_FocusAdjustment);
  }

  // This and Brushes() return the same object. Only the CBrushInfoStore type offers the AddPoints
  // overloads that take a CSpotRemovalDataCache.
  CBrushInfoStore& BrushStore() override { return m_BrushInfoContainer; }
  CBrushInfoContainer& Brushes() override { return m_BrushInfoContainer; }
  CGradientAdjustment& Gradients() override { return m_GradientAdjustment; }
  CEllipseAdjustment& Ellipses() override { return m_EllipseAdjustment; }
  CRawMaskAdjustment& RawMasks() override { return m_RawMaskAdjustment; }
  CFocusAdjustment& Focus() override { return m_FocusAdjustment; }

 private:
  CBrushInfoStore m_BrushInfoContainer;
  // The painters are owned here but deleted only in SizeBrushPainters; no destructor of this class
  // frees them.
  CBrushAdjustment* m_BrushAdjusterArray[kMaxMaskBlocks] = {};
  int m_nBrushAdjusterCount = 0;
  CGradientAdjustment m_GradientAdjustment;
  CEllipseAdjustment m_EllipseAdjustment;
  CRawMaskAdjustment m_RawMaskAdjustment;
  CFocusAdjustment m_FocusAdjustment;
};

}  // namespace

// ---- brushes ---------------------------------------------------------------------

HRESULT CBrushInfoStore::AddPoints(const tagBufferData& source, CSpotRemovalDataCache* pSpotCache) {
  return AddPointsThrough(*this, source, pSpotCache);
}

HRESULT CBrushInfoStore::AddPoints(const tagBufferDataChunk& source, CSpotRemovalDataCache* pSpotCache) {
  return AddPointsThrough(*this, source, pSpotCache);
}

// Returns a new object on each call, which the caller then owns. Unlike the nothrow allocations
// above, this one throws when memory runs out.
IMaskMakers* CreateMaskToolMakers() { return new CMaskToolMakers(); }
