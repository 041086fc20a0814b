/*
 * Gathers the mask effects behind one class and draws the coloured mask overlay. CShowMaskSetting
 * holds the overlay's colour and mask keys and can merge settings of warp masks. ShowMask packs
 * mask layout, colour and opacity into a parameter record and runs the blend over stripes. The
 * remaining calls go through WithEffect, which makes an effect object, runs one call on it and
 * destroys it, so no effect state passes from one call to the next.
 */
#include "retouch/effect/masks/MaskEffectAdjustment.h"

#include <memory>
#include <new>

#include "imaging/effect/StripeJob.h"
#include "retouch/effect/detail/ClarityAdjuster.h"
#include "retouch/effect/masks/MaskClarityAdjuster.h"
#include "retouch/effect/masks/MaskSaturationAdjuster.h"
#include "retouch/effect/masks/MaskSharpnessAdjuster.h"
#include "retouch/effect/masks/MaskToneAdjuster.h"
#include "retouch/effect/masks/MaskWhiteBalanceAdjuster.h"
#include "imaging/effect/StripeLoop.h"
#include "imaging/common/RetouchAssert.h"
#include "retouch/vocabulary/TaskInfo.h"
#include "retouch/effect/masks/MasksSettingFields.h"
#include "retouch/effect/base/MaskSettingList.h"

CShowMaskSetting::CShowMaskSetting() {
  eFunctionID = FUNCTION_SET_SHOW_MASK;
  eEffectVersion = EFFECT_VERSION_3;
  nSettingID = kSettingID;
}

// The delegated constructor sets the ids first; then the record supplies the values and exactly
// one mask key.
CShowMaskSetting::CShowMaskSetting(const tagShowMaskSetting& record) : CShowMaskSetting() {
  TakeRecord(*this, record);
  MaskSettingList::AppendKey(*this, record.nMaskType, record.nMaskID);
}

// Delegating to the default constructor means a null source still leaves a setting with valid ids
// and no copied values.
CShowMaskSetting::CShowMaskSetting(const CShowMaskSetting* pShowmaskSetting) : CShowMaskSetting() {
  _ChkPtrLogVoid_(pShowmaskSetting);
  if (!pShowmaskSetting) return;
  eFunctionID = pShowmaskSetting->eFunctionID;
  nSettingID = pShowmaskSetting->nSettingID;
  eEffectVersion = pShowmaskSetting->eEffectVersion;
  bInfoTask = pShowmaskSetting->bInfoTask;
  eContentType = pShowmaskSetting->eContentType;
  m_vecMaskType = pShowmaskSetting->m_vecMaskType;
  m_vecMaskID = pShowmaskSetting->m_vecMaskID;
  CopyValues(*this, *pShowmaskSetting);
}

CBaseTaskInfo* CShowMaskSetting::DeepCopy() const { return CopySetting(*this); }

bool CShowMaskSetting::IsEqual(const CBaseTaskInfo* pOther) const {
  // Only a setting of this class is read as one: another class's task has
  // other fields where the colour would be read.
  if (!pOther || pOther->eFunctionID != eFunctionID || pOther->nSettingID != kSettingID) return false;
  const auto* p = static_cast<const CShowMaskSetting*>(pOther);
  return SameValues(*this, *p);
}

HRESULT CShowMaskSetting::Merge(const CBaseTaskInfo* pOther) {
  if (!pOther || pOther->nSettingID != kSettingID) return E_INVALIDARG;
  // A setting without keys may take part in a merge; otherwise its first key must be a warp mask.
  if (!m_vecMaskType.empty() && m_vecMaskType[0] != FUNCTION_EFFECTINFO_WARPMASK) return E_INVALIDARG;
  const auto* p = static_cast<const CShowMaskSetting*>(pOther);
  // Type and id lists are read as pairs, so the shorter one ends the loop. Merging ids 2 and 3
  // into a setting with id 1 gives 1, 2, 3 in that order.
  for (size_t i = 0; i < p->m_vecMaskType.size() && i < p->m_vecMaskID.size(); ++i) {
    // A key of another type stops the merge with an error, but the keys appended before it stay in
    // this setting.
    if (p->m_vecMaskType[i] != FUNCTION_EFFECTINFO_WARPMASK) return E_INVALIDARG;
    m_vecMaskType.push_back(FUNCTION_EFFECTINFO_WARPMASK);
    m_vecMaskID.push_back(p->m_vecMaskID[i]);
    // The other setting's colour wins, and since it is taken inside the loop, one without keys
    // changes nothing here.
    maskColor = p->maskColor;
  }
  return S_OK;
}

