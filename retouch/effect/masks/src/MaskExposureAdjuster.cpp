/*
 * Applies a global exposure and one exposure per mask to a tile of ROMMRGB_SPACE pixels, for
 * versions 3, 6 and 8 of the effect. AdjustExposure checks the tile, RunWeightedPass turns the
 * exposures into shared parameters, and RunStripes hands the tile to the effect's ROIProc, which
 * sums the exposure at a pixel, applies it with m_fnApplyWeightExposure, restores the hue and
 * writes the result. Where no mask contributes, the exposure data can supply a table that replaces
 * this arithmetic. Version 3 sends a negative global exposure through the curve held in the
 * exposure data instead, so its GenerateEffectData has to run before AdjustExposure.
 */
#include "retouch/effect/masks/MaskExposureAdjuster.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <type_traits>
#include <vector>

#include "retouch/common/BufferUtility.h"
#include "retouch/effect/masks/ExposureData.h"
#include "retouch/effect/masks/MaskExposureAdjusterConfig.h"
#include "retouch/effect/masks/MaskExposureAdjusterRows.h"
#include "retouch/effect/masks/MaskPixel.h"
#include "retouch/effect/masks/MaskStripes.h"
#include "platform/HostInfo.h"
#include "imaging/common/RetouchAssert.h"
#include "imaging/common/RetouchDebug.h"
#include "retouch/common/RetouchModuleInfo.h"
#include "definitions/SharedConstants.h"

