// Hue-band colour work: eight overlapping bands with fixed centres, each
// pixel weighted between the two it lies between. One object serves the
// per-band HSL adjustment and (as their families land) black and white,
// tint, colour splash and hue shift; it holds only the fixed weight tables,
// and everything a setting decides lives in the effect data handed in.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "definitions/ColorMixSettings.h"
#include "definitions/ToneSettings.h"
#include "definitions/BufferDescriptors.h"
#include "definitions/SharedConstants.h"
#include "imaging/effect/BaseEffect.h"
#include "retouch/effect/base/BaseTaskInfo.h"
#include "imaging/tone/CurveTableAdjuster.h"
#include "imaging/common/RegionRect.h"

class CSRGBColorContext;
class CHueShiftSetting;
class CBWSetting;
class CBWData;
struct BWAdjuster;
class CTintSetting;
class CTintData;
struct BWMappingParam;
struct BWTintParam;
class CMaskBWSettingArray;
class CBWMaskData;
class CBWTintMaskSettingArray;
class CBWTintMaskData;
struct MaskTintSetting;
class CHSVMaskSetting;
class CHSVMaskData;
struct MaskHSVMappingParam;
class CColorsplashSetting;
class CMaskColorsplashSetting;
class CColorsplashInfoData;
class CMaskColorsplashInfoData;
struct GenerateSplashMaskParam;
struct ColorsplashBrushParam;
struct ColorsplashCompMaskParam;

class CHSVSetting : public CBaseEffectSetting {
 public:
  static constexpr int kSettingID = 2;
  CHSVSetting();
  explicit CHSVSetting(const tagHSLColorSetting& setting);
  explicit CHSVSetting(const CHSVSetting* pHSVSetting);

  CBaseTaskInfo* DeepCopy() const override;
  using CBaseEffectSetting::IsEqual;
  bool IsEqual(const CBaseTaskInfo* pOther) const override;
  HRESULT Update(const CBaseEffectSetting* pOther) override;
  HRESULT GetTrTaskInfo(tagTaskInfo& taskInfo) override;

  int nColorHue[Hue_COLOR_COUNT] = {};
  int nColorSaturation[Hue_COLOR_COUNT] = {};
  int nColorLuminance[Hue_COLOR_COUNT] = {};
  int nVibrancy = 0;
};

// Three curve sets per band over saturation or value 0..32640; nLastValue
// is the slider each band's curves were last built for.
struct ColorAdjuster {
  int nLastValue[Hue_COLOR_COUNT] = {};
  CBasicAdjuster* pCurveLow[Hue_COLOR_COUNT] = {};
  CBasicAdjuster* pCurveHigh[Hue_COLOR_COUNT] = {};
  CBasicAdjuster* pCurveCross[Hue_COLOR_COUNT] = {};
};

class CHSVData : public CBaseEffectData {
 public:
  static constexpr int kCurveEntries = 32641;
  static constexpr int kBandEntries = 3 * kCurveEntries;
  static constexpr int kBlockEntries = Hue_COLOR_COUNT * kBandEntries;

  CHSVData();
  ~CHSVData() override;
  CHSVData(const CHSVData&) = delete;
  CHSVData& operator=(const CHSVData&) = delete;
  // E_OUTOFMEMORY when a curve block could not be made.
  HRESULT InitEffectData() override;
  // The nine device curve tables (each row of curves of one adjuster, eight
  // bands of kCurveEntries), made once per record; E_FAIL when one could
  // not be made (none is kept, the next call tries again).
  HRESULT InitEffectData_OCL() override;
  bool IsOclReady() const { return m_bOclInit; }
  // Block n (0 saturation, 1 value, 2 vibrancy): band b's low, high and
  // cross curves at b x kBandEntries; null where it could not be made.
  const int* CurveBlock(int n) const { return n >= 0 && n < 3 ? m_pnBlock[n].get() : nullptr; }
  // Whether every curve's table is still its place in its block.
  bool CurvesInBlocks() const;

