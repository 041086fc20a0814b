/*
 * Scales the colour strength of an image in LAB or LUV, on the CPU in stripes or on an OpenCL
 * device. A call first forms a SaturationPass, either from its own setting or from the values
 * stored by SetSaturation and SetBoundary, and hands it to RunPass or RunKernel. In
 * SetSaturationEffect a boundary of 255 takes the sRGB curve; other boundaries use the fast
 * ProPhoto steps, LAB for an increase and LUV otherwise. The weight tables are built once in the
 * constructor and shared read-only by the passes. GetAutoSaturation stands apart and proposes a
 * setting from the pixels.
 */
#include "retouch/effect/colour/SaturationControl.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <stdexcept>
#include <vector>

#include "imaging/effect/StripeJob.h"
#include "imaging/effect/StripeLoop.h"
#include "retouch/common/LABColorContext.h"
#include "imaging/common/MathUtility.h"
#include "imaging/common/RGBColorContext.h"
#include "imaging/common/RetouchAssert.h"
#include "retouch/common/RetouchModuleInfo.h"
#include "ocl/OclBuffer.h"
#include "ocl/OclKernel.h"
#include "retouch/effect/colour/ColourSettingFields.h"
#include "retouch/vocabulary/TaskInfo.h"

namespace {

// The clamp comes before the cast because converting a double outside the integer's range is
// undefined.
PIXEL ToPixel(double v) { return static_cast<PIXEL>(std::clamp(std::trunc(v + 0.5), 0.0, 65535.0)); }

// Fast converters' weight-table index of a fixed-point L.
int WeightIndex(int32_t L) { return std::clamp(L >> 8, 0, 255); }

// Integer division drops the fraction toward zero: with m = 150, 1000 becomes 150050 / 100 = 1500,
// and -1000 becomes -149950 / 100 = -1499.
int ScaleHalfUp(int m, int32_t x) { return (m * x + 50) / 100; }

// The plain LUV step on one pixel's u, v; w is the weight of its L.
void ScaleLUV(const SaturationPass& p, int w, int32_t& u, int32_t& v) {
  // A reduction scales u and v in full. An increase moves them part of the way, by w / 255: with m
  // = 150, w = 128 and u = 1000 the target is 1500, (500 * 128 + 128) / 255 is 251, and u becomes
  // 1251. Clamping comes last so the inverse conversion gets values inside the range of the class
  // constants.
  const int m = p.nFactor;
  if (p.dSaturation < 0) {
    u = ScaleHalfUp(m, u);
    v = ScaleHalfUp(m, v);
  } else {
    u += ((ScaleHalfUp(m, u) - u) * w + 128) / 255;
    v += ((ScaleHalfUp(m, v) - v) * w + 128) / 255;
  }
  u = std::clamp(u, CSaturationControl::kMinU, CSaturationControl::kMaxU);
  v = std::clamp(v, CSaturationControl::kMinV, CSaturationControl::kMaxV);
}

// The chroma of (a, b) through the curve, hue kept.
void CurveChroma(const SaturationPass& p, double& a, double& b) {
  // Works in polar form: the length of (a, b) goes through the table and the angle is put back
  // unchanged. A length of half kMaxChroma at boundary 255 gives c = 0.5 and index 128; that
  // entry, divided by 255 and times kMaxChroma, is the new length. For a = b = 0 atan2 is still
  // defined, so a pure grey needs no special case.
  const double c = std::sqrt(a * a + b * b) / CSaturationControl::kMaxChroma;
  const double h = std::atan2(b, a);
  // A colour past the working space's largest chroma reads the table's
  // last entry rather than past it.
  const int last = std::min(p.nBoundary, CBasicAdjuster::kTableSize - 1);
  const int index = static_cast<int>(std::clamp(std::trunc(c * p.nBoundary + 0.5), 0.0, static_cast<double>(last)));
  const double c2 = p.pCurve->GetTable()[index] / static_cast<double>(p.nBoundary) * CSaturationControl::kMaxChroma;
  a = std::cos(h) * c2;
  b = std::sin(h) * c2;
}

// A stripe through a double-precision step: fn(rgb in, rgb out) on red,
// green, blue; each channel written rounded.
template <class Fn>
HRESULT DoubleStripe(const PIXEL* pSrcBGR, PIXEL* pDstBGR, const tagVxRECT& rcSrc, const tagVxRECT& rcDst,
                     int nSrcStride, int nDstStride, int nSrcChannels, int nDstChannels, Fn fn) {
  // fn changes rgb in place. If it returns without touching it, the pixel is copied, since
  // rounding a whole value gives it back. Just elements 0 to 2 of the destination are written, so
  // an alpha keeps its value.
  return ForEachStripePixel(pSrcBGR, pDstBGR, rcSrc, rcDst, nSrcStride, nDstStride, nSrcChannels, nDstChannels,
                            [&](const PIXEL* s, PIXEL* d) {
                              double rgb[3] = {static_cast<double>(s[2]), static_cast<double>(s[1]),
                                               static_cast<double>(s[0])};
                              fn(rgb);
                              d[2] = ToPixel(rgb[0]);
                              d[1] = ToPixel(rgb[1]);
                              d[0] = ToPixel(rgb[2]);
                            });
}

// Rows of a stripe in groups of four pixels (fn4 on four source and four
// destination pixels) with the one to three left over, and every row of a
// buffer whose pixels are not four elements apart, through fn1.
template <class Fn4, class Fn1>
void QuadStripe(const PIXEL* pSrcBGR, PIXEL* pDstBGR, const tagVxRECT& rcSrc, const tagVxRECT& rcDst,
                int nSrcStride, int nDstStride, int nSrcChannels, int nDstChannels, Fn4 fn4, Fn1 fn1) {
  // fn4 handles 16 consecutive elements, which are four pixels only when both buffers have four
  // channels. A row of 10 pixels then takes two fn4 calls and two of fn1.
  const bool bQuads = nSrcChannels == 4 && nDstChannels == 4;
  for (int64_t r = rcSrc.top; r < rcSrc.bottom; ++r) {
    // Strides count PIXEL elements, not bytes, and the 64-bit r keeps the product from overflowing
    // int. The size comes from rcSrc; rcDst gives just the top left corner.
    const PIXEL* s = pSrcBGR + r * nSrcStride + static_cast<int64_t>(rcSrc.left) * nSrcChannels;
    PIXEL* d = pDstBGR + (rcDst.top + r - rcSrc.top) * nDstStride + static_cast<int64_t>(rcDst.left) * nDstChannels;
    int n = rcSrc.right - rcSrc.left;
    if (bQuads)
      for (; n >= 4; n -= 4, s += 16, d += 16) fn4(s, d);
    for (; n > 0; --n, s += nSrcChannels, d += nDstChannels) fn1(s, d);
  }
}

// The plain fast LAB step on one pixel: a and b times m / 100, half up.
void FastLABPixel(const CLABColorContext& lab, int m, const PIXEL* s, PIXEL* d) {
  // The pixel is read in full before d is written, so s and d may be the same. c[0] is left as
  // converted, so lightness is kept.
  PIXEL rgb[3] = {s[2], s[1], s[0]};
  int32_t c[3];
  lab.FastRGB48toLAB(rgb, c);
  c[1] = ScaleHalfUp(m, c[1]);
  c[2] = ScaleHalfUp(m, c[2]);
  lab.FastLABtoRGB48(c, rgb);
  d[2] = rgb[0], d[1] = rgb[1], d[0] = rgb[2];
}

// The plain fast LUV step on one pixel, weighted by its L.
void FastLUVPixel(const CLUVColorContext& luv, const SaturationPass& p, const int* W, const PIXEL* s, PIXEL* d) {
  int32_t L = 0, u = 0, v = 0;
  luv.FastRGB48toLUV(s[2], s[1], s[0], L, u, v);
  ScaleLUV(p, W[WeightIndex(L)], u, v);
  luv.FastLUVtoRGB48(L, u, v, d[2], d[1], d[0]);
}

// A stripe through a LAB chroma curve with a context's pair of double
// conversions (the working space's or sRGB's).
template <class FTo, class FFrom>
HRESULT CurveStripe(const PIXEL* pSrcBGR, PIXEL* pDstBGR, const SaturationPass* pPass, const tagVxRECT& rcSrc,
                    const tagVxRECT& rcDst, int nSrcStride, int nDstStride, int nSrcChannels, int nDstChannels,
                    FTo fnTo, FFrom fnFrom) {
  const double scale = pPass->nBoundary;
  return DoubleStripe(pSrcBGR, pDstBGR, rcSrc, rcDst, nSrcStride, nDstStride, nSrcChannels, nDstChannels,
                      [&](double* rgb) {
                        if (pPass->dSaturation == 0) return;
                        double c[3];
                        fnTo(rgb, c, scale);
                        CurveChroma(*pPass, c[1], c[2]);
                        fnFrom(c, rgb, scale);
                      });
}

// Blue, green and red of four converted pixels into the destination; its
// alpha stays.
void PutQuad(const PIXEL* pFrom, PIXEL* pDst) {
  for (int k = 0; k < 4; ++k)
    for (int c = 0; c < 3; ++c) pDst[4 * k + c] = pFrom[4 * k + c];
}

}  // namespace

