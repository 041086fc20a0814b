/*
 * Changes saturation by amounts given per mask, and holds the setting that carries those amounts.
 * The setting is filled from a task record or from another setting and can write itself back to a
 * record. AdjustMaskSaturation picks the 16-bit or the 8-bit route by colour space, Run checks the
 * masks and packs them into one parameter block, and the stripe routines read that block. At each
 * pixel the masks' weighted amounts are summed first and then applied once to the S of HSV. Masks
 * and settings are matched by index, so both lists need the same order.
 */
#include "retouch/effect/masks/MaskSaturationAdjuster.h"

#include <algorithm>
#include <new>

#include "retouch/common/BufferUtility.h"
#include "imaging/common/FastHSV.h"
#include "retouch/effect/masks/MaskPixel.h"
#include "retouch/effect/masks/MaskStripes.h"
#include "imaging/common/RetouchAssert.h"
#include "retouch/effect/base/MaskSettingList.h"
#include "retouch/vocabulary/TaskInfo.h"
#include "retouch/effect/masks/MasksSettingFields.h"

CMaskSaturationSettingArray::CMaskSaturationSettingArray() {
  eFunctionID = FUNCTION_SET_SATURATION_MASK;
  nSettingID = kSettingID;
}

CMaskSaturationSettingArray::CMaskSaturationSettingArray(const tagMaskSaturationSettingArray& record)
    : CMaskSaturationSettingArray() {
  // Write in GetTrTaskInfo takes the same record fields in the same order, so a change to one call
  // needs the same change in the other.
  MaskSettingList::Read(*this, vecMaskSaturationSetting, record.saturationSettingArray, record.nMaskType,
                          record.nMaskID, record.nCount);
}

// The default constructor does not run here: both ids come from the source. With a null source the
// body sets eSettingClass and nothing else.
CMaskSaturationSettingArray::CMaskSaturationSettingArray(const CMaskSaturationSettingArray* pMaskSaturation) {
  eSettingClass = SETTING_CLASS_MASK_ARRAY;
  _ChkPtrLogVoid_(pMaskSaturation);
  if (!pMaskSaturation) return;
  eFunctionID = pMaskSaturation->eFunctionID;
  nSettingID = pMaskSaturation->nSettingID;
  eEffectVersion = pMaskSaturation->eEffectVersion;
  m_vecMaskType = pMaskSaturation->m_vecMaskType;
  m_vecMaskID = pMaskSaturation->m_vecMaskID;
  vecMaskSaturationSetting = pMaskSaturation->vecMaskSaturationSetting;
}

CBaseTaskInfo* CMaskSaturationSettingArray::DeepCopy() const { return CopySetting(*this); }

bool CMaskSaturationSettingArray::IsEqual(const CBaseTaskInfo* pOther) const {
  // Only a setting of this class is read as one: another class's task has
  // other fields where the amounts would be read.
  if (!pOther || pOther->eFunctionID != eFunctionID || pOther->nSettingID != kSettingID) return false;
  const auto& other = static_cast<const CMaskSaturationSettingArray*>(pOther)->vecMaskSaturationSetting;
  // Only the two lists of amounts are handed over: m_vecMaskType, m_vecMaskID and eEffectVersion
  // have no part in the answer.
  return MaskSettingList::SameEntries(other, vecMaskSaturationSetting,
                                      [](const MaskSaturationSetting& a, const MaskSaturationSetting& b) { return SameValues(a, b); });
}

HRESULT CMaskSaturationSettingArray::GetTrTaskInfo(tagTaskInfo& taskInfo) {
  taskInfo.functionId = eFunctionID;
  taskInfo.effectVersion = eEffectVersion;
  tagMaskSaturationSettingArray& r = taskInfo.tagMaskSaturationSettingArray;
  MaskSettingList::Write(*this, vecMaskSaturationSetting, r.saturationSettingArray, r.nMaskType, r.nMaskID,
                           r.nCount);
  return S_OK;
}

