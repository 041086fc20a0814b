// HSL through masks.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

#include "imaging/effect/StripeJob.h"
#include "imaging/effect/StripeLoop.h"
#include "retouch/effect/colour/HSVMaskSetting.h"
#include "MaskedColour.h"
#include "retouch/common/BufferUtility.h"
#include "imaging/common/FastHSV.h"
#include "imaging/common/RetouchAssert.h"

// Applies per-mask hue, saturation, luminance and vibrancy settings to each pixel in HSV, with
// integer curve tables. The curves must be generated first, then one hue map per setting;
// ApplyMaskHSVMapping checks these inputs, gathers them in this struct and hands the pass to
// RunStripes. For each pixel the pass sums every mask's weighted strengths, runs luminance,
// saturation and vibrancy in that order on the same S and V, then moves the hue. The struct owns
// only its vector; its pointers borrow the caller's data, which must outlive the run.
struct MaskHSVMappingParam {
  const tagBufferData* pMaskArray = nullptr;
  const std::vector<CHSVSetting>* pSettings = nullptr;
  const CHSVMaskData* pHSVMaskData = nullptr;
  std::vector<int> nMaskBytes;
};

namespace {

// Top of the S and V scale, and so the last index used in the S and V tables. Two values at this
// limit multiply to 1,065,369,600, which still fits a signed 32-bit int; the blends below rely on
// that.
constexpr int kMaskHslMax = 32640;
constexpr int kMaskHslHueTurn = 36000;
// Strength is fixed point: 1024 applies a curve completely, 512 goes halfway.
constexpr int kMaskHslFull = 1024;

int Clamp(int x) { return std::clamp(x, 0, kMaskHslMax); }
// Takes the part a/1024 of a curve's change, rounded: a change of 14688 at a = 512 gives 7344.
int Step(int dCurve, int a) { return (dCurve * a + 512) >> 10; }

HRESULT Curve(CBasicAdjuster& a, std::initializer_list<int> xy) {
  _ChkHrRtn_(a.SetCurveStrategy(CARDINAL_STRATEGY));
  _ChkHrRtn_(a.SetBoundary(kMaskHslMax));
  // Room for eight points. The list must hold x,y pairs, so an odd count would read past its end.
  int x[8], y[8], n = 0;
  for (auto it = xy.begin(); it != xy.end(); it += 2, ++n) x[n] = *it, y[n] = *(it + 1);
  return a.SetPivotPoint(x, y, n);
}

// A decrease shrinks S by a power that is steeper in the shadows.
int Decrease(int s, int v, int d) {
  // Zero saturation must leave here, as the power below divides by s. Increases pass through
  // unchanged.
  if (d >= 0 || s == 0) return d;
  // The exponent runs from 1.7 at v = 0 down to 1 at full value. With s = 10000 and d = -5000, a
  // black pixel loses 3078 and a full-value one loses 5000. When d is -s the ratio is 1, so the
  // whole saturation goes at any v.
  return -static_cast<int>(
      s * std::pow(-d / static_cast<double>(s), (1 - v / static_cast<double>(kMaskHslMax)) * 0.7 + 1) + 0.5);
}

}  // namespace

// An empty list counts as no effect, whereas ApplyMaskHSVMapping rejects one.
bool CHSVColorControl::IsMaskHSLNoEffect(const std::vector<CHSVSetting>& vecSettings) {
  return std::all_of(vecSettings.begin(), vecSettings.end(), [](const CHSVSetting& s) { return IsNoEffect(s); });
}