// ---- setting ----

CSaturationSetting::CSaturationSetting() {
  eFunctionID = FUNCTION_SET_SATURATION;
  nSettingID = kSettingID;
  eEffectVersion = EFFECT_VERSION_3;
}

CSaturationSetting::CSaturationSetting(const tagSaturationSetting& setting) : CSaturationSetting() {
  TakeRecord(*this, setting);
}

CSaturationSetting::CSaturationSetting(const CSaturationSetting* pSaturation) : CSaturationSetting() {
  _ChkPtrRtnVoid_(pSaturation);
  CopyValues(*this, *pSaturation);
  eEffectVersion = pSaturation->eEffectVersion;
}

CBaseTaskInfo* CSaturationSetting::DeepCopy() const {
  return nSettingID == kSettingID ? new CSaturationSetting(this) : nullptr;
}

bool CSaturationSetting::IsEqual(const CBaseTaskInfo* pOther) const {
  if (!pOther || pOther->nSettingID != kSettingID) return false;
  const auto* o = static_cast<const CSaturationSetting*>(pOther);
  return o->eFunctionID == eFunctionID && SameValues(*this, *o);
}

HRESULT CSaturationSetting::GetTrTaskInfo(tagTaskInfo& taskInfo) {
  taskInfo.functionId = eFunctionID;
  taskInfo.effectVersion = eEffectVersion;
  PutRecord(*this, taskInfo.tagSaturationSetting);
  return S_OK;
}

