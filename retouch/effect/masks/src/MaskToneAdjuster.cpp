/*
 * Changes brightness and contrast under a list of masks, one pair of amounts per mask, and carries
 * those amounts in a setting that converts to and from a plain task record. AdjustMaskTone chooses
 * by colour space. ROMM RGB pixels sum the mask-weighted amounts and then blend between fixed
 * curves built in the constructor; sRGB pixels add up the changes of curves built for each call.
 * Both paths validate with CheckMasks, then give RunStripes a record of borrowed pointers. A
 * floating-point form of the ROMM path supplies the values m_fnTestPSNR compares the fast form
 * with.
 */
#include "retouch/effect/masks/MaskToneAdjuster.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

#include "retouch/effect/base/MaskSettingList.h"
#include "retouch/common/BufferUtility.h"
#include "retouch/effect/masks/MaskExposureAdjusterConfig.h"
#include "retouch/effect/masks/MaskPixel.h"
#include "retouch/effect/masks/MaskStripes.h"
#include "imaging/common/RetouchAssert.h"
#include "retouch/vocabulary/TaskInfo.h"

namespace {

// The order is fixed: the blends index the curves as t[0] for -300, t[1] for -100, t[2] for 100
// and t[3] for 300. Amount 0 has no table because its curve is the pixel value itself.
constexpr int kLocalAmounts[4] = {-300, -100, 100, 300};

// The checks both paths open with; the byte count of every mask.
HRESULT CheckMasks(const tagPixelBuffer& input, const tagPixelBuffer& output, const tagBufferData* pMaskArray,
                   size_t nCount, std::vector<int>& bytes) {
  _ChkPtrRtn_(input.pBuffer);
  _ChkPtrRtn_(output.pBuffer);
  _ChkPtrRtn_(pMaskArray);
  if (nCount < 1) return E_INVALIDARG;
  bytes.assign(nCount, 0);
  for (size_t i = 0; i < nCount; ++i) {
    if (!pMaskArray[i].pBuffer) {
      DebugMsg("[Assert][_ChkPtrRtn_] pMaskArray[i].pBuffer is nullptr!");
      return E_POINTER;
    }
    // The result code is not tested: a count still at the 0 assigned above makes the pixel loops
    // skip that mask, whereas a null buffer ends the whole call.
    GetBytePerPixel(pMaskArray[i].ePixelFormat, bytes[i]);
  }
  return S_OK;
}

// The fixed-point shifts of a settings list and the record of the fast
// path over them; the record points into this object.
struct FastShifts {
  // The vectors have their final size before param takes their data pointers; growing them later
  // would leave those pointers dangling. bytes and pMaskArray belong to the caller and must
  // outlive this object.
  FastShifts(const std::vector<CToneSetting>& settings, const std::vector<int>& bytes,
             const tagBufferData* pMaskArray, int nBoundary)
      : brightness(settings.size()), contrast(settings.size()) {
    for (size_t i = 0; i < settings.size(); ++i) {
      // The scale keeps fractions of an amount through integer mask weighting. An amount of 50
      // becomes 102400, and the range -100 to 100 becomes -204800 to 204800, which leaves an int
      // ample room for sums over many masks.
      brightness[i] = settings[i].nBrightness * 2048;
      contrast[i] = settings[i].nContrast * 2048;
    }
    param.nMaskCount = static_cast<int>(settings.size());
    param.nBoundary = nBoundary;
    param.pnMBytePerPixel = bytes.data();
    param.pnShiftBrightness = brightness.data();
    param.pnShiftContrast = contrast.data();
    param.pMaskArray = pMaskArray;
  }
  // A copied param would still point at the vectors of the object it came from.
  FastShifts(const FastShifts&) = delete;
  FastShifts& operator=(const FastShifts&) = delete;
  std::vector<int> brightness, contrast;
  MaskToneFastParam param;
};

// The shift form (mask-weighted amounts scaled by 2048) of the same blend.
HRESULT BlendShift(int nShift, const int* const t[4], const int* srcBGR, int* dstBGR) {
  _ChkPtrRtn_(srcBGR);
  _ChkPtrRtn_(dstBGR);
  // The choice depends on the shift alone, so it is made once and applied to all three channels.
  const TableBlend blend = ChooseTableBlend(nShift, CMaskToneAdjuster::kShift100, CMaskToneAdjuster::kShift300, t);
  for (int k = 0; k < 3; ++k) dstBGR[k] = ApplyTableBlend(blend, srcBGR[k]);
  return S_OK;
}

// The percent form of the blend between the five curves.
HRESULT BlendPercent(double x, const int* const t[4], const int* srcBGR, int* dstBGR) {
  _ChkPtrRtn_(srcBGR);
  _ChkPtrRtn_(dstBGR);
  const int* lower;
  const int* upper;
  double w;
  // Each range picks two neighbouring curves and the share w of the one further from zero; a null
  // lower stands for the unchanged value. With x = 150, w is 0.25: a quarter of the 300 curve and
  // three quarters of the 100 curve. With x = -200 the -100 and -300 curves get half each. Past
  // 300 in either direction the outermost curve is used alone.
  if (x < -300) lower = upper = t[0], w = 0;
  else if (x >= 300) lower = upper = t[3], w = 0;
  else if (x >= 100) lower = t[2], upper = t[3], w = (x - 100) / 200;
  else if (x >= 0) lower = nullptr, upper = t[2], w = x / 100;
  else if (x > -100) lower = nullptr, upper = t[1], w = x / -100;
  else if (x > -300) lower = t[1], upper = t[0], w = (-100 - x) / 200;
  else lower = upper = t[0], w = 0;
  for (int k = 0; k < 3; ++k) {
    const int v = srcBGR[k];
    // Such a value would index outside the table, so it passes through unchanged. The contrast
    // step receives the brightness result without a clamp in between, so the test has to be made
    // here.
    if (v < 0 || v > 65535) {
      dstBGR[k] = v;
      continue;
    }
    // v was read before this write, so source and destination may be the same array, as the pixel
    // methods pass them. Adding 0.5 before the cast rounds a non-negative result to the nearest
    // integer: 1000.6 becomes 1001.
    dstBGR[k] = static_cast<int>(w * upper[v] + (1 - w) * (lower ? lower[v] : v) + 0.5);
  }
  return S_OK;
}

}  // namespace

