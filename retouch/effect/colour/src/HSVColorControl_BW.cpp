// The black-and-white mixer and the tint over it.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "imaging/effect/StripeJob.h"
#include "imaging/effect/StripeLoop.h"
#include "retouch/effect/colour/BWSetting.h"
#include "retouch/effect/colour/HSVColorControl.h"
#include "retouch/effect/colour/MaskBWSetting.h"
#include "BWParams.h"
#include "MaskedColour.h"
#include "retouch/common/BufferUtility.h"
#include "imaging/common/FastHSV.h"
#include "imaging/common/RetouchAssert.h"
#include "retouch/common/RetouchModuleInfo.h"
#include "retouch/exec/ColorTransform.h"

namespace {

// Turns pixels into greys steered by per-band sliders and lays a tint over them, each optionally
// through a mask. The generating methods turn settings into curves held in effect data, and the
// applying methods pack those curves into a parameter block that a per-pixel pass reads while
// running over stripes. Data therefore has to be generated before it is applied, and the tint must
// be applied with the colour its curves were built from. The mixer and the masked passes share the
// mask weighting and blending helpers, and GenerateBWEffectData picks the generator by setting id.
constexpr int kBwMax = 32640;
// Below 55 degrees the skin weights soften the band shift.
constexpr int kSkinHueEnd = 5500;

// Held within int: a script's band value may be any int, and a pivot far
// beyond the curve's range is beyond int once scaled.
int RoundToIntClamped(double x) { return static_cast<int>(std::clamp(x + 0.5, -2147483648.0, 2147483647.0)); }

// Either set of coefficients sums to 32768, the divisor used in BWGrey, so white keeps its full
// level: equal samples give a grey of the same value.
BWMappingParam MixerParam(int nChannelBoundary, const CBWData* pBWData) {
  BWMappingParam p;
  p.nChannelBoundary = nChannelBoundary;
  // sRGB luminance for an 8-bit buffer, ProPhoto's for the working image.
  if (nChannelBoundary == 255) p.nCoefR = 6969, p.nCoefG = 23434, p.nCoefB = 2365;
  else p.nCoefR = 9438, p.nCoefG = 23327, p.nCoefB = 3;
  p.pBWData = pBWData;
  return p;
}

// The weight of a mask value, 0..1: values above the boundary are full.
double MaskWeight(uint64_t m, int nBoundary) {
  // Testing against the boundary first also avoids a division by zero: with a boundary of 0 every
  // mask value counts as full. With a boundary of 255, a mask value of 128 weighs about 0.502.
  return m >= static_cast<uint64_t>(nBoundary) ? 1.0 : static_cast<double>(m) / nBoundary;
}

PIXEL Blend(PIXEL src, double value, double f) {
  // The half rounds to nearest only for results that are not negative, so callers hand in a value
  // already clamped at zero. Source 1000, value 3000 and weight 0.25 give 1500.
  return static_cast<PIXEL>(static_cast<int>(value * f + src * (1 - f) + 0.5));
}

}  // namespace

// ---- band curves ----

HRESULT CHSVColorControl::m_fnUpdateBWAdjuster(const int* pnColorTable, BWAdjuster& bwAdjuster) {
  _ChkPtrRtn_(pnColorTable);
  for (int i = 0; i < Hue_COLOR_COUNT; ++i) {
    const int b = pnColorTable[i];
    // Only bands whose slider moved get a new curve. An error part way leaves the earlier bands
    // updated and cached, and the later ones as they were.
    if (b == bwAdjuster.nCachedLuminance[i]) continue;
    const double c = b / 100.0;
    int x[4], y[4];
    // Raising a band lifts pivots placed towards the shadows, lowering it drops pivots placed
    // towards the highlights. A slider of 0 puts both inner pivots on the diagonal, 100 lifts 6554
    // to 22937 and 26214 to 45875, and -100 drops 19661 to 3277 and 45875 to 19661.
    if (b >= 0) {
      x[1] = 6554, y[1] = RoundToIntClamped(c * 16383.75 + 6553.5);
      x[2] = 26214, y[2] = RoundToIntClamped(c * 19660.5 + 26214);
    } else {
      x[1] = 19661, y[1] = RoundToIntClamped(c * 16383.75 + 19660.5);
      x[2] = 45875, y[2] = RoundToIntClamped(c * 26214 + 45874.5);
    }
    // The end pivots stay fixed, so black and white are the same points at any slider setting.
    x[0] = y[0] = 0;
    x[3] = y[3] = 65535;
    // A band whose curve fails keeps its old slider, so the next
    // generation tries it again.
    _ChkHrRtn_(bwAdjuster.bandAdjusters[i].SetPivotPoint(x, y, 4));
    bwAdjuster.nCachedLuminance[i] = b;
  }
  return S_OK;
}

