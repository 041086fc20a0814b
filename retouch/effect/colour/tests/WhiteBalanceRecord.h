// A white-balance record with its white point and chosen pair.
#pragma once

#include "definitions/WhiteBalanceSettings.h"

inline tagWBSetting Record(int nWhitePointTemperature, int nWhitePointTint, int nTemperature, int nTint) {
  tagWBSetting r;
  r.nWhitePointTemperature = nWhitePointTemperature;
  r.nWhitePointTint = nWhitePointTint;
  r.nTemperature = nTemperature;
  r.nTint = nTint;
  return r;
}
