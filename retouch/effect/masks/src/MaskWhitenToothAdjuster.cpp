#include "retouch/effect/masks/MaskWhitenToothAdjuster.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "retouch/common/BufferUtility.h"
#include "retouch/effect/masks/MaskPixel.h"
#include "retouch/effect/masks/MaskStripes.h"
#include "imaging/common/RetouchAssert.h"
#include "retouch/vocabulary/TaskInfo.h"
#include "retouch/effect/masks/MasksSettingFields.h"
#include "retouch/effect/base/MaskSettingList.h"

// ---------------------------------------------------------------------------
// The setting

CMaskToothSetting::CMaskToothSetting() {
  eFunctionID = FUNCTION_SET_WHITENTOOTH_MASK;
  nSettingID = kSettingID;
}

CMaskToothSetting::CMaskToothSetting(const MaskToothSetting& record) : CMaskToothSetting() {
  TakeRecord(*this, record);
  MaskSettingList::AppendKey(*this, record.nMaskType, record.nMaskID);
}

CMaskToothSetting::CMaskToothSetting(const CMaskToothSetting* pMaskTooth) {
  eSettingClass = SETTING_CLASS_MASK_ARRAY;
  _ChkPtrLogVoid_(pMaskTooth);
  if (!pMaskTooth) return;
  eFunctionID = pMaskTooth->eFunctionID;
  nSettingID = pMaskTooth->nSettingID;
  eEffectVersion = pMaskTooth->eEffectVersion;
  m_vecMaskType = pMaskTooth->m_vecMaskType;
  m_vecMaskID = pMaskTooth->m_vecMaskID;
  CopyValues(*this, *pMaskTooth);
}

CBaseTaskInfo* CMaskToothSetting::DeepCopy() const { return CopySetting(*this); }

bool CMaskToothSetting::IsEqual(const CBaseTaskInfo* pOther) const {
  // Only a setting of this class is read as one: another class's task has
  // other fields where the brightness and the threshold would be read.
  if (!pOther || pOther->eFunctionID != eFunctionID || pOther->nSettingID != kSettingID) return false;
  const auto* p = static_cast<const CMaskToothSetting*>(pOther);
  return SameValues(*this, *p);
}

HRESULT CMaskToothSetting::GetTrTaskInfo(tagTaskInfo& taskInfo) {
  taskInfo.functionId = eFunctionID;
  taskInfo.effectVersion = eEffectVersion;
  MaskToothSetting& record = taskInfo.MaskToothSetting;
  PutRecord(*this, record);
  // A setting without a mask key has none to write: the record keeps its own.
  if (!m_vecMaskType.empty()) record.nMaskType = m_vecMaskType[0];
  if (!m_vecMaskID.empty()) record.nMaskID = m_vecMaskID[0];
  return S_OK;
}

// ---------------------------------------------------------------------------
// The effect

HRESULT CMaskWhitenToothAdjuster::AdjustMaskWhitenTooth(const tagPixelBuffer& input, tagPixelBuffer& output,
                                                        const tagBufferData& mask,
                                                        const CMaskToothSetting& setting) const {
  _ChkPtrRtn_(input.pBuffer);
  _ChkPtrRtn_(output.pBuffer);
  _ChkPtrRtn_(mask.pBuffer);
  switch (input.eColorSpace) {
    case ROMMRGB_SPACE: return m_fnAdjustMaskWhitenToothProPhoto(input, output, mask, setting);
    case sRGB_SPACE: return E_NOTIMPL;
    default: return E_FAIL;
  }
}

