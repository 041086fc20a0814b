/*
 * Builds tone curves, for the whole image or per channel, and maps pixels through them. A setting
 * holds either a finished manual table, which it owns, or a free curve of points with highlight,
 * light, dark and shadow amounts and three split positions. BuildCurve turns the latter into four
 * partial curves and chains them in mergeAdjuster, the one adjuster the mapping methods read; a
 * manual table goes there directly. GenerateEffectData asks for linear data, which needs the two
 * gamma tables made before the free curve is built.
 */
#include "retouch/effect/tone/ToneCurveControl.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <type_traits>

#include "imaging/common/RetouchAssert.h"
#include "imaging/common/RetouchDebug.h"
#include "imaging/effect/StripeLoop.h"
#include "retouch/vocabulary/TaskInfo.h"
#include "retouch/effect/tone/ToneSettingFields.h"
#include "imaging/effect/StripeJob.h"

namespace {

// The records hold 20 points; a larger count from outside uses those, a
// negative one none.
int UsedPivots(int nCount) { return std::clamp(nCount, 0, static_cast<int>(FREE_TONECURVE_PIVOT_COUNT)); }

void LogFailure(const char* pszCall, HRESULT hr) {
  DebugMsg("[Assert] %s , Error! hr=%x", pszCall, static_cast<unsigned>(hr));
}

}  // namespace

// ---- composite setting ----

CToneCurveRGBSetting::CToneCurveRGBSetting() {
  eFunctionID = FUNCTION_SET_TONECURVE_RGB;
  nSettingID = kSettingID;
}

// Serves both the setting class and the plain record, picking the field copy at compile time. It
// returns false just when memory for the manual table runs out. On return bManualMode is true only
// if this object owns a table copied from the source.
template <class TSource>
bool CToneCurveRGBSetting::CopyCurve(const TSource& src, const int* pnSourceTable) {
  if constexpr (std::is_same_v<TSource, CToneCurveRGBSetting>)
    CopyValues(*this, src);
  else
    TakeRecord(*this, src);
  // Replaces the raw count the field copy may have brought in: 25 becomes 20 and -3 becomes 0. The
  // copies below and later loops over the points rely on this bound.
  nPivotCount = UsedPivots(src.nPivotCount);
  // Clears the points past the new count, which could otherwise remain from a longer curve copied
  // earlier.
  std::fill(std::begin(fPivotX), std::end(fPivotX), 0.0f);
  std::fill(std::begin(fPivotY), std::end(fPivotY), 0.0f);
  std::copy(src.fPivotX, src.fPivotX + nPivotCount, fPivotX);
  std::copy(src.fPivotY, src.fPivotY + nPivotCount, fPivotY);
  if (!bManualMode) return true;
  // A table shorter than its boundary + 1 entries cannot serve as the curve.
  if (!pnSourceTable || nTableSize <= 0 || nTableBoundary <= 0 || nTableSize < nTableBoundary + 1) {
    // A boundary of 255 needs at least 256 entries. A table that falls short is not an error: the
    // setting drops to its points and amounts and reports success.
    bManualMode = false;
    return true;
  }
  int* pTable = new (std::nothrow) int[nTableSize];
  if (!pTable) {
    DebugMsg("[CToneCurveRGBSetting] cannot allocate memory, return");
    bManualMode = false;
    return false;
  }
  std::memcpy(pTable, pnSourceTable, sizeof(int) * static_cast<size_t>(nTableSize));
  pnMappingTable.reset(pTable);
  return true;
}

CToneCurveRGBSetting::CToneCurveRGBSetting(const tagToneCurveRGBSetting& setting) : CToneCurveRGBSetting() {
  CopyCurve(setting, setting.pnMappingTable);
}

CToneCurveRGBSetting::CToneCurveRGBSetting(const tagToneCurveRGBSetting& setting, const CSettingInfo& info)
    : CToneCurveRGBSetting(setting) {
  eEffectVersion = info.eEffectVersion;
  eContentType = info.eContentType;
}

CToneCurveRGBSetting::CToneCurveRGBSetting(const CToneCurveRGBSetting* pSource) : CToneCurveRGBSetting() {
  if (!pSource) return;
  eFunctionID = pSource->eFunctionID;
  eEffectVersion = pSource->eEffectVersion;
  CopyCurve(*pSource, pSource->pnMappingTable.get());
}

CToneCurveRGBSetting::~CToneCurveRGBSetting() {
  // The table itself is freed by its smart pointer; this body only logs.
  if (bManualMode) DebugMsg("[CToneCurveRGBSetting] Release tabled");
}

CBaseTaskInfo* CToneCurveRGBSetting::DeepCopy() const { return CopySetting(*this); }

bool CToneCurveRGBSetting::IsEqual(const CBaseTaskInfo* pOther) const {
  if (!pOther || pOther->nSettingID != kSettingID || pOther->eFunctionID != eFunctionID) return false;
  const auto* o = static_cast<const CToneCurveRGBSetting*>(pOther);
  // Manual tables are not compared, so two copies of one manual curve count as different.
  if (o->IsManual()) return false;
  if (!SameValues(*this, *o)) return false;
  for (int i = 0; i < nPivotCount; ++i)
    if (o->fPivotX[i] != fPivotX[i] || o->fPivotY[i] != fPivotY[i]) return false;
  return true;
}

