// Face thinning: each selected face is slimmed by pushing the source of
// every pixel of the cheeks and jaw away from the face centre (the midpoint
// of the outer eye corners), so the face contracts toward it, while the
// eyes and the mouth stay put and the vertical midline moves less.
//
// The face frame is a rotated ellipse fitted to the eye corners, ears and
// chin. Its weights come from a radial filter by ellipse distance and two
// protection curves (chin, upper face), held in tables and a 16-bit mask
// per face; the displacement fraction is weight * amount * 0.005. The
// render uses the truncated centre and the 16-bit weights, the source-point
// query the exact centre and the weight evaluated directly.
#pragma once

#include <cstdint>

#include "definitions/FaceFeatures.h"
#include "definitions/FaceReshape.h"
#include "definitions/BufferDescriptors.h"
#include "imaging/effect/BaseEffect.h"
#include "retouch/effect/base/BaseTaskInfo.h"
#include "retouch/effect/face/FaceSetting.h"
#include "retouch/effect/face/FaceBeautifySetting.h"
#include "imaging/common/RegionRect.h"

// The result of GenerateLiquifyFilter for a face whose features do not lie
// inside its face ellipse (or whose frame is degenerate).
constexpr HRESULT VX_E_FACE_UNUSABLE = static_cast<HRESULT>(0x81000101);

class CFaceThinningSetting : public CFaceBeautifySetting<CFaceThinningSetting, CSingleFaceThinningSetting> {
 public:
  static constexpr _FUNCTION_ID kFunctionID = FUNCTION_SET_FACETHINNING;
  static constexpr int kSettingID = 22;
  static constexpr FaceThinningSetting tagTaskInfo::*kRecord = &tagTaskInfo::faceThinningSetting;
  static constexpr const char* kSizeMessage =
      "[CFaceThinningSetting][GetTrTaskInfo] taskInfo.faceThinningSetting.nArraySize != mapEffectSetting.size() !!";
  static constexpr const char* kUpdateNullMessage = "[Assert][_ChkPtrRtn_] pFaceThinningSetting is nullptr!";

  CFaceThinningSetting() = default;
  CFaceThinningSetting(const FaceThinningSetting& setting, const CSettingInfo& info)
      : CFaceBeautifySetting(setting, info) {}
  explicit CFaceThinningSetting(const CFaceThinningSetting* pSetting) : CFaceBeautifySetting(pSetting) {}

  // The eyes, mouth and outline of the other's faces: the render data
  // depends on nothing else.
  bool IsEqual(const CBaseTaskInfo* pOther) const override;
  using CBaseEffectSetting::IsEqual;
};

// The render data of one face. The four arrays are allocated with new[]
// and belong to the processor's task data or the data cache, which free
// them; destroying the record only forgets them.
struct SingleFaceThinningTaskData {
  virtual ~SingleFaceThinningTaskData() = default;

  // The face's mask rectangle as the filter leaves it (not clamped to the
  // image); GenerateFaceMask keeps only its part inside the image.
  tagVxRECT rectFaceMask{};
  double* pdFilter = nullptr;              // kFilterSize entries, by ellipse index
  double* pdUpperFaceProtect = nullptr;    // kProtectSize entries
  double* pdChinProtect = nullptr;         // kProtectSize entries
  unsigned short* pnWeightMask = nullptr;  // row-major over rectFaceMask
  double dCenterX = 0.0;
  double dCenterY = 0.0;
  double dA = 0.0;  // horizontal semi-axis
  double dB = 0.0;  // vertical semi-axis
  double dTheta = 0.0;
  double dFeatureExtent = 0.0;  // the largest ellipse distance of the features
};

