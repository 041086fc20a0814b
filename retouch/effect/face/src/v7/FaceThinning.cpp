/*
 * Slims a face by sampling output pixels from points farther out from the face centre, by an
 * amount that a 16-bit weight mask sets. ComputeFrame turns the feature points into a tilted
 * ellipse; GenerateLiquifyFilter stores it with the weight tables in the task data,
 * GenerateFaceMask must follow to clamp the rectangle and fill the mask, and ApplyEffect then
 * renders through ApplyWarp. UpdateFeaturePoints reads the same mask to carry feature points along
 * with the picture. Query_FaceThinningPoint works the weights out again without task data, which
 * lets GetBoundRect find the source area with no mask present.
 */
#include "retouch/effect/face/v7/FaceThinning.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>

#include "FaceWarp.h"
#include "imaging/effect/StripeJob.h"
#include "retouch/effect/face/v7/EyeEnlarge.h"
#include "imaging/common/RetouchAssert.h"
#include "retouch/effect/face/FaceSettingFields.h"
#include "retouch/common/RetouchModuleInfo.h"
#include "retouch/vocabulary/TaskInfo.h"

namespace {

constexpr double kMaskReach = 1.5;  // the weights end at 1.5 times the face ellipse
constexpr double kPeakShare = 0.4;  // the peak lies 40 % of the way from the features to the reach
// The rise below the peak is steeper than the fall above it by this ratio,
// kept as double precision evaluates it (1.4999999999999998).
const double kRiseRatio = (1.0 - kPeakShare) / kPeakShare;

double Distance(const PointD& a, const PointD& b) { return std::hypot(a.x - b.x, a.y - b.y); }

// The weight of a point of the face at frame position (X', Y') and ellipse
// distance z < 1.5, before the border fade; filter, chin and upper give the
// curves at an index (from the tables or evaluated).
template <class FFilter, class FChin, class FUpper>
double FrameWeight(const FaceThinningReference& ref, double dX, double dY, double z, FFilter filter, FChin chin,
                   FUpper upper) {
  // For z below 1.5 the index runs from 0 to 250 inclusive, so filter must answer for 250 too.
  // Halfway, z = 0.75 gives 125.5 and so entry 125.
  const int idx = static_cast<int>(Trunc(z / kMaskReach * 250.0 + 0.5));
  // dHNorm is the reference's own offset from the centre plus 1.5 half-widths, which is more than
  // the largest |dX - dRx| within reach, so h stays within 0 to 100.
  const int h = static_cast<int>(Trunc(std::fabs(dX - ref.dRx) / ref.dHNorm * 100.0 + 0.5));
  double weight = filter(idx) * chin(h);
  // Image y grows downward, so a negative difference means above the reference. The factor begins
  // at upper(0), which is 1, so the weight does not jump at the reference height.
  if (dY - ref.dRy < 0.0) weight *= upper(static_cast<int>(Trunc(0.5 - (dY - ref.dRy) / ref.dVNorm * 100.0)));
  return weight;
}

}  // namespace

// ---- setting -------------------------------------------------------------------

bool CFaceThinningSetting::IsEqual(const CBaseTaskInfo* pOther) const {
  // A task info of another type makes the cast null and counts as unequal.
  const auto* pFTSetting = dynamic_cast<const CFaceThinningSetting*>(pOther);
  _ChkPtrRtnEx_(pFTSetting, false);
  return SameFacePoints(mapEffectSetting, pFTSetting->mapEffectSetting,
                        [](const FeaturePoints& a, const FeaturePoints& b) {
                          return SameValuesAs<settingfields::FaceThinningPoints>(a, b);
                        });
}

// ---- frame ---------------------------------------------------------------------

CFaceThinning::CFaceThinning() : CBaseEffect(1, 0) {}

// Turns pt about center. Both differences are taken before out is written, so out may be pt
// itself.
HRESULT CFaceThinning::GetRotatePt(double dCos, double dSin, const PointD& pt, const PointD& center, PointD& out) {
  const double dx = pt.x - center.x, dy = pt.y - center.y;
  out.x = dx * dCos - dy * dSin + center.x;
  out.y = dx * dSin + dy * dCos + center.y;
  return S_OK;
}

// Gives the squared, axis-scaled distance: 0 at the centre and 1 on the ellipse. No root is taken,
// so the limit of 1.5 lies about 1.22 half-axes out, inside the 1.5 half-axes used for the
// rectangle. The angle does not enter; callers must first turn the point into the frame with
// GetRotatePt.
double CFaceThinning::GetEllipseDis(double, const PointD& center, double a, double b, double x, double y) {
  const double u = (x - center.x) / a, v = (y - center.y) / b;
  return u * u + v * v;
}

// Turns the four corners and returns the upright box around them. The infinite start values let
// the first corner set all four limits.
HRESULT CFaceThinning::UpdateEllipseROI(tagVxRECT rect, const PointD& center, double dCos, double dSin,
                                        tagVxRECT& out) {
  double lo[2] = {INFINITY, INFINITY}, hi[2] = {-INFINITY, -INFINITY};
  for (int64_t x : {rect.left, rect.right})
    for (int64_t y : {rect.top, rect.bottom}) {
      PointD p;
      GetRotatePt(dCos, dSin, PointD{static_cast<double>(x), static_cast<double>(y)}, center, p);
      lo[0] = std::min(lo[0], p.x);
      lo[1] = std::min(lo[1], p.y);
      hi[0] = std::max(hi[0], p.x);
      hi[1] = std::max(hi[1], p.y);
    }
  out.left = Trunc(lo[0] + 0.5);
  out.top = Trunc(lo[1] + 0.5);
  out.right = Trunc(hi[0] + 0.5);
  out.bottom = Trunc(hi[1] + 0.5);
  return S_OK;
}