// ---- control ----

CSaturationControl::CSaturationControl()
    : CBaseEffect(1, 1), m_pSRGBContext(new (std::nothrow) CSRGBColorContext(GAMMA_LINEAR)) {
  // The tables and the sRGB context are allocated with nothrow, so a failure leaves a null pointer
  // instead of an exception. The passes check the pointers they need before use.
  m_fnGenerateLWeighting();
}

CSaturationControl::~CSaturationControl() = default;

bool CSaturationControl::IsNoEffect(const CSaturationSetting& setting) {
  // Values outside -100 to 100 count as no effect, in line with
  // CSaturationAdjuster::SetSaturation, which rejects them.
  return setting.nSaturation < -100 || setting.nSaturation > 100 || setting.nSaturation == 0;
}

int CSaturationControl::Factor(double s) {
  // Percent multiplier from 0 to 200 over the slider's range: 50 gives 150, 0 gives 100 and -30
  // gives 70. Adding 0.5 before trunc keeps a product that lands just under a whole number from
  // losing 1.
  return static_cast<int>(std::trunc((s > 0 ? s / 100 + 1 : (s + 100) / 100) * 100 + 0.5));
}

HRESULT CSaturationControl::MakePass(int nBoundary, double dSaturation, CSaturationAdjuster& curve,
                                     SaturationPass& pass) {
  // The boundary goes in first because the curve computes its pivot from it. The pass is filled
  // even when the boundary is refused, and that result is returned for the caller to merge. The
  // pass stores the address of curve, so curve must outlive it.
  const HRESULT hr = curve.SetBoundary(nBoundary);
  curve.SetSaturation(dSaturation);
  pass.dSaturation = dSaturation;
  pass.nBoundary = nBoundary;
  pass.nFactor = Factor(dSaturation);
  pass.fFactor = static_cast<float>(pass.nFactor) / 100;
  pass.pCurve = &curve;
  return hr;
}

HRESULT CSaturationControl::SetSaturation(double dSaturation) {
  m_dSaturation = dSaturation;
  m_saturationCurve.SetSaturation(dSaturation);
  return S_OK;
}

HRESULT CSaturationControl::SetBoundary(int nBoundary) {
  const HRESULT hr = m_saturationCurve.SetBoundary(nBoundary);
  m_nBoundary = nBoundary;
  return hr;
}

SaturationPass CSaturationControl::OwnPass() const {
  SaturationPass pass;
  pass.dSaturation = m_dSaturation;
  pass.nBoundary = m_nBoundary;
  pass.nFactor = Factor(m_dSaturation);
  pass.fFactor = static_cast<float>(pass.nFactor) / 100;
  // Points at the member curve, not a copy, so SetSaturation and SetBoundary must not run while a
  // pass made here is in use.
  pass.pCurve = &m_saturationCurve;
  return pass;
}

HRESULT CSaturationControl::SetSaturationEffect(const tagPixelBuffer& src, tagPixelBuffer& dst,
                                                const CSaturationSetting& setting) const {
  // Curve and pass are locals, so a call with its own setting leaves the stored saturation and
  // boundary untouched.
  CSaturationAdjuster curve;
  SaturationPass pass;
  const HRESULT hrBoundary = MakePass(src.nChannelBoundary, setting.nSaturation, curve, pass);
  const HRESULT hr = pass.nBoundary == 255 ? RunPass(&CSaturationControl::SRGBStripe, src, dst, pass)
                                           : ProPhotoPass(src, dst, pass);
  // Failure is the top bit of an HRESULT, so the OR reports failure if either result failed; two
  // S_OK values stay S_OK.
  return hr | hrBoundary;
}

