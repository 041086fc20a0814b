/*
 * Lightens or darkens masked areas through exposure tables and adjusts HSV saturation along with
 * it. The constructor builds four tables of each kind, and pixels between those amounts blend
 * them. AdjustMaskDodgeBurn lets one colour space through to a loop that makes one striped pass
 * per entry, pairing entry i with mask i. The stripe worker scales the entry's fixed-point amounts
 * by the mask sample, applies exposure, then saturation, and writes the pixel. The setting class
 * turns a record with one dodge and one burn slot into that ordered list of entries and back.
 */
#include "retouch/effect/masks/MaskDodgeBurnAdjuster.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "retouch/effect/base/MaskSettingList.h"
#include "retouch/common/BufferUtility.h"
#include "imaging/common/FastHSV.h"
#include "retouch/effect/masks/MaskPixel.h"
#include "retouch/effect/masks/MasksSettingFields.h"
#include "retouch/effect/masks/MaskStripes.h"
#include "imaging/common/RetouchAssert.h"
#include "retouch/vocabulary/TaskInfo.h"

namespace {

// The index is shared: table k of either kind is built for stop k, and the blend chooser receives
// the tables in this order. There is no table for 0, because the stripe worker skips a weighted
// amount of 0.
constexpr double kLocalStops[4] = {-12, -4, 4, 12};

// Rounded half away from zero; the amounts here stay well inside an int.
int RoundAway(double v) { return static_cast<int>(v < 0 ? v - 0.5 : v + 0.5); }

// The entry of one kind (DodgeEntry, BurnEntry) the record holds.
template <class TKind>
DodgeBurnSetting EntryOf(const MaskDodgeBurnSetting& record, int nType) {
  DodgeBurnSetting entry;
  TakeRecordAs<TKind>(entry, record);
  entry.nDodgeBurnType = nType;
  return entry;
}

}  // namespace

// ---------------------------------------------------------------------------
// The setting

CMaskDodgeBurnSettingArray::CMaskDodgeBurnSettingArray() {
  eFunctionID = FUNCTION_SET_DODGEBURN_MASK;
  nSettingID = kSettingID;
}

CMaskDodgeBurnSettingArray::CMaskDodgeBurnSettingArray(const MaskDodgeBurnSetting& record)
    : CMaskDodgeBurnSettingArray() {
  // The entry and its mask key are appended together, so that index i means the same entry in the
  // settings, the mask types and the mask ids.
  const auto add = [this](const DodgeBurnSetting& entry, int nMaskType, int nMaskID) {
    vecDodgeBurnSetting.push_back(entry);
    MaskSettingList::AppendKey(*this, nMaskType, nMaskID);
  };
  // A mask id of -1 marks a kind the record does not use. Dodge is added before burn, and this
  // order becomes the order of the passes. A record with dodge id -1 and burn id 7 yields a single
  // burn entry at index 0.
  if (record.nDodgeMaskID != -1)
    add(EntryOf<settingfields::DodgeEntry>(record, DODGEBURN_DODGE), record.nDodgeMaskType, record.nDodgeMaskID);
  if (record.nBurnMaskID != -1)
    add(EntryOf<settingfields::BurnEntry>(record, DODGEBURN_BURN), record.nBurnMaskType, record.nBurnMaskID);
}

CMaskDodgeBurnSettingArray::CMaskDodgeBurnSettingArray(const CMaskDodgeBurnSettingArray* pMaskDodgeBurn) {
  eSettingClass = SETTING_CLASS_MASK_ARRAY;
  _ChkPtrLogVoid_(pMaskDodgeBurn);
  if (!pMaskDodgeBurn) return;
  eFunctionID = pMaskDodgeBurn->eFunctionID;
  nSettingID = pMaskDodgeBurn->nSettingID;
  eEffectVersion = pMaskDodgeBurn->eEffectVersion;
  m_vecMaskType = pMaskDodgeBurn->m_vecMaskType;
  m_vecMaskID = pMaskDodgeBurn->m_vecMaskID;
  vecDodgeBurnSetting = pMaskDodgeBurn->vecDodgeBurnSetting;
}

