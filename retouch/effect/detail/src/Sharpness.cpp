/*
 * Sharpens the luminance of a tile while its colour planes stay apart. A tile is split into luma
 * and two chroma planes, luma is blurred into a plane holding ten times the value, and the
 * differences between the two are counted to find a bound. GetNormalEdge then overwrites the
 * blurred plane with limited edges, ApplySharpeness adds them to luma, and the output step
 * rebuilds colour or shows a grey view. That order matters: tagSharpnessInfo is filled by the
 * counting and read by the later steps. Pixel work is handed to sharpness::Run as member functions
 * that process one rectangle.
 */
#include "retouch/effect/detail/Sharpness.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "SharpnessJobs.h"
#include "retouch/effect/finishing/BlurStrategy.h"
#include "retouch/common/LABColorContext.h"
#include "imaging/common/RetouchAssert.h"
#include "imaging/common/RetouchDebug.h"
#include "retouch/common/RetouchModuleInfo.h"
#include "retouch/vocabulary/TaskInfo.h"
#include "retouch/effect/detail/DetailSettingFields.h"

// ---------------------------------------------------------------- setting

CSharpenSetting::CSharpenSetting() { nSettingID = kSettingID; }

// Takes the function ID from the caller's info, so the same values can serve whichever sharpening
// function was asked for.
CSharpenSetting::CSharpenSetting(const tagSharpenSetting& setting, const CSettingInfo& info) {
  eFunctionID = info.eFunctionID;
  eEffectVersion = info.eEffectVersion;
  nSettingID = kSettingID;
  TakeRecord(*this, setting);
}

// With a null source the body ends before anything is assigned.
CSharpenSetting::CSharpenSetting(const CSharpenSetting* pSharpenSetting) {
  _ChkPtrRtnVoid_(pSharpenSetting);
  eFunctionID = pSharpenSetting->eFunctionID;
  nSettingID = pSharpenSetting->nSettingID;
  eEffectVersion = pSharpenSetting->eEffectVersion;
  CopyValues(*this, *pSharpenSetting);
}

CBaseTaskInfo* CSharpenSetting::DeepCopy() const { return CopySetting(*this); }

bool CSharpenSetting::IsEqual(const CBaseTaskInfo* pOther) const {
  const auto* pSharpen = dynamic_cast<const CSharpenSetting*>(pOther);
  return pSharpen && pSharpen->eFunctionID == eFunctionID && SameValues(*this, *pSharpen);
}

HRESULT CSharpenSetting::GetTrTaskInfo(tagTaskInfo& taskInfo) {
  taskInfo.functionId = eFunctionID;
  taskInfo.effectVersion = eEffectVersion;
  PutRecord(*this, taskInfo.tagSharpenSetting);
  return S_OK;
}

// ---------------------------------------------------------------- effect

namespace {

// Demands equal extents, while CoversTile below accepts a larger plane.
bool SameSize(const tagPixelBuffer& tile, int nWidth, int nHeight) {
  return tile.nWidth == nWidth && tile.nHeight == nHeight;
}

bool CoversTile(int nWidth, int nHeight, const tagPixelBuffer& tile) {
  return nWidth >= tile.nWidth && nHeight >= tile.nHeight;
}

// Cuts the fraction off: 300.7 becomes 300. The limits are tested before the cast, so a value
// outside the range is never converted.
PIXEL Clamp16(double v, int nBoundary) {
  if (v <= 0) return 0;
  if (v >= nBoundary) return static_cast<PIXEL>(nBoundary);
  return static_cast<PIXEL>(v);
}

}  // namespace

namespace {

// The largest blur radius the sharpening runs; a larger one is refused.
constexpr int kMaxBlurRadius = 15;

// Rounds to the nearest whole radius: 0.5 gives 1, 2.4 gives 2 and 15.4 gives 15, while 0.4 and
// 15.5 are refused. The condition is written as a negated acceptance so that NaN, which fails both
// comparisons, is refused too.
HRESULT BlurRadius(float fRadius, int& nRadius) {
  // Compared as a float first: a script's radius may lie beyond int.
  if (!(fRadius + 0.5f >= 1.0f && fRadius + 0.5f < kMaxBlurRadius + 1.0f)) {
    nRadius = 0;
    return E_INVALIDARG;
  }
  nRadius = static_cast<int>(fRadius + 0.5f);
  return S_OK;
}

}  // namespace

// A radius the blur refuses sharpens nothing, so it needs no neighbourhood
// beyond the largest one the blur runs.
int CSharpness::GetNeighborSize(const CSharpenSetting& setting) const {
  // The cap keeps a huge radius from asking for a huge border and keeps the cast below within int:
  // 40 is treated as 15. The result never falls below m_nNeighborRadius.
  const float fRadius = std::min(setting.m_Setting.fRadius, static_cast<float>(kMaxBlurRadius));
  if (fRadius > static_cast<float>(m_nNeighborRadius)) return static_cast<int>(fRadius + 0.5f);
  return m_nNeighborRadius;
}