FaceThinningFrame CFaceThinning::ComputeFrame(const Eye& lEye, const Eye& rEye, const Mouth& mouth,
                                              const FaceOutline& outline) {
  FaceThinningFrame f;
  const PointD& pl = lEye.left;
  const PointD& pr = rEye.right;
  // The angle that levels the eye line when pl is left of pr. For pl = (100, 130) and pr = (180,
  // 70) the distance is 100, the sine 0.6 and the cosine 0.8; about the centre (140, 100) pl turns
  // to (90, 100), level with the centre. Equal corners give 0 / 0, a NaN that bFinite catches
  // below.
  f.dTheta = std::asin((pl.y - pr.y) / Distance(pl, pr));
  f.dCos = std::cos(f.dTheta);
  f.dSin = std::sin(f.dTheta);
  const PointD c{(pl.x + pr.x) / 2.0, (pl.y + pr.y) / 2.0};
  f.dCenterX = c.x;
  f.dCenterY = c.y;
  // The farther ear sets the half-width, so on a turned head the ellipse still takes in both ear
  // tops sideways.
  f.dA = std::max(Distance(c, outline.rEar.top), Distance(c, outline.lEar.top));
  f.dB = Distance(c, outline.chin);
  // Coinciding eye corners, or an ear or chin on the centre, leave no frame
  // to divide by.
  f.bFinite = std::isfinite(f.dTheta) && std::isfinite(c.x) && std::isfinite(c.y) && std::isfinite(f.dA) &&
              std::isfinite(f.dB) && f.dA > 0.0 && f.dB > 0.0;
  // GenerateLiquifyFilter and Query_FaceThinningPoint test bUsable alone, so its initial value has
  // to be false for this return to reject the face.
  if (!f.bFinite) return f;
  auto z = [&](const PointD& p) {
    PointD r;
    GetRotatePt(f.dCos, f.dSin, p, c, r);
    return GetEllipseDis(f.dTheta, c, f.dA, f.dB, r.x, r.y);
  };
  // The largest distance among the outer eye corners, the mouth corners and the lower lip marks
  // the zone that must stay still. A face with one of them outside the ellipse is unusable.
  f.dFeatureExtent = std::max({0.0, z(pl), z(pr), z(mouth.left), z(mouth.right), z(mouth.bottomlip2)});
  f.bUsable = f.dFeatureExtent <= 1.0;
  // The extra 0.01 is about 1.67 table steps, more than the half step that rounding can add. The
  // index of the outermost feature therefore stays below dInner, and its weight is exactly 0.
  const double e = (f.dFeatureExtent + 0.01) / kMaskReach;
  f.dInner = e * 250.0;
  // Places the peak between the still zone and the reach. A feature extent of 0.74 gives e = 0.5,
  // so dInner is 125 and dTransition is 175.
  f.dTransition = ((1.0 - e) * kPeakShare + e) * 250.0;
  const tagVxRECT frame{Trunc(c.x - kMaskReach * f.dA + 0.5), Trunc(c.y - kMaskReach * f.dB + 0.5),
                        Trunc(c.x + kMaskReach * f.dA + 0.5), Trunc(c.y + kMaskReach * f.dB + 0.5)};
  // These are the image-to-frame cosine and sine, though the box is wanted in the image. That
  // works because the rectangle is centred on c: turning it either way gives the same upright box,
  // up to rounding. The box is not yet limited to the picture.
  UpdateEllipseROI(frame, c, f.dCos, f.dSin, f.rectFaceMask);
  return f;
}

FaceThinningReference CFaceThinning::ComputeReference(const FaceOutline& outline, const Mouth& mouth,
                                                      double dCenterX, double dCenterY, double dA, double dB,
                                                      double dTheta) {
  FaceThinningReference ref;
  const PointD c{dCenterX, dCenterY};
  PointD r;
  // The chin's horizontal position at the upper lip's height.
  GetRotatePt(std::cos(dTheta), std::sin(dTheta), PointD{outline.chin.x, mouth.toplip1.y}, c, r);
  ref.dRx = r.x;
  ref.dRy = r.y;
  // Both norms add the 1.5 half-axes to the reference's distance from the centre, which keeps the
  // table indexes in FrameWeight from passing 100. They are above zero because a usable frame has
  // positive axes.
  ref.dHNorm = std::fabs(r.x - c.x) + kMaskReach * dA;
  ref.dVNorm = kMaskReach * dB + std::fabs(r.y - c.y);
  // The fade along the picture's edges is 0.3 half-widths wide, so 60 pixels for dA = 200.
  ref.dBand = 0.2 * kMaskReach * dA;
  return ref;
}

