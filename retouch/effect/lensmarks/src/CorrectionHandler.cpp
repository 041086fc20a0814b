/*
 * Stores a lens setting and, on the next Deform, moves brush stamps, gradients, selection outlines
 * and red-eye ellipses to their corrected places. Two flags tie the calls together: the updated
 * flag lets Deform work at all, and the changed flag makes it redo every brush, gradient and
 * selection rather than those whose own flag asks for it. Points go one by one through the lens
 * object, while a selection travels as a whole mask. Deform lowers both flags when it reaches its
 * end, so each setting that arrives is applied once.
 */
#include "retouch/effect/lensmarks/CorrectionHandler.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>

#include "retouch/effect/face/RedEyeRecover.h"
#include "imaging/brush/BrushInfoContainer.h"
#include "retouch/effect/masks/GradientAdjustment.h"
#include "retouch/effect/masks/SelectionTool.h"
#include "imaging/common/RetouchAssert.h"

namespace {

bool SameProfile(const tagAutoLensCorrectSetting& a, const tagAutoLensCorrectSetting& b) {
  return a.DistortParams == b.DistortParams && a.VignetteParams == b.VignetteParams;
}

// Only what moves pixels decides: chromatic aberration and the sensor
// factors leave positions where they are.
bool SameGeometry(const tagLensCorrectSetting& a, const tagLensCorrectSetting& b) {
  return a.nDistortion == b.nDistortion && a.nVertical == b.nVertical && a.nHorizontal == b.nHorizontal &&
         SameProfile(a.autoSetting1, b.autoSetting1) && SameProfile(a.autoSetting2, b.autoSetting2);
}

// One 8-bit whole-image work mask, zeroed.
struct WorkMask {
  // Owns the pixels, and free must release them because calloc made them. The descriptor below
  // merely points at them, so it is usable no longer than this struct lives.
  std::unique_ptr<BYTE, decltype(&std::free)> bytes{nullptr, &std::free};
  tagBufferData mask;

  // Needs positive sizes: a negative one would turn into a huge size_t. Rows have no padding, so
  // the mask is exactly w x h bytes, which the later refill relies on.
  bool Allocate(int w, int h) {
    bytes.reset(static_cast<BYTE*>(std::calloc(static_cast<size_t>(w) * static_cast<size_t>(h), 1)));
    if (!bytes) return false;
    mask.pBuffer = bytes.get();
    mask.nWidth = w;
    mask.nHeight = h;
    mask.nStride = w;
    mask.nColorDepth = 8;
    mask.nChannelBoundary = 255;
    mask.ePixelFormat = PIXEL_GRAY8;
    return true;
  }
};

// v × num / den rounded, multiplied before dividing.
int Rescaled(int v, int num, int den) {
  // With v = 12, num = 22, den = 20 this gives 13.2 + 0.5, cut to 13. Working in double keeps the
  // product from overflowing an int.
  return static_cast<int>(static_cast<double>(v) * static_cast<double>(num) / static_cast<double>(den) + 0.5);
}

}  // namespace

void CCorrectionHandler::UpdateLensCorrectionSetting(const CLensCorrectSetting& setting) {
  // Raised even for an identical setting, because marks added since the last run still have to be
  // moved.
  m_bUpdated = true;
  // Returning here leaves an already raised changed flag alone, so a change followed by a repeat
  // of the same setting before Deform still redoes everything.
  if (SameGeometry(setting.m_LensCorrectSetting, m_Setting.m_LensCorrectSetting)) return;
  m_bChanged = true;
  m_Setting = setting;
}

