// Blur through local masks: one level and one mask (the blur brush), or a
// list of (level, mask) entries of which the last one shows (the mean blur).
// The blurred copy is two running-sum box passes of one radius; the blend
// mixes it with the input by the mask's weight.
#pragma once

#include <vector>

#include "imaging/effect/BaseEffect.h"
#include "retouch/effect/base/BaseTaskInfo.h"
#include "retouch/effect/finishing/BlurStrategy.h"
#include "definitions/BufferDescriptors.h"
#include "definitions/MaskBlurSettings.h"

class CMaskBlurSetting : public CBaseMaskSettingArray {
 public:
  static constexpr int kSettingID = 33;
  CMaskBlurSetting();
  explicit CMaskBlurSetting(const MaskBlurSetting& record);
  explicit CMaskBlurSetting(const CMaskBlurSetting* pMaskBlur);

  CBaseTaskInfo* DeepCopy() const override;
  using CBaseEffectSetting::IsEqual;
  bool IsEqual(const CBaseTaskInfo* pOther) const override;
  HRESULT GetTrTaskInfo(tagTaskInfo& taskInfo) override;

  double dBlurLevel = 0.0;  // percent
};

class CMaskBlurSettingArray : public CBaseMaskSettingArray {
 public:
  static constexpr int kSettingID = 35;
  CMaskBlurSettingArray();
  // Entries beyond the record's 46 are not read.
  explicit CMaskBlurSettingArray(const tagMaskBlurSettingArray& record);
  explicit CMaskBlurSettingArray(const CMaskBlurSettingArray* pMaskBlur);

  CBaseTaskInfo* DeepCopy() const override;
  using CBaseEffectSetting::IsEqual;
  bool IsEqual(const CBaseTaskInfo* pOther) const override;
  HRESULT GetTrTaskInfo(tagTaskInfo& taskInfo) override;

  // The record's entries as given (their mask types unconverted).
  std::vector<MaskBlurSetting> vecMaskBlurSetting;
};

// What each stripe of a blend reads.
struct BlurApplyParam {
  int nMBytePerPixel = 0;  // 0: a mask format without a byte count, which weights nothing
  int nMaskBoundary = 0;
  const tagBufferData* pMaskData = nullptr;
  const tagPixelBuffer* pBlurBuffer = nullptr;
  bool bBlendAlpha = false;
};

class CBlurControl : public CBaseEffect {
 public:
  CBlurControl();
  ~CBlurControl() override;
  CBlurControl(const CBlurControl&) = delete;
  CBlurControl& operator=(const CBlurControl&) = delete;

  static bool IsNoEffect(const CMaskBlurSetting& setting);
  static bool IsNoEffect(const CMaskBlurSettingArray& setting);
  // Width and height are the source image's.
  static int GetNeighborSize(int nWidth, int nHeight, const CMaskBlurSetting& setting);
  static int GetNeighborSize(int nWidth, int nHeight, const CMaskBlurSettingArray& setting);
  // The box radius of a level on an image of that size; never below 0.
  static int GetRadiusSize(int nWidth, int nHeight, double dLevel);

  // The blurred copy of the input into blur (its own stride); the image's
  // size sets the radius.
  HRESULT GetBlur(const tagPixelBuffer& input, const CMaskBlurSetting& setting, tagPixelBuffer& blur,
                  int nImageWidth, int nImageHeight) const;
  // Channels 0 to 2 of the output: blur and input mixed by the mask's
  // weight, a sample above the mask's boundary counting as the boundary.
  HRESULT ApplyBlur(const tagPixelBuffer& input, tagPixelBuffer& output, const tagPixelBuffer& blur,
                    tagBufferData& mask) const;

  HRESULT ApplyBlur_Accelerator_ROIProc(const PIXEL* pSrc, PIXEL* pDst, const BlurApplyParam* param,
                                        const tagVxRECT& rcSrc, const tagVxRECT& rcDst, int nSrcStride,
                                        int nDstStride, int nSrcStep, int nDstStep) const;

 protected:
  static HRESULT m_fnGetFastBlur(const tagPixelBuffer& input, int nRadius, tagPixelBuffer& blur, void* pBlur);
  // The brightness alone blurred (hue and saturation kept): channels 0 to 2
  // of blur; the radius is the sigma's whole part.
  static HRESULT m_fnGetGaussianBlur(const tagPixelBuffer& input, double dSigma, tagPixelBuffer& blur, void* pBlur);
  // Channels 0 to 2 of a buffer as hue, saturation and value planes of
  // width x height samples, and back.
  static HRESULT m_fnRGBtoLuminanceSpace(const tagPixelBuffer& input, PIXEL* pHue, PIXEL* pSaturation,
                                         PIXEL* pValue);
  static HRESULT m_fnLuminanceSpacetoRGB(const PIXEL* pHue, const PIXEL* pSaturation, const PIXEL* pValue,
                                         tagPixelBuffer& output);
  // The blend of ApplyBlur, with the alpha channel mixed too when asked.
  HRESULT m_fnBlend(const tagPixelBuffer& input, tagPixelBuffer& output, const tagPixelBuffer& blur,
                    tagBufferData& mask, bool bBlendAlpha) const;

  CFastBlurStrategy* m_pBlurStrategy = nullptr;
};
