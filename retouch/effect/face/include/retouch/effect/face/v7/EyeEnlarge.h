// Eye enlargement: a radial bloat warp centred on each eye of a face. One
// model serves the render (rounded centre, 16-bit weights from the profile
// table), the source-point query (exact centre, profile evaluated directly),
// the forward point update (the table, by bisection) and the bound
// rectangle. The displacement toward the centre is 0.4 * amount / 100 *
// profile(squared distance / squared radius) of the distance.
#pragma once

#include <map>

#include "definitions/FaceFeatures.h"
#include "definitions/FaceReshape.h"
#include "definitions/BufferDescriptors.h"
#include "imaging/effect/BaseEffect.h"
#include "retouch/effect/base/BaseTaskInfo.h"
#include "retouch/effect/face/FaceSetting.h"
#include "retouch/effect/face/FaceBeautifySetting.h"
#include "imaging/common/RegionRect.h"

class CEyeEnlargeSetting : public CFaceBeautifySetting<CEyeEnlargeSetting, CSingleFaceEyeEnlargeSetting> {
 public:
  static constexpr _FUNCTION_ID kFunctionID = FUNCTION_SET_EYEENLARGE;
  static constexpr int kSettingID = 21;
  static constexpr EyeEnlargeSetting tagTaskInfo::*kRecord = &tagTaskInfo::eyeEnlargeSetting;
  static constexpr const char* kSizeMessage =
      "[CEyeEnlargeSetting][GetTrTaskInfo] taskInfo.eyeEnlargeSetting.nArraySize != mapEffectSetting.size() !!";
  static constexpr const char* kUpdateNullMessage = "[Assert][_ChkPtrRtn_] pEyeEnlargeSetting is nullptr!";

  CEyeEnlargeSetting() = default;
  CEyeEnlargeSetting(const EyeEnlargeSetting& setting, const CSettingInfo& info)
      : CFaceBeautifySetting(setting, info) {}
  explicit CEyeEnlargeSetting(const CEyeEnlargeSetting* pSetting) : CFaceBeautifySetting(pSetting) {}

  // Only the eye points of the other's faces: the weights depend on nothing
  // else.
  bool IsEqual(const CBaseTaskInfo* pOther) const override;
  using CBaseEffectSetting::IsEqual;
};

// The bloat of one eye.
struct BloatWarpInfo {
  double dCenterX = 0.0;
  double dCenterY = 0.0;
  double dRadius = 0.0;
  double dStrength = 0.0;  // amount / 100 / 65535: a weight w moves by w * strength
};

// What the processor keeps per face: the two weight masks (row-major over
// their rectangles, owned by the processor or its cache) and the rectangles.
struct SingleFaceEyeEnlargeTaskData {
  unsigned short* pLEyeWarpWeightMask = nullptr;
  unsigned short* pREyeWarpWeightMask = nullptr;
  tagVxRECT rectLEyeWarpArea{};
  tagVxRECT rectREyeWarpArea{};
};

// Parameter records of the stripe routines.
struct EyeWarpMaskParam {
  tagVxRECT rect{};       // the warp rectangle in image coordinates
  int nCenterX = 0;       // the centre rounded as the render rounds it
  int nCenterY = 0;
  double dRadius2 = 0.0;  // positive
};
struct EyeBloatParam {
  const tagPixelBuffer* pSrc = nullptr;
  const unsigned short* pMask = nullptr;
  tagVxRECT rectWarpArea{};
  tagVxRECT outputROI{};
  tagVxRECT inputROI{};
  tagVxRECT outputROIRect{};
  BloatWarpInfo bloat;
};

class CEyeEnlarge : public CBaseEffect {
 public:
  static constexpr int kProfileSize = 250;

  CEyeEnlarge();

  static double Profile(double s);
  // The render's centre: the bloat centre plus a half, truncated, held
  // within int (a centre that is no number gives 0).
  static int RoundedCentre(double c) {
    const double v = c + 0.5;
    if (!(v == v)) return 0;
    return static_cast<int>(v <= -2147483648.0 ? -2147483648.0 : v >= 2147483647.0 ? 2147483647.0 : v);
  }
  // Beyond this radius the squared distances of the vector routine pass its
  // 32-bit lanes: the plain routine weighs such an eye.
  static constexpr double kLaneRadius = 32000.0;

  HRESULT SetBloatInfo(int nAmount, const Eye& eye, tagVxRECT& rectWarp, BloatWarpInfo& bloat, int nImgWidth,
                       int nImgHeight) const;
  HRESULT GenerateWarpMask(const CSingleFaceEyeEnlargeSetting* pSetting, SingleFaceEyeEnlargeTaskData* pTaskData,
                           const BloatWarpInfo& left, const BloatWarpInfo& right, int nImgWidth,
                           int nImgHeight) const;
  HRESULT m_fnCalWarpVector(unsigned short* pMask, tagVxRECT rect, int nMaskWidth, int nMaskHeight,
                            const BloatWarpInfo& bloat, int nImgWidth, int nImgHeight) const;