HRESULT CCorrectionHandler::Deform(int w, int h, CBrushInfoContainer* pBrush, CGradientAdjustment* pGradient,
                                   SelectionData* pSelectionData, TaskInfoList& vecTaskInfos) {
  _ChkPtrRtn_(pBrush);
  _ChkPtrRtn_(pGradient);
  HRESULT hr = S_OK;
  if (m_bUpdated) {
    m_fnDeformBrushPoints(w, h, *pBrush, Ref_Forward);
    m_fnDeformGradientSetting(w, h, *pGradient, Ref_Forward);
    // A selection that could not be moved keeps its outline where it was:
    // the caller learns it, after the other marks have moved. Without
    // selection data there is no outline to lose.
    const HRESULT selectionHr = m_fnDeformSelectionMask(w, h, pSelectionData, Ref_Backward);
    if (pSelectionData) hr = selectionHr;
    // Runs whether or not the setting changed, since the list brings uncorrected ellipses each
    // time.
    m_fnDeformRedEye(w, h, vecTaskInfos);
  }
  // Cleared last because the steps above read the changed flag. A failed selection step does not
  // keep them raised; the early pointer returns do.
  m_bUpdated = false;
  m_bChanged = false;
  return hr;
}

void CCorrectionHandler::m_fnDeformBrushPoints(int w, int h, CBrushInfoContainer& brush, WarpStyle) {
  for (auto& entry : brush.m_mapBrushInfo) {
    BrushInfo& info = entry.second;
    // A new setting invalidates every stamp, so mapping restarts at 0. Otherwise a flagged brush
    // is mapped from its start index on, and an unflagged one is skipped.
    if (m_bChanged) {
      info.bMaskUpdate = true;
      info.nStartIndex = 0;
    } else if (!info.bMaskUpdate) {
      continue;
    }
    // The shorter list bounds the loop, so neither is read or written past its end.
    const size_t count = std::min(info.vecSrcPoint.size(), info.vecPoint.size());
    for (size_t i = static_cast<size_t>(std::max(info.nStartIndex, 0)); i < count; ++i) {
      const BrushPointFSetting& src = info.vecSrcPoint[i];
      // The lens takes whole pixels: a stamp at (20.2, 15.6) enters as (20, 16). Distance and
      // angle are passed as -1 and not read back.
      tagWarppedPointSetting point;
      point.nX = static_cast<int>(src.fPosX + 0.5f);
      point.nY = static_cast<int>(src.fPosY + 0.5f);
      point.nRadius = static_cast<int>(src.fOuterRadius + 0.5f);
      point.fDistance = -1.0f;
      point.fAngle = -1.0f;
      m_LensCorrect.GetWarppedPointSetting(w, h, m_Setting, Ref_Forward, point);
      BrushPointFSetting& dst = info.vecPoint[i];
      dst.fPosX = static_cast<float>(point.nX);
      dst.fPosY = static_cast<float>(point.nY);
      dst.fOuterRadius = static_cast<float>(point.nRadius);
      // A stamp without an outer radius has no ratio to keep: its core stays
      // empty instead of becoming 0/0.
      dst.fInnerRadius =
          src.fOuterRadius != 0.0f ? static_cast<float>(point.nRadius) * (src.fInnerRadius / src.fOuterRadius) : 0.0f;
    }
    info.nStartIndex = 0;
  }
}

void CCorrectionHandler::m_fnDeformGradientSetting(int w, int h, CGradientAdjustment& gradient, WarpStyle) {
  for (auto& entry : gradient.m_mapGradientInfo) {
    CGradientAdjustment::GradientInfo& info = entry.second;
    // The source setting is read and the draw setting written, so repeated runs never add up.
    if (!m_bChanged && !info.bMaskUpdate) continue;
    tagWarppedPointSetting point;
    point.nX = info.srcSetting.nCenterX;
    point.nY = info.srcSetting.nCenterY;
    point.nRadius = -1;
    point.fDistance = info.srcSetting.fDistance;
    point.fAngle = info.srcSetting.fAngle;
    m_LensCorrect.GetWarppedPointSetting(w, h, m_Setting, Ref_Forward, point);
    info.drawSetting.nCenterX = point.nX;
    info.drawSetting.nCenterY = point.nY;
    info.drawSetting.fDistance = point.fDistance;
    info.drawSetting.fAngle = point.fAngle;
    info.bMaskUpdate = true;
  }
}

