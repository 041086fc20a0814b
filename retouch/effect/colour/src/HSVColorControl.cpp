/*
 * Adjusts colour in HSV by eight hue bands plus a vibrancy slider, and also offers a plain hue
 * turn and a row copy. GenerateEffectData turns a setting into curves and a hue map held in the
 * effect data; the device variant mostly sets control points only. ApplyHSVMapping picks a routine
 * by precision and CPU and runs it in stripes, taking each pixel from RGB to HSV, through the
 * flagged steps and back. Weight tables belong to the control and are built in its constructor.
 * Generation has to finish before a pass uses the same data.
 */
#include "retouch/effect/colour/HSVColorControl.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <vector>

#include "platform/HostInfo.h"
#include "retouch/effect/colour/BWSetting.h"
#include "retouch/effect/colour/HSVMaskSetting.h"
#include "retouch/effect/colour/HueShiftSetting.h"
#include "imaging/common/FastHSV.h"
#include "retouch/vocabulary/TaskInfo.h"
#include "retouch/effect/colour/ColourSettingFields.h"
#include "imaging/effect/StripeJob.h"
#include "imaging/effect/StripeLoop.h"
#include "imaging/common/RGBColorContext.h"
#include "imaging/common/RetouchAssert.h"
#include "retouch/common/RetouchModuleInfo.h"
#include "ocl/OclBuffer.h"

namespace {

// Saturation and value both run from 0 to kMax, and both index the curve tables directly.
constexpr int kMax = 32640;
// One hue step is a hundredth of a degree; valid hues are 0 to 35999.
constexpr int kHueTurn = 36000;

// Band centres and the width of the segment that starts at each.
constexpr int kCentre[Hue_COLOR_COUNT] = {0, 3000, 5500, 9500, 16000, 23000, 27500, 33000};
// Has to stay in step with kCentre: 9500 + 6500 = 16000 is the next centre, and 33000 + 3000
// closes the turn.
constexpr int kWidth[Hue_COLOR_COUNT] = {3000, 2500, 4000, 6500, 7000, 4500, 5500, 3000};
// Magenta's weight falls to 0 at 35999, one short of the turn.
constexpr int kLastLowerWidth = 2999;
constexpr int kLastTop = 35999;

// previous centre, centre, next centre, rising, falling, shift -, shift +
constexpr int s_nHueRangeTable[Hue_COLOR_COUNT][7] = {
    {-3000, 0, 3000, 3000, 3000, 3000, 3000},        {0, 3000, 5500, 3000, 2500, 3000, 3000},
    {3000, 5500, 9500, 2500, 4000, 3000, 3600},      {5500, 9500, 16000, 4000, 6500, 3600, 5850},
    {9500, 16000, 23000, 6500, 7000, 5850, 6300},    {16000, 23000, 27500, 7000, 4500, 6300, 4000},
    {23000, 27500, 33000, 4500, 5500, 4050, 4950},   {27500, 33000, 35999, 5500, 2999, 4950, 2999},
};

int RoundHalfUp(double x) { return static_cast<int>(x + 0.5); }
int ClampLevel(int x) { return x < 0 ? 0 : (x > kMax ? kMax : x); }
// Fixed-point weights are brought back half up with an arithmetic shift.
int BackTen(int x) { return (x + 512) >> 10; }

// Segment of hue h: its lower band; -1 outside the turn.
int Segment(int h) {
  if (h < 0 || h > kLastTop) return -1;
  // The first centre is 0, so the search ends at band 0 at the latest. Hue 7000 stops at band 2,
  // whose centre is 5500.
  int b = Hue_COLOR_COUNT - 1;
  while (h < kCentre[b]) --b;
  return b;
}

// A curve through (x, y) pairs, rounded; bFill: its host table as well, else
// only its control points (the device fills its table from them).
HRESULT SetCurve(CBasicAdjuster* pAdjuster, std::initializer_list<double> xy, bool bFill = true) {
  _ChkPtrRtn_(pAdjuster);
  // Room for eight points, and the list must hold an even number of values, because the loop steps
  // by two and reads a pair each time. The longest list used here has five points.
  int x[8], y[8], n = 0;
  for (auto it = xy.begin(); it != xy.end(); it += 2, ++n) {
    x[n] = RoundHalfUp(*it);
    y[n] = RoundHalfUp(*(it + 1));
  }
  return bFill ? pAdjuster->SetPivotPoint(x, y, n) : pAdjuster->SetPivotPoint_OCL(x, y, n);
}

// A copied table takes the control points it was made from (none for the
// identity), so that every curve's points describe its table.
void CopyCurve(const CBasicAdjuster* pFrom, CBasicAdjuster* pTo) {
  // A missing curve or table makes the copy a silent no-op, and a curve is never copied onto
  // itself.
  if (!pFrom || !pTo || !pFrom->GetTable() || !pTo->GetTable() || pFrom == pTo) return;
  std::vector<int> x, y;
  if (pFrom->GetControlPoints(x, y) == S_OK && !x.empty())
    pTo->SetPivotPoint_OCL(x.data(), y.data(), static_cast<int>(x.size()));
  else
    pTo->ResetMappingTable();
  // Copied last, so that the table ends up equal to the source whatever the calls above left in
  // it. Both tables must hold kCurveEntries values.
  std::memcpy(const_cast<int*>(pTo->GetTable()), pFrom->GetTable(), CHSVData::kCurveEntries * sizeof(int));
}

// The curves of one band of each adjuster, by slider value v; bFill as for
// SetCurve.
HRESULT SaturationBand(ColorAdjuster& a, int b, double v, bool bFill) {
  HRESULT hr;
  if (v >= 0) {
    // The middle point moves left and up together. At v = 100 the low curve passes through (9792,
    // 24480) and the high one through (11424, 19584), so bright pixels get the gentler boost once
    // the two are blended by value.
    hr = SetCurve(a.pCurveLow[b], {0, 0, 13056 - 32.64 * v, 13056 + 114.24 * v, 32640, 32640}, bFill);
    hr |= SetCurve(a.pCurveHigh[b], {0, 0, 13056 - 16.32 * v, 13056 + 65.28 * v, 32640, 32640}, bFill);
    // With the cross curve back at the identity, raising saturation leaves value alone; a cross
    // curve left over from a negative slider would keep darkening.
    hr |= a.pCurveCross[b] ? a.pCurveCross[b]->ResetMappingTable() : E_POINTER;
  } else {
    // Only the end point drops, reaching 0 at v = -100, where the curve is flat and the band loses
    // its saturation. Low and high are the same here, so the blend by value makes no difference.
    hr = SetCurve(a.pCurveLow[b], {0, 0, 32640, 32640 + 326.4 * v}, bFill);
    hr |= SetCurve(a.pCurveHigh[b], {0, 0, 32640, 32640 + 326.4 * v}, bFill);
    // Lowering saturation also lowers value: at v = -100 the points are (19584, 9792) and (32640,
    // 26112).
    hr |= SetCurve(a.pCurveCross[b], {0, 0, 16320 - 32.64 * v, 16320 + 65.28 * v, 32640, 32640 + 65.28 * v},
                   bFill);
  }
  return hr;
}

HRESULT ValueBand(ColorAdjuster& a, int b, double v, bool bFill) {
  HRESULT hr;
  if (v >= 0) {
    // Only the low and cross curves are set, as the luminance steps read no high curve. At v = 100
    // value 13056 rises to 26112, while the cross curve's point at (26112, 6528) pulls saturation
    // down.
    hr = SetCurve(a.pCurveLow[b], {0, 0, 1632, 1632 + 8.16 * v, 13056, 13056 + 130.56 * v, 32640, 32640}, bFill);
    if (hr == S_OK)
      hr = SetCurve(a.pCurveCross[b], {0, 0, 16320 + 97.92 * v, 16320 - 97.92 * v, 32640, 32640}, bFill);
  } else {
    // The signs turn round for darkening: at v = -100 the value curve passes through (26112,
    // 6528), and the cross curve through (9792, 22848), which raises saturation.
    hr = SetCurve(a.pCurveLow[b], {0, 0, 1632, 1632 + 9.792 * v, 16320 - 97.92 * v, 16320 + 97.92 * v, 32640, 32640},
                  bFill);
    if (hr == S_OK)
      hr = SetCurve(a.pCurveCross[b], {0, 0, 16320 + 65.28 * v, 16320 - 65.28 * v, 32640, 32640}, bFill);
  }
  return hr;
}

// Each band whose slider changed; a band whose curves failed keeps its old
// slider, so the next generation tries it again.
HRESULT UpdateBands(const int* pnColorTable, ColorAdjuster& a, bool bFill,
                    HRESULT (*pfnBand)(ColorAdjuster&, int, double, bool)) {
  _ChkPtrRtn_(pnColorTable);
  for (int b = 0; b < Hue_COLOR_COUNT; ++b) {
    // The remembered slider does not say whether the host table was filled. Data whose curves were
    // set for the device is therefore not refilled by a host generation with the same sliders, so
    // keep one data object on one path.
    if (pnColorTable[b] == a.nLastValue[b]) continue;
    const HRESULT hr = pfnBand(a, b, pnColorTable[b], bFill);
    if (hr != S_OK) return hr;
    a.nLastValue[b] = pnColorTable[b];
  }
  return S_OK;
}

// The vibrancy curves of the first band of each group, by vibrancy v.
HRESULT VibrancyRedOrange(CBasicAdjuster* p, double v, bool bFill) {
  // Raising works on high saturations only: at v = 100 level 24480 goes to 29376. Lowering pulls
  // the whole range down, with 24480 going to 6528 and 32640 to 19584 at v = -100, so vibrancy
  // does not take a full colour to grey.
  return v >= 0 ? SetCurve(p, {0, 0, 22195, 22195.2 + 48.96 * v, 24480, 24480 + 48.96 * v, 32640, 32640}, bFill)
                : SetCurve(p, {0, 0, 11424, 11424 + 97.92 * v, 16320, 16320 + 130.56 * v, 24480, 24480 + 179.52 * v,
                               32640, 32640 + 130.56 * v},
                           bFill);
}
HRESULT VibrancyGeneral(CBasicAdjuster* p, double v, bool bFill) {
  // The same points as the low curve of a positive saturation slider: (9792, 24480) at v = 100.
  return SetCurve(p, {0, 0, 13056 - 32.64 * v, 13056 + 114.24 * v, 32640, 32640}, bFill);
}
HRESULT VibrancyMagenta(CBasicAdjuster* p, double v, bool bFill) {
  // Gentler than the general curve: at v = 100 level 14688 gains 1632 and 17952 gains 4896.
  return SetCurve(p, {0, 0, 14688, 14688 + 16.32 * v, 17952, 17952 + 48.96 * v, 32640, 32640}, bFill);
}
HRESULT VibrancyHigh(CBasicAdjuster* p, double v, bool bFill) {
  return SetCurve(p, {0, 0, 13056 - 16.32 * v, 13056 + 65.28 * v, 32640, 32640}, bFill);
}
HRESULT VibrancyCross(CBasicAdjuster* p, double v, bool bFill) {
  // Used for negative vibrancy only, where it darkens: at v = -100 the middle value 16320 drops to
  // 11424.
  return SetCurve(p, {0, 0, 16320, 16320 + 48.96 * v, 32640, 32640}, bFill);
}

const int* AdjusterTable(CBasicAdjuster* const* p, int b) { return p[b]->GetTable(); }

}  // namespace

