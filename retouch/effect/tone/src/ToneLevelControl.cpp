/*
 * Turns black/white-point style level pivots into lookup tables and maps image pixels through
 * them, either with one curve per channel or with one curve shared by all three. Setting objects
 * carry the pivots in from task records and back out. GenerateEffectData feeds them to the curve
 * adjusters held in the effect data and keeps 16-bit copies of the resulting tables. The Apply
 * methods then hand buffers to RunStripes, whose stripe procedures look pixels up in those tables.
 * The curve strategy is set by InitEffectData, and the tables must be generated before a mapping,
 * because the stripe procedures only read them.
 */
#include "retouch/effect/tone/ToneLevelControl.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "imaging/common/RetouchAssert.h"
#include "imaging/common/RetouchDebug.h"
#include "imaging/effect/StripeLoop.h"
#include "retouch/vocabulary/TaskInfo.h"
#include "retouch/effect/tone/ToneSettingFields.h"
#include "imaging/effect/StripeJob.h"

namespace {

// The records hold five points; a larger count from outside reads only those.
int UsedLevelPivots(int nCount) { return nCount > TONE_LEVEL_MAX_PIVOT ? TONE_LEVEL_MAX_PIVOT : nCount; }

}  // namespace

// ---- per-channel setting ----

CToneLevelSetting::CToneLevelSetting() {
  eFunctionID = FUNCTION_SET_LEVEL;
  // The ID is the type tag that DeepCopy, IsEqual, Update and GenerateEffectData test before a
  // static_cast, so it has to match the real class of the object.
  nSettingID = kSettingID;
}

CToneLevelSetting::CToneLevelSetting(const tagToneLevelSetting& setting, const CSettingInfo& info)
    : CToneLevelSetting() {
  TakeSettingInfo(info);
  // Set again after TakeSettingInfo, so the function stays the level one whatever that call
  // stores.
  eFunctionID = FUNCTION_SET_LEVEL;
  nPivotCount = setting.nPivotCount;
  for (int c = 0; c < 3; ++c) {
    // Copies the full pivot row rather than just nPivotCount points; the size comes from this
    // class's array, so the record's row must be at least as long.
    std::memcpy(nPivotX[c], setting.ChannelPivot[c].nPivotX, sizeof(nPivotX[c]));
    std::memcpy(nPivotY[c], setting.ChannelPivot[c].nPivotY, sizeof(nPivotY[c]));
  }
}

CToneLevelSetting::CToneLevelSetting(const CToneLevelSetting* pToneLevelSetting) {
  _ChkPtrRtnVoid_(pToneLevelSetting);
  eFunctionID = pToneLevelSetting->eFunctionID;
  eEffectVersion = pToneLevelSetting->eEffectVersion;
  // Takes the class's own ID instead of the source's, so the new object is always tagged as its
  // real type.
  nSettingID = kSettingID;
  nPivotCount = pToneLevelSetting->nPivotCount;
  std::memcpy(nPivotX, pToneLevelSetting->nPivotX, sizeof(nPivotX));
  std::memcpy(nPivotY, pToneLevelSetting->nPivotY, sizeof(nPivotY));
}

// Returns a new heap object that the caller owns, or null when this object's ID no longer matches
// its class.
CBaseTaskInfo* CToneLevelSetting::DeepCopy() const {
  return nSettingID == kSettingID ? new CToneLevelSetting(this) : nullptr;
}

bool CToneLevelSetting::IsEqual(const CBaseTaskInfo* pOther) const {
  // The ID test has to come before the cast below, since the argument may be another kind of task.
  if (!pOther || pOther->nSettingID != kSettingID) return false;
  const auto* o = static_cast<const CToneLevelSetting*>(pOther);
  return o->eFunctionID == eFunctionID && SameValues(*this, *o);
}

HRESULT CToneLevelSetting::Update(const CBaseEffectSetting* pOther) {
  // Rejects a null or foreign setting before anything is written, so a failed update leaves the
  // pivots as they were.
  if (!pOther || pOther->nSettingID != kSettingID) return E_INVALIDARG;
  const auto* o = static_cast<const CToneLevelSetting*>(pOther);
  std::memcpy(nPivotX, o->nPivotX, sizeof(nPivotX));
  std::memcpy(nPivotY, o->nPivotY, sizeof(nPivotY));
  return S_OK;
}