// The face frame as every operation computes it from the feature points.
struct FaceThinningFrame {
  double dCenterX = 0.0, dCenterY = 0.0;
  double dA = 0.0, dB = 0.0;
  double dTheta = 0.0, dCos = 1.0, dSin = 0.0;
  double dFeatureExtent = 0.0;
  double dInner = 0.0;       // E' * 250: below it the filter is 0
  double dTransition = 0.0;  // the filter's peak index
  tagVxRECT rectFaceMask{};
  // A finite frame with positive semi-axes and every feature inside the
  // face ellipse.
  bool bUsable = false;
  bool bFinite = false;
};

// Where the mouth and chin put the protection curves, in frame terms.
struct FaceThinningReference {
  double dRx = 0.0, dRy = 0.0;  // the rotated reference point
  double dHNorm = 0.0;          // horizontal normaliser of the chin curve
  double dVNorm = 0.0;          // vertical normaliser of the upper-face curve
  double dBand = 0.0;           // the image-border fade band, 0.3 a
};

// Parameter records of the stripe routines.
struct FaceMaskParam {
  const SingleFaceThinningTaskData* pTaskData = nullptr;
  FaceThinningReference ref;
  int nImgWidth = 0;
  int nImgHeight = 0;
};
struct FaceWarpParam {
  const tagPixelBuffer* pSrc = nullptr;
  const unsigned short* pnWeightMask = nullptr;
  tagVxRECT rectMask{};
  tagVxRECT rectRender{};  // image coordinates of the stripe job's target
  tagVxRECT inputROI{};
  int nCenterX = 0;
  int nCenterY = 0;
  double dScale = 0.0;  // amount * 0.005 / 65535
};

class CFaceThinning : public CBaseEffect {
 public:
  static constexpr int kFilterSize = 251;
  static constexpr int kProtectSize = 101;

  CFaceThinning();

  // ---- the frame and its building blocks ----
  static HRESULT GetRotatePt(double dCos, double dSin, const PointD& pt, const PointD& center, PointD& out);
  static double GetEllipseDis(double dAngle, const PointD& center, double a, double b, double x, double y);
  static HRESULT UpdateEllipseROI(tagVxRECT rect, const PointD& center, double dCos, double dSin, tagVxRECT& out);
  static FaceThinningFrame ComputeFrame(const Eye& lEye, const Eye& rEye, const Mouth& mouth,
                                        const FaceOutline& outline);
  static FaceThinningReference ComputeReference(const FaceOutline& outline, const Mouth& mouth, double dCenterX,
                                                double dCenterY, double dA, double dB, double dTheta);
  // The table values, also evaluated directly by the query.
  static double FilterValue(int i, double dInner, double dTransition);
  static double UpperFaceValue(int i);
  static double ChinValue(int i);
  // The fade toward the image border; never below 0.
  static double BorderFactor(double x, double y, double dBand, int nImgWidth, int nImgHeight);

  // ---- render data ----
  HRESULT GenerateLiquifyFilter(const Eye& lEye, const Eye& rEye, const FaceOutline& outline, const Mouth& mouth,
                                SingleFaceThinningTaskData& FTTaskData) const;
  HRESULT GenerateFaceMask(const FaceOutline& outline, const Mouth& mouth, SingleFaceThinningTaskData& FTTaskData,
                           int nImgWidth, int nImgHeight) const;

  // ---- render ----
  HRESULT ApplyEffect(tagPixelBuffer inputBuffer, tagPixelBuffer outputBuffer, const tagVxRECT& InputROIRect,
                      const tagVxRECT& OutputROIRect, int nSrcWidth, int nSrcHeight,
                      const CSingleFaceThinningSetting* pSingleEffectSetting,
                      const SingleFaceThinningTaskData* pSingleTaskData) const;
  HRESULT ApplyWarp(tagPixelBuffer inputBuffer, tagPixelBuffer outputBuffer, const tagVxRECT& InputROIRect,
                    const tagVxRECT& OutputROIRect, int nSrcWidth, int nSrcHeight,
                    const CSingleFaceThinningSetting* pftSetting, const SingleFaceThinningTaskData* pftTaskData) const;
  HRESULT m_fnApplyWarp(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst,
                        const tagVxRECT& InputROIRect, const tagVxRECT& OutputROIRect, int nSrcWidth, int nSrcHeight,
                        tagVxRECT rectRender, int nCenterX, int nCenterY, double dScale,
                        const unsigned short* pnWeightMask, tagVxRECT rectMask) const;
  static bool IsNoEffect(const CFaceThinningSetting* pSetting);

