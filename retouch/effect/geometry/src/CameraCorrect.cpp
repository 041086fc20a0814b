/*
 * Recolours pixels from a camera-profile grid laid over hue, saturation and value, and holds the
 * setting that owns that grid. Generate turns the setting's blacks and contrast into one value
 * curve kept in the effect data; the mapping reads that curve beside the grid, so it has to run
 * after generation. Apply checks its inputs once, picks the plain or the SSE4.1 stripe routine and
 * passes both tables on in a CameraCorrectParam. Each pixel goes from RGB to HSV, through the grid
 * and the curve, and back. The grid supplies the hue shift and saturation scale, the curve
 * supplies the new value.
 */
#include "retouch/effect/geometry/CameraCorrect.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "imaging/effect/StripeJob.h"
#include "imaging/effect/StripeLoop.h"
#include "imaging/common/FastHSV.h"
#include "imaging/common/RetouchAssert.h"
#include "retouch/common/RetouchModuleInfo.h"
#include "retouch/vocabulary/TaskInfo.h"

namespace {

// Hue is a circle of 36000 steps, so 36000 itself folds back to 0. Saturation and value lie on a
// straight scale whose top, 32640, is a legal result. That is why hue wraps below while the other
// two clamp.
constexpr int kHueRange = 36000;
constexpr int kSVRange = 32640;

const tagCameraCorrectSetting kNeutralCell = {0, 0, 0, 0, 1.0, 1.0};

}  // namespace

// --- The setting -------------------------------------------------------------

CCameraCorrectTable::CCameraCorrectTable() {
  // The other two constructors delegate here, so the ids that IsEqual, Update and Generate test
  // are set before anything is copied.
  eFunctionID = FUNCTION_SET_CAMERACORRECT;
  nSettingID = kSettingID;
  eEffectVersion = EFFECT_VERSION_LATEST;
}

// Takes its own copy of the caller's cells. A constructor cannot return CopyTable's result: if the
// copy is refused or memory runs out, the counts stay but pTable is null, which IsNoEffect treats
// as nothing to do.
CCameraCorrectTable::CCameraCorrectTable(const tagCameraCorrectTable& record, const CSettingInfo& info)
    : CCameraCorrectTable() {
  eEffectVersion = info.eEffectVersion;
  eContentType = info.eContentType;
  nHueDivisions = record.nHueDivisions;
  nSatDivisions = record.nSatDivisions;
  nValDivisions = record.nValDivisions;
  nBlacks = record.nBlacks;
  nContrast = record.nContrast;
  CopyTable(record.pTable, nHueDivisions, nSatDivisions, nValDivisions);
}

CCameraCorrectTable::CCameraCorrectTable(const CCameraCorrectTable* pCorrectTable) : CCameraCorrectTable() {
  // Only a null source leaves this version in place; otherwise the source's own replaces it two
  // lines down.
  eEffectVersion = EFFECT_VERSION_3;
  _ChkPtrRtnVoid_(pCorrectTable);
  eEffectVersion = pCorrectTable->eEffectVersion;
  eContentType = pCorrectTable->eContentType;
  nHueDivisions = pCorrectTable->nHueDivisions;
  nSatDivisions = pCorrectTable->nSatDivisions;
  nValDivisions = pCorrectTable->nValDivisions;
  nBlacks = pCorrectTable->nBlacks;
  nContrast = pCorrectTable->nContrast;
  CopyTable(pCorrectTable->pTable.get(), nHueDivisions, nSatDivisions, nValDivisions);
}

CBaseTaskInfo* CCameraCorrectTable::DeepCopy() const { return CopySetting(*this); }