HRESULT CToneCurveRGBSetting::Update(const CBaseEffectSetting* pOther) {
  if (!pOther || pOther->nSettingID != kSettingID) return E_INVALIDARG;
  const auto* o = static_cast<const CToneCurveRGBSetting*>(pOther);
  // The old table must go first, because CopyCurve leaves the pointer alone when the new curve is
  // not manual.
  pnMappingTable.reset();
  return CopyCurve(*o, o->pnMappingTable.get()) ? S_OK : E_OUTOFMEMORY;
}

HRESULT CToneCurveRGBSetting::GetTrTaskInfo(tagTaskInfo& taskInfo) {
  taskInfo.functionId = eFunctionID;
  taskInfo.effectVersion = eEffectVersion;
  tagToneCurveRGBSetting& out = taskInfo.tagToneCurveRGBSetting;
  PutRecord(*this, out);
  // Copies the used points only; what the record held past them stays.
  std::copy(fPivotX, fPivotX + nPivotCount, out.fPivotX);
  std::copy(fPivotY, fPivotY + nPivotCount, out.fPivotY);
  if (!bManualMode) return S_OK;
  const int* pnManualMappingTable = pnMappingTable.get();
  _ChkPtrRtn_(pnManualMappingTable);
  // A manual setting without usable sizes goes out as a non-manual record and still gives S_OK.
  if (nTableBoundary == 0 || nTableSize <= 0) {
    out.bManualMode = false;
    return S_OK;
  }
  // The record gets a table of its own, since this setting goes on owning and later freeing the
  // original.
  int* pTable = new (std::nothrow) int[nTableSize];
  if (!pTable) {
    // Lack of memory is also answered with S_OK, so a reader has to look at the record's
    // bManualMode before using its table.
    out.bManualMode = false;
    return S_OK;
  }
  std::memcpy(pTable, pnManualMappingTable, sizeof(int) * static_cast<size_t>(nTableSize));
  out.pnMappingTable = pTable;  // the record's from now on
  return S_OK;
}

// ---- channel setting ----

CToneCurveSetting::CToneCurveSetting() {
  eFunctionID = FUNCTION_SET_TONECURVE;
  nSettingID = kSettingID;
}

CToneCurveSetting::CToneCurveSetting(const tagToneCurveSetting& setting) : CToneCurveSetting() {
  // A constructor cannot return the failure: when a channel's table cannot be allocated, the loop
  // ends and the channels after it keep their defaults.
  for (int c = 0; c < 3; ++c)
    if (!ChannelSetting[c].CopyCurve(setting.ChannelSetting[c], setting.ChannelSetting[c].pnMappingTable)) break;
}

CToneCurveSetting::CToneCurveSetting(const tagToneCurveSetting& setting, const CSettingInfo& info)
    : CToneCurveSetting(setting) {
  eEffectVersion = info.eEffectVersion;
  eContentType = info.eContentType;
}

CToneCurveSetting::CToneCurveSetting(const CToneCurveSetting* pToneCurveSetting) {
  _ChkPtrRtnVoid_(pToneCurveSetting);
  eFunctionID = pToneCurveSetting->eFunctionID;
  eEffectVersion = pToneCurveSetting->eEffectVersion;
  nSettingID = kSettingID;
  for (int c = 0; c < 3; ++c) {
    const CToneCurveRGBSetting& src = pToneCurveSetting->ChannelSetting[c];
    if (!ChannelSetting[c].CopyCurve(src, src.pnMappingTable.get())) break;
  }
}

CBaseTaskInfo* CToneCurveSetting::DeepCopy() const { return CopySetting(*this); }

bool CToneCurveSetting::IsEqual(const CBaseTaskInfo* pOther) const {
  if (!pOther || pOther->nSettingID != kSettingID || pOther->eFunctionID != eFunctionID) return false;
  const auto* o = static_cast<const CToneCurveSetting*>(pOther);
  // Inherits the channel rule for manual tables: a manual channel in the other setting makes the
  // two unequal.
  for (int c = 0; c < 3; ++c)
    if (!ChannelSetting[c].IsEqual(&o->ChannelSetting[c])) return false;
  return true;
}

HRESULT CToneCurveSetting::Update(const CBaseEffectSetting* pOther) {
  if (!pOther || pOther->nSettingID != kSettingID) return E_INVALIDARG;
  const auto* o = static_cast<const CToneCurveSetting*>(pOther);
  // The channels are updated one after another with no way back, so a failure in the second leaves
  // the first already changed. Lack of memory in a channel comes out as E_INVALIDARG here.
  for (int c = 0; c < 3; ++c)
    if (ChannelSetting[c].Update(&o->ChannelSetting[c]) != S_OK) return E_INVALIDARG;
  return S_OK;
}