HRESULT CToneLevelSetting::GetTrTaskInfo(tagTaskInfo& taskInfo) {
  taskInfo.functionId = eFunctionID;
  taskInfo.effectVersion = eEffectVersion;
  // The reverse of the constructor that takes a record: each channel's row goes back to the same
  // index, so channel order survives the round trip.
  tagToneLevelSetting& out = taskInfo.tagToneLevelSetting;
  out.nPivotCount = nPivotCount;
  for (int c = 0; c < 3; ++c) {
    std::memcpy(out.ChannelPivot[c].nPivotX, nPivotX[c], sizeof(nPivotX[c]));
    std::memcpy(out.ChannelPivot[c].nPivotY, nPivotY[c], sizeof(nPivotY[c]));
  }
  return S_OK;
}

// ---- common setting ----

CToneLevelRGBSetting::CToneLevelRGBSetting() {
  eFunctionID = FUNCTION_SET_LEVEL_RGB;
  nSettingID = kSettingID;
}

CToneLevelRGBSetting::CToneLevelRGBSetting(const tagToneLevelRGBSetting& setting, const CSettingInfo& info)
    : CToneLevelRGBSetting() {
  TakeSettingInfo(info);
  eFunctionID = FUNCTION_SET_LEVEL_RGB;
  // Here there is a single pivot row, and TakeRecord moves it in from the record; GetTrTaskInfo
  // uses PutRecord for the way back.
  TakeRecord(*this, setting);
}

CToneLevelRGBSetting::CToneLevelRGBSetting(const CToneLevelRGBSetting* pLevelRGBSetting) {
  _ChkPtrRtnVoid_(pLevelRGBSetting);
  eFunctionID = pLevelRGBSetting->eFunctionID;
  eEffectVersion = pLevelRGBSetting->eEffectVersion;
  nSettingID = kSettingID;
  CopyValues(*this, *pLevelRGBSetting);
}

CBaseTaskInfo* CToneLevelRGBSetting::DeepCopy() const {
  return nSettingID == kSettingID ? new CToneLevelRGBSetting(this) : nullptr;
}

bool CToneLevelRGBSetting::IsEqual(const CBaseTaskInfo* pOther) const {
  if (!pOther || pOther->nSettingID != kSettingID) return false;
  const auto* o = static_cast<const CToneLevelRGBSetting*>(pOther);
  return o->eFunctionID == eFunctionID && SameValues(*this, *o);
}

HRESULT CToneLevelRGBSetting::Update(const CBaseEffectSetting* pOther) {
  if (!pOther || pOther->nSettingID != kSettingID) return E_INVALIDARG;
  const auto* o = static_cast<const CToneLevelRGBSetting*>(pOther);
  std::memcpy(nPivotX, o->nPivotX, sizeof(nPivotX));
  std::memcpy(nPivotY, o->nPivotY, sizeof(nPivotY));
  return S_OK;
}

HRESULT CToneLevelRGBSetting::GetTrTaskInfo(tagTaskInfo& taskInfo) {
  taskInfo.functionId = eFunctionID;
  taskInfo.effectVersion = eEffectVersion;
  PutRecord(*this, taskInfo.tagToneLevelRGBSetting);
  return S_OK;
}

// ---- data ----

void CNarrowLevelTables::Copy(const int* const* ppTables, int nTables) {
  // Emptying first means each early return below leaves no narrow tables, and Of then answers
  // null, which sends the stripe procedures to the int tables.
  Clear();
  if (nTables < 1 || nTables > 3) return;
  constexpr size_t kSize = CBasicAdjuster::kTableSize;
  for (int k = 0; k < nTables; ++k)
    if (!ppTables[k]) return;
  // A table equal to an earlier one reads that one's copy: levels set alike
  // on every channel (the usual case) look up one 128 KB table instead of
  // three, which the stripe's pixels then share the cache with.
  const int* distinct[3] = {};  // the table each copy is made from
  int nDistinct = 0;
  for (int k = 0; k < nTables; ++k) {
    // Assume a new copy, then look for an earlier equal table. For tables A, B, A the indices
    // become 0, 1, 0 and nDistinct ends at 2, so only A and B are stored.
    m_copyOf[k] = nDistinct;
    for (int j = 0; j < k; ++j)
      if (std::equal(ppTables[j], ppTables[j] + kSize, ppTables[k])) {
        m_copyOf[k] = m_copyOf[j];
        break;
      }
    // Indices taken from earlier tables are below nDistinct, so equality here means no match was
    // found and this table needs its own copy.
    if (m_copyOf[k] == nDistinct) distinct[nDistinct++] = ppTables[k];
  }
  // Running out of memory is not an error: m_nTables is still 0, so callers simply go on with the
  // int tables.
  m_entries.reset(new (std::nothrow) uint16_t[kSize * static_cast<size_t>(nDistinct)]);
  if (!m_entries) return;
  for (int c = 0; c < nDistinct; ++c) {
    uint16_t* out = &m_entries[kSize * static_cast<size_t>(c)];
    // The cast keeps the low 16 bits, so a copy equals its source only for entries from 0 to
    // 65535, the larger of the two boundaries used below.
    for (size_t i = 0; i < kSize; ++i) out[i] = static_cast<uint16_t>(distinct[c][i]);
  }
  // Each slot remembers its own source address even when it shares a copy, because Of compares
  // addresses per slot. The count is set last, once the entries are filled.
  for (int k = 0; k < nTables; ++k) m_sources[k] = ppTables[k];
  m_nTables = nTables;
}