// In the saturation and luminance pairs, slot 0 serves increases and slot 1 decreases; the steps
// pick it from bDecrease. Results are OR-ed, so one failure marks the total as failed while the
// remaining curves are still built.
HRESULT CHSVColorControl::m_fnGenerateMaskAdjusters() {
  HRESULT hr = Curve(m_maskSatLowAdjuster[0], {0, 0, 9792, 24480, kMaskHslMax, kMaskHslMax});
  // Both ends at 0 make the target zero saturation, so a full-strength decrease ends in grey.
  hr |= Curve(m_maskSatLowAdjuster[1], {0, 0, kMaskHslMax, 0});
  hr |= Curve(m_maskSatHighAdjuster[0], {0, 0, 11424, 19584, kMaskHslMax, kMaskHslMax});
  hr |= Curve(m_maskSatHighAdjuster[1], {0, 0, kMaskHslMax, 0});
  hr |= m_maskSatValueAdjuster[0].SetCurveStrategy(CARDINAL_STRATEGY);
  hr |= m_maskSatValueAdjuster[0].SetBoundary(kMaskHslMax);
  hr |= m_maskSatValueAdjuster[0].ResetMappingTable();
  hr |= Curve(m_maskSatValueAdjuster[1], {0, 0, 19584, 9792, kMaskHslMax, 26112});
  hr |= Curve(m_maskLumValueAdjuster[0], {0, 0, 1632, 2448, 13056, 26112, kMaskHslMax, kMaskHslMax});
  hr |= Curve(m_maskLumValueAdjuster[1], {0, 0, 1632, 653, 26112, 6528, kMaskHslMax, kMaskHslMax});
  hr |= Curve(m_maskLumSatAdjuster[0], {0, 0, 26112, 6528, kMaskHslMax, kMaskHslMax});
  hr |= Curve(m_maskLumSatAdjuster[1], {0, 0, 9792, 22848, kMaskHslMax, kMaskHslMax});
  // The vibrancy step indexes these slots with Hue_Red and Hue_Orange themselves and uses slot 2
  // for Hue_Magenta, so the slot order is tied to the enum.
  hr |= Curve(m_maskVibSkinAdjuster[0], {0, 0, 22195, 27091, 24480, 29376, kMaskHslMax, kMaskHslMax});
  hr |= Curve(m_maskVibSkinAdjuster[1], {0, 0, 22195, 27091, 24480, 29376, kMaskHslMax, kMaskHslMax});
  hr |= Curve(m_maskVibSkinAdjuster[2], {0, 0, 14688, 16320, 17952, 22848, kMaskHslMax, kMaskHslMax});
  hr |= Curve(m_maskVibDecreaseAdjuster, {0, 0, 11424, 1632, 16320, 3264, 24480, 6528, kMaskHslMax, 19584});
  hr |= Curve(m_maskVibDecreaseValueAdjuster, {0, 0, 16320, 11424, kMaskHslMax, kMaskHslMax});
  return hr;
}

HRESULT CHSVColorControl::m_fnGenerateHSVMaskData(const CHSVMaskSetting* pHSVMaskSetting,
                                                  CHSVMaskData* pHSVMaskData) {
  _ChkPtrRtn_(pHSVMaskSetting);
  _ChkPtrRtn_(pHSVMaskData);
  const int n = static_cast<int>(pHSVMaskSetting->vecCHSVSetting.size());
  // The array is kept when the count matches, and only its tables are refilled.
  if (pHSVMaskData->nCount != n || !pHSVMaskData->hueAdjusters) {
    // Cleared before allocating, so a failed allocation leaves a null array with a count of 0. An
    // empty setting list ends the same way and fails the pointer check below.
    pHSVMaskData->hueAdjusters.reset();
    pHSVMaskData->nCount = 0;
    if (n >= 1) pHSVMaskData->hueAdjusters.reset(new (std::nothrow) CBasicAdjuster[n]);
    if (pHSVMaskData->hueAdjusters) pHSVMaskData->nCount = n;
  }
  _ChkPtrRtn_(pHSVMaskData->hueAdjusters);
  pHSVMaskData->bHueChanged = false;
  HRESULT hr = S_OK;
  for (int i = 0; i < n; ++i) {
    const int* hue = pHSVMaskSetting->vecCHSVSetting[i].nColorHue;
    // One nonzero hue in any setting is enough to turn on the hue loop for the whole pass.
    pHSVMaskData->bHueChanged |= std::any_of(hue, hue + Hue_COLOR_COUNT, [](int v) { return v != 0; });
    hr |= pHSVMaskData->hueAdjusters[i].SetBoundary(kMaskHslHueTurn);
    hr |= m_fnUpdateHAdjuster(hue, pHSVMaskData->hueAdjusters[i]);
  }
  return hr;
}

