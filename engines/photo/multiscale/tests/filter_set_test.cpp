// The built-in filter sets: their taps against the stated relations, the
// loading and shifting of tap origins, and perfect reconstruction of a 1-D
// signal by each set's analysis and synthesis pair through the kernels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "WaveletPasses.h"
#include "photo/multiscale/MultiScaleCoefficient.h"
#include "photo/multiscale/MultiScaleFilterSet.h"
#include "photo/multiscale/MultiScaleFilterTables.h"
#include "photo/multiscale/MultiScaleFunctionSet.h"

namespace {

using namespace photo;
using Set = MultiScaleFilterSet;

struct Shape {
  int length[4];
  int origin[4];
};

Shape ShapeOf(const Set& s) {
  return {{s.m_nAnaLowpassLength, s.m_nAnaHighpassLength, s.m_nSynLowpassLength, s.m_nSynHighpassLength},
          {s.m_nAnaLowpassZZPos, s.m_nAnaHighpassZZPos, s.m_nSynLowpassZZPos, s.m_nSynHighpassZZPos}};
}

void ExpectShape(const Set& s, const Shape& want, const std::string& name) {
  const Shape got = ShapeOf(s);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(got.length[i], want.length[i]) << name << " length " << i;
    EXPECT_EQ(got.origin[i], want.origin[i]) << name << " origin " << i;
  }
}

double Sum(const float* taps, int n) {
  double s = 0;
  for (int i = 0; i < n; ++i) s += taps[i];
  return s;
}

TEST(MultiScaleFilterSet, AntoniniTaps) {
  Set s;
  s.setFloatFilterSet(Set::Antonini);
  s.setShortFilterSet(Set::Antonini);
  EXPECT_TRUE(s.m_bSymmetric);
  ExpectShape(s, {{9, 7, 7, 9}, {4, 4, 3, 5}}, "Antonini");
  // The Part's values of the first taps and centres.
  EXPECT_FLOAT_EQ(s.m_pfAnaLowpass[4], 0.8526986f);
  EXPECT_FLOAT_EQ(s.m_pfAnaHighpass[3], 0.7884849f);
  EXPECT_EQ(s.m_psAnaLowpass[0], 1240);
  EXPECT_EQ(s.m_psSynHighpass[3], -12367);
  const float* f[4] = {s.m_pfAnaLowpass, s.m_pfAnaHighpass, s.m_pfSynLowpass, s.m_pfSynHighpass};
  const int16_t* q[4] = {s.m_psAnaLowpass, s.m_psAnaHighpass, s.m_psSynLowpass, s.m_psSynHighpass};
  const int len[4] = {9, 7, 7, 9};
  for (int i = 0; i < 4; ++i)
    for (int t = 0; t < len[i]; ++t) {
      EXPECT_EQ(q[i][t], int16_t(std::lround(double(f[i][t]) * 32768))) << "filter " << i << " tap " << t;
      EXPECT_EQ(f[i][t], f[i][len[i] - 1 - t]) << "symmetric, filter " << i << " tap " << t;
    }
  // Analysis high-pass = synthesis low-pass with alternating signs, + at the
  // centre; synthesis high-pass likewise from the analysis low-pass.
  for (int t = 0; t < 7; ++t) EXPECT_EQ(s.m_pfAnaHighpass[t], ((t - 3) % 2 ? -1 : 1) * s.m_pfSynLowpass[t]) << t;
  for (int t = 0; t < 9; ++t) EXPECT_EQ(s.m_pfSynHighpass[t], ((t - 4) % 2 ? -1 : 1) * s.m_pfAnaLowpass[t]) << t;
  // The typed taps are 1.4e-6 off sqrt(2).
  EXPECT_NEAR(Sum(s.m_pfAnaLowpass, 9), std::sqrt(2.0), 2e-6);
  EXPECT_NEAR(Sum(s.m_pfSynLowpass, 7), std::sqrt(2.0), 2e-6);
}