// ---- setting ----

CHSVSetting::CHSVSetting() {
  eFunctionID = FUNCTION_SET_HSLCOLOR;
  nSettingID = kSettingID;
  eEffectVersion = EFFECT_VERSION_3;
}

CHSVSetting::CHSVSetting(const tagHSLColorSetting& setting) : CHSVSetting() { TakeRecord(*this, setting); }

// The ids are copied before the values because Update looks only at the source's id. A null source
// leaves an object that did not go through the default constructor's assignments.
CHSVSetting::CHSVSetting(const CHSVSetting* pHSVSetting) {
  _ChkPtrRtnVoid_(pHSVSetting);
  eFunctionID = pHSVSetting->eFunctionID;
  nSettingID = pHSVSetting->nSettingID;
  eEffectVersion = pHSVSetting->eEffectVersion;
  Update(pHSVSetting);
}

// The caller owns the copy. An object whose id was changed gives null instead of a copy.
CBaseTaskInfo* CHSVSetting::DeepCopy() const { return nSettingID == kSettingID ? new CHSVSetting(this) : nullptr; }

bool CHSVSetting::IsEqual(const CBaseTaskInfo* pOther) const {
  // The id is what makes the downcast below valid, so it has to be tested first. The effect
  // version takes no part in the comparison made here.
  if (!pOther || pOther->nSettingID != kSettingID) return false;
  const auto* o = static_cast<const CHSVSetting*>(pOther);
  return o->eFunctionID == eFunctionID && SameValues(*this, *o);
}

HRESULT CHSVSetting::Update(const CBaseEffectSetting* pOther) {
  // Null and foreign settings are refused before the downcast, and the values then stay as they
  // were.
  if (!pOther || pOther->nSettingID != kSettingID) return E_INVALIDARG;
  CopyValues(*this, *static_cast<const CHSVSetting*>(pOther));
  return S_OK;
}

HRESULT CHSVSetting::GetTrTaskInfo(tagTaskInfo& taskInfo) {
  taskInfo.functionId = eFunctionID;
  taskInfo.effectVersion = eEffectVersion;
  PutRecord(*this, taskInfo.tagHSLColorSetting);
  return S_OK;
}

// ---- effect data ----

CHSVData::CHSVData() {
  nSettingID = CHSVSetting::kSettingID;
  hueAdjuster.SetBoundary(kHueTurn);
  // Each adjuster gets a block of its own; a failed allocation goes unreported here and shows up
  // when InitEffectData checks the curves.
  Bind(satAdjuster, 0);
  Bind(valueAdjuster, 1);
  Bind(vibrancyAdjuster, 2);
}

CHSVData::~CHSVData() {
  ReleaseOclCurves();
  if (pOclHueMap) clReleaseMemObject(static_cast<cl_mem>(pOclHueMap));
}

// Handles are set to null after release, so a second call, as from the destructor, does not
// release them twice.
void CHSVData::ReleaseOclCurves() {
  for (auto& row : pOclCurves)
    for (void*& m : row) {
      if (m) clReleaseMemObject(static_cast<cl_mem>(m));
      m = nullptr;
    }
}