// A setting without a table equals nothing, not even itself. Effect version and content type take
// no part in the comparison.
bool CCameraCorrectTable::IsEqual(const CBaseTaskInfo* pOther) const {
  _ChkPtrRtnEx_(pTable, false);
  // The id test keeps the down-cast safe; equal ids mean this class.
  if (!pOther || pOther->eFunctionID != eFunctionID || pOther->nSettingID != kSettingID ||
      pOther->eSettingClass != SETTING_CLASS_EFFECT)
    return false;
  const auto* o = static_cast<const CCameraCorrectTable*>(pOther);
  DebugMsg("[CCameraCorrectTable][IsEqual] memcmp start.");
  // The counts are compared before memcmp runs, so the byte length taken from this object also
  // fits the other table. Cells are compared as raw bytes, which makes 0.0 and -0.0 different.
  const bool bEqual = o->nHueDivisions == nHueDivisions && o->nSatDivisions == nSatDivisions &&
                      o->nValDivisions == nValDivisions && o->nBlacks == nBlacks && o->nContrast == nContrast &&
                      o->pTable &&
                      std::memcmp(o->pTable.get(), pTable.get(), size_t(CellCount()) * sizeof(pTable[0])) == 0;
  DebugMsg("[CCameraCorrectTable][IsEqual] memcmp end.");
  return bEqual;
}

HRESULT CCameraCorrectTable::GetTrTaskInfo(tagTaskInfo& taskInfo) {
  taskInfo.functionId = eFunctionID;
  taskInfo.effectVersion = eEffectVersion;
  tagCameraCorrectTable& r = taskInfo.cameracorrecttable;
  r.nHueDivisions = nHueDivisions;
  r.nSatDivisions = nSatDivisions;
  r.nValDivisions = nValDivisions;
  r.nBlacks = nBlacks;
  r.nContrast = nContrast;
  // The record only borrows the cells. This object keeps ownership, so the pointer dies with the
  // setting or as soon as its table is replaced.
  r.pTable = pTable.get();
  return S_OK;
}

// Takes over the values but leaves this object's effect version and content type alone. The id
// test must precede the cast, because the matching id is what shows pOther to be this class.
HRESULT CCameraCorrectTable::Update(const CBaseEffectSetting* pOther) {
  if (!pOther || pOther->nSettingID != kSettingID) return E_INVALIDARG;
  const auto* o = static_cast<const CCameraCorrectTable*>(pOther);
  nHueDivisions = o->nHueDivisions;
  nSatDivisions = o->nSatDivisions;
  nValDivisions = o->nValDivisions;
  nBlacks = o->nBlacks;
  nContrast = o->nContrast;
  return CopyTable(o->pTable.get(), nHueDivisions, nSatDivisions, nValDivisions);
}

HRESULT CCameraCorrectTable::CopyTable(const tagCameraCorrectSetting* tmpTable, int nHue, int nSat, int nVal) {
  // A null source is turned away before FreeTable, so the old cells survive it. The later refusals
  // come after the release and leave pTable null.
  _ChkPtrRtn_(tmpTable);
  FreeTable();
  if (nHue == 0 || nSat == 0 || nVal == 0) return E_FAIL;
  // Each count is bounded before it multiplies, so that no product wraps
  // (three counts near 2^21 make 2^64).
  if (nHue < 0 || nSat < 0 || nVal < 0 || nHue > kMaxCells || nSat > kMaxCells || nVal > kMaxCells)
    return E_INVALIDARG;
  const int64_t nHueSat = int64_t(nHue) * nSat;
  if (nHueSat > kMaxCells || nHueSat * nVal > kMaxCells) return E_INVALIDARG;
  const int64_t nCells = nHueSat * nVal;
  // The nothrow form yields null instead of an exception when memory is short, so the failure
  // reaches the caller as an HRESULT.
  pTable.reset(new (std::nothrow) tagCameraCorrectSetting[size_t(nCells)]);
  _ChkPtrRtnNoMemory_(pTable);
  for (int64_t i = 0; i < nCells; ++i) pTable[i] = kNeutralCell;
  std::copy(tmpTable, tmpTable + nCells, pTable.get());
  return S_OK;
}

HRESULT CCameraCorrectTable::FreeTable() {
  pTable.reset();
  return S_OK;
}

// --- The value curve ---------------------------------------------------------

bool CCameraCorrect::IsNoEffect(const CCameraCorrectTable& setting) const {
  // Catches a setting that was never filled. One with a single zero count falls to the next line,
  // because CopyTable allocates nothing for it.
  if (setting.nHueDivisions == 0 && setting.nSatDivisions == 0 && setting.nValDivisions == 0) return true;
  return !setting.pTable;
}

