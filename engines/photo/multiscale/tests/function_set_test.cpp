// The wavelet kernels: every kernel against a plain model of its formula on
// random planes (borders included) of several widths, so that the vector
// steps and the single last outputs are both checked; bands of one output
// row; the column stages' sums and clamps; and analysis followed by synthesis
// over a whole plane, float and 16-bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "WaveletModel.h"
#include "WaveletPasses.h"
#include "photo/multiscale/MultiScaleCoefficient.h"
#include "photo/multiscale/MultiScaleFilterSet.h"
#include "photo/multiscale/MultiScaleFunctionSet.h"

namespace {

using namespace photo;
using Set = MultiScaleFilterSet;
using wavelet_model::Taps;
// Width of the border around a plane. The band test scans from -kB to size + kB, so a write that
// strays outside the plane is seen too.
constexpr int kB = MultiScaleCoefficient::kBorder;

// Rows and columns count from the plane's first sample, not from the start of the allocation, so
// negative indices reach the border. The result is a reference and serves for writing as well; the
// 64-bit product keeps the offset from overflowing int.
int16_t& S(MultiScaleCoefficient& c, int r, int x) { return c.m_p1LvData[int64_t(r) * c.m_n1LvStride + x]; }
float& F(MultiScaleCoefficient& c, int r, int x) { return c.m_pRmLvData[int64_t(r) * c.m_nRmLvStride + x]; }

// Random samples over the whole allocation, borders included.
void FillShort(MultiScaleCoefficient& c, unsigned seed, int range) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> d(-range, range);
  // Runs over the buffer from its start rather than from the plane's first sample. With the
  // borders random too, filters that reach past the plane read known values and the tests of
  // single kernels need no padding step.
  for (int64_t i = 0; i < int64_t(c.m_n1LvRows) * c.m_n1LvStride; ++i) c.m_p1LvBuf[i] = int16_t(d(rng));
}
// Sparse samples of +-16384 on zeros: an odd tap times 16384 lies halfway
// between two Q15 levels, so every output next to one is a tie, which R
// rounds up (toward +infinity).
void FillTies(MultiScaleCoefficient& c, unsigned seed) {
  std::mt19937 rng(seed);
  // Of sixteen equally likely values one gives +16384 and one -16384, so about seven samples in
  // eight are zero. For example the tap -12367 times 16384 is -6183.5 Q15 levels, which has to
  // become -6183.
  std::uniform_int_distribution<int> d(0, 15);
  for (int64_t i = 0; i < int64_t(c.m_n1LvRows) * c.m_n1LvStride; ++i) {
    const int v = d(rng);
    c.m_p1LvBuf[i] = int16_t(v == 0 ? 16384 : v == 1 ? -16384 : 0);
  }
}
void FillFloat(MultiScaleCoefficient& c, unsigned seed) {
  std::mt19937 rng(seed);
  // Samples of magnitude at most 1 keep the float rounding error small enough for the absolute
  // tolerance of 1e-6 used below.
  std::uniform_real_distribution<float> d(-1, 1);
  for (int64_t i = 0; i < int64_t(c.m_nRmLvRows) * c.m_nRmLvStride; ++i) c.m_pRmLvBuf[i] = d(rng);
}