// One amount outside -100 to 100 makes the whole list count as without effect, even beside valid
// ones: 20 and 150 give true. An empty list gives true as well, since all_of holds for no entries.
bool CMaskSaturationAdjuster::IsNoEffect(const std::vector<MaskSaturationSetting>& settings) {
  for (const MaskSaturationSetting& s : settings)
    if (s.nSaturation < -100 || s.nSaturation > 100) return true;
  return std::all_of(settings.begin(), settings.end(), [](const MaskSaturationSetting& s) { return s.nSaturation == 0; });
}

HRESULT CMaskSaturationAdjuster::AdjustMaskSaturation(const tagPixelBuffer& input, tagPixelBuffer& output,
                                                      const tagBufferData* pMaskArray,
                                                      const std::vector<MaskSaturationSetting>& settings) const {
  switch (input.eColorSpace) {
    case ROMMRGB_SPACE: return Run(input, output, pMaskArray, settings, true);
    case sRGB_SPACE: return Run(input, output, pMaskArray, settings, false);
    // Any other colour space fails before a pixel is written.
    default: return E_FAIL;
  }
}

HRESULT CMaskSaturationAdjuster::Run(const tagPixelBuffer& input, tagPixelBuffer& output,
                                     const tagBufferData* pMaskArray,
                                     const std::vector<MaskSaturationSetting>& settings, bool bProPhoto) const {
  _ChkPtrRtn_(input.pBuffer);
  _ChkPtrRtn_(output.pBuffer);
  _ChkPtrRtn_(pMaskArray);
  const size_t n = settings.size();
  if (n < 1) return E_INVALIDARG;
  std::vector<int> bytes(n, 0);
  // The length of pMaskArray is not passed in: it must hold at least one entry for each setting,
  // as the index runs over the settings.
  for (size_t i = 0; i < n; ++i) {
    if (!pMaskArray[i].pBuffer) {
      DebugMsg("[Assert][_ChkPtrRtn_] pMaskArray[i].pBuffer is nullptr!");
      return E_POINTER;
    }
    // The sizes start at 0, the value by which Stripe recognises a mask that it has to skip.
    GetBytePerPixel(pMaskArray[i].ePixelFormat, bytes[i]);
  }
  // The block holds bare pointers to bytes, the masks and the settings, so these must stay alive
  // and unchanged until RunStripes has returned.
  MaskSaturationParam param;
  param.nMaskCount = static_cast<int>(n);
  param.pnMBytePerPixel = bytes.data();
  param.pMaskArray = pMaskArray;
  param.pSettings = &settings;
  if (bProPhoto)
    return RunStripes<CMaskSaturationAdjuster, MaskSaturationParam>(
        this, &CMaskSaturationAdjuster::AdjustMaskSaturationFast_ProphotoRGB_Acceleator_ROIProc, input, output,
        &param);
  return RunStripes<CMaskSaturationAdjuster, MaskSaturationParam>(
      this, &CMaskSaturationAdjuster::AdjustMaskSaturation_Acceleator_ROIProc, input, output, &param);
}

HRESULT CMaskSaturationAdjuster::AdjustMaskSaturationFast_ProphotoRGB_Acceleator_ROIProc(
    const PIXEL* pSrc, PIXEL* pDst, const MaskSaturationParam* param, const tagVxRECT& rcSrc, const tagVxRECT& rcDst,
    int nSrcStride, int nDstStride, int nSrcStep, int nDstStep) const {
  return Stripe<true>(pSrc, pDst, param, rcSrc, rcDst, nSrcStride, nDstStride, nSrcStep, nDstStep);
}

HRESULT CMaskSaturationAdjuster::AdjustMaskSaturation_Acceleator_ROIProc(
    const PIXEL* pSrc, PIXEL* pDst, const MaskSaturationParam* param, const tagVxRECT& rcSrc, const tagVxRECT& rcDst,
    int nSrcStride, int nDstStride, int nSrcStep, int nDstStep) const {
  return Stripe<false>(pSrc, pDst, param, rcSrc, rcDst, nSrcStride, nDstStride, nSrcStep, nDstStep);
}