HRESULT CHSVColorControl::m_fnGenerateBWData(const CBWSetting* pBWSetting, CBWData* pBWData) {
  _ChkPtrRtn_(pBWSetting);
  _ChkPtrRtn_(pBWData);
  return m_fnUpdateBWAdjuster(pBWSetting->nBWLuminance, pBWData->bwAdjuster);
}

// ---- grey ----

HRESULT CHSVColorControl::m_fnAdjustBWProPhotoRGB_INT(int nY, int nHue, const int& nSaturation, int& nOut,
                                                      const BWAdjuster& bwAdjuster, HUE_COLOR_DEF b1,
                                                      HUE_COLOR_DEF b2, int w1, int w2) const {
  // Without the weight tables nOut is left as the caller set it, which is why BWGrey starts it at
  // the plain luminance.
  _ChkPtrRtn_(m_nBWSaturationWeightTable);
  _ChkPtrRtn_(m_nBWSkinSaturationWeightTable);
  // Both band curves are read at the luminance, not at a colour sample, so nY must lie within the
  // tables.
  const int* T1 = bwAdjuster.bandAdjusters[b1].GetTable();
  const int* T2 = bwAdjuster.bandAdjusters[b2].GetTable();
  // Each band contributes its curve's shift from the diagonal, scaled by its weight in 1024ths.
  // With nY = 20000, T1 at 24000, w1 = 768 and T2 unmoved, d1 is 3000 and d2 is 0; a saturation
  // weight of 512 then gives 23001.
  const int d1 = ((T1[nY] - nY) * w1 + 512) >> 10;
  const int d2 = ((T2[nY] - nY) * w2 + 512) >> 10;
  const int W = nHue < kSkinHueEnd ? m_nBWSkinSaturationWeightTable[nSaturation]
                                   : m_nBWSaturationWeightTable[nSaturation];
  // Rounding 512 at shift 9: the weight counts twice, and an unmoved curve
  // still lifts a saturated pixel by one level.
  nOut = nY + (((d1 + d2) * W + 512) >> 9);
  return S_OK;
}

// Computes one pixel's grey for both the plain and the masked pass, so the two agree wherever the
// mask is full.
int CHSVColorControl::BWGrey(const PIXEL* s, const BWMappingParam& p) const {
  const int R = s[2], G = s[1], B = s[0];
  // The sum fits a signed int only because the coefficients add to 32768: the largest case, 65535
  // x 32768, is 2147450880, just under the limit of 2147483647.
  const int nY = (p.nCoefR * R + p.nCoefG * G + p.nCoefB * B) / 32768;
  // An 8-bit buffer gets plain luminance; the band curves are not consulted, and sliders have no
  // effect on it.
  if (p.nChannelBoundary == 255) return nY;
  int nOut = nY;
  uint32_t h = 0, sat = 0, v = 0;
  FastRGB48toHSV(s[2], s[1], s[0], h, sat, v);
  HUE_COLOR_DEF b1, b2;
  int w1 = 0, w2 = 0;
  // A pixel without saturation has no meaningful hue, so it keeps its luminance. The same holds
  // when no band pair is found, and b1 and b2 are read only after success.
  if (sat >= 1 && GetHueWeight_INT(static_cast<int>(h), b1, b2, w1, w2) == S_OK) {
    const int nS = static_cast<int>(sat);
    m_fnAdjustBWProPhotoRGB_INT(nY, static_cast<int>(h), nS, nOut, p.pBWData->bwAdjuster, b1, b2, w1, w2);
  }
  // The weighted shift can pass either end of the range, and the callers cast the result to a
  // pixel sample or blend it without a further check.
  return std::clamp(nOut, 0, p.nChannelBoundary);
}

