// Colour splash: the dropper mask of a picked colour, and the blend of each
// pixel between its grey and its colour through that mask (and a selection
// mask for the local forms).
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "MaskedColour.h"
#include "imaging/effect/StripeJob.h"
#include "imaging/effect/StripeLoop.h"
#include "retouch/effect/colour/ColorsplashSetting.h"
#include "retouch/effect/colour/HSVColorControl.h"
#include "retouch/common/BufferUtility.h"
#include "imaging/common/FastHSV.h"
#include "imaging/common/RetouchAssert.h"
#include "imaging/common/RetouchDebug.h"
#include "retouch/exec/ColorTransform.h"

// The picked colour in normalised form: hue as a fraction of a turn, saturation and value as
// fractions of full scale. The mask routine reads it on every stripe, so it must stay unchanged
// during the run.
struct GenerateSplashMaskParam {
  int nBytePerPixel = 1;
  // Written where the pixel doesn't match the picked colour; matching pixels get 0.
  int nFillValue = 255;
  float fHue = 0.0f;
  float fSaturation = 0.0f;
  float fValue = 0.0f;
  float fTolerance = 0.0f;
};

// What a stripe needs to find its place in the dropper mask: the buffers' origin in the image, the
// factor from image to mask coordinates, and the mask's full value.
struct ColorsplashBrushParam {
  int nLeft = 0;
  int nTop = 0;
  int nBoundary = 255;
  float fHueShift = 0.0f;
  float fScale = 1.0f;
  // Borrowed. The mask description must outlive the stripe run.
  const tagBufferData* pMask = nullptr;
};

// Adds the selection mask of the local form. The pixel routine dereferences the pointer without a
// test, so it has to be set before the run.
struct ColorsplashCompMaskParam : ColorsplashBrushParam {
  const tagBufferData* pSelMask = nullptr;
};

namespace {

constexpr float kTwoPi = 6.2831855f;
// Hue units in a full turn, so a hue of 9000 is a quarter turn.
constexpr float kSplashHueTurn = 36000.0f;
constexpr float kFull = 32640.0f;

// The dropper weight at image pixel (x, y): 0 keeps the colour, 1 greys it;
// a sample above the boundary counts as full.
float DropperWeight(const CHSVColorControl& control, const ColorsplashBrushParam& p, int64_t x, int64_t y) {
  // With a mask 500 wide for an image 2000 wide the scale is 0.25, so image column 1000 reads the
  // mask at 250. Rows use the same factor, which is taken from the widths alone.
  const float fx = static_cast<float>(x) * p.fScale;
  const float fy = static_cast<float>(y) * p.fScale;
  const float e = static_cast<float>(control.m_fnGetMaskWeighting(p.pMask, 1, fx, fy)) / static_cast<float>(p.nBoundary);
  return std::min(e, 1.0f);
}

// What both apply routines check before any pixel is written.
HRESULT CheckApply(const tagPixelBuffer& pixelBufferSrc, const tagPixelBuffer& pixelBufferDst,
                   const tagBufferData& dropper, int nImgWidth) {
  _ChkPtrRtn_(pixelBufferSrc.pBuffer);
  _ChkPtrRtn_(pixelBufferDst.pBuffer);
  if (!dropper.pBuffer) {
    DebugMsg("[Assert][_ChkPtrRtn_] pInfo.mask.pBuffer is nullptr!");
    return E_POINTER;
  }
  // Both values are divisors later: the image width in the mask scale, the boundary in the dropper
  // weight.
  if (nImgWidth <= 0 || dropper.nChannelBoundary <= 0) return E_INVALIDARG;
  return S_OK;
}

// Stores the address of dropper, so the caller's mask has to stay alive until the stripes are
// done.
void FillBrushParam(ColorsplashBrushParam& p, const tagBufferData& dropper, float fHueShift, int nImgWidth,
                    const tagVxRECT& curROI) {
  p.nLeft = static_cast<int>(curROI.left);
  p.nTop = static_cast<int>(curROI.top);
  p.nBoundary = dropper.nChannelBoundary;
  p.fHueShift = fHueShift;
  // Both widths are converted first; an integer division would give 0 for each mask narrower than
  // the image.
  p.fScale = static_cast<float>(dropper.nWidth) / static_cast<float>(nImgWidth);
  p.pMask = &dropper;
}

}  // namespace

