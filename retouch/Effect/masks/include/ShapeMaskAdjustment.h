// The shape masks of an image: linear gradients, ellipses, bitmap masks and
// the circle and linear focus masks. What the mask preparation asks of their
// makers; the gradient, ellipse and raw makers draw themselves, the focus
// masks' values come with the mask family, which overrides these. An
// unknown mask answers E_INVALIDARG and never needs an update.
#pragma once

#include "definitions/BufferDescriptors.h"
#include "SettingRecords.h"
#include "platform/VxResult.h"
#include "retouch/Effect/masks/EllipseAdjustment.h"
#include "retouch/Effect/masks/GradientAdjustment.h"
#include "retouch/Effect/masks/RawMaskAdjustment.h"

class CFocusAdjustment {
 public:
  virtual ~CFocusAdjustment() = default;
  virtual HRESULT GetCircleFocusSetting(int nMaskID, CircleFocusMaskSetting& setting) { return E_INVALIDARG; }
  virtual HRESULT GetLinearFocusSetting(int nMaskID, LinearFocusMaskSetting& setting) { return E_INVALIDARG; }
  virtual HRESULT GetCircleFocusMask(const CircleFocusMaskSetting& setting, int nLeft, int nTop,
                                     int nImageWidth, int nImageHeight, tagBufferData& mask) {
    return E_NOTIMPL;
  }
  virtual HRESULT GetLinearFocusMask(const LinearFocusMaskSetting& setting, int nLeft, int nTop,
                                     int nImageWidth, int nImageHeight, tagBufferData& mask) {
    return E_NOTIMPL;
  }
  virtual bool IsCircleFocusMaskNeedUpdate(int nMaskID) { return false; }
  virtual bool IsLinearFocusMaskNeedUpdate(int nMaskID) { return false; }
};