HRESULT CMaskWhitenToothAdjuster::m_fnAdjustMaskWhitenToothProPhoto(const tagPixelBuffer& input,
                                                                    tagPixelBuffer& output,
                                                                    const tagBufferData& mask,
                                                                    const CMaskToothSetting& setting) const {
  DebugMsg("[m_fnAdjustMaskWhitenToothProPhoto] start");
  _ChkPtrRtn_(input.pBuffer);
  _ChkPtrRtn_(output.pBuffer);
  _ChkPtrRtn_(mask.pBuffer);
  MaskToothParam param;
  GetBytePerPixel(mask.ePixelFormat, param.nBytePerPixel);
  param.nBoundary = mask.nChannelBoundary;
  param.nHalfBoundary = (param.nBoundary + 1) >> 1;
  // Strengths beyond +-100 percent act as +-100: the shift (2048 steps a
  // percent) and the desaturation then stay within int.
  const int nBrightness = std::clamp(setting.nToothBrightness, -100, 100);
  const int b = nBrightness == 0 ? 20 : nBrightness;
  param.dRamp = b > 75 ? (100 - b) / 25.0 : 1.0;
  param.nBrightnessShift = b * 2048;
  param.pMask = &mask;
  param.pSetting = &setting;

  // The desaturation first, from the stored brightness; its result is not
  // the call's, and a failure of it writes no line.
  MaskSaturationSetting desaturate;
  const double dSaturation = -0.5 * nBrightness;
  desaturate.nSaturation = static_cast<int>(dSaturation < 0 ? dSaturation - 0.5 : dSaturation + 0.5);
  const std::vector<MaskSaturationSetting> list{desaturate};
  static_cast<void>(m_SaturationAdjuster.AdjustMaskSaturation(input, output, &mask, list));

  // The brightening reads the output tile, which the desaturation has just
  // written: read from a separate input tile, it would overwrite that
  // result with brightened but unsaturated pixels. In place the two are
  // one tile.
  const HRESULT hr = RunStripes<CMaskWhitenToothAdjuster, MaskToothParam>(
      this, &CMaskWhitenToothAdjuster::AdjustMaskWhitenToothProPhoto_Acceleator_ROIProc, output, output, &param);
  DebugMsg("[m_fnAdjustMaskWhitenToothProPhoto] end");
  return hr;
}

HRESULT CMaskWhitenToothAdjuster::AdjustMaskWhitenToothProPhoto_Acceleator_ROIProc(
    const PIXEL* pSrc, PIXEL* pDst, const MaskToothParam* param, const tagVxRECT& rcSrc, const tagVxRECT& rcDst,
    int nSrcStride, int nDstStride, int nSrcStep, int nDstStep) const {
  _ChkPtrRtn_(pSrc);
  _ChkPtrRtn_(pDst);
  _ChkPtrRtn_(param);
  const tagBufferData* pMask = param->pMask;
  if (!pMask || !pMask->pBuffer) {
    DebugMsg("[Assert][_ChkPtrRtn_] mask.pBuffer is nullptr!");
    return E_POINTER;
  }
  if (rcSrc.left >= rcSrc.right || rcSrc.top >= rcSrc.bottom) return S_OK;
  // A mask of a format without a value size has no sample to read, and one
  // of boundary 0 would divide the weight by zero: nothing is brightened.
  if (param->nBytePerPixel <= 0 || param->nBoundary <= 0) return S_OK;
  const double T = param->pSetting->nToothThreshold;
  const double span = 65535.0 - T;
  const double k = 0.2 * param->dRamp;
  return ForEachStripePixel(
      pSrc, pDst, rcSrc, rcDst, nSrcStride, nDstStride, nSrcStep, nDstStep, [&](int r, int c, const PIXEL* s, PIXEL* d) {
        int t = WeightByMask(MaskSampleAt(*pMask, param->nBytePerPixel, r, c), param->nBrightnessShift,
                             param->nBoundary);
        if (t > 0) {
          const double L = 0.11 * s[0] + (0.3 * s[2] + 0.59 * s[1]);
          double w;
          if (L <= T) w = 0;
          else if (L < T + k * span) w = t * (L - T) / (k * span);
          else if (L > T + (1 - k) * span) w = t * (65535 - L) / (k * span);
          else w = t;
          t = static_cast<int>(w + 0.5);
        }
        int v[3] = {s[0], s[1], s[2]};
        HRESULT hr = S_OK;
        if (t) hr |= m_ToneAdjuster.m_fnApplyWeightBrightness(t, v, v);
        if (v[0] != s[0] && v[1] != s[1] && v[2] != s[2]) hr |= m_ToneAdjuster.m_fnAvoidHueShift(s, v);
        if (hr < 0) return hr;
        WriteClamped(d, v);
        return hr;
      });
}