  CBasicAdjuster hueAdjuster{CARDINAL_STRATEGY, 0};
  ColorAdjuster satAdjuster;
  ColorAdjuster valueAdjuster;
  ColorAdjuster vibrancyAdjuster;
  bool bHueChanged = false;
  bool bSaturationChanged = false;
  bool bLuminanceChanged = false;
  bool bVibrancyChanged = false;
  // Device tables (cl_mem): the hue map, made by the effect's device
  // generation, and [adjuster][row] with adjusters saturation, value,
  // vibrancy and rows low, high, cross.
  void* pOclHueMap = nullptr;
  void* pOclCurves[3][3] = {};

 private:
  void Bind(ColorAdjuster& adjuster, int nBlock);
  void ReleaseOclCurves();
  bool m_bOclInit = false;
  // Band b's low, high and cross curves at entry b x kBandEntries.
  std::unique_ptr<int[]> m_pnBlock[3];
  std::unique_ptr<CBasicAdjuster> m_pCurves[3][3][Hue_COLOR_COUNT];
};

class CHSVColorControl : public CBaseEffect {
 public:
  static constexpr int kWeightEntries = 32641;
  static constexpr int kPowRows = 17;
  static constexpr int kPowColumns = 4097;

  CHSVColorControl();
  ~CHSVColorControl() override;
  CHSVColorControl(const CHSVColorControl&) = delete;
  CHSVColorControl& operator=(const CHSVColorControl&) = delete;

  virtual HRESULT GenerateEffectData(CBaseEffectSetting* pSetting, CBaseEffectData* pEffectData);
  virtual HRESULT GenerateEffectData_OCL(CBaseEffectSetting* pSetting, CBaseEffectData* pEffectData);

  static bool IsNoEffect(const CHSVSetting& setting);
  static HRESULT m_fnCheckHasEffect(const CHSVSetting* pHSVSetting, bool& bHue, bool& bSaturation,
                                    bool& bLuminance, bool& bVibrancy);
  int GetNeighborSize(int /*nWidth*/, int /*nHeight*/) const { return 0; }

  // The two bands of a hue and their weights; needs no object.
  static HRESULT HueBandWeights(int nHue, HUE_COLOR_DEF& eLower, HUE_COLOR_DEF& eUpper, double& dLower,
                                double& dUpper);
  HRESULT GetHueWeight(int nHue, HUE_COLOR_DEF& eLower, HUE_COLOR_DEF& eUpper, double& dLower,
                       double& dUpper) const;
  HRESULT GetHueWeight_INT(int nHue, HUE_COLOR_DEF& eLower, HUE_COLOR_DEF& eUpper, int& nLower,
                           int& nUpper) const;
  static HRESULT m_fnUpdateHAdjuster(const int* pnColorTable, CBasicAdjuster& hueAdjuster);

  HRESULT m_fnGenerateHSVData(const CHSVSetting* pHSVSetting, CHSVData* pHSVData) const;
  static HRESULT m_fnUpdateSAdjuster(const int* pnColorTable, ColorAdjuster& adjuster);
  static HRESULT m_fnUpdateVAdjuster(const int* pnColorTable, ColorAdjuster& adjuster);
  static HRESULT m_fnVibrancySAdjuster(int nVibrancy, ColorAdjuster& adjuster);
  // The same curves' control points, their host tables left as they are
  // (the device fills its own from the points); the same caching by
  // nLastValue. The vibrancy form sets every band's points itself where
  // the host copies tables.
  static HRESULT m_fnUpdateSAdjuster_OCL(const int* pnColorTable, ColorAdjuster& adjuster);
  static HRESULT m_fnUpdateVAdjuster_OCL(const int* pnColorTable, ColorAdjuster& adjuster);
  static HRESULT m_fnVibrancySAdjuster_OCL(int nVibrancy, ColorAdjuster& adjuster);

  HRESULT ApplyHSVMapping(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst,
                          CHSVData* pHSVData) const;