// A filter of the set as double taps for the model.
struct ModelFilter {
  std::vector<double> taps;
  int origin;
  // The view points into this object's own vector, so the ModelFilter must outlive it. The tests
  // keep their ModelSet in a local variable for that reason.
  Taps view() const { return {taps.data(), int(taps.size()), origin}; }
};
template <class T>
ModelFilter Model(const T* taps, int length, int origin) {
  // Both int16_t and float taps convert to double without loss, so the model works with exactly
  // the taps that the kernels use.
  return {std::vector<double>(taps, taps + length), origin};
}
struct ModelSet {
  ModelFilter h0, h1, g0, g1;
};
// Copies lengths and origins as they are at the call. A shift made on the set afterwards does not
// reach the model, so build it only once the set has its final origins.
ModelSet ShortModel(const Set& s) {
  return {Model(s.m_psAnaLowpass, s.m_nAnaLowpassLength, s.m_nAnaLowpassZZPos),
          Model(s.m_psAnaHighpass, s.m_nAnaHighpassLength, s.m_nAnaHighpassZZPos),
          Model(s.m_psSynLowpass, s.m_nSynLowpassLength, s.m_nSynLowpassZZPos),
          Model(s.m_psSynHighpass, s.m_nSynHighpassLength, s.m_nSynHighpassZZPos)};
}
// Reads the same length and origin fields as ShortModel, because a set keeps one shape for both
// kinds of taps; only the tap pointers differ.
ModelSet FloatModel(const Set& s) {
  return {Model(s.m_pfAnaLowpass, s.m_nAnaLowpassLength, s.m_nAnaLowpassZZPos),
          Model(s.m_pfAnaHighpass, s.m_nAnaHighpassLength, s.m_nAnaHighpassZZPos),
          Model(s.m_pfSynLowpass, s.m_nSynLowpassLength, s.m_nSynLowpassZZPos),
          Model(s.m_pfSynHighpass, s.m_nSynHighpassLength, s.m_nSynHighpassZZPos)};
}
// Integer taps times integer samples add up to an integer that a double holds exactly, so the cast
// drops nothing and the 16-bit results can be compared for equality instead of within a tolerance.
int16_t Q(double v) { return wavelet_model::RoundQ15(int64_t(v)); }

// The shifted Antonini set and the float sets, as the transform loads them.
std::vector<std::pair<std::string, Set>> FloatSets() {
  std::vector<std::pair<std::string, Set>> sets;
  for (auto [name, filter] : {std::pair{"Antonini", Set::Antonini}, std::pair{"Kingsbury", Set::Kingsbury},
                              std::pair{"KingsburyFlip", Set::KingsburyFlip}}) {
    Set s;
    s.setFloatFilterSet(filter);
    sets.emplace_back(name, s);
  }
  // Shifting has to follow loading, which resets the origins. Antonini goes from analysis origins
  // (4, 4) to (5, 3) and from synthesis origins (3, 5) to (4, 4).
  sets[0].second.shiftAnaFiltZZPos(1, -1);
  sets[0].second.shiftSynFiltZZPos(1, -1);
  return sets;
}
std::vector<std::pair<std::string, Set>> ShortSets() {
  std::vector<std::pair<std::string, Set>> sets;
  // Shift 1 gives analysis origins (5, 3) with synthesis origins (4, 4); shift 0 keeps the loaded
  // (4, 4) and (3, 5). Shift 1 comes first because other tests pick entry 0.
  for (int shift : {1, 0}) {
    Set s;
    s.setShortFilterSet(Set::Antonini);
    s.shiftAnaFiltZZPos(shift, -shift);
    s.shiftSynFiltZZPos(shift, -shift);
    sets.emplace_back("Antonini shift " + std::to_string(shift), s);
  }
  return sets;
}

// The widths must be even, since the bands meet at W / 2. The half widths 4, 9, 11 and 19 leave
// remainders of 0, 1, 3 and 3 after groups of four.
const int kWidths[] = {8, 18, 22, 38};
// Twelve rows split into two bands of six. The plane is so low that the nine-tap filters run into
// the borders for many of the outputs.
constexpr int kH = 12;

