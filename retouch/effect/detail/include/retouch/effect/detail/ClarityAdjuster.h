// Clarity: every channel is pushed away from (or towards) a heavily blurred
// copy of the picture, by a weight that fades out in deep shadows and bright
// highlights. The blur radius follows the whole image, so a tile needs a wide
// neighbourhood. The masked clarity derives from this class and reuses its
// blur, tables and members.
#pragma once

#include <cstdint>

#include "definitions/BufferDescriptors.h"
#include "definitions/ToneSettings.h"
#include "imaging/effect/BaseEffect.h"
#include "retouch/effect/base/BaseTaskInfo.h"
#include "retouch/effect/finishing/BlurStrategy.h"
#include "imaging/common/RegionRect.h"
#include "platform/VxResult.h"

class CClaritySetting : public CSimpleEffectSetting {
 public:
  static constexpr int kSettingID = 58;
  static constexpr int kMinClarity = -100;  // TONE_MIN_CLARITY
  static constexpr int kMaxClarity = 100;   // TONE_MAX_CLARITY

  CClaritySetting();
  explicit CClaritySetting(const tagClaritySetting& setting);
  explicit CClaritySetting(const CClaritySetting* pClarity);

  CBaseTaskInfo* DeepCopy() const override;
  using CBaseTaskInfo::IsEqual;
  bool IsEqual(const CBaseTaskInfo* pOther) const override;
  HRESULT GetTrTaskInfo(tagTaskInfo& taskInfo) override;

  int nClarity = 0;
};

class CClarityAdjuster : public CBaseEffect {
 public:
  // Source, whole-image width and height, target, context (the adjuster).
  using BlurFunction = HRESULT (*)(const tagPixelBuffer&, int, int, tagPixelBuffer&, void*);
  static constexpr int kProPhotoTableSize = 617;

  CClarityAdjuster();
  ~CClarityAdjuster() override;
  CClarityAdjuster(const CClarityAdjuster&) = delete;
  CClarityAdjuster& operator=(const CClarityAdjuster&) = delete;

  // Extra pixels on every side of a tile of a W x H image: the blur radius.
  int GetNeighborSize(int nWidth, int nHeight) const;
  static int BlurRadius(int nWidth, int nHeight);
  double GetBlurAmount() const { return m_dBlurAmount; }
  // blur: the source's size, four channels; the image size picks the radius.
  HRESULT GetBlur(const tagPixelBuffer& src, int nOriWidth, int nOriHeight, tagPixelBuffer& blur);
  HRESULT SetClarity(const tagPixelBuffer& src, tagPixelBuffer& dst, const tagPixelBuffer& blur,
                     double dClarity) const;

  static HRESULT m_fnGetFastBlur(const tagPixelBuffer& src, int nOriWidth, int nOriHeight, tagPixelBuffer& blur,
                                 void* pContext);
  // The other two blurs m_pfnGetBlur can hold: the lightness alone blurred
  // at the image's radius, or reduced to 8 bits and run through the
  // strategy at radius 0 (its own parameters choose the filter).
  static HRESULT m_fnGetGaussianBlur(const tagPixelBuffer& src, int nOriWidth, int nOriHeight, tagPixelBuffer& blur,
                                     void* pContext);
  static HRESULT m_fnGetBilateralBlur(const tagPixelBuffer& src, int nOriWidth, int nOriHeight,
                                      tagPixelBuffer& blur, void* pContext);
  // The low bytes of channels 2, 1, 0 as hue (pChroma1), saturation
  // (pChroma2) and lightness planes of width x height, and back into
  // channels 0 to 2 of dst.
  static HRESULT m_fnRGBtoLuminanceSpace(const tagPixelBuffer& src, unsigned short* pLuminance,
                                         unsigned short* pChroma1, unsigned short* pChroma2);
  static HRESULT m_fnLuminanceSpacetoRGB(const unsigned short* pLuminance, const unsigned short* pChroma1,
                                         const unsigned short* pChroma2, tagPixelBuffer& dst);

  // The device form. The picture is blurred here in kBandCount horizontal
  // bands while a worker of the asynchronous pool applies the clarity of the
  // previous band on the device; src and dst carry device buffers of
  // unpadded rows (they may be one buffer), blur is a descriptor this fills
  // per band and leaves without storage. S_OK, or 0x81000001 when a band
  // could not be done (every other band still is).
  HRESULT Clarity_OCL(const tagPixelBuffer& src, tagPixelBuffer& dst, int nOriWidth, int nOriHeight, double dClarity,
                      tagPixelBuffer& blur);
  // One kernel over the whole picture against a blurred copy made before.
  HRESULT SetClarity_OCL(const tagPixelBuffer& src, tagPixelBuffer& dst, const tagPixelBuffer& blur,
                         double dClarity) const;
  static void ProcessClarity(void* pParam, int32_t* pResult);

  static constexpr int kBandCount = 8;
  // Band i of a picture nHeight rows high: its own rows [nStart, nEnd), and
  // the rows above (nTop) and below (nBottom) its blurred copy also holds.
  struct ClarityBand {
    int nStart, nEnd, nTop, nBottom;
    int Rows() const { return nTop + nEnd - nStart + nBottom; }
  };
  static ClarityBand GetBand(int i, int nHeight, int nBorder);

  // The weight of a channel value in 0..1, and the table value it comes
  // from (0..255; above 255 in sRGB counts as 255).
  double MidToneWeight(int u, COLOR_SPACE eSpace, int nBoundary) const;
  static int MidToneLevel(int u, COLOR_SPACE eSpace, int nBoundary);

  struct ClarityParam {
    int nChannelBoundary;
    COLOR_SPACE eColorSpace;
    double dStrength;
    const tagPixelBuffer* pBlur;
  };
  HRESULT SetClarity_Accelerator_ROIProc(const PIXEL* pSrc, PIXEL* pDst, const ClarityParam* pParam,
                                         const tagVxRECT& rcSrc, const tagVxRECT& rcDst, int nSrcStride,
                                         int nDstStride, int nSrcStep, int nDstStep) const;

  double m_dBlurAmount = 0.5;
  int m_nBlurDivisor = 2;
  CBlurStrategy* m_pBlurStrategy = nullptr;
  BlurFunction m_pfnGetBlur = nullptr;
  int m_nBlurMode = 1;
  float* m_fProPhotoRGBMidToneTable = nullptr;
  void* m_pSubSumCache = nullptr;
  BLUR_PROC_STATE m_eBlurProcState = BLUR_PROC_WHOLE;
};

// Rows of band nIndex of nCount equal bands of nTotal rows (the last band
// takes the rest), columns 0 to nWidth. No bands at all: every row.
tagVxRECT GetROI(unsigned long nWidth, unsigned long nTotal, unsigned long nIndex, unsigned long nCount);

extern const uint8_t s_nSRGBMidToneTable[256];
extern const uint8_t s_nProPhotoRGBMidToneTable[CClarityAdjuster::kProPhotoTableSize];
