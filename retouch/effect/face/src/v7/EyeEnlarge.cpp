/*
 * Enlarges eyes by an inverse warp: each output pixel in a circle around an eye samples the source
 * nearer the eye's centre. SetBloatInfo derives circle and rectangle, GenerateWarpMask stores a
 * 16-bit weight per pixel, and ApplyEyeEnlarge then renders the left and the right eye through
 * ApplyBloat, in stripes or inline. The masks must be filled before rendering and match the
 * rectangles kept in the task data. The point functions follow the same falloff curve without a
 * mask: the query maps an output point to its source, UpdateFeaturePoints searches the other way,
 * and GetBoundRect uses the query to find which source area a region needs.
 */
#include "retouch/effect/face/v7/EyeEnlarge.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>

#include "FaceWarp.h"
#include "imaging/effect/StripeJob.h"
#include "retouch/common/ImageInterpolation.h"
#include "imaging/common/RetouchAssert.h"
#include "retouch/common/RetouchModuleInfo.h"
#include "retouch/vocabulary/TaskInfo.h"

namespace {

constexpr double kPi = 3.141592654;
// The largest weight, reached at the centre. Multiplied by dStrength it gives the pull towards the
// centre: at amount 50, 26214 * 0.5 / 65535 is 0.2.
constexpr double kWeightScale = 26214.0;  // 0.4 * 65535

}  // namespace

// ---- setting -------------------------------------------------------------------

bool CEyeEnlargeSetting::IsEqual(const CBaseTaskInfo* pOther) const {
  // Only an eye-enlarge setting is read as one: another class's task holds
  // no face map, so it is answered as a missing one.
  const auto* pEESetting = dynamic_cast<const CEyeEnlargeSetting*>(pOther);
  _ChkPtrRtnEx_(pEESetting, false);
  // The predicate looks at the two eyes alone, so points that moved elsewhere on the face do not
  // count as a difference here.
  return SameFacePoints(mapEffectSetting, pEESetting->mapEffectSetting, [](const FeaturePoints& a, const FeaturePoints& b) {
    return a.lEye == b.lEye && a.rEye == b.rEye;
  });
}

// ---- weights -------------------------------------------------------------------

double CEyeEnlarge::Profile(double s) {
  // s is a squared distance, so its root makes the falloff follow the distance itself. The curve
  // is 1 at s = 0, about 0.62 halfway out (0.5 to the power 0.7) and 0 at s = kProfileSize; s must
  // stay within that range.
  return std::pow((std::cos(std::sqrt(s / kProfileSize) * kPi) + 1.0) * 0.5, 0.7);
}

CEyeEnlarge::CEyeEnlarge() : CBaseEffect(1, 0) {
  // Tabulated once so that the mask loop needs no cos or pow per pixel. The static query functions
  // have no object to read the table from and call Profile directly.
  for (int i = 0; i < kProfileSize; ++i) m_dProfile[i] = Profile(i);
}

// The line between the eye's corners is the diameter of the circle. Corners (100, 50) and (140,
// 50) give centre (120, 50), radius 20 and, in a large enough picture, the rectangle 99, 29, 141,
// 71, whose right and bottom are exclusive.
HRESULT CEyeEnlarge::SetBloatInfo(int nAmount, const Eye& eye, tagVxRECT& rectWarp, BloatWarpInfo& bloat,
                                  int nImgWidth, int nImgHeight) const {
  bloat.dCenterX = (eye.left.x + eye.right.x) / 2.0;
  bloat.dCenterY = (eye.left.y + eye.right.y) / 2.0;
  bloat.dRadius = std::hypot(eye.left.x - eye.right.x, eye.left.y - eye.right.y) / 2.0;
  // The division by 65535 undoes the 16-bit scale of the weights, so weight times strength is a
  // plain fraction of the distance to the centre.
  bloat.dStrength = nAmount / 100.0 / 65535.0;
  const double r = bloat.dRadius;
  // The extra pixel on each side makes up for truncation. Clamping both edges to the picture
  // leaves an empty rectangle for an eye that lies wholly outside it.
  rectWarp.left = std::clamp<int64_t>(Trunc(bloat.dCenterX - r) - 1, 0, nImgWidth);
  rectWarp.top = std::clamp<int64_t>(Trunc(bloat.dCenterY - r) - 1, 0, nImgHeight);
  rectWarp.right = std::clamp<int64_t>(Trunc(bloat.dCenterX + r) + 1, 0, nImgWidth);
  rectWarp.bottom = std::clamp<int64_t>(Trunc(bloat.dCenterY + r) + 1, 0, nImgHeight);
  return S_OK;
}

