// Liquify: the setting a generate-warp setting lists for one liquify stroke
// set and its protect mask.
#pragma once

#include "retouch/Effect/geometry/WarpData.h"

class CLiquifySetting : public CBaseWarpSetting {
 public:
  static constexpr int kSettingID = 60;

  CLiquifySetting();
  explicit CLiquifySetting(const tagLiquifySetting& setting);
  // A null source gives the default values.
  explicit CLiquifySetting(const CLiquifySetting* pLiquifySetting);

  CBaseTaskInfo* DeepCopy() const override;
  bool IsEqual(const CBaseTaskInfo* pOther) const override;
  // Without effect when it names neither warp strokes nor a protect mask.
  bool IsNoEffect() const override;
  HRESULT GetTrTaskInfo(tagTaskInfo& taskInfo) override;
  // The protect mask, as (FUNCTION_EFFECTINFO_BMASK, nProtectMaskID).
  HRESULT GetMaskKey(std::vector<std::pair<int, int>>& keys) const override;

  int nAmount = 0;  // carried and compared; the warp does not read it
  int nProtectMaskID = -1;
};