namespace {

// Stops to thousandths, rounded half away from zero. Exposures are limited
// to +-13 stops first (every pass limits them to 12 or less anyway), so no
// value, a NaN included, leaves the range of an int.
int ToMilli(double dStops) {
  // The comparison is negated so that a NaN, which fails any ordering test, enters the branch and
  // becomes 0, while -20 becomes -13.
  if (!(dStops > -13.0)) dStops = std::isnan(dStops) ? 0.0 : -13.0;
  if (dStops > 13.0) dStops = 13.0;
  const double m = dStops * 1000.0;
  // The cast drops the fraction, so the half takes the sign of m: 0.0625 stops is 62.5 and gives
  // 63, and -0.0625 gives -63.
  return static_cast<int>(m < 0 ? m - 0.5 : m + 0.5);
}

// The global exposure of a pass in thousandths: trunc(1000 e + 0.5), so
// that -1 stop is -999.
int GlobalMilli(double dStops) {
  if (!(dStops > -13.0)) dStops = std::isnan(dStops) ? 0.0 : -13.0;
  if (dStops > 13.0) dStops = 13.0;
  // The half is added whatever the sign, so negative values differ from ToMilli: -0.001 stops
  // becomes trunc(-0.5) = 0 here but -1 there.
  return static_cast<int>(1000.0 * dStops + 0.5);
}

// Per-mask limit: an entry outside +-nLimit (or not a number) skips the
// whole task; otherwise the task has an effect when one entry is not 0.
bool MaskRuleNoEffect(const std::vector<double>& vecExposure, double dLimit) {
  // A NaN fails both comparisons and so counts as outside the limit. With a limit of 5, the list
  // {1, 6} returns true although its first entry alone would have an effect.
  for (double e : vecExposure)
    if (!(e >= -dLimit && e <= dLimit)) return true;
  // all_of is true for an empty list, so without masks the caller's test of the global parts alone
  // decides.
  return std::all_of(vecExposure.begin(), vecExposure.end(), [](double e) { return e == 0; });
}

// Reads both objects without a null check, so callers test the pointers first. It has to hold
// before either object is cast to its exposure class.
bool IsExposureKind(const CBaseEffectSetting* pSetting, const CBaseEffectData* pData) {
  return pSetting->nSettingID == CExposureData::kKind && pData->nSettingID == CExposureData::kKind;
}

// Versions 6 and 8: an effect as soon as either part is not 0, else the
// mask rule with their limit.
bool NoEffectFromVersion6(double dExposure, const std::vector<double>& vecExposure, double dCameraCorrectExposure,
                          double dLimit) {
  // The two parts are tested one by one, not as a sum: +1 and -1 still count as an effect here,
  // whereas version 3 lets them cancel.
  if (dExposure != 0 || dCameraCorrectExposure != 0) return false;
  return MaskRuleNoEffect(vecExposure, dLimit);
}

// Versions 6 and 8 prepare nothing: they only check what they are given.
HRESULT CheckEffectData(const char* szStart, const char* szEnd, const CBaseEffectSetting* pSetting,
                        const CBaseEffectData* pEffectData) {
  DebugMsg(szStart);
  _ChkPtrRtn_(pSetting);
  _ChkPtrRtn_(pEffectData);
  if (!IsExposureKind(pSetting, pEffectData)) return E_INVALIDARG;
  DebugMsg(szEnd);
  return S_OK;
}

// Versions 6 and 8 always run their weighted pass.
template <class TEffect, class TData>
HRESULT AdjustAlwaysWeighted(const TEffect* pEffect, const tagPixelBuffer& input, tagPixelBuffer& output,
                             double dExposure, const tagBufferData* pMaskArray,
                             const std::vector<double>& vecExposure, TData* pExposureData) {
  _ChkPtrRtn_(input.pBuffer);
  _ChkPtrRtn_(output.pBuffer);
  // Another colour space fails here, before any pixel is written.
  if (input.eColorSpace != ROMMRGB_SPACE) return E_FAIL;
  return pEffect->m_fnAdjustMaskExposureProPhoto_Fast(input, output, pMaskArray, dExposure, vecExposure,
                                                      pExposureData);
}

// The preparation the weighted passes of every version share: the per-mask
// thousandths and byte counts, then the effect's stripe routine over the
// tile, in column stripes on the pool or inline on the calling thread.
template <class TEffect, class TData>
HRESULT RunWeightedPass(const TEffect* pEffect, const tagPixelBuffer& input, tagPixelBuffer& output,
                        const tagBufferData* pMaskArray, double dExposure, std::vector<double>& vecExposure,
                        const TData* pExposureData) {
  DebugMsg("[m_fnAdjustMaskExposureProPhoto_Fast] start");
  _ChkPtrRtn_(input.pBuffer);
  _ChkPtrRtn_(output.pBuffer);
  // Without a mask array the entries have nothing to weight them. Emptying the list makes n 0, so
  // the loops below never index the null array. The list is the calling method's own copy, so the
  // task's list stays as it was.
  if (!pMaskArray) vecExposure.clear();
  // The count comes from the exposures, so pMaskArray must hold at least this many entries.
  const int n = static_cast<int>(vecExposure.size());
  std::vector<int> milli(n), bytes(n);
  for (int i = 0; i < n; ++i) {
    milli[i] = ToMilli(vecExposure[i]);
    // A count left at 0 makes the stripe routines skip the mask.
    int nBytes = 0;
    GetBytePerPixel(pMaskArray[i].ePixelFormat, nBytes);
    bytes[i] = nBytes;
  }
  // The parameters point into milli, bytes and the exposure list, so they must not be used after
  // this call returns.
  MaskExposureFastParam param;
  param.nMaskCount = n;
  param.nBoundary = input.nChannelBoundary;
  param.pnMilliExposure = milli.data();
  param.pnMBytePerPixel = bytes.data();
  param.pMaskArray = pMaskArray;
  param.dExposure = dExposure;
  param.pvecExposure = &vecExposure;
  param.pExposureData = pExposureData;
  // A pass whose masks all do nothing is one curve of the level: every
  // pixel reads the table of its exposure instead of the arithmetic.
  std::shared_ptr<const std::vector<int>> fixed;
  if constexpr (std::is_same_v<TData, CExposureData8>) {
    // Version 8 reads every mask with a buffer, a size and a range; one
    // whose exposure is exactly 0 adds exactly 0 to every pixel.
    bool bMasked = false;
    // These conditions mirror the skips in version 8's stripe routine. A mask that is counted
    // there but missed here would lose its effect, because the table path does not look at masks.
    for (int i = 0; i < n; ++i)
      bMasked = bMasked || (pMaskArray[i].pBuffer && bytes[i] && pMaskArray[i].nChannelBoundary > 0 &&
                            vecExposure[i] != 0);
    // Data without built curves stays on the per-pixel path, where m_fnApplyWeightExposure returns
    // E_POINTER for the first pixel whose exposure is not 0.
    if (!bMasked && pExposureData && pExposureData->m_bInitialized) {
      // The same limits as the per-pixel sum gets, so table and arithmetic agree. NaN is replaced
      // first because std::clamp would pass it through.
      const double dStops = std::clamp(std::isnan(dExposure) ? 0.0 : dExposure, TONE_MIN_EXPOSURE_V8,
                                       TONE_MAX_EXPOSURE_V8);
      // The callback works out one level of the curve. Channels are mapped independently of each
      // other, so giving all three the level v and keeping the first is enough. At 0 stops it
      // returns v itself.
      fixed = pExposureData->FixedExposureTable(dStops, [&](int v, int& out) {
        int level[3] = {v, v, v};
        const HRESULT hrLevel = dStops != 0 ? pEffect->m_fnApplyWeightExposure(dStops, level, level, pExposureData)
                                            : S_OK;
        out = level[0];
        return hrLevel;
      });
      // fixed is declared outside this block so that its share keeps the table alive while the
      // stripes read the raw pointer. Without a table the stripes compute each pixel.
      if (fixed) param.pnFixedTable = fixed->data();
    }
  }
  if constexpr (std::is_same_v<TData, CExposureData>) {
    bool bMasked = false;
    // Here a mask counts by its rounded thousandths, as in the stripe routine of this data type:
    // an exposure of 0.0004 stops rounds to 0 and adds nothing.
    for (int i = 0; i < n; ++i) bMasked = bMasked || (pMaskArray[i].pBuffer && milli[i] && bytes[i]);
    const int nGlobal = GlobalMilli(dExposure);
    // A global value of 0 needs no table: the per-pixel path then skips the exposure step and does
    // not read the exposure data.
    if (!bMasked && nGlobal != 0 && pExposureData) {
      fixed = pExposureData->FixedExposureTable(nGlobal, [&](int v, int& out) {
        int level[3] = {v, v, v};
        const HRESULT hrLevel = pEffect->m_fnApplyWeightExposure(nGlobal, level, level, pExposureData);
        out = level[0];
        return hrLevel;
      });
      if (fixed) param.pnFixedTable = fixed->data();
    }
  }
  const HRESULT hr = RunStripes<TEffect, MaskExposureFastParam>(
      pEffect, &TEffect::AdjustMaskExposureProPhoto_Fast_Accelerator_ROIProc, input, output, &param);
  DebugMsg("[m_fnAdjustMaskExposureProPhoto_Fast] end");
  return hr;
}

// A stripe of a pass without masks: each colour channel through the table
// of the pass's exposure, then the middle one moved with the other two to
// keep its hue, as the per-pixel passes do (FixedTablePixel). Rows of
// four-channel pixels go sixteen at a time through the AVX-512 form and
// the rest eight at a time through the AVX2 form, where they run.
HRESULT MapFixedTable(const int* table, const PIXEL* pSrc, PIXEL* pDst, const tagVxRECT& rcSrc,
                      const tagVxRECT& rcDst, int nSrcStride, int nDstStride, int nSrcStep, int nDstStep) {
  const auto pixel = [table](const PIXEL* s, PIXEL* d) { FixedTablePixel(table, s, d); };
  // The vector runs assume four PIXELs from one pixel to the next on both sides. Other steps, or a
  // processor without AVX2, take the general loop with the same per-pixel function.
  if (nSrcStep != 4 || nDstStep != 4 || !FixedTableHasAVX2())
    return ForEachStripePixel(pSrc, pDst, rcSrc, rcDst, nSrcStride, nDstStride, nSrcStep, nDstStep, pixel);
  const int64_t top = rcSrc.top, left = rcSrc.left;
  const int nWidth = rcSrc.right - rcSrc.left;
  // The row is 64 bits wide so that the offset products are too: row 40000 times a stride of 60000
  // is 2.4 billion, more than an int holds.
  for (int64_t r = top; r < rcSrc.bottom; ++r) {
    const PIXEL* s = pSrc + r * nSrcStride + left * 4;
    // Rows are counted from the top of each rectangle: with source top 10 and destination top 0,
    // source row 12 lands in row 2. Only the source rectangle bounds the loops, so the destination
    // must have room for its width and height.
    PIXEL* d = pDst + (rcDst.top + r - top) * nDstStride + int64_t{rcDst.left} * 4;
    // Each run returns how many pixels it finished and the next starts there. Of 45 pixels, 32 can
    // go through the first run and 8 through the second, which leaves 5 for the loop below.
    int nDone = FixedTableRunAVX512(table, s, d, nWidth);
    nDone += FixedTableRunAVX2(table, s + 4 * nDone, d + 4 * nDone, nWidth - nDone);
    for (int c = nDone; c < nWidth; ++c) pixel(s + 4 * c, d + 4 * c);
  }
  return S_OK;
}

}  // namespace