  // The device form: the record's curves generated on the host (the record
  // serves the host processor too, whose tables must stay right), then
  // every device curve table filled by the device from the curve's control
  // points ("UpdateMappingTable"), the hue map uploaded, the weight tables
  // made once per device. A table that cannot be made or filled fails the
  // generation with 0x81000001.
  HRESULT m_fnGenerateHSVData_OCL(const CHSVSetting* pHSVSetting, CHSVData* pHSVData);
  HRESULT m_fnUpdateWeightTable_OCL();
  HRESULT m_fnUpdateHAdjuster_OCL(CHSVData* pHSVData) const;
  // The eight bands of the adjuster's low, high and cross curves into its
  // three device tables.
  HRESULT m_fnUpdateColorAdjuster_OCL(const ColorAdjuster& adjuster, void*& pLow, void*& pHigh,
                                      void*& pCross) const;
  // Band nBand of a device table of nEntries a band, from the control
  // points (none: the identity).
  HRESULT m_fnUpdateMappingTable_OCL(void*& pTable, int nBand, int nEntries, std::vector<int> vecX,
                                     std::vector<int> vecY) const;
  // E_NOTIMPL for a buffer whose channels end at 255.
  HRESULT ApplyHSVMapping_OCL(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst,
                              CHSVData* pHSVData) const;
  HRESULT m_fnApplyHSVMappingFast_ProPhotoRGB_Block_OCL(const tagPixelBuffer& pixelBufferSrc,
                                                        tagPixelBuffer& pixelBufferDst, CHSVData* pHSVData) const;
  const void* OclSaturationWeights() const { return m_pOclSaturationWeightTable; }
  const void* OclValueWeights() const { return m_pOclValueWeightTable; }
  // Both precisions over the whole source; logs the PSNR between them.
  HRESULT m_fnTestPSNR(const tagPixelBuffer& pixelBufferSrc, CHSVData* pHSVData) const;

  // Every pixel's hue rotated by the setting's half turns; saturation and
  // value pass through. A shift that is not a finite number is refused.
  static bool IsHueShiftNoEffect(const CHueShiftSetting& setting);
  HRESULT ApplyHueShift(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst,
                        const CHueShiftSetting& setting) const;
  HRESULT ApplyHueShift_Accelerator_ROIProc(const PIXEL* pSrcBGR, PIXEL* pDstBGR, float fHueShift,
                                            const tagVxRECT& rcSrc, const tagVxRECT& rcDst, int nSrcStride,
                                            int nDstStride, int nSrcChannels, int nDstChannels) const;
  HRESULT HueShiftStripe(const PIXEL* pSrc, PIXEL* pDst, const float* pfHueShift, const tagVxRECT& rcSrc,
                         const tagVxRECT& rcDst, int nSrcStride, int nDstStride, int nSrcChannels,
                         int nDstChannels) const {
    return ApplyHueShift_Accelerator_ROIProc(pSrc, pDst, *pfHueShift, rcSrc, rcDst, nSrcStride, nDstStride,
                                             nSrcChannels, nDstChannels);
  }
  // The hue a shift gives, 0..35999 for any finite shift.
  static uint32_t ShiftHue(uint32_t nHue, float fHueShift);

  // Row copy of a region, in column stripes.
  HRESULT ApplyMemCpy(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst) const;
  HRESULT ApplyMemCpy_Accelerator_ROIProc(const PIXEL* pSrcBGR, PIXEL* pDstBGR, const tagVxRECT& rcSrc,
                                          const tagVxRECT& rcDst, int nSrcStride, int nDstStride,
                                          int nSrcChannels, int nDstChannels) const;

  HRESULT MemCpyStripe(const PIXEL* pSrc, PIXEL* pDst, const void*, const tagVxRECT& rcSrc, const tagVxRECT& rcDst,
                       int nSrcStride, int nDstStride, int nSrcChannels, int nDstChannels) const {
    return ApplyMemCpy_Accelerator_ROIProc(pSrc, pDst, rcSrc, rcDst, nSrcStride, nDstStride, nSrcChannels,
                                           nDstChannels);
  }