TEST(MultiScaleFunctionSet, ShortAnalysisMatchesTheFormula) {
  const MultiScaleFunctionSet k;
  for (const auto& [name, s] : ShortSets())
    for (int W : kWidths)
      for (int range : {4000, 32767, 0}) {  // the second saturates, the last holds ties
        const std::string at = name + " W " + std::to_string(W) + " range " + std::to_string(range);
        MultiScaleCoefficient src(kH, W, false), cols(kH, W, false), even(kH, W, false), odd(kH, W, false);
        // Range 0 is only a marker for the tie pattern, not an amplitude.
        if (range)
          FillShort(src, unsigned(W + range), range);
        else
          FillTies(src, unsigned(W));
        // The low-pass fills the upper half of cols and the high-pass the lower half, so the two
        // calls can share one destination.
        k.fwdWT_cols_LP_firstLevel(&src, &cols, &s, kH, W, 0, kH);
        k.fwdWT_cols_HP_firstLevel(&src, &cols, &s, kH, W, 0, kH);
        k.fwdWT_rows_firstLevel(&src, &even, &odd, &s, kH, W, 0, kH);
        const ModelSet m = ShortModel(s);
        for (int c = 0; c < W; ++c) {
          // The model reads through this accessor with the same indexing as the plane, so rows
          // above 0 or past kH - 1 come from the random border.
          const auto column = [&](int r) { return double(S(src, r, c)); };
          for (int i = 0; i < kH / 2; ++i) {
            ASSERT_EQ(S(cols, i, c), Q(wavelet_model::Analysis(column, m.h0.view(), 2 * i))) << at << " LP " << c;
            ASSERT_EQ(S(cols, kH / 2 + i, c), Q(wavelet_model::Analysis(column, m.h1.view(), 2 * i)))
                << at << " HP " << c;
          }
        }
        for (int r = 0; r < kH; ++r) {
          const auto row = [&](int x) { return double(S(src, r, x)); };
          for (int x = 0; x < W; ++x) {
            const int16_t lo = Q(wavelet_model::Analysis(row, m.h0.view(), x));
            const int16_t hi = Q(wavelet_model::Analysis(row, m.h1.view(), x));
            // One pass yields both decimations: each plane takes its low band from one parity of x
            // and its high band from the other. With W = 8, x = 4 puts its low value in even
            // column 2 and its high value in odd column 6, while x = 5 puts low in odd column 2
            // and high in even column 6.
            if (x % 2 == 0) {
              ASSERT_EQ(S(even, r, x / 2), lo) << at << " row " << r << " " << x;
              ASSERT_EQ(S(odd, r, W / 2 + x / 2), hi) << at << " row " << r << " " << x;
            } else {
              ASSERT_EQ(S(odd, r, x / 2), lo) << at << " row " << r << " " << x;
              ASSERT_EQ(S(even, r, W / 2 + x / 2), hi) << at << " row " << r << " " << x;
            }
          }
        }
      }
}

TEST(MultiScaleFunctionSet, FloatAnalysisMatchesTheFormula) {
  const MultiScaleFunctionSet k;
  for (const auto& [name, s] : FloatSets())
    for (int W : kWidths) {
      const std::string at = name + " W " + std::to_string(W);
      MultiScaleCoefficient src(kH, W, true), cols(kH, W, true), rows(kH, W, true);
      FillFloat(src, unsigned(W));
      k.fwdWT_cols_LP(&src, &cols, &s, kH, W, 0, kH);
      k.fwdWT_cols_HP(&src, &cols, &s, kH, W, 0, kH);
      // Unlike the first-level row kernel this one has a single destination: low and high are both
      // taken at the even positions 2x and stored in the left and right halves.
      k.fwdWT_rows(&src, &rows, &s, kH, W, 0, kH);
      const ModelSet m = FloatModel(s);
      for (int c = 0; c < W; ++c) {
        const auto column = [&](int r) { return double(F(src, r, c)); };
        for (int i = 0; i < kH / 2; ++i) {
          // The kernel sums in float and the model in double, so the results agree only up to
          // rounding.
          ASSERT_NEAR(F(cols, i, c), wavelet_model::Analysis(column, m.h0.view(), 2 * i), 1e-6) << at << " LP";
          ASSERT_NEAR(F(cols, kH / 2 + i, c), wavelet_model::Analysis(column, m.h1.view(), 2 * i), 1e-6) << at;
        }
      }
      for (int r = 0; r < kH; ++r) {
        const auto row = [&](int x) { return double(F(src, r, x)); };
        for (int x = 0; x < W / 2; ++x) {
          ASSERT_NEAR(F(rows, r, x), wavelet_model::Analysis(row, m.h0.view(), 2 * x), 1e-6) << at << " row " << r;
          ASSERT_NEAR(F(rows, r, W / 2 + x), wavelet_model::Analysis(row, m.h1.view(), 2 * x), 1e-6) << at;
        }
      }
    }
}

