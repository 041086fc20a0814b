/*
 * Sharpens the luma plane by an unsharp mask whose strength follows the masks, and holds the
 * setting with the amounts and radii. GetSharpnessData blurs the luma into data.MaskBuffer;
 * AdjustMaskSharpness then pushes each luma value away from its blur and joins luma and chroma
 * into RGB. The luma must be in place before the blur is taken, and the blur before the
 * sharpening, which overwrites the luma.
 */
#include "retouch/effect/masks/MaskSharpnessAdjuster.h"

#include <algorithm>
#include <new>
#include <vector>

#include "retouch/effect/base/MaskSettingList.h"
#include "imaging/effect/StripeJob.h"
#include "imaging/effect/StripeLoop.h"
#include "imaging/common/RetouchAssert.h"
#include "retouch/common/BufferUtility.h"
#include "retouch/vocabulary/TaskInfo.h"
#include "retouch/effect/masks/MasksSettingFields.h"

namespace {

// A plain function, so that its address can tell AmountsHaveNoEffect which field to judge.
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
  // The macro is followed by a test of its own, so a null source ends the constructor before
  // anything is read from it.
  _ChkPtrLogVoid_(pMaskSharp);
  if (!pMaskSharp) return;
  TakeMaskSetting(*pMaskSharp);
  vecMaskSharpnessSetting = pMaskSharp->vecMaskSharpnessSetting;
}

CBaseTaskInfo* CMaskSharpnessSettingArray::DeepCopy() const { return CopySetting(*this); }

bool CMaskSharpnessSettingArray::IsEqual(const CBaseTaskInfo* pOther) const {
  // Only a setting of this class is read as one: another class's task has
  // other fields where the amounts would be read.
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
  // Only the first entry's radius counts, rounded to nearest: 2.4 gives 2 and 2.5 gives 3. Without
  // settings no neighbourhood is needed.
  return settings.empty() ? 0 : static_cast<int>(settings[0].fSharpnessRadius + 0.5f);
}

HRESULT CMaskSharpnessAdjuster::GetSharpnessData(const tagPixelBuffer&, float fRadius, SharpnessData& data) const {
  // The picture argument is not used: the blur is taken from the luma plane that data already
  // holds.
  return GetBlur(data.LumaChannelBuf, data.MaskBuffer, fRadius);
}

HRESULT CMaskSharpnessAdjuster::ApplySharpness_Acceleator_ROIProc(const PIXEL* pBlurPtr, PIXEL* pLumiChannel,
                                                                  const MaskSharpnessParam* pParam,
                                                                  const tagVxRECT& rcSrc, const tagVxRECT& rcDst,
                                                                  int nSrcStride, int nDstStride, int nSrcStep,
                                                                  int nDstStep) const {
  _ChkPtrRtn_(pBlurPtr);
  _ChkPtrRtn_(pLumiChannel);
  const tagBufferData* pMaskArray = pParam->pMaskArray;
  _ChkPtrRtn_(pMaskArray);
  const int* pnMBytePerPixel = pParam->pnMBytePerPixel;
  _ChkPtrRtn_(pnMBytePerPixel);
  const std::vector<MaskSharpnessSetting>& settings = *pParam->pSettings;
  const int nMaskCount = pParam->nMaskCount, nBoundary = pParam->nBoundary;
  // The blur is the source and the luma the destination, but the luma is also read. Each pixel
  // must therefore be treated once, as a second pass would sharpen values already sharpened.
  ForEachStripePixel(pBlurPtr, pLumiChannel, rcSrc, rcDst, nSrcStride, nDstStride, nSrcStep, nDstStep,
                     [&](int r, int c, const PIXEL* b, PIXEL* l) {
                       double dSum = 0;
                       for (int k = 0; k < nMaskCount; ++k)
                         dSum += MaskWeights::Share(pMaskArray[k], pnMBytePerPixel[k], settings[k].nSharpness, r, c);
                       // The curve is applied to the sum, not to each mask's share, so overlapping
                       // masks act as one combined amount.
                       const double dAmount = MaskStrengthCurve(dSum);
                       // A curve result of 50 with luma 1000 and blur 900 gives 1000 + 0.5 * 100 =
                       // 1050. A negative one pulls the value towards the blur and so softens it.
                       // The 0.5 rounds to nearest, and the clamp below keeps overshoot at strong
                       // edges within the channel's range.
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
  _ChkPtrRtn_(pMaskArray);
  const int n = static_cast<int>(settings.size());
  // Without settings there is no mask to weigh by; the call is refused and the luma stays as it
  // was.
  if (n <= 0) return E_INVALIDARG;
  std::vector<int> bytes(static_cast<size_t>(n), 0);
  for (int i = 0; i < n; ++i) {
    if (!pMaskArray[i].pBuffer) {
      DebugMsg("[Assert][_ChkPtrRtn_] pMaskArray[i].pBuffer is nullptr!");
      return E_POINTER;
    }
    // A format whose size cannot be told gets 0 explicitly, whatever the failed call may have left
    // there.
    if (GetBytePerPixel(pMaskArray[i].ePixelFormat, bytes[static_cast<size_t>(i)]) != S_OK)
      bytes[static_cast<size_t>(i)] = 0;
  }
  // The limit comes from the luma plane, since that is what gets written. The block points at
  // bytes and settings, which must outlive the stripes.
  const MaskSharpnessParam param{n, lumiChannel.nChannelBoundary, pMaskArray, &settings, bytes.data()};
  return RunStripes<CMaskSharpnessAdjuster, MaskSharpnessParam>(
      this, &CMaskSharpnessAdjuster::ApplySharpness_Acceleator_ROIProc, blur, lumiChannel, &param);
}

HRESULT CMaskSharpnessAdjuster::AdjustMaskSharpness(tagPixelBuffer& output, SharpnessData& data,
                                                    tagBufferData* pMaskArray,
                                                    const std::vector<MaskSharpnessSetting>& settings) const {
  const HRESULT hr = ApplySharpness(data.LumaChannelBuf, data.MaskBuffer, pMaskArray, settings);
  // The conversion runs even if the sharpening failed, so the output still receives the luma as it
  // then stands.
  const HRESULT hrOutput = LumiColorSpaceToRGB(data.LumaChannelBuf, data.ChromaChannel1Buf, data.ChromaChannel2Buf,
                                               output);
  // S_OK is 0, so the result is S_OK only if both steps gave it, and a failure bit from either
  // survives. If both fail, the bits mix and the value may match neither code.
  return static_cast<HRESULT>(static_cast<unsigned>(hr) | static_cast<unsigned>(hrOutput));
}
