/*
 * Recolours the pixels that lie near a source colour, over the whole image or through masks.
 * PrepareReplaceInfo first turns a setting's two colours into HSV values and integer tolerances.
 * The stripe routines then take each pixel to HSV, let DoColorReplace test and change it, and
 * convert matches back to RGB. Stripes only read the prepared records, so these must be complete
 * before a pass starts and stay alive until it ends. With masks, each setting works from the
 * original pixel, not from the result of the setting before it.
 */
#include "retouch/effect/colour/ColorReplace.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "MaskedColour.h"
#include "imaging/effect/StripeJob.h"
#include "imaging/effect/StripeLoop.h"
#include "imaging/common/FastHSV.h"
#include "imaging/common/RetouchAssert.h"
#include "retouch/exec/ColorTransform.h"
#include "retouch/vocabulary/TaskInfo.h"
#include "retouch/effect/colour/ColourSettingFields.h"

namespace {
// One full turn of hue, which makes a hue unit a hundredth of a degree.
constexpr int kTurn = 36000;
constexpr int kReplaceFull = 32640;  // saturation and value scale of the fast converters

// The passes write whole pixels, so a destination that is not the source
// (the effect does not ask to run in place) holds the image afterwards.
bool HasAlpha(int nSrcChannels, int nDstChannels) { return nSrcChannels > 3 && nDstChannels > 3; }
}  // namespace

// ---- setting ----

CColorReplaceSetting::CColorReplaceSetting() {
  eFunctionID = FUNCTION_SET_COLORREPLACE;
  nSettingID = kSettingID;
}

CColorReplaceSetting::CColorReplaceSetting(const tagColorReplaceSetting& setting) : CColorReplaceSetting() {
  TakeRecord(*this, setting);
}

CColorReplaceSetting::CColorReplaceSetting(const CColorReplaceSetting* pColorReplaceSetting)
    : CColorReplaceSetting() {
  // A null source leaves the defaults of the delegated constructor.
  _ChkPtrRtnVoid_(pColorReplaceSetting);
  CopyValues(*this, *pColorReplaceSetting);
  eEffectVersion = pColorReplaceSetting->eEffectVersion;
}

CBaseTaskInfo* CColorReplaceSetting::DeepCopy() const {
  return nSettingID == kSettingID ? new CColorReplaceSetting(this) : nullptr;
}

bool CColorReplaceSetting::IsEqual(const CBaseTaskInfo* pOther) const {
  if (!pOther || pOther->nSettingID != kSettingID) return false;
  const auto* o = static_cast<const CColorReplaceSetting*>(pOther);
  return o->eFunctionID == eFunctionID && SameValues(*this, *o);
}

HRESULT CColorReplaceSetting::GetTrTaskInfo(tagTaskInfo& taskInfo) {
  taskInfo.functionId = eFunctionID;
  taskInfo.effectVersion = eEffectVersion;
  PutRecord(*this, taskInfo.tagColorReplaceSetting);
  return S_OK;
}

// ---- per-mask setting ----

CMaskColorRepSettingArray::CMaskColorRepSettingArray() {
  eFunctionID = FUNCTION_SET_COLORREPLACE_MASK;
  nSettingID = kSettingID;
}

CMaskColorRepSettingArray::CMaskColorRepSettingArray(const tagMaskColorRepSettingArray& setting)
    : CMaskColorRepSettingArray() {
  // The lambda builds a setting from each record, so the list is read by the same code as a single
  // colour replacement.
  MaskSettingList::Read(*this, vecColorReplaceSetting, setting.colorReplaceSettingArray, setting.nMaskType,
                        setting.nMaskID, setting.nCount,
                        [](const auto& e) { return CColorReplaceSetting(e); });
}

CMaskColorRepSettingArray::CMaskColorRepSettingArray(const CMaskColorRepSettingArray* pMaskColorReplace)
    : CMaskColorRepSettingArray() {
  _ChkPtrRtnVoid_(pMaskColorReplace);
  maskedcolour::CopyMaskLists(*pMaskColorReplace, *this);
  vecColorReplaceSetting = pMaskColorReplace->vecColorReplaceSetting;
}

CBaseTaskInfo* CMaskColorRepSettingArray::DeepCopy() const {
  return nSettingID == kSettingID ? new CMaskColorRepSettingArray(this) : nullptr;
}

