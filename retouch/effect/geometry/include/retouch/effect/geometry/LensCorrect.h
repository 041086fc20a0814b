// Lens correction: the setting and the manual geometric model (radial
// distortion, red and blue chromatic aberration, perspective). Positions are
// pixels of the whole source image, x to the right and y downward; the
// radial models are normalised by the half-diagonal R about the centre.
//
// One CLensCorrect keeps the state its last call computed (radial settings,
// matrices, the values they were computed for), so calls on one object must
// not overlap; once set up, the mappings only read it.
#pragma once

#include <algorithm>
#include <cmath>
#include <mutex>

#include "imaging/effect/BaseEffect.h"
#include "retouch/effect/base/BaseTaskInfo.h"
#include "definitions/SettingRecords.h"
#include "definitions/SharedConstants.h"
#include "definitions/BufferDescriptors.h"
#include "definitions/RegionOfInterest.h"
#include "imaging/effect/StripeMode.h"
#include "retouch/common/BufferUtility.h"
#include "imaging/common/RegionRect.h"

class CLensCorrectSetting : public CSimpleEffectSetting {
 public:
  static constexpr int kSettingID = 57;

  CLensCorrectSetting();
  explicit CLensCorrectSetting(const tagLensCorrectSetting& setting);
  // Function id and effect version come from the setting information.
  CLensCorrectSetting(const tagLensCorrectSetting& setting, const CSettingInfo& info);
  // A null source logs and leaves the defaults with function and effect ids 0.
  explicit CLensCorrectSetting(const CLensCorrectSetting* pLensSetting);
  ~CLensCorrectSetting() override = default;

  CBaseTaskInfo* DeepCopy() const override;
  // Exact comparison of the function id, the five manual values and every
  // profile coefficient set (a NaN never matches); the sensor factors and
  // the other's effect id do not take part.
  bool IsEqual(const CBaseTaskInfo* pOther) const override;
  // The five manual values and the first profile's polynomial coefficients
  // decide; the second profile is not consulted.
  bool IsNoEffect() const override;
  HRESULT GetTrTaskInfo(tagTaskInfo& taskInfo) override;

  tagLensCorrectSetting m_LensCorrectSetting;
};

// The radial factor s(r) = a r^3 + b r^2 + c r + d over r = |p - centre| / R.
struct RadialSetting {
  double dR = 0.0;
  double dA = 0.0;
  double dB = 0.0;
  double dC = 0.0;
  double dD = 0.0;
};

struct LensCorrectEffects {
  signed char bDistortion = 0;
  signed char bPerspective = 0;
  signed char bCARed = 0;
  signed char bCABlue = 0;
};

// Which automatic stages a call uses: a stage is on when its profile is
// active and its table could be built.
struct LensAutoStages {
  bool bDistortion = false;
  bool bVignette = false;
  bool bCARed = false;
  bool bCABlue = false;
};

// What the column-stripe routines read besides the effect itself; one
// layout with and without chromatic aberration.
struct AcceleratorLensCorrParams : StripeModeRecord {
  const float* pfInvRadius = nullptr;  // 1/R four times
  const float* pfRadius = nullptr;     // R four times
  const float* pfInvProjMat = nullptr;  // 24 floats (setup_m_dInvProjMat_float)
  const float* pfCoef = nullptr;        // a, b, c, d of the distortion
  const float* pfCenter = nullptr;      // cx, cy, cx, cy
  float fCenterX = 0.0f;
  float fCenterY = 0.0f;
  LensCorrectEffects manual;
  LensAutoStages automatic;
  tagVxRECT rectROIIn;
  tagVxRECT rectROIOut;
  const PIXEL* pInput = nullptr;
  int nImageWidth = 0;
  int nImageHeight = 0;
  int nInputWidth = 0;
  int nInputHeight = 0;
  int nInputStride = 0;
};
using AcceleratorLensCorrNoCAParams = AcceleratorLensCorrParams;

class CLensCorrect : public CBaseEffect {
 public:
  CLensCorrect() : CBaseEffect(1, 0) {}
  ~CLensCorrect() override;
  CLensCorrect(const CLensCorrect&) = delete;
  CLensCorrect& operator=(const CLensCorrect&) = delete;

  bool IsNoEffect(const CLensCorrectSetting& setting) const { return setting.IsNoEffect(); }

  // Brings the manual radial settings and the projection up to date for a
  // w x h image with centre (cx, cy) and says which manual corrections are
  // on. 0, or the projection's failure when perspective is asked for and no
  // projection has ever been computed (the perspective flag is then clear).
  HRESULT m_fnGetMLCInfo(int w, int h, double cx, double cy, const CLensCorrectSetting& setting,
                         LensCorrectEffects& effects);
  // The projection of a w x h image tilted by the two perspective values and
  // its inverse; both are replaced only when both could be computed.
  HRESULT m_fnGetProjectMatrixIPP(int w, int h, int nVertical, int nHorizontal);