HRESULT CHSVColorControl::ApplyBWAdjustProPhotoRGB_Accelerator_ROIProc(const PIXEL* pSrcBGR, PIXEL* pDstBGR,
                                                                       const BWMappingParam* pParam,
                                                                       const tagVxRECT& rcSrc,
                                                                       const tagVxRECT& rcDst, int nSrcStride,
                                                                       int nDstStride, int nSrcChannels,
                                                                       int nDstChannels) const {
  _ChkPtrRtn_(pSrcBGR);
  _ChkPtrRtn_(pDstBGR);
  _ChkPtrRtn_(pParam);
  return ForEachStripePixel(pSrcBGR, pDstBGR, rcSrc, rcDst, nSrcStride, nDstStride, nSrcChannels, nDstChannels,
                            [&](const PIXEL* s, PIXEL* d) {
                              // One grey goes to all three colour samples; a fourth sample is not
                              // touched by this step.
                              const PIXEL g = static_cast<PIXEL>(BWGrey(s, *pParam));
                              d[0] = d[1] = d[2] = g;
                            });
}

HRESULT CHSVColorControl::ApplyBWMappingFastINT_ProPhotoRGB_Mask_Accelerator_ROIProc(
    const PIXEL* pSrcBGR, PIXEL* pDstBGR, const BWMappingParam* pParam, const tagVxRECT& rcSrc,
    const tagVxRECT& rcDst, int nSrcStride, int nDstStride, int nSrcChannels, int nDstChannels) const {
  _ChkPtrRtn_(pSrcBGR);
  _ChkPtrRtn_(pDstBGR);
  _ChkPtrRtn_(pParam);
  _ChkPtrRtn_(pParam->pMask);
  const tagBufferData& mask = *pParam->pMask;
  return ForEachStripePixel(pSrcBGR, pDstBGR, rcSrc, rcDst, nSrcStride, nDstStride, nSrcChannels, nDstChannels,
                            [&](int r, int c, const PIXEL* s, PIXEL* d) {
                              const double g = BWGrey(s, *pParam);
                              // MaskValue takes the column before the row, the reverse of the
                              // order in which the loop hands them over.
                              const double f =
                                  MaskWeight(maskedcolour::MaskValue(mask, pParam->nMaskBytesPerPixel, c, r),
                                             mask.nChannelBoundary);
                              for (int k = 0; k < 3; ++k) d[k] = Blend(s[k], g, f);
                            });
}

HRESULT CHSVColorControl::ApplyBWMapping(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst,
                                         CBWData* pBWData) const {
  _ChkPtrRtn_(pixelBufferSrc.pBuffer);
  _ChkPtrRtn_(pixelBufferDst.pBuffer);
  _ChkPtrRtn_(pBWData);
  // Checked once here: a pass never writes a pixel its step could not map.
  _ChkPtrRtn_(m_nBWSaturationWeightTable);
  _ChkPtrRtn_(m_nBWSkinSaturationWeightTable);
  const BWMappingParam param = MixerParam(pixelBufferSrc.nChannelBoundary, pBWData);
  // Both passes have the same signature and read the same parameter block, so the processor check
  // is the only difference between the two routes.
  const auto fn = RetouchModuleInfo::UseSSE41() ? &CHSVColorControl::ApplyBWAdjustProPhotoRGB_SSE4_Accelerator_ROIProc
                                                : &CHSVColorControl::ApplyBWAdjustProPhotoRGB_Accelerator_ROIProc;
  return RunStripes<CHSVColorControl, BWMappingParam>(this, fn, pixelBufferSrc, pixelBufferDst, &param);
}

HRESULT CHSVColorControl::ApplyBWMapping(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst,
                                         CBWData* pBWData, tagBufferData& mask) const {
  _ChkPtrRtn_(pixelBufferSrc.pBuffer);
  _ChkPtrRtn_(pixelBufferDst.pBuffer);
  _ChkPtrRtn_(pBWData);
  _ChkPtrRtn_(mask.pBuffer);
  _ChkPtrRtn_(m_nBWSaturationWeightTable);
  _ChkPtrRtn_(m_nBWSkinSaturationWeightTable);
  // Not const, unlike in the unmasked overload, because the mask's pixel size and pointer are
  // still to be filled in. The block lives on this stack frame, so no stripe may use it after the
  // call returns.
  BWMappingParam param = MixerParam(pixelBufferSrc.nChannelBoundary, pBWData);
  // Settled before the stripes start, since every mask read depends on the pixel size; a mask that
  // fails here stops the call with no pixel written.
  _ChkHrRtn_(maskedcolour::MaskBytes(mask, param.nMaskBytesPerPixel));
  param.pMask = &mask;
  return RunStripes<CHSVColorControl, BWMappingParam>(
      this, &CHSVColorControl::ApplyBWMappingFastINT_ProPhotoRGB_Mask_Accelerator_ROIProc, pixelBufferSrc,
      pixelBufferDst, &param);
}