// The rectangles in pTaskData must be set beforehand, and each mask must hold width times height
// zeroed entries, because the fill writes only the pixels it weights. The amount plays no part in
// the weights; it enters at render time through dStrength.
HRESULT CEyeEnlarge::GenerateWarpMask(const CSingleFaceEyeEnlargeSetting*, SingleFaceEyeEnlargeTaskData* pTaskData,
                                      const BloatWarpInfo& left, const BloatWarpInfo& right, int nImgWidth,
                                      int nImgHeight) const {
  _ChkPtrRtn_(pTaskData);
  const tagVxRECT& rcL = pTaskData->rectLEyeWarpArea;
  const tagVxRECT& rcR = pTaskData->rectREyeWarpArea;
  _ChkHrNoRtn_(m_fnCalWarpVector(pTaskData->pLEyeWarpWeightMask, rcL, static_cast<int>(rcL.right - rcL.left),
                                 static_cast<int>(rcL.bottom - rcL.top), left, nImgWidth, nImgHeight));
  _ChkHrNoRtn_(m_fnCalWarpVector(pTaskData->pREyeWarpWeightMask, rcR, static_cast<int>(rcR.right - rcR.left),
                                 static_cast<int>(rcR.bottom - rcR.top), right, nImgWidth, nImgHeight));
  return S_OK;
}

HRESULT CEyeEnlarge::m_fnCalWarpVector(unsigned short* pMask, tagVxRECT rect, int nMaskWidth, int nMaskHeight,
                                       const BloatWarpInfo& bloat, int, int) const {
  _ChkPtrRtn_(pMask);
  // A zero radius weights nothing; the caller's zeroing stands.
  if (bloat.dRadius <= 0.0 || nMaskWidth <= 0 || nMaskHeight <= 0) return S_OK;
  EyeWarpMaskParam param;
  param.rect = rect;
  // BloatPixel rounds the centre with the same function. The two must agree, or the weights would
  // peak at a different pixel from the one the samples are drawn to.
  param.nCenterX = RoundedCentre(bloat.dCenterX);
  param.nCenterY = RoundedCentre(bloat.dCenterY);
  param.dRadius2 = bloat.dRadius * bloat.dRadius;
  // Squaring a tiny radius can underflow to zero, and the stripes divide by this value. Written as
  // a negated test, it also turns away a NaN radius.
  if (!(param.dRadius2 > 0.0)) return S_OK;
  tagPixelBuffer mask;
  mask.pBuffer = pMask;
  mask.nWidth = nMaskWidth;
  mask.nHeight = nMaskHeight;
  // The rows are packed without padding; BloatPixel relies on this when it works out its index
  // from the rectangle's width.
  mask.nStride = nMaskWidth;
  mask.nChannelNumber = 1;
  const tagVxRECT whole{0, 0, nMaskWidth, nMaskHeight};
  return RunStripesOrInline(
      [&] {
        // The lane form is taken only below kLaneRadius. Wider circles go to the plain form, which
        // holds distances in 64 bits and squares in double.
        auto fn = RetouchModuleInfo::UseSSE41() && bloat.dRadius < kLaneRadius
                      ? &CEyeEnlarge::CalWarp_Accelerator_ROIProc_SSE41
                      : &CEyeEnlarge::CalWarp_Accelerator_ROIProc;
        StripeJob<CEyeEnlarge, EyeWarpMaskParam, true> job(this, fn, mask, mask, &param);
        HRESULT hr = RunStripeJob(job);
        if (hr < 0) DebugMsg("[Assert] hr , Error! hr=%x", static_cast<unsigned>(hr));
        return hr;
      },
      [&] { return CalWarp_Accelerator_ROIProc(pMask, pMask, &param, whole, whole, nMaskWidth, nMaskWidth, 1, 1); });
}

