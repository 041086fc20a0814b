// Eye-bag removal. For now only its task setting, which the image's face
// caches compare: the effect, its record translation and its own setting
// values come with the effect.
#pragma once

#include "FaceReshape.h"
#include "retouch/Effect/face/FaceBeautifySetting.h"
#include "retouch/Effect/face/FaceSetting.h"

class CEyeBagRemovalSetting : public CFaceBeautifySetting<CEyeBagRemovalSetting, CSingleFaceEyeBagRemovalSetting> {
 public:
  static constexpr _FUNCTION_ID kFunctionID = FUNCTION_SET_EYEBAGREMOVAL;
  static constexpr int kSettingID = 23;
  static constexpr EyeBagRemovalSetting tagTaskInfo::*kRecord = &tagTaskInfo::eyeBagRemovalSetting;
  static constexpr const char* kSizeMessage =
      "[CEyeBagRemovalSetting][GetTrTaskInfo] taskInfo.eyeBagRemovalSetting.nArraySize != mapEffectSetting.size() !!";
  static constexpr const char* kUpdateNullMessage = "[Assert][_ChkPtrRtn_] pEyeBagRemovalSetting is nullptr!";

  CEyeBagRemovalSetting() = default;
  CEyeBagRemovalSetting(const EyeBagRemovalSetting& setting, const CSettingInfo& info)
      : CFaceBeautifySetting(setting, info) {}
  explicit CEyeBagRemovalSetting(const CEyeBagRemovalSetting* pSetting) : CFaceBeautifySetting(pSetting) {}
  // IsEqual given a task stays the base's: always false.
};
