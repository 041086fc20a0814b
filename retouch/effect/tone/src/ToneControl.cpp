/*
 * Turns whites, blacks, brightness and contrast into four curves, merges them into one general
 * adjuster and maps pixels through it. GenerateEffectData fills the effect data, and SetTone or
 * SetTone_OCL later uses the merged adjuster found by GeneralAdjuster. The two controls work on
 * different data types: CToneControl carries on when an adjuster refuses a value, while
 * CToneControl8 returns at the first failed call. Range and spline kind come from a global debug
 * flag read at generation, so data must be generated again after that flag changes.
 */
#include "retouch/effect/tone/ToneControl.h"

#include "imaging/common/RetouchAssert.h"
#include "imaging/common/RetouchDebug.h"
#include "retouch/vocabulary/TaskInfo.h"
#include "retouch/effect/tone/RGBColorAdjusterOcl.h"
#include "retouch/effect/tone/ToneSettingFields.h"

// ---- setting ----

CToneSetting::CToneSetting() {
  eFunctionID = FUNCTION_SET_TONE;
  nSettingID = kSettingID;
}

CToneSetting::CToneSetting(const tagToneSetting& setting) : CToneSetting() { TakeRecord(*this, setting); }

CToneSetting::CToneSetting(const tagToneSetting& setting, const CSettingInfo& info) : CToneSetting(setting) {
  eEffectVersion = info.eEffectVersion;
  eContentType = info.eContentType;
}

CToneSetting::CToneSetting(const CToneSetting* pToneSetting) {
  // A null source returns before the ids are assigned here.
  _ChkPtrRtnVoid_(pToneSetting);
  eFunctionID = pToneSetting->eFunctionID;
  eEffectVersion = pToneSetting->eEffectVersion;
  nSettingID = kSettingID;
  CopyValues(*this, *pToneSetting);
}

CBaseTaskInfo* CToneSetting::DeepCopy() const { return nSettingID == kSettingID ? new CToneSetting(this) : nullptr; }

bool CToneSetting::IsEqual(const CBaseTaskInfo* pOther) const {
  // The id stands in for a type check: without it the static_cast below could read a different
  // kind of setting.
  if (!pOther || pOther->nSettingID != kSettingID) return false;
  const auto* o = static_cast<const CToneSetting*>(pOther);
  return o->eFunctionID == eFunctionID && SameValues(*this, *o);
}

HRESULT CToneSetting::Update(const CBaseEffectSetting* pOther) {
  if (!pOther || pOther->nSettingID != kSettingID) return E_INVALIDARG;
  CopyValues(*this, *static_cast<const CToneSetting*>(pOther));
  return S_OK;
}

HRESULT CToneSetting::GetTrTaskInfo(tagTaskInfo& taskInfo) {
  taskInfo.functionId = eFunctionID;
  taskInfo.effectVersion = eEffectVersion;
  PutRecord(*this, taskInfo.tagToneSetting);
  return S_OK;
}

// ---- effect ----

namespace {

bool InRange(int v) { return v >= -100 && v <= 100; }

// This and the curve mode depend on the same flag, so 65535 goes with the C1 spline and 255 with
// the cardinal one.
int WorkingBoundary() { return RetouchDebug::s_lEnableProPhotoRGB ? 65535 : 255; }
int WorkingCurveMode() { return RetouchDebug::s_lEnableProPhotoRGB ? C1SPLINE_STRATEGY : CARDINAL_STRATEGY; }

}  // namespace

bool CToneControl::IsNoEffect(const CToneSetting& s) const {
  // One amount out of range switches off the whole setting: whites at 150 with contrast at 20
  // counts as no effect, and the contrast is not applied alone.
  if (!InRange(s.nWhites) || !InRange(s.nBlacks) || !InRange(s.nBrightness) || !InRange(s.nContrast)) return true;
  return s.nWhites == 0 && s.nBlacks == 0 && s.nBrightness == 0 && s.nContrast == 0;
}

