// The task-list entry of the vignette and of the post-crop vignette: the
// shape values, the blend mode, and the crop frame and region the pipeline
// fills for the post-crop vignette.
#pragma once

#include "definitions/FinishingSettings.h"
#include "retouch/effect/base/BaseTaskInfo.h"

class CVignetteSetting : public CBaseEffectSetting {
 public:
  static constexpr int kSettingID = 7;
  CVignetteSetting();
  CVignetteSetting(const tagVignetteSetting& setting, const CSettingInfo& info);
  // A null pointer gives feather 0, unlike the default constructor.
  explicit CVignetteSetting(const CVignetteSetting* pOther);

  CBaseTaskInfo* DeepCopy() const override;
  // As tasks: function, amount, midpoint, feather, roundness and mode; the
  // crop frame and region are the pipeline's and take no part.
  bool IsEqual(const CBaseTaskInfo* pOther) const override;
  // As effect data: the curve tables depend on the midpoint alone.
  bool IsEqual(const CBaseEffectSetting* pOther) const override;
  HRESULT Update(const CBaseEffectSetting* pOther) override;
  HRESULT GetTrTaskInfo(tagTaskInfo& taskInfo) override;

  // True when the values leave the picture as it is: amount 0, or any of
  // amount, midpoint, feather or roundness out of range.
  bool HasNoEffect() const;
  // Whether the drawn shape of another setting serves this one.
  bool SameShape(const CVignetteSetting& other) const;

  int nAmount = 0;
  int nMidPoint = 0;
  int nFeather = 100;
  int nRoundness = 0;
  int nMode = VIGNETTE_POST_CROP;
  int nCropWidth = 0;
  int nCropHeight = 0;
  int nROILeft = 0;
  int nROITop = 0;
  int nROIRight = 0;
  int nROIBottom = 0;
};