void CNarrowLevelTables::Clear() {
  m_entries.reset();
  m_nTables = 0;
  for (const int*& p : m_sources) p = nullptr;
  for (int& c : m_copyOf) c = 0;
}

// Gives the narrow copy for slot k only if pTable is the very table it was made from. Just the
// address is compared, so a table rewritten in place would go unnoticed; the generators therefore
// clear the copies before changing a curve.
const uint16_t* CNarrowLevelTables::Of(int k, const int* pTable) const {
  if (k < 0 || k >= m_nTables || !pTable || m_sources[k] != pTable) return nullptr;
  return &m_entries[static_cast<size_t>(CBasicAdjuster::kTableSize) * static_cast<size_t>(m_copyOf[k])];
}

HRESULT CToneLevelData::InitEffectData() {
  // Stops at the first adjuster that refuses the strategy and returns its code.
  for (CBasicAdjuster& a : adjuster) {
    const HRESULT hr = a.SetCurveStrategy(CARDINAL_STRATEGY);
    if (hr != S_OK) return hr;
  }
  return S_OK;
}

HRESULT CToneLevelRGBData::InitEffectData() { return adjuster.SetCurveStrategy(CARDINAL_STRATEGY); }

// ---- effect ----

bool CToneLevelControl::IsNoEffect(const CToneLevelSetting& setting) const {
  const int n = UsedLevelPivots(setting.nPivotCount);
  // With no pivots there is no curve to apply. Otherwise the setting is neutral only if each used
  // point lies on the diagonal, as 128 to 128 does, in all three channels.
  if (n <= 0) return true;
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < n; ++i)
      if (setting.nPivotX[c][i] != setting.nPivotY[c][i]) return false;
  return true;
}

bool CToneLevelControl::IsNoRGBEffect(const CToneLevelRGBSetting& setting) const {
  // A zero or negative count skips the loop and so counts as no effect, as in IsNoEffect.
  const int n = UsedLevelPivots(setting.nPivotCount);
  for (int i = 0; i < n; ++i)
    if (setting.nPivotX[i] != setting.nPivotY[i]) return false;
  return true;
}

namespace {

// The unsigned cast turns negatives into huge values, so one comparison checks both ends: -1
// becomes 4294967295 and fails.
bool IsLevel(int v) { return static_cast<unsigned>(v) <= 255u; }
// Maps a 0..255 level to 0..65535 through a 1.8 power, rounding to nearest. 0 stays 0, 255 gives
// 65535, and 128 gives roughly 18950, where plain scaling would give 32896.
int ToLinear(int v) { return static_cast<int>(65535.0 * std::pow(v / 255.0, 1.8) + 0.5); }

}  // namespace

HRESULT CToneLevelControl::m_fnTranslateProPhotoRGBPivot(int& nPivotX, int& nPivotY, int /*nBoundary*/) const {
  // Both values are checked before either is changed, so a failure leaves the pair untouched.
  if (!IsLevel(nPivotX) || !IsLevel(nPivotY)) return E_INVALIDARG;
  nPivotX = ToLinear(nPivotX);
  nPivotY = ToLinear(nPivotY);
  return S_OK;
}