bool CMaskColorRepSettingArray::IsEqual(const CBaseTaskInfo* pOther) const {
  if (!pOther || pOther->nSettingID != kSettingID) return false;
  const auto* o = static_cast<const CMaskColorRepSettingArray*>(pOther);
  return o->eFunctionID == eFunctionID &&
         MaskSettingList::SameEntries(vecColorReplaceSetting, o->vecColorReplaceSetting,
                                      [](const auto& a, const auto& b) { return a.IsEqual(&b); });
}

HRESULT CMaskColorRepSettingArray::GetTrTaskInfo(tagTaskInfo& taskInfo) {
  taskInfo.functionId = eFunctionID;
  taskInfo.effectVersion = eEffectVersion;
  auto& rec = taskInfo.tagMaskColorRepSettingArray;
  MaskSettingList::Write(*this, vecColorReplaceSetting, rec.colorReplaceSettingArray, rec.nMaskType, rec.nMaskID,
                         rec.nCount, [](CColorReplaceSetting& entry, auto& record) {
                           // An entry can only write itself into a whole tagTaskInfo, so a
                           // temporary one is filled and the one record taken out of it. It is
                           // allocated on the heap to keep a full task record off the stack.
                           auto one = std::make_unique<tagTaskInfo>();
                           entry.GetTrTaskInfo(*one);
                           record = one->tagColorReplaceSetting;
                         });
  return S_OK;
}

// ---- hue distances ----

int CColorReplace::GetForwardHueDistance(int a, int b) { return b > a ? b - a : b - a + kTurn; }

// For hues within one turn the result is zero or negative. From 1000 to 35000 it is 34000 - 36000
// = -2000; equal hues give 0, where the forward distance gives a full turn.
int CColorReplace::GetBackwardHueDistance(int a, int b) { return b > a ? b - a - kTurn : b - a; }

// Signed shorter way round the circle. From 35000 to 1000 the backward way d is -34000 and the
// forward way e is 2000, so 2000 is returned. At exactly half a turn the two are equally long and
// the backward one, -18000, wins.
int CColorReplace::GetHueDistance(int a, int b) {
  const int d = GetBackwardHueDistance(a, b);
  const int e = d + kTurn;
  return std::abs(e) < std::abs(d) ? e : d;
}

// Brings a colour to the HSV scale the pixels are compared on. Other colour spaces than the two
// handled here give E_NOTIMPL and leave h, s and v unwritten. The colour parameters are local
// copies, so the conversion to ProPhoto does not reach the caller's setting.
HRESULT CColorReplace::ConvertRGBtoHSV(COLOR_SPACE eSpace, PIXEL r, PIXEL g, PIXEL b, int& h, int& s, int& v) {
  if (eSpace == sRGB_SPACE) {
    g_ColorTransform.FastPixelSRGBtoProPhotoRGB(r, g, b, 65535);
  } else if (eSpace != ROMMRGB_SPACE) {
    return E_NOTIMPL;
  }
  // The converter delivers unsigned values; the matching works in int because differences of hue,
  // saturation and value can be negative.
  uint32_t uh = 0, us = 0, uv = 0;
  FastRGB48toHSV(r, g, b, uh, us, uv);
  h = static_cast<int>(uh);
  s = static_cast<int>(us);
  v = static_cast<int>(uv);
  return S_OK;
}

// ---- preparation and matching ----