double CFaceThinning::FilterValue(int i, double dInner, double dTransition) {
  // Entries inside the still zone are 0, which keeps the eyes and mouth in place.
  if (dInner > i) return 0.0;
  // Reads the falling profile backwards to make the rise, stretched so that the still zone's edge
  // lands on 250. With dInner = 125 and dTransition = 175, entry 125 reads 175 + 50 * 1.5 = 250,
  // and entries near 175 read close to 175, so both branches meet at the peak.
  if (dTransition > i) return CEyeEnlarge::Profile(dTransition + (dTransition - i) * kRiseRatio);
  return CEyeEnlarge::Profile(i);
}

double CFaceThinning::UpperFaceValue(int i) {
  // Falls from 1 at the reference height to 0 at index 100. The cube makes it drop quickly: index
  // 50 already leaves just 0.125.
  const double t = (100 - i) / 100.0;
  return t * t * t;
}

double CFaceThinning::ChinValue(int i) {
  // Weakens the warp near the chin's vertical line without stopping it: index 0 gives about 0.39,
  // index 30 about 0.79 and index 50 about 0.996.
  const double t = i / 100.0;
  return 1.0 - std::exp(-40.0 * t * t * t - 0.5);
}

double CFaceThinning::BorderFactor(double x, double y, double dBand, int nImgWidth, int nImgHeight) {
  double f = 1.0;
  // The nearest edge decides, since the smallest ratio is kept rather than a product. With a band
  // of 60, x = 15 gives 0.25. The right and bottom sides subtract one more so that the last column
  // and row reach 0, as x = 0 and y = 0 do; edge pixels thus stay put.
  if (dBand > x) f = std::min(f, x / dBand);
  if (dBand > y) f = std::min(f, y / dBand);
  if (dBand > nImgWidth - x) f = std::min(f, (nImgWidth - x - 1) / dBand);
  if (dBand > nImgHeight - y) f = std::min(f, (nImgHeight - y - 1) / dBand);
  // Mask pixels outside the image (the rectangle is not clamped) weigh 0.
  return std::max(f, 0.0);
}

// ---- render data ---------------------------------------------------------------

HRESULT CFaceThinning::GenerateLiquifyFilter(const Eye& lEye, const Eye& rEye, const FaceOutline& outline,
                                             const Mouth& mouth, SingleFaceThinningTaskData& FTTaskData) const {
  // Stores the frame and fills the three tables. An unusable face returns before FTTaskData is
  // touched, so earlier contents remain. Tables that already exist are refilled in place.
  const FaceThinningFrame f = ComputeFrame(lEye, rEye, mouth, outline);
  if (!f.bUsable) return VX_E_FACE_UNUSABLE;
  FTTaskData.dCenterX = f.dCenterX;
  FTTaskData.dCenterY = f.dCenterY;
  FTTaskData.dA = f.dA;
  FTTaskData.dB = f.dB;
  FTTaskData.dTheta = f.dTheta;
  FTTaskData.dFeatureExtent = f.dFeatureExtent;
  FTTaskData.rectFaceMask = f.rectFaceMask;
  // A table that cannot be allocated stays null, which GenerateFaceMask
  // reports.
  if (!FTTaskData.pdFilter) FTTaskData.pdFilter = new (std::nothrow) double[kFilterSize];
  if (FTTaskData.pdFilter)
    for (int i = 0; i < kFilterSize; ++i) FTTaskData.pdFilter[i] = FilterValue(i, f.dInner, f.dTransition);
  if (!FTTaskData.pdUpperFaceProtect) FTTaskData.pdUpperFaceProtect = new (std::nothrow) double[kProtectSize];
  if (!FTTaskData.pdChinProtect) FTTaskData.pdChinProtect = new (std::nothrow) double[kProtectSize];
  for (int i = 0; i < kProtectSize; ++i) {
    if (FTTaskData.pdUpperFaceProtect) FTTaskData.pdUpperFaceProtect[i] = UpperFaceValue(i);
    if (FTTaskData.pdChinProtect) FTTaskData.pdChinProtect[i] = ChinValue(i);
  }
  return S_OK;
}