// A local float Gaussian with the deviation derived from the float radius.
HRESULT CSharpness::GetBlurTenfold(const PIXEL* pLuma, int* pImage, int nWidth, int nHeight, int nStride,
                                   float fRadius) const {
  // The integer radius is passed beside the exact float one in the parameter block. The result
  // carries one decimal digit as an integer, 123.9 being stored as 1239, which is why later steps
  // divide by 10.
  int nRadius = 0;
  if (BlurRadius(fRadius, nRadius) != S_OK) return E_INVALIDARG;
  CGaussianBlurIppStrategy blur;
  tBlurParam param{kBlurParamGaussian, {fRadius}, {-1.0f}, 0};
  blur.SetParameter(&param);
  return blur.BlurLuminanceTenfold(pLuma, pImage, nWidth, nHeight, nStride, nRadius, 0);
}

// Same radius rule as GetBlurTenfold, but writes plain PIXEL values. The extent and stride come
// from src, so dst must have room for that layout.
HRESULT CSharpness::GetBlur(const tagPixelBuffer& src, tagPixelBuffer& dst, float fRadius) const {
  int nRadius = 0;
  if (BlurRadius(fRadius, nRadius) != S_OK) return E_INVALIDARG;
  CGaussianBlurIppStrategy blur;
  tBlurParam param{kBlurParamGaussian, {fRadius}, {-1.0f}, 0};
  blur.SetParameter(&param);
  return blur.BlurLuminance(src.pBuffer, dst.pBuffer, src.nWidth, src.nHeight, src.nStride, nRadius, 0);
}

HRESULT CSharpness::CountEdges(const PIXEL* pLuma, const int* pImage, const InfoParam& param,
                               const tagVxRECT& rect) const {
  _ChkPtrRtn_(pLuma);
  _ChkPtrRtn_(pImage);
  // Starts from copies made before the jobs began, so a job reads no shared value while others may
  // be writing.
  int32_t nMax = param.nStartMax, nMin = param.nStartMin;
  // Each job counts into its own table and takes the lock once at the end, instead of once per
  // pixel.
  uint64_t counts[32] = {};
  const int32_t* d = param.pnRangeDivider;
  // Dividers 0, s, 2s, ... (the ones SetRangeDividers makes) give the bin by
  // a division, found from a float estimate made exact; any others by a
  // search. Either way bin k holds d[k] <= e < d[k + 1].
  const int32_t nStep = d[1] - d[0];
  bool bUniform = d[0] == 0 && nStep > 0;
  for (int i = 2; bUniform && i <= 32; ++i) bUniform = d[i] == i * nStep;
  const float fInvStep = bUniform ? 1.0f / static_cast<float>(nStep) : 0.0f;
  sharpness::ForEachIn(rect, [&](int64_t y, int64_t x) {
    // The tenfold value is divided as an integer: luma 130 against 1239 gives 130 - 123 = 7.
    const int e = std::abs(pLuma[y * param.nLumaStride + x] - pImage[y * param.nImageStride + x] / 10);
    nMax = std::max(nMax, e);
    nMin = std::min(nMin, e);
    int k;
    if (bUniform) {
      // The float estimate can land one bin off near a divider; the two integer tests below move
      // it back. With a step of 2048, a difference of 4095 belongs to bin 1 and 4096 to bin 2.
      k = static_cast<int>(static_cast<float>(e) * fInvStep);
      if (k * nStep > e) --k;
      if ((k + 1) * nStep <= e) ++k;
    } else {
      // The search finds the first divider above e, and the bin is the one before it. A difference
      // below the first divider gives -1 and one at or above the last gives 32; the range test
      // drops both.
      k = static_cast<int>(std::upper_bound(d, d + 33, e) - d) - 1;
    }
    if (k >= 0 && k < 32) ++counts[k];
  });
  // Guards the merge into the shared results, which other jobs may be updating at the same time.
  std::lock_guard<std::mutex> lock(*param.pLock);
  *param.pMax = std::max(*param.pMax, nMax);
  *param.pMin = std::min(*param.pMin, nMin);
  // Counts are added to those already present, so several calls can gather into one info before it
  // is finished.
  for (int k = 0; k < 32; ++k) param.pRangeNumber[k] += counts[k];
  return S_OK;
}