HRESULT CHSVData::InitEffectData_OCL() {
  if (m_bOclInit) return S_OK;
  // The host curves are checked first, so device buffers are not created for data that could not
  // be used anyway.
  const HRESULT hr = InitEffectData();
  if (hr < 0) {
    DebugMsg("[Assert] InitEffectData() , Error! hr=%x", static_cast<unsigned>(hr));
    return hr;
  }
  ReleaseOclCurves();
  // All or nothing: if one buffer cannot be created, the ones that were are released and
  // m_bOclInit stays false, so the next call starts afresh. Each buffer holds one curve table for
  // every band.
  bool bAll = true;
  for (auto& row : pOclCurves)
    for (void*& m : row) {
      m = ocl::oclBuf::create(static_cast<int32_t*>(nullptr), Hue_COLOR_COUNT * kCurveEntries, CL_MEM_READ_WRITE);
      bAll = bAll && m;
    }
  if (!bAll) {
    ReleaseOclCurves();
    return E_FAIL;
  }
  m_bOclInit = true;
  return S_OK;
}

void CHSVData::Bind(ColorAdjuster& adjuster, int nBlock) {
  m_pnBlock[nBlock].reset(new (std::nothrow) int[kBlockEntries]);
  // The curves of this block stay null, which is how InitEffectData learns of the failure.
  if (!m_pnBlock[nBlock]) return;
  CBasicAdjuster** curves[3] = {adjuster.pCurveLow, adjuster.pCurveHigh, adjuster.pCurveCross};
  for (int k = 0; k < 3; ++k)
    for (int b = 0; b < Hue_COLOR_COUNT; ++b) {
      // A band's low, high and cross tables lie next to each other, and the bands follow at
      // kBandEntries. The high table of band 2 starts at 2 * kBandEntries + kCurveEntries. The
      // curve works on this memory directly, so the block has to live as long as the curve is
      // used.
      int* pTable = m_pnBlock[nBlock].get() + b * kBandEntries + k * kCurveEntries;
      m_pCurves[nBlock][k][b].reset(new (std::nothrow)
                                        CBasicAdjuster(pTable, kCurveEntries, CARDINAL_STRATEGY, 0));
      curves[k][b] = m_pCurves[nBlock][k][b].get();
    }
}

// True only while each curve still reads from its own slot of the block, so that code can reach a
// table from the block's start by offset alone. A curve that has moved to other memory makes that
// addressing wrong.
bool CHSVData::CurvesInBlocks() const {
  for (int n = 0; n < 3; ++n) {
    if (!m_pnBlock[n]) return false;
    for (int k = 0; k < 3; ++k)
      for (int b = 0; b < Hue_COLOR_COUNT; ++b)
        if (!m_pCurves[n][k][b] ||
            m_pCurves[n][k][b]->GetTable() != m_pnBlock[n].get() + b * kBandEntries + k * kCurveEntries)
          return false;
  }
  return true;
}

HRESULT CHSVData::InitEffectData() {
  // Allocates nothing: the constructor has made the curves, and this only reports whether one is
  // missing. Passes and generation call it before they dereference a curve.
  for (const auto& block : m_pCurves)
    for (const auto& set : block)
      for (const auto& p : set) _ChkPtrRtnNoMemory_(p);
  return S_OK;
}

// ---- effect ----

CHSVColorControl::CHSVColorControl() : CBaseEffect(1, 1) {
  // Allocation failures leave null pointers instead of throwing. The constructor does not report
  // them; CheckTables does, once a pass needs the tables.
  m_pColorContext = new (std::nothrow) CSRGBColorContext(GAMMA_LINEAR);
  m_nBWSaturationWeightTable = new (std::nothrow) int[kWeightEntries];
  m_nBWSkinSaturationWeightTable = new (std::nothrow) int[kWeightEntries];
  m_nSaturationWeightTable = new (std::nothrow) int[kWeightEntries];
  m_nValueWeightTable = new (std::nothrow) int[kWeightEntries];
  m_fSaturationPowTable = new (std::nothrow) float[kPowRows * kPowColumns];
  m_dSaturationWeightTable = new (std::nothrow) double[kWeightEntries];
  m_dValueWeightTable = new (std::nothrow) double[kWeightEntries];
  m_nHueBandTable = new (std::nothrow) int[kHueBandEntries];
  m_fnGenerateWeightTable();
  m_fnGenerateMaskAdjusters();
}

CHSVColorControl::~CHSVColorControl() {
  delete m_pColorContext;
  delete[] m_nBWSaturationWeightTable;
  delete[] m_nBWSkinSaturationWeightTable;
  delete[] m_nSaturationWeightTable;
  delete[] m_nValueWeightTable;
  delete[] m_fSaturationPowTable;
  delete[] m_dSaturationWeightTable;
  delete[] m_dValueWeightTable;
  delete[] m_nHueBandTable;
  for (void* m : {m_pOclSaturationWeightTable, m_pOclValueWeightTable})
    if (m) clReleaseMemObject(static_cast<cl_mem>(m));
}

HRESULT CHSVColorControl::m_fnGenerateWeightTable() {
  _ChkPtrRtn_(m_nSaturationWeightTable);
  _ChkPtrRtn_(m_nBWSaturationWeightTable);
  _ChkPtrRtn_(m_nBWSkinSaturationWeightTable);
  _ChkPtrRtn_(m_nValueWeightTable);
  _ChkPtrRtn_(m_fSaturationPowTable);
  _ChkPtrRtn_(m_dSaturationWeightTable);
  _ChkPtrRtn_(m_dValueWeightTable);
  // One scratch curve serves all the tables; each fill replaces its points and reads the result at
  // once.
  CBasicAdjuster curve(CARDINAL_STRATEGY, 0);
  _ChkHrRtn_(curve.SetBoundary(kMax));
  auto fill = [&](std::initializer_list<double> xy, int* pn, double* pd) -> HRESULT {
    _ChkHrRtn_(SetCurve(&curve, xy));
    const int* t = curve.GetTable();
    for (int i = 0; i < kWeightEntries; ++i) {
      // Weights are fixed point with 1024 for one: at level 13056 the first curve below stands at
      // 24480, so the weight is 0.75, stored as 768.
      pn[i] = RoundHalfUp(t[i] / static_cast<double>(kMax) * 1024.0);
      if (pd) pd[i] = t[i] / static_cast<double>(kMax);
    }
    return S_OK;
  };
  // How strongly the luminance step may move value, by the pixel's saturation. It starts at 0, so
  // a pixel without saturation keeps its value, and colours near grey change little.
  _ChkHrRtn_(fill({0, 0, 816, 816, 13056, 24480, 32640, 32640}, m_nSaturationWeightTable, m_dSaturationWeightTable));
  // No double table is passed for the two weight tables of the black-and-white side, so only the
  // fixed-point form is filled.
  _ChkHrRtn_(fill({0, 0, 9792, 3264, 19584, 24480, 32640, 32640}, m_nBWSaturationWeightTable, nullptr));
  _ChkHrRtn_(fill({0, 0, 9792, 6528, 19584, 24480, 32640, 32640}, m_nBWSkinSaturationWeightTable, nullptr));
  _ChkHrRtn_(fill({0, 0, 8160, 3264, 16320, 16320, 24480, 29376, 32640, 32640}, m_nValueWeightTable,
                  m_dValueWeightTable));
  for (int i = 0; i < kPowRows; ++i) {
    // The exponent falls from 1.7 in row 0 to 1.0 in row 16, one row for each sixteenth of the
    // value range. A column j stands for the fraction j / 4096.
    const float p = (static_cast<float>(i) * -0.0625f + 1.0f) * 0.7f + 1.0f;
    for (int j = 0; j < kPowColumns; ++j)
      m_fSaturationPowTable[i * kPowColumns + j] = std::pow(static_cast<float>(j) * 0.000244140625f, p);
  }
  if (m_nHueBandTable) {
    for (int h = 0; h < kHueBandEntries; ++h) {
      HUE_COLOR_DEF b1 = Hue_Red, b2 = Hue_Red;
      int w1 = 0, w2 = 0;
      // A hue outside the turn gets zero weights, so looking it up changes nothing.
      if (GetHueWeight_INT(h, b1, b2, w1, w2) != S_OK) b1 = Hue_Red, w1 = w2 = 0;
      // Packs the lower band into bits 0 to 2, its weight into bits 3 to 13 and the upper weight
      // from bit 14; eleven bits are needed because a weight can be 1024 itself. Hue 1500 gives
      // band 0 with 512 and 512, so 4096 + 8388608 = 8392704. The upper band is not stored, being
      // the next one round the turn.
      m_nHueBandTable[h] = static_cast<int>(b1) | w1 << 3 | w2 << 14;
    }
  }
  return S_OK;
}

