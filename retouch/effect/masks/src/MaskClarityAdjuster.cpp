/*
 * Changes local contrast under masks by adding to a pixel a weighted share of its distance from a
 * blurred copy of the tile. The setting class carries the amounts and moves them to and from the
 * task record. Both forms of the effect go through OpenClarityCall, which also opens the mask
 * weights, and then walk the pixels: the fast one in integers over stripes, the other in doubles
 * over the whole tile. TestPSNR runs both on one input and logs how far apart they land.
 */
#include "retouch/effect/masks/MaskClarityAdjuster.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>

#include "retouch/effect/base/MaskSettingList.h"
#include "imaging/effect/StripeJob.h"
#include "imaging/effect/StripeLoop.h"
#include "imaging/common/RetouchAssert.h"
#include "retouch/vocabulary/TaskInfo.h"
#include "retouch/effect/masks/MasksSettingFields.h"

namespace {

int Amount(const MaskClaritySetting& s) { return s.nClarity; }

// The checks both forms open with, in their order; nothing is written before
// they pass.
HRESULT OpenClarityCall(const tagPixelBuffer& input, const tagPixelBuffer& output, const tagPixelBuffer& blur,
                        const tagBufferData* pMaskArray, const std::vector<MaskClaritySetting>& settings,
                        MaskWeights& weights) {
  _ChkPtrRtn_(input.pBuffer);
  _ChkPtrRtn_(output.pBuffer);
  _ChkPtrRtn_(blur.pBuffer);
  return weights.Open(pMaskArray, AmountsOf(settings, &Amount));
}

// The stride counts PIXELs, not bytes, and the blur is stepped by its own stride and channel
// count, whatever layout the source has. With a stride of 400 and 4 channels, row 2, column 3
// starts at element 812. The factors are widened before they are multiplied, so the offset of a
// large tile does not overflow an int.
const PIXEL* BlurredAt(const tagPixelBuffer& blur, int nRow, int nColumn) {
  return blur.pBuffer + static_cast<int64_t>(nRow) * blur.nStride + static_cast<int64_t>(nColumn) * blur.nChannelNumber;
}

}  // namespace

// ---------------------------------------------------------------------------
// The setting

CMaskClaritySettingArray::CMaskClaritySettingArray() {
  eFunctionID = FUNCTION_SET_CLARITY_MASK;
  nSettingID = kSettingID;
}

CMaskClaritySettingArray::CMaskClaritySettingArray(const tagMaskClaritySettingArray& record)
    : CMaskClaritySettingArray() {
  TakeRecord(record, vecMaskClaritySetting);
}

CMaskClaritySettingArray::CMaskClaritySettingArray(const CMaskClaritySettingArray* pMaskClarity) {
  _ChkPtrLogVoid_(pMaskClarity);
  if (!pMaskClarity) return;
  TakeMaskSetting(*pMaskClarity);
  vecMaskClaritySetting = pMaskClarity->vecMaskClaritySetting;
}

CBaseTaskInfo* CMaskClaritySettingArray::DeepCopy() const { return CopySetting(*this); }

bool CMaskClaritySettingArray::IsEqual(const CBaseTaskInfo* pOther) const {
  // Only a setting of this class is read as one: another class's task has
  // other fields where the amounts would be read.
  if (!pOther || pOther->eFunctionID != eFunctionID || pOther->nSettingID != kSettingID) return false;
  // The cast has no run-time check, so it must stay below the id tests.
  const auto& other = static_cast<const CMaskClaritySettingArray*>(pOther)->vecMaskClaritySetting;
  return MaskSettingList::SameEntries(other, vecMaskClaritySetting,
                                      [](const MaskClaritySetting& a, const MaskClaritySetting& b) { return SameValues(a, b); });
}

HRESULT CMaskClaritySettingArray::GetTrTaskInfo(tagTaskInfo& taskInfo) {
  return WriteRecord(taskInfo, taskInfo.tagMaskClaritySettingArray, vecMaskClaritySetting);
}