// rcDst is in mask coordinates, and pParam->rect supplies the offset to picture coordinates.
// Stripes write separate rows and only read the profile table, so they do not depend on each
// other's order.
HRESULT CEyeEnlarge::CalWarp_Accelerator_ROIProc(const unsigned short*, unsigned short* pDst,
                                                 const EyeWarpMaskParam* pParam, const tagVxRECT&,
                                                 const tagVxRECT& rcDst, int, int nDstStride, int,
                                                 int nDstStep) const {
  unsigned short* pMask = pDst;
  _ChkPtrRtn_(pMask);
  _ChkPtrRtn_(pParam);
  const double r2 = pParam->dRadius2;
  const int cxr = pParam->nCenterX, cyr = pParam->nCenterY;
  // Distances in 64 bits and their squares in double: an eye as wide as the
  // picture or more has a centre far from the pixels it weighs.
  for (int64_t row = rcDst.top; row < rcDst.bottom; ++row) {
    const double dy = static_cast<double>(pParam->rect.top + row - cyr);
    unsigned short* pLine = pMask + row * nDstStride;
    for (int64_t col = rcDst.left; col < rcDst.right; ++col) {
      const double dx = static_cast<double>(pParam->rect.left + col - cxr);
      // Scales the squared distance so that the radius falls on 250, and rounds to the nearest
      // entry. With radius 20, a pixel 10 from the centre gives 100 * 250 / 400 + 0.5 = 63.
      const int64_t index = Trunc((dx * dx + dy * dy) * 250.0 / r2 + 0.5);
      // Indexes past the table lie outside the falloff. Their entries keep the caller's zero,
      // which the render takes as a plain copy.
      if (index <= kProfileSize - 1)
        pLine[col * nDstStep] = static_cast<unsigned short>(m_dProfile[index] * kWeightScale);
    }
  }
  return S_OK;
}

// ---- render --------------------------------------------------------------------

void CEyeEnlarge::BloatPixel(const EyeBloatParam& p, int x, int y, unsigned short* pDstPixel) const {
  const tagVxRECT& warp = p.rectWarpArea;
  // The mask starts at the corner of the warp rectangle, so x and y must lie inside it;
  // MakeBloatParam clips the output region to make that hold.
  const unsigned short w = p.pMask[(y - warp.top) * (warp.right - warp.left) + (x - warp.left)];
  // An unweighted pixel is copied instead of sampled, so it passes through without interpolation.
  if (w == 0) {
    CopySourcePixel(*p.pSrc, p.inputROI, x, y, pDstPixel);
    return;
  }
  const double cxr = RoundedCentre(p.bloat.dCenterX);
  const double cyr = RoundedCentre(p.bloat.dCenterY);
  // The sample point moves towards the centre by the weighted share of the distance, which
  // magnifies the eye. With centre 120, x = 130, weight 13107 and amount 100 the share is 0.2, so
  // the sample is taken at 128.
  SampleWarpedPixel(*p.pSrc, p.inputROI, x + (cxr - x) * w * p.bloat.dStrength, y + (cyr - y) * w * p.bloat.dStrength,
                    pDstPixel);
}

// The source is reached through pParam and not through the stripe's own input pointer, because a
// warped sample may lie in rows outside the stripe. It must be a different buffer from the target,
// or later pixels would sample ones already warped.
HRESULT CEyeEnlarge::ApplyBloat_Accelerator_ROIProc(const unsigned short*, unsigned short* pDst,
                                                    const EyeBloatParam* pParam, const tagVxRECT&,
                                                    const tagVxRECT& rcDst, int, int nDstStride, int,
                                                    int nDstStep) const {
  _ChkPtrRtn_(pDst);
  _ChkPtrRtn_(pParam);
  const unsigned short* pMask = pParam->pMask;
  _ChkPtrRtn_(pMask);
  const tagPixelBuffer* pSrc = pParam->pSrc;
  _ChkPtrRtn_(pSrc);
  for (int64_t row = rcDst.top; row < rcDst.bottom; ++row)
    for (int64_t col = rcDst.left; col < rcDst.right; ++col)
      BloatPixel(*pParam, static_cast<int>(pParam->outputROI.left + col), static_cast<int>(pParam->outputROI.top + row),
                 pDst + row * nDstStride + col * nDstStep);
  return S_OK;
}