CBaseTaskInfo* CMaskDodgeBurnSettingArray::DeepCopy() const { return CopySetting(*this); }

bool CMaskDodgeBurnSettingArray::IsEqual(const CBaseTaskInfo* pOther) const {
  if (!pOther || pOther->eFunctionID != eFunctionID || pOther->nSettingID != kSettingID) return false;
  const auto& other = static_cast<const CMaskDodgeBurnSettingArray*>(pOther)->vecDodgeBurnSetting;
  return MaskSettingList::SameEntries(other, vecDodgeBurnSetting, [](const DodgeBurnSetting& a, const DodgeBurnSetting& b) {
    return SameValues(a, b);
  });
}

HRESULT CMaskDodgeBurnSettingArray::GetTrTaskInfo(tagTaskInfo& taskInfo) {
  taskInfo.functionId = eFunctionID;
  taskInfo.effectVersion = eEffectVersion;
  MaskDodgeBurnSetting& record = taskInfo.MaskDodgeBurnSetting;
  // The record has one slot per kind: a second entry of the same kind overwrites the first, a kind
  // without an entry leaves its slot as the caller filled it, and an entry of another type writes
  // nothing.
  MaskSettingList::ForEachKeyed(*this, vecDodgeBurnSetting, [&record](const DodgeBurnSetting& e, int nType, int nID) {
    if (e.nDodgeBurnType == DODGEBURN_BURN) {
      PutRecordAs<settingfields::BurnEntry>(e, record);
      record.nBurnMaskType = nType;
      record.nBurnMaskID = nID;
    } else if (e.nDodgeBurnType == DODGEBURN_DODGE) {
      PutRecordAs<settingfields::DodgeEntry>(e, record);
      record.nDodgeMaskType = nType;
      record.nDodgeMaskID = nID;
    }
  });
  return S_OK;
}

// ---------------------------------------------------------------------------
// The effect

CMaskDodgeBurnAdjuster::CMaskDodgeBurnAdjuster() : CBaseEffect(1, 1) {
  // Boundary, curve strategy and amount go in before InitMappingStrategy, and the table is fetched
  // after it; keep that order when adding a parameter.
  for (int k = 0; k < 4; ++k) {
    CDodgeBurnExposureAdjuster& e = m_pExposureAdjusters[k];
    e.SetBoundary(65535);
    e.SetCurveStrategy(C1SPLINE_STRATEGY);
    e.SetLocalExposure(kLocalStops[k]);
    e.InitMappingStrategy();
    m_pnExposure[k] = e.GetTable();
    CDodgeBurnSaturationAdjuster& s = m_pSaturationAdjusters[k];
    // The saturation method limits both its table index and its result to this same 32640, so the
    // values must change together.
    s.SetBoundary(32640);
    s.SetCurveStrategy(C1SPLINE_STRATEGY);
    s.SetLocalSaturation(kLocalStops[k]);
    s.InitMappingStrategy();
    m_pnSaturation[k] = s.GetTable();
  }
}

bool CMaskDodgeBurnAdjuster::IsNoEffect(const CMaskDodgeBurnSettingArray& setting) {
  const auto& list = setting.vecDodgeBurnSetting;
  // The test is negated so that a NaN exposure, which fails both comparisons, also counts as out
  // of range. One such entry skips the whole list: exposures 3 and 13 give true.
  for (const DodgeBurnSetting& e : list)
    if (!(e.dExposure >= -12 && e.dExposure <= 12)) return true;
  // An empty list gives true as well. Saturation is not looked at, since an entry's saturation
  // amount is derived from its exposure and is 0 when that is 0.
  return std::all_of(list.begin(), list.end(), [](const DodgeBurnSetting& e) { return e.dExposure == 0; });
}

