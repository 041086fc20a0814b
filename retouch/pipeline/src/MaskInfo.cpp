// Mask and effect information of an image object: descriptions arrive in
// photo coordinates and are kept at this image's scale.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "retouch/pipeline/Image.h"
#include "retouch/tasks/MaskMakers.h"
#include "imaging/common/RetouchAssert.h"
#include "retouch/tasks/RenderSteps.h"

// The work is done by a function held in the family records, and without one the result is
// E_NOTIMPL. The lines are passed on unscaled together with m_fScale, so any conversion is left to
// that function.
HRESULT CImage::m_fnAddSelectionLine(const SelectionLineSet& set, bool bCompressed) {
  const FamilyRecords& records = AllFamilyRecords();
  return records.pfnAddSelectionLine ? records.pfnAddSelectionLine(m_FamilyStates, set, bCompressed, m_fScale)
                                     : E_NOTIMPL;
}

// Takes single edits, unlike AddMaskInfo, which takes whole arrays of records. An ID not listed
// here still raises the revision and returns S_OK, so success does not prove that anything was
// stored.
HRESULT CImage::AddEffectInfo(tagEffectInfo& info) {
  ++m_nMaskInfoRevision;
  switch (info.nFunctionID) {
    case FUNCTION_SET_BRUSH:
      m_pMasks->PushPoint(info.brushPoint, m_fScale);
      break;
    case FUNCTION_SET_BRUSH_POINTS:
      // A count without its array queues nothing rather than reading nowhere.
      if (info.brushPointArray.pBrushPointSetting)
        for (int i = 0; i < info.brushPointArray.nCount; ++i)
          m_pMasks->PushPoint(info.brushPointArray.pBrushPointSetting[i], m_fScale);
      break;
    case FUNCTION_SET_SELECTION_LINE:
      m_fnAddSelectionLine(info.selectionLineSet, false);
      break;
    default:
      break;
  }
  return S_OK;
}