HRESULT CSharpness::GetSharpenessInfo(const tagPixelBuffer& pixelLumChannelBuf,
                                      const tagIntPixelBuffer& pixelImageBuffer, tagSharpnessInfo& info) const {
  _ChkPtrRtn_(pixelLumChannelBuf.pBuffer);
  _ChkPtrRtn_(pixelImageBuffer.pBuffer);
  // Counting comes first because the bound is derived from the counts. The finishing step runs
  // whatever the count answered, and that answer is what the caller gets.
  const HRESULT hr = m_fnCountSharpeness(pixelLumChannelBuf, pixelImageBuffer, info);
  FinishSharpenessInfo(info);
  return hr;
}

// The caller has checked both planes.
HRESULT CSharpness::m_fnCountSharpeness(const tagPixelBuffer& pixelLumChannelBuf,
                                        const tagIntPixelBuffer& pixelImageBuffer, tagSharpnessInfo& info) const {
  // A zero in the last bin's divider marks a table not yet set up. Existing dividers are kept,
  // since counts gathered over several calls must share the same bins.
  if (info.nRangeDivider[31] == 0) SetRangeDividers(pixelLumChannelBuf.nChannelBoundary, info);
  std::mutex lock;
  // Holds both the starting extremes by value and pointers to the shared ones in info. The lock
  // belongs to this call and does not protect an info that two callers use at once.
  InfoParam param{pixelLumChannelBuf.nStride, pixelImageBuffer.nStride, info.nRangeDivider, info.nMaxEdge,
                  info.nMinEdge, &lock, &info.nMaxEdge, &info.nMinEdge, info.nRangeNumber};
  const HRESULT hr = sharpness::Run<PIXEL, const int, InfoParam>(
      this, &CSharpness::CountEdges, pixelLumChannelBuf.pBuffer, pixelImageBuffer.pBuffer, pixelLumChannelBuf.nWidth,
      pixelLumChannelBuf.nHeight, param, true);
  return hr;
}

// Splits the range into 32 equal bins with a rounded step. A boundary of 65535 gives 2048 and a
// last divider of 65536; 255 gives 8 and 256. In both cases the largest difference still falls
// into bin 31.
void CSharpness::SetRangeDividers(int nBoundary, tagSharpnessInfo& info) {
  const int step = static_cast<int>(nBoundary * 0.03125 + 0.5);
  for (int i = 0; i <= 32; ++i) info.nRangeDivider[i] = i * step;
}

// Finds the divider below which more than 80 percent of the differences lie, and stretches it to a
// bound. Ratios 0.5, 0.2, 0.2 with a step of 2048 accumulate to 0.9 at k = 2, so nPivot is 3 and
// dBound is 6144 / 0.9, about 6826.7.
void CSharpness::FinishSharpenessInfo(tagSharpnessInfo& info, bool bLog) {
  uint64_t total = 0;
  for (uint64_t n : info.nRangeNumber) total += n;
  // An image without pixels has no shares: every ratio and the bound are 0.
  for (int k = 0; k < 32; ++k)
    info.dRangeRatio[k] = total ? static_cast<double>(info.nRangeNumber[k]) / static_cast<double>(total) : 0.0;
  double dAccumRatio = 0;
  for (int k = 0; k < 32; ++k) {
    dAccumRatio += info.dRangeRatio[k];
    if (dAccumRatio > static_cast<double>(0.8f)) {
      // Points at the upper divider of the bin, so it can reach 32, the last of the 33 dividers.
      // Without counts the loop never gets here and nPivot keeps its earlier value.
      info.nPivot = k + 1;
      break;
    }
  }
  info.dBound = dAccumRatio > 0 ? info.nRangeDivider[info.nPivot] / dAccumRatio : 0.0;
  if (bLog)
    DebugMsg("CSharpness : dAccumRatio(%f) nRangeDivider[nPivot](%d) dBound(%f) nMaxEdge(%d) nMinEdge(%d)",
             dAccumRatio, info.nRangeDivider[info.nPivot], info.dBound, info.nMaxEdge, info.nMinEdge);
}

// Replaces the blurred value in pImage by the signed difference to luma, still tenfold. Because
// the input is overwritten, it must run once per blurred plane, and after the counting that needs
// the blur.
HRESULT CSharpness::NormalEdge(const PIXEL* pLuma, int* pImage, const EdgeParam& param,
                               const tagVxRECT& rect) const {
  _ChkPtrRtn_(pLuma);
  _ChkPtrRtn_(pImage);
  const tagSharpnessInfo& info = *param.pInfo;
  // Depends on nPivot from FinishSharpenessInfo. Differences up to this divider pass unchanged.
  const int t = info.nRangeDivider[info.nPivot];
  const int nDenominator = info.nMaxEdge - t;
  sharpness::ForEachIn(rect, [&](int64_t y, int64_t x) {
    int& image = pImage[y * param.nImageStride + x];
    const double d = pLuma[y * param.nLumaStride + x] - image / 10.0;
    double a = std::fabs(d);
    // Compresses the range from t to nMaxEdge into t to dBound. With t = 100, dBound = 120 and
    // nMaxEdge = 300, a difference of 200 becomes 20 * 100 / 200 + 100 = 110. If the maximum does
    // not exceed t, there is no range to divide by and the result is t.
    if (a > t) a = nDenominator > 0 ? (info.dBound - t) * (a - t) / nDenominator + t : t;
    // The sign is put back after the limiting, and the value is cut to tenths: -110 is stored as
    // -1100.
    image = static_cast<int>((d < 0 ? -a : a) * 10);
  });
  return S_OK;
}