  // ---- point mapping ----
  // Where the render takes an output point from; Pt_out is written in every
  // case. S_FALSE for an amount below 1, E_INVALIDARG for an unusable face.
  static HRESULT Query_FaceThinningPoint(int nWidth, int nHeight, const Eye& lEye, const Eye& rEye,
                                         const Mouth& mouth, const FaceOutline& outline, int nAmount,
                                         const PointD& Pt_in, PointD& Pt_out);
  // Moves points of the unwarped image to where the render shows them (to
  // first order, by the mask); input and output may be one record.
  HRESULT UpdateFeaturePoints(const CSingleFaceThinningSetting* pEffectSetting,
                              const SingleFaceThinningTaskData* pSingleTaskData, FaceOutline& outline) const;
  HRESULT UpdateFeaturePoints(const CSingleFaceThinningSetting* pEffectSetting,
                              const SingleFaceThinningTaskData* pSingleTaskData, PointD& pt) const;
  static HRESULT m_fnUpdateFeaturePts(int nCenterX, int nCenterY, const unsigned short* pnWeightMask,
                                      tagVxRECT rectMask, double dScale, const PointD& ptIn, PointD& ptOut);
  static tagVxRECT CalWarpArea(const Eye& lEye, const Eye& rEye, const Mouth& mouth, const FaceOutline& outline);

  HRESULT GetBoundRect(int nWidth, int nHeight, tagVxRECT rectROI, tagVxRECT& boundROI,
                       const CFaceThinningSetting* pSetting) const;
  HRESULT m_fnCalculateWarpRect_row(int nFirst, int nEnd, int nY, int nWidth, int nHeight,
                                    const CSingleFaceThinningSetting& SFTSetting, double* pRect) const;
  HRESULT m_fnCalculateWarpRect_col(int nFirst, int nEnd, int nX, int nWidth, int nHeight,
                                    const CSingleFaceThinningSetting& SFTSetting, double* pRect) const;

  // ---- stripe routines (one channel of weights; BGRA16 pixels) ----
  HRESULT GenerateFaceMask_Accelerator_ROIProc(const unsigned short* pSrc, unsigned short* pDst,
                                               const FaceMaskParam* pParam, const tagVxRECT& rcSrc,
                                               const tagVxRECT& rcDst, int nSrcStride, int nDstStride,
                                               int nSrcStep, int nDstStep) const;
  HRESULT ApplyWarp_Acceleator_ROIProc(const unsigned short* pSrc, unsigned short* pDst,
                                       const FaceWarpParam* pParam, const tagVxRECT& rcSrc, const tagVxRECT& rcDst,
                                       int nSrcStride, int nDstStride, int nSrcStep, int nDstStep) const;
  HRESULT ApplyWarp_Acceleator_ROIProc_SSE41(const unsigned short* pSrc, unsigned short* pDst,
                                             const FaceWarpParam* pParam, const tagVxRECT& rcSrc,
                                             const tagVxRECT& rcDst, int nSrcStride, int nDstStride, int nSrcStep,
                                             int nDstStep) const;

 private:
  // The inputs every render stripe checks, with their messages.
  static HRESULT CheckWarpStripe(const FaceWarpParam* pParam, const unsigned short* pDst);
  // The plain pixel of the render at (x, y) of the image.
  static void WarpPixel(const FaceWarpParam& p, int64_t x, int64_t y, unsigned short* pDstPixel);
};