// Needs the frame and tables that GenerateLiquifyFilter stored. It narrows rectFaceMask in the
// task data itself, because the renderer and UpdateFeaturePoints later index the mask by that
// rectangle; the rectangle and the mask must change together.
HRESULT CFaceThinning::GenerateFaceMask(const FaceOutline& outline, const Mouth& mouth,
                                        SingleFaceThinningTaskData& FTTaskData, int nImgWidth, int nImgHeight) const {
  _ChkPtrRtn_(FTTaskData.pdFilter);
  _ChkPtrRtn_(FTTaskData.pdUpperFaceProtect);
  _ChkPtrRtn_(FTTaskData.pdChinProtect);
  // Mask pixels outside the picture weigh 0 (BorderFactor), and points
  // outside the mask do not move: the mask is kept only where the face's
  // rectangle meets the picture, so that its memory is bounded by the
  // picture whatever the face points are.
  tagVxRECT& rect = FTTaskData.rectFaceMask;
  rect.left = std::clamp<int64_t>(rect.left, 0, std::max(nImgWidth, 0));
  rect.top = std::clamp<int64_t>(rect.top, 0, std::max(nImgHeight, 0));
  // The lower limit is the clamped left edge, so the width cannot be negative, and the max keeps
  // the clamp's limits in order. In a picture 200 wide, -40 to 260 becomes 0 to 200, while 250 to
  // 300 becomes the empty 200 to 200.
  rect.right = std::clamp<int64_t>(rect.right, rect.left, std::max<int64_t>(nImgWidth, rect.left));
  rect.bottom = std::clamp<int64_t>(rect.bottom, rect.top, std::max<int64_t>(nImgHeight, rect.top));
  const int64_t nMaskWidth = rect.right - rect.left;
  const int64_t nMaskHeight = rect.bottom - rect.top;
  // The pointer is cleared at once, so that a skipped or failed allocation leaves null for the
  // check below and not the freed mask.
  delete[] FTTaskData.pnWeightMask;
  FTTaskData.pnWeightMask = nullptr;
  // A mask the buffers cannot describe is an allocation that failed.
  if (nMaskWidth <= INT_MAX && nMaskHeight <= INT_MAX)
    FTTaskData.pnWeightMask = new (std::nothrow) unsigned short[static_cast<size_t>(nMaskWidth * nMaskHeight)];
  unsigned short* pMask = FTTaskData.pnWeightMask;
  _ChkPtrRtn_(pMask);
  // An array of zero elements still has a non-null address, so a face outside the picture passes
  // the check above and succeeds with an empty mask.
  if (nMaskWidth == 0 || nMaskHeight == 0) return S_OK;

  FaceMaskParam param;
  param.pTaskData = &FTTaskData;
  param.ref = ComputeReference(outline, mouth, FTTaskData.dCenterX, FTTaskData.dCenterY, FTTaskData.dA,
                               FTTaskData.dB, FTTaskData.dTheta);
  param.nImgWidth = nImgWidth;
  param.nImgHeight = nImgHeight;
  // Describes the mask as a one-channel image so that the stripe job can divide it. It serves as
  // source and destination alike, since the weights come from geometry and no source pixel is
  // read.
  tagPixelBuffer mask;
  mask.pBuffer = pMask;
  mask.nWidth = static_cast<int>(nMaskWidth);
  mask.nHeight = static_cast<int>(nMaskHeight);
  mask.nStride = static_cast<int>(nMaskWidth);
  mask.nChannelNumber = 1;
  const tagVxRECT whole{0, 0, nMaskWidth, nMaskHeight};
  // Both callables hold references to locals such as param and mask, so the work has to finish
  // before this call returns.
  return RunStripesOrInline(
      [&] {
        StripeJob<CFaceThinning, FaceMaskParam, true, unsigned short, unsigned short> job(
            this, &CFaceThinning::GenerateFaceMask_Accelerator_ROIProc, mask, mask, &param);
        const HRESULT hr = RunStripeJob(job);
        if (hr < 0) DebugMsg("[Assert] hr , Error! hr=%x", static_cast<unsigned>(hr));
        return hr;
      },
      [&] {
        return GenerateFaceMask_Accelerator_ROIProc(pMask, pMask, &param, whole, whole, mask.nStride, mask.nStride, 1,
                                                    1);
      });
}

// Computes the weights of one stripe. Rows and columns count from the mask's corner, and
// rectFaceMask brings them back to picture positions, so that rectangle must be the clamped one
// the mask was sized for. Stripes share the parameters read-only and write just their own rows and
// columns.
HRESULT CFaceThinning::GenerateFaceMask_Accelerator_ROIProc(const unsigned short*, unsigned short* pDst,
                                                            const FaceMaskParam* pParam, const tagVxRECT&,
                                                            const tagVxRECT& rcDst, int, int nDstStride, int,
                                                            int nDstStep) const {
  unsigned short* pMask = pDst;
  _ChkPtrRtn_(pMask);
  _ChkPtrRtn_(pParam);
  const SingleFaceThinningTaskData* pTaskData = pParam->pTaskData;
  _ChkPtrRtn_(pTaskData);
  _ChkPtrRtn_(pTaskData->pdFilter);
  _ChkPtrRtn_(pTaskData->pdUpperFaceProtect);
  _ChkPtrRtn_(pTaskData->pdChinProtect);
  const SingleFaceThinningTaskData& d = *pTaskData;
  const FaceThinningReference& ref = pParam->ref;
  const PointD c{d.dCenterX, d.dCenterY};
  const double dCos = std::cos(d.dTheta), dSin = std::sin(d.dTheta);
  for (int64_t row = rcDst.top; row < rcDst.bottom; ++row) {
    const int64_t y = d.rectFaceMask.top + row;
    unsigned short* pLine = pMask + row * nDstStride;
    for (int64_t col = rcDst.left; col < rcDst.right; ++col) {
      const int64_t x = d.rectFaceMask.left + col;
      PointD r;
      GetRotatePt(dCos, dSin, PointD{static_cast<double>(x), static_cast<double>(y)}, c, r);
      const double z = GetEllipseDis(d.dTheta, c, d.dA, d.dB, r.x, r.y);
      unsigned short value = 0;
      // This test also guards the table reads in FrameWeight, whose indexes stay within 0 to 250
      // and 0 to 100 only for points within reach.
      if (z < kMaskReach) {
        const double weight = FrameWeight(
            ref, r.x, r.y, z, [&](int i) { return d.pdFilter[i]; }, [&](int i) { return d.pdChinProtect[i]; },
            [&](int i) { return d.pdUpperFaceProtect[i]; });
        const double border = BorderFactor(static_cast<double>(x), static_cast<double>(y), ref.dBand,
                                           pParam->nImgWidth, pParam->nImgHeight);
        // The border, chin and upper factors do not exceed 1, so the product fits 16 bits as long
        // as the filter table stays within 0 to 1. The conversion cuts off the fraction.
        value = static_cast<unsigned short>(weight * border * 65535.0);
      }
      pLine[col * nDstStep] = value;
    }
  }
  return S_OK;
}

