/*
 * Tints the light and dark tones of an image through one curve per colour channel.
 * GenerateEffectData turns the two hues into RGB and, for each channel, interpolates seven inner
 * control points from fixed tables by balance, tint and strength; with two fixed end points they
 * go to that channel's adjuster. ApplySplitTone then maps the pixels in stripes through the three
 * resulting tables. InitEffectData chooses the spline and so belongs before generation, and
 * generation before mapping.
 */
#include "retouch/effect/tone/SplitToneEffect.h"

#include <cmath>

#include "imaging/common/FastHSV.h"
#include "imaging/common/RetouchAssert.h"
#include "imaging/common/RetouchDebug.h"
#include "imaging/effect/StripeLoop.h"
#include "retouch/vocabulary/TaskInfo.h"
#include "retouch/effect/tone/ToneSettingFields.h"
#include "imaging/effect/StripeJob.h"

namespace {

#include "SplitToneTables.inc"

// Two intervals between three levels. The interpolation reads levels b and b + 1, so a control
// point table needs one leading entry for each value here.
const int g_nLevelForBalanceThreshold[3] = {-100, 0, 100};
// These are channel percentages, not degrees: the hues are first converted to RGB, and the share
// of one channel is looked up here. The four levels match the two dimensions of size 4 in the
// tables.
const int g_nLevelForShadowHueThreshold[4] = {0, 33, 66, 100};
const int g_nLevelForShadowSaturationThreshold[2] = {0, 100};

// Entry k yields control point k + 1 of the curve. The indices run balance, shadow tint, highlight
// tint, shadow strength, highlight strength.
const SplitTone_Point (*const kTables[7])[4][4][2][2] = {
    const_ptSplittoneCtrlPtTable1, const_ptSplittoneCtrlPtTable2, const_ptSplittoneCtrlPtTable3,
    const_ptSplittoneCtrlPtTable4, const_ptSplittoneCtrlPtTable5, const_ptSplittoneCtrlPtTable6,
    const_ptSplittoneCtrlPtTable7};

// The level a value falls in and how far into it; past the last level both
// are 0.
template <int N>
void FindLevel(const int (&threshold)[N], int value, int& level, int& rest) {
  // Takes the first interval whose upper end reaches the value. With the levels 0, 33, 66, 100 a
  // value of 50 gives level 1 and rest 17, while 33 gives level 0 and rest 33, the full span. The
  // level found is at most N - 2, so callers may read level + 1.
  for (int i = 0; i + 1 < N; ++i)
    if (threshold[i + 1] >= value) {
      level = i;
      rest = value - threshold[i];
      return;
    }
  level = rest = 0;
}

int Lerp(int p, int q, int span, int t) {
  // The offset is cut toward zero, so for t within the span the result leans toward p: p 100, q
  // 200, span 33 and t 17 give 100 + 51 = 151. Sums are therefore not exactly independent of the
  // order in which dimensions are interpolated.
  return p + static_cast<int>(static_cast<float>(q - p) / static_cast<float>(span) * static_cast<float>(t));
}

}  // namespace

// ---- setting ----

CSplitToneEffectSetting::CSplitToneEffectSetting() {
  eFunctionID = FUNCTION_SET_SPLITTONE;
  nSettingID = kSettingID;
}

CSplitToneEffectSetting::CSplitToneEffectSetting(const tagSplitToneEffectSetting& s) : CSplitToneEffectSetting() {
  TakeRecord(*this, s);
}

CSplitToneEffectSetting::CSplitToneEffectSetting(const tagSplitToneEffectSetting& s, const CSettingInfo& info)
    : CSplitToneEffectSetting(s) {
  eEffectVersion = info.eEffectVersion;
  eContentType = info.eContentType;
}

CSplitToneEffectSetting::CSplitToneEffectSetting(const CSplitToneEffectSetting* pSplitToneSetting) {
  // A null source leaves the constructor before the ids below are assigned.
  _ChkPtrRtnVoid_(pSplitToneSetting);
  eFunctionID = FUNCTION_SET_SPLITTONE;
  eEffectVersion = pSplitToneSetting->eEffectVersion;
  nSettingID = kSettingID;
  CopyValues(*this, *pSplitToneSetting);
}

CBaseTaskInfo* CSplitToneEffectSetting::DeepCopy() const {
  // The caller owns the copy. An object whose setting id has been changed gives null instead.
  return nSettingID == kSettingID ? new CSplitToneEffectSetting(this) : nullptr;
}