namespace {

// The result borrows src and pMask, so both must outlive each use of it.
EyeBloatParam MakeBloatParam(const tagPixelBuffer& src, const unsigned short* pMask, const tagVxRECT& warp,
                             const tagVxRECT& outputROI, const tagVxRECT& in, const tagVxRECT& out,
                             const BloatWarpInfo& bloat) {
  EyeBloatParam p;
  p.pSrc = &src;
  p.pMask = pMask;
  p.rectWarpArea = warp;
  // The masks cover their warp rectangle only: pixels outside it are not
  // read from the mask.
  p.outputROI = ClampInto(outputROI, warp);
  p.inputROI = in;
  p.outputROIRect = out;
  p.bloat = bloat;
  return p;
}

}  // namespace

// The single-call form of the render: it clips, builds the target view and runs the plain routine
// over the whole view at once. The step of 4 stands for four 16-bit values to a pixel.
HRESULT CEyeEnlarge::m_fnApplyBloat(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst,
                                    tagVxRECT rectWarpArea, const unsigned short* pWarpWeightMask,
                                    const tagVxRECT& outputROI, const tagVxRECT& InputROIRect,
                                    const tagVxRECT& OutputROIRect, int, int, const Eye&,
                                    const BloatWarpInfo& BloatInfo) const {
  _ChkPtrRtn_(pixelBufferSrc.pBuffer);
  _ChkPtrRtn_(pixelBufferDst.pBuffer);
  const EyeBloatParam param = MakeBloatParam(pixelBufferSrc, pWarpWeightMask, rectWarpArea, outputROI, InputROIRect,
                                             OutputROIRect, BloatInfo);
  // Nothing is left after clipping to the mask's rectangle; this counts as success, with the
  // target untouched.
  if (IsEmpty(param.outputROI)) return S_OK;
  // The view's first pixel corresponds to the corner of param.outputROI, which the row routine
  // adds back to get picture coordinates.
  tagPixelBuffer view = TargetView(pixelBufferDst, param.outputROI, OutputROIRect);
  const tagVxRECT whole{0, 0, view.nWidth, view.nHeight};
  return ApplyBloat_Accelerator_ROIProc(view.pBuffer, view.pBuffer, &param, whole, whole, view.nStride,
                                        view.nStride, 4, 4);
}

HRESULT CEyeEnlarge::ApplyBloat(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst,
                                tagVxRECT rectWarpArea, const unsigned short* pWarpWeightMask,
                                const tagVxRECT& outputROI, const tagVxRECT& InputROIRect,
                                const tagVxRECT& OutputROIRect, int nSrcWidth, int nSrcHeight, const Eye& SrcEyeFPt,
                                const BloatWarpInfo& BloatInfo) const {
  // The first branch splits the view into stripes and the second does the same work in one call
  // through m_fnApplyBloat. Both clip to the mask's rectangle in the same way, so a change to one
  // needs its match in the other.
  return RunStripesOrInline(
      [&] {
        _ChkPtrRtn_(pixelBufferSrc.pBuffer);
        _ChkPtrRtn_(pixelBufferDst.pBuffer);
        const EyeBloatParam param = MakeBloatParam(pixelBufferSrc, pWarpWeightMask, rectWarpArea, outputROI,
                                                   InputROIRect, OutputROIRect, BloatInfo);
        if (IsEmpty(param.outputROI)) return S_OK;
        tagPixelBuffer view = TargetView(pixelBufferDst, param.outputROI, OutputROIRect);
        auto fn = RetouchModuleInfo::UseSSE41() ? &CEyeEnlarge::ApplyBloat_Accelerator_ROIProc_SSE41
                                                : &CEyeEnlarge::ApplyBloat_Accelerator_ROIProc;
        StripeJob<CEyeEnlarge, EyeBloatParam, true> job(this, fn, view, view, &param);
        HRESULT hr = RunStripeJob(job);
        if (hr < 0) DebugMsg("[Assert] hr , Error! hr=%x", static_cast<unsigned>(hr));
        return hr;
      },
      [&] {
        HRESULT hr = m_fnApplyBloat(pixelBufferSrc, pixelBufferDst, rectWarpArea, pWarpWeightMask, outputROI,
                                    InputROIRect, OutputROIRect, nSrcWidth, nSrcHeight, SrcEyeFPt, BloatInfo);
        if (hr < 0)
          DebugMsg("[Assert] m_fnApplyBloat( pixelBufferSrc, pixelBufferDst, rectWarpArea, pWarpWeightMask, "
                   "outputROI, InputROIRect, OutputROIRect, nSrcWidth, nSrcHeight, SrcEyeFPt, BloatInfo) , "
                   "Error! hr=%x",
                   static_cast<unsigned>(hr));
        return hr;
      });
}