// Synthesis over ranges that start odd or even and end inside a vector step;
// the rows of the band other than those asked stay.
TEST(MultiScaleFunctionSet, SynthesisMatchesTheFormula) {
  const MultiScaleFunctionSet k;
  struct Range {
    int begin, end;
  };
  for (const auto& [name, s] : ShortSets())
    for (int W : kWidths)
      for (const Range& range : {Range{0, W}, Range{3, W - 1}}) {
        const std::string at = name + " W " + std::to_string(W) + " from " + std::to_string(range.begin);
        MultiScaleCoefficient src(kH, W, false), rows(kH, W, false), cols(kH, W, false);
        // The whole range gets random samples and the odd range gets ties, so the two kinds of
        // input and the two kinds of range are covered in one loop.
        if (range.begin == 0)
          FillShort(src, unsigned(W), 16000);
        else
          FillTies(src, unsigned(W));
        // The destinations start with noise, so a row that should stay but is overwritten shows up
        // as a difference.
        FillShort(rows, 5, 100);
        FillShort(cols, 6, 100);
        MultiScaleCoefficient before(kH, W, false);
        // Must be taken before the synthesis call, as it is the reference for the rows of cols
        // that the call may not touch.
        before.copyFrom_firstLv(&cols);
        k.invWT_rows_lastLevel(&src, &rows, &s, kH, W, range.begin, range.end, 1, kH - 2);
        k.invWT_cols_lastLevel(&src, &cols, &s, kH, W, 2, kH - 1, 0, 1, kH / 2 + 1);
        const ModelSet m = ShortModel(s);
        for (int r = 1; r < kH - 1; ++r) {
          // The bands lie side by side and are not extended here. An index of W / 2 or more in low
          // lands on the high band's columns, and a negative one in high on the low band's, so
          // model and kernel must agree on those samples as well.
          const auto low = [&](int j) { return double(S(src, r, j)); };
          const auto high = [&](int j) { return double(S(src, r, W / 2 + j)); };
          for (int n = range.begin; n < range.end; ++n)
            ASSERT_EQ(S(rows, r, n), Q(wavelet_model::Synthesis(low, high, m.g0.view(), m.g1.view(), n)))
                << at << " row " << r << " n " << n;
        }
        for (int c = 0; c < W; ++c) {
          const auto low = [&](int j) { return double(S(src, j, c)); };
          const auto high = [&](int j) { return double(S(src, kH / 2 + j, c)); };
          for (int n = 0; n < kH; ++n) {
            // Rows 2 to 10 were asked for and must follow the formula; rows 0, 1 and 11 must still
            // hold the noise.
            const int16_t want = n >= 2 && n < kH - 1
                                     ? Q(wavelet_model::Synthesis(low, high, m.g0.view(), m.g1.view(), n))
                                     : S(before, n, c);
            ASSERT_EQ(S(cols, n, c), want) << at << " column " << c << " n " << n;
          }
        }
      }
  for (const auto& [name, s] : FloatSets())
    for (int W : kWidths)
      for (const Range& range : {Range{0, W}, Range{3, W - 1}}) {
        const std::string at = name + " W " + std::to_string(W) + " from " + std::to_string(range.begin);
        // For the split overloads the bands are two separate planes with different seeds, so a
        // kernel that mixed them up would not match.
        MultiScaleCoefficient src(kH, W, true), low(kH, W, true), high(kH, W, true);
        MultiScaleCoefficient rows(kH, W, true), rowsSplit(kH, W, true), cols(kH, W, true), colsSplit(kH, W, true);
        FillFloat(src, unsigned(W));
        FillFloat(low, 1);
        FillFloat(high, 2);
        k.invWT_rows(&src, &rows, &s, kH, W, range.begin, range.end, 0, kH);
        // This overload takes both bands from column 0 of their own planes, with no offset of W /
        // 2, which is why ls and hs below index alike. The column overload does the same with
        // rows.
        k.invWT_rows(&low, &high, &rowsSplit, &s, kH, W, range.begin, range.end, 0, kH);
        // The column kernels take no column range, so they cover the full width in both rounds.
        k.invWT_cols(&src, &cols, &s, kH, W, 0, kH);
        k.invWT_cols(&low, &high, &colsSplit, &s, kH, W, 0, kH);
        const ModelSet m = FloatModel(s);
        for (int r = 0; r < kH; ++r) {
          const auto l = [&](int j) { return double(F(src, r, j)); };
          const auto h = [&](int j) { return double(F(src, r, W / 2 + j)); };
          const auto ls = [&](int j) { return double(F(low, r, j)); };
          const auto hs = [&](int j) { return double(F(high, r, j)); };
          for (int n = range.begin; n < range.end; ++n) {
            ASSERT_NEAR(F(rows, r, n), wavelet_model::Synthesis(l, h, m.g0.view(), m.g1.view(), n), 1e-6) << at;
            ASSERT_NEAR(F(rowsSplit, r, n), wavelet_model::Synthesis(ls, hs, m.g0.view(), m.g1.view(), n), 1e-6)
                << at;
          }
        }
        for (int c = 0; c < W; ++c) {
          const auto l = [&](int j) { return double(F(src, j, c)); };
          const auto h = [&](int j) { return double(F(src, kH / 2 + j, c)); };
          const auto ls = [&](int j) { return double(F(low, j, c)); };
          const auto hs = [&](int j) { return double(F(high, j, c)); };
          for (int n = 0; n < kH; ++n) {
            ASSERT_NEAR(F(cols, n, c), wavelet_model::Synthesis(l, h, m.g0.view(), m.g1.view(), n), 1e-6) << at;
            ASSERT_NEAR(F(colsSplit, n, c), wavelet_model::Synthesis(ls, hs, m.g0.view(), m.g1.view(), n), 1e-6)
                  << at;
          }
        }
      }
}