HRESULT CToneCurveSetting::GetTrTaskInfo(tagTaskInfo& taskInfo) {
  taskInfo.functionId = eFunctionID;
  taskInfo.effectVersion = eEffectVersion;
  for (int c = 0; c < 3; ++c) {
    // The channel's export fills the composite part of a full task record, so a scratch one is
    // made for each channel and just that part is taken over.
    auto channel = std::make_unique<tagTaskInfo>();
    ChannelSetting[c].GetTrTaskInfo(*channel);
    taskInfo.tagToneCurveSetting.ChannelSetting[c] = channel->tagToneCurveRGBSetting;
  }
  return S_OK;
}

// ---- data ----

HRESULT ToneCurveBlock::Init(int eMergeMapping) {
  // Tries all five calls and or-s the results. The sign bit of a failure survives the or, so
  // callers can test for a negative value, but the exact code may be a mix of several.
  HRESULT hr = freeToneAdjuster.SetCurveStrategy(CUBICSPLINE_STRATEGY);
  hr |= highlightAdjuster.SetCurveStrategy(CUBICSPLINE_STRATEGY);
  hr |= shadowAdjuster.SetCurveStrategy(CUBICSPLINE_STRATEGY);
  hr |= lightdarkAdjuster.SetCurveStrategy(CUBICSPLINE_STRATEGY);
  hr |= mergeAdjuster.SetMappingStrategy(eMergeMapping);
  return hr;
}

// Makes the same settings as ToneCurveBlock::Init, but one at a time, so that it can log the call
// that failed and stop there.
HRESULT CToneCurveRGBData::InitEffectData() {
  HRESULT hr = freeToneAdjuster.SetCurveStrategy(CUBICSPLINE_STRATEGY);
  // The comma expression logs first and then returns hr.
  if (hr < 0) return LogFailure("freeToneAdjuster.SetCurveStrategy( CMode )", hr), hr;
  hr = highlightAdjuster.SetCurveStrategy(CUBICSPLINE_STRATEGY);
  if (hr < 0) return LogFailure("highlightAdjuster.SetCurveStrategy( CMode )", hr), hr;
  hr = shadowAdjuster.SetCurveStrategy(CUBICSPLINE_STRATEGY);
  if (hr < 0) return LogFailure("shadowAdjuster.SetCurveStrategy( CMode )", hr), hr;
  hr = lightdarkAdjuster.SetCurveStrategy(CUBICSPLINE_STRATEGY);
  if (hr < 0) return LogFailure("lightdarkAdjuster.SetCurveStrategy( CMode )", hr), hr;
  hr = mergeAdjuster.SetMappingStrategy(RGB_HUEFIXED_STRATEGY);
  if (hr < 0) return LogFailure("mergeAdjuster.SetMappingStrategy( RGB_HUEFIXED_STRATEGY )", hr), hr;
  return S_OK;
}

HRESULT CToneCurveData::InitEffectData() {
  // Each channel merges into a curve of its own, hence the one-channel strategy in place of the
  // composite's RGB one.
  for (ToneCurveData& c : channel)
    if (c.Init(ONE_CHANNEL_STRATEGY) < 0) return E_OUTOFMEMORY;
  return S_OK;
}

// ---- curves ----

HRESULT CToneCurveControl::m_fnAlignPivots(const float* pfPivotX, const float* pfPivotY, int* pnPivotX,
                                           int* pnPivotY, int nCount, float fPower, int n) const {
  _ChkPtrRtn_(pfPivotX);
  _ChkPtrRtn_(pfPivotY);
  _ChkPtrRtn_(pnPivotX);
  _ChkPtrRtn_(pnPivotY);
  const float fN = static_cast<float>(n);
  for (int i = 0; i < nCount; ++i) {
    const float x = pfPivotX[i], y = pfPivotY[i];
    // Written as a negated test so that a NaN is refused as well. Points before the refused one
    // have already been written by then.
    if (!(x >= 0.0f && x <= 1.0f && y >= 0.0f && y <= 1.0f)) return E_INVALIDARG;
    // Power 1 skips pow, and adding 0.5 rounds to the nearest step. With n 255 a coordinate of 0.5
    // becomes 128; with power 1.8 it becomes 73, the same tone on a linear scale.
    if (fPower == 1.0f) {
      pnPivotX[i] = static_cast<int>(x * fN + 0.5f);
      pnPivotY[i] = static_cast<int>(y * fN + 0.5f);
    } else {
      pnPivotX[i] = static_cast<int>(std::pow(x, fPower) * fN + 0.5f);
      pnPivotY[i] = static_cast<int>(std::pow(y, fPower) * fN + 0.5f);
    }
  }
  return S_OK;
}