HRESULT CShowMaskSetting::GetTrTaskInfo(tagTaskInfo& taskInfo) {
  taskInfo.functionId = eFunctionID;
  taskInfo.effectVersion = eEffectVersion;
  // The record has room for one key, so after a merge just the first of the list is written.
  tagShowMaskSetting& record = taskInfo.tagShowMaskSetting;
  // A setting without a mask key has none to write: the record keeps its own.
  if (!m_vecMaskType.empty()) record.nMaskType = m_vecMaskType[0];
  if (!m_vecMaskID.empty()) record.nMaskID = m_vecMaskID[0];
  PutRecord(*this, record);
  return S_OK;
}

HRESULT CMaskEffectAdjustment::ShowMask_Accelerator_ROIProc(const PIXEL* pSrc, PIXEL* pDst,
                                                            const tShowMaskParam* pParam, const tagVxRECT& rcSrc,
                                                            const tagVxRECT& rcDst, int nSrcStride, int nDstStride,
                                                            int nSrcStep, int nDstStep) const {
  _ChkPtrRtn_(pSrc);
  _ChkPtrRtn_(pDst);
  _ChkPtrRtn_(pParam);
  const BYTE* pMask = pParam->pMask;
  _ChkPtrRtn_(pMask);
  // The mask is addressed through a BYTE pointer, so this stride is in bytes, unlike the PIXEL
  // strides of the tiles.
  const int p = pParam->nMaskBytePerValue, nStride = pParam->nMaskStride;
  const double M = pParam->nMaskBoundary, o = pParam->dOpacity;
  // Blue comes first to match the channel order of the pixels, as the blend pairs colour k with
  // channel k.
  const double color[3] = {static_cast<double>(pParam->color.nB), static_cast<double>(pParam->color.nG),
                           static_cast<double>(pParam->color.nR)};
  return ForEachStripePixel(pSrc, pDst, rcSrc, rcDst, nSrcStride, nDstStride, nSrcStep, nDstStep,
                            [&](int r, int c, const PIXEL* s, PIXEL* d) {
                              const BYTE* m = pMask + static_cast<int64_t>(r) * nStride + static_cast<int64_t>(c) * p;
                              // Two-byte samples are put together low byte first, which needs no
                              // alignment of the mask: bytes 0x34, 0x12 read as 0x1234.
                              const int v = p == 1 ? m[0] : m[0] | (m[1] << 8);
                              // M is a double, so the ratio keeps its fraction; in integers,
                              // samples below the boundary would all become 0. The boundary must
                              // be above 0. A sample of 255 with boundary 255 and opacity 0.5
                              // gives 0.5.
                              const double a = v / M * o;
                              // With s = 1000, colour 3000 and a = 0.5 the sum is 2000.5, stored
                              // as 2000. No clamp is needed while the sample stays within the
                              // boundary and the colour fits a PIXEL, since the result then lies
                              // between the two. Channels past the third are not written.
                              for (int k = 0; k < 3; ++k)
                                d[k] = static_cast<PIXEL>(s[k] * (1 - a) + color[k] * a + 0.5);
                            });
}

HRESULT CMaskEffectAdjustment::ShowMask(const tagPixelBuffer& pixelBufferIn, tagPixelBuffer& pixelBufferOut,
                                        const tagBufferData& mask, tagColorSpace color, int nMaskType) const {
  // The tile pointers are tested in the stripe worker; the mask pointer is tested here as well,
  // before any stripe is started.
  _ChkPtrRtn_(mask.pBuffer);
  tShowMaskParam param;
  param.nMaskBoundary = mask.nChannelBoundary;
  // Every format other than PIXEL_GRAY8 is read as two bytes a sample, so a mask passed here must
  // be one of these two widths.
  param.nMaskBytePerValue = mask.ePixelFormat == PIXEL_GRAY8 ? 1 : 2;
  param.nMaskStride = mask.nStride;
  // Under a full mask sample a FUNCTION_EFFECTINFO_GMASK overlay leaves 30% of the source visible,
  // and other types leave half.
  param.dOpacity = nMaskType == FUNCTION_EFFECTINFO_GMASK ? 0.7 : 0.5;
  param.color = color;
  param.pMask = mask.pBuffer;
  // In stripes and on this thread each buffer's rows go by its own stride
  // and its pixels by its own channel count: the source's would step a
  // destination of another layout past its end.
  return RunStripes<CMaskEffectAdjustment, tShowMaskParam>(this, &CMaskEffectAdjustment::ShowMask_Accelerator_ROIProc,
                                                            pixelBufferIn, pixelBufferOut, &param);
}