// ---- per-pixel steps ----

void CHSVColorControl::m_fnAdjustMaskLuminanceProPhotoRGB_INT(int, int& s, int& v, int a, bool bDecrease) const {
  const int k = bDecrease ? 1 : 0;
  const int* Tv = m_maskLumValueAdjuster[k].GetTable();
  const int* Ts = m_maskLumSatAdjuster[k].GetTable();
  // Both new values are computed from the old s and v before either is stored. The change in v is
  // weighted by saturation, and the change in s by value.
  const int v1 = v + ((Step(Tv[v] - v, a) * m_nSaturationWeightTable[s] + 512) >> 10);
  const int s1 = s + ((Step(Ts[s] - s, a) * m_nValueWeightTable[v] + 512) >> 10);
  // Clamping keeps s and v valid as table indexes for the next step.
  s = Clamp(s1);
  v = Clamp(v1);
}

namespace {
// From a saturation change d on: the power law of a decrease, then the value
// curve scaled by the old saturation.
void FinishSaturation(int& s, int& v, int d, const int* Tv, int a) {
  d = Decrease(s, v, d);
  const int s1 = s + d;
  // Uses s from before the change, so the value shift fades with low saturation and a grey pixel
  // keeps its v.
  const int v1 = v + (Step(Tv[v] - v, a) * s) / kMaskHslMax;
  s = Clamp(s1);
  v = Clamp(v1);
}
}  // namespace

void CHSVColorControl::m_fnAdjustMaskSaturationProPhotoRGB_INT(int, int& s, int& v, int a, bool bDecrease) const {
  const int k = bDecrease ? 1 : 0;
  const int* Tlo = m_maskSatLowAdjuster[k].GetTable();
  const int* Thi = m_maskSatHighAdjuster[k].GetTable();
  // Blends the two curves by value: v = 0 takes only the low one, full v only the high one, 16320
  // their mean.
  const int t = ((kMaskHslMax - v) * Tlo[s] + v * Thi[s]) / kMaskHslMax;
  FinishSaturation(s, v, Step(t - s, a), m_maskSatValueAdjuster[k].GetTable(), a);
}

void CHSVColorControl::m_fnAdjustMaskVibrancyProPhotoRGB_INT(int, int& s, int& v, int a, int w1, int w2,
                                                             bool bDecrease, HUE_COLOR_DEF b1,
                                                             HUE_COLOR_DEF b2) const {
  auto band = [&](HUE_COLOR_DEF b) -> const int* {
    // A decrease uses one curve for all bands, and for Thi as well, so v does not alter its
    // target.
    if (bDecrease) return m_maskVibDecreaseAdjuster.GetTable();
    if (b == Hue_Red || b == Hue_Orange) return m_maskVibSkinAdjuster[b].GetTable();
    if (b == Hue_Magenta) return m_maskVibSkinAdjuster[2].GetTable();
    return m_maskSatLowAdjuster[0].GetTable();
  };
  const int* Thi = bDecrease ? m_maskVibDecreaseAdjuster.GetTable() : m_maskSatHighAdjuster[0].GetTable();
  const int* Tv = bDecrease ? m_maskVibDecreaseValueAdjuster.GetTable() : m_maskSatValueAdjuster[0].GetTable();
  int d = 0;
  const HUE_COLOR_DEF bands[2] = {b1, b2};
  const int w[2] = {w1, w2};
  for (int j = 0; j < 2; ++j) {
    const int t = ((kMaskHslMax - v) * band(bands[j])[s] + v * Thi[s]) / kMaskHslMax;
    // w1 and w2 arrive already scaled by the strength, so a is not applied here; it only scales
    // the value curve in FinishSaturation.
    d += Step(t - s, w[j]);
  }
  FinishSaturation(s, v, d, Tv, a);
}