  // Per-stripe passes (fixed point, four pixels a step, double precision).
  HRESULT ApplyHSVMappingFastINT_ProPhotoRGB_Accelerator_ROIProc(const PIXEL* pSrcBGR, PIXEL* pDstBGR,
                                                                 const CHSVData* pHSVData, const tagVxRECT& rcSrc,
                                                                 const tagVxRECT& rcDst, int nSrcStride,
                                                                 int nDstStride, int nSrcChannels,
                                                                 int nDstChannels) const;
  HRESULT ApplyHSVMappingFastINT_ProPhotoRGB_SSE41_Accelerator_ROIProc(
      const PIXEL* pSrcBGR, PIXEL* pDstBGR, const CHSVData* pHSVData, const tagVxRECT& rcSrc,
      const tagVxRECT& rcDst, int nSrcStride, int nDstStride, int nSrcChannels, int nDstChannels) const;
  // The same four-pixel pass, bit for bit, read from tables made ahead:
  // each hue's two bands and weights, and the record's curve tables looked
  // up once a stripe; what the SSE4.1 dispatch runs.
  HRESULT ApplyHSVMappingFastINT_ProPhotoRGB_SSE41Tables_Accelerator_ROIProc(
      const PIXEL* pSrcBGR, PIXEL* pDstBGR, const CHSVData* pHSVData, const tagVxRECT& rcSrc,
      const tagVxRECT& rcDst, int nSrcStride, int nDstStride, int nSrcChannels, int nDstChannels) const;
  // Eight pixels a step, bit for bit the four-pixel pass, for a processor
  // with AVX2 (HasAVX2); the curves are read from the record's blocks.
  static bool HasAVX2();
  HRESULT ApplyHSVMappingFastINT_ProPhotoRGB_AVX2_Accelerator_ROIProc(
      const PIXEL* pSrcBGR, PIXEL* pDstBGR, const CHSVData* pHSVData, const tagVxRECT& rcSrc,
      const tagVxRECT& rcDst, int nSrcStride, int nDstStride, int nSrcChannels, int nDstChannels) const;
  HRESULT ApplyHSVMappingFast_ProPhotoRGB_Accelerator_ROIProc(const PIXEL* pSrcBGR, PIXEL* pDstBGR,
                                                              const CHSVData* pHSVData, const tagVxRECT& rcSrc,
                                                              const tagVxRECT& rcDst, int nSrcStride,
                                                              int nDstStride, int nSrcChannels,
                                                              int nDstChannels) const;

  // One pixel's H, S, V through the enabled steps (fixed point / double).
  void MapPixelINT(const CHSVData& data, uint32_t& h, uint32_t& s, uint32_t& v, bool bAll = false) const;
  void MapPixel(const CHSVData& data, uint32_t& h, uint32_t& s, uint32_t& v, bool bAll = false) const;

  HRESULT m_fnAdjustLuminanceProPhotoRGB_INT(int& s, int& v, const ColorAdjuster& adjuster, HUE_COLOR_DEF b1,
                                             HUE_COLOR_DEF b2, int w1, int w2) const;
  HRESULT m_fnAdjustSaturationProPhotoRGB_INT(int& s, int& v, const ColorAdjuster& adjuster, HUE_COLOR_DEF b1,
                                              HUE_COLOR_DEF b2, int w1, int w2) const;
  HRESULT m_fnAdjustLuminanceProPhotoRGB(int& s, int& v, const ColorAdjuster& adjuster, HUE_COLOR_DEF b1,
                                         HUE_COLOR_DEF b2, double w1, double w2) const;
  HRESULT m_fnAdjustSaturationProPhotoRGB(int& s, int& v, const ColorAdjuster& adjuster, HUE_COLOR_DEF b1,
                                          HUE_COLOR_DEF b2, double w1, double w2) const;