// ---------------------------------------------------------------------------
// The setting

CMaskToneSettingArray::CMaskToneSettingArray() {
  eFunctionID = FUNCTION_SET_TONE_MASK;
  nSettingID = kSettingID;
}

// The delegated constructor sets the ids first; the list read then turns each plain entry into a
// CToneSetting. GetTrTaskInfo goes the other way.
CMaskToneSettingArray::CMaskToneSettingArray(const tagMaskToneSettingArray& record) : CMaskToneSettingArray() {
  MaskSettingList::Read(*this, vecMaskToneSetting, record.toneSettingArray, record.nMaskType, record.nMaskID,
                        record.nCount, [](const MaskToneSetting& one) {
                          CToneSetting entry;
                          entry.nBrightness = one.nBrightness;
                          entry.nContrast = one.nContrast;
                          return entry;
                        });
}

CMaskToneSettingArray::CMaskToneSettingArray(const CMaskToneSettingArray* pMaskTone) {
  eSettingClass = SETTING_CLASS_MASK_ARRAY;
  _ChkPtrLogVoid_(pMaskTone);
  // After a null source the object still exists, but none of the fields below have been copied.
  if (!pMaskTone) return;
  eFunctionID = pMaskTone->eFunctionID;
  nSettingID = pMaskTone->nSettingID;
  eEffectVersion = pMaskTone->eEffectVersion;
  m_vecMaskType = pMaskTone->m_vecMaskType;
  m_vecMaskID = pMaskTone->m_vecMaskID;
  vecMaskToneSetting = pMaskTone->vecMaskToneSetting;
}

CBaseTaskInfo* CMaskToneSettingArray::DeepCopy() const { return CopySetting(*this); }