TEST(MultiScaleFilterSet, QuarterShiftTaps) {
  struct Case {
    Set::Filter filter;
    const char* name;
    Shape shape;
    float sign;  // of h1[t] = (-1)^t h0[7 - t]: the flipped set's tables carry the other sign
  };
  for (const Case& c : {Case{Set::Kingsbury, "Kingsbury", {{8, 8, 8, 8}, {5, 3, 5, 3}}, 1},
                        Case{Set::KingsburyFlip, "KingsburyFlip", {{8, 8, 8, 8}, {3, 5, 3, 5}}, -1}}) {
    Set s;
    s.setFloatFilterSet(c.filter);
    EXPECT_FALSE(s.m_bSymmetric) << c.name;
    ExpectShape(s, c.shape, c.name);
    const float* h0 = s.m_pfAnaLowpass;
    for (int t = 0; t < 8; ++t) {
      EXPECT_EQ(s.m_pfAnaHighpass[t], c.sign * (t % 2 ? -1 : 1) * h0[7 - t]) << c.name << " " << t;
      EXPECT_EQ(s.m_pfSynLowpass[t], h0[7 - t]) << c.name << " " << t;
      EXPECT_EQ(s.m_pfSynHighpass[t], s.m_pfAnaHighpass[7 - t]) << c.name << " " << t;
    }
    for (const float* f : {s.m_pfAnaLowpass, s.m_pfAnaHighpass, s.m_pfSynLowpass, s.m_pfSynHighpass}) {
      EXPECT_EQ(f[1], 0.0f) << c.name;
      EXPECT_EQ(f[6], 0.0f) << c.name;
    }
    EXPECT_NEAR(Sum(s.m_pfAnaLowpass, 8), std::sqrt(2.0), 1e-7) << c.name;
    EXPECT_NEAR(Sum(s.m_pfSynLowpass, 8), std::sqrt(2.0), 1e-7) << c.name;
  }
  // The flipped set exchanges analysis and synthesis.
  Set k, f;
  k.setFloatFilterSet(Set::Kingsbury);
  f.setFloatFilterSet(Set::KingsburyFlip);
  for (int t = 0; t < 8; ++t) {
    EXPECT_EQ(f.m_pfAnaLowpass[t], k.m_pfSynLowpass[t]);
    EXPECT_EQ(f.m_pfSynHighpass[t], k.m_pfAnaHighpass[t]);
  }
  EXPECT_FLOAT_EQ(k.m_pfAnaLowpass[4], 0.76027237f);
  EXPECT_FLOAT_EQ(k.m_pfAnaLowpass[7], -0.11430184f);
}

TEST(MultiScaleFilterSet, LoadingAndShifting) {
  Set s;
  EXPECT_EQ(s.m_pfAnaLowpass, nullptr);
  EXPECT_EQ(s.m_pfSynHighpass, nullptr);
  s.setShortFilterSet(Set::Antonini);
  const int16_t* shortLow = s.m_psAnaLowpass;
  EXPECT_EQ(s.m_pfAnaLowpass, nullptr);  // the float taps stay

  // Only Antonini has 16-bit taps: the others, and the unlisted 1, change
  // nothing.
  s.shiftAnaFiltZZPos(1, -1);
  for (int value : {1, 2, 3, 7}) {
    s.setShortFilterSet(Set::Filter(value));
    EXPECT_EQ(s.m_psAnaLowpass, shortLow) << value;
    ExpectShape(s, {{9, 7, 7, 9}, {5, 3, 3, 5}}, "after short " + std::to_string(value));
  }
  s.setFloatFilterSet(Set::Filter(1));
  EXPECT_EQ(s.m_pfAnaLowpass, nullptr);
  ExpectShape(s, {{9, 7, 7, 9}, {5, 3, 3, 5}}, "after float 1");

  // Shifts start from the loaded origins each time.
  s.shiftAnaFiltZZPos(1, -1);
  ExpectShape(s, {{9, 7, 7, 9}, {5, 3, 3, 5}}, "ana (1, -1) twice");
  s.shiftAnaFiltZZPos(0, 0);
  ExpectShape(s, {{9, 7, 7, 9}, {4, 4, 3, 5}}, "ana (0, 0)");
  s.shiftSynFiltZZPos(1, -1);
  ExpectShape(s, {{9, 7, 7, 9}, {4, 4, 4, 4}}, "syn (1, -1)");
  s.shiftAnaFiltZZPos(0, -1);
  ExpectShape(s, {{9, 7, 7, 9}, {4, 3, 4, 4}}, "ana (0, -1)");

  // Loading resets both shifts; the float load keeps the 16-bit taps.
  s.setFloatFilterSet(Set::Kingsbury);
  ExpectShape(s, {{8, 8, 8, 8}, {5, 3, 5, 3}}, "Kingsbury");
  EXPECT_EQ(s.m_psAnaLowpass, shortLow);
  s.shiftAnaFiltZZPos(2, 2);
  s.shiftSynFiltZZPos(-1, 1);
  s.setShortFilterSet(Set::Antonini);
  ExpectShape(s, {{9, 7, 7, 9}, {4, 4, 3, 5}}, "Antonini again");
  EXPECT_EQ(s.m_pfAnaLowpass, kingsbury_float_analyze_lowpass);
}