  // ---- black and white ----
  // Rebuilds the band curves whose slider differs from the one cached.
  static HRESULT m_fnUpdateBWAdjuster(const int* pnColorTable, BWAdjuster& bwAdjuster);
  static HRESULT m_fnGenerateBWData(const CBWSetting* pBWSetting, CBWData* pBWData);
  // The data of the mixer (6), the tint (10) and their masked forms (25,
  // 49, 51) from its setting; E_INVALIDARG when the data is of another kind.
  static HRESULT GenerateBWEffectData(CBaseEffectSetting* pSetting, CBaseEffectData* pEffectData);
  // The grey pass; an 8-bit buffer gets the plain sRGB luminance.
  HRESULT ApplyBWMapping(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst,
                         CBWData* pBWData) const;
  // The device pass for the 16-bit working image (E_INVALIDARG for any
  // other boundary); it gives the host's grey exactly.
  HRESULT ApplyBWMapping_OCL(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst,
                             CBWData* pBWData) const;
  HRESULT m_fnApplyBWMappingFastINT_ProPhotoRGB_Block_OCL(const tagPixelBuffer& pixelBufferSrc,
                                                          tagPixelBuffer& pixelBufferDst, CBWData* pBWData) const;
  // The grey blended over the source by the mask's weight.
  HRESULT ApplyBWMapping(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst, CBWData* pBWData,
                         tagBufferData& mask) const;
  HRESULT ApplyBWAdjustProPhotoRGB_Accelerator_ROIProc(const PIXEL* pSrcBGR, PIXEL* pDstBGR,
                                                       const BWMappingParam* pParam, const tagVxRECT& rcSrc,
                                                       const tagVxRECT& rcDst, int nSrcStride, int nDstStride,
                                                       int nSrcChannels, int nDstChannels) const;
  // Four pixels a step, bit for bit the plain routine.
  HRESULT ApplyBWAdjustProPhotoRGB_SSE4_Accelerator_ROIProc(const PIXEL* pSrcBGR, PIXEL* pDstBGR,
                                                            const BWMappingParam* pParam, const tagVxRECT& rcSrc,
                                                            const tagVxRECT& rcDst, int nSrcStride, int nDstStride,
                                                            int nSrcChannels, int nDstChannels) const;
  HRESULT ApplyBWMappingFastINT_ProPhotoRGB_Mask_Accelerator_ROIProc(const PIXEL* pSrcBGR, PIXEL* pDstBGR,
                                                                    const BWMappingParam* pParam,
                                                                    const tagVxRECT& rcSrc, const tagVxRECT& rcDst,
                                                                    int nSrcStride, int nDstStride,
                                                                    int nSrcChannels, int nDstChannels) const;
  // The band shift of one saturated pixel; E_POINTER without weight tables.
  HRESULT m_fnAdjustBWProPhotoRGB_INT(int nY, int nHue, const int& nSaturation, int& nOut,
                                      const BWAdjuster& bwAdjuster, HUE_COLOR_DEF b1, HUE_COLOR_DEF b2, int w1,
                                      int w2) const;
  // One pixel's grey (blue, green, red at 0, 1, 2) by the record's
  // coefficients and bands.
  int BWGrey(const PIXEL* pBGR, const BWMappingParam& param) const;

  // ---- tint ----
  static bool IsBWTintNoEffect(const CTintSetting& setting);
  static HRESULT m_fnUpdateTintAdjuster(const PIXEL* RGB, double dAmount, CBasicAdjuster& tintSatuation,
                                        CBasicAdjuster& tintWeighting);
  static HRESULT m_fnGenerateTintData(const CTintSetting* pTintSetting, CTintData* pTintData);
  HRESULT ApplyBWTint(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst, tagBufferData& mask,
                      const PIXEL* RGB, double dAmount, CBasicAdjuster& tintSatuation,
                      CBasicAdjuster& tintWeighting) const;
  HRESULT ApplyBWTint_Accelerator_ROIProc(const PIXEL* pSrcBGR, PIXEL* pDstBGR, const BWTintParam* pParam,
                                          const tagVxRECT& rcSrc, const tagVxRECT& rcDst, int nSrcStride,
                                          int nDstStride, int nSrcChannels, int nDstChannels) const;
  // ---- through masks ----
  // Per-mask data follows the number of masks; each mask's curves rebuild
  // only for sliders that moved.
  static HRESULT m_fnGenerateBWMaskData(const CMaskBWSettingArray* pBWSettingArray, CBWMaskData* pBWDataArray);
  static HRESULT m_fnGenerateTintMaskData(const CBWTintMaskSettingArray* pTintSettingArray,
                                          CBWTintMaskData* pTintDataArray);
  static bool IsBWTintMaskNoEffect(const std::vector<MaskTintSetting>& vecTintSetting);

