// Colour replace: pixels whose hue and saturation (for grey colours,
// saturation and value) lie within a tolerance of a source colour take a
// destination colour's hue and saturation, their value reshaped towards the
// destination's. All work is in the fast converters' integer HSV on the
// 16-bit working buffer; the tolerances are prepared once per setting.
#pragma once

#include <vector>

#include "definitions/ColorReplaceSettings.h"
#include "definitions/MaskColorSettings.h"
#include "definitions/BufferDescriptors.h"
#include "imaging/effect/BaseEffect.h"
#include "retouch/effect/base/BaseTaskInfo.h"
#include "imaging/common/RegionRect.h"

class CColorReplaceSetting : public CSimpleEffectSetting {
 public:
  static constexpr int kSettingID = 62;
  CColorReplaceSetting();
  explicit CColorReplaceSetting(const tagColorReplaceSetting& setting);
  explicit CColorReplaceSetting(const CColorReplaceSetting* pColorReplaceSetting);

  CBaseTaskInfo* DeepCopy() const override;
  bool IsEqual(const CBaseTaskInfo* pOther) const override;
  HRESULT GetTrTaskInfo(tagTaskInfo& taskInfo) override;

  PIXEL srcColor[3] = {};  // red, green, blue
  PIXEL dstColor[3] = {};
  float fSrcTolerance = 0.0f;
  float fDstTolerance = 0.0f;
  COLOR_SPACE eColorSpace = sRGB_SPACE;
};

// One colour replace per mask (FUNCTION_SET_COLORREPLACE_MASK); entry i of
// the mask lists and of vecColorReplaceSetting describe the same mask.
class CMaskColorRepSettingArray : public CBaseMaskSettingArray {
 public:
  static constexpr int kSettingID = 46;
  CMaskColorRepSettingArray();
  // Entries past the record's capacity are not read.
  explicit CMaskColorRepSettingArray(const tagMaskColorRepSettingArray& setting);
  explicit CMaskColorRepSettingArray(const CMaskColorRepSettingArray* pMaskColorReplace);

  CBaseTaskInfo* DeepCopy() const override;
  using CBaseEffectSetting::IsEqual;
  bool IsEqual(const CBaseTaskInfo* pOther) const override;
  HRESULT GetTrTaskInfo(tagTaskInfo& taskInfo) override;

  std::vector<CColorReplaceSetting> vecColorReplaceSetting;
};

// One setting made ready for the pixel loop.
struct ColorReplaceInfo {
  int nSrcH = 0, nSrcS = 0, nSrcV = 0;
  int nDstH = 0, nDstS = 0, nDstV = 0;
  int nHueTolerance = 0;
  int nSatTolerance = 0;
  int nValTolerance = 0;
};

class CColorReplace : public CBaseEffect {
 public:
  CColorReplace() = default;
  ~CColorReplace() override = default;

  // Colour space 0 converts from sRGB first, 1 takes the colour as it is;
  // any other answers E_NOTIMPL.
  static HRESULT ConvertRGBtoHSV(COLOR_SPACE eSpace, PIXEL r, PIXEL g, PIXEL b, int& h, int& s, int& v);
  static int GetForwardHueDistance(int a, int b);
  static int GetBackwardHueDistance(int a, int b);
  // The signed shortest turn from a to b; half a turn is -18000.
  static int GetHueDistance(int a, int b);

  HRESULT PrepareReplaceInfo(const CColorReplaceSetting& setting, ColorReplaceInfo& info) const;
  // True when the pixel matched and was changed.
  static bool DoColorReplace(int& h, int& s, int& v, const ColorReplaceInfo& info);

  // Every pixel is written: the replaced colour where it matched, the
  // source's elsewhere, the alpha always the source's, so the pass is the
  // same in place and into a fresh buffer.
  HRESULT ApplyColorReplace(const tagPixelBuffer& pixelBufferSrc, const CColorReplaceSetting& setting,
                            tagPixelBuffer& pixelBufferDst) const;
  HRESULT ApplyColorReplace_Acceleator_ROIProc(const PIXEL* pSrcBGR, PIXEL* pDstBGR, const ColorReplaceInfo* pInfo,
                                               const tagVxRECT& rcSrc, const tagVxRECT& rcDst, int nSrcStride,
                                               int nDstStride, int nSrcChannels, int nDstChannels) const;

  // One mask per setting, each at least the buffers' size; each setting
  // blends by its mask's weight (weights above the boundary count as full)
  // and, where several match, the last one in order gives the pixel.
  HRESULT ApplyMaskColorReplace(const tagPixelBuffer& input, tagPixelBuffer& output, const tagBufferData* pMaskArray,
                                std::vector<CColorReplaceSetting> settings) const;

  // The masked stripe's record: the settings' count, each mask's bytes per
  // pixel, the masks and the prepared settings.
  struct MaskPass {
    const int* pnCount = nullptr;
    const int* pnMBytePerPixel = nullptr;
    const tagBufferData* pMaskArray = nullptr;
    const ColorReplaceInfo* pReplaceInfoArray = nullptr;
  };
  HRESULT AdjustMaskColorReplace_Acceleator_ROIProc(const PIXEL* pSrcBGR, PIXEL* pDstBGR, const MaskPass* pPass,
                                                    const tagVxRECT& rcSrc, const tagVxRECT& rcDst, int nSrcStride,
                                                    int nDstStride, int nSrcChannels, int nDstChannels) const;

  static bool IsNoEffect(const CColorReplaceSetting& setting);
  // True when every setting leaves its colours and tolerances as they are,
  // and for an empty list.
  static bool IsMaskNoEffect(const CMaskColorRepSettingArray& setting);

  int m_nHueRange = 18000;
};