// Writes only inside the eyes' rectangles, so the rest of the output must already hold its
// picture. Returns S_FALSE, with the output unwritten, when neither rectangle meets OutputROIRect.
HRESULT CEyeEnlarge::ApplyEyeEnlarge(tagPixelBuffer inputBuffer, tagPixelBuffer outputBuffer,
                                     const tagVxRECT& InputROIRect, const tagVxRECT& OutputROIRect, int nSrcWidth,
                                     int nSrcHeight, const CSingleFaceEyeEnlargeSetting* pSingleEyeEnlargeSetting,
                                     const SingleFaceEyeEnlargeTaskData* pSEETaskData) const {
  DebugMsg("INTERFACE: %s%s", "HRESULT CEyeEnlarge::ApplyEyeEnlarge()", "() entry");
  _ChkPtrRtn_(inputBuffer.pBuffer);
  _ChkPtrRtn_(outputBuffer.pBuffer);
  _ChkPtrRtn_(pSingleEyeEnlargeSetting);
  _ChkPtrRtn_(pSingleEyeEnlargeSetting->pFaceFPts);
  _ChkPtrRtn_(pSEETaskData);
  const Eye SrcLEye = pSingleEyeEnlargeSetting->pFaceFPts->lEye;
  const Eye SrcREye = pSingleEyeEnlargeSetting->pFaceFPts->rEye;
  const int nAmount = pSingleEyeEnlargeSetting->nAmount;
  BloatWarpInfo LBloatInfo, RBloatInfo;
  tagVxRECT rcL{}, rcR{};
  // The circles are worked out again from the setting, while the masks and their rectangles come
  // from the task data. Both must stem from the same eye points and picture size, or weights and
  // centre would not match.
  SetBloatInfo(nAmount, SrcLEye, rcL, LBloatInfo, nSrcWidth, nSrcHeight);
  SetBloatInfo(nAmount, SrcREye, rcR, RBloatInfo, nSrcWidth, nSrcHeight);
  bool bRendered = false;
  // One eye's pass over its rectangle clipped to the output; the right
  // eye's pass runs second, so its result stands where the two overlap.
  auto pass = [&](tagVxRECT rc, const tagVxRECT& area, const unsigned short* pMask, const Eye& eye,
                  const BloatWarpInfo& bloat, const char* pszCall) -> HRESULT {
    // An eye outside the output is skipped as a success, so the other eye still gets its pass.
    if (!Overlaps(rc, OutputROIRect)) return S_OK;
    rc = ClampInto(rc, OutputROIRect);
    HRESULT hr =
        ApplyBloat(inputBuffer, outputBuffer, area, pMask, rc, InputROIRect, OutputROIRect, nSrcWidth, nSrcHeight,
                   eye, bloat);
    if (hr < 0) {
      DebugMsg("[Assert] %s , Error! hr=%x", pszCall, static_cast<unsigned>(hr));
      return hr;
    }
    bRendered = true;
    return S_OK;
  };
  HRESULT hr = pass(rcL, pSEETaskData->rectLEyeWarpArea, pSEETaskData->pLEyeWarpWeightMask, SrcLEye, LBloatInfo,
                    "ApplyBloat(inputBuffer,outputBuffer,pSEETaskData->rectLEyeWarpArea, "
                    "pSEETaskData->pLEyeWarpWeightMask, rcL, InputROIRect, OutputROIRect, nSrcWidth, "
                    "nSrcHeight, SrcLEye, LBloatInfo)");
  if (hr < 0) return hr;
  hr = pass(rcR, pSEETaskData->rectREyeWarpArea, pSEETaskData->pREyeWarpWeightMask, SrcREye, RBloatInfo,
            "ApplyBloat(inputBuffer,outputBuffer, pSEETaskData->rectREyeWarpArea, "
            "pSEETaskData->pREyeWarpWeightMask, rcR, InputROIRect, OutputROIRect, nSrcWidth, "
            "nSrcHeight, SrcREye, RBloatInfo)");
  if (hr < 0) return hr;
  if (!bRendered) return S_FALSE;
  DebugMsg("INTERFACE: %s%s", "HRESULT CEyeEnlarge::ApplyEyeEnlarge()", "() end");
  return S_OK;
}