// ---- render --------------------------------------------------------------------

bool CFaceThinning::IsNoEffect(const CFaceThinningSetting* pSetting) {
  _ChkPtrRtnBOOL_(pSetting);
  return pSetting->IsNoEffect();
}

// Run once per stripe, so that WarpPixel can use the source and mask pointers without testing them
// for each pixel.
HRESULT CFaceThinning::CheckWarpStripe(const FaceWarpParam* pParam, const unsigned short* pDst) {
  _ChkPtrRtn_(pParam);
  const PIXEL* pSrc = pParam->pSrc ? pParam->pSrc->pBuffer : nullptr;
  _ChkPtrRtn_(pSrc);
  _ChkPtrRtn_(pDst);
  const unsigned short* pnWeightMask = pParam->pnWeightMask;
  _ChkPtrRtn_(pnWeightMask);
  return S_OK;
}

// Takes a picture position, which must lie inside rectMask; MakeWarpParam sees to that by clamping
// the render rectangle to the mask.
void CFaceThinning::WarpPixel(const FaceWarpParam& p, int64_t x, int64_t y, unsigned short* pDstPixel) {
  const tagVxRECT& m = p.rectMask;
  const unsigned short w = p.pnWeightMask[(y - m.top) * std::llabs(m.right - m.left) + (x - m.left)];
  // Unmoved pixels are copied, which avoids interpolation and leaves their values as they were.
  if (w == 0) {
    CopySourcePixel(*p.pSrc, p.inputROI, x, y, pDstPixel);
    return;
  }
  // The sample lies farther from the centre than the pixel, so the face draws inward. At amount 50
  // dScale is 0.25 / 65535; a pixel 100 to the right of the centre with the full weight 65535
  // reads from 125 to the right.
  SampleWarpedPixel(*p.pSrc, p.inputROI, x + (x - p.nCenterX) * w * p.dScale, y + (y - p.nCenterY) * w * p.dScale,
                    pDstPixel);
}

// Rows and columns count from the corner of rectRender, and pDst must point at that same corner.
// Adding the corner gives the picture position that WarpPixel expects.
HRESULT CFaceThinning::ApplyWarp_Acceleator_ROIProc(const unsigned short*, unsigned short* pDst,
                                                    const FaceWarpParam* pParam, const tagVxRECT&,
                                                    const tagVxRECT& rcDst, int, int nDstStride, int,
                                                    int nDstStep) const {
  const HRESULT hr = CheckWarpStripe(pParam, pDst);
  if (hr < 0) return hr;
  for (int64_t row = rcDst.top; row < rcDst.bottom; ++row)
    for (int64_t col = rcDst.left; col < rcDst.right; ++col)
      WarpPixel(*pParam, pParam->rectRender.left + col, pParam->rectRender.top + row,
                pDst + row * nDstStride + col * nDstStep);
  return S_OK;
}

namespace {

// Keeps the address of src and the mask pointer, not copies, so both must outlive the returned
// parameters.
FaceWarpParam MakeWarpParam(const tagPixelBuffer& src, const tagVxRECT& in, tagVxRECT rectRender, int nCenterX,
                            int nCenterY, double dScale, const unsigned short* pnWeightMask, tagVxRECT rectMask) {
  FaceWarpParam p;
  p.pSrc = &src;
  p.pnWeightMask = pnWeightMask;
  p.rectMask = rectMask;
  // The mask covers its own rectangle only.
  p.rectRender = ClampInto(rectRender, rectMask);
  p.inputROI = in;
  p.nCenterX = nCenterX;
  p.nCenterY = nCenterY;
  p.dScale = dScale;
  return p;
}

}  // namespace

// The unstriped path: one call of the plain routine over the whole render rectangle. An empty
// rectangle is a success and leaves the output untouched.
HRESULT CFaceThinning::m_fnApplyWarp(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst,
                                     const tagVxRECT& InputROIRect, const tagVxRECT& OutputROIRect, int, int,
                                     tagVxRECT rectRender, int nCenterX, int nCenterY, double dScale,
                                     const unsigned short* pnWeightMask, tagVxRECT rectMask) const {
  _ChkPtrRtn_(pixelBufferSrc.pBuffer);
  _ChkPtrRtn_(pixelBufferDst.pBuffer);
  _ChkPtrRtn_(pnWeightMask);
  const FaceWarpParam param =
      MakeWarpParam(pixelBufferSrc, InputROIRect, rectRender, nCenterX, nCenterY, dScale, pnWeightMask, rectMask);
  if (IsEmpty(param.rectRender)) return S_OK;
  // The view begins at the render rectangle, so the stripe routine can count from 0, 0;
  // OutputROIRect tells where the output buffer lies in the picture.
  tagPixelBuffer view = TargetView(pixelBufferDst, param.rectRender, OutputROIRect);
  const tagVxRECT whole{0, 0, view.nWidth, view.nHeight};
  return ApplyWarp_Acceleator_ROIProc(view.pBuffer, view.pBuffer, &param, whole, whole, view.nStride, view.nStride,
                                      4, 4);
}