// Perfect reconstruction of a random signal of 0 .. 4095 with 64 samples:
// analysis on a mirror (symmetric set) or periodic extension, synthesis from
// the bands extended to match. Antonini pairs analysis origins (5, 3) with
// synthesis origins (4, 4), phase 1, and (4, 4) with (3, 5), phase 0.
struct Pairing {
  int anaShift, synShift, phase;
};

std::vector<float> Signal(int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> d(0, 4095);
  std::vector<float> x(static_cast<size_t>(n));
  for (float& v : x) v = float(d(rng));
  return x;
}

TEST(MultiScaleFilterSet, FloatPairsReconstructASignal) {
  constexpr int N = 64;
  struct Case {
    Set::Filter filter;
    const char* name;
    Pairing pairing;
  };
  const Case cases[] = {{Set::Antonini, "Antonini (5,3)/(4,4)", {1, 1, 1}},
                        {Set::Antonini, "Antonini (4,4)/(3,5)", {0, 0, 0}},
                        {Set::Kingsbury, "Kingsbury", {0, 0, 0}},
                        {Set::KingsburyFlip, "KingsburyFlip", {0, 0, 0}}};
  for (const Case& c : cases) {
    for (bool split : {false, true}) {
      const std::string name = std::string(c.name) + (split ? " split" : " in place");
      Set s;
      s.setFloatFilterSet(c.filter);
      s.shiftAnaFiltZZPos(c.pairing.anaShift, -c.pairing.anaShift);
      const std::vector<float> x = Signal(N, 7);
      MultiScaleCoefficient in(1, N, true), bands(1, N, true), out(1, N, true);
      for (int i = 0; i < N; ++i) in.m_pRmLvData[i] = x[size_t(i)];
      if (s.m_bSymmetric) {
        in.padByMirror(9, 2, true, false);
      } else {
        in.padByPeriodic(9, true, false);
      }
      MultiScaleFunctionSet().fwdWT_rows(&in, &bands, &s, 1, N, 0, 1);
      s.shiftSynFiltZZPos(c.pairing.synShift, -c.pairing.synShift);
      if (split)
        wavelet_passes::InvRowsFloatSplit(s, &bands, &out, c.pairing.phase, 1, N);
      else
        wavelet_passes::InvRowsFloat(s, &bands, &out, c.pairing.phase, 1, N);
      double worst = 0;
      for (int i = 0; i < N; ++i) worst = std::max(worst, std::fabs(double(out.m_pRmLvData[i]) - x[size_t(i)]));
      EXPECT_LT(worst / 4095, 1e-6) << name;
    }
  }
}

// The Q15 pair along columns (eight signals at once), within one level.
TEST(MultiScaleFilterSet, ShortPairReconstructsASignal) {
  constexpr int N = 64, W = 8;
  for (const Pairing& p : {Pairing{1, 1, 1}, Pairing{0, 0, 0}}) {
    Set s;
    s.setShortFilterSet(Set::Antonini);
    s.shiftAnaFiltZZPos(p.anaShift, -p.anaShift);
    MultiScaleCoefficient in(N, W, false), bands(N, W, false), out(N, W, false);
    std::vector<float> x[W];
    for (int c = 0; c < W; ++c) {
      x[c] = Signal(N, 11 + c);
      for (int i = 0; i < N; ++i) in.m_p1LvData[int64_t(i) * in.m_n1LvStride + c] = int16_t(x[c][size_t(i)]);
    }
    in.padCols_firstLv(1, W, 9, N, 0, 0, 0);
    in.padCols_firstLv(1, W, 9, N, N, 1, 1);
    const MultiScaleFunctionSet kernels;
    kernels.fwdWT_cols_LP_firstLevel(&in, &bands, &s, N, W, 0, N);
    kernels.fwdWT_cols_HP_firstLevel(&in, &bands, &s, N, W, 0, N);
    s.shiftSynFiltZZPos(p.synShift, -p.synShift);
    wavelet_passes::InvColsFirstLevel(s, &bands, &out, p.phase, N, W, wavelet_passes::ColumnStage::Write);
    for (int c = 0; c < W; ++c)
      for (int i = 0; i < N; ++i)
        EXPECT_NEAR(out.m_p1LvData[int64_t(i) * out.m_n1LvStride + c], x[c][size_t(i)], 1)
            << "phase " << p.phase << " column " << c << " sample " << i;
  }
}

}  // namespace