// The column stages on one band: the add stage's 16-bit sum wraps, the
// final stage doubles the exact sum and clamps to 0 .. 32767.
TEST(MultiScaleFunctionSet, ColumnStagesAddAndClamp) {
  const MultiScaleFunctionSet k;
  // Held by value, because the vector that ShortSets returns is gone at the end of this statement.
  const Set s = ShortSets()[0].second;
  const ModelSet m = ShortModel(s);
  constexpr int W = 20;
  MultiScaleCoefficient src(kH, W, false);
  FillShort(src, 9, 16000);
  // The start values lie near both ends of the 16-bit range and around zero, so that sums wrap,
  // clamp at either limit or pass through unchanged.
  for (int16_t before : {int16_t(-32000), int16_t(-20), int16_t(0), int16_t(700), int16_t(20000), int16_t(32767)}) {
    MultiScaleCoefficient add(kH, W, false), fin(kH, W, false);
    for (int r = 0; r < kH; ++r)
      for (int c = 0; c < W; ++c) S(add, r, c) = S(fin, r, c) = before;
    k.invWT_cols_lastLevel_AddStage(&src, &add, &s, kH, W, 0, kH, 0, 0, 0);
    k.invWT_cols_lastLevel_FinalStage(&src, &fin, &s, kH, W, 0, kH, 0, 0, 0);
    int clampedLow = 0, clampedHigh = 0;
    for (int c = 0; c < W; ++c) {
      const auto low = [&](int j) { return double(S(src, j, c)); };
      const auto high = [&](int j) { return double(S(src, kH / 2 + j, c)); };
      for (int n = 0; n < kH; ++n) {
        // The synthesis result is rounded to 16 bits first and only then added, so the rounding
        // does not depend on the value already in the plane.
        const int r = Q(wavelet_model::Synthesis(low, high, m.g0.view(), m.g1.view(), n));
        // With 32767 in the plane and r = 100 the sum 32867 wraps to -32669.
        ASSERT_EQ(S(add, n, c), int16_t(uint16_t(before + r))) << before << " at " << c << "," << n;
        const int doubled = 2 * (before + r);
        // Computed in int, where nothing wraps: 700 and r = 50 give 1500, -20 and r = 15 give -10
        // and so 0. For 32767 and r = 100 the result is 32767; doubling the wrapped sum of the add
        // stage would end at 0 instead.
        const int want = std::clamp(doubled, 0, 32767);
        clampedLow += doubled < 0;
        clampedHigh += doubled > 32767;
        ASSERT_EQ(S(fin, n, c), want) << before << " at " << c << "," << n;
      }
    }
    // Guards the test itself: if the data never reached a limit, the clamp would go unchecked.
    // From -32000 each r below 32000 stays negative, and from 32767 each r of -16383 or more
    // passes the upper limit.
    if (before == -32000) { EXPECT_GT(clampedLow, 0); }
    if (before == 32767) { EXPECT_GT(clampedHigh, 0); }
  }
}