// ---- tint ----

namespace {
// The tint colour's hue, saturation and value: its 0..255 values taken as
// they stand into the working space.
void TintHSV(const PIXEL* RGB, uint32_t& h, uint32_t& s, uint32_t& v) {
  // The tint colour is stored red first, whereas pixels in the buffers are blue first. The
  // conversion works in place, so it gets copies and the caller's colour stays as it was.
  PIXEL r = RGB[0], g = RGB[1], b = RGB[2];
  g_ColorTransform.FastPixelSRGBtoProPhotoRGB(r, g, b, 65535);
  FastRGB48toHSV(r, g, b, h, s, v);
}
}  // namespace

bool CHSVColorControl::IsBWTintNoEffect(const CTintSetting& setting) {
  // A component above 255 marks the colour as not usable, so the whole tint counts as absent.
  for (PIXEL c : setting.RGB)
    if (c > 255) return true;
  // Written as a negated comparison so that an amount that is not a number also counts as no
  // effect, along with zero and negative amounts.
  return !(setting.dAmount > 0);
}

// Builds two curves indexed by a pixel's value: the saturation the tint takes there, and how
// strongly the tint replaces the grey. Colour shapes the first and amount the second.
HRESULT CHSVColorControl::m_fnUpdateTintAdjuster(const PIXEL* RGB, double dAmount, CBasicAdjuster& tintSatuation,
                                                 CBasicAdjuster& tintWeighting) {
  _ChkPtrRtn_(RGB);
  uint32_t h = 0, sat = 0, v = 0;
  TintHSV(RGB, h, sat, v);
  const double a = dAmount / 100.0;
  const double s = sat / static_cast<double>(kBwMax);
  int y0 = 490, y2 = 0;
  // Strongly saturated colours raise both ends of the saturation curve. At 0.8 the formulas give
  // 490 and 0, the defaults, so there is no jump; at 1.0 they give 29866 and 29376.
  if (s >= 0.8) {
    const double c = (s - 0.8) * 4.5;
    y0 = RoundToIntClamped((0.015 + c) * kBwMax);
    y2 = RoundToIntClamped(c * kBwMax);
  }
  // The middle pivot is fixed, so the tint reaches 32314 of 32640 at a value of 9792, three tenths
  // of the range, whatever its colour.
  const int sx[3] = {0, 9792, kBwMax}, sy[3] = {y0, 32314, y2};
  const double ss[3] = {5.0, 0.1, -3.0};
  tintSatuation.SetPivotPointEx(sx, sy, ss, 3);
  int w0, w1;
  // Weight falls from w0 at black to w1 at white. An amount of 25 gives 20400 and 0, and 100 gives
  // 32640 and 6528. Both branches meet at 50 with 24480 and 0, so the strength changes without a
  // step.
  if (a < 0.5) {
    w0 = RoundToIntClamped((a * 0.5 + 0.5) * kBwMax);
    w1 = 0;
  } else {
    const double d = a - 0.5;
    w0 = RoundToIntClamped((d * 0.5 + 0.75) * kBwMax);
    w1 = RoundToIntClamped(d * kBwMax * 0.4);
  }
  const int wx[2] = {0, kBwMax}, wy[2] = {w0, w1};
  const double ws[2] = {-1.0, -1.0};
  tintWeighting.SetPivotPointEx(wx, wy, ws, 2);
  return S_OK;
}

HRESULT CHSVColorControl::m_fnGenerateTintData(const CTintSetting* pTintSetting, CTintData* pTintData) {
  _ChkPtrRtn_(pTintSetting);
  _ChkPtrRtn_(pTintData);
  return m_fnUpdateTintAdjuster(pTintSetting->RGB, pTintSetting->dAmount, pTintData->tintSatuation,
                                pTintData->tintWeighting);
}