// ---- pass ----

HRESULT CHSVColorControl::ApplyMaskHSVMappingFastINT_ProPhotoRGB_Accelerator_ROIProc(
    const PIXEL* pSrc, PIXEL* pDst, const MaskHSVMappingParam* pParam, const tagVxRECT& rcSrc,
    const tagVxRECT& rcDst, int nSrcStride, int nDstStride, int nSrcChannels, int nDstChannels) const {
  _ChkPtrRtn_(pSrc);
  _ChkPtrRtn_(pDst);
  _ChkPtrRtn_(pParam);
  const MaskHSVMappingParam& p = *pParam;
  const std::vector<CHSVSetting>& settings = *p.pSettings;
  const int n = static_cast<int>(settings.size());
  // Holds the current pixel's mask values: filled in the strength loop, read again in the hue
  // loop.
  std::vector<int> m(static_cast<size_t>(n));
  return ForEachStripePixel(
      pSrc, pDst, rcSrc, rcDst, nSrcStride, nDstStride, nSrcChannels, nDstChannels,
      [&](int row, int col, const PIXEL* s, PIXEL* d) {
        uint32_t H = 0, S = 0, V = 0;
        FastRGB48toHSV(s[2], s[1], s[0], H, S, V);
        HUE_COLOR_DEF b1, b2;
        int w1 = 0, w2 = 0;
        // A pixel with no saturation, or whose hue yields no weights, skips every adjustment and
        // is only converted back. b1 and b2 are not initialised, so they may be read only after
        // this test succeeds.
        if (S != 0 && GetHueWeight_INT(static_cast<int>(H), b1, b2, w1, w2) == S_OK) {
          int L = 0, Sa = 0, Vb = 0;
          for (int i = 0; i < n; ++i) {
            const tagBufferData& mask = p.pMaskArray[i];
            const int g = mask.nChannelBoundary, h = (g + 1) >> 1;
            m[i] = static_cast<int>(maskedcolour::MaskValue(mask, p.nMaskBytes[i], col, row));
            const CHSVSetting& e = settings[i];
            const int Li = (e.nColorLuminance[b1] * w1 + e.nColorLuminance[b2] * w2 + 50) / 100;
            const int Si = (e.nColorSaturation[b1] * w1 + e.nColorSaturation[b2] * w2 + 50) / 100;
            const int Vi = (e.nVibrancy * kMaskHslFull + 50) / 100;
            // Scales by mask coverage with rounding. For an 8-bit mask, g = 255 and h = 128, so m
            // = 128 with a strength of 1024 adds 514.
            L += (m[i] * Li + h) / g;
            Sa += (m[i] * Si + h) / g;
            Vb += (m[i] * Vi + h) / g;
          }
          int sat = static_cast<int>(S), val = static_cast<int>(V);
          const int hue = static_cast<int>(H);
          // Overlapping masks can add up past 1024, so the strength is spent in slices, each
          // starting from the last result: 2500 runs as 1024, 1024 and 452. The sign comes from
          // the net sum, so opposite settings cancel first.
          for (int a = std::abs(L); a > 0; a -= kMaskHslFull)
            m_fnAdjustMaskLuminanceProPhotoRGB_INT(hue, sat, val, std::min(a, kMaskHslFull), L < 0);
          for (int a = std::abs(Sa); a > 0; a -= kMaskHslFull)
            m_fnAdjustMaskSaturationProPhotoRGB_INT(hue, sat, val, std::min(a, kMaskHslFull), Sa < 0);
          for (int a = std::abs(Vb); a > 0; a -= kMaskHslFull) {
            if (a >= kMaskHslFull)
              m_fnAdjustMaskVibrancyProPhotoRGB_INT(hue, sat, val, kMaskHslFull, w1, w2, Vb < 0, b1, b2);
            else
              m_fnAdjustMaskVibrancyProPhotoRGB_INT(hue, sat, val, a, (a * w1 + 512) >> 10, (a * w2 + 512) >> 10,
                                                    Vb < 0, b1, b2);
          }
          if (p.pHSVMaskData->bHueChanged) {
            int sum = 0;
            for (int i = 0; i < n; ++i) {
              const int g = p.pMaskArray[i].nChannelBoundary, h = (g + 1) >> 1;
              const int f = p.pHSVMaskData->hueAdjusters[i].GetTable()[hue];
              int dh = f - hue;
              // Takes the short way round the circle. Hue 1000 mapped to 35000 is a move of -2000,
              // not 34000; hue 35500 mapped to 500 is +1000.
              if (hue <= 3000 && f > 33000) dh -= kMaskHslHueTurn;
              else if (hue > 3000 && f < 3001 && hue > 33000) dh += kMaskHslHueTurn;
              // A move across the turn times a 16-bit mask value passes 2^31.
              sum += static_cast<int>((static_cast<int64_t>(dh) * m[i] + h) / g);
            }
            int nh = (hue + sum) % kMaskHslHueTurn;
            // The remainder keeps the sign of a negative sum: 500 - 2000 gives -1500, which
            // becomes 34500.
            if (nh < 0) nh += kMaskHslHueTurn;
            H = static_cast<uint32_t>(nh);
          }
          S = static_cast<uint32_t>(sat);
          V = static_cast<uint32_t>(val);
        }
        PIXEL r, g, b;
        FastHSVtoRGB48(H, S, V, r, g, b);
        d[2] = r;
        d[1] = g;
        d[0] = b;
      });
}