// The runs' processor checks, here in code compiled for the baseline: the
// kernels' files ask nothing, as their code may use their instructions
// anywhere, a function's prologue included.
bool FixedTableHasAVX2() {
  // The processor is asked once, on the first call, while the UseSSE41 switch is read on each call
  // and can still turn the vector runs off later.
  static const bool has = vxsys::CpuAllows(vxsys::CpuFeature::kAVX2);
  return RetouchModuleInfo::UseSSE41() && has;
}

int FixedTableRunAVX2(const int* table, const PIXEL* s, PIXEL* d, int nPixels) {
  // 0 means that no pixel was done, so the caller's later loops must cover the whole run.
  return FixedTableHasAVX2() ? FixedTableKernelAVX2(table, s, d, nPixels) : 0;
}

bool FixedTableHasAVX512() {
  static const bool has = vxsys::CpuAllows(vxsys::CpuFeature::kAVX512F);
  return RetouchModuleInfo::UseSSE41() && has;
}

int FixedTableRunAVX512(const int* table, const PIXEL* s, PIXEL* d, int nPixels) {
  return FixedTableHasAVX512() ? FixedTableKernelAVX512(table, s, d, nPixels) : 0;
}

// ---------------------------------------------------------------------------
// Version 3

HRESULT CMaskExposureAdjuster::AdjustExposure(const tagPixelBuffer& input, tagPixelBuffer& output, double dExposure,
                                              const tagBufferData* pMaskArray,
                                              const std::vector<double>& vecExposure,
                                              CExposureData* pExposureData) {
  _ChkPtrRtn_(input.pBuffer);
  _ChkPtrRtn_(output.pBuffer);
  if (input.eColorSpace != ROMMRGB_SPACE) return E_FAIL;
  // Stays E_FAIL when the exposure is 0 and the list is empty, as no pass runs and the output is
  // not written. IsNoEffect reports such a task as having no effect if the camera correction is 0
  // too.
  HRESULT hr = E_FAIL;
  const tagPixelBuffer* pSource = &input;
  // Only the sign of dExposure is used in this branch. The amount comes from the curve, which
  // GenerateEffectData set to the sum of the global exposure and the camera correction.
  if (dExposure < 0) {
    // A negative global exposure goes through the global curve; the masks
    // then work on its result.
    hr = m_fnAdjustGlobalExposure(input, output, pExposureData);
    // Cleared so that the weighted pass does not apply the global exposure a second time; it then
    // runs only if there are mask entries.
    dExposure = 0;
    // The weighted pass now reads and writes the same tile, which works because a pixel depends on
    // no other pixel.
    pSource = &output;
  }
  if (dExposure > 0 || !vecExposure.empty())
    return m_fnAdjustMaskExposureProPhoto_Fast(*pSource, output, pMaskArray, dExposure, vecExposure, pExposureData);
  return hr;
}