// ---- point mapping -------------------------------------------------------------

HRESULT CEyeEnlarge::m_fnQueryOriPoint(int nWidth, int nHeight, const Eye& eye, int nAmount, const PointD& ptIn,
                                       PointD& ptOut) {
  // Applies the render's rule to a single point, with the centre left unrounded and the curve
  // computed directly. Eyes whose corners coincide have no circle: the point comes back unchanged
  // with S_FALSE, which also avoids dividing by zero.
  const double r = std::hypot(eye.left.x - eye.right.x, eye.left.y - eye.right.y) / 2.0;
  if (r == 0.0) {
    ptOut = ptIn;
    return S_FALSE;
  }
  const double dx = ptIn.x - (eye.left.x + eye.right.x) / 2.0;
  const double dy = ptIn.y - (eye.left.y + eye.right.y) / 2.0;
  const int64_t m = Trunc((dx * dx + dy * dy) * 250.0 / (r * r) + 0.5);
  // Points beyond the falloff are returned exactly as given, without the clamp to the picture used
  // below.
  if (m > kProfileSize - 1) {
    ptOut = ptIn;
    return S_OK;
  }
  // The 0.4 matches kWeightScale over 65535. With amount 50 and a profile of 0.5, f is 0.1, so a
  // point 10 right of the centre comes from 9 right of it.
  const double f = nAmount / 100.0 * Profile(static_cast<double>(m)) * 0.4;
  // The width and height must be at least 1, since std::clamp needs its lower bound to be no
  // greater than its upper.
  ptOut.x = std::clamp(ptIn.x - dx * f, 0.0, static_cast<double>(nWidth - 1));
  ptOut.y = std::clamp(ptIn.y - dy * f, 0.0, static_cast<double>(nHeight - 1));
  return S_OK;
}

HRESULT CEyeEnlarge::Query_EyeEnlargePoint(int nWidth, int nHeight, const Eye& lEye, const Eye& rEye, int nAmount,
                                           const PointD& Pt_in, PointD& Pt_out) {
  // Pt_out is not written in this case, so a caller that goes on to use it has to set it first.
  if (nAmount <= 0) return S_FALSE;
  PointD mid;
  // The right eye's result feeds the left eye's mapping. When the circles lie well apart, at most
  // one of the two steps moves the point.
  m_fnQueryOriPoint(nWidth, nHeight, rEye, nAmount, Pt_in, mid);
  m_fnQueryOriPoint(nWidth, nHeight, lEye, nAmount, mid, Pt_out);
  return S_OK;
}

// Finds where a source point appears after the warp. The rule gives source from output, so the
// output point is searched for along the ray from pt to the rim. ptOut is written only when a try
// is accepted and must therefore start out holding a usable point.
HRESULT CEyeEnlarge::m_fnUpdateFeaturePoint(const PointD& pt, const PointD& center, PointD& ptOut, double dRadius,
                                            double dStrength) const {
  const float fdx = static_cast<float>(pt.x - center.x), fdy = static_cast<float>(pt.y - center.y);
  const double dist = std::sqrt(fdx * fdx + fdy * fdy);
  // Outside the circle nothing moves, and at the centre the ray has no direction and dist would
  // divide by zero; ptOut stays as it was.
  if (dist > dRadius || dist < 1e-7) return S_OK;
  const PointD edge{center.x + (pt.x - center.x) * dRadius / dist, center.y + (pt.y - center.y) * dRadius / dist};
  // All points tried lie on one ray, so a single coordinate is enough to compare them. Taking the
  // longer axis keeps d, and with it the divisor d2, well away from zero.
  const bool bAlongX = std::fabs(pt.x - center.x) > std::fabs(pt.y - center.y);
  auto axis = [bAlongX](const PointD& p) { return bAlongX ? p.x : p.y; };
  const double d = axis(edge) - axis(center);
  const double d2 = d * d;
  PointD lo = pt, hi = edge;
  double best = 10000000.0;
  while (std::fabs(axis(hi) - axis(lo)) > 1.0) {
    const PointD mid{(lo.x + hi.x) / 2.0, (lo.y + hi.y) / 2.0};
    const double t = axis(mid) - axis(center);
    // Along the ray t / d equals distance over radius, so this is the same table index that the
    // mask uses.
    const int64_t index = std::clamp<int64_t>(Trunc(t * t * 250.0 / d2 + 0.5), 0, kProfileSize - 1);
    // How far the source of mid misses pt. At amount 100 with a profile of 0.5, a try at t = 10
    // samples from 10 - 10 * 0.2 = 8, so it fits a point 8 from the centre.
    const double residual = std::fabs(axis(mid) - t * m_dProfile[index] * dStrength * kWeightScale - axis(pt));
    if (residual < best) {
      ptOut = mid;
      // A miss under 0.05 pixel ends the search; otherwise the best try so far stands once the
      // interval is down to one pixel.
      if (residual < 0.05) break;
      best = residual;
    }
    hi = mid;
  }
  return S_OK;
}

