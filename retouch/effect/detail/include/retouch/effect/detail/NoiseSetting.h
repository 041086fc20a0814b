// The noise removal's settings: one parameter set for the whole picture
// (the noise task and the noise-information task before it), and one per
// mask for the masked noise removal.
#pragma once

#include <vector>

#include "definitions/DetailSettings.h"
#include "definitions/MaskDetailSettings.h"
#include "retouch/effect/base/BaseTaskInfo.h"

class CNoiseSetting : public CSimpleEffectSetting {
 public:
  static constexpr int kSettingID = 56;
  static constexpr int kMinStrength = 0;
  static constexpr int kMaxStrength = 100;

  CNoiseSetting();
  explicit CNoiseSetting(CONTENT_TYPE eContent);
  CNoiseSetting(const tagDeNoiseSetting& setting, const CSettingInfo& info);
  CNoiseSetting(const tagDeNoiseSetting& setting, CONTENT_TYPE eContent);
  // Null keeps the defaults.
  explicit CNoiseSetting(const CNoiseSetting* pNoiseSetting);
  CNoiseSetting(const CNoiseSetting&) = default;
  CNoiseSetting& operator=(const CNoiseSetting&) = default;

  CBaseTaskInfo* DeepCopy() const override;
  using CBaseTaskInfo::IsEqual;
  bool IsEqual(const CBaseTaskInfo* pOther) const override;
  HRESULT GetTrTaskInfo(tagTaskInfo& taskInfo) override;

  // Every strength the engine is handed lies in 0..100.
  bool HasStrengthsInRange() const;
  // Neither luma nor chroma removal asked for.
  bool IsInactive() const { return nLAmount <= 0 && nCAmount <= 0; }
  bool IsVideo() const { return eContentType == CONTENT_TYPE_VIDEO; }

  int nLAmount = 0;
  int nLRadius = 0;
  int nLDetail = 0;
  int nLMask = 0;
  int nLContrast = 0;
  int eLMode = VxDENOISE;
  int nCAmount = 0;
  int nCRadius = 0;
  int nCDetail = 0;
  int nCMask = 0;
  int eCMode = VxDENOISE;
  float fResizeRatio = 1.0f;
  int nISO = 0;
  // The border by which the pipeline widened each block; never in a record.
  int nOverlapSize = 0;

 private:
  void m_fnTakeRecord(const tagDeNoiseSetting& setting);
};

class CMaskNoiseSettingArray : public CBaseMaskSettingArray {
 public:
  static constexpr int kSettingID = 44;
  // The record's capacity.
  static constexpr int kMaxMasks = 46;

  CMaskNoiseSettingArray();
  explicit CMaskNoiseSettingArray(CONTENT_TYPE eContent);
  CMaskNoiseSettingArray(const tagMaskDeNoiseSettingArray& setting, CONTENT_TYPE eContent);
  CMaskNoiseSettingArray(const tagMaskDeNoiseSettingArray& setting, const CSettingInfo& info);
  explicit CMaskNoiseSettingArray(const CMaskNoiseSettingArray* pMaskNoise);

  CBaseTaskInfo* DeepCopy() const override;
  using CBaseEffectSetting::IsEqual;
  bool IsEqual(const CBaseTaskInfo* pOther) const override;
  HRESULT GetTrTaskInfo(tagTaskInfo& taskInfo) override;

  std::vector<CNoiseSetting> vecCNoiseSetting;

 private:
  void m_fnTakeRecord(const tagMaskDeNoiseSettingArray& setting, CONTENT_TYPE eContent, EFFECT_VERSION eVersion);
};
