/*
 * Computes black and white point lookup tables from piecewise quartic polynomials, ten levels per
 * adjuster for amounts of 20 to 100 in steps of 20 on either side of zero. A setter goes through
 * SetLevelAmount, which checks the amount and has the adjuster build its tables. BuildTables
 * receives FillBlack or FillWhite as a callback, and both end in FillLevel. The tables are then
 * blended into the mapping table at a fractional step, and the mapping strategy is set up last.
 */
#include "retouch/effect/tone/PointAdjusters8.h"

#include <algorithm>

#include "imaging/common/RetouchAssert.h"
#include "imaging/common/RetouchDebug.h"

namespace {

// c1 u + c2 u^2 + c3 u^3 + c4 u^4 + c0.
struct Poly {
  // The constant term stands last, so the initialisers below read c1, c2, c3, c4, c0. The argument
  // is a position from 0 to 1, not a table index.
  double c1, c2, c3, c4, c0;
  double operator()(double u) const { return (((c4 * u + c3) * u + c2) * u + c1) * u + c0; }
};

// Segments end at trunc(limit * n) inclusive; a limit above 1 closes the
// table, and a segment without a polynomial maps to n.
struct Segment {
  // A fraction of the table's highest index. Limits must ascend within a level, because the first
  // segment that reaches an index wins.
  double limit;
  Poly p;
  // When set, p is ignored and may be left empty.
  bool white;
};

// Only the first count entries are in use; the rest are zero-filled. FillLevel keeps its limits in
// an array of the same size, so the two sizes must change together.
struct Level {
  Segment seg[4];
  int count;
};

// Its exact value has no effect beyond being above 1: FillLevel then uses n itself as the limit.
constexpr double kTop = 2;

// +20 .. +100, then -20 .. -100.
const Level kBlack[10] = {
    {{{0.01964, {1.242, -53.77, 3070, -59650, -0.001922}, false},
      {0.5011, {0.9416, 0.2294, -0.3573, 0.223, -0.002466}, false},
      {kTop, {1.032, -0.03788, 0.03386, -0.01299, -0.01499}, false}}, 3},
    {{{0.021838, {1.902, -149.1, 7745, -141600, -0.005627}, false},
      {0.4762, {0.8769, 0.4438, -0.5901, 0.303, -0.006096}, false},
      {kTop, {1.071, -0.08378, 0.077, -0.03044, -0.03378}, false}}, 3},
    {{{0.05869, {0.5988, -7.387, 273.9, -2159, -0.004305}, false},
      {0.4786, {0.8687, 0.06068, 0.9977, -1.311, -0.01623}, false},
      {kTop, {1.134, -0.1505, 0.1416, -0.0584, -0.0667}, false}}, 3},
    {{{0.09088, {0.1852, 1.303, 58.39, -356.7, -0.003869}, false},
      {0.4871, {0.8333, -0.4519, 3.164, -3.428, -0.03092}, false},
      {kTop, {1.214, -0.2061, 0.2022, -0.0898, -0.1203}, false}}, 3},
    {{{0.09442, {1.27, -25.61, 255.8, -817, -0.02489}, false},
      {0.4996, {0.5797, -0.3623, 4.249, -4.483, -0.03763}, false},
      {kTop, {1.276, -0.1423, 0.1881, -0.1157, -0.2061}, false}}, 3},
    {{{0.009663, {1.16, -21.51, 4968, -274100, 0}, false},
      {0.22689, {1.189, -1.354, 6.127, -11.18, -0.000075}, false},
      {kTop, {1.079, -0.2384, 0.2198, -0.0674, 0.007}, false}}, 3},
    {{{0.009454, {1.273, -24.42, 7591, -447800, 0}, false},
      {0.21959, {1.409, -3.176, 15.1, -28.56, -0.00036}, false},
      {kTop, {1.105, -0.3451, 0.3038, -0.08405, 0.02035}, false}}, 3},
    {{{0.00952, {1.393, -19.54, 9729, -615600, 0}, false},
      {0.21513, {1.659, -5.476, 26.92, -51.92, -0.000492}, false},
      {kTop, {1.136, -0.4776, 0.4285, -0.1204, 0.0335}, false}}, 3},
    {{{0.009412, {1.503, -6.833, 11700, -809800, 0}, false},
      {0.20788, {1.937, -8.212, 41.17, -80.48, -0.0005961}, false},
      {kTop, {1.153, -0.5783, 0.5262, -0.1485, 0.0476}, false}}, 3},
    {{{0.00986, {1.617, 25.2, 11550, -935100, 0}, false},
      {0.19689, {2.237, -11.27, 56.95, -112.2, -0.0003877}, false},
      {kTop, {1.159, -0.6529, 0.6028, -0.1709, 0.062}, false}}, 3},
};

// Same order as kBlack. The positive levels end in a white segment that starts after 0.98, 0.95,
// 0.85, 0.75 and 0.65 of the range; the negative levels have no plateau and need two segments.
const Level kWhite[10] = {
    {{{0.05229, {1, 0.5197, -7.93, 64.92, 0}, false},
      {0.24185, {1.004, 0.1765, 0.003414, -0.6831, 0.00008544}, false},
      {0.98, {1.223, -0.5952, 0.8606, -0.4486, -0.02067}, false},
      {kTop, {}, true}}, 4},
    {{{0.05369, {0.9988, 1.723, -22.74, 148.9, 0}, false},
      {0.24186, {0.9859, 0.9195, -1.501, -0.09022, 0.0009597}, false},
      {0.95, {1.413, -0.9267, 1.444, -0.8496, -0.03341}, false},
      {kTop, {}, true}}, 4},
    {{{0.0525, {0.9954, 4.367, -63.46, 454, 0}, false},
      {0.24469, {0.8802, 3.305, -8.829, 7.466, 0.004462}, false},
      {0.85, {1.73, -1.397, 2.22, -1.47, -0.05179}, false},
      {kTop, {}, true}}, 4},
    {{{0.05116, {0.9866, 9.879, -149.7, 1110, 0}, false},
      {0.25374, {0.567, 9.783, -33.02, 37.73, 0.01344}, false},
      {0.75, {2.151, -1.699, 2.473, -1.975, -0.06448}, false},
      {kTop, {}, true}}, 4},
    {{{0.04813, {0.9658, 22.01, -348.2, 2684, 0}, false},
      {0.25544, {0.2077, 21.57, -83.82, 106.7, 0.02186}, false},
      {0.65, {3.227, -3.934, 5.274, -4.317, -0.09757}, false},
      {kTop, {}, true}}, 4},
    {{{0.568, {0.9837, -0.3256, 0.708, -0.4646, 0}, false},
      {kTop, {0.2516, 1.642, -1.766, 0.7661, 0.1063}, false}}, 2},
    {{{0.5728, {0.9804, -0.5705, 1.119, -0.7079, 0}, false},
      {kTop, {-1.381, 5.368, -5.746, 2.3991, 0.3599}, false}}, 2},
    {{{0.5987, {0.9822, -0.7163, 1.283, -0.8092, 0}, false},
      {kTop, {-4.838, 13.34, -14.09, 5.676, 0.912}, false}}, 2},
    {{{0.5698, {0.9845, -0.7842, 1.32, -0.87, 0}, false},
      {kTop, {-11.82, 29.33, -30.38, 11.825, 2.045}, false}}, 2},
    {{{0.5956, {0.9864, -0.8152, 1.349, -0.9618, 0}, false},
      {kTop, {-24.63, 58.18, -59.01, 22.306, 4.154}, false}}, 2},
};

void FillLevel(int* pnTable, const Level& level, int n) {
  int limits[4];
  // Limits become whole indexes once, before the loop. With n = 255 a limit of 0.01964 gives 5, so
  // entries 0 to 5 use the first polynomial and entry 6 starts the second.
  for (int s = 0; s < level.count; ++s)
    limits[s] = level.seg[s].limit > 1 ? n : static_cast<int>(level.seg[s].limit * n);
  // Writes n + 1 entries, so the table needs that much room, and n must be positive because
  // positions are divided by it.
  for (int k = 0; k <= n; ++k) {
    int s = 0;
    while (s < level.count - 1 && k > limits[s]) ++s;
    const Segment& seg = level.seg[s];
    const double u = static_cast<double>(k) / n;
    // Adding 0.5 before the cut rounds positive values to the nearest integer.
    const int v = seg.white ? n : static_cast<int>(seg.p(u) * n + 0.5);
    // Polynomials can leave the range. The first black level starts at -0.001922, which for n =
    // 65535 comes to -125 and is raised to 0.
    pnTable[k] = std::clamp(v, 0, n);
  }
}

// nStep must be 1 to 5. Step 3 picks entry 2 (+60) when positive and entry 7 (-60) when negative.
void FillBlack(int* pnTable, int nStep, bool bPositive, int n) {
  FillLevel(pnTable, kBlack[(bPositive ? 0 : 5) + nStep - 1], n);
}

void FillWhite(int* pnTable, int nStep, bool bPositive, int n) {
  FillLevel(pnTable, kWhite[(bPositive ? 0 : 5) + nStep - 1], n);
}

// The range check, the tables, the blend into the adjuster's table.
template <class TAdjuster>
HRESULT SetLevelAmount(TAdjuster& a, double dAmount, int* pnMappingTable, int nBoundary) {
  // Written as a negated test so that NaN is refused too. The limit also keeps the step below at 5
  // or less.
  if (!(dAmount >= -100 && dAmount <= 100)) return E_INVALIDARG;
  _ChkPtrRtn_(pnMappingTable);
  const HRESULT hr = a.m_fnInitMappingTables();
  // Only negative results count as failure; other success codes carry on.
  if (hr < 0) {
    DebugMsg("[Assert] m_fnInitMappingTables() , Error! hr=%x", static_cast<unsigned>(hr));
    return hr;
  }
  // The step is fractional: 50 gives 2.5, halfway between the levels for 40 and 60. Zero goes in
  // as step 0 on the positive side.
  a.BlendTables(pnMappingTable, nBoundary, (dAmount < 0 ? -dAmount : dAmount) / 20, dAmount >= 0);
  // Runs after the blend so that the strategy is set up with the new entries in place. The error
  // returns above leave before both calls.
  a.InitMappingStrategy();
  return S_OK;
}

}  // namespace

// The callback is all that separates black from white here; range check, blend and strategy setup
// are shared.
HRESULT CBlackPointAdjuster8::m_fnInitMappingTables() { return BuildTables(m_nBoundary, &FillBlack); }
// FreeTables reports nothing back, so this returns S_OK in every case.
HRESULT CBlackPointAdjuster8::m_fnUnInitMappingTables() {
  FreeTables();
  return S_OK;
}
HRESULT CBlackPointAdjuster8::SetBlackPoint(double dAmount) {
  return SetLevelAmount(*this, dAmount, m_pnMappingTable, m_nBoundary);
}

HRESULT CWhitePointAdjuster8::m_fnInitMappingTables() { return BuildTables(m_nBoundary, &FillWhite); }
HRESULT CWhitePointAdjuster8::m_fnUnInitMappingTables() {
  FreeTables();
  return S_OK;
}
HRESULT CWhitePointAdjuster8::SetWhitePoint(double dAmount) {
  return SetLevelAmount(*this, dAmount, m_pnMappingTable, m_nBoundary);
}
