/*
 * Turns an exposure from -5 to 5 into an integer table over levels 0 to m_nBoundary, and searches
 * for the exposure that brings a histogram's mean to a target. The first SetExposure after
 * construction or a boundary change builds ten fixed curves; later calls blend two neighbouring
 * ones into m_pnMappingTable, which GetMappingTable copies out. ApplyExposure and
 * BinarySearchExposure reach both through TableAt, so they leave the adjuster at the last exposure
 * tried.
 */
#include "panorama/geometry/ExposureAdjuster8.h"

#include <array>
#include <cmath>
#include <cstring>
#include <new>

namespace panorama {

namespace {

constexpr int kLevels = 256;  // the tables ApplyExposure and the search work on

// One whole-stop curve over t = level / boundary: the lower piece up to the
// break level trunc(c x boundary), the upper one above it.
struct Curve {
  double c;
  double (*lower)(double t);
  double (*upper)(double t);
};

// Entry k belongs to exposure k + 1. The two exponentials of each lower piece cancel at t = 0, so
// level 0 stays 0.
const Curve kPositive[5] = {
    {0.1, [](double t) { return 0.1585 * (std::exp(6.372 * t) - std::exp(-11.84 * t)); },
     [](double t) { return 0.925 * std::exp(0.1378 * t) - 0.897524 * std::exp(-2.679 * t); }},
    {0.2, [](double t) { return 0.8144 * (std::exp(-0.01532 * t) - std::exp(-9.851 * t)); },
     [](double t) { return 1.026 * std::exp(-0.006 * t) - 0.658233 * std::exp(-3.507 * t); }},
    {0.1, [](double t) { return 0.6308 * (std::exp(2.21 * t) - std::exp(-33.88 * t)); },
     [](double t) { return 0.9651 * std::exp(0.03594 * t) - 0.474113 * std::exp(-8.479 * t); }},
    {0.05, [](double t) { return 0.7447 * (std::exp(1.845 * t) - std::exp(-76.39 * t)); },
     [](double t) { return 0.9779 * std::exp(0.0227 * t) - 0.408954 * std::exp(-16.56 * t); }},
    {0.05, [](double t) { return 0.8467 * (std::exp(2.144 * t) - std::exp(-151.0 * t)); },
     [](double t) { return 0.9947 * std::exp(0.00545 * t) - 0.156104 * std::exp(-21.64 * t); }},
};

// Entry k belongs to exposure -(k + 1). From the second entry on, the top level darkens too: at t
// = 1 that curve gives 0.3614 + 0.1895 = 0.5509, so level 255 maps to 140.
const Curve kNegative[5] = {
    {0.8, [](double t) { return 0.07856 * (std::exp(2.481 * t) - std::exp(-2.102 * t)); },
     [](double t) { return 0.5768 * std::pow(t, 6.54435) + 0.4232; }},
    {0.8, [](double t) { return 0.02122 * (std::exp(3.108 * t) - std::exp(-3.82 * t)); },
     [](double t) { return 0.3614 * std::pow(t, 7.7214) + 0.1895; }},
    {0.9, [](double t) { return 0.006612 * (std::exp(3.44 * t) - std::exp(-6.527 * t)); },
     [](double t) { return 0.1402 * std::pow(t, 15.2998) + 0.1182; }},
    {0.9, [](double t) { return 0.002375 * (std::exp(3.521 * t) - std::exp(-20.69 * t)); },
     [](double t) { return 0.05715 * std::pow(t, 16.3462) + 0.04627; }},
    {0.9, [](double t) { return 0.001291 * (std::exp(3.054 * t) - std::exp(-19.67 * t)); },
     [](double t) { return 0.02243 * std::pow(t, 19.2977) + 0.01723; }},
};

void FillCurve(const Curve& curve, int boundary, int* table) {
  const double b = double(boundary);
  // With boundary 255 and c = 0.1 this is 25: level 25 still takes the lower piece, level 26 the
  // upper.
  const int breakLevel = int(curve.c * b);
  for (int j = 0; j <= boundary; ++j) {
    const double t = double(j) / b;
    const int v = int(b * (j <= breakLevel ? curve.lower(t) : curve.upper(t)) + 0.5);
    table[j] = v < 0 ? 0 : (v > boundary ? boundary : v);
  }
}

double HistogramSum(const unsigned int* histogram, const int* table) {
  double sum = 0.0;
  // The product is taken in 64 bits because a large bin count times a level can exceed 32.
  for (int j = 0; j < kLevels; ++j) sum += double(int64_t(histogram[j]) * int64_t(table[j]));
  return sum;
}

void FillIdentity(int* table) {
  for (int j = 0; j < kLevels; ++j) table[j] = j;
}

// The 256-entry table of one exposure; false where it cannot be had.
bool TableAt(CExposureAdjuster8& adjuster, double ev, int* table) {
  int count = 0;
  // The boundary is tested first because GetMappingTable copies m_nBoundary + 1 ints, which must
  // match the callers' 256-entry arrays.
  return adjuster.m_nBoundary == kLevels - 1 && adjuster.SetExposure(ev) == S_OK &&
         adjuster.GetMappingTable(table, count) == S_OK;
}

}  // namespace

CExposureAdjuster8::~CExposureAdjuster8() { m_fnFreeTables(); }

// Gives the addresses of the pointers, so that allocation and release walk the same list: two
// single tables, then five positive and five negative ones.
std::array<int**, 12> CExposureAdjuster8::m_fnTables() {
  std::array<int**, 12> all{&m_pnMappingTable, &m_pnIdentityTable};
  for (int k = 0; k < 5; ++k) {
    all[size_t(2 + k)] = &m_pnPositiveTables[k];
    all[size_t(7 + k)] = &m_pnNegativeTables[k];
  }
  return all;
}

// Nulling each pointer lets this run again, as the destructor does after a boundary change, and
// also clean up after a partly failed allocation.
void CExposureAdjuster8::m_fnFreeTables() {
  for (int** table : m_fnTables()) {
    delete[] *table;
    *table = nullptr;
  }
  m_bTablesReady = false;
}

HRESULT CExposureAdjuster8::SetBoundary(int level) {
  // Tables of another size would be read past their end.
  if (m_bTablesReady && level != m_nBoundary) m_fnFreeTables();
  // The level is not checked here; SetExposure refuses one below 1.
  m_nBoundary = level;
  return S_OK;
}

HRESULT CExposureAdjuster8::m_fnInitMappingTables() {
  if (m_bTablesReady) return S_FALSE;
  // The curves divide by the boundary level: a boundary below 1 has none.
  if (m_nBoundary < 1) return E_INVALIDARG;
  const size_t entries = size_t(m_nBoundary) + 1;
  for (int** table : m_fnTables()) {
    *table = new (std::nothrow) int[entries];
    if (!*table) {
      m_fnFreeTables();
      return E_OUTOFMEMORY;
    }
  }
  for (int j = 0; j <= m_nBoundary; ++j) m_pnIdentityTable[j] = j;
  std::memcpy(m_pnMappingTable, m_pnIdentityTable, entries * sizeof(int));
  for (int k = 0; k < 5; ++k) {
    FillCurve(kPositive[k], m_nBoundary, m_pnPositiveTables[k]);
    FillCurve(kNegative[k], m_nBoundary, m_pnNegativeTables[k]);
  }
  // Set last, so a true flag means that all twelve tables exist with m_nBoundary + 1 filled
  // entries.
  m_bTablesReady = true;
  return S_OK;
}

HRESULT CExposureAdjuster8::SetExposure(double ev) {
  // Written so that NaN is refused too; a boundary below 1 has no curves.
  if (!(ev >= -5.0 && ev <= 5.0) || m_nBoundary < 1) return E_INVALIDARG;
  if (!m_bTablesReady) {
    const HRESULT hr = m_fnInitMappingTables();
    if (hr != S_OK) return hr;
  }
  const double a = std::fabs(ev);
  const int n = int(a);
  int* const* curves = ev >= 0.0 ? m_pnPositiveTables : m_pnNegativeTables;
  // Exposure 1.5 gives n = 1 and blends curves[0] and curves[1] half and half; -0.25 takes three
  // quarters identity and one quarter curves[0]. At 5 the upper index is held at 4, where its
  // weight is 0.
  const int* lower = n == 0 ? m_pnIdentityTable : curves[n - 1];
  const int* upper = curves[n < 5 ? n : 4];
  for (int j = 0; j <= m_nBoundary; ++j)
    m_pnMappingTable[j] = int(lower[j] * (n + 1 - a) + 0.5 + upper[j] * (a - n));
  return S_OK;
}

HRESULT CExposureAdjuster8::GetMappingTable(int* destination, int& count) {
  if (!destination) return E_POINTER;
  // Before the tables are built the table would be copied from null.
  if (!m_bTablesReady) return E_FAIL;
  std::memcpy(destination, m_pnMappingTable, (size_t(m_nBoundary) + 1) * sizeof(int));
  // This is the highest level, one less than the number of ints copied.
  count = m_nBoundary;
  return S_OK;
}

// Returns the sum of mapped levels weighted by bin counts, not their mean. The table is filled
// even when the exposure is refused, then with the identity.
double ApplyExposure(CExposureAdjuster8& adjuster, const unsigned int* histogram, int* table, double ev) {
  if (!TableAt(adjuster, ev, table)) FillIdentity(table);
  return HistogramSum(histogram, table);
}

// Bisects the exposure, keeping the low table's mean at or below the target and the high table's
// at or above it. A target outside the means at -5 and 5 yields the identity, not the nearest end.
// The means are true means when count equals the histogram's total.
void BinarySearchExposure(int count, CExposureAdjuster8& adjuster, unsigned int* histogram,
                          unsigned char* lookupTable, double target) {
  int high[kLevels], low[kLevels], middle[kLevels];
  const auto writeIdentity = [lookupTable] {
    for (int j = 0; j < kLevels; ++j) lookupTable[j] = (unsigned char)j;
  };
  // The means divide by the sample count: without samples they would be
  // infinite or not a number (an empty histogram would then bisect down to
  // the darkest curve), so no count leaves the channel as it is.
  if (count <= 0 || !TableAt(adjuster, 5.0, high)) return writeIdentity();
  double lo = -5.0, hi = 5.0;
  double meanHigh = HistogramSum(histogram, high) / count;
  if (target > meanHigh) return writeIdentity();
  if (!TableAt(adjuster, -5.0, low)) return writeIdentity();
  double meanLow = HistogramSum(histogram, low) / count;
  if (meanLow > target) return writeIdentity();
  // Once both ends give the same integer table, narrowing the exposure further cannot change the
  // result.
  while (std::memcmp(high, low, sizeof high) != 0) {
    const double mid = (hi + lo) * 0.5;
    if (!TableAt(adjuster, mid, middle)) return writeIdentity();
    const double meanMiddle = HistogramSum(histogram, middle) / count;
    if (target > meanMiddle) {
      // When no double lies between the ends, the midpoint equals one of them while their tables
      // may still differ by a rounding step; without this exit the loop would never end.
      if (lo == mid) break;
      lo = mid;
      std::memcpy(low, middle, sizeof low);
      meanLow = meanMiddle;
    } else {
      if (hi == mid) break;
      hi = mid;
      std::memcpy(high, middle, sizeof high);
      meanHigh = meanMiddle;
    }
  }
  // The end with the nearer mean wins, and a tie takes the high one: for target 100 with means
  // 99.5 and 101, the low table is chosen.
  const int* chosen = meanHigh - target > target - meanLow ? low : high;
  for (int j = 0; j < kLevels; ++j) lookupTable[j] = (unsigned char)(chosen[j] & 0xFF);
}

}  // namespace panorama
