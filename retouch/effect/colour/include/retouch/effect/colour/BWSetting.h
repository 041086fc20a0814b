// The black-and-white mixer's and the tint's settings and effect data. The
// mixer's eight band curves remember the slider each was built for, so a
// regeneration rebuilds only the bands that moved.
#pragma once

#include "definitions/ColorMixSettings.h"
#include "definitions/MaskBWSettings.h"
#include "definitions/SharedConstants.h"
#include "imaging/effect/BaseEffect.h"
#include "retouch/effect/base/BaseTaskInfo.h"
#include "imaging/tone/CurveTableAdjuster.h"

class CBWSetting : public CBaseEffectSetting {
 public:
  static constexpr int kSettingID = 6;
  CBWSetting();
  CBWSetting(const tagBWLuminanceSetting& setting, const CSettingInfo& info);
  // The legacy whole-buffer call: function id 0 and the base defaults.
  explicit CBWSetting(const tagBWLuminanceSetting& setting);
  explicit CBWSetting(const CBWSetting* pBWSetting);

  CBaseTaskInfo* DeepCopy() const override;
  using CBaseEffectSetting::IsEqual;
  bool IsEqual(const CBaseTaskInfo* pOther) const override;
  HRESULT Update(const CBaseEffectSetting* pOther) override;
  HRESULT GetTrTaskInfo(tagTaskInfo& taskInfo) override;

  int nBWLuminance[Hue_COLOR_COUNT] = {};
};

class CTintSetting : public CBaseMaskSettingArray {
 public:
  static constexpr int kSettingID = 10;
  CTintSetting();
  explicit CTintSetting(const MaskTintSetting& setting);
  explicit CTintSetting(const CTintSetting* pTintSetting);

  CBaseTaskInfo* DeepCopy() const override;
  using CBaseEffectSetting::IsEqual;
  bool IsEqual(const CBaseTaskInfo* pOther) const override;
  HRESULT Update(const CBaseEffectSetting* pOther) override;
  HRESULT GetTrTaskInfo(tagTaskInfo& taskInfo) override;

  PIXEL RGB[3] = {};
  double dAmount = 0.0;
};

struct BWAdjuster {
  BWAdjuster();
  int nCachedLuminance[Hue_COLOR_COUNT] = {};
  // Cardinal curves over 0..65535, identity until a slider moves.
  CBasicAdjuster bandAdjusters[Hue_COLOR_COUNT];
};

class CBWData : public CBaseEffectData {
 public:
  CBWData();
  // Forgets every cached slider and puts each band back on the cardinal
  // strategy over 0..65535 with an identity table.
  HRESULT InitEffectData() override;

  BWAdjuster bwAdjuster;
};

class CTintData : public CBWData {
 public:
  CTintData();
  HRESULT InitEffectData() override;

  // Both map a brightness 0..32640 to 0..32640 (C1 monotone spline).
  CBasicAdjuster tintSatuation{C1SPLINE_STRATEGY, 0};
  CBasicAdjuster tintWeighting{C1SPLINE_STRATEGY, 0};
};
