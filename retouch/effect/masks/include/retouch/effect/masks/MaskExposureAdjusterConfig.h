// The settings of the exposure tasks: the masked exposure task (a global
// exposure, a camera-correction exposure and one exposure per mask, all in
// stops) and the camera-correction exposure task of effect version 8 on.
#pragma once

#include <vector>

#include "retouch/effect/base/BaseTaskInfo.h"
#include "definitions/MaskToneSettings.h"

// Entries a task record's mask arrays hold.
constexpr int kMaxMaskEntries = 46;

class CExposureSetting : public CBaseMaskSettingArray {
 public:
  static constexpr int kSettingID = 45;
  CExposureSetting();
  // Only a camera-correction exposure.
  CExposureSetting(double dCameraCorrect, const CSettingInfo& info);
  // A global exposure and the masks of a masked tone record; a count above
  // the record's 46 entries is limited to them.
  CExposureSetting(double dGlobal, const tagMaskToneSettingArray& record, const CSettingInfo& info);
  explicit CExposureSetting(const CExposureSetting* pExposureSetting);

  CBaseTaskInfo* DeepCopy() const override;
  bool IsEqual(const CBaseTaskInfo* pOther) const override;
  HRESULT Merge(const CBaseTaskInfo* pOther) override;
  HRESULT GetTrTaskInfo(tagTaskInfo& taskInfo) override;
  bool IsEqual(const CBaseEffectSetting* pOther) const override;
  HRESULT Update(const CBaseEffectSetting* pOther) override;

  double dExposure = 0.0;
  double dCameraCorrectExposure = 0.0;
  std::vector<double> vecExposure;
};

class CCameraCorrectExpSetting : public CBaseEffectSetting {
 public:
  static constexpr int kSettingID = 17;
  CCameraCorrectExpSetting();
  CCameraCorrectExpSetting(double dValue, const CSettingInfo& info);
  explicit CCameraCorrectExpSetting(const CCameraCorrectExpSetting* pExposureSetting);

  CBaseTaskInfo* DeepCopy() const override;
  using CBaseEffectSetting::IsEqual;
  bool IsEqual(const CBaseTaskInfo* pOther) const override;
  // The record has no place for it.
  HRESULT GetTrTaskInfo(tagTaskInfo& taskInfo) override { return E_NOTIMPL; }
  HRESULT Update(const CBaseEffectSetting* pOther) override;

  double dExposure = 0.0;
};