bool CMaskExposureAdjuster::IsNoEffect(double dExposure, const std::vector<double>& vecExposure,
                                       double dCameraCorrectExposure) const {
  // The parts count by their sum, as the curve is built from it: 0.5 and -0.5 cancel, and the
  // masks alone decide.
  if (!(dExposure == 0 && dCameraCorrectExposure == 0) && dExposure + dCameraCorrectExposure != 0) return false;
  return MaskRuleNoEffect(vecExposure, TONE_MAX_EXPOSURE);
}

HRESULT CMaskExposureAdjuster::GenerateEffectData(CBaseEffectSetting* pSetting, CBaseEffectData* pEffectData) {
  DebugMsg("[CMaskExposureAdjuster] GenerateEffectData start");
  _ChkPtrRtn_(pSetting);
  _ChkPtrRtn_(pEffectData);
  if (!IsExposureKind(pSetting, pEffectData)) return E_INVALIDARG;
  const auto* pExposure = static_cast<const CExposureSetting*>(pSetting);
  auto* pData = static_cast<CExposureData*>(pEffectData);
  const bool bProPhoto = RetouchDebug::s_lEnableProPhotoRGB != 0;
  CExposureAdjuster& curve = pData->m_ExposureAdjuster;
  // A sum the curve refuses leaves the curve of the last preparation.
  curve.SetBoundary(bProPhoto ? 65535 : 255);
  curve.SetCurveStrategy(bProPhoto ? C1SPLINE_STRATEGY : CARDINAL_STRATEGY);
  // Boundary, strategy and exposure are set before InitMappingStrategy, so that it works with the
  // values of this task.
  curve.SetExposure(pExposure->dExposure + pExposure->dCameraCorrectExposure);
  curve.InitMappingStrategy();
  DebugMsg("[CMaskExposureAdjuster] GenerateEffectData end");
  return S_OK;
}