HRESULT CColorReplace::PrepareReplaceInfo(const CColorReplaceSetting& setting, ColorReplaceInfo& info) const {
  const HRESULT hrSrc = ConvertRGBtoHSV(setting.eColorSpace, setting.srcColor[0], setting.srcColor[1],
                                        setting.srcColor[2], info.nSrcH, info.nSrcS, info.nSrcV);
  const HRESULT hrDst = ConvertRGBtoHSV(setting.eColorSpace, setting.dstColor[0], setting.dstColor[1],
                                        setting.dstColor[2], info.nDstH, info.nDstS, info.nDstV);
  // Each result is either S_OK, which is zero, or a failure, so the combined bits are non-zero as
  // soon as one colour could not be converted.
  if ((hrSrc | hrDst) != 0) return E_NOTIMPL;
  const int Ss = info.nSrcS, Vs = info.nSrcV;
  const float fTol = setting.fSrcTolerance;
  // A weakly saturated source widens the hue tolerance (up to five times), a
  // strongly saturated one the saturation tolerance (up to twice).
  const float tS = static_cast<float>((2.0 * Ss + 0.2 * (kReplaceFull - Ss)) / kReplaceFull);
  // tS runs from 0.2 for a grey source to 2 at full saturation and passes 1 at about 14507. Below
  // that point its reciprocal widens the hue tolerance, 1 / 0.2 giving the factor 5; above it the
  // factor stays 1 and tS widens the saturation tolerance instead.
  const float kS = tS > 1.0f ? 1.0f : 1.0f / tS;
  info.nHueTolerance = static_cast<int>(static_cast<float>(m_nHueRange) * fTol * kS);
  // The span is the distance from the source to the farther end of the scale, so a tolerance of 1
  // reaches every saturation. For Ss = 8000 it is 24640, and a tolerance of 0.5 gives 12320, as tS
  // is below 1 there.
  const int nSatSpan = Ss > kReplaceFull / 2 ? Ss : kReplaceFull - Ss;
  info.nSatTolerance = static_cast<int>(static_cast<float>(nSatSpan) * fTol * std::max(tS, 1.0f));
  // The same farther-end rule for value: Vs = 30000 leaves 2640 above it, so the span is 30000.
  const int nValSpan = kReplaceFull - Vs > kReplaceFull / 2 ? kReplaceFull - Vs : Vs;
  info.nValTolerance = static_cast<int>(static_cast<float>(nValSpan) * fTol);
  return S_OK;
}

// Tests one pixel against the source colour and, on a match, rewrites it in place. When it returns
// false, h, s and v are unchanged, which the callers rely on to keep the pixel as it was.
bool CColorReplace::DoColorReplace(int& h, int& s, int& v, const ColorReplaceInfo& info) {
  // Without saturation a hue carries no meaning, so if either colour is grey the value is compared
  // instead. For two coloured ones the value takes no part in the match.
  const bool bGrey = info.nSrcS == 0 || s == 0;
  if (std::abs(s - info.nSrcS) > info.nSatTolerance) return false;
  if (bGrey) {
    if (std::abs(v - info.nSrcV) > info.nValTolerance) return false;
  } else if (std::abs(GetHueDistance(info.nSrcH, h)) > info.nHueTolerance) {
    return false;
  }
  const int Vd = info.nDstV;
  // Grey to grey shifts the value and keeps the differences between pixels: with source 10000 and
  // target 20000, a pixel at 10500 becomes 20500.
  if (info.nSrcS == 0 && info.nDstS == 0) {
    v = v - info.nSrcV + Vd;
  } else {
    // Hue and saturation are taken whole from the target; the pixel's own shading survives only in
    // v.
    h = info.nDstH;
    s = info.nDstS;
    // The limits are quarters of the 32640 scale, and the order matters because later tests count
    // on earlier ones having failed. For a dark target v shrinks with the root of Vd: Vd = 2040
    // gives 0.5, so v = 16000 becomes 1000. For brighter targets, highlights are compressed
    // instead of shifted, so the top stays on the scale: 32640 / 8 + 28560 and 32640 / 4 + 24480
    // both give 32640. What remains moves by 4080, half a quarter, up or down.
    if (Vd <= 8159)
      v = static_cast<int>(std::sqrt(4.0f * static_cast<float>(Vd) / kReplaceFull) * static_cast<float>(v) / 8.0f);
    else if (Vd >= 24481 && v >= 24481)
      v = v / 8 + 28560;
    else if (Vd <= 16319 && v <= 8159)
      v = v / 2;
    else if (Vd >= 16320 && v >= 24481)
      v = v / 4 + 24480;
    else
      v = Vd > 16320 ? v + 4080 : v - 4080;
  }
  // One step is enough, as h is still the pixel's own hue or the target's and not a sum.
  if (h > kTurn) h -= kTurn;
  if (h < 0) h += kTurn;
  // The grey shift can leave the scale: a pixel at 31000 moved from 10000 to 20000 lands on 41000
  // and is held at 32640.
  s = std::clamp(s, 0, kReplaceFull);
  v = std::clamp(v, 0, kReplaceFull);
  return true;
}

// ---- passes ----