// Only the enable flag decides. An enabled setting with no hue shift still has an effect, since
// the mask greys pixels.
bool CHSVColorControl::IsColorSplashNoEffect(const CColorsplashSetting& setting) {
  return !setting.record.bEnableColorsplash;
}

bool CHSVColorControl::IsMaskColorSplashNoEffect(const CMaskColorsplashSetting& setting) {
  return !setting.record.bEnableColorsplash;
}

// Mixes the pixel's grey with its colour, whose hue may be shifted: e = 0 gives pure colour and e
// = 1 pure grey. Only three channels are written, so a fourth channel in the destination keeps its
// value.
void CHSVColorControl::SplashPixel(const PIXEL* s, PIXEL* d, float e, float fHueShift) {
  uint32_t h = 0, sat = 0, v = 0;
  FastRGB48toHSV(s[2], s[1], s[0], h, sat, v);
  PIXEL grey[3] = {0, 0, 0};
  // The grey is the same pixel with its saturation set to 0, so it keeps the HSV value. The
  // conversion is skipped when the grey has no share in the mix.
  if (e != 0.0f) FastHSVtoRGB48(h, 0, v, grey[2], grey[1], grey[0]);
  // Copied before the first write to d, so that source and destination may be the same pixel.
  PIXEL colour[3] = {s[0], s[1], s[2]};
  if (e != 1.0f && fHueShift != 0.0f) FastHSVtoRGB48(ShiftHue(h, fHueShift), sat, v, colour[2], colour[1], colour[0]);
  for (int k = 0; k < 3; ++k) {
    // A grey of 20000 and a colour of 30000 with e = 0.25 give 5000 + 22500 = 27500.
    const float mix = static_cast<float>(grey[k]) * e + static_cast<float>(colour[k]) * (1.0f - e);
    // The mix isn't negative for a weight from 0 to 1, so adding a half and truncating rounds to
    // the nearest value.
    d[k] = static_cast<PIXEL>(std::trunc(static_cast<double>(mix) + 0.5));
  }
}

// ---- dropper mask ----

HRESULT CHSVColorControl::GenerateSplashMask_Accelerator_ROIProc(const PIXEL* pSrcBGR, BYTE* pDstBGR,
                                                                 const GenerateSplashMaskParam* pParam,
                                                                 const tagVxRECT& rcSrc, const tagVxRECT& rcDst,
                                                                 int nSrcStride, int nDstStride, int nSrcChannels,
                                                                 int nDstChannels) const {
  _ChkPtrRtn_(pSrcBGR);
  _ChkPtrRtn_(pDstBGR);
  _ChkPtrRtn_(pParam);
  const GenerateSplashMaskParam& p = *pParam;
  // The picked hue becomes a point on the unit circle, worked out once per stripe instead of at
  // each pixel.
  const float a0 = p.fHue * kTwoPi;
  const float c0 = std::cos(a0), s0 = std::sin(a0);
  // One tolerance drives both tests below. At 0.1, t is 0.2: the hue chord must be under 0.2,
  // about 11.5 degrees, and the saturation may differ by less than 0.4. As both comparisons are
  // strict, a tolerance of 0 matches nothing, not even the picked colour.
  const float t = 2.0f * p.fTolerance;
  return ForEachStripePixel(pSrcBGR, pDstBGR, rcSrc, rcDst, nSrcStride, nDstStride, nSrcChannels, nDstChannels,
                            [&](const PIXEL* s, BYTE* d) {
                              uint32_t h = 0, sat = 0, v = 0;
                              FastRGB48toHSV(s[2], s[1], s[0], h, sat, v);
                              const float a = static_cast<float>(h) / kSplashHueTurn * kTwoPi;
                              // The straight distance between two points on the circle needs no
                              // special case at the wrap: hues 35990 and 10 come out as close as
                              // 10 and 30.
                              const float dc = c0 - std::cos(a), ds = s0 - std::sin(a);
                              const float chord = std::sqrt(dc * dc + ds * ds);
                              const bool bMatch =
                                  t > chord && t > 0.5f * std::fabs(static_cast<float>(sat) / kFull - p.fSaturation);
                              // 0 keeps the colour and the fill value greys, which is how
                              // DropperWeight reads the mask later.
                              uint64_t value = bMatch ? 0u : static_cast<uint64_t>(p.nFillValue);
                              // Writes the lowest byte first: 0x1234 in two bytes is stored as
                              // 0x34, 0x12.
                              for (int i = 0; i < p.nBytePerPixel; ++i, value >>= 8) d[i] = static_cast<BYTE>(value);
                            });
}