// Turns the blurred plane into the edge plane in place. The walked extent is that of the luma
// plane, so the image plane must be at least as large.
HRESULT CSharpness::GetNormalEdge(const tagPixelBuffer& pixelLumChannelBuf, tagIntPixelBuffer& pixelImageBuffer,
                                  const tagSharpnessInfo& info) const {
  _ChkPtrRtn_(pixelLumChannelBuf.pBuffer);
  _ChkPtrRtn_(pixelImageBuffer.pBuffer);
  const EdgeParam param{pixelLumChannelBuf.nStride, pixelImageBuffer.nStride, &info};
  const bool bSSE41 = RetouchModuleInfo::UseSSE41();
  return sharpness::Run<PIXEL, int, EdgeParam>(this, bSSE41 ? &CSharpness::NormalEdge_SSE4 : &CSharpness::NormalEdge,
                                               pixelLumChannelBuf.pBuffer, pixelImageBuffer.pBuffer,
                                               pixelLumChannelBuf.nWidth, pixelLumChannelBuf.nHeight, param, bSSE41);
}

// Works pixel by pixel on luma in place; what is stored depends on the output mode. Edges arrive
// tenfold and are scaled back on reading.
HRESULT CSharpness::Sharpen(const int* pImage, PIXEL* pLuma, const ApplyParam& param, const tagVxRECT& rect) const {
  _ChkPtrRtn_(pImage);
  _ChkPtrRtn_(pLuma);
  const tagSharpenSetting& s = *param.pSetting;
  const double B = param.nBoundary;
  sharpness::ForEachIn(rect, [&](int64_t y, int64_t x) {
    PIXEL& L = pLuma[y * param.nLumaStride + x];
    const double e = pImage[y * param.nImageStride + x] / 10.0;
    double f = 0, g = 0;
    // Edges under 0.9 of the threshold add nothing; larger ones lose half the threshold. For a
    // threshold of 100, an edge of 80 gives 0 and an edge of 200 gives g = 150, which at amount 40
    // makes f = 40 / 20 * 150 = 300. The magnified g for the difference views is then 2400.
    if (std::fabs(e) >= 0.9 * param.dThreshold) {
      g = e < 0 ? e + 0.5 * param.dThreshold : e - 0.5 * param.dThreshold;
      f = s.nAmount / 20.0 * g;
      g = g * 16;
    }
    // Read for every pixel, even when masking is off, so the mask plane must be present and cover
    // the tile.
    const PIXEL mask = param.pMaskBuf[y * param.nMaskStride + x];
    // The mask scales the correction: at the channel boundary it applies in full, at 0 not at all.
    // A mask setting of 0 skips the weighting.
    if (s.nMask > 0) f = f * (mask / B);
    switch (s.nOutputMode) {
      case SHARP_DEFAULT_OUTPUT:
      case SHARP_DIFF_AMOUNT_OUTPUT:
        // Both ends are tested before the cast, because PIXEL cannot hold a negative sum or one
        // above its range.
        if (f < 0 && std::fabs(f) > L)
          L = 0;
        else if (L + f > B)
          L = static_cast<PIXEL>(param.nBoundary);
        else
          L = static_cast<PIXEL>(L + f);
        break;
      case SHARP_DIFF_RADIUS_OUTPUT:
      case SHARP_DIFF_THRESHOLD_OUTPUT:
        // Shows the magnified edge around a grey level, so flat areas take that level. With level
        // 30000, an edge giving g = 2400 appears as 32400 and its negative counterpart as 27600.
        // Amount and mask do not enter here.
        L = Clamp16(g + param.nGrayLevel, param.nBoundary);
        break;
      case SHARP_DIFF_MASK_OUTPUT:
        // With masking off the view is uniformly at the boundary, the value that stands for full
        // effect.
        L = s.nMask != 0 ? mask : static_cast<PIXEL>(param.nBoundary);
        break;
      default:
        break;
    }
  });
  return S_OK;
}