// ---------------------------------------------------------------------------
// The effect

bool CMaskClarityAdjuster::IsNoEffect(const std::vector<MaskClaritySetting>& settings) {
  // Reads the amounts through the same accessor as OpenClarityCall, so the skip test and the
  // weights judge the same field.
  return AmountsHaveNoEffect(settings, &Amount);
}

HRESULT CMaskClarityAdjuster::AdjustMaskClarity_Fast_Acceleator_ROIProc(
    const PIXEL* pSrcBGR, PIXEL* pDstBGR, const MaskClarityFastParam* pParam, const tagVxRECT& rcSrc,
    const tagVxRECT& rcDst, int nSrcStride, int nDstStride, int nSrcStep, int nDstStep) const {
  _ChkPtrRtn_(pSrcBGR);
  _ChkPtrRtn_(pDstBGR);
  _ChkPtrRtn_(pParam->pBlurBuffer);
  _ChkPtrRtn_(pParam->pBlurBuffer->pBuffer);
  _ChkPtrRtn_(pParam->pWeights);
  const tagPixelBuffer& blur = *pParam->pBlurBuffer;
  const MaskWeights& weights = *pParam->pWeights;
  const int nBoundary = pParam->nBoundary, nDivisor = m_nBlurDivisor;
  ForEachStripePixel(pSrcBGR, pDstBGR, rcSrc, rcDst, nSrcStride, nDstStride, nSrcStep, nDstStep,
                     [&](int r, int c, const PIXEL* s, PIXEL* d) {
                       const int nAmount = MaskStrengthCurve(weights.RoundedSum(r, c));
                       // Returning here leaves the output pixel as it was. When input and output
                       // are separate tiles, the output must already hold the source, which is why
                       // TestPSNR fills its buffers first.
                       if (nAmount == 0) return;
                       const PIXEL* b = BlurredAt(blur, r, c);
                       for (int ch = 0; ch < 3; ++ch) {
                         const int w = MidToneLevel(s[ch], pParam->eColorSpace, nBoundary);
                         // The difference is signed: a pixel brighter than its blur is pushed up
                         // by a positive amount and a darker one down. Each division truncates
                         // toward zero, so small steps vanish: a difference of 1 at level 200
                         // gives 200 / 255 = 0. With s = 30000, b = 28000, level 255, amount 50
                         // and divisor 2, f is 2000 * 50 / 100 / 2 = 500.
                         const int diff = (s[ch] - b[ch]) * w / 255;
                         const int f = diff * nAmount / 100 / nDivisor;
                         // The clamp comes before the narrowing cast; a negative sum cast first
                         // would wrap to a bright value.
                         d[ch] = static_cast<PIXEL>(std::clamp(s[ch] + f, 0, nBoundary));
                       }
                     });
  return S_OK;
}

HRESULT CMaskClarityAdjuster::AdjustMaskClarity_Fast(const tagPixelBuffer& input, tagPixelBuffer& output,
                                                     const tagPixelBuffer& blur, tagBufferData* pMaskArray,
                                                     const std::vector<MaskClaritySetting>& settings) const {
  MaskWeights weights;
  HRESULT hr = OpenClarityCall(input, output, blur, pMaskArray, settings, weights);
  if (hr != S_OK) return hr;
  // The stripes reach the blur and the weights through pointers in this local record, so both must
  // stay alive until the last stripe is done.
  const MaskClarityFastParam param{&blur, &weights, input.nChannelBoundary, input.eColorSpace};
  return RunStripes<CMaskClarityAdjuster, MaskClarityFastParam>(
      this, &CMaskClarityAdjuster::AdjustMaskClarity_Fast_Acceleator_ROIProc, input, output, &param);
}

