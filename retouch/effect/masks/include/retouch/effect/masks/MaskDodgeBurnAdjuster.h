// Dodge and burn: the exposure (and with it the saturation) of the pixels
// of a dodge mask and a burn mask, each with its own amount in stops,
// through fixed local curves of -12, -4, +4 and +12 stops. ProPhoto tiles
// only; the dodge pass runs first and the burn pass works on its result.
#pragma once

#include <vector>

#include "imaging/effect/BaseEffect.h"
#include "retouch/effect/base/BaseTaskInfo.h"
#include "imaging/effect/StripeMode.h"
#include "retouch/effect/tone/DodgeBurnAdjusters.h"
#include "definitions/MaskToneSettings.h"
#include "imaging/common/RegionRect.h"
#include "definitions/BufferDescriptors.h"

enum DODGEBURN_TYPE : int { DODGEBURN_DODGE = 0, DODGEBURN_BURN = 1 };

struct DodgeBurnSetting {
  double dExposure = 0.0;
  double dSaturation = 0.0;
  int nDodgeBurnType = DODGEBURN_DODGE;
};

class CMaskDodgeBurnSettingArray : public CBaseMaskSettingArray {
 public:
  static constexpr int kSettingID = 32;
  CMaskDodgeBurnSettingArray();
  explicit CMaskDodgeBurnSettingArray(const MaskDodgeBurnSetting& record);
  explicit CMaskDodgeBurnSettingArray(const CMaskDodgeBurnSettingArray* pMaskDodgeBurn);

  CBaseTaskInfo* DeepCopy() const override;
  using CBaseEffectSetting::IsEqual;
  bool IsEqual(const CBaseTaskInfo* pOther) const override;
  HRESULT GetTrTaskInfo(tagTaskInfo& taskInfo) override;

  std::vector<DodgeBurnSetting> vecDodgeBurnSetting;
};

struct MaskDodgeBurnParam : StripeModeRecord {
  int nBytePerPixel = 0;
  int nSaturation = 0;
  int nExposure = 0;
  int nBoundary = 0;
  int nHalfBoundary = 0;
  const tagBufferData* pMaskBufferData = nullptr;
};

class CMaskDodgeBurnAdjuster : public CBaseEffect {
 public:
  static constexpr int kAmount4 = 8192;  // 4 stops in 1/2048 steps
  static constexpr int kAmount12 = 24576;

  CMaskDodgeBurnAdjuster();

  static bool IsNoEffect(const CMaskDodgeBurnSettingArray& setting);
  HRESULT AdjustMaskDodgeBurn(const tagPixelBuffer& input, tagPixelBuffer& output, const tagBufferData* pMaskArray,
                              const CMaskDodgeBurnSettingArray& setting) const;

  // srcBGR may be dstBGR.
  HRESULT m_fnApplyWeightDodgeBurnExposure(int nAmount, const int* srcBGR, int* dstBGR) const;
  HRESULT m_fnApplyWeightDodgeBurnSaturation(int nAmount, const int* srcBGR, int* dstBGR) const;

  HRESULT AdjustMaskDodgeBurnProPhoto_Acceleator_ROIProc(const PIXEL* pSrc, PIXEL* pDst,
                                                        const MaskDodgeBurnParam* param, const tagVxRECT& rcSrc,
                                                        const tagVxRECT& rcDst, int nSrcStride, int nDstStride,
                                                        int nSrcStep, int nDstStep) const;

  // E0 .. E3 and S0 .. S3: -12, -4, +4, +12 stops.
  CDodgeBurnExposureAdjuster m_pExposureAdjusters[4];
  CDodgeBurnSaturationAdjuster m_pSaturationAdjusters[4];

 private:
  HRESULT m_fnAdjustMaskDodgeBurnProPhoto(const tagPixelBuffer& input, tagPixelBuffer& output,
                                          const tagBufferData* pMaskArray,
                                          const CMaskDodgeBurnSettingArray& setting) const;
  const int* m_pnExposure[4] = {};
  const int* m_pnSaturation[4] = {};
};