HRESULT CSaturationControl::SetSaturationEffect_OCL(const tagPixelBuffer& src, tagPixelBuffer& dst,
                                                    const CSaturationSetting& setting) const {
  CSaturationAdjuster curve;
  SaturationPass pass;
  const HRESULT hrBoundary = MakePass(src.nChannelBoundary, setting.nSaturation, curve, pass);
  return RunKernel(src, dst, pass, pass.dSaturation > 0) | hrBoundary;
}

HRESULT CSaturationControl::RunPass(Stripe fn, const tagPixelBuffer& src, tagPixelBuffer& dst,
                                    const SaturationPass& pass) const {
  _ChkPtrRtn_(src.pBuffer);
  _ChkPtrRtn_(dst.pBuffer);
  // Tested once here for all stripes; the fast LUV ones read the table with no check of their own.
  _ChkPtrRtn_(m_pnLWeighting);
  return RunStripes<CSaturationControl, SaturationPass>(this, fn, src, dst, &pass);
}

HRESULT CSaturationControl::RunFast(const tagPixelBuffer& src, tagPixelBuffer& dst, const SaturationPass& pass,
                                    bool bLAB) const {
  const bool bSSE = RetouchModuleInfo::UseSSE41();
  Stripe fn = bLAB ? (bSSE ? &CSaturationControl::FastLABStripe_SSE41 : &CSaturationControl::FastLABStripe)
                   : (bSSE ? &CSaturationControl::FastLUVStripe_SSE41 : &CSaturationControl::FastLUVStripe);
  return RunPass(fn, src, dst, pass);
}

HRESULT CSaturationControl::ProPhotoPass(const tagPixelBuffer& src, tagPixelBuffer& dst,
                                         const SaturationPass& pass) const {
  // An increase goes through LAB; a reduction, and 0, through LUV, where reductions ignore the
  // luminance weight.
  return RunFast(src, dst, pass, pass.dSaturation > 0);
}

HRESULT CSaturationControl::ApplySaturationProPhotoRGB(const tagPixelBuffer& src, tagPixelBuffer& dst) const {
  return ProPhotoPass(src, dst, OwnPass());
}

HRESULT CSaturationControl::ApplySaturation(const tagPixelBuffer& src, tagPixelBuffer& dst) const {
  return RunPass(&CSaturationControl::SRGBStripe, src, dst, OwnPass());
}

HRESULT CSaturationControl::ApplySaturationProPhotoRGB_FastLAB(const tagPixelBuffer& src, tagPixelBuffer& dst) const {
  return RunFast(src, dst, OwnPass(), true);
}

HRESULT CSaturationControl::ApplySaturationProPhotoRGB_FastLUV(const tagPixelBuffer& src, tagPixelBuffer& dst) const {
  return RunFast(src, dst, OwnPass(), false);
}

HRESULT CSaturationControl::ApplySaturationProPhotoRGB_LAB(const tagPixelBuffer& src, tagPixelBuffer& dst) const {
  return RunPass(&CSaturationControl::LABStripe, src, dst, OwnPass());
}

HRESULT CSaturationControl::ApplySaturationProPhotoRGB_LUV(const tagPixelBuffer& src, tagPixelBuffer& dst) const {
  _ChkPtrRtn_(m_pdLWeighting);
  return RunPass(&CSaturationControl::LUVStripe, src, dst, OwnPass());
}

// ---- stripes ----

HRESULT CSaturationControl::FastLABStripe(const PIXEL* pSrcBGR, PIXEL* pDstBGR, const SaturationPass* pPass,
                                          const tagVxRECT& rcSrc, const tagVxRECT& rcDst, int nSrcStride,
                                          int nDstStride, int nSrcChannels, int nDstChannels) const {
  _ChkPtrRtn_(pSrcBGR);
  _ChkPtrRtn_(pDstBGR);
  // At 0 the fast stripes return with nothing written, so the destination keeps what it held; the
  // double-precision stripes copy the pixels instead.
  if (pPass->dSaturation == 0) return S_OK;
  const CLABColorContext& lab = WorkingSpaceLAB();
  const int m = pPass->nFactor;
  return ForEachStripePixel(pSrcBGR, pDstBGR, rcSrc, rcDst, nSrcStride, nDstStride, nSrcChannels, nDstChannels,
                            [&](const PIXEL* s, PIXEL* d) { FastLABPixel(lab, m, s, d); });
}

