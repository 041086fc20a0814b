// Eye-bag removal: per eye a feathered 8-bit mask over the band between the
// lower eyelid and the bag's lower edge, and a blend of the picture under
// that mask toward the skin colour measured just below the bag.
//
// The eye frame turns an eye level about the centre of its mask rectangle;
// the eyelid and the bag's lower edge are cubic splines through three of the
// eye's points, tabulated in a 0..255 curve scale over the eye's box.
#pragma once

#include <cstdint>
#include <map>
#include <utility>

#include "definitions/FaceFeatures.h"
#include "definitions/FaceReshape.h"
#include "definitions/BufferDescriptors.h"
#include "imaging/effect/BaseEffect.h"
#include "retouch/effect/face/FaceBeautifySetting.h"
#include "retouch/effect/face/FaceSetting.h"
#include "retouch/effect/finishing/BlurStrategy.h"
#include "imaging/tone/ToneCurveStrategies.h"
#include "imaging/common/RegionRect.h"

class CEyeBagRemovalSetting : public CFaceBeautifySetting<CEyeBagRemovalSetting, CSingleFaceEyeBagRemovalSetting> {
 public:
  static constexpr _FUNCTION_ID kFunctionID = FUNCTION_SET_EYEBAGREMOVAL;
  static constexpr int kSettingID = 23;
  static constexpr EyeBagRemovalSetting tagTaskInfo::*kRecord = &tagTaskInfo::eyeBagRemovalSetting;
  static constexpr const char* kSizeMessage =
      "[CEyeBagRemovalSetting][GetTrTaskInfo] taskInfo.eyeBagRemovalSetting.nArraySize != mapEffectSetting.size() !!";
  static constexpr const char* kUpdateNullMessage = "[Assert][_ChkPtrRtn_] pEyeBagRemovalSetting is nullptr!";

  CEyeBagRemovalSetting() = default;
  CEyeBagRemovalSetting(const EyeBagRemovalSetting& setting, const CSettingInfo& info)
      : CFaceBeautifySetting(setting, info) {}
  explicit CEyeBagRemovalSetting(const CEyeBagRemovalSetting* pSetting) : CFaceBeautifySetting(pSetting) {}
  // IsEqual given a task stays the base's: always false.
};

// The analysis task's setting: the faces to measure. Its entries always own
// copies of their feature points, so the measured faces stay comparable
// after the render's points are gone.
class CInternalEyeBagRemovalInfoSetting
    : public CFaceBeautifySetting<CInternalEyeBagRemovalInfoSetting, CSingleFaceEyeBagRemovalSetting> {
 public:
  static constexpr _FUNCTION_ID kFunctionID = FUNCTION_GET_EYEBAGREMOVAL_INFO;
  static constexpr int kSettingID = 24;
  static constexpr bool kInfoTask = true;
  static constexpr EyeBagRemovalSetting tagTaskInfo::*kRecord = &tagTaskInfo::eyeBagRemovalSetting;
  static constexpr const char* kSizeMessage = "";
  static constexpr const char* kUpdateNullMessage = "[Assert][_ChkPtrRtn_] pSetting is nullptr!";
  static constexpr const char* kCopyNullMessage =
      "[Assert][_ChkPtrRtnVoid_] pInternalEyeBagRemovalSetting is nullptr!";

  CInternalEyeBagRemovalInfoSetting() = default;
  CInternalEyeBagRemovalInfoSetting(const EyeBagRemovalSetting& setting, const CSettingInfo& info)
      : CFaceBeautifySetting(setting, info) {}
  explicit CInternalEyeBagRemovalInfoSetting(const CInternalEyeBagRemovalInfoSetting* pSetting)
      : CFaceBeautifySetting(pSetting) {
    DeepCopyFaceInfoMap(mapEffectSetting);  // the other's records, copied
  }
  CInternalEyeBagRemovalInfoSetting(const CInternalEyeBagRemovalInfoSetting&) = delete;
  CInternalEyeBagRemovalInfoSetting& operator=(const CInternalEyeBagRemovalInfoSetting&) = delete;
  ~CInternalEyeBagRemovalInfoSetting() override { DeleteFaceInfo(); }

  // Every face of the other is here with equal eyes and nose.
  bool IsEqual(const CBaseTaskInfo* pOther) const override;
  using CBaseEffectSetting::IsEqual;
  HRESULT GetTrTaskInfo(tagTaskInfo&) override { return S_OK; }
  HRESULT Update(const CBaseEffectSetting* pEffectSetting) override;
  // Binds each entry to a copy of its face's record, freeing the copy it
  // held.
  HRESULT UpdateFaceInfo(std::map<int, FeaturePoints>& mapFeaturePoints) override;
  // Its records are its own already: each is replaced by a fresh copy.
  HRESULT DeepCopyFaceInfo() override;
  // Entries dropped take their copies with them.
  HRESULT EraseNoEffectElement() override;
  HRESULT ClearAndRemainElement(int nMaskID) override;
};