HRESULT CMaskDodgeBurnAdjuster::m_fnApplyWeightDodgeBurnExposure(int nAmount, const int* srcBGR, int* dstBGR) const {
  _ChkPtrRtn_(srcBGR);
  _ChkPtrRtn_(dstBGR);
  // The blend is chosen once per pixel and serves the three channels. Each channel is read before
  // it is written, so source and destination may be the same array, as the stripe worker passes
  // them.
  const TableBlend blend = ChooseTableBlend(nAmount, kAmount4, kAmount12, m_pnExposure);
  for (int k = 0; k < 3; ++k) dstBGR[k] = ApplyTableBlend(blend, srcBGR[k]);
  return S_OK;
}

HRESULT CMaskDodgeBurnAdjuster::m_fnApplyWeightDodgeBurnSaturation(int nAmount, const int* srcBGR,
                                                                   int* dstBGR) const {
  _ChkPtrRtn_(srcBGR);
  _ChkPtrRtn_(dstBGR);
  const TableBlend blend = ChooseTableBlend(nAmount, kAmount4, kAmount12, m_pnSaturation);
  // The exposure step can hand over values outside 16 bits; narrowing them without the clamp would
  // wrap. Index 0 is blue and 2 is red, hence the reversed order in the HSV call.
  const auto ch = [&](int k) { return static_cast<PIXEL>(std::clamp(srcBGR[k], 0, 65535)); };
  uint32_t h = 0, s = 0, v = 0;
  FastRGB48toHSV(ch(2), ch(1), ch(0), h, s, v);
  const int sat = ApplyTableBlend(blend, static_cast<int>(std::min<uint32_t>(s, 32640)));
  PIXEL r = 0, g = 0, b = 0;
  // The blended value is clamped while still signed, because a negative one cast to unsigned would
  // become a huge saturation.
  FastHSVtoRGB48(h, static_cast<uint32_t>(std::clamp(sat, 0, 32640)), v, r, g, b);
  dstBGR[0] = b;
  dstBGR[1] = g;
  dstBGR[2] = r;
  return S_OK;
}

HRESULT CMaskDodgeBurnAdjuster::AdjustMaskDodgeBurn(const tagPixelBuffer& input, tagPixelBuffer& output,
                                                    const tagBufferData* pMaskArray,
                                                    const CMaskDodgeBurnSettingArray& setting) const {
  _ChkPtrRtn_(input.pBuffer);
  _ChkPtrRtn_(output.pBuffer);
  switch (input.eColorSpace) {
    case ROMMRGB_SPACE: return m_fnAdjustMaskDodgeBurnProPhoto(input, output, pMaskArray, setting);
    case sRGB_SPACE: return E_NOTIMPL;
    default: return E_FAIL;
  }
}

HRESULT CMaskDodgeBurnAdjuster::m_fnAdjustMaskDodgeBurnProPhoto(const tagPixelBuffer& input, tagPixelBuffer& output,
                                                                const tagBufferData* pMaskArray,
                                                                const CMaskDodgeBurnSettingArray& setting) const {
  DebugMsg("[m_fnAdjustMaskDodgeBurnProPhoto] start");
  _ChkPtrRtn_(input.pBuffer);
  _ChkPtrRtn_(output.pBuffer);
  _ChkPtrRtn_(pMaskArray);
  HRESULT hr = S_OK;
  // Entries run in order: with one tile in and out, the burn pass sees the
  // dodged pixels.
  const tagPixelBuffer* pSource = &input;
  // An empty list returns S_OK with nothing written to the output. The mask array needs an element
  // for each entry.
  for (size_t i = 0; i < setting.vecDodgeBurnSetting.size(); ++i) {
    const DodgeBurnSetting& entry = setting.vecDodgeBurnSetting[i];
    MaskDodgeBurnParam param;
    // Exposures past +-12 skip the task before it gets here; the limit keeps
    // a direct caller's huge exposure from overflowing the 32-bit amount.
    param.nExposure = RoundAway(std::clamp(entry.dExposure, -12.0, 12.0) * 2048);
    // Amounts are fixed point with 2048 to the unit, so an exposure of 1.5 is 3072. A dSaturation
    // of 0 asks for a saturation derived from the exposure with the opposite sign: dodge at 3
    // gives -1 * 2048 = -2048, and burn at -7 gives 2 * 2048 = 4096.
    if (entry.dSaturation == 0) {
      const double e = std::clamp(entry.dExposure, -12.0, 12.0);
      param.nSaturation = entry.nDodgeBurnType == DODGEBURN_DODGE  ? RoundAway(e / -3 * 2048)
                          : entry.nDodgeBurnType == DODGEBURN_BURN ? RoundAway(e / -3.5 * 2048)
                                                                   : 0;
    } else {
      // A nonzero dSaturation only selects this branch; its size plays no part, and saturation
      // takes the exposure amount.
      param.nSaturation = param.nExposure;
    }
    GetBytePerPixel(pMaskArray[i].ePixelFormat, param.nBytePerPixel);
    param.nBoundary = pMaskArray[i].nChannelBoundary;
    param.nHalfBoundary = (param.nBoundary + 1) >> 1;
    param.pMaskBufferData = &pMaskArray[i];
    hr = RunStripes<CMaskDodgeBurnAdjuster, MaskDodgeBurnParam>(
        this, &CMaskDodgeBurnAdjuster::AdjustMaskDodgeBurnProPhoto_Acceleator_ROIProc, *pSource, output, &param);
    // Passes that finished before a failure remain in the output.
    if (hr < 0) break;
    pSource = &output;
  }
  DebugMsg("[m_fnAdjustMaskDodgeBurnProPhoto] end");
  return hr;
}