template <class TData>
HRESULT CCameraCorrect::Generate(CBaseEffectSetting* pSetting, CBaseEffectData* pEffectData) {
  _ChkPtrRtn_(pSetting);
  _ChkPtrRtn_(pEffectData);
  // The dynamic_cast proves that the data object is the TData variant whose adjusters are about to
  // be filled, and the setting id tested next is what makes the static_cast further down valid.
  auto* pCorrectData = dynamic_cast<TData*>(pEffectData);
  if (pSetting->nSettingID != CCameraCorrectTable::kSettingID || pEffectData->nSettingID != TData::kSettingID ||
      !pCorrectData)
    return E_INVALIDARG;
  const auto* pCorrectTable = static_cast<const CCameraCorrectTable*>(pSetting);
  _ChkPtrRtn_(pCorrectData->pValueMappingTable);
  // The three adjusters share the top value 32640, the same scale V has in m_fnApplyTable, where V
  // indexes the finished curve. Blacks and contrast must be set before the merge, which combines
  // the two curves.
  const int nChannelBoundary = kSVRange, eCMode = C1SPLINE_STRATEGY;
  _ChkHrRtn_(pCorrectData->mergedRGBAdjuster.SetBoundary( nChannelBoundary ));
  _ChkHrRtn_(pCorrectData->blackPointAdjuster.SetBoundary( nChannelBoundary ));
  _ChkHrRtn_(pCorrectData->blackPointAdjuster.SetCurveStrategy( eCMode ));
  _ChkHrRtn_(pCorrectData->blackPointAdjuster.SetBlackPoint( pCorrectTable->nBlacks ));
  _ChkHrRtn_(pCorrectData->contrastAdjuster.SetBoundary( nChannelBoundary ));
  _ChkHrRtn_(pCorrectData->contrastAdjuster.SetCurveStrategy( eCMode ));
  _ChkHrRtn_(pCorrectData->contrastAdjuster.SetContrast( pCorrectTable->nContrast ));
  // The type of pCorrectData selects the overload. The table is read out only afterwards, since
  // before the merge mergedRGBAdjuster does not reflect this setting's blacks and contrast.
  _ChkHrRtn_(m_fnMergeRGBAdjuster( pCorrectData ));
  int nBoundary = 0;
  return pCorrectData->mergedRGBAdjuster.GetMappingTable(pCorrectData->pValueMappingTable.get(), nBoundary);
}

// The template's body lives here and not in a header, so both data types are instantiated
// explicitly for callers in other source files to link against.
template HRESULT CCameraCorrect::Generate<CCameraCorrectData>(CBaseEffectSetting*, CBaseEffectData*);
template HRESULT CCameraCorrect::Generate<CCameraCorrectData9>(CBaseEffectSetting*, CBaseEffectData*);

HRESULT CCameraCorrect::GenerateEffectData(CBaseEffectSetting* pSetting, CBaseEffectData* pEffectData) {
  return Generate<CCameraCorrectData>(pSetting, pEffectData);
}

namespace {

// The merged curve starts from the black point's table, not from what an
// earlier generation left, and takes the contrast on top.
template <class TData>
HRESULT MergeValueCurve(TData* pCorrectData) {
  _ChkPtrRtn_(pCorrectData);
  HRESULT hr = pCorrectData->mergedRGBAdjuster.AddAdjuster(&pCorrectData->blackPointAdjuster, 0);
  if (hr < 0) {
    DebugMsg("[Assert] pCorrectData->mergedRGBAdjuster.AddAdjuster(&pCorrectData->blackPointAdjuster) , Error! hr=%x",
             static_cast<unsigned>(hr));
    return hr;
  }
  hr = pCorrectData->mergedRGBAdjuster.AddAdjuster(&pCorrectData->contrastAdjuster, 1);
  if (hr < 0) {
    DebugMsg("[Assert] pCorrectData->mergedRGBAdjuster.AddAdjuster(&pCorrectData->contrastAdjuster) , Error! hr=%x",
             static_cast<unsigned>(hr));
    return hr;
  }
  // Reached only with both curves added. A failure above returns first, and Generate then stops
  // before it reads a half-merged curve.
  pCorrectData->mergedRGBAdjuster.InitMappingStrategy();
  return S_OK;
}

}  // namespace