HRESULT CFaceThinning::ApplyWarp(tagPixelBuffer inputBuffer, tagPixelBuffer outputBuffer,
                                 const tagVxRECT& InputROIRect, const tagVxRECT& OutputROIRect, int nSrcWidth,
                                 int nSrcHeight, const CSingleFaceThinningSetting* pftSetting,
                                 const SingleFaceThinningTaskData* pftTaskData) const {
  DebugMsg("INTERFACE: %s%s", "HRESULT CFaceThinning::ApplyWarp()", "() entry");
  _ChkPtrRtn_(pftSetting);
  _ChkPtrRtn_(pftTaskData);
  const tagVxRECT& mask = pftTaskData->rectFaceMask;
  // Limits the work to pixels that have both a weight and a place in the output. With no overlap
  // the edges cross, which the emptiness checks further on take care of.
  const tagVxRECT rectRender{std::max(mask.left, OutputROIRect.left), std::max(mask.top, OutputROIRect.top),
                             std::min(mask.right, OutputROIRect.right), std::min(mask.bottom, OutputROIRect.bottom)};
  // Joins the strength and the mask's 16-bit scale in one factor, so that the pixel loop
  // multiplies by the raw weight. Amount 100 at full weight moves the sample by half its distance
  // from the centre.
  const double dScale = pftSetting->nAmount * 0.005 / 65535.0;
  // UpdateFeaturePoints truncates the centre in the same way. The two must agree, or the points
  // would drift from the rendered picture.
  const int nCenterX = static_cast<int>(Trunc(pftTaskData->dCenterX));
  const int nCenterY = static_cast<int>(Trunc(pftTaskData->dCenterY));
  const HRESULT hr = RunStripesOrInline(
      [&] {
        const FaceWarpParam param = MakeWarpParam(inputBuffer, InputROIRect, rectRender, nCenterX, nCenterY, dScale,
                                                  pftTaskData->pnWeightMask, mask);
        if (IsEmpty(param.rectRender)) return S_OK;
        _ChkPtrRtn_(outputBuffer.pBuffer);
        tagPixelBuffer view = TargetView(outputBuffer, param.rectRender, OutputROIRect);
        // The SSE4.1 form may run only where the processor supports it, so the choice is made here
        // at run time; both forms take the same parameters.
        auto fn = RetouchModuleInfo::UseSSE41() ? &CFaceThinning::ApplyWarp_Acceleator_ROIProc_SSE41
                                                : &CFaceThinning::ApplyWarp_Acceleator_ROIProc;
        StripeJob<CFaceThinning, FaceWarpParam, true, unsigned short, unsigned short> job(this, fn, view, view,
                                                                                           &param);
        HRESULT hrJob = RunStripeJob(job);
        if (hrJob < 0) DebugMsg("[Assert] hr , Error! hr=%x", static_cast<unsigned>(hrJob));
        return hrJob;
      },
      [&] {
        return m_fnApplyWarp(inputBuffer, outputBuffer, InputROIRect, OutputROIRect, nSrcWidth, nSrcHeight,
                             rectRender, nCenterX, nCenterY, dScale, pftTaskData->pnWeightMask, mask);
      });
  if (hr >= 0) DebugMsg("INTERFACE: %s%s", "HRESULT CFaceThinning::ApplyWarp()", "() end");
  return hr;
}

// Checks the pointers, skips faces outside the output, and otherwise passes the work to ApplyWarp.
HRESULT CFaceThinning::ApplyEffect(tagPixelBuffer inputBuffer, tagPixelBuffer outputBuffer,
                                   const tagVxRECT& InputROIRect, const tagVxRECT& OutputROIRect, int nSrcWidth,
                                   int nSrcHeight, const CSingleFaceThinningSetting* pSingleEffectSetting,
                                   const SingleFaceThinningTaskData* pSingleTaskData) const {
  DebugMsg("INTERFACE: %s%s", "HRESULT CFaceThinning::ApplyEffect()", "() entry");
  _ChkPtrRtn_(inputBuffer.pBuffer);
  _ChkPtrRtn_(outputBuffer.pBuffer);
  _ChkPtrRtn_(pSingleEffectSetting);
  _ChkPtrRtn_(pSingleTaskData);
  // S_FALSE says that nothing was written to the output. It is not negative, so a caller testing
  // for hr < 0 will not notice it and must compare if it needs the pixels filled.
  if (!Overlaps(OutputROIRect, pSingleTaskData->rectFaceMask)) {
    DebugMsg("INTERFACE: %s%s", "HRESULT CFaceThinning::ApplyEffect()", "() end");
    return S_FALSE;
  }
  const HRESULT hr = ApplyWarp(inputBuffer, outputBuffer, InputROIRect, OutputROIRect, nSrcWidth, nSrcHeight,
                               pSingleEffectSetting, pSingleTaskData);
  if (hr < 0) {
    DebugMsg("[Assert] ApplyWarp(inputBuffer, outputBuffer, InputROIRect, OutputROIRect, nSrcWidth, nSrcHeight, "
             "pSingleEffectSetting, pSingleTaskData) , Error! hr=%x",
             static_cast<unsigned>(hr));
    return hr;
  }
  DebugMsg("INTERFACE: %s%s", "HRESULT CFaceThinning::ApplyEffect()", "() end");
  return S_OK;
}

// ---- point mapping -------------------------------------------------------------