HRESULT CColorReplace::ApplyColorReplace_Acceleator_ROIProc(const PIXEL* pSrcBGR, PIXEL* pDstBGR,
                                                            const ColorReplaceInfo* pInfo, const tagVxRECT& rcSrc,
                                                            const tagVxRECT& rcDst, int nSrcStride, int nDstStride,
                                                            int nSrcChannels, int nDstChannels) const {
  _ChkPtrRtn_(pSrcBGR);
  _ChkPtrRtn_(pDstBGR);
  _ChkPtrRtn_(pInfo);
  const ColorReplaceInfo& info = *pInfo;
  const bool bAlpha = HasAlpha(nSrcChannels, nDstChannels);
  return ForEachStripePixel(pSrcBGR, pDstBGR, rcSrc, rcDst, nSrcStride, nDstStride, nSrcChannels, nDstChannels,
                            [&info, bAlpha](const PIXEL* s, PIXEL* d) {
                              if (bAlpha) d[3] = s[3];
                              uint32_t uh = 0, us = 0, uv = 0;
                              // Pixels are stored blue first while the converter expects red
                              // first, hence the reversed indices.
                              FastRGB48toHSV(s[2], s[1], s[0], uh, us, uv);
                              int h = static_cast<int>(uh), sat = static_cast<int>(us), v = static_cast<int>(uv);
                              if (!DoColorReplace(h, sat, v, info)) {
                                // A pixel that does not match is copied from the source instead of
                                // being converted back, so it takes no rounding from the trip
                                // through HSV.
                                d[0] = s[0];
                                d[1] = s[1];
                                d[2] = s[2];
                                return;
                              }
                              PIXEL r, g, b;
                              FastHSVtoRGB48(static_cast<uint32_t>(h), static_cast<uint32_t>(sat),
                                             static_cast<uint32_t>(v), r, g, b);
                              d[0] = b;
                              d[1] = g;
                              d[2] = r;
                            });
}

HRESULT CColorReplace::ApplyColorReplace(const tagPixelBuffer& pixelBufferSrc, const CColorReplaceSetting& setting,
                                         tagPixelBuffer& pixelBufferDst) const {
  _ChkPtrRtn_(pixelBufferSrc.pBuffer);
  _ChkPtrRtn_(pixelBufferDst.pBuffer);
  ColorReplaceInfo info;
  // Runs before the size test, so an unsupported colour space is reported even for an empty image.
  _ChkHrRtn_(PrepareReplaceInfo(setting, info));
  if (pixelBufferSrc.nWidth <= 0 || pixelBufferSrc.nHeight <= 0) return S_OK;
  // The pass on this thread addresses each buffer's rows by its own stride:
  // the source's would step a destination with shorter rows past its end.
  return RunStripes<CColorReplace, ColorReplaceInfo>(this, &CColorReplace::ApplyColorReplace_Acceleator_ROIProc,
                                                     pixelBufferSrc, pixelBufferDst, &info);
}

HRESULT CColorReplace::AdjustMaskColorReplace_Acceleator_ROIProc(const PIXEL* pSrcBGR, PIXEL* pDstBGR,
                                                                const MaskPass* pPass, const tagVxRECT& rcSrc,
                                                                const tagVxRECT& rcDst, int nSrcStride,
                                                                int nDstStride, int nSrcChannels,
                                                                int nDstChannels) const {
  _ChkPtrRtn_(pSrcBGR);
  _ChkPtrRtn_(pDstBGR);
  _ChkPtrRtn_(pPass);
  const int* pnMBytePerPixel = pPass->pnMBytePerPixel;
  const tagBufferData* pMaskArray = pPass->pMaskArray;
  const ColorReplaceInfo* pReplaceInfoArray = pPass->pReplaceInfoArray;
  // The count is passed by pointer and read below, so it is checked along with the arrays.
  _ChkPtrRtn_(pPass->pnCount);
  _ChkPtrRtn_(pnMBytePerPixel);
  _ChkPtrRtn_(pMaskArray);
  _ChkPtrRtn_(pReplaceInfoArray);
  const int n = *pPass->pnCount;
  const bool bAlpha = HasAlpha(nSrcChannels, nDstChannels);
  return ForEachStripePixel(
      pSrcBGR, pDstBGR, rcSrc, rcDst, nSrcStride, nDstStride, nSrcChannels, nDstChannels,
      [&](int y, int x, const PIXEL* s, PIXEL* d) {
        if (bAlpha) d[3] = s[3];
        // Kept apart: in place, a blend overwrites the source the next
        // setting starts from.
        const PIXEL src[3] = {s[0], s[1], s[2]};
        // The destination is written inside the loop only when a setting matches; this flag tells
        // whether the plain copy is still needed at the end.
        bool bChanged = false;
        uint32_t uh = 0, us = 0, uv = 0;
        // Converted once per pixel; each setting then works on its own copy, because
        // DoColorReplace overwrites what it is given.
        FastRGB48toHSV(s[2], s[1], s[0], uh, us, uv);
        for (int i = 0; i < n; ++i) {
          const tagBufferData& mask = pMaskArray[i];
          const uint64_t w = static_cast<uint64_t>(mask.nChannelBoundary);
          // Limiting the weight to the mask's full scale keeps the unsigned w - a below from
          // wrapping round to a huge number.
          const uint64_t a = std::min(maskedcolour::MaskValue(mask, pnMBytePerPixel[i], x, y), w);
          // Also covers a mask whose full scale is 0: the weight is then 0 too, and the division
          // by w is never reached.
          if (a == 0) continue;
          int h = static_cast<int>(uh), sat = static_cast<int>(us), v = static_cast<int>(uv);
          if (!DoColorReplace(h, sat, v, pReplaceInfoArray[i])) continue;
          PIXEL rep[3];
          FastHSVtoRGB48(static_cast<uint32_t>(h), static_cast<uint32_t>(sat), static_cast<uint32_t>(v), rep[2],
                         rep[1], rep[0]);
          // Starts from src, so where masks overlap the last matching setting with a non-zero
          // weight decides the pixel. With src 10000, replacement 30000 and weight 64 of 255 the
          // sum is 3830000, which divided by 255 is cut to 15019. The 64-bit weights keep the
          // products from overflowing.
          for (int k = 0; k < 3; ++k) d[k] = static_cast<PIXEL>((src[k] * (w - a) + a * rep[k]) / w);
          bChanged = true;
        }
        if (!bChanged)
          for (int k = 0; k < 3; ++k) d[k] = src[k];
      });
}

