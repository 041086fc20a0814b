// Sharpening through local masks: the brightness of each mask's pixels is
// pushed away from its blurred copy by the mask's amount. The blurred
// luminance is made here; the masked sharpening itself is not built yet and
// answers E_NOTIMPL.
#pragma once

#include <vector>

#include "MaskDetailSettings.h"
#include "retouch/Effect/detail/Sharpness.h"
#include "retouch/Effect/masks/MaskDetailListSetting.h"

class CMaskSharpnessSettingArray
    : public CMaskDetailListSetting<MaskSharpnessSetting, tagMaskSharpnessSettingArray,
                                    &tagMaskSharpnessSettingArray::sharpnessSettingArray> {
 public:
  static constexpr int kSettingID = 28;
  CMaskSharpnessSettingArray();
  explicit CMaskSharpnessSettingArray(const tagMaskSharpnessSettingArray& record);
  explicit CMaskSharpnessSettingArray(const CMaskSharpnessSettingArray* pMaskSharp);

  CBaseTaskInfo* DeepCopy() const override;
  using CBaseEffectSetting::IsEqual;
  bool IsEqual(const CBaseTaskInfo* pOther) const override;
  HRESULT GetTrTaskInfo(tagTaskInfo& taskInfo) override;

  std::vector<MaskSharpnessSetting> vecMaskSharpnessSetting;
};

// The planes of one tile's sharpening, made by the caller.
struct SharpnessData {
  tagSharpnessInfo sharpnessInfo;
  tagPixelBuffer LumaChannelBuf;
  tagIntPixelBuffer ChromaChannel1Buf;
  tagIntPixelBuffer ChromaChannel2Buf;
  tagPixelBuffer MaskBuffer;  // the blurred luminance
  tagIntPixelBuffer ImageBuffer;
};

class CMaskSharpnessAdjuster : public CSharpness {
 public:
  // No effect when an amount leaves -100 ... 100, or when all are 0.
  static bool IsNoEffect(const std::vector<MaskSharpnessSetting>& settings);
  // The first entry's radius, rounded; 0 for an empty list.
  static int GetNeighborSize(const std::vector<MaskSharpnessSetting>& settings);

  // The luminance plane blurred into MaskBuffer with the radius.
  HRESULT GetSharpnessData(const tagPixelBuffer& input, float fRadius, SharpnessData& data) const;
  HRESULT AdjustMaskSharpness(tagPixelBuffer& output, SharpnessData& data, tagBufferData* pMaskArray,
                              const std::vector<MaskSharpnessSetting>& settings) const;
};