  // ---- HSL through masks ----
  // Every mask's sliders weighted by its value and summed per pixel; the
  // sums drive the fixed full-strength curves in steps of at most full
  // strength.
  static bool IsMaskHSLNoEffect(const std::vector<CHSVSetting>& vecSettings);
  HRESULT m_fnGenerateMaskAdjusters();
  static HRESULT m_fnGenerateHSVMaskData(const CHSVMaskSetting* pHSVMaskSetting, CHSVMaskData* pHSVMaskData);
  // E_INVALIDARG without settings, with fewer hue maps than settings or a
  // mask whose boundary gives no weight.
  HRESULT ApplyMaskHSVMapping(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst,
                              tagBufferData* pMaskArray, const std::vector<CHSVSetting>& vecSettings,
                              CHSVMaskData* pHSVMaskData) const;
  HRESULT ApplyMaskHSVMappingFastINT_ProPhotoRGB_Accelerator_ROIProc(const PIXEL* pSrc, PIXEL* pDst,
                                                                     const MaskHSVMappingParam* pParam,
                                                                     const tagVxRECT& rcSrc, const tagVxRECT& rcDst,
                                                                     int nSrcStride, int nDstStride,
                                                                     int nSrcChannels, int nDstChannels) const;
  void m_fnAdjustMaskLuminanceProPhotoRGB_INT(int hue, int& s, int& v, int nAmount, bool bDecrease) const;
  void m_fnAdjustMaskSaturationProPhotoRGB_INT(int hue, int& s, int& v, int nAmount, bool bDecrease) const;
  void m_fnAdjustMaskVibrancyProPhotoRGB_INT(int hue, int& s, int& v, int nAmount, int w1, int w2, bool bDecrease,
                                             HUE_COLOR_DEF b1, HUE_COLOR_DEF b2) const;
  // The same steps through a non-const object; S_OK.
  HRESULT m_fnAdjustMaskLuminanceProPhotoRGB_INT(int hue, int& s, int& v, int nAmount, bool bDecrease) {
    static_cast<const CHSVColorControl*>(this)->m_fnAdjustMaskLuminanceProPhotoRGB_INT(hue, s, v, nAmount, bDecrease);
    return S_OK;
  }
  HRESULT m_fnAdjustMaskSaturationProPhotoRGB_INT(int hue, int& s, int& v, int nAmount, bool bDecrease) {
    static_cast<const CHSVColorControl*>(this)->m_fnAdjustMaskSaturationProPhotoRGB_INT(hue, s, v, nAmount,
                                                                                       bDecrease);
    return S_OK;
  }
  HRESULT m_fnAdjustMaskVibrancyProPhotoRGB_INT(int hue, int& s, int& v, int nAmount, int w1, int w2,
                                                bool bDecrease, HUE_COLOR_DEF b1, HUE_COLOR_DEF b2) {
    static_cast<const CHSVColorControl*>(this)->m_fnAdjustMaskVibrancyProPhotoRGB_INT(hue, s, v, nAmount, w1, w2,
                                                                                      bDecrease, b1, b2);
    return S_OK;
  }

  // ---- colour splash ----
  static bool IsColorSplashNoEffect(const CColorsplashSetting& setting);
  static bool IsMaskColorSplashNoEffect(const CMaskColorsplashSetting& setting);
  // The dropper mask of the source: 0 where a pixel's hue and saturation lie
  // within the tolerance of the picked colour (sRGB 0..255 or working-space
  // values), the mask's boundary elsewhere. E_INVALIDARG for another colour
  // space, a mask smaller than the source or of a format without a byte
  // count; E_POINTER without pixels.
  HRESULT GenerateSplashMask(const tagPixelBuffer& pixelBufferSrc, const tagBufferData& mask,
                             const tagColorSpace& dropperColor, float fTolerance) const;
  // Each pixel between its grey and its colour (hue optionally turned) by the
  // dropper mask, sampled where the pixel lies in the image (curROI is the
  // buffers' place in an image nImgWidth wide); with a selection mask of the
  // buffers' size, by the product of the two. Pixels without weight and hue
  // shift keep their source value. E_INVALIDARG for an image width below 1
  // or a selection mask smaller than the buffers.
  HRESULT ApplyColorsplash_Brush(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst,
                                 const CColorsplashInfoData& info, const CColorsplashSetting& setting, int nImgWidth,
                                 int nImgHeight, const tagVxRECT& curROI) const;
  HRESULT ApplyColorsplash_CompMask(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst,
                                    const CMaskColorsplashInfoData& info, const CMaskColorsplashSetting& setting,
                                    const tagBufferData& selMask, int nImgWidth, int nImgHeight,
                                    const tagVxRECT& curROI) const;
  HRESULT GenerateSplashMask_Accelerator_ROIProc(const PIXEL* pSrcBGR, BYTE* pDstBGR,
                                                 const GenerateSplashMaskParam* pParam, const tagVxRECT& rcSrc,
                                                 const tagVxRECT& rcDst, int nSrcStride, int nDstStride,
                                                 int nSrcChannels, int nDstChannels) const;
  HRESULT ApplyColorsplash_Brush_Accelerator_ROIProc(const PIXEL* pSrcBGR, PIXEL* pDstBGR,
                                                     const ColorsplashBrushParam* pParam, const tagVxRECT& rcSrc,
                                                     const tagVxRECT& rcDst, int nSrcStride, int nDstStride,
                                                     int nSrcChannels, int nDstChannels) const;
  template <class TSel>
  HRESULT ApplyColorsplash_CompMask_Accelerator_ROIProc(const PIXEL* pSrcBGR, PIXEL* pDstBGR,
                                                        const ColorsplashCompMaskParam* pParam,
                                                        const tagVxRECT& rcSrc, const tagVxRECT& rcDst,
                                                        int nSrcStride, int nDstStride, int nSrcChannels,
                                                        int nDstChannels) const;
  // One pixel's splash at dropper weight e (0 colour .. 1 grey).
  static void SplashPixel(const PIXEL* pSrc, PIXEL* pDst, float e, float fHueShift);