// Checks settings and planes before changing anything, then derives the threshold and runs the
// sharpening over the input tile's extent. The input supplies just its size and channel boundary;
// its pixels are not read here.
HRESULT CSharpness::ApplySharpeness(tagPixelBuffer& pixelLumChannelBuf, const tagIntPixelBuffer& pixelImageBuffer,
                                    const tagPixelBuffer& pixelMaskBuf, const tagPixelBuffer& input,
                                    const CSharpenSetting& setting, tagSharpnessInfo& info) const {
  const tagSharpenSetting& s = setting.m_Setting;
  DebugMsg("CSharpness ApplySharpeness : Amount (%d) Radius (%f) Detail (%d) Mask (%d)", s.nAmount,
           static_cast<double>(s.fRadius), s.nDetail, s.nMask);
  // The cast to unsigned turns a negative number into a very large one, so a single comparison
  // rejects both ends of the 0 to 100 range.
  if (static_cast<unsigned>(s.nAmount) > 100 || static_cast<unsigned>(s.nDetail) > 100 ||
      static_cast<unsigned>(s.nMask) > 100 || s.nOutputDiffGrayLevel < 0 ||
      s.nOutputDiffGrayLevel > input.nChannelBoundary)
    return E_INVALIDARG;
  _ChkPtrRtn_(pixelLumChannelBuf.pBuffer);
  _ChkPtrRtn_(pixelImageBuffer.pBuffer);
  _ChkPtrRtn_(pixelMaskBuf.pBuffer);
  // The planes are walked over the input tile's extent.
  if (!CoversTile(pixelLumChannelBuf.nWidth, pixelLumChannelBuf.nHeight, input) ||
      !CoversTile(pixelImageBuffer.nWidth, pixelImageBuffer.nHeight, input) ||
      !CoversTile(pixelMaskBuf.nWidth, pixelMaskBuf.nHeight, input))
    return E_INVALIDARG;
  const int B = input.nChannelBoundary;
  // Detail is a percentage of the bound: 50 with a bound of 6000 gives 3000. It is stored in info,
  // so the caller can read the threshold afterwards, and dBound must have been computed earlier.
  info.dThreshold = s.nDetail * info.dBound / 100;
  // A grey level of 0 selects the default of 70 percent of the boundary, and so cannot be
  // requested as a level itself.
  const int nGray = s.nOutputDiffGrayLevel ? s.nOutputDiffGrayLevel : static_cast<int>(B * 0.7 + 0.5);
  const ApplyParam param{pixelImageBuffer.nStride, pixelLumChannelBuf.nStride, pixelMaskBuf.pBuffer,
                         pixelMaskBuf.nStride, &s, info.dThreshold, B, nGray};
  const bool bSSE41 = RetouchModuleInfo::UseSSE41();
  // The parameters hold pointers to the setting and the mask rather than copies; both must outlive
  // the run.
  return sharpness::Run<int, PIXEL, ApplyParam>(this, bSSE41 ? &CSharpness::Sharpen_SSE4 : &CSharpness::Sharpen,
                                                pixelImageBuffer.pBuffer, pixelLumChannelBuf.pBuffer, input.nWidth,
                                                input.nHeight, param);
}

// The host form; it differs from the device form below in the flag alone, and both share the mode
// handling in m_fnSharpnessOutput.
HRESULT CSharpness::GetSharpnessOutput(const tagPixelBuffer& luma, const tagIntPixelBuffer& chroma1,
                                       const tagIntPixelBuffer& chroma2, tagPixelBuffer& output,
                                       const CSharpenSetting& setting) const {
  return m_fnSharpnessOutput(luma, chroma1, chroma2, output, setting, false);
}

HRESULT CSharpness::GetSharpnessOutput_OCL(const tagPixelBuffer& luma, const tagIntPixelBuffer& chroma1,
                                           const tagIntPixelBuffer& chroma2, tagPixelBuffer& output,
                                           const CSharpenSetting& setting) const {
  return m_fnSharpnessOutput(luma, chroma1, chroma2, output, setting, true);
}

// The colour output's conversion answer is not passed on; an 8-bit tile
// converts on the host either way.
HRESULT CSharpness::m_fnSharpnessOutput(const tagPixelBuffer& luma, const tagIntPixelBuffer& chroma1,
                                        const tagIntPixelBuffer& chroma2, tagPixelBuffer& output,
                                        const CSharpenSetting& setting, bool bDevice) const {
  const int nMode = setting.m_Setting.nOutputMode;
  DebugMsg("CSharpness GetSharpnessOutput : OutputMode (%d)", nMode);
  // The cast also catches negative modes. An unknown mode leaves the output untouched and still
  // answers S_OK.
  if (static_cast<unsigned>(nMode) > SHARP_DIFF_MASK_OUTPUT) {
    DebugMsg("CSharpness : GetSharpnessOutput incorrect output mode \n");
    return S_OK;
  }
  // Every valid mode but the default ends as a grey picture of the luma plane, where
  // ApplySharpeness has left the requested view. The chroma planes are not used then.
  if (nMode != SHARP_DEFAULT_OUTPUT) return m_fnToGrayOutput(luma, output);
  // The device is used for a tile whose boundary is not 255, and only if the caller asked for it.
  if (bDevice && output.nChannelBoundary != 255)
    LumiColorSpaceToRGB_OCL(luma, chroma1, chroma2, output);
  else
    LumiColorSpaceToRGB(luma, chroma1, chroma2, output);
  return S_OK;
}