HRESULT CCameraCorrect::m_fnMergeRGBAdjuster(CCameraCorrectData* pCorrectData) {
  return MergeValueCurve(pCorrectData);
}

HRESULT CCameraCorrect::m_fnMergeRGBAdjuster(CCameraCorrectData9* pCorrectData) {
  return MergeValueCurve(pCorrectData);
}

// --- The mapping -------------------------------------------------------------

HRESULT CCameraCorrect::ApplyCameraCorrectMapping(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst,
                                                  const CCameraCorrectTable* pCorrectTable,
                                                  CCameraCorrectData* pCorrectData) const {
  _ChkPtrRtn_(pCorrectData);
  return Apply(pixelBufferSrc, pixelBufferDst, pCorrectTable, pCorrectData->pValueMappingTable.get());
}

HRESULT CCameraCorrect::Apply(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst,
                              const CCameraCorrectTable* pCorrectTable, const int32_t* pValueMappingTable) const {
  _ChkPtrRtn_(pixelBufferSrc.pBuffer);
  _ChkPtrRtn_(pixelBufferDst.pBuffer);
  _ChkPtrRtn_(pCorrectTable);
  _ChkPtrRtn_(pCorrectTable->pTable);
  _ChkPtrRtn_(pValueMappingTable);
  // Refused before any pixel is touched, not stripe by stripe.
  if (pCorrectTable->nHueDivisions < 1 || pCorrectTable->nSatDivisions < 1 || pCorrectTable->nValDivisions < 1)
    return E_INVALIDARG;
  // Holds borrowed pointers and lives on this stack frame, so it is valid for the stripes only
  // while RunStripes has not returned.
  const CameraCorrectParam param{pCorrectTable, pValueMappingTable};
  // The two routines do not promise identical pixels: the plain one truncates and passes over
  // identity cells, while the SSE4.1 one rounds to nearest and blends all eight cells.
  const bool bQuads = RetouchModuleInfo::UseSSE41();
  return RunStripes<CCameraCorrect, CameraCorrectParam>(
      this,
      bQuads ? &CCameraCorrect::ApplyCameraCorrectMapping_SSE41_Accelerator_ROIProc
             : &CCameraCorrect::ApplyCameraCorrectMapping_Accelerator_ROIProc,
      pixelBufferSrc, pixelBufferDst, &param);
}

HRESULT CCameraCorrect::ApplyCameraCorrectMapping_Accelerator_ROIProc(
    const PIXEL* pSrc, PIXEL* pDst, const CameraCorrectParam* pParam, const tagVxRECT& rcSrc, const tagVxRECT& rcDst,
    int nSrcStride, int nDstStride, int nSrcChannels, int nDstChannels) const {
  // The counts are checked before the divisions below depend on them. With 90 hue, 30 saturation
  // and 16 value divisions the grid steps become 400, 1088 and 2040.
  _ChkHrRtn_(CheckStripe(pSrc, pDst, pParam));
  const CCameraCorrectTable* pCorrectTable = pParam->pCorrectTable;
  return MapStripe(pSrc, pDst, *pParam, rcSrc, rcDst, nSrcStride, nDstStride, nSrcChannels, nDstChannels,
                   double(kHueRange) / pCorrectTable->nHueDivisions, double(kSVRange) / pCorrectTable->nSatDivisions,
                   double(kSVRange) / pCorrectTable->nValDivisions,
                   "m_fnApplyTable(H,S,V,pCorrectTable, pValueMappingTable,dHueLevel,dSatLevel,dValLevel)");
}

// Shared by both stripe routines. The curve pointer is not tested here: m_fnApplyTable does that
// for the plain form, and the SSE4.1 routine does it for itself.
HRESULT CCameraCorrect::CheckStripe(const PIXEL* pSrc, const PIXEL* pDst, const CameraCorrectParam* pParam) {
  _ChkPtrRtn_(pParam);
  const CCameraCorrectTable* pCorrectTable = pParam->pCorrectTable;
  _ChkPtrRtn_(pCorrectTable);
  _ChkPtrRtn_(pCorrectTable->pTable);
  _ChkPtrRtn_(pSrc);
  _ChkPtrRtn_(pDst);
  if (pCorrectTable->nHueDivisions < 1 || pCorrectTable->nSatDivisions < 1 || pCorrectTable->nValDivisions < 1)
    return E_INVALIDARG;
  return S_OK;
}