// Stores a whole array of mask records of one kind. The revision rises before the kind is checked,
// so a refused record raises it too. Where an entry can fail, the loop stops there and entries
// already added stay stored. Gradient, ellipse, circle and linear records are converted in place,
// so the caller's array is changed: a gradient fDistance of 300 at scale 2 becomes 150, and
// handing in the same array again would make it 75. Callers must fill in photo coordinates afresh
// for each call.
HRESULT CImage::AddMaskInfo(BaseMaskInfo* pMaskInfo) {
  _ChkPtrRtn_(pMaskInfo);
  ++m_nMaskInfoRevision;
  // Each kind's record is taken by its class and its arrays only when they
  // are there, so that nothing is read past a record's end: a record whose
  // kind names another class is refused as a kind not handled, and a count
  // without its array stores nothing.
  switch (pMaskInfo->InfoType) {
    case FUNCTION_EFFECTINFO_BMASK: {
      auto* info = dynamic_cast<BrushMaskInfo*>(pMaskInfo);
      if (!info) return E_INVALIDARG;
      // Points and brush settings are independent arrays with their own counts, and either may be
      // absent. Only the points are given the scale; the settings are passed on as they came.
      if (info->pBrushPointArray)
        for (int i = 0; i < info->nPointCount; ++i)
          m_pMasks->PushPoint(info->pBrushPointArray[i], m_fScale);
      if (info->pBrushArray)
        for (int i = 0; i < info->nMaskCount; ++i) {
          DebugMsg("[MaskInfo] Brush Mask ID: (%d)", info->pBrushArray[i].nMaskID);
          m_pMasks->AddBrushSetting(info->pBrushArray[i]);
        }
      break;
    }
    case FUNCTION_EFFECTINFO_GMASK: {
      auto* info = dynamic_cast<GradientMaskInfo*>(pMaskInfo);
      if (!info) return E_INVALIDARG;
      for (int i = 0; info->pGradientArray && i < info->nMaskCount; ++i) {
        tGradientSetting& g = info->pGradientArray[i];
        // Integer positions go through the helper, while the float distance is divided directly.
        // The angle stays as it is, since a uniform scale does not change angles.
        g.nCenterX = ScaledCoordinateWithin(g.nCenterX, m_fScale);
        g.nCenterY = ScaledCoordinateWithin(g.nCenterY, m_fScale);
        g.fDistance /= m_fScale;
        DebugMsg("[MaskInfo] Gradient Mask ID: (%d) (%d, %d, %f, %f)", g.nMaskID, g.nCenterX, g.nCenterY,
                 static_cast<double>(g.fDistance), static_cast<double>(g.fAngle));
        m_pMasks->AddGradientSetting(g);
      }
      break;
    }
    case FUNCTION_EFFECTINFO_COMPMASK: {
      auto* info = dynamic_cast<CompressMaskInfo*>(pMaskInfo);
      if (!info) return E_INVALIDARG;
      for (int i = 0; info->pCompArray && i < info->nMaskCount; ++i)
        _ChkHrRtn_(m_fnAddSelectionLine(info->pCompArray[i], true));
      break;
    }
    case FUNCTION_EFFECTINFO_RAWMASK: {
      auto* info = dynamic_cast<RawMaskInfo*>(pMaskInfo);
      if (!info) return E_INVALIDARG;
      for (int i = 0; info->pMaskArray && i < info->nMaskCount; ++i) {
        tRawMaskSetting& raw = info->pMaskArray[i];
        DebugMsg("[MaskInfo] Raw Mask ID: (%d) (%d)", raw.nMaskID, raw.nScale);
        // In 360 mode the mask buffer is expanded before it is stored, and a failed expansion
        // returns before anything of this entry is added.
        if (m_Property.b360Mode) {
          const HRESULT hr = m_fnExpand360MaskBuffer(raw.mask);
          if (hr < 0) {
            DebugMsg("[Assert] m_fnExpand360MaskBuffer(pRawMaskInfo->pMaskArray[i].mask) , Error! hr=%x",
                     static_cast<unsigned>(hr));
            return hr;
          }
        }
        const HRESULT hr = m_pMasks->AddRawMaskSetting(raw);
        // Freed before hr is tested, so that a mask the store refuses still gives up its expanded
        // buffer. Moving the test above this line would leak it on failure. The condition must
        // match the one guarding the expansion.
        if (m_Property.b360Mode) m_fnFree360MaskBuffer(raw.mask);
        if (hr < 0) return hr;
      }
      break;
    }
    case FUNCTION_EFFECTINFO_EMASK: {
      auto* info = dynamic_cast<EllipseMaskInfo*>(pMaskInfo);
      if (!info) return E_INVALIDARG;
      for (int i = 0; info->pEllipseArray && i < info->nMaskCount; ++i) {
        tEllipseSetting& e = info->pEllipseArray[i];
        e.nCx = ScaledCoordinateWithin(e.nCx, m_fScale);
        e.nCy = ScaledCoordinateWithin(e.nCy, m_fScale);
        // Both semi-axes shrink by the same scale as the centre, which keeps the ellipse's
        // proportions apart from integer rounding. Feather and angle are left unscaled.
        e.nSemiMajor = ScaledCoordinateWithin(e.nSemiMajor, m_fScale);
        e.nSemiMinor = ScaledCoordinateWithin(e.nSemiMinor, m_fScale);
        DebugMsg("[MaskInfo] Ellipse Mask ID: (%d) (%d, %d, %d, %d, %f, %f)", e.nMaskID, e.nCx, e.nCy, e.nSemiMajor,
                 e.nSemiMinor, e.dFeather, e.dAngle);
        m_pMasks->AddEllipseSetting(e);
      }
      break;
    }
    case FUNCTION_EFFECTINFO_FEATUREPOINTS: {
      const FamilyRecords& records = AllFamilyRecords();
      // The record goes on without a class check here, so the handler receives the base pointer
      // and the whole image, and its result is returned directly.
      return records.pfnAddFeaturePoints ? records.pfnAddFeaturePoints(*this, pMaskInfo) : E_NOTIMPL;
    }
    case FUNCTION_EFFECTINFO_CIRCLEMASK: {
      auto* info = dynamic_cast<CircleFocusMaskInfo*>(pMaskInfo);
      if (!info) return E_INVALIDARG;
      for (int i = 0; info->pCircleMaskArray && i < info->nMaskCount; ++i) {
        CircleFocusMaskSetting& c = info->pCircleMaskArray[i];
        // These fields are floats and are divided without rounding: at scale 4, a centre of 1000
        // and an outer radius of 200 become 250 and 50.
        c.fCenterX /= m_fScale;
        c.fCenterY /= m_fScale;
        c.fInnerRadius /= m_fScale;
        c.fOuterRadius /= m_fScale;
        DebugMsg("[MaskInfo] Circle Mask ID: (%d) Center(%f,%f) InnerRadius(%f) OuterRadius(%f)", c.nMaskID,
                 static_cast<double>(c.fCenterX), static_cast<double>(c.fCenterY),
                 static_cast<double>(c.fInnerRadius), static_cast<double>(c.fOuterRadius));
        m_pMasks->AddCircleFocusSetting(c);
      }
      break;
    }
    case FUNCTION_EFFECTINFO_LINEARMASK: {
      auto* info = dynamic_cast<LinearFocusMaskInfo*>(pMaskInfo);
      if (!info) return E_INVALIDARG;
      for (int i = 0; info->pLinearMaskArray && i < info->nMaskCount; ++i) {
        LinearFocusMaskSetting& l = info->pLinearMaskArray[i];
        l.fCenterX /= m_fScale;
        l.fCenterY /= m_fScale;
        // Both distances are divided by the same scale as the centre, so the inner and outer
        // bounds keep their ratio.
        l.fInnerDistance /= m_fScale;
        l.fOuterDistance /= m_fScale;
        DebugMsg("[MaskInfo] Linear Mask ID: (%d) Center(%f,%f) InnerDistance(%f) OuterDistance(%f)", l.nMaskID,
                 static_cast<double>(l.fCenterX), static_cast<double>(l.fCenterY),
                 static_cast<double>(l.fInnerDistance), static_cast<double>(l.fOuterDistance));
        m_pMasks->AddLinearFocusSetting(l);
      }
      break;
    }
    default:
      return E_INVALIDARG;
  }
  return S_OK;
}

