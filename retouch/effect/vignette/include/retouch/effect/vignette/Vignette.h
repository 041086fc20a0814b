// The vignette: a soft ellipse or rounded rectangle, laid out over the image
// (or the crop frame), drawn once at low resolution, stretched per tile into
// a weight mask through the midpoint curve, and blended into the pixels.
#pragma once

#include <memory>

#include "definitions/BufferDescriptors.h"
#include "imaging/effect/BaseEffect.h"
#include "retouch/effect/finishing/BlurStrategy.h"
#include "retouch/effect/vignette/VignetteSetting.h"
#include "imaging/common/RegionRect.h"

// Largest weight of the weight mask (255 * 255); a weight w blends by w / kMaxWeight.
constexpr int kVignetteMaxWeight = 65025;

// The mask curve: drawn value v maps to the weight at index v * 255.
class CVignetteData : public CBaseEffectData {
 public:
  CVignetteData() { nSettingID = CVignetteSetting::kSettingID; }
  HRESULT InitEffectData() override;
  std::unique_ptr<unsigned short[]> pMaskCurveMapping;
};

// The version-6 tables of the exposure blend, beside the mask curve.
class CVignetteData6 : public CVignetteData {
 public:
  static constexpr int kTableSize = 65536;
  static constexpr int kPowSize = 4001;
  HRESULT InitEffectData() override;
  void ReleaseData();
  std::unique_ptr<float[]> pfExpGrowthTable;
  std::unique_ptr<int[]> pnExpDistTable;
  std::unique_ptr<float[]> pfPowWeightTable_Pos;
  std::unique_ptr<float[]> pfPowWeightTable_Neg;
};

class CVignette : public CBaseEffect {
 public:
  CVignette();
  ~CVignette() override;
  CVignette(const CVignette&) = delete;
  CVignette& operator=(const CVignette&) = delete;

  // The low-resolution size: half the laid-out size (rounded) when both
  // sides are at least 150 pixels, else the laid-out size.
  HRESULT GetMaskSize(int nWidth, int nHeight, int& nGDIWidth, int& nGDIHeight);
  // Draws the shape into the caller's cleared 8-bit mask (size from
  // GetMaskSize, stride a multiple of 4) and feathers it: 0 inside, the
  // amount around it.
  HRESULT GetGDIMask(const CVignetteSetting& setting, tagBufferData& mask) const;
  virtual HRESULT GenerateEffectData(CBaseEffectSetting* pSetting, CBaseEffectData* pEffectData);
  // The weight mask of the region rectROI of a laid-out area nWidth x
  // nHeight, its first element at the region's left and top. The scale
  // between the area and the drawn mask follows the area's size, as
  // GetMaskSize chose it when the mask was drawn.
  HRESULT GetVignetteMask(const tagVxRECT& rectROI, const tagBufferData& vignetteGDIMask, tagPixelBuffer& vignetteMask,
                          int nWidth, int nHeight, const CVignetteData* pData) const;

  // The working buffer: mode 0 blends towards the tone-curved pixel, mode 1
  // towards white (positive amount) or black; any other mode writes nothing.
  HRESULT ApplyVignette(const tagPixelBuffer& src, const tagPixelBuffer& vignetteMask, int, tagPixelBuffer& dst,
                        int nAmount, int nMode) const;
  // Output buffers in sRGB (16-bit BGRA, 8-bit of 3 or 4 bytes, whole or in
  // row chunks); the mode is not read.
  HRESULT ApplyPostVignette(const tagPixelBuffer& src, const tagPixelBuffer& vignetteMask, int, tagPixelBuffer& dst,
                            int nAmount, int nMode) const;
  HRESULT ApplyPostVignette(const tagBufferData& src, const tagPixelBuffer& vignetteMask, int, tagBufferData& dst,
                            int nAmount, int nMode) const;
  HRESULT ApplyPixelPostVignetteChunk(const tagBufferDataChunk& src, const tagPixelBuffer& vignetteMask, int,
                                      tagBufferDataChunk& dst, int nAmount, int nMode) const;
  HRESULT ApplyBytePostVignetteChunk(const tagBufferDataChunk& src, const tagPixelBuffer& vignetteMask, int,
                                     tagBufferDataChunk& dst, int nAmount, int nMode) const;