// A band of rowCount 1 or 2 from rowBegin 6 writes the one decimated row 3
// (and H/2 + 3 for the high-pass), nothing else.
TEST(MultiScaleFunctionSet, BandOfOneOutputRow) {
  const MultiScaleFunctionSet k;
  constexpr int W = 12;
  const Set sh = ShortSets()[0].second;
  // Entry 1 is Kingsbury, whose taps are not symmetric, so reading them in reverse would change
  // the result.
  const Set fl = FloatSets()[1].second;
  const ModelSet ms = ShortModel(sh), mf = FloatModel(fl);
  // Outputs sit at even input rows. Rows 6 and 7 contain one such row, so a count of 1 and a count
  // of 2 must both produce a single output.
  for (int count : {1, 2}) {
    MultiScaleCoefficient src(kH, W, false), s16(kH, W, false), f32(kH, W, false);
    // The two fills go to different buffers of the same object, the 16-bit plane and the float
    // plane, and do not disturb each other.
    FillShort(src, 3, 4000);
    FillFloat(src, 4);
    // A range of 0 makes every sample zero, borders included, so any nonzero value outside the
    // expected rows is a stray write.
    FillShort(s16, 5, 0);
    std::fill(f32.m_pRmLvBuf, f32.m_pRmLvBuf + int64_t(f32.m_nRmLvRows) * f32.m_nRmLvStride, 0.0f);
    k.fwdWT_cols_LP_firstLevel(&src, &s16, &sh, kH, W, 6, count);
    k.fwdWT_cols_HP_firstLevel(&src, &s16, &sh, kH, W, 6, count);
    // The float plane of src is kH/2 x W/2: run the float pair on that size.
    k.fwdWT_cols_LP(&src, &f32, &fl, kH / 2, W / 2, 2, count);
    // Here the height is 6 and the band begins at row 2, so the low-pass writes row 1 and the
    // high-pass row 6 / 2 + 1 = 4.
    k.fwdWT_cols_HP(&src, &f32, &fl, kH / 2, W / 2, 2, count);
    for (int r = -kB; r < kH + kB; ++r)
      for (int c = -kB; c < W + kB; ++c) {
        const bool band = (r == 3 || r == kH / 2 + 3) && c >= 0 && c < W;
        if (!band) {
          ASSERT_EQ(S(s16, r, c), 0) << count << " at " << c << "," << r;
          continue;
        }
        const auto column = [&](int y) { return double(S(src, y, c)); };
        // Both rows are centred on input row 6; only the filter differs. The conditional picks
        // between two lvalues, so the view refers to the taps in ms and not to a temporary.
        ASSERT_EQ(S(s16, r, c), Q(wavelet_model::Analysis(column, (r == 3 ? ms.h0 : ms.h1).view(), 6)));
      }
    for (int r = -kB; r < kH / 2 + kB; ++r)
      for (int c = -kB; c < W / 2 + kB; ++c) {
        const bool band = (r == 1 || r == kH / 4 + 1) && c >= 0 && c < W / 2;
        if (!band) {
          ASSERT_EQ(F(f32, r, c), 0.0f) << count << " float at " << c << "," << r;
          continue;
        }
        const auto column = [&](int y) { return double(F(src, y, c)); };
        ASSERT_NEAR(F(f32, r, c), wavelet_model::Analysis(column, (r == 1 ? mf.h0 : mf.h1).view(), 2), 1e-6);
      }
  }
}