// Serves whole stripes of the plain form and the row tails of the SSE4.1 form. The grid steps are
// arguments because that form derives them in single precision, and its tails must use the same
// steps as the pixels beside them.
HRESULT CCameraCorrect::MapStripe(const PIXEL* pSrc, PIXEL* pDst, const CameraCorrectParam& param,
                                  const tagVxRECT& rcSrc, const tagVxRECT& rcDst, int nSrcStride, int nDstStride,
                                  int nSrcChannels, int nDstChannels, double dHueLevel, double dSatLevel,
                                  double dValLevel, const char* szApplyTable) const {
  const CCameraCorrectTable* pCorrectTable = param.pCorrectTable;
  const int32_t* pValueMappingTable = param.pValueMappingTable;
  return ForEachStripePixel(pSrc, pDst, rcSrc, rcDst, nSrcStride, nDstStride, nSrcChannels, nDstChannels,
                            [&](const PIXEL* s, PIXEL* d) -> HRESULT {
                              uint32_t h = 0, sat = 0, val = 0;
                              FastRGB48toHSV(s[2], s[1], s[0], h, sat, val);
                              // A grey has no hue, so pinning it to 0 makes greys of the same
                              // value read the same cells whatever the conversion left in h.
                              int H = sat == 0 ? 0 : int(h), S = int(sat), V = int(val);
                              const HRESULT hr = m_fnApplyTable(H, S, V, pCorrectTable, pValueMappingTable,
                                                                dHueLevel, dSatLevel, dValLevel);
                              if (hr < 0) {
                                DebugMsg("[Assert] %s , Error! hr=%x", szApplyTable, static_cast<unsigned>(hr));
                                return hr;
                              }
                              PIXEL r, g, b;
                              FastHSVtoRGB48(uint32_t(H), uint32_t(S), uint32_t(V), r, g, b);
                              // Pixels are stored blue, green, red. Only three elements are
                              // written, so a fourth channel in the destination keeps what it
                              // held.
                              d[0] = b, d[1] = g, d[2] = r;
                              return S_OK;
                            });
}

HRESULT CCameraCorrect::m_fnGetMap(int nHue, int nSat, int nVal, int h, int s, int v,
                                   const CCameraCorrectTable* pCorrectTable, CameraProfileMap& map) const {
  _ChkPtrRtn_(pCorrectTable);
  _ChkPtrRtn_(pCorrectTable->pTable);
  // Value varies fastest, then saturation, then hue. With nSat = 30 and nVal = 16, cell (2, 3, 5)
  // is (2 * 30 + 3) * 16 + 5 = 1013. The cast keeps the product in 64 bits.
  const tagCameraCorrectSetting& cell = pCorrectTable->pTable[(int64_t(h) * nSat + s) * nVal + v];
  (void)nHue;
  map.nHueShift = cell.nHueShift;
  map.dSatScale = cell.dSatScale;
  map.dValScale = cell.dValScale;
  return S_OK;
}

void CCameraCorrect::m_fnInterpolate(const CameraProfileMap& a, const CameraProfileMap& b, double wa, double wb,
                                     CameraProfileMap& result) const {
  // An identity side is ignored instead of blended, so its neighbour counts in full. If a is
  // identity and b shifts by 100 at weight 0.25, the result is 100, not 25. Two real cells
  // shifting 100 and 200 at 0.75 and 0.25 give 125.
  if (a.IsIdentity()) {
    result = b;
  } else if (b.IsIdentity()) {
    result = a;
  } else {
    result.nHueShift = int(a.nHueShift * wa + b.nHueShift * wb);
    result.dSatScale = a.dSatScale * wa + b.dSatScale * wb;
    result.dValScale = wa * a.dValScale + wb * b.dValScale;
  }
}

namespace {

// The two grid corners around q along an axis of n points, the upper held
// at the last point.
void Corners(double q, int n, int& lo, int& hi) {
  // For n = 30, q = 12.4 gives corners 12 and 13. Full scale gives q = 30, which has no cell, so
  // both corners become 29. Needs n of at least 1 and q not negative.
  const int t = int(q);
  lo = t < n ? t : n - 1;
  hi = std::min(lo + 1, n - 1);
}

}  // namespace