HRESULT CSaturationControl::FastLABStripe_SSE41(const PIXEL* pSrcBGR, PIXEL* pDstBGR, const SaturationPass* pPass,
                                                const tagVxRECT& rcSrc, const tagVxRECT& rcDst, int nSrcStride,
                                                int nDstStride, int nSrcChannels, int nDstChannels) const {
  _ChkPtrRtn_(pSrcBGR);
  _ChkPtrRtn_(pDstBGR);
  if (pPass->dSaturation == 0) return S_OK;
  const CLABColorContext& lab = WorkingSpaceLAB();
  const float f = pPass->fFactor;
  const int m = pPass->nFactor;
  QuadStripe(
      pSrcBGR, pDstBGR, rcSrc, rcDst, nSrcStride, nDstStride, nSrcChannels, nDstChannels,
      [&](const PIXEL* s, PIXEL* d) {
        PIXEL L[4], out[16];
        int32_t a[4], b[4];
        lab.FastRGB48toLAB_SSE41(s, L, a, b);
        for (int k = 0; k < 4; ++k) {
          // Rounds like ScaleHalfUp, as the cast also drops toward zero: -1000 with f = 1.5 gives
          // -1499.5, stored as -1499. This matters because one row can mix this step with
          // FastLABPixel for its last pixels.
          a[k] = static_cast<int32_t>(a[k] * f + 0.5f);
          b[k] = static_cast<int32_t>(b[k] * f + 0.5f);
        }
        lab.FastLABtoRGB48_SSE41(L, a, b, out);
        PutQuad(out, d);
      },
      [&](const PIXEL* s, PIXEL* d) { FastLABPixel(lab, m, s, d); });
  return S_OK;
}

HRESULT CSaturationControl::FastLUVStripe(const PIXEL* pSrcBGR, PIXEL* pDstBGR, const SaturationPass* pPass,
                                          const tagVxRECT& rcSrc, const tagVxRECT& rcDst, int nSrcStride,
                                          int nDstStride, int nSrcChannels, int nDstChannels) const {
  _ChkPtrRtn_(pSrcBGR);
  _ChkPtrRtn_(pDstBGR);
  if (pPass->dSaturation == 0) return S_OK;
  const int* W = m_pnLWeighting.get();
  return ForEachStripePixel(pSrcBGR, pDstBGR, rcSrc, rcDst, nSrcStride, nDstStride, nSrcChannels, nDstChannels,
                            [&](const PIXEL* s, PIXEL* d) { FastLUVPixel(m_luvContext, *pPass, W, s, d); });
}

HRESULT CSaturationControl::FastLUVStripe_SSE41(const PIXEL* pSrcBGR, PIXEL* pDstBGR, const SaturationPass* pPass,
                                                const tagVxRECT& rcSrc, const tagVxRECT& rcDst, int nSrcStride,
                                                int nDstStride, int nSrcChannels, int nDstChannels) const {
  _ChkPtrRtn_(pSrcBGR);
  _ChkPtrRtn_(pDstBGR);
  if (pPass->dSaturation == 0) return S_OK;
  const int* W = m_pnLWeighting.get();
  const float f = pPass->fFactor;
  const bool bBoost = pPass->dSaturation > 0;
  auto step = [&](int32_t x, float w, float lo, float hi) {
    // Float form of ScaleLUV. With f = 1.5, w = 128 and x = 1000, (500.5 * 128 + 128) / 255 + 1000
    // is about 1251.7, cut to 1251 as in the integer step. A reduction leaves w out. The clamp
    // runs before the cast.
    const float t = bBoost ? ((x * f + 0.5f - x) * w + 128) / 255 + x : x * f + 0.5f;
    return static_cast<int32_t>(std::clamp(t, lo, hi));
  };
  QuadStripe(
      pSrcBGR, pDstBGR, rcSrc, rcDst, nSrcStride, nDstStride, nSrcChannels, nDstChannels,
      [&](const PIXEL* s, PIXEL* d) {
        int32_t L[4], u[4], v[4];
        PIXEL out[16];
        m_luvContext.FastRGB48toLUV_SSE41(s, L, u, v);
        for (int k = 0; k < 4; ++k) {
          const float w = static_cast<float>(W[WeightIndex(L[k])]);
          u[k] = step(u[k], w, kMinU, kMaxU);
          v[k] = step(v[k], w, kMinV, kMaxV);
        }
        m_luvContext.FastLUVtoRGB48_SSE41(L, u, v, out);
        PutQuad(out, d);
      },
      [&](const PIXEL* s, PIXEL* d) { FastLUVPixel(m_luvContext, *pPass, W, s, d); });
  return S_OK;
}