// The skin colour of one eye. A measurement adds into it, so it starts
// zeroed; one that found no sample leaves it zeroed.
struct SkinColor {
  double dRatioR = 0.0;
  double dRatioG = 0.0;
  double dRatioB = 0.0;
  int32_t nRed = 0;
  int32_t nGreen = 0;
  int32_t nBlue = 0;
  int32_t nIntensity = 0;
};

// The eye level about the centre of a rectangle, and the box of the six
// points that bound the band, with the curve-scale maps over it.
struct EyeBagFrame {
  double c = 1.0, s = 0.0;
  PointD center;
  int64_t minX = 0, minY = 0, maxX = 0, maxY = 0;
  int64_t W = 0, H = 0;

  void Map(const PointD& p, double& X, double& Y) const {
    X = (p.x - center.x) * c + (p.y - center.y) * s + center.x;
    Y = (p.y - center.y) * c - (p.x - center.x) * s + center.y;
  }
  int nx(double X) const { return static_cast<int>(static_cast<int64_t>((X - minX) / W * 255.0 + 0.5)); }
  int ny(double Y) const { return static_cast<int>(static_cast<int64_t>((Y - minY) / H * 255.0 + 0.5)); }
};

// Parameter records of the stripe routines.
struct EyeBagMaskParam {
  EyeBagFrame frame;
  tagVxRECT rect{};             // the mask rectangle in the picture
  const int* pUpper = nullptr;  // 256 entries each
  const int* pLower = nullptr;
  int nOffset = 0;              // N: the blur radius in the curve scale
  int nBlurRadius = 0;
};
struct EyeBagBlendParam {
  const tagBufferData* pMask = nullptr;
  const tagVxRECT* pROI = nullptr;       // the tile
  const tagVxRECT* pMaskRect = nullptr;
  const SkinColor* pColor = nullptr;
  tagVxRECT work{};                      // mask rectangle and tile intersected
  double dStrength = 0.0;
};

class CEyeBagRemoval : public CBaseEffect {
 public:
  CEyeBagRemoval() : CBaseEffect(1, 1) {}

  static HRESULT m_fnGetExpandPt(int nImgWidth, int nImgHeight, const Eye& eye, const PointD& nosePt,
                                 PointD& cBot, PointD& lBot, PointD& rBot);
  static HRESULT m_fnGetEffectRect(const Eye& lEye, const Eye& rEye, tagVxRECT& rectLeft, tagVxRECT& rectRight,
                                   const PointD& l_cBot, const PointD& l_lBot, const PointD& l_rBot,
                                   const PointD& r_cBot, const PointD& r_lBot, const PointD& r_rBot);
  static HRESULT GetEyeBagRemovalMaskRect(int nImgWidth, int nImgHeight, const Eye& lEye, const Eye& rEye,
                                          const Nose& nose, double dFeather, tagVxRECT& rectMaskLeftEye,
                                          tagVxRECT& rectMaskRightEye);
  static bool m_fnCheckFeaturePtValid(const Eye& eye, const PointD& nosePt);
  // False when the eye's box has no width or height.
  static bool MakeFrame(const Eye& eye, const tagVxRECT& rect, const PointD& cBot, const PointD& lBot,
                        const PointD& rBot, EyeBagFrame& frame);

  // The feathering blur radius M of a box W wide for a feather fraction,
  // and M in the curve scale of a box H high (N).
  static int BlurRadius(int64_t W, double dFeather);
  static int BandOffset(int M, int64_t H);

  HRESULT GenerateEyeBagMask(int nImgWidth, int nImgHeight, const CSingleFaceEyeBagRemovalSetting* pEffectSetting,
                             tagBufferData& lEyeMask, tagBufferData& rEyeMask, const tagVxRECT& rectMaskLeftEye,
                             const tagVxRECT& rectMaskRightEye);
  HRESULT m_fnFillEyeBagMask(tagBufferData& maskBuffer, const tagVxRECT& rect, const Eye& eye, const PointD& cBot,
                             const PointD& lBot, const PointD& rBot, double dFeather);