HRESULT CColorReplace::ApplyMaskColorReplace(const tagPixelBuffer& input, tagPixelBuffer& output,
                                             const tagBufferData* pMaskArray,
                                             std::vector<CColorReplaceSetting> settings) const {
  _ChkPtrRtn_(input.pBuffer);
  _ChkPtrRtn_(output.pBuffer);
  _ChkPtrRtn_(pMaskArray);
  // Settings beyond the capacity are ignored. pMaskArray must hold at least n entries, since its
  // length cannot be checked here.
  const int n = static_cast<int>(std::min(settings.size(), static_cast<size_t>(maskedcolour::kCapacity)));
  if (n < 1) return E_INVALIDARG;
  std::vector<ColorReplaceInfo> infos(static_cast<size_t>(n));
  std::vector<int> bytes(static_cast<size_t>(n), 0);
  // All masks are checked before any setting is prepared.
  for (int i = 0; i < n; ++i) {
    _ChkPtrRtn_(pMaskArray[i].pBuffer);
    // A mask smaller than the buffers would be read past its end.
    if (pMaskArray[i].nWidth < input.nWidth || pMaskArray[i].nHeight < input.nHeight) return E_INVALIDARG;
  }
  for (int i = 0; i < n; ++i) {
    _ChkHrRtn_(PrepareReplaceInfo(settings[static_cast<size_t>(i)], infos[static_cast<size_t>(i)]));
    _ChkHrRtn_(maskedcolour::MaskBytes(pMaskArray[i], bytes[static_cast<size_t>(i)]));
  }
  if (input.nWidth <= 0 || input.nHeight <= 0) return S_OK;
  // The pass holds only addresses of local data, so the stripes must have finished by the time
  // RunStripes returns.
  const MaskPass pass{&n, bytes.data(), pMaskArray, infos.data()};
  return RunStripes<CColorReplace, MaskPass>(this, &CColorReplace::AdjustMaskColorReplace_Acceleator_ROIProc, input,
                                             output, &pass);
}

bool CColorReplace::IsNoEffect(const CColorReplaceSetting& setting) {
  // Equal colours alone are not enough: with differing tolerances the setting still counts as
  // having an effect.
  return std::equal(setting.srcColor, setting.srcColor + 3, setting.dstColor) &&
         setting.fSrcTolerance == setting.fDstTolerance;
}

bool CColorReplace::IsMaskNoEffect(const CMaskColorRepSettingArray& setting) {
  // An empty list counts as no effect, since all_of is true when there is nothing to test.
  return std::all_of(setting.vecColorReplaceSetting.begin(), setting.vecColorReplaceSetting.end(),
                     [](const CColorReplaceSetting& s) { return IsNoEffect(s); });
}
