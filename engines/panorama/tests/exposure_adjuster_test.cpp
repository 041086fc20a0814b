// The panorama engine's 8-bit exposure adjuster: its curves at known
// levels and in shape, the interpolation between whole stops, refusals,
// the boundary, and the bisection for a target mean.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "panorama/geometry/ExposureAdjuster8.h"

namespace {

using panorama::ApplyExposure;
using panorama::BinarySearchExposure;
using panorama::CExposureAdjuster8;

// Sets the exposure and returns a copy of the resulting table, boundary + 1 entries long. The
// boundary has to be set first, or SetExposure refuses. The checks are EXPECT because gtest's
// ASSERT macros cannot be used in a function that returns a value.
std::vector<int> TableAt(CExposureAdjuster8& adjuster, double ev) {
  EXPECT_EQ(adjuster.SetExposure(ev), S_OK) << ev;
  std::vector<int> table(size_t(adjuster.m_nBoundary) + 1, -1);
  int count = -1;
  EXPECT_EQ(adjuster.GetMappingTable(table.data(), count), S_OK);
  EXPECT_EQ(count, adjuster.m_nBoundary);
  return table;
}

// Reads a stored whole-stop curve directly, past SetExposure: +1 and -1 EV both sit at index 0, +5
// and -5 at index 4. The tables must already be built, and ev must not be 0, which has no curve
// and would index -1.
std::vector<int> Curve(const CExposureAdjuster8& a, int ev) {
  const int* t = ev > 0 ? a.m_pnPositiveTables[ev - 1] : a.m_pnNegativeTables[-ev - 1];
  return std::vector<int>(t, t + a.m_nBoundary + 1);
}

TEST(PanoramaExposureAdjuster, CurvesAtKnownLevelsAndInShape) {
  CExposureAdjuster8 adjuster;
  adjuster.SetBoundary(255);
  const std::vector<int> plusOne = TableAt(adjuster, 1.0);
  EXPECT_EQ(plusOne[0], 0);
  EXPECT_EQ(plusOne[1], 3);
  EXPECT_EQ(plusOne[2], 6);
  EXPECT_EQ(plusOne[3], 8);
  EXPECT_EQ(plusOne[128], 193);
  EXPECT_EQ(plusOne[255], 255);
  const std::vector<int> minusTwo = TableAt(adjuster, -2.0);
  EXPECT_EQ(minusTwo[128], 25);
  EXPECT_EQ(minusTwo[255], 140);
  // Every curve starts at 0 and never falls; the positive ones and -1 EV
  // reach the top, -5 EV ends near 0.04 of it; brighter stops lie higher.
  int previous = 0;
  // The stops run from darkest to brightest because `previous` carries the last curve's value at
  // 128 into the next comparison; 0 is left out as it has no stored curve.
  for (const int ev : {-5, -4, -3, -2, -1, 1, 2, 3, 4, 5}) {
    SCOPED_TRACE(ev);
    const std::vector<int> t = Curve(adjuster, ev);
    EXPECT_EQ(t[0], 0);
    for (int j = 1; j <= 255; ++j) ASSERT_GE(t[size_t(j)], t[size_t(j - 1)]) << j;
    if (ev >= -1) {
      EXPECT_EQ(t[255], 255);
    }
    EXPECT_GT(t[128], previous);
    previous = t[128];
  }
  // 0.04 * 255 is 10.2, so a whole-number end from 9 to 12 passes.
  EXPECT_NEAR(Curve(adjuster, -5)[255], 0.04 * 255, 2.0);
}

TEST(PanoramaExposureAdjuster, ExposuresBetweenAndAtWholeStops) {
  CExposureAdjuster8 adjuster;
  adjuster.SetBoundary(255);
  const std::vector<int> zero = TableAt(adjuster, 0.0);
  for (int j = 0; j <= 255; ++j) ASSERT_EQ(zero[size_t(j)], j);
  EXPECT_EQ(TableAt(adjuster, 2.0), Curve(adjuster, 2));
  EXPECT_EQ(TableAt(adjuster, -5.0), Curve(adjuster, -5));
  EXPECT_EQ(TableAt(adjuster, 5.0), Curve(adjuster, 5));
  // 2.5 EV weighs both neighbouring curves equally, so integer arithmetic can state the expected
  // value: entries 10 and 13 would give (10 + 13 + 1) / 2 = 12.
  const std::vector<int> half = TableAt(adjuster, 2.5), two = Curve(adjuster, 2), three = Curve(adjuster, 3);
  for (int j = 0; j <= 255; ++j)
    ASSERT_EQ(half[size_t(j)], (two[size_t(j)] + three[size_t(j)] + 1) / 2) << j;  // half up
  // Between 0 and -1 EV: the identity and the -1 EV curve.
  const std::vector<int> quarter = TableAt(adjuster, -0.25), minusOne = Curve(adjuster, -1);
  // The weights are 0.75 for the identity and 0.25 for the curve, with 0.5 added before
  // truncation. At 255, where both are 255, that is 191.25 + 0.5 + 63.75 = 255.5, cut to 255.
  for (int j = 0; j <= 255; ++j)
    ASSERT_EQ(quarter[size_t(j)], int(j * 0.75 + 0.5 + minusOne[size_t(j)] * 0.25)) << j;
}

TEST(PanoramaExposureAdjuster, RefusalsKeepThePreviousTable) {
  CExposureAdjuster8 adjuster;
  // No boundary yet: nothing can be built.
  EXPECT_EQ(adjuster.SetExposure(1.0), E_INVALIDARG);
  EXPECT_EQ(adjuster.m_fnInitMappingTables(), E_INVALIDARG);
  int table[256];
  int count = 77;
  // A failed read leaves the caller's count alone, hence the odd starting value of 77.
  EXPECT_EQ(adjuster.GetMappingTable(table, count), E_FAIL);
  EXPECT_EQ(count, 77);

  adjuster.SetBoundary(255);
  EXPECT_EQ(adjuster.m_fnInitMappingTables(), S_OK);
  // S_FALSE means the tables were already there; it is still a success code to the SUCCEEDED
  // macro.
  EXPECT_EQ(adjuster.m_fnInitMappingTables(), S_FALSE);
  const std::vector<int> kept = TableAt(adjuster, 3.0);
  // Exactly 5 and -5 are accepted, so the first two values lie just outside. NaN needs its own
  // case because every ordered comparison with it is false, and a plain "below -5 or above 5" test
  // would let it pass.
  for (const double ev : {5.0001, -5.0001, std::numeric_limits<double>::quiet_NaN(),
                          std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(ev);
    EXPECT_EQ(adjuster.SetExposure(ev), E_INVALIDARG);
    std::vector<int> now(256);
    EXPECT_EQ(adjuster.GetMappingTable(now.data(), count), S_OK);
    EXPECT_EQ(now, kept);
  }
  count = 5;
  EXPECT_EQ(adjuster.GetMappingTable(nullptr, count), E_POINTER);
  EXPECT_EQ(count, 5);
}

TEST(PanoramaExposureAdjuster, NewBoundaryRebuildsTheTables) {
  CExposureAdjuster8 adjuster;
  adjuster.SetBoundary(255);
  TableAt(adjuster, 1.0);
  EXPECT_EQ(adjuster.SetBoundary(15), S_OK);
  // A copy of 16 entries into a guarded buffer: nothing beyond them.
  std::vector<int> table(40, -7);
  int count = 0;
  ASSERT_EQ(adjuster.SetExposure(1.0), S_OK);
  ASSERT_EQ(adjuster.GetMappingTable(table.data(), count), S_OK);
  // The count is the last index, not the number of entries: 15 stands for entries 0 to 15, and
  // entry 16 must still hold the guard value.
  EXPECT_EQ(count, 15);
  EXPECT_EQ(table[15], 15);
  EXPECT_EQ(table[16], -7);
  for (int j = 0; j <= 15; ++j) EXPECT_LE(table[size_t(j)], 15);
}

// The histogram's mean of a lookup table.
double MeanOf(const std::vector<unsigned int>& histogram, const unsigned char* lut) {
  // The histogram needs at least one sample, otherwise this ends in 0 / 0.
  double sum = 0, count = 0;
  for (int j = 0; j < 256; ++j) {
    sum += double(histogram[size_t(j)]) * lut[j];
    count += histogram[size_t(j)];
  }
  return sum / count;
}

TEST(PanoramaExposureAdjuster, SearchFindsTheTableNearestTheTarget) {
  // A spread histogram, mean about 96.
  std::vector<unsigned int> histogram(256, 0);
  int count = 0;
  for (int j = 40; j < 160; ++j) {
    histogram[size_t(j)] = unsigned(1 + (j % 7));
    count += int(histogram[size_t(j)]);
  }
  double own = 0;
  for (int j = 0; j < 256; ++j) own += double(histogram[size_t(j)]) * j;
  own /= count;

  CExposureAdjuster8 adjuster;
  adjuster.SetBoundary(255);
  // ApplyExposure returns the sum over all samples, not their mean, so it is divided by the count
  // here. The two results bound the means the search can reach.
  int plus5[256], minus5[256];
  const double high = ApplyExposure(adjuster, histogram.data(), plus5, 5.0) / count;
  const double low = ApplyExposure(adjuster, histogram.data(), minus5, -5.0) / count;
  ASSERT_LT(low, own);
  ASSERT_GT(high, own);

  // `identity` marks the cases where the lookup table must come back unchanged instead of
  // approaching the target.
  struct Case {
    const char* name;
    int count;
    double target;
    bool identity;
  };
  // The two out-of-range targets are built from the measured limits, so they stay unreachable if
  // the curves change. The last case passes a count of 0 with a filled histogram, so the count
  // argument alone has to stop the search.
  const Case cases[] = {
      {"brighter", count, 150.0, false},    {"darker", count, 40.0, false},
      {"own mean", count, own, true},       {"beyond +5 EV", count, high + 1.0, true},
      {"below -5 EV", count, low - 0.5, true}, {"no samples", 0, 150.0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unsigned char lut[256];
    BinarySearchExposure(c.count, adjuster, histogram.data(), lut, c.target);
    if (c.identity) {
      for (int j = 0; j < 256; ++j) ASSERT_EQ(lut[j], j);
    } else {
      EXPECT_NEAR(MeanOf(histogram, lut), c.target, 1.0);
    }
  }
}

TEST(PanoramaExposureAdjuster, ApplyWithARefusedExposureUsesTheIdentity) {
  std::vector<unsigned int> histogram(256, 0);
  histogram[10] = 3;
  histogram[200] = 2;
  CExposureAdjuster8 adjuster;
  adjuster.SetBoundary(255);
  int table[256];
  // NaN is refused, so each level counts as itself: 30 + 400 = 430.
  EXPECT_DOUBLE_EQ(ApplyExposure(adjuster, histogram.data(), table, std::nan("")), 3 * 10 + 2 * 200);
  for (int j = 0; j < 256; ++j) ASSERT_EQ(table[j], j);
  // Tables of another size than 256 are not read into the 256 entries.
  adjuster.SetBoundary(1000);
  // A boundary of 1000 means 1001 entries, which would overrun the 256 of `table`; the sum is
  // again the identity's 430.
  EXPECT_DOUBLE_EQ(ApplyExposure(adjuster, histogram.data(), table, 1.0), 3 * 10 + 2 * 200);
  unsigned char lut[256];
  // The 5 is the histogram's sample total, 3 + 2. The identity's mean is 86, well short of 150, so
  // an unchanged table here comes from the table size and not from a target already met.
  BinarySearchExposure(5, adjuster, histogram.data(), lut, 150.0);
  for (int j = 0; j < 256; ++j) ASSERT_EQ(lut[j], j);
}

}  // namespace