  // The mask's first byte at a fractional position, bilinear in 1/256.
  int m_fnGetMaskWeighting(const tagBufferData* pMask, int nBytesPerPixel, float x, float y) const;

  const int* SaturationWeights() const { return m_nSaturationWeightTable; }
  const int* ValueWeights() const { return m_nValueWeightTable; }
  const int* BWSaturationWeights() const { return m_nBWSaturationWeightTable; }
  const int* BWSkinSaturationWeights() const { return m_nBWSkinSaturationWeightTable; }
  const double* SaturationWeightsD() const { return m_dSaturationWeightTable; }
  const double* ValueWeightsD() const { return m_dValueWeightTable; }
  const float* SaturationPowers() const { return m_fSaturationPowTable; }
  // Hue 0..35999 (and kHueTurn for any other) to its lower band in bits
  // 0..2, the fixed-point lower weight in bits 3..13 and the upper in bits
  // 14..24; the last entry is band 0 with no weight.
  static constexpr int kHueBandEntries = 36001;
  const int* HueBands() const { return m_nHueBandTable; }

 protected:
  HRESULT m_fnGenerateWeightTable();
  // E_POINTER (logged) when a table a pass of this precision reads is missing.
  HRESULT CheckTables(bool bFixedPoint) const;

  CSRGBColorContext* m_pColorContext = nullptr;
  double* m_dSaturationWeightTable = nullptr;
  double* m_dValueWeightTable = nullptr;
  int* m_nSaturationWeightTable = nullptr;
  int* m_nBWSaturationWeightTable = nullptr;
  int* m_nBWSkinSaturationWeightTable = nullptr;
  int* m_nValueWeightTable = nullptr;
  float* m_fSaturationPowTable = nullptr;
  int* m_nHueBandTable = nullptr;
  bool m_bFastINT = true;
  void* m_pOclSaturationWeightTable = nullptr;
  void* m_pOclValueWeightTable = nullptr;
  // The device the two weight buffers were made for: type, name, vendor,
  // driver version.
  unsigned long long m_nOclWeightDeviceType = 0;
  std::string m_strOclWeightDevice[3];
  CBasicAdjuster m_maskSatLowAdjuster[2] = {{0, 0}, {0, 0}};
  CBasicAdjuster m_maskSatHighAdjuster[2] = {{0, 0}, {0, 0}};
  CBasicAdjuster m_maskSatValueAdjuster[2] = {{0, 0}, {0, 0}};
  CBasicAdjuster m_maskLumValueAdjuster[2] = {{0, 0}, {0, 0}};
  CBasicAdjuster m_maskLumSatAdjuster[2] = {{0, 0}, {0, 0}};
  CBasicAdjuster m_maskVibSkinAdjuster[3] = {{0, 0}, {0, 0}, {0, 0}};
  CBasicAdjuster m_maskVibDecreaseAdjuster{0, 0};
  CBasicAdjuster m_maskVibDecreaseValueAdjuster{0, 0};
};