  HRESULT m_fnSetCurveMapping(int nMidPoint, unsigned short* pMaskCurveMapping) const;
  // Entry i = tone curve(i) - i for i = 0..nBoundary.
  HRESULT m_fnSetVignetteToneMapping(double* pVignetteToneMapping, int nBoundary, int nAmount) const;
  // Keeps the middle channel between the other two as it was in the source.
  HRESULT m_fnAvoidHueShift(const unsigned short* srcBGR, unsigned short* dstBGR, int, int, int, int) const;
  virtual HRESULT m_fnGetAmount(int nAmount, float& fAmount) const;

  int m_nMaskScale = 2;

  // One stripe of ApplyVignette; the weight mask is addressed with the
  // source stripe.
  struct ApplyParam {
    const unsigned short* pMask;
    int nMaskStride;
    int nBoundary;
    const double* pToneTable;  // null: blend towards dTarget
    double dTarget;
  };
  HRESULT ApplyVignetteStripe(const PIXEL* pSrc, PIXEL* pDst, const ApplyParam* pParam, const tagVxRECT& rcSrc,
                              const tagVxRECT& rcDst, int nSrcStride, int nDstStride, int nSrcStep,
                              int nDstStep) const;
  // One column stripe of GetVignetteMask's copy of the stretched shape into
  // the weight mask through the data's curve (both addressed with the source
  // stripe, one element a pixel).
  HRESULT MemCpyVignetteMask_Accelerator_ROIProc(const BYTE* pSrc, unsigned short* pDst,
                                                 const CVignetteData* pVignetteData, const tagVxRECT& rcSrc,
                                                 const tagVxRECT& rcDst, int nSrcStride, int nDstStride, int nSrcStep,
                                                 int nDstStep) const;

 protected:
  std::unique_ptr<CBlurStrategy> m_pBlurStrategy;
};

class CVignette6 : public CVignette {
 public:
  HRESULT GenerateEffectData(CBaseEffectSetting* pSetting, CBaseEffectData* pEffectData) override;
  // The mask carries the shape alone: the surround is always 255.
  HRESULT m_fnGetAmount(int nAmount, float& fAmount) const override;

  HRESULT ApplyPostVignette(const tagPixelBuffer& src, const tagPixelBuffer& vignetteMask, int, tagPixelBuffer& dst,
                            int nAmount, int nMode, const CVignetteData6* pData) const;
  HRESULT ApplyPostVignette(const tagBufferData& src, const tagPixelBuffer& vignetteMask, int, tagBufferData& dst,
                            int nAmount, int nMode, const CVignetteData6* pData) const;
  HRESULT ApplyPixelPostVignetteChunk(const tagBufferDataChunk& src, const tagPixelBuffer& vignetteMask, int,
                                      tagBufferDataChunk& dst, int nAmount, int nMode,
                                      const CVignetteData6* pData) const;
  HRESULT ApplyBytePostVignetteChunk(const tagBufferDataChunk& src, const tagPixelBuffer& vignetteMask, int,
                                     tagBufferDataChunk& dst, int nAmount, int nMode,
                                     const CVignetteData6* pData) const;

  HRESULT m_fnGenerateTable(float* pfExpGrowthTable, int* pnExpDistTable, float* pfPowWeightTable_Pos,
                            float* pfPowWeightTable_Neg) const;
  // Stops for a weight at full strength: 2.6 * A / 100, or -1.2 * (|A| / 100)^0.8 below 0.
  static double Strength(int nAmount);
  // One pixel in the buffer's space; the exposure step runs in 16-bit ProPhoto.
  HRESULT m_fnApplyTonemap(double dExposure, const unsigned short* srcBGR, unsigned short* dstBGR,
                           COLOR_SPACE eColorSpace, int nBoundary, const CVignetteData6& data) const;
  HRESULT m_fnApplyWeightExposure(double dExposure, const unsigned short* srcBGR, unsigned short* dstBGR, int nMax,
                                  const CVignetteData6& data) const;
  HRESULT m_fnAvoidHueShift(const int* srcBGR, int* dstBGR) const;
};