  HRESULT ApplyEyeEnlarge(tagPixelBuffer inputBuffer, tagPixelBuffer outputBuffer, const tagVxRECT& InputROIRect,
                          const tagVxRECT& OutputROIRect, int nSrcWidth, int nSrcHeight,
                          const CSingleFaceEyeEnlargeSetting* pSingleEyeEnlargeSetting,
                          const SingleFaceEyeEnlargeTaskData* pSEETaskData) const;
  HRESULT ApplyBloat(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst, tagVxRECT rectWarpArea,
                     const unsigned short* pWarpWeightMask, const tagVxRECT& outputROI,
                     const tagVxRECT& InputROIRect, const tagVxRECT& OutputROIRect, int nSrcWidth, int nSrcHeight,
                     const Eye& SrcEyeFPt, const BloatWarpInfo& BloatInfo) const;
  HRESULT m_fnApplyBloat(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst,
                         tagVxRECT rectWarpArea, const unsigned short* pWarpWeightMask, const tagVxRECT& outputROI,
                         const tagVxRECT& InputROIRect, const tagVxRECT& OutputROIRect, int nSrcWidth,
                         int nSrcHeight, const Eye& SrcEyeFPt, const BloatWarpInfo& BloatInfo) const;

  // Moves top, bottom and centre of each eye to where the warp puts them;
  // a point that does not move is not written.
  HRESULT UpdateFeaturePoints(int nAmount, Eye lEye, Eye rEye, Eye& lEyeOut, Eye& rEyeOut, int nImgWidth,
                              int nImgHeight) const;
  HRESULT UpdateFeaturePoints(int nAmount, Eye lEye, Eye rEye, int nImgWidth, int nImgHeight, PointD& pt) const;
  HRESULT m_fnUpdateFeaturePoint(const PointD& pt, const PointD& center, PointD& ptOut, double dRadius,
                                 double dStrength) const;

  // Where the render takes an output point from; S_FALSE (nothing written)
  // for an amount of 0 or less.
  static HRESULT Query_EyeEnlargePoint(int nWidth, int nHeight, const Eye& lEye, const Eye& rEye, int nAmount,
                                       const PointD& Pt_in, PointD& Pt_out);
  static HRESULT m_fnQueryOriPoint(int nWidth, int nHeight, const Eye& eye, int nAmount, const PointD& ptIn,
                                   PointD& ptOut);
  static tagVxRECT CalWarpArea(const Eye& lEye, const Eye& rEye);
  static bool IsNoEffect(const CEyeEnlargeSetting* pSetting);

  HRESULT GetBoundRect(int nWidth, int nHeight, tagVxRECT rectROI, tagVxRECT& boundROI,
                       const CEyeEnlargeSetting* pSetting) const;
  HRESULT m_fnCalculateWarpRect_row(int nFirst, int nEnd, int nY, int nWidth, int nHeight,
                                    const CSingleFaceEyeEnlargeSetting& SEESetting, double* pRect) const;
  HRESULT m_fnCalculateWarpRect_col(int nFirst, int nEnd, int nX, int nWidth, int nHeight,
                                    const CSingleFaceEyeEnlargeSetting& SEESetting, double* pRect) const;
  static bool m_fnIsEyeInROIRect(const Eye& eye, tagVxRECT rect);

  // Stripe routines (one channel of weights; BGRA16 pixels).
  HRESULT CalWarp_Accelerator_ROIProc(const unsigned short* pSrc, unsigned short* pDst,
                                      const EyeWarpMaskParam* pParam, const tagVxRECT& rcSrc,
                                      const tagVxRECT& rcDst, int nSrcStride, int nDstStride, int nSrcStep,
                                      int nDstStep) const;
  HRESULT CalWarp_Accelerator_ROIProc_SSE41(const unsigned short* pSrc, unsigned short* pDst,
                                            const EyeWarpMaskParam* pParam, const tagVxRECT& rcSrc,
                                            const tagVxRECT& rcDst, int nSrcStride, int nDstStride, int nSrcStep,
                                            int nDstStep) const;
  HRESULT ApplyBloat_Accelerator_ROIProc(const unsigned short* pSrc, unsigned short* pDst,
                                         const EyeBloatParam* pParam, const tagVxRECT& rcSrc,
                                         const tagVxRECT& rcDst, int nSrcStride, int nDstStride, int nSrcStep,
                                         int nDstStep) const;
  HRESULT ApplyBloat_Accelerator_ROIProc_SSE41(const unsigned short* pSrc, unsigned short* pDst,
                                               const EyeBloatParam* pParam, const tagVxRECT& rcSrc,
                                               const tagVxRECT& rcDst, int nSrcStride, int nDstStride,
                                               int nSrcStep, int nDstStep) const;

  double m_dProfile[kProfileSize];

 private:
  // The plain pixel of the render at (x, y) of the image.
  void BloatPixel(const EyeBloatParam& p, int x, int y, unsigned short* pDstPixel) const;
};