namespace {

// Five points on the unit square through the curve engine; points that do
// not align are zero, which the curve refuses.
HRESULT FivePointCurve(const CToneCurveControl& control, CBasicAdjuster& adjuster, const float* X, const float* Y,
                       int n, bool bLinearData, int* nX) {
  int nY[5] = {};
  // The 1.8 must stay equal to the exponent in m_fnGenerateTable, or these curves and the
  // converted free curve would lie on different scales. nX goes back to the caller, which needs
  // the aligned split position.
  control.m_fnAlignPivots(X, Y, nX, nY, 5, bLinearData ? 1.8f : 1.0f, n);
  return adjuster.SetPivotPoint(nX, nY, 5);
}

}  // namespace

HRESULT CToneCurveControl::m_fnSetHighlights(CBasicAdjuster& adjuster, int nHighlights, float q2, float q3, int n,
                                             bool bLinearData) const {
  HRESULT hr = adjuster.SetBoundary(n);
  // A zero amount still has to reset the table, because the adjuster may hold the curve of an
  // earlier setting.
  if (nHighlights == 0) return hr | adjuster.ResetMappingTable();
  const float a = static_cast<float>(nHighlights / 100.0);
  // f lies a third of the way from q3 to 1, and g is the distance from there to 0.98. With q3
  // 0.75, f is 0.8333 and g 0.1467, so an amount of 100 lifts that point to 0.98.
  const float f = 2 * q3 / 3 + 0.33333334f;
  float g = 0.98f - f;
  const float h = (1 + q2) / 2;
  // Darkening is weakened when q3 sits in the lower half of the range from q2 to 1, down to a
  // fifth as q3 nears q2. With q2 0.5 and q3 0.6, h is 0.75 and g falls from 0.2467 to 0.1283.
  if (a < 0 && q3 < h) g = g - 0.8f * g * (h - q3) / (h - q2);
  const float X[5] = {0, q2, (q2 + q3) / 2, f, 1};
  // The point halfway between q2 and q3 moves by a fifth of the main shift, which eases the curve
  // away from the diagonal.
  const float Y[5] = {0, q2, (q2 + q3) / 2 + (g / 5) * a, f + g * a, 1};
  int nX[5] = {};
  hr |= FivePointCurve(*this, adjuster, X, Y, n, bLinearData, nX);
  // Keeps the swing of the spline out of the tones below q2, which highlights must not touch.
  // nX[1] is q2 on the aligned scale.
  hr |= adjuster.StraightRange(0, nX[1]);
  return hr;
}

HRESULT CToneCurveControl::m_fnSetShadow(CBasicAdjuster& adjuster, int nShadows, float q1, float q2, int n,
                                         bool bLinearData) const {
  HRESULT hr = adjuster.SetBoundary(n);
  if (nShadows == 0) return hr | adjuster.ResetMappingTable();
  const float a = static_cast<float>(nShadows / 100.0);
  // Mirrors the highlights: f is two thirds of q1 and g reaches down to 0.02. With q1 0.25, f is
  // 0.1667, and an amount of -100 lowers that point to 0.02.
  const float f = 2 * q1 / 3;
  float g = f - 0.02f;
  const float h = q2 / 2;
  // Lifting is weakened once q1 passes half of q2, down to a fifth when the two meet. With q1 0.4
  // and q2 0.5, g falls from 0.2467 to 0.1283.
  if (a > 0 && q1 > h) g = g - 0.8f * g * (q1 - h) / h;
  const float X[5] = {0, f, (q1 + q2) / 2, q2, 1};
  const float Y[5] = {0, f + g * a, (q1 + q2) / 2 + (g / 5) * a, q2, 1};
  int nX[5] = {};
  hr |= FivePointCurve(*this, adjuster, X, Y, n, bLinearData, nX);
  // The tones from q2 upward are held straight here, the counterpart of the lower range in the
  // highlights.
  hr |= adjuster.StraightRange(std::clamp(nX[3], 0, n), n);
  return hr;
}