HRESULT CMaskDodgeBurnAdjuster::AdjustMaskDodgeBurnProPhoto_Acceleator_ROIProc(
    const PIXEL* pSrc, PIXEL* pDst, const MaskDodgeBurnParam* param, const tagVxRECT& rcSrc, const tagVxRECT& rcDst,
    int nSrcStride, int nDstStride, int nSrcStep, int nDstStep) const {
  // An empty rectangle succeeds before the pointers are tested, so it may come with null ones.
  if (rcSrc.left >= rcSrc.right || rcSrc.top >= rcSrc.bottom) return S_OK;
  _ChkPtrRtn_(pSrc);
  _ChkPtrRtn_(pDst);
  // The record holds the mask and the amounts.
  _ChkPtrRtn_(param);
  const tagBufferData* pMask = param->pMaskBufferData;
  const bool bStripes = !param->bInline;
  // In stripes a mask without pixels is refused; the inline loop weights it 0.
  if (bStripes && (!pMask || !pMask->pBuffer)) {
    DebugMsg("[Assert][_ChkPtrRtn_] param->pMaskBufferData->pBuffer is nullptr!");
    return E_POINTER;
  }
  // A mask of a format without a value size has no sample to read, and one
  // of boundary 0 would divide the weight by zero: both weigh 0.
  const bool bWeighted = pMask && pMask->pBuffer && param->nBytePerPixel > 0 && param->nBoundary > 0;
  return ForEachStripePixel(pSrc, pDst, rcSrc, rcDst, nSrcStride, nDstStride, nSrcStep, nDstStep,
                            [&](int r, int c, const PIXEL* s, PIXEL* d) {
                              const int g = bWeighted ? MaskSampleAt(*pMask, param->nBytePerPixel, r, c) : 0;
                              const int e = bWeighted ? WeightByMask(g, param->nExposure, param->nBoundary) : 0;
                              const int sat = bWeighted ? WeightByMask(g, param->nSaturation, param->nBoundary) : 0;
                              // The pixel is held in ints through both steps, so exposure can
                              // overshoot without being cut before saturation reads it.
                              int v[3] = {s[0], s[1], s[2]};
                              HRESULT hr = S_OK;
                              if (e) hr |= m_fnApplyWeightDodgeBurnExposure(e, v, v);
                              if (sat) hr |= m_fnApplyWeightDodgeBurnSaturation(sat, v, v);
                              // OR keeps the sign bit of a failed step, so a failure in either one
                              // shows here, and the pixel is then left unwritten.
                              if (hr < 0) return hr;
                              // This runs even when both amounts are 0, so a separate output tile
                              // receives the unmasked pixels too.
                              WriteClamped(d, v);
                              return hr;
                            });
}