// Lets the family records veto a clear: a negative result makes the callers return before they
// release anything. With no hook set, clearing goes ahead.
HRESULT CImage::CheckBeforeClear() const {
  const FamilyRecords& records = AllFamilyRecords();
  return records.pfnBeforeClear ? records.pfnBeforeClear(m_FamilyStates) : S_OK;
}

// Reads pParam as a pointer to an int mask ID, so it must not point to a clear-info record. C++
// prefers a derived-to-base conversion over one to void*, so a pointer typed as a
// BaseMaskClearInfo or a class derived from it selects the other overload, while an int* lands
// here. Only the brush IDs clear anything; another ID returns S_OK, but pParam is checked all the
// same.
HRESULT CImage::ClearEffectInfo(_FUNCTION_ID effectID, void* pParam) {
  _ChkPtrRtn_(m_pMaskData);
  const HRESULT hrBefore = CheckBeforeClear();
  if (hrBefore < 0) return hrBefore;
  _ChkPtrRtn_(pParam);
  if (effectID == FUNCTION_EFFECTINFO_BMASK || effectID == FUNCTION_SET_BRUSH || effectID == FUNCTION_SET_BRUSH_POINTS) {
    const int nMaskID = *static_cast<const int*>(pParam);
    // All three brush IDs release under the BMASK kind, because single points and whole brush
    // records feed the same brush masks. The mask data and the stored brush information are
    // cleared together for one ID, so neither outlives the other.
    m_pMaskData->ReleaseMask(FUNCTION_EFFECTINFO_BMASK, nMaskID);
    m_pMasks->ClearBrushInfo(nMaskID);
  }
  return S_OK;
}

// Typed counterpart of the void* overload, which also covers gradient, raw, ellipse, circle and
// linear masks. It does not consult CheckBeforeClear.
HRESULT CImage::ClearEffectInfo(_FUNCTION_ID effectID, BaseMaskClearInfo* pMaskClearInfo) {
  _ChkPtrRtn_(m_pMaskData);
  _ChkPtrRtn_(pMaskClearInfo);
  if (effectID == FUNCTION_EFFECTINFO_BMASK) {
    // The cast yields null when the record is of another class, so the pointer check after it
    // covers a mismatch between effectID and record.
    auto* pBrushClearInfo = dynamic_cast<BrushMaskClearInfo*>(pMaskClearInfo);
    _ChkPtrRtn_(pBrushClearInfo);
    m_pMaskData->ReleaseMask(FUNCTION_EFFECTINFO_BMASK, pBrushClearInfo->nMaskID);
    m_pMasks->ClearBrushInfo(pBrushClearInfo->nMaskID);
    return S_OK;
  }
  // Kinds outside this list, such as compressed selections and feature points, are left untouched
  // and reported as S_OK.
  if (effectID != FUNCTION_EFFECTINFO_GMASK && effectID != FUNCTION_EFFECTINFO_RAWMASK &&
      effectID != FUNCTION_EFFECTINFO_EMASK && effectID != FUNCTION_EFFECTINFO_CIRCLEMASK &&
      effectID != FUNCTION_EFFECTINFO_LINEARMASK)
    return S_OK;
  auto* clear = dynamic_cast<MaskClearInfo*>(pMaskClearInfo);
  if (!clear) return E_POINTER;
  m_pMasks->RemoveSetting(effectID, clear->nMaskID);
  return S_OK;
}

HRESULT CImage::ClearAllEffectInfo() {
  _ChkPtrRtn_(m_pMaskData);
  const HRESULT hrBefore = CheckBeforeClear();
  if (hrBefore < 0) return hrBefore;
  // Checked ahead of the first release, so that a missing handler leaves the masks as they were.
  _ChkPtrRtn_(m_pEffectHandler);
  m_pMaskData->ReleaseMask();
  const FamilyRecords& records = AllFamilyRecords();
  // Selection lines live in the family states rather than in m_pMasks, so they need their own
  // clearing step, skipped when no function is set.
  if (records.pfnClearSelectionLines) records.pfnClearSelectionLines(m_FamilyStates);
  m_pMasks->ResetAllBrushInfo();
  return S_OK;
}

HRESULT CImage::m_fnInitBrushAdjuster(int nCount) {
  m_pMasks->SizeBrushPainters(nCount);
  return S_OK;
}