HRESULT CMaskExposureAdjuster::m_fnAdjustGlobalExposure(const tagPixelBuffer& input, tagPixelBuffer& output,
                                                        CExposureData* pExposureData) const {
  DebugMsg("[m_fnAdjustGlobalExposure] start");
  _ChkPtrRtn_(input.pBuffer);
  _ChkPtrRtn_(output.pBuffer);
  _ChkPtrRtn_(pExposureData);
  DebugMsg("[m_fnAdjustGlobalExposure] end");
  return pExposureData->m_ExposureAdjuster.ApplyMappingAvoidHueShift(input, output);
}

HRESULT CMaskExposureAdjuster::m_fnAdjustMaskExposureProPhoto_Fast(const tagPixelBuffer& input,
                                                                   tagPixelBuffer& output,
                                                                   const tagBufferData* pMaskArray,
                                                                   double dExposure, std::vector<double> vecExposure,
                                                                   const CExposureData* pExposureData) const {
  // vecExposure is a by-value copy because RunWeightedPass may clear it and keeps a pointer to it
  // in the stripe parameters.
  return RunWeightedPass(this, input, output, pMaskArray, dExposure, vecExposure, pExposureData);
}

HRESULT CMaskExposureAdjuster::AdjustMaskExposureProPhoto_Fast_Accelerator_ROIProc(
    const PIXEL* pSrc, PIXEL* pDst, const MaskExposureFastParam* param, const tagVxRECT& rcSrc,
    const tagVxRECT& rcDst, int nSrcStride, int nDstStride, int nSrcStep, int nDstStep) const {
  // An empty stripe succeeds before the pointers are checked, so it may come with null buffers.
  if (rcSrc.left >= rcSrc.right || rcSrc.top >= rcSrc.bottom) return S_OK;
  _ChkPtrRtn_(pSrc);
  _ChkPtrRtn_(pDst);
  _ChkPtrRtn_(param);
  // May be null here: it is checked only in m_fnApplyWeightExposure, which runs for pixels whose
  // sum is not 0.
  const auto* pData = static_cast<const CExposureData*>(param->pExposureData);
  const int nGlobal = GlobalMilli(param->dExposure);
  if (const int* table = param->pnFixedTable)
    return MapFixedTable(table, pSrc, pDst, rcSrc, rcDst, nSrcStride, nDstStride, nSrcStep, nDstStep);
  return ForEachStripePixel(pSrc, pDst, rcSrc, rcDst, nSrcStride, nDstStride, nSrcStep, nDstStep,
                            [&](int r, int c, const PIXEL* s, PIXEL* d) {
                              // The sum is kept in thousandths of a stop: a global exposure of 1
                              // stop starts it at 1000, and each mask adds its weighted share.
                              int m = nGlobal;
                              for (int i = 0; i < param->nMaskCount; ++i) {
                                const tagBufferData& mask = param->pMaskArray[i];
                                const int nBytes = param->pnMBytePerPixel[i];
                                // Keep this in step with the bMasked test in RunWeightedPass,
                                // which decides from the same three conditions whether a table may
                                // replace this loop.
                                if (!mask.pBuffer || !param->pnMilliExposure[i] || !nBytes) continue;
                                m += WeightByMask(MaskSampleAt(mask, nBytes, r, c), param->pnMilliExposure[i],
                                                  mask.nChannelBoundary);
                              }
                              // Worked on as ints, because a brightened level may pass 65535 and
                              // is limited only when written.
                              int v[3] = {s[0], s[1], s[2]};
                              HRESULT hr = S_OK;
                              if (m != 0) hr |= m_fnApplyWeightExposure(m, v, v, pData);
                              // A failure leaves the destination pixel unwritten.
                              if (hr < 0) return hr;
                              // Needs the source levels, so it must come before the write: when
                              // the pass works in place, s and d are the same pixel.
                              KeepMiddleHue(s, v);
                              WriteClamped(d, v);
                              return hr;
                            });
}