HRESULT CToneCurveControl::m_fnSetLightDark(CBasicAdjuster& adjuster, int nLights, int nDarks, float s, int n,
                                            bool bLinearData) const {
  HRESULT hr = adjuster.SetBoundary(n);
  if (nLights == 0 && nDarks == 0) return hr | adjuster.ResetMappingTable();
  const float l = static_cast<float>(nLights / 100.0), d = static_cast<float>(nDarks / 100.0);
  // top, mid and low are output levels for inputs 0.75, 0.5 and 0.25 with the split in the middle.
  // Full lights and darks together would give a top of 1.05, hence the limit.
  const float top = std::min(1.0f, 0.75f + 0.23f * l + 0.07f * d);
  float mid;
  // Amounts of the same sign add up with their own weights. Opposite ones are netted first and
  // take the weight of the stronger: lights 50 and darks -30 give 0.5 + 0.23 * 0.2 = 0.546.
  if (l * d >= 0)
    mid = 0.5f + 0.23f * l + 0.19f * d;
  else
    mid = std::fabs(l) >= std::fabs(d) ? 0.5f + 0.23f * (l + d) : 0.5f + 0.19f * (l + d);
  const float low = std::max(0.0f, 0.25f + 0.04f * l + (d >= 0 ? 0.2f : 0.22f) * d);
  float X1 = s / 2;
  // With a high split and negative darks the lower point moves right: s 0.7 and darks -50 give
  // 0.35 + 0.03 = 0.38.
  if (s >= 0.5f && nDarks < 0) X1 += 2 * 0.15f * (s - 0.5f) * std::abs(nDarks) / 100;
  // Expresses top and low as shares of the room above and below mid, so they can be applied around
  // any split. With both amounts at zero these shares would be 0.5. For amounts within -100 to 100
  // mid stays between 0.08 and 0.92, so neither divisor is zero.
  const float rt = (top - mid) / (1 - mid), rl = (mid - low) / mid;
  float Y2;
  // Carries the shift of mid over to the split s, scaled to the room there. A mid of 0.6 gives t
  // 0.2, which takes s 0.4 to 0.48 and s 0.6 to 0.68. At s 0.5 both branches return mid itself.
  if (mid >= 0.5f) {
    const float t = 2 * (mid - 0.5f);
    Y2 = s >= 0.5f ? s + t * (1 - s) : s + t * s;
  } else {
    const float u = 0.5f - mid;
    Y2 = s >= 0.5f ? s - u : s - 2 * u * s;
  }
  const float X[5] = {0, X1, s, (1 + s) / 2, 1};
  const float Y[5] = {0, Y2 - rl * Y2, Y2, Y2 + rt * (1 - Y2), 1};
  int nX[5] = {};
  hr |= FivePointCurve(*this, adjuster, X, Y, n, bLinearData, nX);
  return hr;
}

HRESULT CToneCurveControl::m_fnGenerateTable(int n) {
  // The old tables go first and the boundary is set to -1, so a failure below leaves no table and
  // no boundary that claims one.
  m_pnToGammaTable.reset();
  m_pnToLinearTable.reset();
  m_nTableBoundary = -1;
  if (n <= 0 || n > 65535) return E_INVALIDARG;
  // Index n itself must be readable, hence one entry more than the boundary.
  const size_t size = static_cast<size_t>(n) + 1;
  m_pnToLinearTable.reset(new (std::nothrow) int[size]);
  m_pnToGammaTable.reset(new (std::nothrow) int[size]);
  if (!m_pnToLinearTable || !m_pnToGammaTable) {
    m_pnToGammaTable.reset();
    m_pnToLinearTable.reset();
    return E_OUTOFMEMORY;
  }
  // The second exponent is close to 1 / 1.8, so the tables undo each other up to rounding. With n
  // 255, entry 128 is 74 in the linear table and 174 in the gamma table.
  const double toLinear = static_cast<double>(1.8f), toGamma = static_cast<double>(0.555555f);
  for (int i = 0; i <= n; ++i) {
    const double f = static_cast<double>(i) / n;
    m_pnToLinearTable[i] = static_cast<int>(n * std::pow(f, toLinear) + 0.5);
    m_pnToGammaTable[i] = static_cast<int>(n * std::pow(f, toGamma) + 0.5);
  }
  // Set last, so the boundary names tables that are completely filled.
  m_nTableBoundary = n;
  return S_OK;
}

HRESULT CToneCurveControl::m_fnSetFreeTone(CBasicAdjuster& adjuster, int nPivotCount, const float* fPivotXArr,
                                           const float* fPivotYArr, int n, bool bLinearData) {
  _ChkPtrRtn_(fPivotXArr);
  _ChkPtrRtn_(fPivotYArr);
  const int count = UsedPivots(nPivotCount);
  int nX[FREE_TONECURVE_PIVOT_COUNT] = {}, nY[FREE_TONECURVE_PIVOT_COUNT] = {};
  for (int i = 0; i < count; ++i) {
    // The points stay on the gamma scale here even for linear data; the finished curve is
    // converted below instead of its points.
    nX[i] = static_cast<int>(static_cast<double>(fPivotXArr[i] * static_cast<float>(n)) + 0.5);
    nY[i] = static_cast<int>(static_cast<double>(fPivotYArr[i] * static_cast<float>(n)) + 0.5);
  }
  HRESULT hr = adjuster.SetBoundary(n);
  if (count == 0) return hr | adjuster.ResetMappingTable();
  hr |= adjuster.SetPivotPoint(nX, nY, count);
  if (!bLinearData) return hr;
  // Tables of another boundary would be read past their end: made anew.
  if (m_nTableBoundary != n && m_pnToGammaTable) hr |= m_fnGenerateTable(n);
  // Without earlier tables this method makes none and fails, so m_fnGenerateTable has to run
  // before linear data is asked for.
  if (!m_pnToGammaTable || !m_pnToLinearTable) return hr | E_FAIL;
  std::unique_ptr<int[]> T(new (std::nothrow) int[CBasicAdjuster::kTableSize]);
  std::unique_ptr<int[]> U(new (std::nothrow) int[CBasicAdjuster::kTableSize]);
  if (!T || !U) return E_OUTOFMEMORY;
  int nBoundary = 0;
  hr |= adjuster.GetMappingTable(T.get(), nBoundary);
  // Takes a linear value to gamma, through the free curve and back. With n 255, 74 becomes 128; if
  // the curve lifts that to 150, the result is 98. The clamp keeps the index within the n + 1
  // entries of the linear table.
  for (int i = 0; i <= n; ++i) U[i] = m_pnToLinearTable[std::clamp(T[m_pnToGammaTable[i]], 0, n)];
  // From here on the adjuster holds the curve on the linear scale, like the three other partial
  // curves, so they can be chained.
  hr |= adjuster.ResetMappingTable(U.get(), n);
  return hr;
}