bool CMaskToneSettingArray::IsEqual(const CBaseTaskInfo* pOther) const {
  // The ids must match before the cast below, because static_cast does not check the type and
  // another kind of task would be read as a tone array.
  if (!pOther || pOther->eFunctionID != eFunctionID || pOther->nSettingID != kSettingID) return false;
  const auto& other = static_cast<const CMaskToneSettingArray*>(pOther)->vecMaskToneSetting;
  // Entries compare by their amounts, as tone settings compare.
  return MaskSettingList::SameEntries(other, vecMaskToneSetting,
                                      [](const CToneSetting& a, const CToneSetting& b) { return a.IsEqual(&b); });
}

HRESULT CMaskToneSettingArray::GetTrTaskInfo(tagTaskInfo& taskInfo) {
  taskInfo.functionId = eFunctionID;
  // The version travels beside the record, not inside it, so the constructor that takes a record
  // cannot restore it.
  taskInfo.effectVersion = eEffectVersion;
  tagMaskToneSettingArray& record = taskInfo.tagMaskToneSettingArray;
  MaskSettingList::Write(*this, vecMaskToneSetting, record.toneSettingArray, record.nMaskType, record.nMaskID,
                         record.nCount, [](const CToneSetting& entry, MaskToneSetting& one) {
                           one.nBrightness = entry.nBrightness;
                           one.nContrast = entry.nContrast;
                         });
  return S_OK;
}

// ---------------------------------------------------------------------------
// The effect

CMaskToneAdjuster::CMaskToneAdjuster() : CBaseEffect(1, 1) {
  for (int k = 0; k < 4; ++k) {
    CBrightnessAdjuster& b = m_pBrightnessAdjusters[k];
    b.SetBoundary(65535);
    b.SetCurveStrategy(C1SPLINE_STRATEGY);
    b.SetLocalBrightness(kLocalAmounts[k]);
    // Boundary, strategy and amount are set before the mapping is initialised, and the table is
    // fetched last so that the pointer refers to the finished curve.
    b.InitMappingStrategy();
    m_pnBrightness[k] = b.GetTable();
    CContrastAdjuster& c = m_pContrastAdjusters[k];
    c.SetBoundary(65535);
    c.SetCurveStrategy(C1SPLINE_STRATEGY);
    c.SetLocalContrast(kLocalAmounts[k]);
    c.InitMappingStrategy();
    m_pnContrast[k] = c.GetTable();
  }
}

// One amount outside -100 to 100 makes the whole list count as having no effect: {50, 0} with {0,
// 120} gives true, although the first entry is valid. An empty list also gives true, since all_of
// holds over nothing.
bool CMaskToneAdjuster::IsNoEffect(const std::vector<CToneSetting>& settings) {
  for (const CToneSetting& e : settings)
    if (e.nBrightness < -100 || e.nBrightness > 100 || e.nContrast < -100 || e.nContrast > 100) return true;
  return std::all_of(settings.begin(), settings.end(),
                     [](const CToneSetting& e) { return e.nBrightness == 0 && e.nContrast == 0; });
}

// The argument type alone selects the overload. An int is an amount times 2048, a double is the
// plain amount, so a full 100 is 204800 here and 100.0 in the other form. Mixing them up still
// compiles.
HRESULT CMaskToneAdjuster::m_fnApplyWeightBrightness(int nShift, const int* srcBGR, int* dstBGR) const {
  return BlendShift(nShift, m_pnBrightness, srcBGR, dstBGR);
}

HRESULT CMaskToneAdjuster::m_fnApplyWeightContrast(int nShift, const int* srcBGR, int* dstBGR) const {
  return BlendShift(nShift, m_pnContrast, srcBGR, dstBGR);
}

HRESULT CMaskToneAdjuster::m_fnApplyWeightBrightness(double dAmount, const int* srcBGR, int* dstBGR) const {
  return BlendPercent(dAmount, m_pnBrightness, srcBGR, dstBGR);
}

HRESULT CMaskToneAdjuster::m_fnApplyWeightContrast(double dAmount, const int* srcBGR, int* dstBGR) const {
  return BlendPercent(dAmount, m_pnContrast, srcBGR, dstBGR);
}

HRESULT CMaskToneAdjuster::m_fnAvoidHueShift(const PIXEL* srcBGR, int* dstBGR) const {
  return AvoidMiddleHueShift(srcBGR, dstBGR);
}