// Makes the mask that the apply routines later read: the picked colour is brought into the pixels'
// colour space and HSV form, then each source pixel is compared with it. The tolerance is passed
// on without a range check.
HRESULT CHSVColorControl::GenerateSplashMask(const tagPixelBuffer& pixelBufferSrc, const tagBufferData& mask,
                                             const tagColorSpace& dropperColor, float fTolerance) const {
  DebugMsg("CHSVColorControl::GenerateDropperMask");
  // Without pixels on either side no mask is made: a failure for the
  // caller, not a finished mask.
  _ChkPtrRtn_(pixelBufferSrc.pBuffer);
  _ChkPtrRtn_(mask.pBuffer);
  int nBytePerPixel = 0;
  // The mask is written pixel for pixel of the source.
  if (maskedcolour::MaskBytes(mask, nBytePerPixel) < 0 || mask.nWidth < pixelBufferSrc.nWidth ||
      mask.nHeight < pixelBufferSrc.nHeight)
    return E_INVALIDARG;
  PIXEL r = static_cast<PIXEL>(dropperColor.nR), g = static_cast<PIXEL>(dropperColor.nG),
        b = static_cast<PIXEL>(dropperColor.nB);
  // The colour must be in the same space as the pixels for the hues to be comparable. A ROMM RGB
  // colour is used as it is, an sRGB one is converted in place, and any other space is refused.
  if (dropperColor.eColorSpace == sRGB_SPACE)
    g_ColorTransform.FastPixelSRGBtoProPhotoRGB(r, g, b, 0xFFFF);
  else if (dropperColor.eColorSpace != ROMMRGB_SPACE)
    return E_INVALIDARG;
  uint32_t h0 = 0, s0 = 0, v0 = 0;
  FastRGB48toHSV(r, g, b, h0, s0, v0);
  GenerateSplashMaskParam param;
  param.nBytePerPixel = nBytePerPixel;
  // The fill is the mask's own boundary, so dividing a filled sample by that boundary gives a
  // weight of exactly 1.
  param.nFillValue = mask.nChannelBoundary;
  // Uses the same hue turn and full scale as the pixel routine, so the two sides of the comparison
  // share one unit.
  param.fHue = static_cast<float>(h0) / kSplashHueTurn;
  param.fSaturation = static_cast<float>(s0) / kFull;
  param.fValue = static_cast<float>(v0) / kFull;
  param.fTolerance = fTolerance;
  // An empty image is a success, but only after the mask and the colour have passed their checks.
  if (pixelBufferSrc.nWidth <= 0 || pixelBufferSrc.nHeight <= 0) return S_OK;
  const tagVxRECT whole{0, 0, pixelBufferSrc.nWidth, pixelBufferSrc.nHeight};
  // Both callbacks run the same pixel routine, one split into stripes and the other over the whole
  // image, so the mask doesn't depend on which is used.
  return RunStripesOrInline(
      [&] {
        StripeJob<CHSVColorControl, GenerateSplashMaskParam, true, PIXEL, BYTE> job(
            this, &CHSVColorControl::GenerateSplashMask_Accelerator_ROIProc, pixelBufferSrc.pBuffer, mask.pBuffer,
            pixelBufferSrc.nStride, mask.nStride, pixelBufferSrc.nChannelNumber, nBytePerPixel,
            pixelBufferSrc.nWidth, pixelBufferSrc.nHeight, &param);
        return RunStripeJob(job);
      },
      [&] {
        return GenerateSplashMask_Accelerator_ROIProc(pixelBufferSrc.pBuffer, mask.pBuffer, &param, whole, whole,
                                                      pixelBufferSrc.nStride, mask.nStride,
                                                      pixelBufferSrc.nChannelNumber, nBytePerPixel);
      });
}

