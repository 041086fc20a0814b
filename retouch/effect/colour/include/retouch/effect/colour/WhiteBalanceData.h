// What a white-balance setting turns into once: the adaptation matrix of the
// working space, the gain that matrix takes away, the curve that gives the
// gain back to the mid-tones, and the per-level table of the later effect
// version.
#pragma once

#include "imaging/effect/BaseEffect.h"
#include "retouch/effect/colour/WhiteBalanceSetting.h"
#include "imaging/tone/CurveTableAdjuster.h"

class CWhiteBalanceData : public CBaseEffectData {
 public:
  static constexpr int kTableSize = 65536;

  CWhiteBalanceData() { nSettingID = CWhiteBalanceSetting::kSettingID; }
  ~CWhiteBalanceData() override { delete[] p_blue_correction_table; }
  CWhiteBalanceData(const CWhiteBalanceData&) = delete;
  CWhiteBalanceData& operator=(const CWhiteBalanceData&) = delete;

  // Allocates the zeroed blue table when it is missing.
  HRESULT InitEffectData() override;

  double dTransformMatrix[3][3] = {};
  double dGain = 1.0;
  CBasicAdjuster toneCorrection{C1SPLINE_STRATEGY, RGB_STRATEGY};
  // Blue level -> corrected blue level of the later effect version;
  // kTableSize entries, owned.
  WORD* p_blue_correction_table = nullptr;
};