  // Corrected position to source position: the inverse projection, then the
  // radial distortion. A position that would not be finite is answered with
  // the input unchanged.
  HRESULT m_fnGetReferencePoint_Backward(double x, double y, signed char bPerspective, signed char bDistortion,
                                         double cx, double cy, double& sx, double& sy) const;
  // Forward (uncorrected source position to corrected position: radial
  // inverse, then the projection) for Ref_Forward, backward for any other
  // style.
  HRESULT m_fnGetReferencePoint(double x, double y, signed char bPerspective, signed char bDistortion, double cx,
                                double cy, double& sx, double& sy, WarpStyle eStyle) const;
  // Inverts the distortion's radial mapping in place by the closed-form
  // root of its quartic; E_FAIL (position unchanged) when it has no real
  // root. Points at or beyond the half-diagonal stay where they are.
  HRESULT m_fnRadialWarp_Forward(double& x, double& y, double cx, double cy) const;

  // Single precision, two positions at once: the inverse matrix as the
  // 24 floats the two-pixel mapping reads.
  HRESULT setup_m_dInvProjMat_float(float* mat) const;
  // dxy = (x0, y0, x1, y1) to dMapXY; pfCenter = (cx, cy, cx, cy), pfRadius
  // and pfInvRadius four copies of R and 1/R, pfCoef = (a, b, c, d). Needs
  // SSE4.1.
  HRESULT m_fnGetReferencePoint_Backward_2pix_SSE4(const float* mat, const float* dxy, signed char bPerspective,
                                                   signed char bDistortion, const float* pfCenter, float* dMapXY,
                                                   const float* pfRadius, const float* pfInvRadius,
                                                   const float* pfCoef) const;

  // ---- the automatic model: profile polynomials P(u) = 1 + p1 u^2 + p2 u^4
  // + p3 u^6 over u = radius / R, tables of n = int(R + 2.5) entries, entry k
  // for the radius of k pixels, resampled by the sensor ratio s when s < 1.
  // A second profile joins when one of its coefficients is not 0.

  // The forward (gain) table of a profile pair into pTable, whose previous
  // table is released first; E_OUTOFMEMORY leaves it null.
  HRESULT m_fnCalRadialVector(double R, const tagLensCorrectParams& set1, const tagLensCorrectParams& set2, double s,
                              double*& pTable) const;
  // The inverse (root ratio) table, normalised by its largest entry when
  // that exceeds 1; else by the entry at Rn, and then kept non-increasing.
  HRESULT m_fnCalRadialVector_Inv(double R, double Rn, const tagLensCorrectParams& set1,
                                  const tagLensCorrectParams& set2, double s, double*& pTable) const;
  // Entry k (k = 1 .. n - 1) the root ratio for k / R, each search starting
  // from the previous root; entry 0 = entry 1.
  HRESULT m_fnCalPolynomRootVector(double R, int n, const tagLensCorrectParams& set, double* pTable) const;
  // x / (t / R) for the root x of x + p1 x^3 + p2 x^5 + p3 x^7 = t / R
  // (Newton from 1 / R); t = 0 counts as 1.
  HRESULT m_fnCalPolynomRoot(double R, double t, const tagLensCorrectParams& set, double& dRatio) const;
  // One position through the automatic distortion of the two profiles,
  // forward for Ref_Forward, backward otherwise; s already in [0, 1].
  HRESULT m_fnGetWarpPoint_ALC(double x, double y, double cx, double cy, const tagLensCorrectParams& set1,
                               const tagLensCorrectParams& set2, double s, double& ox, double& oy,
                               WarpStyle eStyle) const;

  // ---- rendering and queries. Each locks the object for its whole call:
  // they rewrite the tables and matrices the mappings read.

  // One output tile (rectROIOut of the w x h image) from the input tile
  // (rectROIIn), both 16-bit BGRA.
  HRESULT ApplyLensCorrect(const tagPixelBuffer& input, tagPixelBuffer& output, const CLensCorrectSetting& setting,
                           int w, int h, tagVxRECT rectROIIn, tagVxRECT rectROIOut);
  // The input rectangle an output rectangle reads, with a margin for the
  // bicubic window, clamped to the image.
  HRESULT GetBoundRectangle(int w, int h, const CLensCorrectSetting& setting, tagVxRECT rectOut,
                            tagVxRECT& rectIn);
  // The largest centred rectangle of the image's aspect whose border maps
  // inside the image, inset by 2 pixels; the whole image when the manual
  // values leave no empty border or no rectangle can be tested.
  HRESULT GetCropRegion(int w, int h, const CLensCorrectSetting& setting, tagROI& roi);
  // Moves a marker (centre with a radius, or with a distance and an angle)
  // through the correction.
  HRESULT GetWarppedPointSetting(int w, int h, const CLensCorrectSetting& setting, WarpStyle eStyle,
                                 tagWarppedPointSetting& point);
  // Warps an 8-bit mask taken as the whole image (nearest sample, 0
  // outside). The output must have the input's size and a stride of at
  // least the input's: E_INVALIDARG before anything is written otherwise.
  HRESULT TransformMask(const tagBufferData& inputMask, const CLensCorrectSetting& setting, WarpStyle eStyle,
                        tagBufferData& outputMask);
  // 1 when a point of the rectangle's border (bounds inclusive) maps outside
  // the image.
  int m_fnChkBoundaryPoints(int w, int h, double cx, double cy, const tagWinRect& rect, signed char bPerspective,
                            signed char bDistortion, signed char bAutoDistortion) const;

