// The shape masks of an image: linear gradients, ellipses, bitmap masks and
// the circle and linear focus masks. What the mask preparation asks of their
// makers; the gradient and ellipse makers draw themselves, the others' values come with the
// mask family, which overrides these. An unknown mask answers E_INVALIDARG
// and never needs an update.
#pragma once

#include "definitions/BufferDescriptors.h"
#include "SettingRecords.h"
#include "platform/VxResult.h"
#include "retouch/Effect/masks/EllipseAdjustment.h"
#include "retouch/Effect/masks/GradientAdjustment.h"

class CRawMaskAdjustment {
 public:
  virtual ~CRawMaskAdjustment() = default;
  virtual HRESULT GetRawMaskSetting(int nMaskID, tRawMaskSetting& setting) { return E_INVALIDARG; }
  virtual HRESULT GetMask(int nMaskID, int nImageWidth, int nImageHeight, int nLeft, int nTop,
                          tagBufferData& mask) {
    return E_NOTIMPL;
  }
};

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