// ---------------------------------------------------------------- luminance spaces

HRESULT CSharpness::RGBToLumiColorSpace(const tagPixelBuffer& input, tagPixelBuffer& luma, tagIntPixelBuffer& chroma1,
                                        tagIntPixelBuffer& chroma2) const {
  // Every plane is written over the tile's extent.
  if (!SameSize(input, luma.nWidth, luma.nHeight) || !CoversTile(chroma1.nWidth, chroma1.nHeight, input) ||
      !CoversTile(chroma2.nWidth, chroma2.nHeight, input))
    return E_INVALIDARG;
  // The boundary picks the colour space: 255 goes through YUV, anything else through LAB.
  // LumiColorSpaceToRGB makes the same choice from its output tile, so both directions must see
  // the same boundary or the planes would be misread.
  if (input.nChannelBoundary == 255) return m_fnRGBToYUV(input, luma, chroma1, chroma2);
  return m_fnProPhotoRGBToLAB(input, luma, chroma1, chroma2, RetouchModuleInfo::UseSSE41());
}

HRESULT CSharpness::LumiColorSpaceToRGB(const tagPixelBuffer& luma, const tagIntPixelBuffer& chroma1,
                                        const tagIntPixelBuffer& chroma2, tagPixelBuffer& output) const {
  // Source planes may be larger than the output, whose extent is the one walked.
  if (!CoversTile(luma.nWidth, luma.nHeight, output) || !CoversTile(chroma1.nWidth, chroma1.nHeight, output) ||
      !CoversTile(chroma2.nWidth, chroma2.nHeight, output))
    return E_INVALIDARG;
  if (output.nChannelBoundary == 255) return m_fnYUVToRGB(luma, chroma1, chroma2, output);
  return m_fnLABToProPhotoRGB(luma, chroma1, chroma2, output, RetouchModuleInfo::UseSSE41());
}

// Chroma is shifted by half the boundary to stay positive in a neutral area, and 0.5 is added to
// round. With p.h = 127.5, a grey of 100 in the three channels gives luma 100 and both chroma
// values 127.
HRESULT CSharpness::RGBToYUV(const PIXEL* pTile, PIXEL* pLuma, const PlaneParam& p, const tagVxRECT& rect) const {
  _ChkPtrRtn_(pTile);
  _ChkPtrRtn_(pLuma);
  sharpness::ForEachIn(rect, [&](int64_t y, int64_t x) {
    const PIXEL* px = pTile + y * p.nTileStride + x * 4;
    const double B = px[0], G = px[1], R = px[2];
    pLuma[y * p.nLumaStride + x] = static_cast<PIXEL>(0.299 * R + 0.587 * G + 0.114 * B + 0.5);
    p.pC1[y * p.nC1Stride + x] = static_cast<int>(-0.169 * R - 0.332 * G + 0.5 * B + p.h + 0.5);
    p.pC2[y * p.nC2Stride + x] = static_cast<int>(0.5 * R - 0.419 * G - 0.0813 * B + p.h + 0.5);
  });
  return S_OK;
}

HRESULT CSharpness::YUVToRGB(const PIXEL* pLuma, PIXEL* pTile, const PlaneParam& p, const tagVxRECT& rect) const {
  _ChkPtrRtn_(pLuma);
  _ChkPtrRtn_(pTile);
  // Twice the half range is the channel boundary, so no separate field is needed.
  const double top = 2 * p.h;
  // Clamps before rounding: at a boundary of 255 the largest value is 255.5, which the cast cuts
  // to 255.
  auto limit = [top](double v) { return static_cast<PIXEL>(std::min(std::max(v, 0.0), top) + 0.5); };
  sharpness::ForEachIn(rect, [&](int64_t y, int64_t x) {
    const double Y = pLuma[y * p.nLumaStride + x];
    // Removes the shift that RGBToYUV added; the result may be negative.
    const double U = p.pC1[y * p.nC1Stride + x] - p.h, V = p.pC2[y * p.nC2Stride + x] - p.h;
    PIXEL* px = pTile + y * p.nTileStride + x * 4;
    px[2] = limit(Y + 1.4075 * V);
    px[1] = limit(Y - 0.3455 * U - 0.7169 * V);
    px[0] = limit(Y + 1.779 * U);
  });
  return S_OK;
}