HRESULT CMaskExposureAdjuster::m_fnApplyWeightExposure(int a, const int* srcBGR, int* dstBGR,
                                                       const CExposureData* pExposureData) const {
  const HRESULT hrTables = CheckFormulaTables(pExposureData);
  if (hrTables != S_OK) return hrTables;
  _ChkPtrRtn_(srcBGR);
  _ChkPtrRtn_(dstBGR);
  // A global exposure and its masks can add up to more than 12 stops, for example 12000 + 3000, so
  // the sum is limited again here.
  a = std::clamp(a, -12000, 12000);
  const float* growth = pExposureData->pfExpGrowthTable;
  const FormulaWeight weight = FormulaWeightOf(*pExposureData, a);
  const float G = weight.fGain;
  const int w = weight.nWeight;
  if (a >= 0) {
    for (int k = 0; k < 3; ++k) {
      // Keeps the table index in range. Source and destination may be the same array, since each
      // channel is read before it is written.
      const int v = std::clamp(srcBGR[k], 0, 65535);
      const int t = static_cast<int>(static_cast<double>(static_cast<float>(v) * G) + 0.5);
      if (t < 65535) {
        // Moves the gained level t towards its table entry by w/32768. With v = 10000 and a gain
        // of 2, t is 20000; for an entry of 24000 and w = 16384 the step is 2000 and the result
        // 22000.
        const int64_t pull = static_cast<int64_t>(pExposureData->pnExpDistTable[t] - t) * w + 16384;
        dstBGR[k] = t + static_cast<int>(pull / 32768);
      } else {
        // From 65535 up, only the excess is scaled, by the growth of the source level: t = 75535
        // with a growth of 0.25 gives 65535 + 2500 = 68035. The result may stay above 65535.
        dstBGR[k] = static_cast<int>(static_cast<float>(t - 65535) * growth[v] + 65535.0f + 0.5f);
      }
    }
  } else {
    for (int k = 0; k < 3; ++k) {
      const int v = std::clamp(srcBGR[k], 0, 65535);
      const int t = static_cast<int>(static_cast<float>(v) * G + 0.5f);
      const float ft = static_cast<float>(t);
      // The growth is looked up by the source level v but applied to the darkened level t. For v =
      // 20000, a gain of 0.5 and a growth of 1.25, t is 10000 and u is 2500; with w = 16384 half
      // of u is added, which gives 11250.
      const int u = static_cast<int>(growth[v] * ft - ft + 0.5f);
      dstBGR[k] = t + static_cast<int>((static_cast<int64_t>(u) * w + 16384) / 32768);
    }
  }
  return S_OK;
}

