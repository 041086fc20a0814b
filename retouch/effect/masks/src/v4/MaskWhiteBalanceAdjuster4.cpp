/*
 * Version 4 form of the white balance mask settings: the default and record constructors stamp
 * EFFECT_VERSION_4, while DeepCopy hands the copying to CopySetting.
 */
#include <new>

#include "retouch/effect/masks/MaskWhiteBalanceAdjuster.h"

CMaskWBSettingArray4::CMaskWBSettingArray4() { eEffectVersion = EFFECT_VERSION_4; }

CMaskWBSettingArray4::CMaskWBSettingArray4(const tagMaskWBSettingArray& record) : CMaskWBSettingArray(record) {
  eEffectVersion = EFFECT_VERSION_4;
}

CMaskWBSettingArray4::CMaskWBSettingArray4(const CMaskWBSettingArray4* pMaskWB) : CMaskWBSettingArray(pMaskWB) {}

CBaseTaskInfo* CMaskWBSettingArray4::DeepCopy() const { return CopySetting(*this); }