HRESULT CSharpness::RGBToLAB(const PIXEL* pTile, PIXEL* pLuma, const PlaneParam& p, const tagVxRECT& rect) const {
  _ChkPtrRtn_(pTile);
  _ChkPtrRtn_(pLuma);
  sharpness::ForEachIn(rect, [&](int64_t y, int64_t x) {
    const PIXEL* px = pTile + y * p.nTileStride + x * 4;
    // The converter gets red first while the tile stores blue first, so the samples are swapped
    // here and swapped back in LABToRGB.
    const PIXEL rgb[3] = {px[2], px[1], px[0]};
    int32_t lab[3];
    p.pLab->FastRGB48toLAB(rgb, lab);
    // Lightness is narrowed to PIXEL so the blur and the sharpening can work on it; the other two
    // components keep their full int values.
    pLuma[y * p.nLumaStride + x] = static_cast<PIXEL>(lab[0]);
    p.pC1[y * p.nC1Stride + x] = lab[1];
    p.pC2[y * p.nC2Stride + x] = lab[2];
  });
  return S_OK;
}

HRESULT CSharpness::LABToRGB(const PIXEL* pLuma, PIXEL* pTile, const PlaneParam& p, const tagVxRECT& rect) const {
  _ChkPtrRtn_(pLuma);
  _ChkPtrRtn_(pTile);
  sharpness::ForEachIn(rect, [&](int64_t y, int64_t x) {
    // Puts the possibly sharpened lightness back together with the untouched colour components.
    const int32_t lab[3] = {pLuma[y * p.nLumaStride + x], p.pC1[y * p.nC1Stride + x], p.pC2[y * p.nC2Stride + x]};
    PIXEL rgb[3];
    p.pLab->FastLABtoRGB48(lab, rgb);
    PIXEL* px = pTile + y * p.nTileStride + x * 4;
    px[0] = rgb[2];
    px[1] = rgb[1];
    px[2] = rgb[0];
  });
  return S_OK;
}

// Copies luma to the three colour samples. The fourth sample of the pixel is not written and keeps
// what the tile held.
HRESULT CSharpness::GrayOutput(const PIXEL* pLuma, PIXEL* pTile, const PlaneParam& p, const tagVxRECT& rect) const {
  _ChkPtrRtn_(pLuma);
  _ChkPtrRtn_(pTile);
  sharpness::ForEachIn(rect, [&](int64_t y, int64_t x) {
    PIXEL* px = pTile + y * p.nTileStride + x * 4;
    px[0] = px[1] = px[2] = pLuma[y * p.nLumaStride + x];
  });
  return S_OK;
}

namespace {

// Collects strides and chroma pointers in one place for both directions. Half the tile's boundary
// becomes the chroma shift, 127.5 for 255. The LAB context is a borrowed pointer and is null for
// the YUV path, which does not use it.
CSharpness::PlaneParam MakePlaneParam(const tagPixelBuffer& tile, const tagPixelBuffer& luma,
                                      const tagIntPixelBuffer& c1, const tagIntPixelBuffer& c2,
                                      const CLABColorContext* pLab) {
  return CSharpness::PlaneParam{tile.nStride, luma.nStride, c1.pBuffer, c1.nStride, c2.pBuffer,
                                c2.nStride, tile.nChannelBoundary * 0.5, pLab};
}

// The device form leaves the tile's pixels in its host copy.
PIXEL* TargetPixels(tagPixelBuffer& tile) { return tile.pBuffer ? tile.pBuffer : tile.pOclBuffer; }

}  // namespace

HRESULT CSharpness::m_fnRGBToYUV(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelYBufDst,
                                 tagIntPixelBuffer& pixelUBufDst, tagIntPixelBuffer& pixelVBufDst) const {
  _ChkPtrRtn_(pixelBufferSrc.pBuffer);
  _ChkPtrRtn_(pixelYBufDst.pBuffer);
  _ChkPtrRtn_(pixelUBufDst.pBuffer);
  _ChkPtrRtn_(pixelVBufDst.pBuffer);
  // Labels the luma plane with its colour space; the LAB path sets a different label on the same
  // field.
  pixelYBufDst.eColorSpace = sRGB_SPACE;
  const PlaneParam p = MakePlaneParam(pixelBufferSrc, pixelYBufDst, pixelUBufDst, pixelVBufDst, nullptr);
  return sharpness::Run<PIXEL, PIXEL, PlaneParam>(this, &CSharpness::RGBToYUV, pixelBufferSrc.pBuffer,
                                                  pixelYBufDst.pBuffer, pixelBufferSrc.nWidth, pixelBufferSrc.nHeight,
                                                  p);
}

