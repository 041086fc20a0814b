/*
 * Builds the lookup tables for exposure work on 16-bit levels. CExposureData allocates and owns
 * four arrays of its own: two curves over the levels and two tables of power-of-two weights.
 * CExposureData8 owns no array. It points into one block of whole-stop curves that the process
 * builds once and shares under a mutex. In both classes InitEffectData must succeed before the
 * table pointers are read, and FreeTables sets them back to null so that a later InitEffectData
 * can start again.
 */
#include "retouch/effect/masks/ExposureData.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <new>

namespace {

// One piece of a whole-stop curve over x = i / 65535, up to and including
// index nLast. Polynomials are summed term by term as the curve is written,
// powers formed by repeated multiplication.
struct CurvePiece {
  // The form decides how k is read, so a row with the wrong form would still compile and give a
  // different curve.
  enum Form { kPoly, kExpPair, kPower };
  int nLast;
  Form eForm;
  double k[6];  // poly: x .. x^5 then the constant; exp pair: a, b, c, d (a e^bx - c e^dx); power: a, p, c
};

// An exp pair with a equal to c gives exactly 0 at x = 0, which is how the first pieces of the
// brightening curves keep black at 0. A power piece ends on a + c at x = 1: for -1 stop 0.3039 +
// 0.6961 = 1, so white stays white, while -2 stops ends on 0.2535 + 0.3061 = 0.5596, level 36673.
double Evaluate(const CurvePiece& p, double x) {
  switch (p.eForm) {
    case CurvePiece::kExpPair: return p.k[0] * std::exp(p.k[1] * x) - p.k[2] * std::exp(p.k[3] * x);
    case CurvePiece::kPower: return p.k[0] * std::pow(x, p.k[1]) + p.k[2];
    case CurvePiece::kPoly:
    default: {
      double xn = x, y = p.k[0] * xn;
      for (int n = 1; n < 5; ++n) {
        xn *= x;
        y += p.k[n] * xn;
      }
      return y + p.k[5];
    }
  }
}

// Serves both as the last table index and as the highest output level.
constexpr int kEnd = 65535;
using F = CurvePiece;

// +1 .. +5 stops, then -1 .. -5 stops. Every brightening curve ends on
// white: its last piece reaches 1 at x = 1 within half a level, or passes
// it and is clamped.
const CurvePiece kCurves[10][4] = {
    {{619, F::kExpPair, {0.2221, 38.34, 0.2221, 29.72}},
     {9979, F::kPoly, {2.923, -9.409, 83.2, -303.7, 0, -0.001888}},
     {39976, F::kPoly, {3.182, -5.727, 6.389, -2.925, 0, -0.01721}},
     {kEnd, F::kPoly, {1.181, -0.2879, -0.2138, 0.0551, 0, 0.2656}}},
    {{367, F::kExpPair, {4.156, 147.5, 4.156, 146.8}},
     {7890, F::kPoly, {7.846, -32.81, 54.8, 11.64, 0, -0.005718}},
     {43580, F::kPoly, {5.206, -17.33, 33.13, -32.44, 12.53, 0.1345}},
     {kEnd, F::kPoly, {-4.183, 8.449, -7.121, 2.181, 0, 1.674}}},
    {{368, F::kExpPair, {15.52, 137.7, 15.52, 137.2}},
     {5236, F::kPoly, {24.28, -371.9, 3179, -10960, 0, -0.03081}},
     {22937, F::kPoly, {6.997, -33.7, 77.35, -67.49, 0, 0.3292}},
     {kEnd, F::kPoly, {0.7784, -1.164, 0.8164, -0.22281, 0, 0.79201}}},
    {{555, F::kExpPair, {340.2, 5.692, 340.2, 5.569}},
     {5637, F::kExpPair, {0.7585, 1.929, 0.6872, -64.14}},
     {23284, F::kExpPair, {0.9535, 0.09734, 0.4329, -21.37}},
     {kEnd, F::kExpPair, {0.99601, 0.004279, 0.07897, -5.628}}},
    {{306, F::kExpPair, {311.7, 60.83, 311.7, 60.61}},
     {1876, F::kExpPair, {0.8228, 2.849, 0.8568, -158.6}},
     {11074, F::kExpPair, {0.9674, 0.1429, 0.3493, -48.24}},
     {kEnd, F::kExpPair, {0.99795, 0.002145, 0.03741, -9.616}}},
    {{316, F::kExpPair, {0.003553, 80.81, 0.003553, -60.05}},
     {4858, F::kExpPair, {0.009524, 15.42, 0.0088, -28.46}},
     {62061, F::kPoly, {0.2884, 0.4174, -0.3705, 0.602, 0, 0.005265}},
     {kEnd, F::kPower, {0.3039, 16.15, 0.6961}}},
    {{491, F::kPoly, {0.1094, 73.11, -10970, 502700, 0, 0}},
     {7158, F::kPoly, {0.2158, -3.051, 38.85, -162.1, 0, 0.0004328}},
     {61262, F::kPoly, {0.02983, 0.6086, -1.076, 0.9478, 0, 0.005906}},
     {kEnd, F::kPower, {0.2535, 13.17, 0.3061}}},
    {{462, F::kPoly, {-0.01574, 53.82, -6721, 267400, 0, 0}},
     {7860, F::kPoly, {0.1304, -2.055, 21.69, -82.14, 0, 0.00004506}},
     {59898, F::kPoly, {-0.02199, 0.3655, -0.6408, 0.5135, 0, 0.004927}},
     {kEnd, F::kPower, {0.1402, 13.66, 0.1182}}},
    {{553, F::kPoly, {0.0003012, 12.04, -791.9, 11460, 0, -0.000004245}},
     {7133, F::kPoly, {0.06992, -1.102, 12.3, -51.77, 0, -0.00008066}},
     {60062, F::kPoly, {-0.002069, 0.1137, -0.2257, 0.1998, 0, 0.00221}},
     {kEnd, F::kPower, {0.05693, 14.02, 0.04627}}},
    {{1006, F::kPoly, {-0.0001655, 4.241, -337.1, 9751, 0, -0.000008754}},
     {6058, F::kPoly, {0.02871, -0.2404, 1.477, -3.135, 0, -0.00007902}},
     {55573, F::kPoly, {0.01386, -0.01365, 0.005475, 0.02287, 0, 0.0002879}},
     {kEnd, F::kPower, {0.02663, 10.06, 0.01232}}},
};

// Fills 65536 entries, so pnTable must have room for them. The piece index only moves forward as i
// rises, which needs the nLast values of a curve in ascending order and the last one equal to
// kEnd; otherwise the search would step past the fourth piece.
void FillCurve(int* pnTable, const CurvePiece (&pieces)[4]) {
  int piece = 0;
  for (int i = 0; i <= kEnd; ++i) {
    while (i > pieces[piece].nLast) ++piece;
    const double y = Evaluate(pieces[piece], static_cast<double>(i) / kEnd);
    // Adding 0.5 before the cast rounds to the nearest level. The clamp then holds small
    // overshoots of the fitted pieces inside 0 to 65535, so an entry can itself be used as a
    // level.
    pnTable[i] = std::clamp(static_cast<int>(kEnd * y + 0.5), 0, kEnd);
  }
}

template <class T>
void Release(T*& p) {
  // Deleting null does nothing, so a partly allocated set can be released too. The null stored
  // next makes a second release harmless and tells InitEffectData to allocate again.
  delete[] p;
  p = nullptr;
}

}  // namespace

