// The tone effect: whites, blacks, brightness and contrast of the tone
// setting merged into one curve, mapped keeping each pixel's hue in the
// working space. Version 6 maps without the clip pull near black and white;
// version 8 builds whites and blacks from fixed tables and stops at the
// first adjuster that refuses its amount.
#pragma once

#include "imaging/effect/BaseEffect.h"
#include "retouch/effect/base/BaseTaskInfo.h"
#include "retouch/effect/tone/PointAdjusters8.h"
#include "definitions/ToneSettings.h"
#include "retouch/effect/tone/TonePointAdjusters.h"

class CToneSetting : public CBaseEffectSetting {
 public:
  static constexpr int kSettingID = 3;
  CToneSetting();
  explicit CToneSetting(const tagToneSetting& setting);
  CToneSetting(const tagToneSetting& setting, const CSettingInfo& info);
  explicit CToneSetting(const CToneSetting* pToneSetting);

  CBaseTaskInfo* DeepCopy() const override;
  using CBaseEffectSetting::IsEqual;
  bool IsEqual(const CBaseTaskInfo* pOther) const override;
  HRESULT Update(const CBaseEffectSetting* pOther) override;
  HRESULT GetTrTaskInfo(tagTaskInfo& taskInfo) override;

  int nWhites = 0;
  int nBlacks = 0;
  int nBrightness = 0;
  int nContrast = 0;
};

class CToneData : public CBaseEffectData {
 public:
  CToneData() { nSettingID = CToneSetting::kSettingID; }
  CRGBColorAdjuster generalAdjuster{0};
  CWhitePointAdjuster whitePointAdjuster;
  CBlackPointAdjuster blackPointAdjuster;
  CBrightnessAdjuster brightnessAdjuster;
  CContrastAdjuster contrastAdjuster;
};

class CToneData8 : public CBaseEffectData {
 public:
  CToneData8() { nSettingID = CToneSetting::kSettingID; }
  CRGBColorAdjuster generalAdjuster{0};
  CWhitePointAdjuster8 whitePointAdjuster;
  CBlackPointAdjuster8 blackPointAdjuster;
  CBrightnessAdjuster brightnessAdjuster;
  CContrastAdjuster contrastAdjuster;
};

class CToneControl : public CBaseEffect {
 public:
  CToneControl() : CBaseEffect(1, 1) {}

  bool IsNoEffect(const CToneSetting& setting) const;
  int GetNeighborSize(int /*nWidth*/, int /*nHeight*/) const { return 0; }
  virtual HRESULT GenerateEffectData(CBaseEffectSetting* pSetting, CBaseEffectData* pEffectData);

  HRESULT SetTone(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst, CBaseEffectData* pToneData);
  HRESULT ApplyToneMapping(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst,
                           CBaseEffectData* pToneData) {
    return SetTone(pixelBufferSrc, pixelBufferDst, pToneData);
  }
  HRESULT SetTone_OCL(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst,
                      CBaseEffectData* pToneData);
  HRESULT ApplyToneMapping_OCL(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst,
                               CBaseEffectData* pToneData) {
    return SetTone_OCL(pixelBufferSrc, pixelBufferDst, pToneData);
  }

 protected:
  // The merged table of the data of this version's kind.
  virtual const CRGBColorAdjuster* GeneralAdjuster(const CBaseEffectData* pToneData) const;
  // The hue-keeping form this version maps the working space with.
  virtual bool KeepsClipPull() const { return true; }
  template <class TData>
  static HRESULT m_fnMergeToneAdjusterRGB(TData* pToneData);
};

class CToneControl6 : public CToneControl {
 protected:
  bool KeepsClipPull() const override { return false; }
};

class CToneControl8 : public CToneControl {
 public:
  HRESULT GenerateEffectData(CBaseEffectSetting* pSetting, CBaseEffectData* pEffectData) override;

 protected:
  const CRGBColorAdjuster* GeneralAdjuster(const CBaseEffectData* pToneData) const override;
  bool KeepsClipPull() const override { return false; }
};