// Only what the chosen precision needs is asked for. The double path computes its powers with
// std::pow, so it can run without the power table.
HRESULT CHSVColorControl::CheckTables(bool bFixedPoint) const {
  if (bFixedPoint) {
    _ChkPtrRtn_(m_nSaturationWeightTable);
    _ChkPtrRtn_(m_nValueWeightTable);
    _ChkPtrRtn_(m_fSaturationPowTable);
    _ChkPtrRtn_(m_nHueBandTable);
  } else {
    _ChkPtrRtn_(m_dSaturationWeightTable);
    _ChkPtrRtn_(m_dValueWeightTable);
  }
  return S_OK;
}

HRESULT CHSVColorControl::GenerateEffectData(CBaseEffectSetting* pSetting, CBaseEffectData* pEffectData) {
  DebugMsg("[CHSVColorControl] GenerateEffectData start");
  _ChkPtrRtn_(pSetting);
  _ChkPtrRtn_(pEffectData);
  HRESULT hr = E_INVALIDARG;
  switch (pSetting->nSettingID) {
    case CHSVSetting::kSettingID:
      // The setting's id selects the branch and the data's id must match it, since both are cast
      // without a further check. A mismatch or an unknown id returns E_INVALIDARG.
      if (pEffectData->nSettingID == CHSVSetting::kSettingID)
        hr = m_fnGenerateHSVData(static_cast<CHSVSetting*>(pSetting), static_cast<CHSVData*>(pEffectData));
      break;
    case 6: case 10: case 25: case 49: case 51:
      hr = GenerateBWEffectData(pSetting, pEffectData);
      break;
    case 43:
      if (pEffectData->nSettingID == 43)
        hr = m_fnGenerateHSVMaskData(static_cast<CHSVMaskSetting*>(pSetting),
                                     static_cast<CHSVMaskData*>(pEffectData));
      break;
    default:
      break;
  }
  DebugMsg("[CHSVColorControl] GenerateEffectData end");
  return hr;
}

HRESULT CHSVColorControl::GenerateEffectData_OCL(CBaseEffectSetting* pSetting, CBaseEffectData* pEffectData) {
  DebugMsg("[CHSVColorControl] GenerateEffectData start");
  _ChkPtrRtn_(pSetting);
  _ChkPtrRtn_(pEffectData);
  HRESULT hr = E_INVALIDARG;
  switch (pSetting->nSettingID) {
    // Only this setting has a device generation of its own here; the other branches call the same
    // functions as the host variant.
    case CHSVSetting::kSettingID:
      if (pEffectData->nSettingID == CHSVSetting::kSettingID)
        hr = m_fnGenerateHSVData_OCL(static_cast<CHSVSetting*>(pSetting), static_cast<CHSVData*>(pEffectData));
      break;
    // The mixer's device pass reads the band tables the host builds.
    case CBWSetting::kSettingID:
    case CTintSetting::kSettingID:
      hr = GenerateBWEffectData(pSetting, pEffectData);
      break;
    case 25:
      hr = GenerateBWEffectData(pSetting, pEffectData);
      break;
    // The masked HSL's hue maps are read on the host by either pass.
    case CHSVMaskSetting::kSettingID:
      if (pEffectData->nSettingID == CHSVMaskSetting::kSettingID)
        hr = m_fnGenerateHSVMaskData(static_cast<CHSVMaskSetting*>(pSetting),
                                     static_cast<CHSVMaskData*>(pEffectData));
      break;
    default:
      break;
  }
  DebugMsg("[CHSVColorControl] GenerateEffectData end");
  return hr;
}

bool CHSVColorControl::IsNoEffect(const CHSVSetting& setting) {
  // A single slider outside -100 to 100 makes the whole setting count as having no effect; it is
  // not clamped. One hue of 101 thus discards all the other sliders too.
  auto out = [](int v) { return v < -100 || v > 100; };
  int nSum = 0;
  for (int b = 0; b < Hue_COLOR_COUNT; ++b) {
    if (out(setting.nColorHue[b]) || out(setting.nColorLuminance[b]) || out(setting.nColorSaturation[b]))
      return true;
    // Absolute values keep opposite sliders from cancelling: 20 and -20 add up to 40, not 0.
    nSum += std::abs(setting.nColorHue[b]) + std::abs(setting.nColorSaturation[b]) +
            std::abs(setting.nColorLuminance[b]);
  }
  if (out(setting.nVibrancy)) return true;
  return nSum == 0 && setting.nVibrancy == 0;
}

namespace {
bool Any(const int* v) {
  int n = 0;
  for (int b = 0; b < Hue_COLOR_COUNT; ++b) n += std::abs(v[b]);
  return n != 0;
}
}  // namespace

HRESULT CHSVColorControl::m_fnCheckHasEffect(const CHSVSetting* pHSVSetting, bool& bHue, bool& bSaturation,
                                             bool& bLuminance, bool& bVibrancy) {
  _ChkPtrRtn_(pHSVSetting);
  // These flags let a pass skip whole steps for sliders that are all zero. They have to be
  // refreshed with the curves, or a pass would leave out a step that now matters.
  bHue = Any(pHSVSetting->nColorHue);
  bSaturation = Any(pHSVSetting->nColorSaturation);
  bLuminance = Any(pHSVSetting->nColorLuminance);
  bVibrancy = pHSVSetting->nVibrancy != 0;
  return S_OK;
}

// ---- bands ----

HRESULT CHSVColorControl::GetHueWeight(int nHue, HUE_COLOR_DEF& eLower, HUE_COLOR_DEF& eUpper, double& dLower,
                                       double& dUpper) const {
  return HueBandWeights(nHue, eLower, eUpper, dLower, dUpper);
}