CExposureData::~CExposureData() { FreeTables(); }

void CExposureData::FreeTables() {
  Release(pfExpGrowthTable);
  Release(pnExpDistTable);
  Release(pfPowWeightTable_Pos);
  Release(pfPowWeightTable_Neg);
}

// Four non-null pointers count as finished tables. That holds because a failed allocation releases
// the whole set, so a half-built one is not taken for complete on the next call.
HRESULT CExposureData::InitEffectData() {
  if (pfExpGrowthTable && pnExpDistTable && pfPowWeightTable_Pos && pfPowWeightTable_Neg) return S_OK;
  if (!pfExpGrowthTable) pfExpGrowthTable = new (std::nothrow) float[kLevels];
  if (!pnExpDistTable) pnExpDistTable = new (std::nothrow) int[kLevels];
  if (!pfPowWeightTable_Pos) pfPowWeightTable_Pos = new (std::nothrow) float[kPowEntries];
  if (!pfPowWeightTable_Neg) pfPowWeightTable_Neg = new (std::nothrow) float[kPowEntries];
  if (!pfExpGrowthTable || !pnExpDistTable || !pfPowWeightTable_Pos || !pfPowWeightTable_Neg) {
    FreeTables();
    return E_OUTOFMEMORY;
  }
  // These two divisors stretch the curves to run from 0 to exactly full scale. Halfway up the
  // levels the growth curve has reached only about 0.27, while the distribution curve is already
  // at about 0.88 of 65535.
  const double e2 = std::exp(2.0) - 1.0;
  const double e4 = 1.0 - std::exp(-4.0);
  for (int v = 0; v < kLevels; ++v) {
    pfExpGrowthTable[v] = static_cast<float>((std::exp(2.0 * v / 65535.0) - 1.0) / e2);
    pnExpDistTable[v] = static_cast<int>(65535.0 * (1.0 - std::exp(-4.0 * v / 65535.0)) / e4 + 0.5);
  }
  for (int i = 0; i < kPowEntries; ++i) {
    // The index counts thousandths of a stop: entry 0 is 1 in both tables, and entry 1000 would be
    // 2 here and 0.5 in the negative table.
    pfPowWeightTable_Pos[i] = static_cast<float>(std::pow(2.0, i / 1000.0));
    pfPowWeightTable_Neg[i] = static_cast<float>(std::pow(2.0, -i / 1000.0));
  }
  return S_OK;
}