// Writes through TargetPixels, so an output that carries just the host copy of a device tile is
// accepted.
HRESULT CSharpness::m_fnYUVToRGB(const tagPixelBuffer& pixelYBufSrc, const tagIntPixelBuffer& pixelUBufSrc,
                                 const tagIntPixelBuffer& pixelVBufSrc, tagPixelBuffer& output) const {
  _ChkPtrRtn_(pixelYBufSrc.pBuffer);
  _ChkPtrRtn_(pixelUBufSrc.pBuffer);
  _ChkPtrRtn_(pixelVBufSrc.pBuffer);
  PIXEL* pTarget = TargetPixels(output);
  if (!pTarget) return E_POINTER;
  const PlaneParam p = MakePlaneParam(output, pixelYBufSrc, pixelUBufSrc, pixelVBufSrc, nullptr);
  return sharpness::Run<PIXEL, PIXEL, PlaneParam>(this, &CSharpness::YUVToRGB, pixelYBufSrc.pBuffer, pTarget,
                                                  output.nWidth, output.nHeight, p);
}

HRESULT CSharpness::m_fnProPhotoRGBToLAB(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelLumiDst,
                                         tagIntPixelBuffer& pixelChroma1Dst, tagIntPixelBuffer& pixelChroma2Dst,
                                         bool bSSE41) const {
  _ChkPtrRtn_(pixelBufferSrc.pBuffer);
  _ChkPtrRtn_(pixelLumiDst.pBuffer);
  _ChkPtrRtn_(pixelChroma1Dst.pBuffer);
  _ChkPtrRtn_(pixelChroma2Dst.pBuffer);
  pixelLumiDst.eColorSpace = ROMMRGB_SPACE;
  // The forward and backward LAB conversions take the same working-space context, which the round
  // trip relies on.
  const PlaneParam p = MakePlaneParam(pixelBufferSrc, pixelLumiDst, pixelChroma1Dst, pixelChroma2Dst, &WorkingSpaceLAB());
  return sharpness::Run<PIXEL, PIXEL, PlaneParam>(this, bSSE41 ? &CSharpness::RGBToLAB_SSE41 : &CSharpness::RGBToLAB,
                                                  pixelBufferSrc.pBuffer, pixelLumiDst.pBuffer, pixelBufferSrc.nWidth,
                                                  pixelBufferSrc.nHeight, p, bSSE41);
}

HRESULT CSharpness::m_fnLABToProPhotoRGB(const tagPixelBuffer& pixelLumiSrc, const tagIntPixelBuffer& pixelChroma1Src,
                                         const tagIntPixelBuffer& pixelChroma2Src, tagPixelBuffer& pixelBufferDst,
                                         bool bSSE41) const {
  _ChkPtrRtn_(pixelLumiSrc.pBuffer);
  _ChkPtrRtn_(pixelChroma1Src.pBuffer);
  _ChkPtrRtn_(pixelChroma2Src.pBuffer);
  _ChkPtrRtn_(pixelBufferDst.pBuffer);
  const PlaneParam p = MakePlaneParam(pixelBufferDst, pixelLumiSrc, pixelChroma1Src, pixelChroma2Src, &WorkingSpaceLAB());
  const HRESULT hr = sharpness::Run<PIXEL, PIXEL, PlaneParam>(
      this, bSSE41 ? &CSharpness::LABToRGB_SSE41 : &CSharpness::LABToRGB, pixelLumiSrc.pBuffer, pixelBufferDst.pBuffer,
      pixelBufferDst.nWidth, pixelBufferDst.nHeight, p, bSSE41);
  return bSSE41 ? S_OK : hr;
}

HRESULT CSharpness::m_fnToGrayOutput(const tagPixelBuffer& pixelLumaSrc, tagPixelBuffer& output) const {
  _ChkPtrRtn_(pixelLumaSrc.pBuffer);
  PIXEL* pTarget = TargetPixels(output);
  if (!pTarget) return E_POINTER;
  // Checked here because this path does not pass through LumiColorSpaceToRGB and its size test.
  if (!CoversTile(pixelLumaSrc.nWidth, pixelLumaSrc.nHeight, output)) return E_INVALIDARG;
  // The null chroma pointers, zero shift and null context are sufficient because GrayOutput reads
  // just the tile and luma strides.
  const PlaneParam p{output.nStride, pixelLumaSrc.nStride, nullptr, 0, nullptr, 0, 0, nullptr};
  return sharpness::Run<PIXEL, PIXEL, PlaneParam>(this, &CSharpness::GrayOutput, pixelLumaSrc.pBuffer, pTarget,
                                                  output.nWidth, output.nHeight, p);
}