namespace {
// Double weights are fractions of the segment; fixed-point ones the same in
// 1/1024, truncated.
template <class T>
HRESULT BandWeights(int nHue, HUE_COLOR_DEF& eLower, HUE_COLOR_DEF& eUpper, T& lower, T& upper) {
  const int b = Segment(nHue);
  if (b < 0) return E_INVALIDARG;
  eLower = static_cast<HUE_COLOR_DEF>(b);
  eUpper = static_cast<HUE_COLOR_DEF>((b + 1) % Hue_COLOR_COUNT);
  // The last band's lower weight runs over 2999 steps so that it is exactly 0 at hue 35999, while
  // its upper weight still divides by 3000 and reaches 1023 there in fixed point.
  const int nLowerWidth = b == Hue_Magenta ? kLastLowerWidth : kWidth[b];
  const int nNext = b == Hue_Magenta ? kLastTop : kCentre[b + 1];
  if constexpr (std::is_same_v<T, int>) {
    // Hue 7000 lies between 5500 and 9500: lower 2500 * 1024 / 4000 = 640, upper 384. Both
    // divisions truncate, so the sum can fall just short of 1024: hue 1 gives 1023 and 0.
    lower = ((nNext - nHue) * 1024) / nLowerWidth;
    upper = ((nHue - kCentre[b]) * 1024) / kWidth[b];
  } else {
    lower = static_cast<double>(nNext - nHue) / nLowerWidth;
    upper = static_cast<double>(nHue - kCentre[b]) / kWidth[b];
  }
  return S_OK;
}
}  // namespace

HRESULT CHSVColorControl::HueBandWeights(int nHue, HUE_COLOR_DEF& eLower, HUE_COLOR_DEF& eUpper, double& dLower,
                                         double& dUpper) {
  return BandWeights(nHue, eLower, eUpper, dLower, dUpper);
}

HRESULT CHSVColorControl::GetHueWeight_INT(int nHue, HUE_COLOR_DEF& eLower, HUE_COLOR_DEF& eUpper, int& nLower,
                                           int& nUpper) const {
  return BandWeights(nHue, eLower, eUpper, nLower, nUpper);
}

HRESULT CHSVColorControl::m_fnUpdateHAdjuster(const int* pnColorTable, CBasicAdjuster& hueAdjuster) {
  _ChkPtrRtn_(pnColorTable);
  int* pTable = const_cast<int*>(hueAdjuster.GetTable());
  if (!pTable) {
    DebugMsg("[Assert][_ChkPtrRtn_] hueAdjuster.m_pnMappingTable is nullptr!");
    return E_POINTER;
  }
  // The map is rebuilt from the identity each time because the band shifts below are added to it.
  for (int x = 0; x < kHueTurn; ++x) pTable[x] = x;
  for (int i = 0; i < Hue_COLOR_COUNT; ++i) {
    const int v = pnColorTable[i];
    if (v == 0) continue;
    const int* row = s_nHueRangeTable[i];
    // Shift sizes differ by direction: in the row centred on 5500, 100 moves the centre up by 3600
    // to 9100, short of the next centre at 9500, while the negative side uses 3000.
    const double g = v < 0 ? row[5] : row[6];
    for (int x = row[0]; x <= row[2]; ++x) {
      const double w = x < row[1] ? static_cast<double>(x - row[0]) / row[3] : static_cast<double>(row[2] - x) / row[4];
      // The first row begins at -3000, so hue -1500 is stored at entry 34500. Overlapping bands
      // add up, each with a weight that fades to 0 at its neighbours' centres.
      pTable[x < 0 ? x + kHueTurn : x] += static_cast<int>(v / 100.0 * (g * w) + 0.5);
    }
  }
  for (int x = 0; x < kHueTurn; ++x) {
    // One correction is enough for sliders within -100 to 100: neighbouring weights add up to at
    // most 1, so a shift stays far below a full turn.
    if (pTable[x] > kHueTurn - 1) pTable[x] -= kHueTurn;
    else if (pTable[x] < 0) pTable[x] += kHueTurn;
  }
  return S_OK;
}

// ---- generation ----

HRESULT CHSVColorControl::m_fnGenerateHSVData(const CHSVSetting* pHSVSetting, CHSVData* pHSVData) const {
  _ChkPtrRtn_(pHSVSetting);
  _ChkPtrRtn_(pHSVData);
  // Has to come first, since the vibrancy and band updates work through curves whose allocation
  // may have failed.
  _ChkHrRtn_(pHSVData->InitEffectData());
  HRESULT hr = m_fnUpdateHAdjuster(pHSVSetting->nColorHue, pHSVData->hueAdjuster);
  hr |= m_fnUpdateSAdjuster(pHSVSetting->nColorSaturation, pHSVData->satAdjuster);
  hr |= m_fnUpdateVAdjuster(pHSVSetting->nColorLuminance, pHSVData->valueAdjuster);
  hr |= m_fnVibrancySAdjuster(pHSVSetting->nVibrancy, pHSVData->vibrancyAdjuster);
  // The flags follow the sliders even when a curve failed, so the caller must go by hr before
  // using the data.
  m_fnCheckHasEffect(pHSVSetting, pHSVData->bHueChanged, pHSVData->bSaturationChanged,
                     pHSVData->bLuminanceChanged, pHSVData->bVibrancyChanged);
  return hr;
}

HRESULT CHSVColorControl::m_fnUpdateSAdjuster(const int* pnColorTable, ColorAdjuster& a) {
  return UpdateBands(pnColorTable, a, true, &SaturationBand);
}

HRESULT CHSVColorControl::m_fnUpdateVAdjuster(const int* pnColorTable, ColorAdjuster& a) {
  return UpdateBands(pnColorTable, a, true, &ValueBand);
}

HRESULT CHSVColorControl::m_fnUpdateSAdjuster_OCL(const int* pnColorTable, ColorAdjuster& a) {
  return UpdateBands(pnColorTable, a, false, &SaturationBand);
}

HRESULT CHSVColorControl::m_fnUpdateVAdjuster_OCL(const int* pnColorTable, ColorAdjuster& a) {
  return UpdateBands(pnColorTable, a, false, &ValueBand);
}

HRESULT CHSVColorControl::m_fnVibrancySAdjuster(int nVibrancy, ColorAdjuster& a) {
  const double v = nVibrancy;
  HRESULT hr = S_OK;
  if (nVibrancy >= 0) {
    // Band 0 comes first because the other bands copy its curves. Its high and cross curves serve
    // all bands, while the low curve differs by group.
    if (a.nLastValue[0] != nVibrancy) {
      hr |= VibrancyRedOrange(a.pCurveLow[0], v, true);
      hr |= VibrancyHigh(a.pCurveHigh[0], v, true);
      hr |= a.pCurveCross[0] ? a.pCurveCross[0]->ResetMappingTable() : E_POINTER;
      a.nLastValue[0] = nVibrancy;
    }
    // Bands 7 and 2 draw their own low curves before the loop, because the loop marks each band as
    // current and also copies band 2's curve to bands 3 to 6.
    if (a.nLastValue[7] != nVibrancy) hr |= VibrancyMagenta(a.pCurveLow[7], v, true);
    if (a.nLastValue[2] != nVibrancy) hr |= VibrancyGeneral(a.pCurveLow[2], v, true);
    for (int k = 1; k < Hue_COLOR_COUNT; ++k) {
      if (a.nLastValue[k] == nVibrancy) continue;
      if (k == 1) CopyCurve(a.pCurveLow[0], a.pCurveLow[1]);
      else if (k >= 3 && k <= 6) CopyCurve(a.pCurveLow[2], a.pCurveLow[k]);
      CopyCurve(a.pCurveHigh[0], a.pCurveHigh[k]);
      CopyCurve(a.pCurveCross[0], a.pCurveCross[k]);
      a.nLastValue[k] = nVibrancy;
    }
  } else {
    if (a.nLastValue[0] != nVibrancy) {
      hr |= VibrancyRedOrange(a.pCurveLow[0], v, true);
      hr |= VibrancyCross(a.pCurveCross[0], v, true);
      // For negative vibrancy high equals low, so blending them by value has no effect, and all
      // bands share band 0's curves.
      CopyCurve(a.pCurveLow[0], a.pCurveHigh[0]);
      a.nLastValue[0] = nVibrancy;
    }
    for (int k = 1; k < Hue_COLOR_COUNT; ++k) {
      if (a.nLastValue[k] == nVibrancy) continue;
      CopyCurve(a.pCurveLow[0], a.pCurveLow[k]);
      CopyCurve(a.pCurveHigh[0], a.pCurveHigh[k]);
      CopyCurve(a.pCurveCross[0], a.pCurveCross[k]);
      a.nLastValue[k] = nVibrancy;
    }
  }
  return hr;
}

