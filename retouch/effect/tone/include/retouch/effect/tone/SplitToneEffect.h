// Split toning: a highlight tint and a shadow tint, each with a strength,
// balanced from -100 to 100, turned into three nine-point tone curves (one
// per colour channel) interpolated from fixed control-point tables.
#pragma once

#include "imaging/effect/BaseEffect.h"
#include "retouch/effect/base/BaseTaskInfo.h"
#include "imaging/tone/CurveTableAdjuster.h"
#include "definitions/ColorMixSettings.h"

// Turns two tints and a balance into one curve per colour channel and maps pixels through them.
// The setting holds the user's values, GenerateEffectData turns them into the three adjusters of
// the effect data, and ApplySplitTone reads those adjusters, so the data has to be generated
// before it is applied. Setting and data carry the same ID.
struct SplitTone_Point {
  int x, y;
};

class CSplitToneEffectSetting : public CBaseEffectSetting {
 public:
  static constexpr int kSettingID = 15;
  CSplitToneEffectSetting();
  explicit CSplitToneEffectSetting(const tagSplitToneEffectSetting& setting);
  CSplitToneEffectSetting(const tagSplitToneEffectSetting& setting, const CSettingInfo& info);
  explicit CSplitToneEffectSetting(const CSplitToneEffectSetting* pSplitToneSetting);

  CBaseTaskInfo* DeepCopy() const override;
  using CBaseEffectSetting::IsEqual;
  // Overriding one IsEqual would hide the base class's other overloads of that name; the
  // using-declaration above keeps them callable on this type.
  bool IsEqual(const CBaseTaskInfo* pOther) const override;
  bool IsNoEffect() const override;
  HRESULT Update(const CBaseEffectSetting* pOther) override;
  HRESULT GetTrTaskInfo(tagTaskInfo& taskInfo) override;

  float fLightHue = 0;
  float fLightSaturation = 0;
  float fBalance = 0;
  float fDarkHue = 0;
  float fDarkSaturation = 0;
};

class CSplitToneEffectData : public CBaseEffectData {
 public:
  CSplitToneEffectData() { nSettingID = CSplitToneEffectSetting::kSettingID; }
  HRESULT InitEffectData() override;
  // The index order is red, green, blue, while the apply pass names its pixels BGR, so a channel's
  // index here is not its offset in a pixel.
  CBasicAdjuster adjuster[3];  // red, green, blue
};

class CSplitToneEffect : public CBaseEffect {
 public:
  CSplitToneEffect() : CBaseEffect(1, 1) {}

  // Normalises the setting's hues in place.
  virtual HRESULT GenerateEffectData(CBaseEffectSetting* pSetting, CBaseEffectData* pEffectData);
  // Takes the setting non-const, unlike the two steps below, so changes to the hues belong here,
  // before the curves are built from them. A copy of the setting made earlier can hold different
  // hues afterwards.
  HRESULT m_fnPreGenerateSplitToneData(CSplitToneEffectSetting* pSplitToneSetting) const;
  HRESULT m_fnGenerateSplitToneData(const CSplitToneEffectSetting* pSplitToneSetting,
                                    CSplitToneEffectData* pSplitToneData) const;
  HRESULT m_fnUpdateSplittoneAdjuster(const CSplitToneEffectSetting* pSplitToneSetting,
                                      CSplitToneEffectData* pSplitToneData) const;
  // The nine points of one channel; S_FALSE when a point left the range.
  HRESULT m_fnGetSplitToneCurvePivot(int nBalance, int nHighlightLevel, float fHighlightStrength, int nShadowLevel,
                                     float fShadowStrength, int* nPivotX, int* nPivotY) const;
  // The pointer type fixes only the last four dimensions, so one step of the first index spans 4 *
  // 4 * 2 * 2 = 64 points and nothing in the type bounds that index. The point comes back through
  // nX and nY, apart from the return value.
  int m_fnSplitToneInterpolationProcess(const SplitTone_Point (*cPtTable)[4][4][2][2], int nBalanceLevel,
                                        int nShadowLevel, int nHighlightLevel, int nShadowStrengthLevel,
                                        int nHighlightStrengthLevel, int nBalanceRest, int nShadowRest,
                                        int nHighlightRest, int nShadowStrength, int nHighlightStrength, int& nX,
                                        int& nY) const;

  HRESULT ApplySplitTone(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst,
                         CSplitToneEffectData* pSplitData) const;
  // Source and destination each bring their own rectangle, stride and channel count, so the two
  // layouts may differ. The curves are only read, which lets several rectangles use one set of
  // data.
  HRESULT ApplySplitTone_Acceleator_ROIProc(const PIXEL* pSrcBGR, PIXEL* pDstBGR, const CSplitToneEffectData* pSplitData,
                                            const tagVxRECT& rcSrc, const tagVxRECT& rcDst, int nSrcStride,
                                            int nDstStride, int nSrcChannels, int nDstChannels) const;
};