HRESULT CSaturationControl::LABStripe(const PIXEL* pSrcBGR, PIXEL* pDstBGR, const SaturationPass* pPass,
                                      const tagVxRECT& rcSrc, const tagVxRECT& rcDst, int nSrcStride,
                                      int nDstStride, int nSrcChannels, int nDstChannels) const {
  _ChkPtrRtn_(pSrcBGR);
  _ChkPtrRtn_(pDstBGR);
  const CLABColorContext& lab = WorkingSpaceLAB();
  // Uses the pass's curve table rather than nFactor, with the D50 conversions of the working
  // space.
  return CurveStripe(
      pSrcBGR, pDstBGR, pPass, rcSrc, rcDst, nSrcStride, nDstStride, nSrcChannels, nDstChannels,
      [&](const double* rgb, double* c, double scale) { lab.ConvertToLAB_D50(rgb, c, scale); },
      [&](const double* c, double* rgb, double scale) { lab.ConvertFromLAB_D50(c, rgb, scale); });
}

HRESULT CSaturationControl::LUVStripe(const PIXEL* pSrcBGR, PIXEL* pDstBGR, const SaturationPass* pPass,
                                      const tagVxRECT& rcSrc, const tagVxRECT& rcDst, int nSrcStride,
                                      int nDstStride, int nSrcChannels, int nDstChannels) const {
  _ChkPtrRtn_(pSrcBGR);
  _ChkPtrRtn_(pDstBGR);
  _ChkPtrRtn_(m_pdLWeighting);
  const double s = pPass->dSaturation;
  // The multiplier itself, not the whole percent the fast steps use: 50 gives 1.5 and -30 gives
  // 0.7.
  const double g = s > 0 ? s / 100 + 1 : (s + 100) / 100;
  const double scale = pPass->nBoundary;
  const double* W = m_pdLWeighting.get();
  return DoubleStripe(pSrcBGR, pDstBGR, rcSrc, rcDst, nSrcStride, nDstStride, nSrcChannels, nDstChannels,
                      [&](double* rgb) {
                        if (s == 0) return;
                        double c[3];
                        m_luvContext.ConvertToLUV_D50(rgb, c, scale);
                        if (s > 0) {
                          // L from 0 to 100 picks one of the 101 weights; the clamp keeps a
                          // converted L outside that range from indexing past the table. With g =
                          // 1.5 and w = 0.5, c[1] = 40 becomes (60 - 40) * 0.5 + 40 = 50.
                          const double w = W[std::clamp(static_cast<int>(c[0] + 0.5), 0, 100)];
                          c[1] = (c[1] * g - c[1]) * w + c[1];
                          c[2] = (c[2] * g - c[2]) * w + c[2];
                        } else {
                          c[1] *= g;
                          c[2] *= g;
                        }
                        c[1] = std::clamp(c[1], -134.0, 220.0);
                        c[2] = std::clamp(c[2], -140.0, 122.0);
                        m_luvContext.ConvertFromLUV_D50(c, rgb, scale);
                      });
}

HRESULT CSaturationControl::SRGBStripe(const PIXEL* pSrcBGR, PIXEL* pDstBGR, const SaturationPass* pPass,
                                       const tagVxRECT& rcSrc, const tagVxRECT& rcDst, int nSrcStride,
                                       int nDstStride, int nSrcChannels, int nDstChannels) const {
  _ChkPtrRtn_(pSrcBGR);
  _ChkPtrRtn_(pDstBGR);
  // The constructor may have left this null, and the lambdas below call through it unchecked.
  _ChkPtrRtn_(m_pSRGBContext);
  CSRGBColorContext* pContext = m_pSRGBContext.get();
  return CurveStripe(
      pSrcBGR, pDstBGR, pPass, rcSrc, rcDst, nSrcStride, nDstStride, nSrcChannels, nDstChannels,
      [&](const double* rgb, double* c, double scale) { pContext->ConvertToLAB(rgb, c, scale); },
      [&](const double* c, double* rgb, double scale) { pContext->ConvertFromLAB(c, rgb, scale); });
}

// ---- device ----

HRESULT CSaturationControl::ApplySaturationProPhotoRGB_OCL(const tagPixelBuffer& src, tagPixelBuffer& dst) const {
  const SaturationPass pass = OwnPass();
  return RunKernel(src, dst, pass, pass.dSaturation > 0);
}

HRESULT CSaturationControl::ApplySaturationProPhotoRGB_LAB_OCL(const tagPixelBuffer& src, tagPixelBuffer& dst) const {
  return RunKernel(src, dst, OwnPass(), true);
}

HRESULT CSaturationControl::ApplySaturationProPhotoRGB_LUV_OCL(const tagPixelBuffer& src, tagPixelBuffer& dst) const {
  return RunKernel(src, dst, OwnPass(), false);
}