HRESULT CHSVColorControl::m_fnVibrancySAdjuster_OCL(int nVibrancy, ColorAdjuster& a) {
  // Band 0 speaks for all, as the loop below sets the eight bands together.
  if (a.nLastValue[0] == nVibrancy) return S_OK;
  const double v = nVibrancy;
  HRESULT hr = S_OK;
  for (int b = 0; b < Hue_COLOR_COUNT; ++b) {
    if (nVibrancy < 0) {
      hr |= VibrancyRedOrange(a.pCurveLow[b], v, false);
      hr |= VibrancyRedOrange(a.pCurveHigh[b], v, false);
      hr |= VibrancyCross(a.pCurveCross[b], v, false);
    } else {
      // The same grouping as on the host, but each band gets its control points directly, since
      // there is no filled table worth copying.
      hr |= b <= 1 ? VibrancyRedOrange(a.pCurveLow[b], v, false)
                   : b == 7 ? VibrancyMagenta(a.pCurveLow[b], v, false) : VibrancyGeneral(a.pCurveLow[b], v, false);
      hr |= VibrancyHigh(a.pCurveHigh[b], v, false);
      hr |= a.pCurveCross[b] ? a.pCurveCross[b]->ResetMappingTable() : E_POINTER;
    }
    a.nLastValue[b] = nVibrancy;
  }
  return hr;
}

// ---- per-pixel steps ----

HRESULT CHSVColorControl::m_fnAdjustLuminanceProPhotoRGB_INT(int& s, int& v, const ColorAdjuster& a,
                                                             HUE_COLOR_DEF b1, HUE_COLOR_DEF b2, int w1,
                                                             int w2) const {
  const int *L1 = AdjusterTable(a.pCurveLow, b1), *L2 = AdjusterTable(a.pCurveLow, b2);
  const int *C1 = AdjusterTable(a.pCurveCross, b1), *C2 = AdjusterTable(a.pCurveCross, b2);
  // Each band's change is weighted and rounded on its own, then added. A change times 1024 is at
  // most about 33.4 million and fits an int.
  const int t = BackTen((L1[v] - v) * w1) + BackTen((L2[v] - v) * w2);
  const int u = BackTen((C1[s] - s) * w1) + BackTen((C2[s] - s) * w2);
  // Both results are computed from the incoming s and v, and only then written back; updating s
  // earlier would change the weight used for value. A change of 400 at s = 13056 is scaled by 768
  // / 1024 to 300.
  const int v1 = v + BackTen(t * m_nSaturationWeightTable[s]);
  const int s1 = s + BackTen(u * m_nValueWeightTable[v]);
  s = ClampLevel(s1);
  v = ClampLevel(v1);
  return S_OK;
}

HRESULT CHSVColorControl::m_fnAdjustSaturationProPhotoRGB_INT(int& s, int& v, const ColorAdjuster& a,
                                                              HUE_COLOR_DEF b1, HUE_COLOR_DEF b2, int w1,
                                                              int w2) const {
  const int *L1 = AdjusterTable(a.pCurveLow, b1), *L2 = AdjusterTable(a.pCurveLow, b2);
  const int *H1 = AdjusterTable(a.pCurveHigh, b1), *H2 = AdjusterTable(a.pCurveHigh, b2);
  const int *C1 = AdjusterTable(a.pCurveCross, b1), *C2 = AdjusterTable(a.pCurveCross, b2);
  // Blends the low and high curves by value, so black uses only the low one. The sum reaches at
  // most 32640 * 32640, about 1.07 billion, which an int still holds.
  const int s_1 = ((kMax - v) * L1[s] + v * H1[s]) / kMax;
  const int s_2 = ((kMax - v) * L2[s] + v * H2[s]) / kMax;
  const int d = BackTen((s_1 - s) * w1) + BackTen((s_2 - s) * w2);
  int s1;
  if (d >= 0) {
    s1 = s + d;
  } else {
    // A loss is eased in dark pixels. With s = 20000, d = -10000 and v = 16320, row 8 and column
    // 2048 give 0.5 to the power 1.35, so about 7846 is taken off instead of 10000; at full value
    // all of it goes. The curves start at 0, so s = 0 gives d = 0 and never gets to this division.
    const int row = (16 * v) / kMax, col = (-d * 4096) / s;
    s1 = s - static_cast<int>(static_cast<float>(s) * m_fSaturationPowTable[row * kPowColumns + col] + 0.5f);
  }
  const int u = BackTen((C1[v] - v) * w1) + BackTen((C2[v] - v) * w2);
  // The shift of value is scaled by the incoming saturation, so nearly grey pixels hardly darken.
  // s must not be overwritten before this line.
  const int v1 = v + (u * s) / kMax;
  s = ClampLevel(s1);
  v = ClampLevel(v1);
  return S_OK;
}

HRESULT CHSVColorControl::m_fnAdjustLuminanceProPhotoRGB(int& s, int& v, const ColorAdjuster& a, HUE_COLOR_DEF b1,
                                                         HUE_COLOR_DEF b2, double w1, double w2) const {
  const int *L1 = AdjusterTable(a.pCurveLow, b1), *L2 = AdjusterTable(a.pCurveLow, b2);
  const int *C1 = AdjusterTable(a.pCurveCross, b1), *C2 = AdjusterTable(a.pCurveCross, b2);
  // The same scheme as the fixed-point step, with the weights as fractions; each product is still
  // rounded to a whole level before the sum.
  const int dV = RoundHalfUp((L1[v] - v) * w1) + RoundHalfUp((L2[v] - v) * w2);
  const int dS = RoundHalfUp((C1[s] - s) * w1) + RoundHalfUp((C2[s] - s) * w2);
  const int v1 = v + RoundHalfUp(dV * m_dSaturationWeightTable[s]);
  const int s1 = s + RoundHalfUp(dS * m_dValueWeightTable[v]);
  s = ClampLevel(s1);
  v = ClampLevel(v1);
  return S_OK;
}

HRESULT CHSVColorControl::m_fnAdjustSaturationProPhotoRGB(int& s, int& v, const ColorAdjuster& a,
                                                          HUE_COLOR_DEF b1, HUE_COLOR_DEF b2, double w1,
                                                          double w2) const {
  const double f = v / static_cast<double>(kMax);
  const HUE_COLOR_DEF band[2] = {b1, b2};
  const double w[2] = {w1, w2};
  int d = 0, dv = 0;
  for (int k = 0; k < 2; ++k) {
    const int sk = RoundHalfUp(AdjusterTable(a.pCurveLow, band[k])[s] * (1 - f) + AdjusterTable(a.pCurveHigh, band[k])[s] * f);
    d += RoundHalfUp((sk - s) * w[k]);
    // Value's change is scaled by saturation inside the rounding, for each band, where the
    // fixed-point step scales the rounded sum once. The two precisions can therefore differ
    // slightly.
    dv += RoundHalfUp((AdjusterTable(a.pCurveCross, band[k])[v] - v) * w[k] * (s / static_cast<double>(kMax)));
  }
  // The exponent follows value continuously here, from 1.7 at black to 1 at full value, instead of
  // in sixteen steps. A negative d implies that s is above 0, because the curves map 0 to 0.
  const int s1 = d >= 0 ? s + d : s - RoundHalfUp(s * std::pow(-d / static_cast<double>(s), (1 - f) * 0.7 + 1));
  s = ClampLevel(s1);
  v = ClampLevel(v + dv);
  return S_OK;
}