  HRESULT MeasureSkinColor(const tagPixelBuffer& inputBuffer, const Eye& leftEye, const Eye& rightEye,
                           const Nose& nose, const tagVxRECT& rectMaskLeftEye, const tagVxRECT& rectMaskRightEye,
                           SkinColor& colorLeftEye, SkinColor& colorRightEye);
  HRESULT m_fnMeasureSkinColor(const tagPixelBuffer& inputBuffer, const Eye& eye, const tagVxRECT& rect,
                               const PointD& cBot, const PointD& lBot, const PointD& rBot, SkinColor& color);

  HRESULT m_fnApplyEyeBagRemovalBlend(const tagPixelBuffer& inputBuffer, tagPixelBuffer& outputBuffer,
                                      const SkinColor& color, const tagVxRECT& curROI, const tagBufferData& eyeMask,
                                      const tagVxRECT& rectMask, int nAmount) const;
  HRESULT ApplyEffect(const tagPixelBuffer& inputBuffer, tagPixelBuffer& outputBuffer,
                      const CSingleFaceEyeBagRemovalSetting* pEffectSetting, const tagVxRECT& curROI,
                      const tagBufferData& lEyeMask, const tagBufferData& rEyeMask, const SkinColor& colorLeftEye,
                      const SkinColor& colorRightEye, const tagVxRECT& rectMaskLeftEye,
                      const tagVxRECT& rectMaskRightEye) const;
  // Paints an eye's 8-bit mask into the tile for inspection (blue = the
  // mask's weight, green and red 0, alpha full); 1 when the mask's rectangle
  // misses the tile. No task calls it.
  HRESULT m_fnApplyEyeBagRemovalDebug(const tagPixelBuffer& inputBuffer, tagPixelBuffer& outputBuffer,
                                      const tagVxRECT& curROI, const tagVxRECT& rectMask, const BYTE* pEyeMask,
                                      int nMaskStride) const;
  static bool IsNoEffect(const CEyeBagRemovalSetting* pSetting);
  static bool IsNoEffect(const CInternalEyeBagRemovalInfoSetting* pSetting);
  // Whether a measurement found skin: a measured colour's ratios sum to 1.
  static bool IsMeasured(const SkinColor& color) {
    return color.dRatioR != 0.0 || color.dRatioG != 0.0 || color.dRatioB != 0.0;
  }

  // Stripe routines: the mask marked in place (parts in mask coordinates),
  // and the blend (parts relative to the work region).
  HRESULT FillEyeBagMask_Accelerator_ROIProc(const unsigned char* pSrc, unsigned char* pDst,
                                             const EyeBagMaskParam* pParam, const tagVxRECT& rcSrc,
                                             const tagVxRECT& rcDst, int nSrcStride, int nDstStride, int nSrcStep,
                                             int nDstStep) const;
  HRESULT FillEyeBagMask_Accelerator_ROIProc_SSE41(const unsigned char* pSrc, unsigned char* pDst,
                                                   const EyeBagMaskParam* pParam, const tagVxRECT& rcSrc,
                                                   const tagVxRECT& rcDst, int nSrcStride, int nDstStride,
                                                   int nSrcStep, int nDstStep) const;
  HRESULT ApplyEyeBagRemovalBlend_Accelerator_ROIProc(const PIXEL* pSrc, PIXEL* pDst, const EyeBagBlendParam* pParam,
                                                      const tagVxRECT& rcSrc, const tagVxRECT& rcDst,
                                                      int nSrcStride, int nDstStride, int nSrcStep,
                                                      int nDstStep) const;
  HRESULT ApplyEyeBagRemovalBlend_Accelerator_ROIProc_SSE41(const PIXEL* pSrc, PIXEL* pDst,
                                                            const EyeBagBlendParam* pParam, const tagVxRECT& rcSrc,
                                                            const tagVxRECT& rcDst, int nSrcStride,
                                                            int nDstStride, int nSrcStep, int nDstStep) const;

  // The plain rules of one mask byte and one blended pixel, shared by the
  // vector routines' row tails.
  static bool InBand(const EyeBagMaskParam& p, int64_t x, int64_t y);
  static void BlendPixel(const PIXEL* pIn, PIXEL* pOut, unsigned char v, const SkinColor& color, double dStrength);

  CFastBlurStrategy m_blur;
  CCubicSplineStrategy m_spline;

 private:
  HRESULT BuildTable(const EyeBagFrame& frame, int x1, int y0, int y1, int y2, int* pTable);
};
