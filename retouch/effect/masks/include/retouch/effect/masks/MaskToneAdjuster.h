// Masked tone: brightness and contrast inside local masks. On the working
// (ProPhoto) tiles the weighted amounts of all masks add up per pixel and
// blend between fixed local curves of -300, -100, +100 and +300; on sRGB
// tiles each mask's change is measured from the source value.
#pragma once

#include <memory>
#include <vector>

#include "imaging/effect/BaseEffect.h"
#include "retouch/effect/base/BaseTaskInfo.h"
#include "definitions/MaskToneSettings.h"
#include "retouch/effect/tone/ToneControl.h"
#include "retouch/effect/tone/TonePointAdjusters.h"
#include "imaging/common/RegionRect.h"
#include "definitions/BufferDescriptors.h"

class CMaskToneSettingArray : public CBaseMaskSettingArray {
 public:
  static constexpr int kSettingID = 27;
  CMaskToneSettingArray();
  // A count above the record's 46 entries is limited to them.
  explicit CMaskToneSettingArray(const tagMaskToneSettingArray& record);
  explicit CMaskToneSettingArray(const CMaskToneSettingArray* pMaskTone);

  CBaseTaskInfo* DeepCopy() const override;
  using CBaseEffectSetting::IsEqual;
  bool IsEqual(const CBaseTaskInfo* pOther) const override;
  HRESULT GetTrTaskInfo(tagTaskInfo& taskInfo) override;

  // One tone setting per mask; only brightness and contrast are used.
  std::vector<CToneSetting> vecMaskToneSetting;
};

struct MaskToneFastParam {
  int nMaskCount = 0;
  int nBoundary = 0;
  const int* pnMBytePerPixel = nullptr;
  const int* pnShiftBrightness = nullptr;
  const int* pnShiftContrast = nullptr;
  const tagBufferData* pMaskArray = nullptr;
};

struct MaskToneRGBParam {
  int nMaskCount = 0;
  int nBoundary = 0;
  const int* pnMBytePerPixel = nullptr;
  const std::unique_ptr<CBrightnessAdjuster>* pBrightnessAdjuster = nullptr;
  const std::unique_ptr<CContrastAdjuster>* pContrastAdjuster = nullptr;
  const tagBufferData* pMaskArray = nullptr;
  const std::vector<CToneSetting>* pSettings = nullptr;
};

class CMaskToneAdjuster : public CBaseEffect {
 public:
  static constexpr int kShift100 = 204800;  // +100 % in 1/2048 steps
  static constexpr int kShift300 = 614400;

  CMaskToneAdjuster();

  static bool IsNoEffect(const std::vector<CToneSetting>& vecMaskToneSetting);
  HRESULT AdjustMaskTone(const tagPixelBuffer& input, tagPixelBuffer& output, const tagBufferData* pMaskArray,
                         const std::vector<CToneSetting>& vecMaskToneSetting) const;

  // srcBGR may be dstBGR. The shifts are percent times 2048; the twins take
  // the amount in percent (the reference path's).
  HRESULT m_fnApplyWeightBrightness(int nShift, const int* srcBGR, int* dstBGR) const;
  HRESULT m_fnApplyWeightContrast(int nShift, const int* srcBGR, int* dstBGR) const;
  HRESULT m_fnApplyWeightBrightness(double dAmount, const int* srcBGR, int* dstBGR) const;
  HRESULT m_fnApplyWeightContrast(double dAmount, const int* srcBGR, int* dstBGR) const;
  HRESULT m_fnAvoidHueShift(const PIXEL* srcBGR, int* dstBGR) const;

  // The floating-point form of the working-space path, on the calling
  // thread, and the comparison of both forms over a tile (logged only).
  HRESULT m_fnAdjustMaskToneProPhoto(const tagPixelBuffer& input, tagPixelBuffer& output,
                                     const tagBufferData* pMaskArray, const std::vector<CToneSetting>& settings) const;
  HRESULT m_fnTestPSNR(const tagPixelBuffer& input, const tagBufferData* pMaskArray,
                       const std::vector<CToneSetting>& settings) const;

  HRESULT AdjustMaskToneProPhoto_Fast_Acceleator_ROIProc(const PIXEL* pSrc, PIXEL* pDst,
                                                        const MaskToneFastParam* param, const tagVxRECT& rcSrc,
                                                        const tagVxRECT& rcDst, int nSrcStride, int nDstStride,
                                                        int nSrcStep, int nDstStep) const;
  HRESULT AdjustMaskTonesRGB_Fast_Acceleator_ROIProc(const PIXEL* pSrc, PIXEL* pDst, const MaskToneRGBParam* param,
                                                    const tagVxRECT& rcSrc, const tagVxRECT& rcDst, int nSrcStride,
                                                    int nDstStride, int nSrcStep, int nDstStep) const;

  // B0 .. B3 and C0 .. C3: the local curves of -300, -100, +100, +300.
  CBrightnessAdjuster m_pBrightnessAdjusters[4];
  CContrastAdjuster m_pContrastAdjusters[4];

 private:
  HRESULT m_fnAdjustMaskToneProPhoto_Fast(const tagPixelBuffer& input, tagPixelBuffer& output,
                                          const tagBufferData* pMaskArray,
                                          const std::vector<CToneSetting>& settings) const;
  HRESULT m_fnAdjustMaskTonesRGB(const tagPixelBuffer& input, tagPixelBuffer& output,
                                 const tagBufferData* pMaskArray, const std::vector<CToneSetting>& settings) const;
  HRESULT FastPixel(const MaskToneFastParam& param, int nRow, int nColumn, const PIXEL* s, int* v) const;
  HRESULT ReferencePixel(const tagBufferData* pMaskArray, const std::vector<CToneSetting>& settings,
                         const int* pnBytes, int nRow, int nColumn, const PIXEL* s, int* v) const;
  const int* m_pnBrightness[4] = {};
  const int* m_pnContrast[4] = {};
};
