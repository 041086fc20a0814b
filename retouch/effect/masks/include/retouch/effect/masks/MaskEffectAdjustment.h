// The mask overlay: while a local adjustment is edited, its mask is shown as
// a translucent colour over the image, in proportion to the mask's coverage.
#pragma once

#include <vector>

#include "definitions/BufferDescriptors.h"
#include "definitions/SettingRecords.h"
#include "imaging/effect/BaseEffect.h"
#include "retouch/effect/base/BaseTaskInfo.h"
#include "imaging/common/RegionRect.h"

// One mask key (type, id) and the overlay colour.
class CShowMaskSetting : public CBaseMaskSettingArray {
 public:
  static constexpr int kSettingID = 47;
  CShowMaskSetting();
  explicit CShowMaskSetting(const tagShowMaskSetting& record);
  explicit CShowMaskSetting(const CShowMaskSetting* pShowmaskSetting);

  CBaseTaskInfo* DeepCopy() const override;
  using CBaseEffectSetting::IsEqual;
  // The colour decides: two overlays of different masks in one colour are
  // the same task.
  bool IsEqual(const CBaseTaskInfo* pOther) const override;
  // Takes the warp-mask keys of another overlay; any other key refuses.
  HRESULT Merge(const CBaseTaskInfo* pOther) override;
  HRESULT GetTrTaskInfo(tagTaskInfo& taskInfo) override;

  tagColorSpace maskColor = {0, 0, 0, COLOR_DEPTH_16BIT, ROMMRGB_SPACE};
};

class CToneSetting;
struct MaskWBSetting;
struct MaskSaturationSetting;
struct MaskClaritySetting;
struct MaskSharpnessSetting;
struct SharpnessData;

struct tShowMaskParam {
  int nMaskBoundary = 0;
  int nMaskBytePerValue = 2;
  int nMaskStride = 0;  // bytes
  double dOpacity = 0.5;
  tagColorSpace color = {};
  const BYTE* pMask = nullptr;
};

class CMaskEffectAdjustment : public CBaseEffect {
 public:
  CMaskEffectAdjustment() : CBaseEffect(1, 1) {}

  // Blends the colour (16-bit working space) over the source by the mask:
  // up to 70 % for a gradient, 50 % for any other mask. The fourth sample
  // of the destination is not written.
  HRESULT ShowMask(const tagPixelBuffer& pixelBufferIn, tagPixelBuffer& pixelBufferOut, const tagBufferData& mask,
                   tagColorSpace color, int nMaskType) const;
  HRESULT ShowMask_Accelerator_ROIProc(const PIXEL* pSrc, PIXEL* pDst, const tShowMaskParam* pParam,
                                       const tagVxRECT& rcSrc, const tagVxRECT& rcDst, int nSrcStride,
                                       int nDstStride, int nSrcStep, int nDstStep) const;

  // A tile through one masked effect, made for the call and gone after it;
  // the effect's result, its failure logged.
  HRESULT AdjustToneSetting(const tagPixelBuffer& input, tagPixelBuffer& output, const tagBufferData* pMaskArray,
                            const std::vector<CToneSetting>& settings) const;
  HRESULT AdjustWhiteBalanceSetting(const tagPixelBuffer& input, tagPixelBuffer& output,
                                    const tagBufferData* pMaskArray, const std::vector<MaskWBSetting>& settings) const;
  HRESULT AdjustSaturationSetting(const tagPixelBuffer& input, tagPixelBuffer& output,
                                  const tagBufferData* pMaskArray,
                                  const std::vector<MaskSaturationSetting>& settings) const;
  // Against blur, the tile's blurred copy (GetClarityMask).
  HRESULT AdjustClaritySetting(const tagPixelBuffer& input, tagPixelBuffer& output, const tagPixelBuffer& blur,
                               tagBufferData* pMaskArray, const std::vector<MaskClaritySetting>& settings) const;
  // The sharpening planes the caller made (luminance, chroma and blur) into
  // the output.
  HRESULT AdjustSharpnessSetting(tagPixelBuffer& output, SharpnessData& data, tagBufferData* pMaskArray,
                                 const std::vector<MaskSharpnessSetting>& settings) const;
  // Clarity's blurred copy of the input for an image of that size.
  HRESULT GetClarityMask(const tagPixelBuffer& input, int nImageWidth, int nImageHeight, tagPixelBuffer& blur) const;
};