// ---- apply ----

HRESULT CHSVColorControl::ApplyColorsplash_Brush_Accelerator_ROIProc(const PIXEL* pSrcBGR, PIXEL* pDstBGR,
                                                                     const ColorsplashBrushParam* pParam,
                                                                     const tagVxRECT& rcSrc, const tagVxRECT& rcDst,
                                                                     int nSrcStride, int nDstStride,
                                                                     int nSrcChannels, int nDstChannels) const {
  _ChkPtrRtn_(pSrcBGR);
  _ChkPtrRtn_(pDstBGR);
  _ChkPtrRtn_(pParam);
  const ColorsplashBrushParam& p = *pParam;
  return ForEachStripePixel(pSrcBGR, pDstBGR, rcSrc, rcDst, nSrcStride, nDstStride, nSrcChannels, nDstChannels,
                            [&](int y, int x, const PIXEL* s, PIXEL* d) {
                              // x and y count from the buffers' corner, while the mask covers the
                              // whole image, so the region's origin is added. The sum is made in
                              // 64 bits so that it can't overflow.
                              const float e = DropperWeight(*this, p, p.nLeft + int64_t{x}, p.nTop + int64_t{y});
                              // Nothing would change, so the samples are copied exactly and the
                              // pixel is spared a trip through HSV and its rounding.
                              if (e == 0.0f && p.fHueShift == 0.0f) {
                                for (int k = 0; k < 3; ++k) d[k] = s[k];
                                return;
                              }
                              SplashPixel(s, d, e, p.fHueShift);
                            });
}

// TSel is the sample type of the selection mask. ApplyColorsplash_CompMask picks it from the
// mask's pixel format; a wrong choice would read the rows at the wrong sample width.
template <class TSel>
HRESULT CHSVColorControl::ApplyColorsplash_CompMask_Accelerator_ROIProc(const PIXEL* pSrcBGR, PIXEL* pDstBGR,
                                                                        const ColorsplashCompMaskParam* pParam,
                                                                        const tagVxRECT& rcSrc,
                                                                        const tagVxRECT& rcDst, int nSrcStride,
                                                                        int nDstStride, int nSrcChannels,
                                                                        int nDstChannels) const {
  _ChkPtrRtn_(pSrcBGR);
  _ChkPtrRtn_(pDstBGR);
  _ChkPtrRtn_(pParam);
  const ColorsplashCompMaskParam& p = *pParam;
  const tagBufferData& sel = *p.pSelMask;
  const int64_t nSelBoundary = sel.nChannelBoundary;
  return ForEachStripePixel(
      pSrcBGR, pDstBGR, rcSrc, rcDst, nSrcStride, nDstStride, nSrcChannels, nDstChannels,
      [&](int y, int x, const PIXEL* s, PIXEL* d) {
        // The selection sample of this pixel of the buffers: a boundary that
        // gives no weight selects nothing, a sample above it counts as full.
        const auto* row = reinterpret_cast<const TSel*>(sel.pBuffer + static_cast<int64_t>(y) * sel.nStride);
        const int64_t a = nSelBoundary > 0 ? std::min<int64_t>(row[x], nSelBoundary) : 0;
        // The dropper mask is sampled only for selected pixels, as its result would be multiplied
        // by 0 otherwise.
        const float e = a == 0 ? 0.0f : DropperWeight(*this, p, p.nLeft + int64_t{x}, p.nTop + int64_t{y});
        // The selection scales the greying: a sample of 51 out of 255 with a dropper weight of 0.5
        // gives 0.2 * 0.5 = 0.1. The divisor falls back to 1 so that an unusable boundary can't
        // divide by zero.
        const float w = static_cast<float>(a) * e / static_cast<float>(nSelBoundary > 0 ? nSelBoundary : 1);
        // An unselected pixel is copied even when a hue shift is set. A selected one is copied
        // only when there is neither greying nor a shift to apply.
        if (a == 0 || (w == 0.0f && p.fHueShift == 0.0f)) {
          for (int k = 0; k < 3; ++k) d[k] = s[k];
          return;
        }
        SplashPixel(s, d, w, p.fHueShift);
      });
}