HRESULT CFaceThinning::Query_FaceThinningPoint(int nWidth, int nHeight, const Eye& lEye, const Eye& rEye,
                                               const Mouth& mouth, const FaceOutline& outline, int nAmount,
                                               const PointD& Pt_in, PointD& Pt_out) {
  // Set first so that each early return, failures included, leaves the input position in Pt_out.
  // ScanFaceBorder depends on this, as it ignores the result code.
  Pt_out = Pt_in;
  if (nAmount < 1) return S_FALSE;
  const FaceThinningFrame f = ComputeFrame(lEye, rEye, mouth, outline);
  if (!f.bUsable) return E_INVALIDARG;
  // The same limits that GenerateFaceMask applies, so a point counts as inside exactly where the
  // mask would have a pixel. The width and height must not be negative.
  const tagVxRECT box{std::clamp<int64_t>(f.rectFaceMask.left, 0, nWidth),
                      std::clamp<int64_t>(f.rectFaceMask.top, 0, nHeight),
                      std::clamp<int64_t>(f.rectFaceMask.right, 0, nWidth),
                      std::clamp<int64_t>(f.rectFaceMask.bottom, 0, nHeight)};
  if (Pt_in.x < box.left || Pt_in.x >= box.right || Pt_in.y < box.top || Pt_in.y >= box.bottom) return S_OK;
  const PointD c{f.dCenterX, f.dCenterY};
  PointD r;
  GetRotatePt(f.dCos, f.dSin, Pt_in, c, r);
  const double z = GetEllipseDis(f.dTheta, c, f.dA, f.dB, r.x, r.y);
  if (z > kMaskReach) return S_OK;
  const int64_t zi = Trunc(z / kMaskReach * 250.0 + 0.5);
  // The same comparison as the first one in FilterValue: the weight would be 0, so the rest can be
  // skipped.
  if (f.dInner > zi) return S_OK;
  const FaceThinningReference ref = ComputeReference(outline, mouth, f.dCenterX, f.dCenterY, f.dA, f.dB, f.dTheta);
  // Evaluates the curves directly where the mask uses tables, and at the exact point, without
  // cutting the weight to 16 bits. Results can therefore differ slightly from the rendered warp.
  const double weight =
      FrameWeight(
          ref, r.x, r.y, z, [&](int i) { return FilterValue(i, f.dInner, f.dTransition); }, &ChinValue,
          &UpperFaceValue) *
      BorderFactor(Pt_in.x, Pt_in.y, ref.dBand, nWidth, nHeight);
  // Gives the place the render samples for this output point, not where a feature moves to. Amount
  // 50 and weight 0.8 give k = 0.2, so a point 100 pixels from the centre maps to 120.
  const double k = nAmount * 0.005 * weight;
  Pt_out.x = Pt_in.x + (Pt_in.x - c.x) * k;
  Pt_out.y = Pt_in.y + (Pt_in.y - c.y) * k;
  return S_OK;
}

// Moves one feature point with the picture, using the weight of the pixel it falls in. Points
// outside the mask stay where they are.
HRESULT CFaceThinning::m_fnUpdateFeaturePts(int nCenterX, int nCenterY, const unsigned short* pnWeightMask,
                                            tagVxRECT rectMask, double dScale, const PointD& ptIn, PointD& ptOut) {
  const int64_t x = Trunc(ptIn.x), y = Trunc(ptIn.y);
  const bool bInside = x >= rectMask.left && x < rectMask.right && y >= rectMask.top && y < rectMask.bottom;
  // Without a mask (its allocation failed) nothing is known to move.
  if (!bInside || !pnWeightMask) {
    ptOut = ptIn;
    return S_OK;
  }
  const unsigned short m =
      pnWeightMask[(y - rectMask.top) * std::llabs(rectMask.right - rectMask.left) + (x - rectMask.left)];
  // The sign is opposite to WarpPixel's: the render fetches from farther out, so the content
  // itself moves in. With amount 50 and full weight, a point 100 from the centre goes to 75. The
  // weight is taken at the old position, so this approximates the inverse of the warp.
  ptOut = PointD{ptIn.x - (ptIn.x - nCenterX) * m * dScale, ptIn.y - (ptIn.y - nCenterY) * m * dScale};
  return S_OK;
}

HRESULT CFaceThinning::UpdateFeaturePoints(const CSingleFaceThinningSetting* pEffectSetting,
                                           const SingleFaceThinningTaskData* pSingleTaskData,
                                           FaceOutline& outline) const {
  _ChkPtrRtn_(pEffectSetting);
  _ChkPtrRtn_(pEffectSetting->pFaceFPts);
  _ChkPtrRtn_(pSingleTaskData);
  const double dScale = pEffectSetting->nAmount * 0.005 / 65535.0;
  const int cx = static_cast<int>(Trunc(pSingleTaskData->dCenterX));
  const int cy = static_cast<int>(Trunc(pSingleTaskData->dCenterY));
  // Read every point before writing any: the output may be the input.
  const FaceOutline in = pEffectSetting->pFaceFPts->faceOutline;
  // Starts as a copy, so fields of the outline that are not listed below pass through from the
  // setting unchanged. Whatever outline held on entry is replaced.
  FaceOutline out = in;
  const std::pair<const PointD*, PointD*> points[] = {
      {&in.chin, &out.chin},           {&in.left1, &out.left1},         {&in.left2, &out.left2},
      {&in.right1, &out.right1},       {&in.right2, &out.right2},       {&in.lEar.top, &out.lEar.top},
      {&in.lEar.bottom, &out.lEar.bottom}, {&in.rEar.top, &out.rEar.top}, {&in.rEar.bottom, &out.rEar.bottom}};
  for (const auto& p : points)
    m_fnUpdateFeaturePts(cx, cy, pSingleTaskData->pnWeightMask, pSingleTaskData->rectFaceMask, dScale, *p.first,
                         *p.second);
  outline = out;
  return S_OK;
}

