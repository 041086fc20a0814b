// What the light-detail effects of versions 3 and 4 derive from a setting
// and the image's light analysis: the fill-light and recovery curves merged
// into one adjuster, and the saturation curves of version 4.
#pragma once

#include "retouch/effect/detail/LightDetailConfig.h"
#include "retouch/effect/detail/LightInfo.h"
#include "imaging/tone/FillLightAdjusters.h"
#include "imaging/tone/RGBColorAdjuster.h"

class CLightDetailData : public CBaseEffectData {
 public:
  CLightDetailData() { nSettingID = CLightDetailSetting::kSettingID; }
  CRGBDetailColorAdjuster mainAdjuster{0};
  CRGBColorAdjuster colorAdjuster{0};
  CRecoveryAdjuster recoveryAdjuster;
  CFillLightAdjuster fillLightAdjuster;
  CBasicAdjuster satMappingCurve{0, 0};
  CBasicAdjuster satWeightingCurve{0, 0};
  int bTablesBuilt = 0;  // the version-4 saturation curves, built once per data
  tagLightInfo lightInfo;
};

// The effect data of versions 6 and 8: the two curves of the version and the
// copy of the light analysis they are placed from.
template <class TRecovery, class TFillLight>
class CLightDetailFilterData : public CBaseEffectData {
 public:
  CLightDetailFilterData() { nSettingID = CLightDetailSetting::kSettingID; }
  TRecovery m_RecoveryAdjuster;
  TFillLight m_FillLightAdjuster;
  tagLightInfo m_LightInfo;
};

class CLightDetailData6 : public CLightDetailFilterData<CRecoveryAdjuster, CFillLightAdjuster> {};
class CLightDetailData8 : public CLightDetailFilterData<CRecoveryAdjuster8, CFillLightAdjuster8> {};

// The analysis copy of each kind of light-detail data.
inline tagLightInfo& LightAnalysisOf(CLightDetailData& data) { return data.lightInfo; }
template <class TRecovery, class TFillLight>
tagLightInfo& LightAnalysisOf(CLightDetailFilterData<TRecovery, TFillLight>& data) {
  return data.m_LightInfo;
}