// Both stripe routines share this body. The flag is a template argument, so the choice between
// 16-bit and 8-bit conversion is fixed for a whole run and the mask arithmetic stays the same for
// both.
template <bool bProPhoto>
HRESULT CMaskSaturationAdjuster::Stripe(const PIXEL* pSrc, PIXEL* pDst, const MaskSaturationParam* param,
                                        const tagVxRECT& rcSrc, const tagVxRECT& rcDst, int nSrcStride,
                                        int nDstStride, int nSrcStep, int nDstStep) const {
  const PIXEL* pSrcBGR = pSrc;
  PIXEL* pDstBGR = pDst;
  _ChkPtrRtn_(pSrcBGR);
  _ChkPtrRtn_(pDstBGR);
  _ChkPtrRtn_(param);
  const int* pnMBytePerPixel = param->pnMBytePerPixel;
  const tagBufferData* pMaskArray = param->pMaskArray;
  _ChkPtrRtn_(pnMBytePerPixel);
  _ChkPtrRtn_(pMaskArray);
  // An empty region counts as success, not as an error.
  if (rcSrc.left >= rcSrc.right || rcSrc.top >= rcSrc.bottom) return S_OK;
  const std::vector<MaskSaturationSetting>& settings = *param->pSettings;
  return ForEachStripePixel(pSrc, pDst, rcSrc, rcDst, nSrcStride, nDstStride, nSrcStep, nDstStep,
                            [&](int r, int c, const PIXEL* s, PIXEL* d) {
                              // Amounts add up over the masks and may pass 100 either way: masks
                              // weighted to 80 and 60 give 140, while 80 and -80 cancel out. A sum
                              // of 0 still takes the pixel through HSV and back.
                              int amount = 0;
                              for (int i = 0; i < param->nMaskCount; ++i) {
                                const tagBufferData& mask = pMaskArray[i];
                                // A mask without pixels or of a format without a
                                // value size has no sample to read.
                                if (!mask.pBuffer || !pnMBytePerPixel[i]) continue;
                                amount += WeightByMask(MaskSampleAt(mask, pnMBytePerPixel[i], r, c),
                                                       settings[i].nSaturation, mask.nChannelBoundary);
                              }
                              const auto scale = [amount](int S) {
                                // The gain is 1 plus the amount in percent, rounded to nearest: 50
                                // takes an S of 10000 to 15000.
                                if (amount > 0) S = static_cast<int>((amount / 100.0 + 1) * S + 0.5);
                                // The cut is a share of S: -30 takes 10000 down to 7000. The sum
                                // is held at -100, where S reaches 0 and the pixel turns grey; a
                                // lower sum has nothing more to remove.
                                if (amount < 0)
                                  S -= static_cast<int>(S * std::max(amount, -100) / -100.0 + 0.5);
                                // Only a gain can pass the upper bound: 30000 at an amount of 50
                                // would be 45000 and is held at 32640.
                                return std::clamp(S, 0, 32640);
                              };
                              if (bProPhoto) {
                                uint32_t h = 0, sat = 0, v = 0;
                                // Pixels store blue first, while the converters take red first,
                                // hence the reversed indices here and in the stores below.
                                FastRGB48toHSV(s[2], s[1], s[0], h, sat, v);
                                PIXEL R = 0, G = 0, B = 0;
                                FastHSVtoRGB48(h, static_cast<uint32_t>(scale(static_cast<int>(sat))), v, R, G, B);
                                d[0] = B, d[1] = G, d[2] = R;
                              } else {
                                int32_t h = 0, sat = 0, v = 0;
                                // The casts keep the low eight bits, so this route expects samples
                                // from 0 to 255 although each sits in a wider PIXEL.
                                FastRGB24toHSV(static_cast<BYTE>(s[2]), static_cast<BYTE>(s[1]),
                                               static_cast<BYTE>(s[0]), h, sat, v);
                                BYTE R = 0, G = 0, B = 0;
                                FastHSVtoRGB24(h, scale(sat), v, R, G, B);
                                d[0] = B, d[1] = G, d[2] = R;
                              }
                              return S_OK;
                            });
}