HRESULT CSaturationControl::RunKernel(const tagPixelBuffer& src, tagPixelBuffer& dst, const SaturationPass& pass,
                                      bool bLAB) const {
  _ChkPtrRtn_(src.pOclMem);
  _ChkPtrRtn_(dst.pOclMem);
  if (!bLAB) _ChkPtrRtn_(m_pdLWeighting);
  const char* pszWhere = bLAB ? "[CSaturationControl::ApplySaturationProPhotoRGB_LAB_OCL] runtime_error (%s)"
                              : "[CSaturationControl::ApplySaturationProPhotoRGB_LUV_OCL] runtime_error (%s)";
  cl_mem memTbl = nullptr;
  HRESULT hr = S_OK;
  try {
    if (bLAB) {
      // One table argument serves both kernels: the LAB one gets the curve as integers, the LUV
      // one the 101 luminance weights as floats.
      memTbl = ocl::oclBuf::R(static_cast<const int32_t*>(pass.pCurve->GetTable()), CBasicAdjuster::kTableSize);
    } else {
      float weights[101];
      for (int i = 0; i < 101; ++i) weights[i] = static_cast<float>(m_pdLWeighting[i]);
      memTbl = ocl::oclBuf::R(static_cast<const float*>(weights), 101);
    }
    // Returns with nothing to release, since memTbl is null in that case.
    _ChkPtrRtn_(memTbl);
    const int64_t nPixels = static_cast<int64_t>(src.nWidth) * src.nHeight;
    // The limit leaves room to add 15 below without overflowing int. Throwing sends this case
    // through the same catch and release as a runtime_error from the OpenCL calls.
    if (nPixels <= 0 || nPixels > INT32_MAX - 16) throw std::runtime_error("no work items");
    ocl::oclKernel* kernel =
        ocl::oclGetKernel("Saturation.cl", bLAB ? "ApplySaturationProPhotoRGB_LAB" : "ApplySaturationProPhotoRGB_LUV");
    // Arguments are stored in the kernel object, so they must be set and run under one lock, or
    // another thread using this kernel could replace them in between.
    std::lock_guard<std::recursive_mutex> use(kernel->Mutex());
    cl_mem s = src.pOclMem, d = dst.pOclMem;
    const int count = static_cast<int>(nPixels);
    const float saturation = static_cast<float>(pass.dSaturation);
    const float boundary = static_cast<float>(pass.nBoundary);
    const double fs = saturation;
    const float factor = static_cast<float>(fs > 0 ? fs / 100 + 1 : (fs + 100) / 100);
    kernel->SetArg(0, &s);
    kernel->SetArg(1, &d);
    kernel->SetArg(2, &memTbl);
    kernel->SetArg(3, &count);
    kernel->SetArg(4, &saturation);
    kernel->SetArg(5, &boundary);
    kernel->SetArg(6, &factor);
    // Rounds the item count up to a multiple of the local size 16: 1000 pixels become 1015 / 16 *
    // 16 = 1008 work items, while the true count goes in as argument 3.
    const size_t global[1] = {static_cast<size_t>((count + 15) / 16 * 16)};
    const size_t local[1] = {16};
    kernel->SetDimensionAndSize(1, global, local);
    kernel->Run(true, true);
  } catch (const std::runtime_error& e) {
    DebugMsg(pszWhere, e.what());
    hr = static_cast<HRESULT>(kOclFailure);
  }
  if (memTbl) clReleaseMemObject(memTbl);
  return hr;
}

// ---- luminance weights ----

HRESULT CSaturationControl::m_fnLuminanceGaussianWeight(double* pdGaussianMask, int nRadius, double dPeak) {
  _ChkPtrRtn_(pdGaussianMask);
  // Produces 2 * nRadius + 1 values, so the caller's buffer must hold that many: 101 for radius
  // 50, 257 for 128.
  const double sigma = nRadius / 3.0;
  const int n = 2 * nRadius + 1;
  std::vector<double> g(static_cast<size_t>(n));
  g[nRadius] = GaussianValue(0, sigma);
  for (int i = 0; i < nRadius; ++i) g[i] = g[2 * nRadius - i] = GaussianValue(i - nRadius, sigma);
  double sum = 0;
  for (double x : g) sum += x;
  if (sum == 0) return S_OK;
  // Keeps the rising half of the bell. Dividing by the centre value puts the centre at dPeak, and
  // later entries stay there, so brighter colours get full weight and darker ones less.
  for (int i = 0; i < n; ++i) pdGaussianMask[i] = i <= nRadius ? g[i] / g[nRadius] * dPeak : dPeak;
  return S_OK;
}