HRESULT CHSVColorControl::ApplyBWTint_Accelerator_ROIProc(const PIXEL* pSrcBGR, PIXEL* pDstBGR,
                                                          const BWTintParam* pParam, const tagVxRECT& rcSrc,
                                                          const tagVxRECT& rcDst, int nSrcStride, int nDstStride,
                                                          int nSrcChannels, int nDstChannels) const {
  _ChkPtrRtn_(pSrcBGR);
  _ChkPtrRtn_(pDstBGR);
  _ChkPtrRtn_(pParam);
  _ChkPtrRtn_(pParam->pMask);
  const BWTintParam& p = *pParam;
  // The tables are fetched once per stripe and only read afterwards. Both adjusters must be
  // present and must not be rebuilt while stripes are running.
  const int* S = p.pTintSatuation->GetTable();
  const int* W = p.pTintWeighting->GetTable();
  return ForEachStripePixel(
      pSrcBGR, pDstBGR, rcSrc, rcDst, nSrcStride, nDstStride, nSrcChannels, nDstChannels,
      [&](int r, int c, const PIXEL* s, PIXEL* d) {
        const double f = MaskWeight(maskedcolour::MaskValue(*p.pMask, p.nMaskBytesPerPixel, c, r), p.nMaskBoundary);
        // Outside the mask the source colours are copied exactly, which avoids the conversions and
        // still fills the destination.
        if (f <= 0) {
          d[0] = s[0], d[1] = s[1], d[2] = s[2];
          return;
        }
        uint32_t h = 0, sat = 0, v = 0;
        // Only the value is used from here on. The source's own hue and saturation survive solely
        // through the final blend, where the mask is partial.
        FastRGB48toHSV(s[2], s[1], s[0], h, sat, v);
        PIXEL tint[3];  // blue, green, red
        // The tint has the chosen hue at the pixel's own value, with its saturation looked up by
        // that value. Red goes to index 2 so that the array matches the pixel order.
        FastHSVtoRGB48(static_cast<uint32_t>(p.nTintHue), static_cast<uint32_t>(S[v]), v, tint[2], tint[1],
                       tint[0]);
        const double w = W[v] / static_cast<double>(kBwMax);
        // The value rescaled from 0..32640 to the buffer's range; with a boundary of 65535, a
        // value of 16320 becomes 32768.
        const PIXEL grey =
            static_cast<PIXEL>(static_cast<int>(v / static_cast<double>(kBwMax) * p.nChannelBoundary + 0.5));
        const double base = grey * (1 - w);
        for (int k = 0; k < 3; ++k) {
          // A mix of tint and grey: tint 40000, grey 30000 and w = 0.25 give 32500. The clamp
          // keeps the blend's cast within the sample range.
          const double value = std::clamp(tint[k] * w + base, 0.0, static_cast<double>(p.nChannelBoundary));
          d[k] = Blend(s[k], value, f);
        }
      });
}

HRESULT CHSVColorControl::ApplyBWTint(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst,
                                      tagBufferData& mask, const PIXEL* RGB, double dAmount,
                                      CBasicAdjuster& tintSatuation, CBasicAdjuster& tintWeighting) const {
  _ChkPtrRtn_(pixelBufferSrc.pBuffer);
  _ChkPtrRtn_(pixelBufferDst.pBuffer);
  _ChkPtrRtn_(mask.pBuffer);
  _ChkPtrRtn_(RGB);
  BWTintParam p;
  uint32_t h = 0, sat = 0, v = 0;
  TintHSV(RGB, h, sat, v);
  // A colour without saturation has no hue to tint with, so the source is copied instead; the
  // destination still has to be filled.
  if (sat == 0 || dAmount == 0) return ApplyMemCpy(pixelBufferSrc, pixelBufferDst);
  _ChkHrRtn_(maskedcolour::MaskBytes(mask, p.nMaskBytesPerPixel));
  p.nChannelBoundary = pixelBufferSrc.nChannelBoundary;
  p.nMaskBoundary = mask.nChannelBoundary;
  p.nTintHue = static_cast<int>(h), p.nTintSaturation = static_cast<int>(sat), p.nTintValue = static_cast<int>(v);
  p.dAmount = dAmount;
  // The curves come from the caller already built, and the amount acts through them. They must
  // match the RGB given here, because only the hue is derived again.
  p.pTintSatuation = &tintSatuation;
  p.pTintWeighting = &tintWeighting;
  p.pMask = &mask;
  // On this thread too each buffer's rows go by its own stride: the source's
  // would step a destination with shorter rows past its end.
  return RunStripes<CHSVColorControl, BWTintParam>(this, &CHSVColorControl::ApplyBWTint_Accelerator_ROIProc,
                                                   pixelBufferSrc, pixelBufferDst, &p);
}