// ---- analysis then synthesis over a whole plane ----

// One first-level tree: columns with phase q (analysis shift (q, -q)), rows
// with origins (4, 3) into the two row phases, then synthesis rows with
// phase p and columns with phase q. Every tree gives the plane back within
// two levels.
TEST(MultiScaleFunctionSet, FirstLevelReconstructsAPlane) {
  constexpr int H = 64, W = 72;
  const MultiScaleFunctionSet k;
  MultiScaleCoefficient src(H, W, false), cols(H, W, false), even(H, W, false), odd(H, W, false);
  MultiScaleCoefficient rows(H, W, false), out(H, W, false);
  std::mt19937 rng(21);
  std::uniform_int_distribution<int> d(0, 4095);
  for (int r = 0; r < H; ++r)
    for (int c = 0; c < W; ++c) S(src, r, c) = int16_t(d(rng));
  // The vertical filters read above row 0 and below row H - 1, so the pads must be in place before
  // the column pass. They depend only on src, which stays as it is, and serve both values of q.
  src.padCols_firstLv(1, W, 9, H, 0, 0, 0);
  src.padCols_firstLv(1, W, 9, H, H, 1, 1);
  for (int q : {1, 0}) {
    Set s;
    s.setShortFilterSet(Set::Antonini);
    s.shiftAnaFiltZZPos(q, -q);
    k.fwdWT_cols_LP_firstLevel(&src, &cols, &s, H, W, 0, H);
    k.fwdWT_cols_HP_firstLevel(&src, &cols, &s, H, W, 0, H);
    // The horizontal pads are made from the column pass's output, so they have to be renewed for
    // each q, after both the low-pass and the high-pass have been written.
    cols.padRows_firstLv(1, H, 9, W, 0, 0, 0);
    cols.padRows_firstLv(1, H, 9, W, W, 1, 1);
    // Shifts count from the loaded origins, so this gives (4, 3) whatever q was. Together with the
    // alternating positions of the row kernel, the odd plane then corresponds to origins (5, 3)
    // and the even plane to (4, 4), the two pairings that phases 1 and 0 undo.
    s.shiftAnaFiltZZPos(0, -1);
    k.fwdWT_rows_firstLevel(&cols, &even, &odd, &s, H, W, 0, H);
    for (int p : {1, 0}) {
      MultiScaleCoefficient* band = p == 1 ? &odd : &even;  // low band at odd positions: phase 1
      s.shiftSynFiltZZPos(p, -p);
      wavelet_passes::InvRowsFirstLevel(s, band, &rows, p, H, W);
      // Synthesis runs in the reverse order, rows before columns. The one set serves both
      // directions, so its synthesis origins must be switched from the row phase to the column
      // phase between the two calls.
      s.shiftSynFiltZZPos(q, -q);
      wavelet_passes::InvColsFirstLevel(s, &rows, &out, q, H, W, wavelet_passes::ColumnStage::Write);
      int worst = 0;
      for (int r = 0; r < H; ++r)
        for (int c = 0; c < W; ++c) worst = std::max(worst, std::abs(S(out, r, c) - S(src, r, c)));
      // Each of the four passes rounds to whole levels, so an exact match cannot be expected; two
      // levels are allowed for all of them together.
      EXPECT_LE(worst, 2) << "column phase " << q << " row phase " << p;
    }
  }
}

