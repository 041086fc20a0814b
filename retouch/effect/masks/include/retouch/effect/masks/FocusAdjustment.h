// The blur tool's focus masks: circles and lines by mask identifier, whose
// weight maps (0 in focus, 4096 fully blurred) the photo engine computes.
// Settings change and masks are drawn on the render's calling thread.
#pragma once

#include <map>
#include <memory>

#include "definitions/BufferDescriptors.h"
#include "definitions/SettingRecords.h"
#include "platform/VxResult.h"
#include "imaging/effect/BaseEffect.h"
#include "retouch/effect/masks/BlurEngineLease.h"

class IBlur;

class CFocusAdjustment : public CBaseEffect {
 public:
  struct tCircleFocusMaskInfo {
    CircleFocusMaskSetting setting;
    signed char bNeedUpdate = 0;
  };
  struct tLinearFocusMaskInfo {
    LinearFocusMaskSetting setting;
    signed char bNeedUpdate = 0;
  };

  CFocusAdjustment() = default;
  ~CFocusAdjustment() override;
  CFocusAdjustment(const CFocusAdjustment&) = delete;
  CFocusAdjustment& operator=(const CFocusAdjustment&) = delete;

  // An unchanged setting only clears the entry's flag; any change sets it.
  HRESULT AddCircleFocusSetting(const CircleFocusMaskSetting& setting);
  HRESULT AddLinearFocusSetting(const LinearFocusMaskSetting& setting);
  HRESULT GetCircleFocusSetting(int nMaskID, CircleFocusMaskSetting& setting) const;
  HRESULT GetLinearFocusSetting(int nMaskID, LinearFocusMaskSetting& setting) const;
  HRESULT RemoveCircleFocusSetting(int nMaskID);
  HRESULT RemoveLinearFocusSetting(int nMaskID);
  bool IsCircleFocusMaskNeedUpdate(int nMaskID) const;
  bool IsLinearFocusMaskNeedUpdate(int nMaskID) const;
  size_t CircleCount() const { return m_mapCircle.size(); }
  size_t LinearCount() const { return m_mapLinear.size(); }

  // Fills the 16-bit mask whose pixel (0, 0) is image pixel (nROILeft,
  // nROITop). A shape the engine rejects leaves the mask as the caller
  // filled it and still succeeds; no engine answers the loader's code.
  HRESULT GetCircleFocusMask(const CircleFocusMaskSetting& setting, int nROILeft, int nROITop, int nImageWidth,
                             int nImageHeight, tagBufferData& mask);
  HRESULT GetLinearFocusMask(const LinearFocusMaskSetting& setting, int nROILeft, int nROITop, int nImageWidth,
                             int nImageHeight, tagBufferData& mask);

  // Obtained on the first mask request and kept until destruction.
  HRESULT m_fnCreateLensBlurStrategy(int nVersion);
  HRESULT ReleaseBlur();
  IBlur* GetBlur() const { return m_blur.Get(); }

 private:
  HRESULT m_fnBlurForMask();

  std::map<int, tCircleFocusMaskInfo> m_mapCircle;
  std::map<int, tLinearFocusMaskInfo> m_mapLinear;
  CBlurEngineLease m_blur;
};