namespace {

// An effect made for one call: null when memory runs out.
template <class Effect, class Call>
HRESULT WithEffect(const char* pszCall, Call call) {
  // The nothrow form turns a failed allocation into a null pointer and so into an error code. The
  // unique_ptr frees the effect on each way out.
  std::unique_ptr<Effect> effect(new (std::nothrow) Effect());
  if (!effect) return E_OUTOFMEMORY;
  const HRESULT hr = call(*effect);
  // Only failures are logged; a success code other than S_OK reaches the caller silently.
  if (hr < 0) DebugMsg("[Assert] %s , Error! hr=%x", pszCall, static_cast<unsigned>(hr));
  return hr;
}

}  // namespace

HRESULT CMaskEffectAdjustment::AdjustToneSetting(const tagPixelBuffer& input, tagPixelBuffer& output,
                                                 const tagBufferData* pMaskArray,
                                                 const std::vector<CToneSetting>& settings) const {
  return WithEffect<CMaskToneAdjuster>("maskToneAdjuster.AdjustMaskTone", [&](CMaskToneAdjuster& e) {
    return e.AdjustMaskTone(input, output, pMaskArray, settings);
  });
}

HRESULT CMaskEffectAdjustment::AdjustWhiteBalanceSetting(const tagPixelBuffer& input, tagPixelBuffer& output,
                                                         const tagBufferData* pMaskArray,
                                                         const std::vector<MaskWBSetting>& settings) const {
  return WithEffect<CMaskWhiteBalanceAdjuster>(
      "maskWBAdjuster.AdjustMaskWhiteBalance",
      [&](CMaskWhiteBalanceAdjuster& e) { return e.AdjustMaskWhiteBalance(input, output, pMaskArray, settings); });
}

HRESULT CMaskEffectAdjustment::AdjustSaturationSetting(const tagPixelBuffer& input, tagPixelBuffer& output,
                                                       const tagBufferData* pMaskArray,
                                                       const std::vector<MaskSaturationSetting>& settings) const {
  return WithEffect<CMaskSaturationAdjuster>(
      "maskSaturationAdjuster.AdjustMaskSaturation",
      [&](CMaskSaturationAdjuster& e) { return e.AdjustMaskSaturation(input, output, pMaskArray, settings); });
}

// Uses the floating-point form, not the striped one. The blur must be ready before this call,
// because a blur without pixels is refused.
HRESULT CMaskEffectAdjustment::AdjustClaritySetting(const tagPixelBuffer& input, tagPixelBuffer& output,
                                                    const tagPixelBuffer& blur, tagBufferData* pMaskArray,
                                                    const std::vector<MaskClaritySetting>& settings) const {
  return WithEffect<CMaskClarityAdjuster>(
      "maskClarityAdjuster.AdjustMaskClarity",
      [&](CMaskClarityAdjuster& e) { return e.AdjustMaskClarity(input, output, blur, pMaskArray, settings); });
}

// Takes no input tile: besides the output, the effect gets its data through the SharpnessData,
// passed by non-const reference, so the caller should not assume it comes back unchanged.
HRESULT CMaskEffectAdjustment::AdjustSharpnessSetting(tagPixelBuffer& output, SharpnessData& data,
                                                      tagBufferData* pMaskArray,
                                                      const std::vector<MaskSharpnessSetting>& settings) const {
  return WithEffect<CMaskSharpnessAdjuster>(
      "maskSharpnessAdjuster.AdjustMaskSharpness",
      [&](CMaskSharpnessAdjuster& e) { return e.AdjustMaskSharpness(output, data, pMaskArray, settings); });
}

// Despite the name, what comes back is a blurred tile, of the kind AdjustClaritySetting takes as
// its blur, so this call belongs before that one. The image size is passed apart from the tile,
// whose own width and height may be smaller.
HRESULT CMaskEffectAdjustment::GetClarityMask(const tagPixelBuffer& input, int nImageWidth, int nImageHeight,
                                              tagPixelBuffer& blur) const {
  return WithEffect<CClarityAdjuster>("clarityAdjuster.GetBlur", [&](CClarityAdjuster& e) {
    return e.GetBlur(input, nImageWidth, nImageHeight, blur);
  });
}