// Checks the inputs, places the region in the dropper mask and runs the brush routine over the
// buffers. curROI supplies only the origin; the extent comes from the buffers.
HRESULT CHSVColorControl::ApplyColorsplash_Brush(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst,
                                                 const CColorsplashInfoData& info, const CColorsplashSetting& setting,
                                                 int nImgWidth, int /*nImgHeight*/, const tagVxRECT& curROI) const {
  _ChkHrRtn_(CheckApply(pixelBufferSrc, pixelBufferDst, info.mask, nImgWidth));
  ColorsplashBrushParam param;
  FillBrushParam(param, info.mask, setting.record.fHueShift, nImgWidth, curROI);
  if (pixelBufferDst.nWidth <= 0 || pixelBufferDst.nHeight <= 0) return S_OK;
  // param is a local whose address the stripes use, as is the mask it points to, so both must live
  // until this call returns.
  return RunStripes<CHSVColorControl, ColorsplashBrushParam>(
      this, &CHSVColorControl::ApplyColorsplash_Brush_Accelerator_ROIProc, pixelBufferSrc, pixelBufferDst, &param);
}

// The local form of ApplyColorsplash_Brush. The dropper mask is looked up in scaled image
// coordinates, whereas the selection is read one to one with the buffers and so has to be at least
// as large as both.
HRESULT CHSVColorControl::ApplyColorsplash_CompMask(const tagPixelBuffer& pixelBufferSrc,
                                                    tagPixelBuffer& pixelBufferDst,
                                                    const CMaskColorsplashInfoData& info,
                                                    const CMaskColorsplashSetting& setting,
                                                    const tagBufferData& selMask, int nImgWidth, int /*nImgHeight*/,
                                                    const tagVxRECT& curROI) const {
  _ChkHrRtn_(CheckApply(pixelBufferSrc, pixelBufferDst, info.mask, nImgWidth));
  // CheckApply covers only the image buffers and the dropper, so the selection needs its own test
  // before the stripes read it.
  _ChkPtrRtn_(selMask.pBuffer);
  // The selection is read at every pixel of the buffers.
  if (selMask.nWidth < pixelBufferDst.nWidth || selMask.nHeight < pixelBufferDst.nHeight ||
      selMask.nWidth < pixelBufferSrc.nWidth || selMask.nHeight < pixelBufferSrc.nHeight)
    return E_INVALIDARG;
  ColorsplashCompMaskParam param;
  FillBrushParam(param, info.mask, setting.record.fHueShift, nImgWidth, curROI);
  param.pSelMask = &selMask;
  if (pixelBufferDst.nWidth <= 0 || pixelBufferDst.nHeight <= 0) return S_OK;
  // Grey 8-bit masks are read as bytes, and every other format as PIXEL samples. The choice is
  // made once here, which keeps the format test out of the pixel loop.
  const auto routine = selMask.ePixelFormat == PIXEL_GRAY8
                           ? &CHSVColorControl::ApplyColorsplash_CompMask_Accelerator_ROIProc<BYTE>
                           : &CHSVColorControl::ApplyColorsplash_CompMask_Accelerator_ROIProc<PIXEL>;
  return RunStripes<CHSVColorControl, ColorsplashCompMaskParam>(this, routine, pixelBufferSrc, pixelBufferDst,
                                                                &param);
}