namespace {
// The steps of one pixel in either precision: TWeight is the weights' type,
// fnWeight finds them, fnLum and fnSat are the two steps.
template <class TWeight, class FWeight, class FLum, class FSat>
void MapHSV(const CHSVData& data, uint32_t& h, uint32_t& s, uint32_t& v, bool bAll, FWeight fnWeight, FLum fnLum,
            FSat fnSat) {
  // Greys have no usable hue, so they pass through unchanged by all the steps.
  if (s == 0) return;
  HUE_COLOR_DEF b1, b2;
  TWeight w1, w2;
  if (fnWeight(static_cast<int>(h), b1, b2, w1, w2) != S_OK) return;
  // Signed copies, because a step works with negative differences; the clamps inside the steps
  // bring the results back to 0 to kMax before the cast below.
  int S = static_cast<int>(s), V = static_cast<int>(v);
  // The order matters, as each step works on the s and v the previous one left. Bands and weights
  // are found once from the source hue, so vibrancy still treats a pixel by its original colour
  // after the hue has moved.
  if (bAll || data.bLuminanceChanged) fnLum(S, V, data.valueAdjuster, b1, b2, w1, w2);
  if (bAll || data.bSaturationChanged) fnSat(S, V, data.satAdjuster, b1, b2, w1, w2);
  // The index is within the table because the weights were found, which fails for any hue above
  // 35999.
  if (bAll || data.bHueChanged) h = static_cast<uint32_t>(data.hueAdjuster.GetTable()[h]);
  if (bAll || data.bVibrancyChanged) fnSat(S, V, data.vibrancyAdjuster, b1, b2, w1, w2);
  s = static_cast<uint32_t>(S);
  v = static_cast<uint32_t>(V);
}
}  // namespace

void CHSVColorControl::MapPixelINT(const CHSVData& data, uint32_t& h, uint32_t& s, uint32_t& v, bool bAll) const {
  MapHSV<int>(
      data, h, s, v, bAll, [this](auto&&... a) { return GetHueWeight_INT(a...); },
      [this](auto&&... a) { return m_fnAdjustLuminanceProPhotoRGB_INT(a...); },
      [this](auto&&... a) { return m_fnAdjustSaturationProPhotoRGB_INT(a...); });
}

void CHSVColorControl::MapPixel(const CHSVData& data, uint32_t& h, uint32_t& s, uint32_t& v, bool bAll) const {
  MapHSV<double>(
      data, h, s, v, bAll, [this](auto&&... a) { return GetHueWeight(a...); },
      [this](auto&&... a) { return m_fnAdjustLuminanceProPhotoRGB(a...); },
      [this](auto&&... a) { return m_fnAdjustSaturationProPhotoRGB(a...); });
}

// ---- passes ----

namespace {
template <class FMap>
HRESULT MapStripe(const PIXEL* pSrcBGR, PIXEL* pDstBGR, const tagVxRECT& rcSrc, const tagVxRECT& rcDst,
                  int nSrcStride, int nDstStride, int nSrcChannels, int nDstChannels, FMap map) {
  return ForEachStripePixel(pSrcBGR, pDstBGR, rcSrc, rcDst, nSrcStride, nDstStride, nSrcChannels, nDstChannels,
                            [&](const PIXEL* s, PIXEL* d) {
                              uint32_t h = 0, sat = 0, val = 0;
                              // Channels are stored blue, green, red, so red is read from index 2
                              // and written back there.
                              FastRGB48toHSV(s[2], s[1], s[0], h, sat, val);
                              map(h, sat, val);
                              PIXEL r, g, b;
                              FastHSVtoRGB48(h, sat, val, r, g, b);
                              d[2] = r;
                              d[1] = g;
                              d[0] = b;
                            });
}
}  // namespace

HRESULT CHSVColorControl::ApplyHSVMappingFastINT_ProPhotoRGB_Accelerator_ROIProc(
    const PIXEL* pSrcBGR, PIXEL* pDstBGR, const CHSVData* pHSVData, const tagVxRECT& rcSrc, const tagVxRECT& rcDst,
    int nSrcStride, int nDstStride, int nSrcChannels, int nDstChannels) const {
  _ChkPtrRtn_(pSrcBGR);
  _ChkPtrRtn_(pDstBGR);
  _ChkPtrRtn_(pHSVData);
  return MapStripe(pSrcBGR, pDstBGR, rcSrc, rcDst, nSrcStride, nDstStride, nSrcChannels, nDstChannels,
                   [&](uint32_t& h, uint32_t& s, uint32_t& v) { MapPixelINT(*pHSVData, h, s, v); });
}

HRESULT CHSVColorControl::ApplyHSVMappingFast_ProPhotoRGB_Accelerator_ROIProc(
    const PIXEL* pSrcBGR, PIXEL* pDstBGR, const CHSVData* pHSVData, const tagVxRECT& rcSrc, const tagVxRECT& rcDst,
    int nSrcStride, int nDstStride, int nSrcChannels, int nDstChannels) const {
  _ChkPtrRtn_(pSrcBGR);
  _ChkPtrRtn_(pDstBGR);
  _ChkPtrRtn_(pHSVData);
  return MapStripe(pSrcBGR, pDstBGR, rcSrc, rcDst, nSrcStride, nDstStride, nSrcChannels, nDstChannels,
                   [&](uint32_t& h, uint32_t& s, uint32_t& v) { MapPixel(*pHSVData, h, s, v); });
}

HRESULT CHSVColorControl::ApplyHSVMapping(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst,
                                          CHSVData* pHSVData) const {
  _ChkPtrRtn_(pixelBufferSrc.pBuffer);
  _ChkPtrRtn_(pixelBufferDst.pBuffer);
  _ChkPtrRtn_(pHSVData);
  // Buffers with a channel boundary of 255 are refused before any pixel is written.
  if (pixelBufferSrc.nChannelBoundary == 255) return E_NOTIMPL;
  if (pixelBufferSrc.nWidth <= 0 || pixelBufferSrc.nHeight <= 0) return S_OK;
  // Checked once here: a pass never writes a pixel its step could not map.
  _ChkHrRtn_(CheckTables(m_bFastINT));
  _ChkHrRtn_(pHSVData->InitEffectData());
  using Routine = StripeRoutine<CHSVColorControl, CHSVData>;
  // The double routine is the default and runs whenever m_bFastINT is off, whatever the CPU
  // offers. With it on, the scalar fixed-point routine stands in where SSE4.1 is not to be used,
  // and otherwise AVX2 is preferred.
  Routine fn = &CHSVColorControl::ApplyHSVMappingFast_ProPhotoRGB_Accelerator_ROIProc;
  if (m_bFastINT && !RetouchModuleInfo::UseSSE41())
    fn = &CHSVColorControl::ApplyHSVMappingFastINT_ProPhotoRGB_Accelerator_ROIProc;
  else if (m_bFastINT)
    fn = HasAVX2() ? &CHSVColorControl::ApplyHSVMappingFastINT_ProPhotoRGB_AVX2_Accelerator_ROIProc
                   : &CHSVColorControl::ApplyHSVMappingFastINT_ProPhotoRGB_SSE41Tables_Accelerator_ROIProc;
  // The whole-buffer pass on this thread addresses each buffer's rows by its
  // own stride: the source's would step a destination with shorter rows past
  // its end.
  return RunStripes<CHSVColorControl, CHSVData>(this, fn, pixelBufferSrc, pixelBufferDst, pHSVData);
}