bool CSplitToneEffectSetting::IsEqual(const CBaseTaskInfo* pOther) const {
  // The id test has to come before the static_cast, which checks nothing itself.
  if (!pOther || pOther->nSettingID != kSettingID || pOther->eFunctionID != eFunctionID) return false;
  const auto* o = static_cast<const CSplitToneEffectSetting*>(pOther);
  return SameValues(*this, *o);
}

bool CSplitToneEffectSetting::IsNoEffect() const {
  // A value out of range, or a NaN, which fails these comparisons, makes the whole setting count
  // as having no effect. Without saturation on either side the hues and the balance do not matter.
  const bool inRange = fLightHue >= 0 && fLightHue <= 360 && fDarkHue >= 0 && fDarkHue <= 360 && fBalance >= -100 &&
                       fBalance <= 100 && fLightSaturation >= 0 && fLightSaturation <= 100 &&
                       fDarkSaturation >= 0 && fDarkSaturation <= 100;
  return !inRange || (fLightSaturation == 0 && fDarkSaturation == 0);
}

HRESULT CSplitToneEffectSetting::Update(const CBaseEffectSetting* pOther) {
  if (!pOther || pOther->nSettingID != kSettingID) return E_INVALIDARG;
  CopyValues(*this, *static_cast<const CSplitToneEffectSetting*>(pOther));
  return S_OK;
}

HRESULT CSplitToneEffectSetting::GetTrTaskInfo(tagTaskInfo& taskInfo) {
  taskInfo.functionId = eFunctionID;
  taskInfo.effectVersion = eEffectVersion;
  PutRecord(*this, taskInfo.tagSplitToneEffectSetting);
  return S_OK;
}

// ---- data ----

HRESULT CSplitToneEffectData::InitEffectData() {
  // Stops at the first adjuster that refuses and reports E_OUTOFMEMORY whatever the adjuster
  // returned; the ones after it are left without the strategy.
  for (CBasicAdjuster& a : adjuster)
    if (a.SetCurveStrategy(CUBICSPLINE_STRATEGY) != S_OK) return E_OUTOFMEMORY;
  return S_OK;
}

// ---- curves ----

int CSplitToneEffect::m_fnSplitToneInterpolationProcess(const SplitTone_Point (*cPtTable)[4][4][2][2], int b, int s,
                                                        int l, int nShadowStrengthLevel,
                                                        int nHighlightStrengthLevel, int nBalanceRest,
                                                        int nShadowRest, int nHighlightRest, int nShadowStrength,
                                                        int nHighlightStrength, int& nX, int& nY) const {
  if (!cPtTable) {
    DebugMsg("[Assert][_ChkPtrRtn_] cPtTable is nullptr!");
    return static_cast<int>(E_POINTER);
  }
  // The strengths have one level (0 .. 100): both start at it whatever the
  // callers pass.
  (void)nShadowStrengthLevel;
  (void)nHighlightStrengthLevel;
  const int strengthSpan = g_nLevelForShadowSaturationThreshold[1] - g_nLevelForShadowSaturationThreshold[0];
  const int spanTint_l = g_nLevelForShadowHueThreshold[l + 1] - g_nLevelForShadowHueThreshold[l];
  const int spanTint_s = g_nLevelForShadowHueThreshold[s + 1] - g_nLevelForShadowHueThreshold[s];
  const int spanBalance = g_nLevelForBalanceThreshold[b + 1] - g_nLevelForBalanceThreshold[b];
  // Interpolates one coordinate over five dimensions, innermost first: highlight strength, shadow
  // strength, highlight tint, shadow tint, balance. That reads 2 to the 5th, 32 table points. x
  // and y go through the same steps with the same weights.
  auto component = [&](auto get) {
    auto V = [&](int bb, int ss, int ll) {
      // Within an entry the first index is the shadow strength end and the second the highlight
      // strength end.
      const auto& e = cPtTable[bb][ss][ll];
      const int A0 = Lerp(get(e[0][0]), get(e[0][1]), strengthSpan, nHighlightStrength);
      const int A1 = Lerp(get(e[1][0]), get(e[1][1]), strengthSpan, nHighlightStrength);
      return Lerp(A0, A1, strengthSpan, nShadowStrength);
    };
    auto H = [&](int bb, int ss) { return Lerp(V(bb, ss, l), V(bb, ss, l + 1), spanTint_l, nHighlightRest); };
    auto S = [&](int bb) { return Lerp(H(bb, s), H(bb, s + 1), spanTint_s, nShadowRest); };
    return Lerp(S(b), S(b + 1), spanBalance, nBalanceRest);
  };
  nX = component([](const SplitTone_Point& p) { return p.x; });
  nY = component([](const SplitTone_Point& p) { return p.y; });
  // A coordinate outside 0 to 65535 is reported as 1, which is not a negative failure code; nX and
  // nY still hold the values reached.
  return nX < 0 || nX > 65535 || nY < 0 || nY > 65535 ? 1 : 0;
}