// ---- mask sampling ----

int CHSVColorControl::m_fnGetMaskWeighting(const tagBufferData* pMask, int nBytesPerPixel, float x, float y) const {
  // Samples the mask between pixels by weighting the four nearest samples; a missing or empty mask
  // weighs nothing.
  if (!pMask || !pMask->pBuffer || pMask->nWidth <= 0 || pMask->nHeight <= 0) return 0;
  // Positions past the last row or column are held to it, but nothing holds the lower side: x and
  // y must not be negative.
  const int y0 = static_cast<int>(std::min(static_cast<float>(pMask->nHeight - 1), y));
  const int y1 = std::min(pMask->nHeight - 1, y0 + 1);
  const int x0 = static_cast<int>(std::min(static_cast<float>(pMask->nWidth - 1), x));
  const int x1 = std::min(pMask->nWidth - 1, x0 + 1);
  // Fractions are in 256ths. Past the right edge fx can exceed 256, but x0 and x1 are then the
  // same column and the two weights still sum to 256.
  const int fx = static_cast<int>((x - static_cast<float>(x0)) * 256.0f);
  const int fy = static_cast<int>((y - static_cast<float>(y0)) * 256.0f);
  auto M = [&](int r, int c) {
    return static_cast<int>(pMask->pBuffer[static_cast<int64_t>(r) * pMask->nStride +
                                           static_cast<int64_t>(c) * nBytesPerPixel]);
  };
  // The two 256-scales multiply to 65536. Samples 100 and 200 with fx = 64 and fy = 0 give 32000
  // for the row, then 125.
  return ((256 - fy) * (M(y0, x0) * (256 - fx) + M(y0, x1) * fx) + (M(y1, x0) * (256 - fx) + M(y1, x1) * fx) * fy) /
         65536;
}

// Chooses a generator by the setting's id and checks the data's id before each cast, because the
// static casts themselves verify nothing. A mismatch or an unknown id ends in E_INVALIDARG with
// the data unchanged.
HRESULT CHSVColorControl::GenerateBWEffectData(CBaseEffectSetting* pSetting, CBaseEffectData* pEffectData) {
  _ChkPtrRtn_(pSetting);
  _ChkPtrRtn_(pEffectData);
  switch (pSetting->nSettingID) {
    case CBWSetting::kSettingID:
      if (pEffectData->nSettingID != CBWSetting::kSettingID) break;
      return m_fnGenerateBWData(static_cast<CBWSetting*>(pSetting), static_cast<CBWData*>(pEffectData));
    case CTintSetting::kSettingID:
      if (pEffectData->nSettingID != CTintSetting::kSettingID) break;
      return m_fnGenerateTintData(static_cast<CTintSetting*>(pSetting), static_cast<CTintData*>(pEffectData));
    // One mask: the mixer's own data.
    case CMaskBWSetting::kSettingID:
      if (pEffectData->nSettingID != CBWSetting::kSettingID) break;
      return m_fnUpdateBWAdjuster(static_cast<CMaskBWSetting*>(pSetting)->bwSetting.nBWLuminance,
                                  static_cast<CBWData*>(pEffectData)->bwAdjuster);
    // The data is read as the masks' list of mixers: any other kind of data
    // would be misread, so only the list (which carries this id) is taken.
    case CMaskBWSettingArray::kSettingID:
      if (pEffectData->nSettingID != CMaskBWSettingArray::kSettingID) break;
      return m_fnGenerateBWMaskData(static_cast<CMaskBWSettingArray*>(pSetting),
                                    static_cast<CBWMaskData*>(pEffectData));
    case CBWTintMaskSettingArray::kSettingID:
      if (pEffectData->nSettingID != CBWTintMaskSettingArray::kSettingID) break;
      return m_fnGenerateTintMaskData(static_cast<CBWTintMaskSettingArray*>(pSetting),
                                      static_cast<CBWTintMaskData*>(pEffectData));
    default:
      break;
  }
  return E_INVALIDARG;
}

// ---- through masks ----