HRESULT CToneCurveControl::BuildCurve(const CToneCurveRGBSetting& s, ToneCurveBlock& block, bool bLinearData,
                                      bool bChannel, HRESULT& hrParts) {
  CBasicAdjuster& merge = block.mergeAdjuster;
  // A manual table goes straight into the merge adjuster with its own boundary. nMaxValue, the
  // points and the amounts are not read, and the partial adjusters keep what they had.
  if (s.IsManual()) {
    HRESULT hr = merge.SetBoundary(s.nTableBoundary);
    if (hr < 0) {
      LogFailure(bChannel ? "mergeAdjuster->SetBoundary( nTableBoundary )"
                          : "pEffectData->mergeAdjuster.SetBoundary( pSetting->nTableBoundary )",
                 hr);
      return hr;
    }
    hr = merge.ResetMappingTable(s.pnMappingTable.get(), s.nTableBoundary);
    if (hr < 0) {
      LogFailure(bChannel ? "mergeAdjuster->ResetMappingTable( pnMappingTable, nTableBoundary )"
                          : "pEffectData->mergeAdjuster.ResetMappingTable( pnMappingTable, pSetting->nTableBoundary )",
                 hr);
      return hr;
    }
    merge.InitMappingStrategy();
    return S_OK;
  }
  const int n = s.nMaxValue;
  HRESULT parts = m_fnSetFreeTone(block.freeToneAdjuster, s.nPivotCount, s.fPivotX, s.fPivotY, n, bLinearData);
  parts |= m_fnSetHighlights(block.highlightAdjuster, s.nHighlights, s.fQ2Pivot, s.fQ3Pivot, n, bLinearData);
  parts |= m_fnSetShadow(block.shadowAdjuster, s.nShadows, s.fQ1Pivot, s.fQ2Pivot, n, bLinearData);
  parts |= m_fnSetLightDark(block.lightdarkAdjuster, s.nLights, s.nDarks, s.fQ2Pivot, n, bLinearData);
  // Collected in the caller's variable, so failures add up across channels. The composite form
  // still merges after a failed part and reports it at the end.
  hrParts |= parts;
  // A channel stops before its merge once a partial curve of this or an
  // earlier channel has failed.
  if (bChannel && hrParts < 0) return hrParts;
  // Highlights first, the free curve last.
  struct Step {
    HRESULT hr;
    const char* pszRGB;
    const char* pszChannel;
  };
  // SetBoundary runs while this array is initialised, ahead of the additions in the loop. The S_OK
  // entries are placeholders: the loop reads a stored result for the first step only.
  const Step steps[] = {
      {merge.SetBoundary(n), "pEffectData->mergeAdjuster.SetBoundary( pSetting->nMaxValue )",
       "mergeAdjuster->SetBoundary( nMaxValue )"},
      {S_OK, "pEffectData->mergeAdjuster.AddAdjuster( &pEffectData->highlightAdjuster, FALSE )",
       "mergeAdjuster->AddAdjuster( highlightAdjuster , FALSE)"},
      {S_OK, "pEffectData->mergeAdjuster.AddAdjuster( &pEffectData->shadowAdjuster )",
       "mergeAdjuster->AddAdjuster( shadowAdjuster )"},
      {S_OK, "pEffectData->mergeAdjuster.AddAdjuster( &pEffectData->lightdarkAdjuster )",
       "mergeAdjuster->AddAdjuster( lightdarkAdjuster )"},
      {S_OK, "pEffectData->mergeAdjuster.AddAdjuster( &pEffectData->freeToneAdjuster )",
       "mergeAdjuster->AddAdjuster( freeToneAdjuster)"},
  };
  // Runs parallel to the steps, so an adjuster and its log text must be moved together.
  const CBasicAdjuster* order[] = {nullptr, &block.highlightAdjuster, &block.shadowAdjuster,
                                   &block.lightdarkAdjuster, &block.freeToneAdjuster};
  for (int k = 0; k < 5; ++k) {
    // The first adjuster added passes 0 and the later ones 1, which lay their curve over what is
    // already merged. Each one thus works on the output of the one before.
    const HRESULT hr = k == 0 ? steps[0].hr : merge.AddAdjuster(order[k], k == 1 ? 0 : 1);
    if (hr < 0) {
      LogFailure(bChannel ? steps[k].pszChannel : steps[k].pszRGB, hr);
      return hr;
    }
  }
  merge.InitMappingStrategy();
  return S_OK;
}