HRESULT CMaskClarityAdjuster::AdjustMaskClarity(const tagPixelBuffer& input, tagPixelBuffer& output,
                                                const tagPixelBuffer& blur, tagBufferData* pMaskArray,
                                                const std::vector<MaskClaritySetting>& settings) const {
  MaskWeights weights;
  HRESULT hr = OpenClarityCall(input, output, blur, pMaskArray, settings, weights);
  if (hr != S_OK) return hr;
  const int nBoundary = input.nChannelBoundary;
  const double dAmount = m_dBlurAmount;
  const tagVxRECT rcSrc{0, 0, input.nWidth, input.nHeight}, rcDst{0, 0, output.nWidth, output.nHeight};
  // Source and output advance four channels a pixel here, while the blur keeps its own channel
  // count. The loop writes three of them, so the fourth stays as the output had it.
  ForEachStripePixel(input.pBuffer, output.pBuffer, rcSrc, rcDst, input.nStride, output.nStride, 4, 4,
                     [&](int r, int c, const PIXEL* s, PIXEL* d) {
                       const double dSum = MaskStrengthCurve(weights.Sum(r, c));
                       const PIXEL* b = BlurredAt(blur, r, c);
                       for (int ch = 0; ch < 3; ++ch) {
                         const double w = MidToneLevel(s[ch], input.eColorSpace, nBoundary) / 255.0;
                         // Adding 0.5 before the truncating cast rounds to nearest. With s = 1000,
                         // b = 900, strength 50, blur amount 0.5 and w = 1, v is 1000 + 25 + 0.5,
                         // stored as 1025. Unlike the fast form, a strength of 0 still writes the
                         // pixel, as a copy of the source.
                         const double v = s[ch] + dSum / 100 * dAmount * w * (s[ch] - b[ch]) + 0.5;
                         d[ch] = static_cast<PIXEL>(std::clamp(static_cast<int>(v), 0, nBoundary));
                       }
                     });
  return S_OK;
}

HRESULT CMaskClarityAdjuster::TestPSNR(const tagPixelBuffer& input, const tagPixelBuffer& blur,
                                       tagBufferData* pMaskArray,
                                       const std::vector<MaskClaritySetting>& settings) const {
  _ChkPtrRtn_(input.pBuffer);
  const int w = input.nWidth, h = input.nHeight, n = input.nChannelNumber;
  // The comparison reads four channels a pixel of a non-empty tile.
  if (w <= 0 || h <= 0 || n < 4) return E_INVALIDARG;
  // Both start from the input, so that pixels the fast form leaves alone
  // compare as the source.
  std::vector<PIXEL> floating(static_cast<size_t>(n) * w * h), fast(floating.size());
  // Rows are packed without the padding of the input stride, so the two output headers below need
  // n * w as their stride.
  for (int y = 0; y < h; ++y)
    std::copy_n(input.pBuffer + static_cast<int64_t>(y) * input.nStride, static_cast<size_t>(n) * w,
                floating.begin() + static_cast<int64_t>(y) * n * w);
  fast = floating;
  tagPixelBuffer outFloating = input, outFast = input;
  outFloating.nStride = outFast.nStride = n * w;
  outFloating.pBuffer = floating.data();
  outFast.pBuffer = fast.data();
  HRESULT hr = AdjustMaskClarity(input, outFloating, blur, pMaskArray, settings);
  if (hr != S_OK) return hr;
  if ((hr = AdjustMaskClarity_Fast(input, outFast, blur, pMaskArray, settings)) < 0) return hr;
  double dSum = 0;
  for (size_t i = 0; i < fast.size(); ++i) {
    // Channels past the third are left out of the sum, which matches the 3 in the mean's divisor.
    if (i % n >= 3) continue;
    const double e = static_cast<double>(fast[i]) - floating[i];
    dSum += e * e;
  }
  const double dMSE = dSum / (static_cast<double>(h) * w * 3);
  // The peak is a fixed 65535, so an MSE of 1 gives about 96.3 dB. Identical results give an MSE
  // of 0 and an infinite ratio.
  DebugMsg("PSNR: (%f) MSE: (%f) Sum: (%f)", 20 * std::log10(65535 / std::sqrt(dMSE)), dMSE, dSum);
  return S_OK;
}