HRESULT CCorrectionHandler::m_fnDeformSelectionMask(int w, int h, SelectionData* pSelectionData, WarpStyle eStyle) {
  _ChkPtrRtn_(pSelectionData);
  if (pSelectionData->m_selectionLineSet.empty()) return S_OK;
  WorkMask drawn, warped;
  // The size test comes first so that Allocate never sees a negative size; an empty image is
  // reported with the same code as a failed allocation.
  if (w <= 0 || h <= 0 || !drawn.Allocate(w, h) || !warped.Allocate(w, h)) return E_OUTOFMEMORY;
  CSelectionTool& tool = pSelectionData->m_selectionTool;
  HRESULT hr = S_OK;
  for (auto& entry : pSelectionData->m_selectionLineSet) {
    tagSelectionLineSet& lines = entry.second;
    if (!m_bChanged && !lines.bChanged) continue;
    // Both masks serve all selections in turn, so the pixels of the previous one must go first.
    std::fill_n(drawn.bytes.get(), static_cast<size_t>(w) * static_cast<size_t>(h), BYTE{0});
    tool.SelectionPointToMask(lines.nLength, lines.selectionLine, drawn.mask, false);
    m_LensCorrect.TransformMask(drawn.mask, m_Setting, eStyle, warped.mask);
    int nLength = 0;
    // Tracing yields the number of runs; the same tool then copies them out below, so no other
    // trace may come between the two calls.
    tool.SelectionMaskToPoint(warped.mask, nLength);
    // The new outline first: a failed allocation keeps the old one.
    tagSelectionLine* pNew = new (std::nothrow) tagSelectionLine[static_cast<size_t>(std::max(nLength, 0))]();
    // The entry keeps its changed flag along with its outline, and the remaining selections are
    // still processed.
    if (!pNew) {
      DebugMsg("[Assert][_ChkPtrRtnNoMemory_] selectionLine is nullptr!");
      hr = E_OUTOFMEMORY;
      continue;
    }
    tool.SelectionGetSelectionLinePoint(pNew);
    delete[] lines.selectionLine;
    lines.selectionLine = pNew;
    lines.nLength = nLength;
    lines.bChanged = false;
  }
  return hr;
}

void CCorrectionHandler::m_fnDeformRedEye(int w, int h, TaskInfoList& vecTaskInfos) {
  for (auto& task : vecTaskInfos) {
    if (!task || task->eFunctionID != FUNCTION_SET_REDEYERECOVERY) continue;
    auto* pRedEye = dynamic_cast<const CRedEyeRecoverySetting*>(task.get());
    if (!pRedEye) continue;
    // The caller's task keeps its uncorrected ellipse; this run renders a
    // moved copy, so the next run moves it from the same place again.
    std::shared_ptr<CRedEyeRecoverySetting> moved(new (std::nothrow) CRedEyeRecoverySetting(*pRedEye));
    if (!moved) continue;
    tagRedEyeRecoverySetting& s = moved->m_Setting;
    tagWarppedPointSetting point;
    point.nX = s.nCx;
    point.nY = s.nCy;
    point.nRadius = s.nSemiMajor;
    point.fDistance = -1.0f;
    point.fAngle = -1.0f;
    m_LensCorrect.GetWarppedPointSetting(w, h, m_Setting, Ref_Forward, point);
    // Saved before the new axis overwrites it, as the scale needs both. Going from 20 to 22 turns
    // axes of 12, 40 and 24 into 13, 44 and 26.
    const int nOldMajor = s.nSemiMajor;
    s.nCx = point.nX;
    s.nCy = point.nY;
    s.nSemiMajor = point.nRadius;
    // Without a major axis before or after there is no scale: the other
    // axes stay as they were.
    if (nOldMajor != 0 && s.nSemiMajor != 0) {
      s.nSemiMinor = Rescaled(s.nSemiMinor, s.nSemiMajor, nOldMajor);
      s.nOuterSemiMajor = Rescaled(s.nOuterSemiMajor, s.nSemiMajor, nOldMajor);
      s.nOuterSemiMinor = Rescaled(s.nOuterSemiMinor, s.nSemiMajor, nOldMajor);
    }
    // Replaces the pointer in this list alone; other holders of the old task still see the old
    // ellipse.
    task = moved;
  }
}