CExposureData8::~CExposureData8() { FreeTables(); }

// The curve pointers are views into the shared block, so they are cleared and not deleted.
// Dropping m_pCurves gives up only this object's reference; the static one in WholeStopCurves
// keeps the block alive for other objects.
void CExposureData8::FreeTables() {
  pnIdentityTable = nullptr;
  for (int k = 0; k < kStops; ++k) pnExpCurve_Pos[k] = pnExpCurve_Neg[k] = nullptr;
  m_pCurves.reset();
  m_bInitialized = false;
}

namespace {

// The identity, then the curves of +1 .. +5 and -1 .. -5 stops, each of
// kLevels entries; null when it cannot be allocated (tried again on the
// next call).
std::shared_ptr<const std::vector<int>> WholeStopCurves() {
  constexpr size_t kLevels = CExposureData8::kLevels;
  static std::mutex mutex;
  static std::shared_ptr<const std::vector<int>> curves;
  // The lock is held while the curves are built, so a second thread waits and then gets the
  // finished block instead of building its own.
  std::lock_guard<std::mutex> lock(mutex);
  if (curves) return curves;
  std::shared_ptr<std::vector<int>> made;
  try {
    made = std::make_shared<std::vector<int>>(kLevels * (1 + 2 * CExposureData8::kStops));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  int* t = made->data();
  for (size_t i = 0; i < kLevels; ++i) t[i] = static_cast<int>(i);
  // Block 0 is the identity and row k of kCurves goes to block 1 + k. With five stops, +1 is block
  // 1, +5 is block 5 and -1 is block 6. InitEffectData of CExposureData8 relies on this order.
  for (int k = 0; k < 2 * CExposureData8::kStops; ++k) FillCurve(t + kLevels * (1 + k), kCurves[k]);
  // Published only after every curve is filled. Moving the pointer does not move the entries.
  curves = std::move(made);
  return curves;
}

}  // namespace

HRESULT CExposureData8::InitEffectData() {
  if (m_bInitialized) return S_OK;
  m_pCurves = WholeStopCurves();
  if (!m_pCurves) {
    FreeTables();
    return E_OUTOFMEMORY;
  }
  // The raw pointers set below stay valid because m_pCurves holds a reference to the block for as
  // long as they are in use.
  const int* t = m_pCurves->data();
  pnIdentityTable = t;
  for (int k = 0; k < kStops; ++k) {
    pnExpCurve_Pos[k] = t + static_cast<size_t>(kLevels) * (1 + k);
    pnExpCurve_Neg[k] = t + static_cast<size_t>(kLevels) * (1 + kStops + k);
  }
  m_bInitialized = true;
  return S_OK;
}

// The local static is constructed once, on the first call, even when threads race for it. Every
// caller gets the same table, so a change made through the reference is seen by all.
CFixedLevelTable<double>& CExposureData8::SharedFixedTable() {
  static CFixedLevelTable<double> table;
  return table;
}