HRESULT CMaskExposureAdjuster::m_fnAvoidHueShift(const PIXEL* srcBGR, int* dstBGR) const {
  return AvoidMiddleHueShift(srcBGR, dstBGR);
}

// ---------------------------------------------------------------------------
// Version 6

HRESULT CMaskExposureAdjuster6::AdjustExposure(const tagPixelBuffer& input, tagPixelBuffer& output,
                                               double dExposure, const tagBufferData* pMaskArray,
                                               const std::vector<double>& vecExposure,
                                               CExposureData* pExposureData) {
  // A negative global exposure takes the weighted pass too, so no prepared curve is needed, unlike
  // in version 3.
  return AdjustAlwaysWeighted(this, input, output, dExposure, pMaskArray, vecExposure, pExposureData);
}

bool CMaskExposureAdjuster6::IsNoEffect(double dExposure, const std::vector<double>& vecExposure,
                                        double dCameraCorrectExposure) const {
  return NoEffectFromVersion6(dExposure, vecExposure, dCameraCorrectExposure, TONE_MAX_EXPOSURE);
}

HRESULT CMaskExposureAdjuster6::GenerateEffectData(CBaseEffectSetting* pSetting, CBaseEffectData* pEffectData) {
  return CheckEffectData("[CMaskExposureAdjuster6] GenerateEffectData start",
                         "[CMaskExposureAdjuster6] GenerateEffectData end", pSetting, pEffectData);
}

// ---------------------------------------------------------------------------
// Version 8

HRESULT CMaskExposureAdjuster8::AdjustExposure(const tagPixelBuffer& input, tagPixelBuffer& output,
                                               double dExposure, const tagBufferData* pMaskArray,
                                               const std::vector<double>& vecExposure,
                                               CExposureData8* pExposureData) {
  return AdjustAlwaysWeighted(this, input, output, dExposure, pMaskArray, vecExposure, pExposureData);
}

bool CMaskExposureAdjuster8::IsNoEffect(double dExposure, const std::vector<double>& vecExposure,
                                        double dCameraCorrectExposure) const {
  return NoEffectFromVersion6(dExposure, vecExposure, dCameraCorrectExposure, TONE_MAX_EXPOSURE_V8);
}

HRESULT CMaskExposureAdjuster8::GenerateEffectData(CBaseEffectSetting* pSetting, CBaseEffectData* pEffectData) {
  // Builds no curves: the data must already be initialized, or m_fnApplyWeightExposure refuses it.
  return CheckEffectData("[CMaskExposureAdjuster8] GenerateEffectData start",
                         "[CMaskExposureAdjuster8] GenerateEffectData end", pSetting, pEffectData);
}

HRESULT CMaskExposureAdjuster8::m_fnAdjustMaskExposureProPhoto_Fast(const tagPixelBuffer& input,
                                                                    tagPixelBuffer& output,
                                                                    const tagBufferData* pMaskArray,
                                                                    double dExposure,
                                                                    std::vector<double> vecExposure,
                                                                    const CExposureData8* pExposureData) const {
  return RunWeightedPass(this, input, output, pMaskArray, dExposure, vecExposure, pExposureData);
}