// Folds the eight cells around a colour along value, then saturation, then hue, and overwrites H,
// S and V. On entry V must lie inside the curve table, which it indexes unclamped, and H and S
// must not be negative, since cell indexes are derived from them.
HRESULT CCameraCorrect::m_fnApplyTable(int& H, int& S, int& V, const CCameraCorrectTable* pCorrectTable,
                                       const int32_t* pValueMappingTable, double dHueLevel, double dSatLevel,
                                       double dValLevel) const {
  _ChkPtrRtn_(pCorrectTable);
  _ChkPtrRtn_(pCorrectTable->pTable);
  _ChkPtrRtn_(pValueMappingTable);
  const int nHue = pCorrectTable->nHueDivisions, nSat = pCorrectTable->nSatDivisions,
            nVal = pCorrectTable->nValDivisions;
  if (nHue < 1 || nSat < 1 || nVal < 1 || dHueLevel == 0.0 || dSatLevel == 0.0 || dValLevel == 0.0)
    return E_INVALIDARG;
  // Hue has no last point: the upper corner of the last cell is cell 0. With 90 divisions, H =
  // 35900 lies between cells 89 and 0, at fh = 0.75.
  const int hLo = int(H / dHueLevel) % nHue, hHi = (hLo + 1) % nHue;
  int sLo, sHi, vLo, vHi;
  Corners(S / dSatLevel, nSat, sLo, sHi);
  Corners(V / dValLevel, nVal, vLo, vHi);
  CameraProfileMap cell[2][2][2];
  const int hs[2] = {hLo, hHi}, ss[2] = {sLo, sHi}, vs[2] = {vLo, vHi};
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j)
      for (int k = 0; k < 2; ++k) _ChkHrRtn_(m_fnGetMap(nHue, nSat, nVal, hs[i], ss[j], vs[k], pCorrectTable, cell[i][j][k]));
  const double fv = (V - vLo * dValLevel) / dValLevel;
  // With a step of 1088, S = 13600 has sLo = 12 and fs = 0.5. At S = 32640 with 30 points fs
  // reaches 1, but both corners are then the same cell, so the weight changes nothing.
  const double fs = (S - sLo * dSatLevel) / dSatLevel;
  CameraProfileMap byValue[2][2], bySat[2];
  // Eight cells become four, then two. The order is part of the result: because identity cells
  // drop out of each blend, folding the axes in another order could give other numbers.
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 2; ++j) m_fnInterpolate(cell[i][j][0], cell[i][j][1], 1 - fv, fv, byValue[i][j]);
    m_fnInterpolate(byValue[i][0], byValue[i][1], 1 - fs, fs, bySat[i]);
  }
  const CameraProfileMap &b0 = bySat[0], &b1 = bySat[1];
  int nHueShift;
  double dSatScale;
  // The identity rule of m_fnInterpolate again, written out for the two quantities still needed,
  // the hue shift and the saturation scale.
  if (b0.IsIdentity()) {
    nHueShift = b1.nHueShift, dSatScale = b1.dSatScale;
  } else if (b1.IsIdentity()) {
    nHueShift = b0.nHueShift, dSatScale = b0.dSatScale;
  } else {
    const double fh = (H - hLo * dHueLevel) / dHueLevel;
    nHueShift = int(b0.nHueShift * (1 - fh) + b1.nHueShift * fh);
    dSatScale = (1 - fh) * b0.dSatScale + fh * b1.dSatScale;
  }
  H += nHueShift;
  S = int(S * dSatScale);
  // The curve replaces V only now, because the cells and weights above were chosen from the
  // original value.
  V = pValueMappingTable[V];
  // One turn is added before the remainder, since % keeps the sign of a negative number: H = 100
  // shifted by -300 gives -200, then 35800. This covers sums down to one full turn below zero.
  if (H < 0) H += kHueRange;
  H %= kHueRange;
  // A scale above 1 can pass the top: 30000 scaled by 1.2 is about 36000 and is held at 32640.
  S = std::clamp(S, 0, kSVRange);
  V = std::clamp(V, 0, kSVRange);
  return S_OK;
}