// Shared by both data types, which need the same five adjuster members. Order matters because each
// curve is looked up at the previous one's output: if the white point takes 100 to 120 and the
// black point takes 120 to 110, brightness is read at 110. The 0 marks the first curve, the 1
// those laid over what is already merged.
template <class TData>
HRESULT CToneControl::m_fnMergeToneAdjusterRGB(TData* pToneData) {
  _ChkPtrRtn_(pToneData);
  // contrast(brightness(blackpoint(whitepoint(x)))).
  HRESULT hr = pToneData->generalAdjuster.AddAdjuster(&pToneData->whitePointAdjuster, 0);
  hr |= pToneData->generalAdjuster.AddAdjuster(&pToneData->blackPointAdjuster, 1);
  hr |= pToneData->generalAdjuster.AddAdjuster(&pToneData->brightnessAdjuster, 1);
  hr |= pToneData->generalAdjuster.AddAdjuster(&pToneData->contrastAdjuster, 1);
  // Comes after the additions so that it works from the merged curve; it also runs when one of
  // them has failed.
  pToneData->generalAdjuster.InitMappingStrategy();
  return hr;
}

HRESULT CToneControl::GenerateEffectData(CBaseEffectSetting* pSetting, CBaseEffectData* pEffectData) {
  DebugMsg("[CToneControl] GenerateEffectData start");
  _ChkPtrRtn_(pSetting);
  _ChkPtrRtn_(pEffectData);
  // Both data types are accepted under the same setting id, so the id cannot tell them apart and
  // the dynamic_cast has to.
  CToneData* pToneData = dynamic_cast<CToneData*>(pEffectData);
  if (pSetting->nSettingID != CToneSetting::kSettingID || pEffectData->nSettingID != CToneSetting::kSettingID ||
      !pToneData)
    return E_INVALIDARG;
  const auto* pToneSetting = static_cast<const CToneSetting*>(pSetting);
  const int n = WorkingBoundary(), eCMode = WorkingCurveMode();
  // An adjuster that refuses its amount keeps its previous table.
  pToneData->generalAdjuster.SetBoundary(n);
  // The same order holds for all four curves: range, then spline kind, then amount, so that the
  // amount is applied with the other two in place.
  pToneData->whitePointAdjuster.SetBoundary(n);
  pToneData->whitePointAdjuster.SetCurveStrategy(eCMode);
  pToneData->whitePointAdjuster.SetWhitePoint(pToneSetting->nWhites);
  pToneData->blackPointAdjuster.SetBoundary(n);
  pToneData->blackPointAdjuster.SetCurveStrategy(eCMode);
  pToneData->blackPointAdjuster.SetBlackPoint(pToneSetting->nBlacks);
  pToneData->brightnessAdjuster.SetBoundary(n);
  pToneData->brightnessAdjuster.SetCurveStrategy(eCMode);
  pToneData->brightnessAdjuster.SetBrightness(pToneSetting->nBrightness);
  pToneData->contrastAdjuster.SetBoundary(n);
  pToneData->contrastAdjuster.SetCurveStrategy(eCMode);
  pToneData->contrastAdjuster.SetContrast(pToneSetting->nContrast);
  m_fnMergeToneAdjusterRGB(pToneData);
  DebugMsg("[CToneControl] GenerateEffectData end");
  // The adjusters' results are not collected, so S_OK tells only that the arguments were of the
  // right kind.
  return S_OK;
}