// One later level: rows with the row tree's set, columns with the column
// tree's, periodic pads; synthesis in place (halves of 32) and through the
// split planes (halves below 32).
TEST(MultiScaleFunctionSet, FloatLevelReconstructsAPlane) {
  struct Case {
    int H, W;
    bool split;
  };
  const MultiScaleFunctionSet k;
  // The last case sends halves of 32 and 36 through the split path, so that path is also checked
  // on a plane larger than it needs.
  for (const Case& c : {Case{64, 64, false}, Case{24, 40, true}, Case{64, 72, true}})
    for (Set::Filter rowSet : {Set::Kingsbury, Set::KingsburyFlip})
      for (Set::Filter colSet : {Set::Kingsbury, Set::KingsburyFlip}) {
        const std::string name = std::to_string(c.H) + "x" + std::to_string(c.W) + (c.split ? " split" : "") +
                                 " rows " + std::to_string(rowSet) + " columns " + std::to_string(colSet);
        MultiScaleCoefficient src(c.H, c.W, true), rows(c.H, c.W, true), bands(c.H, c.W, true);
        MultiScaleCoefficient back(c.H, c.W, true), out(c.H, c.W, true);
        std::mt19937 rng(unsigned(c.H + c.W));
        std::uniform_real_distribution<float> d(0, 1);
        for (int r = 0; r < c.H; ++r)
          for (int x = 0; x < c.W; ++x) F(src, r, x) = d(rng);
        Set s;
        // One set object is reloaded for each direction. All four pairs of row set and column set
        // are run, so using the wrong set for a direction cannot go unnoticed.
        s.setFloatFilterSet(rowSet);
        src.padByPeriodic(8, true, false);
        k.fwdWT_rows(&src, &rows, &s, c.H, c.W, 0, c.H);
        s.setFloatFilterSet(colSet);
        // The vertical pads have to come from the row pass's output, so this cannot be moved up
        // next to the horizontal padding of src.
        rows.padByPeriodic(8, false, true);
        k.fwdWT_cols_LP(&rows, &bands, &s, c.H, c.W, 0, c.H);
        k.fwdWT_cols_HP(&rows, &bands, &s, c.H, c.W, 0, c.H);
        // The columns are undone first, while the column set is still loaded; the row set has to
        // be loaded again before the row synthesis.
        if (c.split)
          wavelet_passes::InvColsFloatSplit(s, &bands, &back, 0, c.H, c.W);
        else
          wavelet_passes::InvColsFloat(s, &bands, &back, 0, c.H, c.W);
        s.setFloatFilterSet(rowSet);
        if (c.split)
          wavelet_passes::InvRowsFloatSplit(s, &back, &out, 0, c.H, c.W);
        else
          wavelet_passes::InvRowsFloat(s, &back, &out, 0, c.H, c.W);
        double worst = 0;
        for (int r = 0; r < c.H; ++r)
          for (int x = 0; x < c.W; ++x) worst = std::max(worst, std::fabs(double(F(out, r, x)) - F(src, r, x)));
        // Looser than the 1e-6 for a single kernel, since the rounding errors of four float passes
        // add up here.
        EXPECT_LT(worst, 1e-4) << name;
      }
}

}  // namespace