HRESULT CMaskToneAdjuster::AdjustMaskTone(const tagPixelBuffer& input, tagPixelBuffer& output,
                                          const tagBufferData* pMaskArray,
                                          const std::vector<CToneSetting>& settings) const {
  _ChkPtrRtn_(input.pBuffer);
  _ChkPtrRtn_(output.pBuffer);
  _ChkPtrRtn_(pMaskArray);
  // The space of the input decides; that of the output is not looked at. Any other space returns
  // E_FAIL before a pixel is written.
  switch (input.eColorSpace) {
    case ROMMRGB_SPACE: return m_fnAdjustMaskToneProPhoto_Fast(input, output, pMaskArray, settings);
    case sRGB_SPACE: return m_fnAdjustMaskTonesRGB(input, output, pMaskArray, settings);
    default: return E_FAIL;
  }
}

HRESULT CMaskToneAdjuster::m_fnAdjustMaskToneProPhoto_Fast(const tagPixelBuffer& input, tagPixelBuffer& output,
                                                           const tagBufferData* pMaskArray,
                                                           const std::vector<CToneSetting>& settings) const {
  DebugMsg("[m_fnAdjustMaskToneProPhoto_Fast] start");
  std::vector<int> bytes;
  const HRESULT hrCheck = CheckMasks(input, output, pMaskArray, settings.size(), bytes);
  if (hrCheck != S_OK) return hrCheck;
  // The record and the arrays behind it live in this stack frame, so the stripes have to finish
  // before the function returns.
  const FastShifts shifts(settings, bytes, pMaskArray, input.nChannelBoundary);
  const HRESULT hr = RunStripes<CMaskToneAdjuster, MaskToneFastParam>(
      this, &CMaskToneAdjuster::AdjustMaskToneProPhoto_Fast_Acceleator_ROIProc, input, output, &shifts.param);
  DebugMsg("[m_fnAdjustMaskToneProPhoto_Fast] end");
  return hr;
}

HRESULT CMaskToneAdjuster::AdjustMaskToneProPhoto_Fast_Acceleator_ROIProc(
    const PIXEL* pSrc, PIXEL* pDst, const MaskToneFastParam* param, const tagVxRECT& rcSrc, const tagVxRECT& rcDst,
    int nSrcStride, int nDstStride, int nSrcStep, int nDstStep) const {
  // An empty rectangle counts as success before the pointers are checked, so an empty stripe may
  // come with null buffers.
  if (rcSrc.left >= rcSrc.right || rcSrc.top >= rcSrc.bottom) return S_OK;
  _ChkPtrRtn_(pSrc);
  _ChkPtrRtn_(pDst);
  // The record holds the arrays checked next.
  _ChkPtrRtn_(param);
  const int* pnMBytePerPixel = param->pnMBytePerPixel;
  const int* pnShiftBrightness = param->pnShiftBrightness;
  const int* pnShiftContrast = param->pnShiftContrast;
  const tagBufferData* pMaskArray = param->pMaskArray;
  _ChkPtrRtn_(pnMBytePerPixel);
  _ChkPtrRtn_(pnShiftBrightness);
  _ChkPtrRtn_(pnShiftContrast);
  _ChkPtrRtn_(pMaskArray);
  return ForEachStripePixel(pSrc, pDst, rcSrc, rcDst, nSrcStride, nDstStride, nSrcStep, nDstStep,
                            [&](int r, int c, const PIXEL* s, PIXEL* d) {
                              int v[3];
                              const HRESULT hr = FastPixel(*param, r, c, s, v);
                              // The clamp comes last, because v may lie outside the pixel range. A
                              // pixel with a failing code is not written.
                              if (hr >= 0) WriteClamped(d, v);
                              return hr;
                            });
}