HRESULT CEyeEnlarge::UpdateFeaturePoints(int nAmount, Eye lEye, Eye rEye, Eye& lEyeOut, Eye& rEyeOut, int nImgWidth,
                                         int nImgHeight) const {
  tagVxRECT rect{};
  BloatWarpInfo l, r;
  // Only the circles are wanted here; rect is a throwaway that the second call overwrites.
  SetBloatInfo(nAmount, lEye, rect, l, nImgWidth, nImgHeight);
  SetBloatInfo(nAmount, rEye, rect, r, nImgWidth, nImgHeight);
  // left and right lie on the circle, where the weight is 0.
  auto move = [this](const Eye& eye, Eye& out, const BloatWarpInfo& b) {
    // The outputs should come in holding the eye's points, because the corners are not written and
    // a point that finds no new place is left alone.
    const PointD c{b.dCenterX, b.dCenterY};
    m_fnUpdateFeaturePoint(eye.top, c, out.top, b.dRadius, b.dStrength);
    m_fnUpdateFeaturePoint(eye.bottom, c, out.bottom, b.dRadius, b.dStrength);
    m_fnUpdateFeaturePoint(eye.center, c, out.center, b.dRadius, b.dStrength);
  };
  move(lEye, lEyeOut, l);
  move(rEye, rEyeOut, r);
  return S_OK;
}

HRESULT CEyeEnlarge::UpdateFeaturePoints(int nAmount, Eye lEye, Eye rEye, int nImgWidth, int nImgHeight,
                                         PointD& pt) const {
  tagVxRECT rect{};
  BloatWarpInfo l, r;
  SetBloatInfo(nAmount, lEye, rect, l, nImgWidth, nImgHeight);
  SetBloatInfo(nAmount, rEye, rect, r, nImgWidth, nImgHeight);
  // Both searches start from the original point, not from each other's result. If both find a new
  // place, the right eye's stands, as it does in the render.
  const PointD before = pt;
  m_fnUpdateFeaturePoint(before, PointD{l.dCenterX, l.dCenterY}, pt, l.dRadius, l.dStrength);
  m_fnUpdateFeaturePoint(before, PointD{r.dCenterX, r.dCenterY}, pt, r.dRadius, r.dStrength);
  return S_OK;
}

// Horizontally the area spans the corners, vertically the circles, and it is not clamped to a
// picture. Corners (100, 50), (140, 50) and (200, 54), (240, 54) give left 100, right 240, top 30
// and bottom 74.
tagVxRECT CEyeEnlarge::CalWarpArea(const Eye& lEye, const Eye& rEye) {
  const double xs[] = {lEye.left.x, lEye.right.x, rEye.left.x, rEye.right.x};
  auto centre = [](const Eye& e) { return (e.left.y + e.right.y) / 2.0; };
  auto radius = [](const Eye& e) { return std::hypot(e.left.x - e.right.x, e.left.y - e.right.y) / 2.0; };
  tagVxRECT rect;
  rect.left = Trunc(*std::min_element(std::begin(xs), std::end(xs)));
  rect.right = Trunc(*std::max_element(std::begin(xs), std::end(xs)));
  rect.top = Trunc(std::min(centre(lEye) - radius(lEye), centre(rEye) - radius(rEye)));
  rect.bottom = Trunc(std::max(centre(lEye) + radius(lEye), centre(rEye) + radius(rEye)));
  return rect;
}

bool CEyeEnlarge::IsNoEffect(const CEyeEnlargeSetting* pSetting) {
  _ChkPtrRtnBOOL_(pSetting);
  return pSetting->IsNoEffect();
}

// ---- bound rectangle -----------------------------------------------------------

