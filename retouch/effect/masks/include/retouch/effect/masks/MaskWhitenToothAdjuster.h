// Teeth whitening: inside one mask, a slight desaturation and then a
// brightening of the pixels above a luminance threshold, faded in just
// above the threshold and out toward white. ProPhoto tiles only.
#pragma once

#include "imaging/effect/BaseEffect.h"
#include "retouch/effect/base/BaseTaskInfo.h"
#include "retouch/effect/masks/MaskSaturationAdjuster.h"
#include "retouch/effect/masks/MaskToneAdjuster.h"
#include "definitions/MaskToneSettings.h"

// Carries one mask's brightness amount and threshold from the setting to the pixel work. The
// threshold alone decides, through IsNoEffect, whether there is an effect. The pixel procedure
// takes its per-call values from a MaskToothParam, and the tone and saturation adjusters are
// members beside it.
class CMaskToothSetting : public CBaseMaskSettingArray {
 public:
  static constexpr int kSettingID = 31;
  CMaskToothSetting();
  explicit CMaskToothSetting(const MaskToothSetting& record);
  explicit CMaskToothSetting(const CMaskToothSetting* pMaskTooth);

  CBaseTaskInfo* DeepCopy() const override;
  using CBaseEffectSetting::IsEqual;
  // The using declaration above keeps the base's other IsEqual overloads visible, which this
  // override would otherwise hide.
  bool IsEqual(const CBaseTaskInfo* pOther) const override;
  HRESULT GetTrTaskInfo(tagTaskInfo& taskInfo) override;

  int nToothBrightness = 0;
  // Negative means off, so a default setting has no effect; 0 is already an active threshold.
  int nToothThreshold = -1;
};

// Owns neither the mask nor the setting: both must outlive the pass that reads them.
struct MaskToothParam {
  int nBytePerPixel = 0;
  int nBoundary = 0;
  double dRamp = 1.0;
  int nBrightnessShift = 0;
  int nHalfBoundary = 0;
  const tagBufferData* pMask = nullptr;
  const CMaskToothSetting* pSetting = nullptr;
};

class CMaskWhitenToothAdjuster : public CBaseEffect {
 public:
  CMaskWhitenToothAdjuster() : CBaseEffect(1, 1) {}

  // Brightness is not consulted: threshold 0 with brightness 0 still counts as an effect,
  // threshold -1 with brightness 50 does not.
  static bool IsNoEffect(const CMaskToothSetting& setting) { return setting.nToothThreshold < 0; }
  HRESULT AdjustMaskWhitenTooth(const tagPixelBuffer& input, tagPixelBuffer& output, const tagBufferData& mask,
                                const CMaskToothSetting& setting) const;

  HRESULT AdjustMaskWhitenToothProPhoto_Acceleator_ROIProc(const PIXEL* pSrc, PIXEL* pDst,
                                                          const MaskToothParam* param, const tagVxRECT& rcSrc,
                                                          const tagVxRECT& rcDst, int nSrcStride, int nDstStride,
                                                          int nSrcStep, int nDstStep) const;

  // Held by value and const inside the const methods, so those can call only the adjusters' const
  // methods.
  CMaskToneAdjuster m_ToneAdjuster;
  CMaskSaturationAdjuster m_SaturationAdjuster;

 private:
  HRESULT m_fnAdjustMaskWhitenToothProPhoto(const tagPixelBuffer& input, tagPixelBuffer& output,
                                            const tagBufferData& mask, const CMaskToothSetting& setting) const;
};