HRESULT CToneCurveControl::GenerateCurveRGBTable(const CToneCurveRGBSetting* pSetting, CToneCurveRGBData* pEffectData,
                                                 bool bLinearData) {
  _ChkPtrRtn_(pSetting);
  _ChkPtrRtn_(pEffectData);
  // A manual curve is used as given, so it needs no gamma tables.
  if (!pSetting->IsManual() && bLinearData) {
    const HRESULT hr = m_fnGenerateTable(pSetting->nMaxValue);
    if (hr < 0) {
      LogFailure("m_fnGenerateTable(pSetting->nMaxValue)", hr);
      return hr;
    }
  }
  HRESULT hrParts = S_OK;
  const HRESULT hr = BuildCurve(*pSetting, *pEffectData, bLinearData, false, hrParts);
  // A failed merge or manual table outranks the partial curves' result.
  return hr < 0 ? hr : hrParts;
}

HRESULT CToneCurveControl::GenerateCurveTable(const CToneCurveSetting* pSetting, CToneCurveData* pEffectData,
                                              bool bLinearData) {
  _ChkPtrRtn_(pSetting);
  _ChkPtrRtn_(pEffectData);
  if (bLinearData) {
    // Made once, for the first channel's range. A channel with another nMaxValue has them made
    // anew in m_fnSetFreeTone.
    const HRESULT hr = m_fnGenerateTable(pSetting->ChannelSetting[0].nMaxValue);
    if (hr < 0) {
      LogFailure("m_fnGenerateTable(pSetting->ChannelSetting[0].nMaxValue)", hr);
      return hr;
    }
  }
  HRESULT hrParts = S_OK;
  for (int c = 0; c < 3; ++c) {
    const HRESULT hr = BuildCurve(pSetting->ChannelSetting[c], pEffectData->channel[c], bLinearData, true, hrParts);
    // The channels after a failed one are not rebuilt and keep the curves they had.
    if (hr < 0) return hr;
  }
  return hrParts;
}

HRESULT CToneCurveControl::GenerateEffectData(CBaseEffectSetting* pSetting, CBaseEffectData* pEffectData) {
  DebugMsg("[CToneCurveControl] GenerateEffectData start");
  _ChkPtrRtn_(pSetting);
  _ChkPtrRtn_(pEffectData);
  HRESULT hr = E_INVALIDARG;
  // Setting and data must be of the same kind; a composite setting with channel data falls through
  // to E_INVALIDARG. The ids are also what the static_casts rest on.
  if (pSetting->nSettingID == CToneCurveSetting::kSettingID && pEffectData->nSettingID == CToneCurveSetting::kSettingID)
    hr = GenerateCurveTable(static_cast<CToneCurveSetting*>(pSetting), static_cast<CToneCurveData*>(pEffectData),
                            true);
  else if (pSetting->nSettingID == CToneCurveRGBSetting::kSettingID &&
           pEffectData->nSettingID == CToneCurveRGBSetting::kSettingID)
    hr = GenerateCurveRGBTable(static_cast<CToneCurveRGBSetting*>(pSetting),
                               static_cast<CToneCurveRGBData*>(pEffectData), true);
  DebugMsg("[CToneCurveControl] GenerateEffectData end");
  return hr;
}

// ---- mapping ----

HRESULT CToneCurveControl::ApplyCurveRGBMapping(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst,
                                                CToneCurveRGBData* pCurveData) const {
  _ChkPtrRtn_(pixelBufferSrc.pBuffer);
  _ChkPtrRtn_(pixelBufferDst.pBuffer);
  _ChkPtrRtn_(pCurveData);
  return pCurveData->mergeAdjuster.ApplyMapping(pixelBufferSrc, pixelBufferDst);
}

HRESULT CToneCurveControl::ApplyCurveMapping_Accelerator_ROIProc(const PIXEL* pSrcBGR, PIXEL* pDstBGR,
                                                                 const CToneCurveData* pCurveData,
                                                                 const tagVxRECT& rcSrc, const tagVxRECT& rcDst,
                                                                 int nSrcStride, int nDstStride, int nSrcChannels,
                                                                 int nDstChannels) const {
  _ChkPtrRtn_(pSrcBGR);
  _ChkPtrRtn_(pDstBGR);
  _ChkPtrRtn_(pCurveData);
  const int* adjusterR = pCurveData->channel[0].mergeAdjuster.GetTable();
  const int* adjusterG = pCurveData->channel[1].mergeAdjuster.GetTable();
  const int* adjusterB = pCurveData->channel[2].mergeAdjuster.GetTable();
  // A channel whose merged curve has no table stops the mapping before a pixel is written.
  _ChkPtrRtn_(adjusterR);
  _ChkPtrRtn_(adjusterG);
  _ChkPtrRtn_(adjusterB);
  MapChannelTables(pSrcBGR, pDstBGR, rcSrc, rcDst, nSrcStride, nDstStride, nSrcChannels, nDstChannels,
                   adjusterR, adjusterG, adjusterB);
  return S_OK;
}