HRESULT CMaskExposureAdjuster8::AdjustMaskExposureProPhoto_Fast_Accelerator_ROIProc(
    const PIXEL* pSrc, PIXEL* pDst, const MaskExposureFastParam* param, const tagVxRECT& rcSrc,
    const tagVxRECT& rcDst, int nSrcStride, int nDstStride, int nSrcStep, int nDstStep) const {
  if (rcSrc.left >= rcSrc.right || rcSrc.top >= rcSrc.bottom) return S_OK;
  _ChkPtrRtn_(pSrc);
  _ChkPtrRtn_(pDst);
  _ChkPtrRtn_(param);
  if (const int* table = param->pnFixedTable)
    return MapFixedTable(table, pSrc, pDst, rcSrc, rcDst, nSrcStride, nDstStride, nSrcStep, nDstStep);
  const auto* pData = static_cast<const CExposureData8*>(param->pExposureData);
  const std::vector<double>& vec = *param->pvecExposure;
  // std::clamp would let a NaN through, and it would spoil the sum of every pixel.
  const double dGlobal = std::isnan(param->dExposure) ? 0.0 : param->dExposure;
  return ForEachStripePixel(
      pSrc, pDst, rcSrc, rcDst, nSrcStride, nDstStride, nSrcStep, nDstStep, [&](int r, int c, const PIXEL* s, PIXEL* d) {
        double h = dGlobal;
        for (int i = 0; i < param->nMaskCount; ++i) {
          const tagBufferData& mask = param->pMaskArray[i];
          const int nBytes = param->pnMBytePerPixel[i];
          // A range of 0 would divide by zero below, so such a mask is left out.
          if (!mask.pBuffer || !nBytes || mask.nChannelBoundary <= 0) continue;
          // The inline loop leaves out what rounds to 0 thousandths; the
          // stripes count every mask.
          if (param->bInline && !param->pnMilliExposure[i]) continue;
          // The sample over its range is the mask's share: 51 of 255 with an exposure of 2 stops
          // adds 0.4, so a global exposure of 1 becomes 1.4. No rounding to thousandths takes
          // place, unlike in versions 3 and 6.
          h += MaskSampleAt(mask, nBytes, r, c) * vec[i] / mask.nChannelBoundary;
        }
        // The limit applies to the finished sum, not after each mask, so a negative mask can still
        // offset what earlier ones added beyond it.
        h = std::clamp(h, TONE_MIN_EXPOSURE_V8, TONE_MAX_EXPOSURE_V8);
        int v[3] = {s[0], s[1], s[2]};
        HRESULT hr = S_OK;
        if (h != 0) hr |= m_fnApplyWeightExposure(h, v, v, pData);
        if (hr < 0) return hr;
        KeepMiddleHue(s, v);
        WriteClamped(d, v);
        return hr;
      });
}

HRESULT CMaskExposureAdjuster8::m_fnApplyWeightExposure(double x, const int* srcBGR, int* dstBGR,
                                                        const CExposureData8* pExposureData) const {
  _ChkPtrRtn_(pExposureData);
  if (!pExposureData->m_bInitialized) return E_POINTER;
  // Converting a NaN to int is undefined, so it counts as 0 before the curve index is taken.
  x = std::clamp(std::isnan(x) ? 0.0 : x, TONE_MIN_EXPOSURE_V8, TONE_MAX_EXPOSURE_V8);
  const double a = std::fabs(x);
  // side[k] serves as the curve for k + 1 whole stops, and a fractional exposure blends the two
  // nearest. For 2.25 stops n is 2, L is side[1] with weight 0.75 and U is side[2] with weight
  // 0.25.
  const int n = static_cast<int>(a);
  const int* const* side = x >= 0 ? pExposureData->pnExpCurve_Pos : pExposureData->pnExpCurve_Neg;
  // Below one stop the lower neighbour is the identity table, so small exposures fade in from the
  // unchanged level.
  const int* L = n == 0 ? pExposureData->pnIdentityTable : side[n - 1];
  // At exactly 5 stops there is no higher curve to read: both pointers are side[4], and the
  // weights are 0 and 1.
  const int* U = n == 5 ? side[4] : side[n];
  const double wU = a - n, wL = (n + 1) - a;
  for (int k = 0; k < 3; ++k) {
    const int v = std::clamp(srcBGR[k], 0, 65535);
    // With weights of 0.25 and 0.75, entries of 5000 and 3000 give 3500; the added half rounds to
    // the nearest level.
    dstBGR[k] = static_cast<int>(U[v] * wU + L[v] * wL + 0.5);
  }
  return S_OK;
}

HRESULT CMaskExposureAdjuster8::m_fnAvoidHueShift(const PIXEL* srcBGR, int* dstBGR) const {
  return AvoidMiddleHueShift(srcBGR, dstBGR);
}