HRESULT CToneLevelControl::SetLevelCurve(CBasicAdjuster& adjuster, const int* pnX, const int* pnY,
                                         int nCount) const {
  const int n = UsedLevelPivots(nCount);
  HRESULT hr = S_OK;
  // The levels may be converted below while the setting is const, so the work is done on local
  // copies; unused slots stay zero.
  int x[TONE_LEVEL_MAX_PIVOT] = {}, y[TONE_LEVEL_MAX_PIVOT] = {};
  for (int i = 0; i < n; ++i) {
    x[i] = pnX[i];
    y[i] = pnY[i];
    if (RetouchDebug::s_lEnableProPhotoRGB) {
      // A level outside the scale keeps its raw value and fails the curve.
      for (int* v : {&x[i], &y[i]}) {
        if (IsLevel(*v))
          *v = ToLinear(*v);
        else
          hr |= E_INVALIDARG;
      }
    }
  }
  // The adjuster gets the points even if a level was rejected, and the earlier failure survives in
  // hr. OR-ing keeps the failure bit but can blend two codes, so callers should test for S_OK
  // rather than for one particular error.
  hr |= adjuster.SetPivotPoint(x, y, n);
  return hr;
}

HRESULT CToneLevelControl::GenerateLevelData(const CToneLevelSetting* pSetting, CToneLevelData* pEffectData) const {
  _ChkPtrRtn_(pSetting);
  _ChkPtrRtn_(pEffectData);
  // The boundary must match the scale of the pivots SetLevelCurve will pass: 65535 when it
  // converts them with ToLinear, 255 when it passes raw levels.
  const int nBoundary = RetouchDebug::s_lEnableProPhotoRGB ? 65535 : 255;
  // Dropped before the adjusters change, so a failure further down cannot leave copies of the old
  // curves behind.
  pEffectData->narrow.Clear();
  HRESULT hr = S_OK;
  for (CBasicAdjuster& a : pEffectData->adjuster) hr |= a.SetBoundary(nBoundary);
  for (int c = 0; c < 3; ++c) {
    hr |= SetLevelCurve(pEffectData->adjuster[c], pSetting->nPivotX[c], pSetting->nPivotY[c], pSetting->nPivotCount);
    // hr also holds any SetBoundary failure, so that ends the work after the first channel.
    // Channels already done keep their new curve.
    if (hr != S_OK) return hr;
  }
  const int* tables[3] = {pEffectData->adjuster[0].GetTable(), pEffectData->adjuster[1].GetTable(),
                          pEffectData->adjuster[2].GetTable()};
  // Reached only when all three curves succeeded. The pointers recorded here are compared with
  // GetTable again while mapping.
  pEffectData->narrow.Copy(tables, 3);
  return hr;
}

HRESULT CToneLevelControl::GenerateLevelRGBData(const CToneLevelRGBSetting* pSetting,
                                                CToneLevelRGBData* pEffectData) const {
  _ChkPtrRtn_(pSetting);
  _ChkPtrRtn_(pEffectData);
  const int nBoundary = RetouchDebug::s_lEnableProPhotoRGB ? 65535 : 255;
  pEffectData->narrow.Clear();
  HRESULT hr = pEffectData->adjuster.SetBoundary(nBoundary);
  hr |= SetLevelCurve(pEffectData->adjuster, pSetting->nPivotX, pSetting->nPivotY, pSetting->nPivotCount);
  if (hr == S_OK) {
    const int* table = pEffectData->adjuster.GetTable();
    // Passing the address of a local is fine, since Copy reads the pointer list only during the
    // call and keeps the table address itself.
    pEffectData->narrow.Copy(&table, 1);
  }
  return hr;
}

HRESULT CToneLevelControl::GenerateEffectData(CBaseEffectSetting* pSetting, CBaseEffectData* pEffectData) {
  DebugMsg("[CToneLevelControl] GenerateEffectData start");
  _ChkPtrRtn_(pSetting);
  _ChkPtrRtn_(pEffectData);
  // Stays in force when the setting and the data are of different kinds or of neither known kind.
  // Both IDs must agree because each one justifies its own static_cast below.
  HRESULT hr = E_INVALIDARG;
  if (pSetting->nSettingID == CToneLevelSetting::kSettingID && pEffectData->nSettingID == CToneLevelSetting::kSettingID)
    hr = GenerateLevelData(static_cast<CToneLevelSetting*>(pSetting), static_cast<CToneLevelData*>(pEffectData));
  else if (pSetting->nSettingID == CToneLevelRGBSetting::kSettingID &&
           pEffectData->nSettingID == CToneLevelRGBSetting::kSettingID)
    hr = GenerateLevelRGBData(static_cast<CToneLevelRGBSetting*>(pSetting),
                              static_cast<CToneLevelRGBData*>(pEffectData));
  DebugMsg("[CToneLevelControl] GenerateEffectData end");
  return hr;
}