// Moves a single point held by the caller: pt gives the starting position and receives the result,
// while the strength comes from the setting.
HRESULT CFaceThinning::UpdateFeaturePoints(const CSingleFaceThinningSetting* pEffectSetting,
                                           const SingleFaceThinningTaskData* pSingleTaskData, PointD& pt) const {
  _ChkPtrRtn_(pEffectSetting);
  _ChkPtrRtn_(pEffectSetting->pFaceFPts);
  _ChkPtrRtn_(pSingleTaskData);
  const double dScale = pEffectSetting->nAmount * 0.005 / 65535.0;
  const PointD in = pt;
  return m_fnUpdateFeaturePts(static_cast<int>(Trunc(pSingleTaskData->dCenterX)),
                              static_cast<int>(Trunc(pSingleTaskData->dCenterY)), pSingleTaskData->pnWeightMask,
                              pSingleTaskData->rectFaceMask, dScale, in, pt);
}

// Returns the rectangle before it is limited to the picture, so its edges can be negative or lie
// beyond the width and height.
tagVxRECT CFaceThinning::CalWarpArea(const Eye& lEye, const Eye& rEye, const Mouth& mouth,
                                     const FaceOutline& outline) {
  return ComputeFrame(lEye, rEye, mouth, outline).rectFaceMask;
}

// ---- bound rectangle -----------------------------------------------------------

namespace {

// Widens pRect by where the render takes each border point from (every
// result of the query, unchanged points included).
template <class FPoint>
HRESULT ScanFaceBorder(int nFirst, int nEnd, FPoint point, int nWidth, int nHeight,
                       const CSingleFaceThinningSetting& SFTSetting, double* pRect) {
  _ChkPtrRtn_(SFTSetting.pFaceFPts);
  const FeaturePoints& fp = *SFTSetting.pFaceFPts;
  ScanBorder(nFirst, nEnd, point,
             [&](const PointD& in) {
               PointD out;
               // The result code can be dropped because out holds the input point even when the
               // face is unusable or the amount is below 1; such points just count as unmoved.
               CFaceThinning::Query_FaceThinningPoint(nWidth, nHeight, fp.lEye, fp.rEye, fp.mouth, fp.faceOutline,
                                                      SFTSetting.nAmount, in, out);
               return out;
             },
             pRect);
  return S_OK;
}

}  // namespace

HRESULT CFaceThinning::m_fnCalculateWarpRect_row(int nFirst, int nEnd, int nY, int nWidth, int nHeight,
                                                 const CSingleFaceThinningSetting& SFTSetting,
                                                 double* pRect) const {
  return ScanFaceBorder(nFirst, nEnd, [nY](int x) { return RowPoint(x, nY); }, nWidth, nHeight, SFTSetting, pRect);
}

HRESULT CFaceThinning::m_fnCalculateWarpRect_col(int nFirst, int nEnd, int nX, int nWidth, int nHeight,
                                                 const CSingleFaceThinningSetting& SFTSetting,
                                                 double* pRect) const {
  return ScanFaceBorder(nFirst, nEnd, [nX](int y) { return ColumnPoint(y, nX); }, nWidth, nHeight, SFTSetting,
                        pRect);
}

// Finds the source area needed to render rectROI: the positions that its edge points sample from
// widen the rectangle. Just the four edges are scanned, so the cost follows the perimeter, and the
// result relies on the farthest samples showing up there.
HRESULT CFaceThinning::GetBoundRect(int nWidth, int nHeight, tagVxRECT rectROI, tagVxRECT& boundROI,
                                    const CFaceThinningSetting* pSetting) const {
  _ChkPtrRtn_(pSetting);
  boundROI = rectROI;
  // With the whole picture requested there is nothing left to add, so the scan is skipped.
  if (rectROI.left == 0 && rectROI.top == 0 && rectROI.right == nWidth && rectROI.bottom == nHeight) return S_OK;
  double rect[4];
  StartBound(rectROI, rect);
  const int l = static_cast<int>(rectROI.left), t = static_cast<int>(rectROI.top);
  const int r = static_cast<int>(rectROI.right), b = static_cast<int>(rectROI.bottom);
  // The faces widen one shared rectangle, but each scan runs along the edges of the requested one,
  // so the order of the faces does not matter. The right and bottom lines lie at r and b, one past
  // the last pixel.
  for (const auto& face : pSetting->mapEffectSetting) {
    m_fnCalculateWarpRect_row(l, r, t, nWidth, nHeight, face.second, rect);
    m_fnCalculateWarpRect_row(l, r, b, nWidth, nHeight, face.second, rect);
    m_fnCalculateWarpRect_col(t, b, l, nWidth, nHeight, face.second, rect);
    m_fnCalculateWarpRect_col(t, b, r, nWidth, nHeight, face.second, rect);
  }
  boundROI = FinishBound(rect, nWidth, nHeight);
  return S_OK;
}