HRESULT CSplitToneEffect::m_fnGetSplitToneCurvePivot(int nBalance, int nHighlightLevel, float fHighlightStrength,
                                                     int nShadowLevel, float fShadowStrength, int* nPivotX,
                                                     int* nPivotY) const {
  _ChkPtrRtn_(nPivotX);
  _ChkPtrRtn_(nPivotY);
  // Strengths are cut to whole percent, so 37.9 works as 37.
  const int hs = static_cast<int>(fHighlightStrength), ss = static_cast<int>(fShadowStrength);
  int b, bRest, s, sRest, l, lRest;
  FindLevel(g_nLevelForBalanceThreshold, nBalance, b, bRest);
  FindLevel(g_nLevelForShadowHueThreshold, nShadowLevel, s, sRest);
  FindLevel(g_nLevelForShadowHueThreshold, nHighlightLevel, l, lRest);
  // The ends of the curve are pinned to the corners and the tables fill positions 1 to 7 between
  // them.
  nPivotX[0] = nPivotY[0] = 0;
  nPivotX[8] = nPivotY[8] = 65535;
  int hr = 0;
  // Shadow strength is passed ahead of highlight strength, the reverse of this method's own
  // parameter order. The results are or-ed, so one point out of range marks the whole curve while
  // the remaining points are still computed.
  for (int k = 0; k < 7; ++k)
    hr |= m_fnSplitToneInterpolationProcess(kTables[k], b, s, l, 0, 0, bRest, sRest, lRest, ss, hs, nPivotX[k + 1],
                                            nPivotY[k + 1]);
  DebugMsg("[CSplitTone] Curve Level Level_Balance: %d Level_ShadowHue: %d Level_HighLightHue: %d "
           "Level_ShadowSaturation: %d Level_HighLightSaturation: %d",
           b, s, l, 0, 0);
  for (int k = 0; k < 9; ++k) DebugMsg("[CSplitTone] ControlPoint_%d:(%d,%d)", k + 1, nPivotX[k], nPivotY[k]);
  return hr;
}

HRESULT CSplitToneEffect::m_fnPreGenerateSplitToneData(CSplitToneEffectSetting* pSplitToneSetting) const {
  _ChkPtrRtn_(pSplitToneSetting);
  // The folded hue is written back to the caller's setting: 360 becomes 0 and 359.7 becomes 359.
  // The fraction is lost for later readers of that object too.
  pSplitToneSetting->fLightHue = static_cast<float>(static_cast<int>(pSplitToneSetting->fLightHue) % 360);
  pSplitToneSetting->fDarkHue = static_cast<float>(static_cast<int>(pSplitToneSetting->fDarkHue) % 360);
  return S_OK;
}

HRESULT CSplitToneEffect::m_fnUpdateSplittoneAdjuster(const CSplitToneEffectSetting* pSplitToneSetting,
                                                      CSplitToneEffectData* pSplitToneData) const {
  PIXEL light[3], dark[3];  // red, green, blue
  // The hue goes in as hundredths of a degree, 210 as 21000. Both tints use the same two other
  // arguments, so they differ by hue alone.
  FastHSVtoRGB48(static_cast<uint32_t>(static_cast<int>(pSplitToneSetting->fLightHue) * 100), 32640, 32640, light[0],
                 light[1], light[2]);
  FastHSVtoRGB48(static_cast<uint32_t>(static_cast<int>(pSplitToneSetting->fDarkHue) * 100), 32640, 32640, dark[0],
                 dark[1], dark[2]);
  static const char* const kStart[3] = {"[CSplitTone]:Get SplitTone R_Channel Curve Pivot Start",
                                        "[CSplitTone]:Get SplitTone G_Channel Curve Pivot Start",
                                        "[CSplitTone]:Get SplitTone B_Channel Curve Pivot Start"};
  HRESULT hr = S_OK;
  // A channel that fails does not stop the others; the or-ed result tells that something went
  // wrong but not in which channel.
  for (int c = 0; c < 3; ++c) {
    // Rounds the channel's share to whole percent: 32640 of 65535 gives 50 and 65535 gives 100.
    // The result thus stays within the 0 to 100 that the tint levels cover.
    const int nLight = static_cast<int>((light[c] / 65535.0 + 0.005) * 100);
    const int nDark = static_cast<int>((dark[c] / 65535.0 + 0.005) * 100);
    int x[9], y[9];
    DebugMsg("%s", kStart[c]);
    hr |= m_fnGetSplitToneCurvePivot(static_cast<int>(pSplitToneSetting->fBalance), nLight,
                                     pSplitToneSetting->fLightSaturation, nDark, pSplitToneSetting->fDarkSaturation, x,
                                     y);
    hr |= pSplitToneData->adjuster[c].SetPivotPoint(x, y, 9);
  }
  return hr;
}