HRESULT CToneLevelControl::ApplyToneMapping_Acceleator_ROIProc(const PIXEL* pSrcBGR, PIXEL* pDstBGR,
                                                               const CToneLevelData* pLevelData,
                                                               const tagVxRECT& rcSrc, const tagVxRECT& rcDst,
                                                               int nSrcStride, int nDstStride, int nSrcChannels,
                                                               int nDstChannels) const {
  _ChkPtrRtn_(pSrcBGR);
  _ChkPtrRtn_(pDstBGR);
  _ChkPtrRtn_(pLevelData);
  const int* R = pLevelData->adjuster[0].GetTable();
  const int* G = pLevelData->adjuster[1].GetTable();
  const int* B = pLevelData->adjuster[2].GetTable();
  // Checked before any pixel is written, so missing tables leave the destination alone.
  if (!R || !G || !B) return E_POINTER;
  const CNarrowLevelTables& n = pLevelData->narrow;
  const uint16_t *nR = n.Of(0, R), *nG = n.Of(1, G), *nB = n.Of(2, B);
  // The narrow tables are used only if all three are present; one missing copy sends all channels
  // to the int tables, so widths are never mixed.
  if (nR && nG && nB)
    MapChannelTables(pSrcBGR, pDstBGR, rcSrc, rcDst, nSrcStride, nDstStride, nSrcChannels, nDstChannels, nR, nG, nB);
  else
    MapChannelTables(pSrcBGR, pDstBGR, rcSrc, rcDst, nSrcStride, nDstStride, nSrcChannels, nDstChannels, R, G, B);
  return S_OK;
}

HRESULT CToneLevelControl::ApplyToneRGBMapping_Acceleator_ROIProc(const PIXEL* pSrcRGB, PIXEL* pDstRGB,
                                                                  const CToneLevelRGBData* pLevelRGBData,
                                                                  const tagVxRECT& rcSrc, const tagVxRECT& rcDst,
                                                                  int nSrcStride, int nDstStride, int nSrcChannels,
                                                                  int nDstChannels) const {
  _ChkPtrRtn_(pSrcRGB);
  _ChkPtrRtn_(pDstRGB);
  _ChkPtrRtn_(pLevelRGBData);
  const int* T = pLevelRGBData->adjuster.GetTable();
  if (!T) return E_POINTER;
  // The common curve has a single table in slot 0, passed three times so that each channel goes
  // through the same mapping.
  if (const uint16_t* nT = pLevelRGBData->narrow.Of(0, T))
    MapChannelTables(pSrcRGB, pDstRGB, rcSrc, rcDst, nSrcStride, nDstStride, nSrcChannels, nDstChannels, nT, nT, nT);
  else
    MapChannelTables(pSrcRGB, pDstRGB, rcSrc, rcDst, nSrcStride, nDstStride, nSrcChannels, nDstChannels, T, T, T);
  return S_OK;
}

HRESULT CToneLevelControl::ApplyToneMapping(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst,
                                            CToneLevelData* pLevelData) const {
  // Buffers and data are checked once here, before any stripe is started.
  _ChkPtrRtn_(pixelBufferSrc.pBuffer);
  _ChkPtrRtn_(pixelBufferDst.pBuffer);
  _ChkPtrRtn_(pLevelData);
  // On this thread too each buffer's rows go by its own stride: the source's
  // would step a destination with shorter rows past its end.
  return RunStripes<CToneLevelControl, CToneLevelData, true>(
      this, &CToneLevelControl::ApplyToneMapping_Acceleator_ROIProc, pixelBufferSrc, pixelBufferDst, pLevelData);
}

HRESULT CToneLevelControl::ApplyToneRGBMapping(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst,
                                               CToneLevelRGBData* pLevelRGBData) const {
  _ChkPtrRtn_(pixelBufferSrc.pBuffer);
  _ChkPtrRtn_(pixelBufferDst.pBuffer);
  _ChkPtrRtn_(pLevelRGBData);
  // The true argument is needed for the same reason as in ApplyToneMapping: source and destination
  // may have different strides.
  return RunStripes<CToneLevelControl, CToneLevelRGBData, true>(
      this, &CToneLevelControl::ApplyToneRGBMapping_Acceleator_ROIProc, pixelBufferSrc, pixelBufferDst, pLevelRGBData);
}