HRESULT CHSVColorControl::m_fnGenerateBWMaskData(const CMaskBWSettingArray* pBWSettingArray,
                                                 CBWMaskData* pBWDataArray) {
  _ChkPtrRtn_(pBWSettingArray);
  _ChkPtrRtn_(pBWDataArray);
  const int n = static_cast<int>(pBWSettingArray->vecMaskBWSetting.size());
  // The mixers are rebuilt only when the number of masks changes. Otherwise they keep their cached
  // sliders, so moving one slider rebuilds one curve. An empty list drops the array and succeeds.
  if (pBWDataArray->nCount != n) {
    pBWDataArray->bwData.reset();
    pBWDataArray->nCount = n;
    if (n > 0) {
      pBWDataArray->bwData.reset(new (std::nothrow) CBWData[n]);
      // Without its arrays the data must not keep the count, or the next
      // run would take it as built.
      if (!pBWDataArray->bwData) pBWDataArray->nCount = 0;
      _ChkPtrRtnNoMemory_(pBWDataArray->bwData);
      for (int i = 0; i < n; ++i) _ChkHrRtn_(pBWDataArray->bwData[i].InitEffectData());
    }
  }
  for (int i = 0; i < n; ++i)
    _ChkHrRtnAs_(m_fnUpdateBWAdjuster(pBWSettingArray->vecMaskBWSetting[i].bwSetting.nBWLuminance,
                                      pBWDataArray->bwData[i].bwAdjuster),
                 "m_fnUpdateBWAdjuster( pBWSettingArray->vecMaskBWSetting[i].bwSetting.nBWLuminance, "
                 "pBWDataArray->bwData[i].bwAdjuster )");
  return S_OK;
}

HRESULT CHSVColorControl::m_fnGenerateTintMaskData(const CBWTintMaskSettingArray* pTintSettingArray,
                                                   CBWTintMaskData* pTintDataArray) {
  _ChkPtrRtn_(pTintSettingArray);
  _ChkPtrRtn_(pTintDataArray);
  CBWTintMaskData& d = *pTintDataArray;
  const int n = static_cast<int>(pTintSettingArray->vecTintSetting.size());
  // Reallocates only on a change of count, as the mixers do, but the curves themselves are rebuilt
  // on every run.
  if (d.nCount != n) {
    d.tintSatuation.reset();
    d.tintWeighting.reset();
    d.nCount = n;
    if (n > 0) {
      d.tintSatuation.reset(new (std::nothrow) CBasicAdjuster[n]);
      d.tintWeighting.reset(new (std::nothrow) CBasicAdjuster[n]);
    }
  }
  // The two arrays exist together or not at all: if one allocation fails, the other is released
  // and the count cleared, so the next run tries again. An empty list also ends here, with
  // E_POINTER.
  if (!d.tintSatuation || !d.tintWeighting) {
    d.tintSatuation.reset();
    d.tintWeighting.reset();
    d.nCount = 0;
    return E_POINTER;
  }
  // Strategy and boundary are set ahead of the pivots for every entry, so reused and freshly
  // allocated adjusters go through the same set-up. An error stops at that entry, leaving later
  // ones as they were.
  for (int i = 0; i < n; ++i) {
    _ChkHrRtnAs_(d.tintSatuation[i].SetCurveStrategy(C1SPLINE_STRATEGY),
                 "pTintDataArray->tintSatuation[i].SetCurveStrategy(C1SPLINE_STRATEGY)");
    _ChkHrRtn_(d.tintSatuation[i].SetBoundary(kBwMax));
    _ChkHrRtnAs_(d.tintWeighting[i].SetCurveStrategy(C1SPLINE_STRATEGY),
                 "pTintDataArray->tintWeighting[i].SetCurveStrategy(C1SPLINE_STRATEGY)");
    _ChkHrRtn_(d.tintWeighting[i].SetBoundary(kBwMax));
    const MaskTintSetting& e = pTintSettingArray->vecTintSetting[i];
    _ChkHrRtn_(m_fnUpdateTintAdjuster(e.RGB, e.dAmount, d.tintSatuation[i], d.tintWeighting[i]));
  }
  return S_OK;
}

bool CHSVColorControl::IsBWTintMaskNoEffect(const std::vector<MaskTintSetting>& vecTintSetting) {
  // One entry with a usable colour and a positive amount is enough to make the list count; an
  // empty list has no effect.
  for (const MaskTintSetting& e : vecTintSetting)
    if (std::all_of(e.RGB, e.RGB + 3, [](PIXEL c) { return c <= 255; }) && e.dAmount > 0) return false;
  return true;
}