HRESULT CSplitToneEffect::m_fnGenerateSplitToneData(const CSplitToneEffectSetting* pSplitToneSetting,
                                                    CSplitToneEffectData* pSplitToneData) const {
  _ChkPtrRtn_(pSplitToneSetting);
  _ChkPtrRtn_(pSplitToneData);
  return m_fnUpdateSplittoneAdjuster(pSplitToneSetting, pSplitToneData);
}

HRESULT CSplitToneEffect::GenerateEffectData(CBaseEffectSetting* pSetting, CBaseEffectData* pEffectData) {
  DebugMsg("[CSplitTone] GenerateEffectData start");
  _ChkPtrRtn_(pSetting);
  _ChkPtrRtn_(pEffectData);
  // Both ids are tested before the static_casts below, which rely on them.
  if (pSetting->nSettingID != CSplitToneEffectSetting::kSettingID ||
      pEffectData->nSettingID != CSplitToneEffectSetting::kSettingID)
    return E_INVALIDARG;
  auto* pSplitToneSetting = static_cast<CSplitToneEffectSetting*>(pSetting);
  // Has to come before the curves are made, because they read the folded hues from the same
  // object.
  m_fnPreGenerateSplitToneData(pSplitToneSetting);
  const HRESULT hr = m_fnGenerateSplitToneData(pSplitToneSetting, static_cast<CSplitToneEffectData*>(pEffectData));
  DebugMsg("[CSplitTone] GenerateEffectData end");
  return hr;
}

// ---- mapping ----

HRESULT CSplitToneEffect::ApplySplitTone_Acceleator_ROIProc(const PIXEL* pSrcBGR, PIXEL* pDstBGR,
                                                            const CSplitToneEffectData* pSplitData,
                                                            const tagVxRECT& rcSrc, const tagVxRECT& rcDst,
                                                            int nSrcStride, int nDstStride, int nSrcChannels,
                                                            int nDstChannels) const {
  _ChkPtrRtn_(pSplitData);
  _ChkPtrRtn_(pSrcBGR);
  _ChkPtrRtn_(pDstBGR);
  const int* R = pSplitData->adjuster[0].GetTable();
  const int* G = pSplitData->adjuster[1].GetTable();
  const int* B = pSplitData->adjuster[2].GetTable();
  // A channel has no table until its adjuster has one, and all three are needed for a pixel. The
  // log names the first one missing, in the order red, green, blue.
  if (!R || !G || !B) {
    DebugMsg("[Assert][_ChkPtrRtn_] %s->m_pnMappingTable is nullptr!", !R ? "adjusterR" : !G ? "adjusterG" : "adjusterB");
    return E_POINTER;
  }
  MapChannelTables(pSrcBGR, pDstBGR, rcSrc, rcDst, nSrcStride, nDstStride, nSrcChannels, nDstChannels,
                   R, G, B);
  return S_OK;
}

HRESULT CSplitToneEffect::ApplySplitTone(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst,
                                         CSplitToneEffectData* pSplitData) const {
  _ChkPtrRtn_(pixelBufferSrc.pBuffer);
  _ChkPtrRtn_(pixelBufferDst.pBuffer);
  _ChkPtrRtn_(pSplitData);
  // On this thread too, the tables' pass addresses each buffer's rows by its
  // own stride: the source's would step a destination with shorter rows past
  // its end.
  return RunStripes<CSplitToneEffect, CSplitToneEffectData, true>(
      this, &CSplitToneEffect::ApplySplitTone_Acceleator_ROIProc, pixelBufferSrc, pixelBufferDst, pSplitData);
}