HRESULT CSaturationControl::m_fnGenerateLWeighting() {
  m_pdLWeighting.reset(new (std::nothrow) double[101]);
  _ChkPtrRtnNoMemory_(m_pdLWeighting);
  m_fnLuminanceGaussianWeight(m_pdLWeighting.get(), 50, 1);
  double temp[257];
  // A radius of 128 yields 257 entries, one more than the 256 the fast steps index, so the last is
  // dropped. From index 128 up the weight is 255.
  m_fnLuminanceGaussianWeight(temp, 128, 255);
  m_pnLWeighting.reset(new (std::nothrow) int[256]);
  _ChkPtrRtnNoMemory_(m_pnLWeighting);
  for (int i = 0; i < 256; ++i) m_pnLWeighting[i] = static_cast<int>(temp[i] + 0.5);
  return S_OK;
}

// ---- automatic saturation ----

HRESULT CSaturationControl::m_fnCalcMean_StdDev(const double* pdValues, int64_t nCount, int64_t nDivisor,
                                                double& dMean, double& dStdDev) {
  // nCount is the array length and nDivisor the number of pixels kept. Zeros add nothing to the
  // sum and are skipped in the deviation: {0, 0, 3000, 5000} with divisor 2 has mean 4000 and
  // deviation sqrt(2000000 / 2) = 1000.
  double sum = 0;
  for (int64_t i = 0; i < nCount; ++i) sum += pdValues[i];
  dMean = sum / static_cast<double>(nDivisor);
  double dev = 0;
  for (int64_t i = 0; i < nCount; ++i)
    if (pdValues[i] != 0) dev += (pdValues[i] - dMean) * (pdValues[i] - dMean);
  dStdDev = std::sqrt(dev / static_cast<double>(nDivisor));
  return S_OK;
}

HRESULT CSaturationControl::m_fnEstimateColourfulness(const tagPixelBuffer& pixelBuffer, double& dM) const {
  _ChkPtrRtn_(pixelBuffer.pBuffer);
  // Negative sizes count as empty, and the arrays below then get one element.
  const int64_t w = std::max(pixelBuffer.nWidth, 0), h = std::max(pixelBuffer.nHeight, 0);
  const int64_t n = w * h;
  std::unique_ptr<double[]> rg(new (std::nothrow) double[static_cast<size_t>(n > 0 ? n : 1)]);
  std::unique_ptr<double[]> yb(new (std::nothrow) double[static_cast<size_t>(n > 0 ? n : 1)]);
  _ChkPtrRtnNoMemory_(rg);
  _ChkPtrRtnNoMemory_(yb);
  int64_t kept = n, i = 0;
  for (int64_t y = 0; y < h; ++y) {
    const PIXEL* p = pixelBuffer.pBuffer + y * pixelBuffer.nStride;
    for (int64_t x = 0; x < w; ++x, p += pixelBuffer.nChannelNumber, ++i) {
      const int B = p[0], G = p[1], R = p[2];
      const int drg = std::abs(R - G), dyb = std::abs((R + G) / 2 - B);
      // Near-grey pixels, with both differences at most 2550, are stored as 0 and taken out of the
      // divisor so they do not pull the mean down. R = 20000, G = 10000, B = 5000 gives 10000 for
      // both and is kept.
      if (drg <= 2550 && dyb <= 2550) {
        rg[i] = yb[i] = 0;
        --kept;
      } else {
        rg[i] = drg;
        yb[i] = dyb;
      }
    }
  }
  double muRG, sdRG, muYB, sdYB;
  m_fnCalcMean_StdDev(rg.get(), n, kept, muRG, sdRG);
  m_fnCalcMean_StdDev(yb.get(), n, kept, muYB, sdYB);
  // Size of the means plus 0.3 times the spread. An image filled with R = 20000, G = 10000, B =
  // 5000 has no spread, so dM is sqrt(2) * 10000, about 14142.
  dM = 0.3 * std::sqrt(sdRG * sdRG + sdYB * sdYB) + std::sqrt(muRG * muRG + muYB * muYB);
  return S_OK;
}

HRESULT CSaturationControl::GetAutoSaturation(const tagPixelBuffer& pixelBuffer, tagSaturationSetting& setting) const {
  double dM = 0;
  _ChkHrRtn_(m_fnEstimateColourfulness(pixelBuffer, dM));
  // The less colourful the image, the larger the boost, up to 30: dM = 8606.25 leaves a quarter,
  // whose root is 0.5, giving 15. From 11475 up the answer is 0. If no pixel was kept, dM comes
  // from 0 / 0 and is not a number, which fails all three tests and leaves nSaturation as the
  // caller set it.
  if (dM == 0 || dM >= 11475)
    setting.nSaturation = 0;
  else if (dM > 0)
    setting.nSaturation = static_cast<int>(30 * std::sqrt((11475 - dM) / 11475) + 0.5);
  DebugMsg("[CSaturationControl] GetAutoSaturation Colourfulness(%f) nSaturation(%d)", dM, setting.nSaturation);
  return S_OK;
}