bool CEyeEnlarge::m_fnIsEyeInROIRect(const Eye& eye, tagVxRECT rect) {
  // One border point inside is enough. The right and bottom edges are exclusive, so a point at x =
  // rect.right is outside.
  for (const PointD* p : {&eye.left, &eye.top, &eye.right, &eye.bottom}) {
    const int64_t x = Trunc(p->x), y = Trunc(p->y);
    if (x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom) return true;
  }
  return false;
}

namespace {

// Widens pRect by where the render takes each border point from. A face
// whose amount moves nothing widens by the point itself.
template <class FPoint>
HRESULT ScanEyeBorder(int nFirst, int nEnd, FPoint point, int nWidth, int nHeight,
                      const CSingleFaceEyeEnlargeSetting& SEESetting, double* pRect) {
  // Checked once before the scan, because the callback reads the eyes for each point with a
  // positive amount.
  _ChkPtrRtn_(SEESetting.pFaceFPts);
  ScanBorder(nFirst, nEnd, point,
             [&](const PointD& in) {
               PointD out = in;
               if (SEESetting.nAmount > 0)
                 CEyeEnlarge::Query_EyeEnlargePoint(nWidth, nHeight, SEESetting.pFaceFPts->lEye,
                                                    SEESetting.pFaceFPts->rEye, SEESetting.nAmount, in, out);
               return out;
             },
             pRect);
  return S_OK;
}

}  // namespace

// Scans a horizontal edge: y is fixed at nY and x runs over the given range. pRect is widened in
// place, so successive calls add up.
HRESULT CEyeEnlarge::m_fnCalculateWarpRect_row(int nFirst, int nEnd, int nY, int nWidth, int nHeight,
                                               const CSingleFaceEyeEnlargeSetting& SEESetting,
                                               double* pRect) const {
  return ScanEyeBorder(nFirst, nEnd, [nY](int x) { return RowPoint(x, nY); }, nWidth, nHeight, SEESetting, pRect);
}

HRESULT CEyeEnlarge::m_fnCalculateWarpRect_col(int nFirst, int nEnd, int nX, int nWidth, int nHeight,
                                               const CSingleFaceEyeEnlargeSetting& SEESetting,
                                               double* pRect) const {
  return ScanEyeBorder(nFirst, nEnd, [nX](int y) { return ColumnPoint(y, nX); }, nWidth, nHeight, SEESetting,
                       pRect);
}

HRESULT CEyeEnlarge::GetBoundRect(int nWidth, int nHeight, tagVxRECT rectROI, tagVxRECT& boundROI,
                                  const CEyeEnlargeSetting* pSetting) const {
  _ChkPtrRtn_(pSetting);
  // Set before the faces are read, so a face without points ends the call with an error and the
  // region unwidened.
  boundROI = rectROI;
  double rect[4];
  // The bound starts from the region itself and gathers over all faces in double precision; it
  // becomes a pixel rectangle only in FinishBound.
  StartBound(rectROI, rect);
  const int l = static_cast<int>(rectROI.left), t = static_cast<int>(rectROI.top);
  const int r = static_cast<int>(rectROI.right), b = static_cast<int>(rectROI.bottom);
  for (auto it_begin = pSetting->mapEffectSetting.begin(); it_begin != pSetting->mapEffectSetting.end(); ++it_begin) {
    _ChkPtrRtn_(it_begin->second.pFaceFPts);
    const FeaturePoints& fp = *it_begin->second.pFaceFPts;
    // A face with neither eye in the region adds nothing, which saves four border scans.
    if (!m_fnIsEyeInROIRect(fp.lEye, rectROI) && !m_fnIsEyeInROIRect(fp.rEye, rectROI)) continue;
    const CSingleFaceEyeEnlargeSetting& face = it_begin->second;
    // The four edges of the region are traced back to their source points. The bottom and right
    // scans run at the exclusive edges b and r, one past the last row and column.
    m_fnCalculateWarpRect_row(l, r, t, nWidth, nHeight, face, rect);
    m_fnCalculateWarpRect_row(l, r, b, nWidth, nHeight, face, rect);
    m_fnCalculateWarpRect_col(t, b, l, nWidth, nHeight, face, rect);
    m_fnCalculateWarpRect_col(t, b, r, nWidth, nHeight, face, rect);
  }
  boundROI = FinishBound(rect, nWidth, nHeight);
  return S_OK;
}