bool CHSVColorControl::HasAVX2() {
  // Asked once and kept; initialising a local static is thread-safe in C++, so stripes or callers
  // on several threads may come here together.
  static const bool bAVX2 = vxsys::CpuAllows(vxsys::CpuFeature::kAVX2);
  return bAVX2;
}

HRESULT CHSVColorControl::m_fnTestPSNR(const tagPixelBuffer& pixelBufferSrc, CHSVData* pHSVData) const {
  _ChkPtrRtn_(pixelBufferSrc.pBuffer);
  _ChkPtrRtn_(pHSVData);
  // Both sets of tables are needed, because each pixel is mapped in both precisions.
  _ChkHrRtn_(CheckTables(true));
  _ChkHrRtn_(CheckTables(false));
  _ChkHrRtn_(pHSVData->InitEffectData());
  double dSum = 0;
  for (int y = 0; y < pixelBufferSrc.nHeight; ++y) {
    const PIXEL* p = pixelBufferSrc.pBuffer + static_cast<int64_t>(y) * pixelBufferSrc.nStride;
    for (int x = 0; x < pixelBufferSrc.nWidth; ++x, p += 4) {
      uint32_t h[2], s[2], v[2];
      FastRGB48toHSV(p[2], p[1], p[0], h[0], s[0], v[0]);
      h[1] = h[0], s[1] = s[0], v[1] = v[0];
      // With bAll set the flags are ignored, so all the steps are compared even where their
      // sliders are zero. The source is only read.
      MapPixel(*pHSVData, h[0], s[0], v[0], true);
      MapPixelINT(*pHSVData, h[1], s[1], v[1], true);
      PIXEL c[2][3];
      for (int k = 0; k < 2; ++k) FastHSVtoRGB48(h[k], s[k], v[k], c[k][0], c[k][1], c[k][2]);
      for (int i = 0; i < 3; ++i) {
        const double e = static_cast<double>(c[0][i]) - c[1][i];
        dSum += e * e;
      }
    }
  }
  const double dMSE = dSum / (static_cast<double>(pixelBufferSrc.nWidth) * pixelBufferSrc.nHeight * 3);
  // An MSE of 1 gives about 96.3 dB. Equal results make the MSE 0 and the printed PSNR infinite.
  const double dPSNR = 20 * std::log10(65535.0 / std::sqrt(dMSE));
  DebugMsg("PSNR: (%f) MSE: (%f) Sum: (%f)", dPSNR, dMSE, dSum);
  return S_OK;
}

// ---- hue shift ----

bool CHSVColorControl::IsHueShiftNoEffect(const CHueShiftSetting& setting) { return setting.fHueShift == 0; }

uint32_t CHSVColorControl::ShiftHue(uint32_t nHue, float fHueShift) {
  // The factor first, then the hue, in single precision as the slider's
  // half turns always were; the remainder is taken in double so that a
  // shift far below -2 wraps into the turn instead of leaving it.
  const float t = (fHueShift + 2) * 18000.0f + static_cast<float>(nHue);
  double r = std::fmod(std::trunc(static_cast<double>(t)), static_cast<double>(kHueTurn));
  // std::fmod keeps the sign of its first argument, so a negative remainder is lifted by one turn;
  // the result stays within 0 to 35999.
  if (r < 0) r += kHueTurn;
  return static_cast<uint32_t>(r);
}

HRESULT CHSVColorControl::ApplyHueShift_Accelerator_ROIProc(const PIXEL* pSrcBGR, PIXEL* pDstBGR, float fHueShift,
                                                            const tagVxRECT& rcSrc, const tagVxRECT& rcDst,
                                                            int nSrcStride, int nDstStride, int nSrcChannels,
                                                            int nDstChannels) const {
  _ChkPtrRtn_(pSrcBGR);
  _ChkPtrRtn_(pDstBGR);
  return MapStripe(pSrcBGR, pDstBGR, rcSrc, rcDst, nSrcStride, nDstStride, nSrcChannels, nDstChannels,
                   [fHueShift](uint32_t& h, uint32_t&, uint32_t&) { h = ShiftHue(h, fHueShift); });
}

HRESULT CHSVColorControl::ApplyHueShift(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst,
                                        const CHueShiftSetting& setting) const {
  _ChkPtrRtn_(pixelBufferSrc.pBuffer);
  _ChkPtrRtn_(pixelBufferDst.pBuffer);
  // Infinity or NaN would have no remainder to convert to an integer hue.
  if (!std::isfinite(setting.fHueShift)) return E_INVALIDARG;
  // Handed over by address, so the stripes have to be done with it before this function returns.
  const float fHueShift = setting.fHueShift;
  return RunStripes<CHSVColorControl, float>(this, &CHSVColorControl::HueShiftStripe, pixelBufferSrc,
                                             pixelBufferDst, &fHueShift);
}

// ---- row copy ----

HRESULT CHSVColorControl::ApplyMemCpy_Accelerator_ROIProc(const PIXEL* pSrcBGR, PIXEL* pDstBGR,
                                                          const tagVxRECT& rcSrc, const tagVxRECT& rcDst,
                                                          int nSrcStride, int nDstStride, int nSrcChannels,
                                                          int nDstChannels) const {
  _ChkPtrRtn_(pSrcBGR);
  _ChkPtrRtn_(pDstBGR);
  // The row length is counted in source channels, so both buffers need the same channel count for
  // pixels to line up. An empty or reversed width copies nothing and still succeeds.
  const int64_t n = static_cast<int64_t>(rcSrc.right - rcSrc.left) * nSrcChannels;
  if (n <= 0) return S_OK;
  for (int64_t r = rcSrc.top; r < rcSrc.bottom; ++r) {
    const PIXEL* s = pSrcBGR + r * nSrcStride + static_cast<int64_t>(rcSrc.left) * nSrcChannels;
    // Rows keep their distance from the top of their rectangle: with source top 10 and destination
    // top 0, row 12 goes to row 2. The destination's right and bottom are not consulted, so it
    // must have room for the source's size, and the rows must not overlap.
    PIXEL* d = pDstBGR + (rcDst.top + r - rcSrc.top) * nDstStride + static_cast<int64_t>(rcDst.left) * nDstChannels;
    std::memcpy(d, s, static_cast<size_t>(n) * sizeof(PIXEL));
  }
  return S_OK;
}

HRESULT CHSVColorControl::ApplyMemCpy(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst) const {
  _ChkPtrRtn_(pixelBufferSrc.pBuffer);
  _ChkPtrRtn_(pixelBufferDst.pBuffer);
  // On this thread too each buffer's rows go by its own stride: copying the
  // source's stride of elements per row would run past a destination with
  // shorter rows.
  return RunStripes<CHSVColorControl, void, false>(this, &CHSVColorControl::MemCpyStripe, pixelBufferSrc,
                                                   pixelBufferDst, nullptr);
}