// The adjusted (unclamped) channels of one source pixel.
HRESULT CMaskToneAdjuster::FastPixel(const MaskToneFastParam& param, int r, int c, const PIXEL* s, int* v) const {
  // Amounts are summed over the masks before a curve is applied, so overlapping masks act as one
  // larger amount and opposite ones cancel. This is how a sum can pass 100 and reach the outer
  // curves although each single amount stays within 100.
  int nBrightness = 0, nContrast = 0;
  for (int i = 0; i < param.nMaskCount; ++i) {
    const tagBufferData& mask = param.pMaskArray[i];
    // A mask of a format without a value size has no sample to read.
    if (!mask.pBuffer || !param.pnMBytePerPixel[i]) continue;
    // Row and column are used directly as mask coordinates, so every mask must line up with the
    // image pixel for pixel.
    const int g = MaskSampleAt(mask, param.pnMBytePerPixel[i], r, c);
    nBrightness += WeightByMask(g, param.pnShiftBrightness[i], mask.nChannelBoundary);
    nContrast += WeightByMask(g, param.pnShiftContrast[i], mask.nChannelBoundary);
  }
  v[0] = s[0], v[1] = s[1], v[2] = s[2];
  HRESULT hr = S_OK;
  // Brightness runs first and contrast works on its result, both in place; swapping them would
  // change the outcome. OR-ing the codes keeps the sign bit of a failure, which the callers test.
  if (nBrightness) hr |= m_fnApplyWeightBrightness(nBrightness, v, v);
  if (nContrast) hr |= m_fnApplyWeightContrast(nContrast, v, v);
  // The hue step runs only if all three channels moved; one unchanged channel is enough to skip
  // it. It needs the source pixel as well, so s must still hold the original values.
  if (v[0] != s[0] && v[1] != s[1] && v[2] != s[2]) KeepMiddleHue(s, v);
  return hr;
}

// Computes the same adjustment with plain amounts. A sample of 51 under a boundary of 255 weighs
// 0.2, so a brightness of 50 adds about 10, which BlendPercent turns into a tenth of the 100 curve
// and nine tenths of the original value. Mask buffers are not tested for null here, so CheckMasks
// must have run.
HRESULT CMaskToneAdjuster::ReferencePixel(const tagBufferData* pMaskArray, const std::vector<CToneSetting>& settings,
                                          const int* pnBytes, int r, int c, const PIXEL* s, int* v) const {
  double dBrightness = 0, dContrast = 0;
  for (size_t i = 0; i < settings.size(); ++i) {
    const tagBufferData& mask = pMaskArray[i];
    // As above; a boundary of 0 would divide the weight by zero.
    if (!pnBytes[i] || mask.nChannelBoundary <= 0) continue;
    const float w = static_cast<float>(MaskSampleAt(mask, pnBytes[i], r, c)) / static_cast<float>(mask.nChannelBoundary);
    dBrightness += w * static_cast<float>(settings[i].nBrightness);
    dContrast += w * static_cast<float>(settings[i].nContrast);
  }
  v[0] = s[0], v[1] = s[1], v[2] = s[2];
  HRESULT hr = S_OK;
  if (dBrightness != 0) hr |= m_fnApplyWeightBrightness(dBrightness, v, v);
  if (dContrast != 0) hr |= m_fnApplyWeightContrast(dContrast, v, v);
  if (v[0] != s[0] && v[1] != s[1] && v[2] != s[2]) KeepMiddleHue(s, v);
  return hr;
}

HRESULT CMaskToneAdjuster::m_fnAdjustMaskToneProPhoto(const tagPixelBuffer& input, tagPixelBuffer& output,
                                                      const tagBufferData* pMaskArray,
                                                      const std::vector<CToneSetting>& settings) const {
  DebugMsg("[m_fnAdjustMaskToneProPhoto] start");
  std::vector<int> bytes;
  const HRESULT hrCheck = CheckMasks(input, output, pMaskArray, settings.size(), bytes);
  if (hrCheck != S_OK) return hrCheck;
  // The whole image is handled as a single rectangle in this call, without RunStripes.
  const HRESULT hr = ForEachStripePixel(
      input.pBuffer, output.pBuffer, tagVxRECT{0, 0, input.nWidth, input.nHeight}, tagVxRECT{0, 0, 0, 0},
      input.nStride, output.nStride, input.nChannelNumber, output.nChannelNumber,
      [&](int r, int c, const PIXEL* s, PIXEL* d) {
        int v[3];
        const HRESULT hrPixel = ReferencePixel(pMaskArray, settings, bytes.data(), r, c, s, v);
        if (hrPixel >= 0) WriteClamped(d, v);
        return hrPixel;
      });
  DebugMsg("[m_fnAdjustMaskToneProPhoto] end");
  return hr;
}

