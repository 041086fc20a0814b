#include "retouch/effect/masks/MaskSharpnessAdjuster.h"

#include <algorithm>
#include <new>

#include "retouch/effect/base/MaskSettingList.h"
#include "imaging/effect/StripeJob.h"
#include "imaging/effect/StripeLoop.h"
#include "imaging/common/RetouchAssert.h"
#include "retouch/vocabulary/TaskInfo.h"
#include "retouch/effect/masks/MasksSettingFields.h"

namespace {

int SharpnessAmount(const MaskSharpnessSetting& s) { return s.nSharpness; }

}  // namespace

// ---------------------------------------------------------------------------
// The setting

CMaskSharpnessSettingArray::CMaskSharpnessSettingArray() {
  eFunctionID = FUNCTION_SET_SHARP_MASK;
  nSettingID = kSettingID;
}

CMaskSharpnessSettingArray::CMaskSharpnessSettingArray(const tagMaskSharpnessSettingArray& record)
    : CMaskSharpnessSettingArray() {
  TakeRecord(record, vecMaskSharpnessSetting);
}

CMaskSharpnessSettingArray::CMaskSharpnessSettingArray(const CMaskSharpnessSettingArray* pMaskSharp) {
  _ChkPtrLogVoid_(pMaskSharp);
  if (!pMaskSharp) return;
  TakeMaskSetting(*pMaskSharp);
  vecMaskSharpnessSetting = pMaskSharp->vecMaskSharpnessSetting;
}

CBaseTaskInfo* CMaskSharpnessSettingArray::DeepCopy() const { return CopySetting(*this); }

bool CMaskSharpnessSettingArray::IsEqual(const CBaseTaskInfo* pOther) const {
  if (!pOther || pOther->eFunctionID != eFunctionID || pOther->nSettingID != kSettingID) return false;
  const auto& other = static_cast<const CMaskSharpnessSettingArray*>(pOther)->vecMaskSharpnessSetting;
  // The radius compares as a float, NaN never equal.
  return MaskSettingList::SameEntries(other, vecMaskSharpnessSetting,
                                      [](const MaskSharpnessSetting& a, const MaskSharpnessSetting& b) { return SameValues(a, b); });
}

HRESULT CMaskSharpnessSettingArray::GetTrTaskInfo(tagTaskInfo& taskInfo) {
  return WriteRecord(taskInfo, taskInfo.tagMaskSharpnessSettingArray, vecMaskSharpnessSetting);
}

// ---------------------------------------------------------------------------
// The effect

bool CMaskSharpnessAdjuster::IsNoEffect(const std::vector<MaskSharpnessSetting>& settings) {
  return AmountsHaveNoEffect(settings, &SharpnessAmount);
}

int CMaskSharpnessAdjuster::GetNeighborSize(const std::vector<MaskSharpnessSetting>& settings) {
  return settings.empty() ? 0 : static_cast<int>(settings[0].fSharpnessRadius + 0.5f);
}

HRESULT CMaskSharpnessAdjuster::GetSharpnessData(const tagPixelBuffer&, float fRadius, SharpnessData& data) const {
  return GetBlur(data.LumaChannelBuf, data.MaskBuffer, fRadius);
}

HRESULT CMaskSharpnessAdjuster::ApplySharpness_Acceleator_ROIProc(const PIXEL* pBlurPtr, PIXEL* pLumiChannel,
                                                                  const MaskSharpnessParam* pParam,
                                                                  const tagVxRECT& rcSrc, const tagVxRECT& rcDst,
                                                                  int nSrcStride, int nDstStride, int nSrcStep,
                                                                  int nDstStep) const {
  _ChkPtrRtn_(pBlurPtr);
  _ChkPtrRtn_(pLumiChannel);
  _ChkPtrRtn_(pParam->pWeights);
  const MaskWeights& weights = *pParam->pWeights;
  const int nBoundary = pParam->nBoundary;
  ForEachStripePixel(pBlurPtr, pLumiChannel, rcSrc, rcDst, nSrcStride, nDstStride, nSrcStep, nDstStep,
                     [&](int r, int c, const PIXEL* b, PIXEL* l) {
                       const double dAmount = MaskStrengthCurve(weights.Sum(r, c));
                       const double v = *l + dAmount / 100 * (*l - *b) + 0.5;
                       *l = static_cast<PIXEL>(std::clamp(static_cast<int>(v), 0, nBoundary));
                     });
  return S_OK;
}

HRESULT CMaskSharpnessAdjuster::ApplySharpness(tagPixelBuffer& lumiChannel, const tagPixelBuffer& blur,
                                               tagBufferData* pMaskArray,
                                               const std::vector<MaskSharpnessSetting>& settings) const {
  _ChkPtrRtn_(lumiChannel.pBuffer);
  _ChkPtrRtn_(blur.pBuffer);
  MaskWeights weights;
  const HRESULT hr = weights.Open(pMaskArray, AmountsOf(settings, &SharpnessAmount));
  if (hr != S_OK) return hr;
  const MaskSharpnessParam param{&weights, lumiChannel.nChannelBoundary};
  return RunStripes<CMaskSharpnessAdjuster, MaskSharpnessParam>(
      this, &CMaskSharpnessAdjuster::ApplySharpness_Acceleator_ROIProc, blur, lumiChannel, &param);
}

HRESULT CMaskSharpnessAdjuster::AdjustMaskSharpness(tagPixelBuffer& output, SharpnessData& data,
                                                    tagBufferData* pMaskArray,
                                                    const std::vector<MaskSharpnessSetting>& settings) const {
  const HRESULT hr = ApplySharpness(data.LumaChannelBuf, data.MaskBuffer, pMaskArray, settings);
  const HRESULT hrOutput = LumiColorSpaceToRGB(data.LumaChannelBuf, data.ChromaChannel1Buf, data.ChromaChannel2Buf,
                                               output);
  return static_cast<HRESULT>(static_cast<unsigned>(hr) | static_cast<unsigned>(hrOutput));
}