HRESULT CHSVColorControl::ApplyMaskHSVMapping(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst,
                                              tagBufferData* pMaskArray, const std::vector<CHSVSetting>& vecSettings,
                                              CHSVMaskData* pHSVMaskData) const {
  _ChkPtrRtn_(pixelBufferSrc.pBuffer);
  _ChkPtrRtn_(pixelBufferDst.pBuffer);
  _ChkPtrRtn_(pMaskArray);
  _ChkPtrRtn_(pHSVMaskData);
  // Required even when no hue changes, so m_fnGenerateHSVMaskData must have succeeded beforehand.
  _ChkPtrRtn_(pHSVMaskData->hueAdjusters);
  if (vecSettings.empty()) return E_INVALIDARG;
  // Every mask needs its own hue map.
  if (pHSVMaskData->nCount < static_cast<int>(vecSettings.size())) return E_INVALIDARG;
  // Checked once here: a pass never writes a pixel its steps could not map.
  _ChkPtrRtn_(m_nSaturationWeightTable);
  _ChkPtrRtn_(m_nValueWeightTable);
  MaskHSVMappingParam param;
  for (size_t i = 0; i < vecSettings.size(); ++i) {
    // Mask i belongs to setting i, so pMaskArray must hold at least as many entries as
    // vecSettings; only the buffers can be checked here.
    if (!pMaskArray[i].pBuffer) {
      DebugMsg("[Assert][_ChkPtrRtn_] pMaskArray[i].pBuffer is nullptr!");
      return E_POINTER;
    }
    int nBytes = 0;
    _ChkHrRtn_(maskedcolour::MaskBytes(pMaskArray[i], nBytes));
    // Worked out once per mask and pushed in order, so the pass can look it up by the same index.
    param.nMaskBytes.push_back(nBytes);
  }
  param.pMaskArray = pMaskArray;
  param.pSettings = &vecSettings;
  param.pHSVMaskData = pHSVMaskData;
  return RunStripes<CHSVColorControl, MaskHSVMappingParam>(
      this, &CHSVColorControl::ApplyMaskHSVMappingFastINT_ProPhotoRGB_Accelerator_ROIProc, pixelBufferSrc,
      pixelBufferDst, &param);
}