HRESULT CToneCurveControl::ApplyCurveMapping(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst,
                                             CToneCurveData* pCurveData) const {
  _ChkPtrRtn_(pixelBufferSrc.pBuffer);
  _ChkPtrRtn_(pixelBufferDst.pBuffer);
  _ChkPtrRtn_(pCurveData);
  // On this thread too each buffer's rows go by its own stride: the source's
  // would step a destination with shorter rows past its end.
  return RunStripes<CToneCurveControl, CToneCurveData, true>(
      this, &CToneCurveControl::ApplyCurveMapping_Accelerator_ROIProc, pixelBufferSrc, pixelBufferDst, pCurveData);
}

// ---- skip tests and queries ----

namespace {

bool FreeCurveIsIdentity(const CToneCurveRGBSetting& s) {
  // Points on the diagonal leave tones as they are. The comparison is exact, and a curve without
  // points counts as identity.
  for (int i = 0; i < s.nPivotCount; ++i)
    if (s.fPivotX[i] != s.fPivotY[i]) return false;
  return true;
}

bool FreeCurveIsValid(const CToneCurveRGBSetting& s) {
  for (int i = 0; i < s.nPivotCount; ++i) {
    const float x = s.fPivotX[i], y = s.fPivotY[i];
    if (!(x >= 0 && x <= 1 && y >= 0 && y <= 1)) return false;
    // x must rise strictly, so two points at the same x make the curve invalid.
    if (i > 0 && !(x > s.fPivotX[i - 1])) return false;
  }
  return true;
}

bool AmountsInRange(const CToneCurveRGBSetting& s) {
  for (int v : {s.nHighlights, s.nLights, s.nDarks, s.nShadows})
    if (v < -100 || v > 100) return false;
  return true;
}

bool SplitsInRange(const CToneCurveRGBSetting& s) {
  // The three ranges overlap, so passing this test does not put the splits in order; the composite
  // test below checks that as well.
  return s.fQ1Pivot >= 0.1f && s.fQ1Pivot <= 0.7f && s.fQ2Pivot >= 0.2f && s.fQ2Pivot <= 0.8f &&
         s.fQ3Pivot >= 0.3f && s.fQ3Pivot <= 0.9f;
}

bool NoAmounts(const CToneCurveRGBSetting& s) {
  return s.nHighlights == 0 && s.nLights == 0 && s.nDarks == 0 && s.nShadows == 0;
}

}  // namespace

// Also answers true for settings that cannot be used, so those are skipped rather than reported.
// The splits must rise strictly: q1 and q2 both at 0.3 count as no effect. A manual curve is not
// examined and counts as having an effect.
bool CToneCurveControl::IsNoEffect(const CToneCurveRGBSetting& s) const {
  if (s.IsManual()) return false;
  const bool identity = FreeCurveIsIdentity(s);
  if (NoAmounts(s) && identity) return true;
  if (!identity && !FreeCurveIsValid(s)) return true;
  if (!AmountsInRange(s) || !SplitsInRange(s) || !(s.fQ1Pivot < s.fQ2Pivot) || !(s.fQ1Pivot < s.fQ3Pivot))
    return true;
  return s.fQ2Pivot >= s.fQ3Pivot;
}

bool CToneCurveControl::IsNoEffect(const CToneCurveSetting& setting) const {
  // The first channel that decides ends the scan. An invalid free curve in the first channel thus
  // gives true for the whole setting, even if a later channel is manual. Neutral channels are
  // passed over, and three of them give true.
  for (const CToneCurveRGBSetting& s : setting.ChannelSetting) {
    if (s.IsManual()) return false;
    const bool identity = FreeCurveIsIdentity(s);
    if (NoAmounts(s) && identity) continue;
    if (!identity && !FreeCurveIsValid(s)) return true;
    if (AmountsInRange(s) && SplitsInRange(s)) return false;
    if (s.fQ1Pivot <= s.fQ2Pivot && s.fQ1Pivot <= s.fQ3Pivot && s.fQ2Pivot <= s.fQ3Pivot) return false;
  }
  return true;
}

HRESULT CToneCurveControl::GetTonePixelMap(unsigned short r, unsigned short g, unsigned short b, double& w0,
                                           double& w1, double& w2, double& w3, int nMax) const {
  // For three different values v ends as the middle one: r 200, g 120 and b 80 give 120. When no
  // branch applies, as with three equal values, red stands.
  unsigned short v = r;
  if ((g > r && r >= b) || (b > r && r >= g))
    v = r;
  else if ((r > g && g >= b) || (b > g && g >= r))
    v = g;
  else if ((r > b && b >= g) || (g > b && b >= r))
    v = b;
  // Held as a double so that the divisions keep their fraction: 120 with nMax 255 gives 0.4706. w0
  // is the chosen value, w1 to w3 are red, green and blue.
  const double m = nMax;
  w0 = v / m;
  w1 = r / m;
  w2 = g / m;
  w3 = b / m;
  return S_OK;
}