// Runs both pixel methods on the same input and logs how far they differ; no image is written. The
// input stands in for the output in CheckMasks, which needs two buffers.
HRESULT CMaskToneAdjuster::m_fnTestPSNR(const tagPixelBuffer& input, const tagBufferData* pMaskArray,
                                        const std::vector<CToneSetting>& settings) const {
  std::vector<int> bytes;
  const HRESULT hrCheck = CheckMasks(input, input, pMaskArray, settings.size(), bytes);
  if (hrCheck != S_OK) return hrCheck;
  const FastShifts shifts(settings, bytes, pMaskArray, input.nChannelBoundary);
  double dSum = 0;
  for (int r = 0; r < input.nHeight; ++r)
    for (int c = 0; c < input.nWidth; ++c) {
      // The stride counts PIXEL elements, not bytes, because it is added to a PIXEL pointer. The
      // 64-bit casts keep row times stride from overflowing an int on large images.
      const PIXEL* s = input.pBuffer + static_cast<int64_t>(r) * input.nStride + static_cast<int64_t>(c) * input.nChannelNumber;
      int fast[3], reference[3];
      FastPixel(shifts.param, r, c, s, fast);
      ReferencePixel(pMaskArray, settings, bytes.data(), r, c, s, reference);
      for (int k = 0; k < 3; ++k) {
        // Both results are clamped as they would be when stored, so differences beyond the range
        // do not count: 70000 against 66000 gives 0.
        const double d = std::clamp(fast[k], 0, 65535) - std::clamp(reference[k], 0, 65535);
        dSum += d * d;
      }
    }
  const double dCount = static_cast<double>(input.nWidth) * input.nHeight * 3;
  // An image without pixels gives an error of 0 instead of dividing zero by zero.
  const double dMSE = dCount > 0 ? dSum / dCount : 0;
  // If every channel is off by 1, the mean squared error is 1 and the ratio about 96.3 dB.
  // Identical results make the divisor 0 and the ratio infinite.
  const double dPSNR = 20 * std::log10(65535 / std::sqrt(dMSE));
  DebugMsg("PSNR: (%f) MSE: (%f) Sum: (%f)", dPSNR, dMSE, dSum);
  return S_OK;
}

HRESULT CMaskToneAdjuster::m_fnAdjustMaskTonesRGB(const tagPixelBuffer& input, tagPixelBuffer& output,
                                                  const tagBufferData* pMaskArray,
                                                  const std::vector<CToneSetting>& settings) const {
  DebugMsg("[m_fnAdjustMaskTonesRGB] start");
  std::vector<int> bytes;
  const HRESULT hrCheck = CheckMasks(input, output, pMaskArray, settings.size(), bytes);
  if (hrCheck != S_OK) return hrCheck;
  const size_t n = settings.size();
  // Each setting gets its own pair of curves for this call. The unique pointers release those
  // already built if a later step returns early.
  std::vector<std::unique_ptr<CBrightnessAdjuster>> brightness(n);
  std::vector<std::unique_ptr<CContrastAdjuster>> contrast(n);
  for (size_t i = 0; i < n; ++i) {
    brightness[i].reset(new (std::nothrow) CBrightnessAdjuster());
    contrast[i].reset(new (std::nothrow) CContrastAdjuster());
    _ChkPtrRtnNoMemory_(brightness[i]);
    _ChkPtrRtnNoMemory_(contrast[i]);
    HRESULT hr = brightness[i]->SetBoundary(input.nChannelBoundary);
    // Curves are built for the size of the amount only; the stripe method puts the sign back when
    // it adds the change. An amount of -40 thus subtracts what 40 would add.
    hr |= brightness[i]->SetBrightness(std::abs(settings[i].nBrightness));
    hr |= contrast[i]->SetBoundary(input.nChannelBoundary);
    hr |= contrast[i]->SetContrast(std::abs(settings[i].nContrast));
    // Any code other than S_OK stops the call here, before the output is touched.
    if (hr != S_OK) return hr;
  }
  MaskToneRGBParam param;
  param.nMaskCount = static_cast<int>(n);
  param.nBoundary = input.nChannelBoundary;
  // From here on the record only borrows: the vectors must not be resized or destroyed until
  // RunStripes has returned.
  param.pnMBytePerPixel = bytes.data();
  param.pBrightnessAdjuster = brightness.data();
  param.pContrastAdjuster = contrast.data();
  param.pMaskArray = pMaskArray;
  param.pSettings = &settings;
  const HRESULT hr = RunStripes<CMaskToneAdjuster, MaskToneRGBParam>(
      this, &CMaskToneAdjuster::AdjustMaskTonesRGB_Fast_Acceleator_ROIProc, input, output, &param);
  DebugMsg("[m_fnAdjustMaskTonesRGB] end");
  return hr;
}