  // The two renderers behind ApplyLensCorrect (the object already locked):
  // double precision throughout, and the two-pixel SSE4.1 form.
  HRESULT m_fnCorrectAll(const tagPixelBuffer& input, tagPixelBuffer& output, const CLensCorrectSetting& setting,
                         int w, int h, const tagVxRECT& rectROIIn, const tagVxRECT& rectROIOut);
  HRESULT m_fnCorrectAll_SSE4(const tagPixelBuffer& input, tagPixelBuffer& output,
                              const CLensCorrectSetting& setting, int w, int h, const tagVxRECT& rectROIIn,
                              const tagVxRECT& rectROIOut);
  // The column-stripe routines of the SSE4.1 form, with and without the
  // per-channel sampling of chromatic aberration. Outside sources are grey
  // with alpha 65535 in stripes and 0 inline.
  HRESULT ApplyLensCorrect_Acceleator_ROIProc(const PIXEL* pSrcBGR, PIXEL* pDstBGR,
                                              const AcceleratorLensCorrParams* pParams, const tagVxRECT& rcSrc,
                                              const tagVxRECT& rcDst, int nSrcStride, int nDstStride, int nSrcStep,
                                              int nDstStep) const;
  HRESULT ApplyLensCorrectNoCA_Acceleator_ROIProc(const PIXEL* pSrcBGR, PIXEL* pDstBGR,
                                                  const AcceleratorLensCorrNoCAParams* pParams,
                                                  const tagVxRECT& rcSrc, const tagVxRECT& rcDst, int nSrcStride,
                                                  int nDstStride, int nSrcStep, int nDstStep) const;

  // Builds the tables a call uses (all four, or only distortion) for a
  // w x h image and brings the manual model up to date; the OR of the
  // builders' results (a failed table's stage is off).
  HRESULT m_fnPrepare(int w, int h, double cx, double cy, const CLensCorrectSetting& setting, bool bAllTables,
                      LensCorrectEffects& manual, LensAutoStages& automatic);
  // The table lookup at radius rho: 1 for a radius that is not finite.
  double m_fnLookup(const double* pTable, double rho) const {
    if (!pTable || !std::isfinite(rho)) return 1.0;
    const int i = std::min(static_cast<int>(rho), static_cast<int>(m_dTableRadius));
    return pTable[i] + (pTable[i + 1] - pTable[i]) * (rho - i);
  }

  // Corrected position to source position (the inverse projection).
  double m_dInvProjMat[3][3] = {};
  // Source position to corrected position.
  double m_dProjMat[3][3] = {};
  // What the radial settings and the projection were last computed for.
  double m_dCenterX = 0.0;
  double m_dCenterY = 0.0;
  int m_nImageWidth = 0;
  int m_nImageHeight = 0;
  CLensCorrectSetting m_LensSetting;

  RadialSetting m_DistortionSetting;
  RadialSetting m_CARedSetting;
  RadialSetting m_CABlueSetting;

  // Tables of the automatic profile, owned (array new), null until built.
  double* m_pdAutoDistortionTable = nullptr;
  double* m_pdVignetteTable = nullptr;
  double* m_pdAutoCARedTable = nullptr;
  double* m_pdAutoCABlueTable = nullptr;

 private:
  template <bool bCA>
  HRESULT m_fnPairRows(const PIXEL* pSrc, PIXEL* pDst, const AcceleratorLensCorrParams& p, const tagVxRECT& rcDst,
                       int nDstStride) const;
  // One output pixel in double precision (fill alpha for an outside source).
  void m_fnCorrectPixel(const PIXEL* pSrc, int nSrcW, int nSrcH, int nSrcStride, double x, double y,
                        const LensCorrectEffects& manual, const LensAutoStages& automatic, double inLeft,
                        double inTop, PIXEL nFillAlpha, PIXEL* pDst) const;

  // The half-diagonal the tables were last built for (the lookup's cap).
  double m_dTableRadius = 0.0;
  std::mutex m_mutexCalls;
  // True once a projection has been computed: before that the perspective
  // step has nothing to map with.
  bool m_bProjectionValid = false;
};

// The distance of (dx, dy) from the origin; the positions here are far from
// overflow, so the plain square root serves.
inline double Radius(double dx, double dy) { return std::sqrt(dx * dx + dy * dy); }

// The backward radial mapping of one position by a setting about (cx, cy).
void LensRadialWarp_Backward(const RadialSetting& setting, double cx, double cy, double& x, double& y);
