// Keeps one image's marks on the lens-corrected picture. Brush points,
// gradients and red-eye ellipses are given on the uncorrected image; once per
// run after a lens setting arrived, Deform moves them to where the same
// content lies after the correction, so masks drawn later line up with the
// corrected pixels. Selection outlines are rasterised, warped and traced back.
//
// No lock: the setting arrives and Deform runs on the thread that runs the
// image's tasks, one after the other, and nothing else edits the stores
// meanwhile.
#pragma once

#include "retouch/effect/base/BaseTaskInfo.h"
#include "retouch/effect/geometry/LensCorrect.h"
#include "definitions/SharedConstants.h"
#include "platform/VxResult.h"

class CBrushInfoContainer;
class CGradientAdjustment;
struct SelectionData;

class CCorrectionHandler {
 public:
  CCorrectionHandler() = default;
  CCorrectionHandler(const CCorrectionHandler&) = delete;
  CCorrectionHandler& operator=(const CCorrectionHandler&) = delete;

  // Marks the run as needing a Deform. Only the distortion, the perspective
  // and the profiles' distortion and vignetting decide whether the setting
  // changed; a change replaces the stored setting.
  void UpdateLensCorrectionSetting(const CLensCorrectSetting& setting);

  // w x h is the whole image. Red-eye settings of the block's list are
  // replaced by moved copies, so a task the caller keeps is never moved
  // twice. E_POINTER without a brush store or gradient adjustment (flags
  // kept); a failed selection step is logged and does not fail the call.
  HRESULT Deform(int w, int h, CBrushInfoContainer* pBrush, CGradientAdjustment* pGradient,
                 SelectionData* pSelectionData, TaskInfoList& vecTaskInfos);

  bool IsUpdated() const { return m_bUpdated; }
  bool IsChanged() const { return m_bChanged; }
  const CLensCorrectSetting& Setting() const { return m_Setting; }

 private:
  // Brush points and gradients always map forward from their undeformed
  // values; the style is kept for the selection step's sake.
  void m_fnDeformBrushPoints(int w, int h, CBrushInfoContainer& brush, WarpStyle eStyle);
  void m_fnDeformGradientSetting(int w, int h, CGradientAdjustment& gradient, WarpStyle eStyle);
  HRESULT m_fnDeformSelectionMask(int w, int h, SelectionData* pSelectionData, WarpStyle eStyle);
  void m_fnDeformRedEye(int w, int h, TaskInfoList& vecTaskInfos);

  bool m_bUpdated = false;
  bool m_bChanged = false;
  CLensCorrectSetting m_Setting;
  CLensCorrect m_LensCorrect;
};