HRESULT CMaskToneAdjuster::AdjustMaskTonesRGB_Fast_Acceleator_ROIProc(
    const PIXEL* pSrc, PIXEL* pDst, const MaskToneRGBParam* param, const tagVxRECT& rcSrc, const tagVxRECT& rcDst,
    int nSrcStride, int nDstStride, int nSrcStep, int nDstStep) const {
  if (rcSrc.left >= rcSrc.right || rcSrc.top >= rcSrc.bottom) return S_OK;
  _ChkPtrRtn_(pSrc);
  _ChkPtrRtn_(pDst);
  // The record holds the arrays checked next.
  _ChkPtrRtn_(param);
  const int* pnMBytePerPixel = param->pnMBytePerPixel;
  const std::unique_ptr<CBrightnessAdjuster>* pBrightnessAdjuster = param->pBrightnessAdjuster;
  const std::unique_ptr<CContrastAdjuster>* pContrastAdjuster = param->pContrastAdjuster;
  const tagBufferData* pMaskArray = param->pMaskArray;
  _ChkPtrRtn_(pnMBytePerPixel);
  _ChkPtrRtn_(pBrightnessAdjuster);
  _ChkPtrRtn_(pContrastAdjuster);
  _ChkPtrRtn_(pMaskArray);
  const std::vector<CToneSetting>& settings = *param->pSettings;
  // Serves both as the highest table index and as the limit for the written pixel.
  const int nMax = std::clamp(param->nBoundary, 0, 65535);
  return ForEachStripePixel(
      pSrc, pDst, rcSrc, rcDst, nSrcStride, nDstStride, nSrcStep, nDstStep, [&](int r, int c, const PIXEL* s, PIXEL* d) {
        // v starts as the source pixel and collects the changes of all masks. Each change is
        // measured from s, not from v, so the order of the masks does not matter, and neither does
        // brightness before contrast, unlike in FastPixel.
        int v[3] = {s[0], s[1], s[2]};
        for (int i = 0; i < param->nMaskCount; ++i) {
          const tagBufferData& mask = pMaskArray[i];
          // A boundary of 0 would divide by zero below, so such a mask adds nothing.
          if (!mask.pBuffer || !pnMBytePerPixel[i] || mask.nChannelBoundary <= 0) continue;
          const int g = MaskSampleAt(mask, pnMBytePerPixel[i], r, c);
          // h is half the divisor and rounds a rise to the nearest integer. With D = 255, h is
          // 128; a curve rise of 20 under a sample of 128 gives (2560 + 128) / 255, which is 10.
          const int D = mask.nChannelBoundary, h = (D + 1) >> 1;
          const auto change = [&](const int* T, int nAmount) {
            const int sign = nAmount > 0 ? 1 : -1;
            for (int k = 0; k < 3; ++k) {
              // A source value above the boundary is lowered first, since the curve was set up for
              // that boundary and a higher index could run past its table.
              const int src = std::min<int>(s[k], nMax);
              // The product is 64-bit because a difference of 65535 times a sample of 65535
              // exceeds the range of an int.
              v[k] += sign * static_cast<int>((static_cast<int64_t>(T[src] - src) * g + h) / D);
            }
          };
          if (settings[i].nBrightness) change(pBrightnessAdjuster[i]->GetTable(), settings[i].nBrightness);
          if (settings[i].nContrast) change(pContrastAdjuster[i]->GetTable(), settings[i].nContrast);
        }
        // Changes from several masks can push v below 0 or above the boundary in between, so it is
        // limited once, after the last mask.
        WriteClamped(d, v, nMax);
        return S_OK;
      });
}
