// Black and white and tint through masks: one mixer setting under one mask,
// a list of mixer settings and a list of tints, one per mask, with their
// per-mask effect data.
#pragma once

#include <memory>
#include <vector>

#include "definitions/MaskBWSettings.h"
#include "retouch/effect/colour/BWSetting.h"

// Derives from the mask-list base although it holds a single mixer, so the mask key and the values
// travel in one object. CMaskBWSettingArray stores these by value.
class CMaskBWSetting : public CBaseMaskSettingArray {
 public:
  // Identifies the class at run time: the colour settings compare nSettingID with such a constant
  // before a static_cast, so two setting classes must not share a value.
  static constexpr int kSettingID = 25;
  CMaskBWSetting();
  explicit CMaskBWSetting(const tagMaskBWSetting& setting);
  explicit CMaskBWSetting(const CMaskBWSetting* pMaskBW);
  // Copies made by a vector go through the pointer constructor, so a new field has to be carried
  // over there; assignment is memberwise.
  CMaskBWSetting(const CMaskBWSetting& other) : CMaskBWSetting(&other) {}
  CMaskBWSetting& operator=(const CMaskBWSetting&) = default;

  CBaseTaskInfo* DeepCopy() const override;
  using CBaseEffectSetting::IsEqual;
  bool IsEqual(const CBaseTaskInfo* pOther) const override;
  HRESULT GetTrTaskInfo(tagTaskInfo& taskInfo) override;

  CBWSetting bwSetting;
};

class CMaskBWSettingArray : public CBaseMaskSettingArray {
 public:
  static constexpr int kSettingID = 51;
  CMaskBWSettingArray();
  // Entries past the record's capacity are not read.
  CMaskBWSettingArray(const tagMaskBWSettingArray& setting, const CSettingInfo& info);
  explicit CMaskBWSettingArray(const CMaskBWSettingArray* pMaskBWSetting);

  CBaseTaskInfo* DeepCopy() const override;
  using CBaseEffectSetting::IsEqual;
  bool IsEqual(const CBaseTaskInfo* pOther) const override;
  HRESULT GetTrTaskInfo(tagTaskInfo& taskInfo) override;

  std::vector<CMaskBWSetting> vecMaskBWSetting;
  // One flag for the whole list, not one per entry.
  bool bInverseMask = false;
};

class CBWTintMaskSettingArray : public CBaseMaskSettingArray {
 public:
  static constexpr int kSettingID = 49;
  CBWTintMaskSettingArray();
  CBWTintMaskSettingArray(const tagMaskBWTintSettingArray& setting, const CSettingInfo& info);
  explicit CBWTintMaskSettingArray(const CBWTintMaskSettingArray* pMaskBWTint);

  CBaseTaskInfo* DeepCopy() const override;
  using CBaseEffectSetting::IsEqual;
  bool IsEqual(const CBaseTaskInfo* pOther) const override;
  HRESULT GetTrTaskInfo(tagTaskInfo& taskInfo) override;

  std::vector<MaskTintSetting> vecTintSetting;
  bool bInverseMask = false;
};

class CBWMaskData : public CBaseEffectData {
 public:
  // Tagged with the list setting's ID (51), not the single-mask one (25).
  CBWMaskData() { nSettingID = CMaskBWSettingArray::kSettingID; }
  // The array pointer does not know its length, so nCount has to be kept beside it.
  std::unique_ptr<CBWData[]> bwData;
  int nCount = 0;
};

class CBWTintMaskData : public CBWData {
 public:
  // The CBWData constructor has already stored the mixer's ID; this body runs after it and
  // replaces that with 49.
  CBWTintMaskData() { nSettingID = CBWTintMaskSettingArray::kSettingID; }
  HRESULT InitEffectData() override;
  std::unique_ptr<CBasicAdjuster[]> tintSatuation;
  std::unique_ptr<CBasicAdjuster[]> tintWeighting;
  int nCount = 0;
};
