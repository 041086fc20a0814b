// Settings that carry a crop rectangle rotated by an angle (the crop and
// rotate task, the histogram getters).
#pragma once

#include "retouch/effect/base/BaseTaskInfo.h"

class CBaseCropSetting : public CBaseTaskInfo {
 public:
  float fAngle = 0.0f;  // degrees
  int nLeft = 0;
  int nTop = 0;
  int nWidth = 0;
  int nHeight = 0;

 protected:
  CBaseCropSetting() { eSettingClass = SETTING_CLASS_CROP; }
};