HRESULT CToneControl8::GenerateEffectData(CBaseEffectSetting* pSetting, CBaseEffectData* pEffectData) {
  DebugMsg("[CToneControl8] GenerateEffectData start");
  _ChkPtrRtn_(pSetting);
  _ChkPtrRtn_(pEffectData);
  CToneData8* pToneData = dynamic_cast<CToneData8*>(pEffectData);
  if (pSetting->nSettingID != CToneSetting::kSettingID || pEffectData->nSettingID != CToneSetting::kSettingID ||
      !pToneData)
    return E_INVALIDARG;
  const auto* pToneSetting = static_cast<const CToneSetting*>(pSetting);
  const int nChannelBoundary = WorkingBoundary(), eCMode = WorkingCurveMode();
  // A failed call returns at once. Adjusters set before it keep their new values while the general
  // adjuster has not yet been merged from them, so after a failure the data must be generated
  // again before use.
  _ChkHrRtn_(pToneData->generalAdjuster.SetBoundary( nChannelBoundary ));
  _ChkHrRtn_(pToneData->whitePointAdjuster.SetBoundary( nChannelBoundary ));
  _ChkHrRtn_(pToneData->whitePointAdjuster.SetCurveStrategy( eCMode ));
  _ChkHrRtn_(pToneData->whitePointAdjuster.SetWhitePoint( pToneSetting->nWhites ));
  _ChkHrRtn_(pToneData->blackPointAdjuster.SetBoundary( nChannelBoundary ));
  _ChkHrRtn_(pToneData->blackPointAdjuster.SetCurveStrategy( eCMode ));
  _ChkHrRtn_(pToneData->blackPointAdjuster.SetBlackPoint( pToneSetting->nBlacks ));
  _ChkHrRtn_(pToneData->brightnessAdjuster.SetBoundary( nChannelBoundary ));
  _ChkHrRtn_(pToneData->brightnessAdjuster.SetCurveStrategy( eCMode ));
  _ChkHrRtn_(pToneData->brightnessAdjuster.SetBrightness( pToneSetting->nBrightness ));
  _ChkHrRtn_(pToneData->contrastAdjuster.SetBoundary( nChannelBoundary ));
  _ChkHrRtn_(pToneData->contrastAdjuster.SetCurveStrategy( eCMode ));
  _ChkHrRtn_(pToneData->contrastAdjuster.SetContrast( pToneSetting->nContrast ));
  _ChkHrRtn_(m_fnMergeToneAdjusterRGB( pToneData ));
  DebugMsg("[CToneControl8] GenerateEffectData end");
  return S_OK;
}

const CRGBColorAdjuster* CToneControl::GeneralAdjuster(const CBaseEffectData* pToneData) const {
  // dynamic_cast gives null for null data and for the other data type alike. The pointer returned
  // points into the data and is valid as long as the data is.
  const auto* p = dynamic_cast<const CToneData*>(pToneData);
  return p ? &p->generalAdjuster : nullptr;
}

const CRGBColorAdjuster* CToneControl8::GeneralAdjuster(const CBaseEffectData* pToneData) const {
  const auto* p = dynamic_cast<const CToneData8*>(pToneData);
  return p ? &p->generalAdjuster : nullptr;
}

HRESULT CToneControl::SetTone(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst,
                              CBaseEffectData* pToneData) {
  _ChkPtrRtn_(pToneData);
  const CRGBColorAdjuster* pGeneral = GeneralAdjuster(pToneData);
  if (!pGeneral) return E_INVALIDARG;
  // Sources outside ROMMRGB_SPACE take the plain mapping. The hue-keeping forms are for ROMM data,
  // where KeepsClipPull picks between the two.
  if (pixelBufferSrc.eColorSpace != ROMMRGB_SPACE) return pGeneral->ApplyMapping(pixelBufferSrc, pixelBufferDst);
  return KeepsClipPull() ? pGeneral->ApplyMappingAvoidHueShift(pixelBufferSrc, pixelBufferDst)
                         : pGeneral->ApplyMappingAvoidHueShiftEX(pixelBufferSrc, pixelBufferDst);
}

HRESULT CToneControl::SetTone_OCL(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst,
                                  CBaseEffectData* pToneData) {
  _ChkPtrRtn_(pToneData);
  const CRGBColorAdjuster* pGeneral = GeneralAdjuster(pToneData);
  if (!pGeneral) return E_INVALIDARG;
  // Other colour spaces use the same plain mapping call as SetTone, so the device handles are
  // required only after this line.
  if (pixelBufferSrc.eColorSpace != ROMMRGB_SPACE) return pGeneral->ApplyMapping(pixelBufferSrc, pixelBufferDst);
  _ChkPtrRtn_(pixelBufferSrc.pOclMem);
  _ChkPtrRtn_(pixelBufferDst.pOclMem);
  // Gives E_NOTIMPL when the adjuster's strategy is not one of the RGB kind; there is no fallback
  // to the host mapping here.
  return ApplyMappingAvoidHueShiftEX_OCL(*pGeneral, pixelBufferSrc, pixelBufferDst);
}
