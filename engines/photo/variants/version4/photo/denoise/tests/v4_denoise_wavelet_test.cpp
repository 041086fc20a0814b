// The version-4 first-level wavelet kernels against a plain model of both
// arithmetic forms (each output in the form its place calls for), the
// filter banks they load, and a forward and inverse first level that gives
// the picture back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "photo/denoise/MultiScaleFilterSetV4.h"
#include "photo/denoise/MultiScaleFunctionSetV4.h"
#include "photo/multiscale/MultiScaleCoefficient.h"

namespace photo {
namespace {

constexpr int kB = MultiScaleCoefficient::kBorder;

// A first-level plane whose samples, margins included, are random.
struct Plane {
  MultiScaleCoefficient c;
  Plane(int height, int width, std::mt19937& random, int low = -4096, int high = 4095) {
    c.init(height, width, false);
    std::uniform_int_distribution<int> value(low, high);
    for (int r = -kB; r < height + kB; ++r)
      for (int x = -kB; x < width + kB; ++x) at(r, x) = static_cast<int16_t>(value(random));
  }
  int16_t& at(int r, int x) { return c.m_p1LvData[int64_t(r) * c.m_n1LvStride + x]; }
  int16_t at(int r, int x) const { return c.m_p1LvData[int64_t(r) * c.m_n1LvStride + x]; }
  int stride() const { return c.m_n1LvStride; }
};

// One output: the taps with their samples (k-th tap meets sample k).
struct Window {
  std::vector<int16_t> taps;
  std::vector<int16_t> samples;
};

// Both forms round the Q15 sum to nearest.
int16_t RoundQ15(int32_t sum) { return static_cast<int16_t>((sum + 16384) >> 15); }

int16_t ExactForm(const Window& w) {
  int32_t sum = 0;
  for (size_t k = 0; k < w.taps.size(); ++k) sum += int32_t{w.taps[k]} * w.samples[k];
  return RoundQ15(sum);
}

// The folded form over the taps of one or two symmetric filters: `groups`
// gives each filter's run of taps in `w` (a run of n taps pairs k with
// n - 1 - k), each pair added in 16 bits, the products summed in 32 and
// the result saturated to 16 bits.
int16_t LaneForm(const Window& w, const std::vector<int>& runs) {
  int32_t sum = 0;
  size_t first = 0;
  for (int n : runs) {
    for (int k = 0; k < n / 2; ++k) {
      const int16_t pair = static_cast<int16_t>(w.samples[first + k] + w.samples[first + n - 1 - k]);
      sum += int32_t{pair} * w.taps[first + k];
    }
    if (n % 2) sum += int32_t{w.samples[first + n / 2]} * w.taps[first + n / 2];
    first += n;
  }
  return static_cast<int16_t>(std::clamp<int32_t>((sum + 16384) >> 15, INT16_MIN, INT16_MAX));
}

std::vector<int16_t> Taps(const int16_t* taps, int n) { return std::vector<int16_t>(taps, taps + n); }

// Analysis at p of a sample line x(i): taps h[k] on x(p + z - k).
template <typename Line>
Window AnalysisWindow(const int16_t* h, int n, int z, int p, Line x) {
  Window w{Taps(h, n), {}};
  for (int k = 0; k < n; ++k) w.samples.push_back(x(p + z - k));
  return w;
}

// Synthesis at p of the bands low(j), high(j): the taps that meet a sample
// of the up-sampled band. A symmetric filter of odd length meets its taps
// in symmetric pairs, so the used taps form a shorter symmetric run.
template <typename Band>
void AddSynthesis(Window& w, std::vector<int>& runs, const int16_t* g, int n, int zero, int p, Band band) {
  int used = 0;
  const int c = n - zero - 1;
  for (int m = 0; m < n; ++m) {
    const int q = p + c - m;
    if (q % 2) continue;
    w.taps.push_back(g[m]);
    w.samples.push_back(band(q / 2));
    ++used;
  }
  runs.push_back(used);
}

template <typename Low, typename High>
void Synthesis(const MultiScaleFilterSetV4& f, int p, Low low, High high, int16_t& exact, int16_t& lane) {
  Window w;
  std::vector<int> runs;
  AddSynthesis(w, runs, f.m_psSynLowpass, f.m_nSynLowpassLength, f.m_nSynLowpassZZPos, p, low);
  AddSynthesis(w, runs, f.m_psSynHighpass, f.m_nSynHighpassLength, f.m_nSynHighpassZZPos, p, high);
  exact = ExactForm(w);
  lane = LaneForm(w, runs);
}

MultiScaleFilterSetV4 Antonini(int synLowShift = 0, int synHighShift = 0) {
  MultiScaleFilterSetV4 f;
  f.set1LvFilterSet(MultiScaleFilterSetV4::Antonini);
  f.shiftSynFiltZZPos(synLowShift, synHighShift);
  return f;
}

TEST(V4DenoiseWavelet, BanksHoldTheirTaps) {
  MultiScaleFilterSetV4 f;
  f.set1LvFilterSet(MultiScaleFilterSetV4::Antonini);
  const std::vector<int16_t> analyzeLow = {1240, -781, -3625, 12367, 27941, 12367, -3625, -781, 1240};
  const std::vector<int16_t> analyzeHigh = {2115, -1333, -13700, 25837, -13700, -1333, 2115};
  const std::vector<int16_t> synthesizeLow = {-2115, -1333, 13700, 25837, 13700, -1333, -2115};
  const std::vector<int16_t> synthesizeHigh = {1240, 781, -3625, -12367, 27941, -12367, -3625, 781, 1240};
  EXPECT_EQ(analyzeLow, Taps(f.m_psAnaLowpass, 9));
  EXPECT_EQ(analyzeHigh, Taps(f.m_psAnaHighpass, 7));
  EXPECT_EQ(synthesizeLow, Taps(f.m_psSynLowpass, 7));
  EXPECT_EQ(synthesizeHigh, Taps(f.m_psSynHighpass, 9));
  EXPECT_TRUE(f.m_bSymmetric);
  EXPECT_EQ((std::vector<int>{9, 7, 7, 9}), (std::vector<int>{f.m_nAnaLowpassLength, f.m_nAnaHighpassLength,
                                                              f.m_nSynLowpassLength, f.m_nSynHighpassLength}));
  EXPECT_EQ((std::vector<int>{4, 4, 3, 5}), (std::vector<int>{f.m_nAnaLowpassZZPos, f.m_nAnaHighpassZZPos,
                                                              f.m_nSynLowpassZZPos, f.m_nSynHighpassZZPos}));
  EXPECT_EQ(nullptr, f.m_pfAnaLowpass);

  const float a = 0.0351638384f, b = 0.0883294195f, c = 0.233890325f, d = 0.760272384f, e = 0.587518275f,
              g = 0.114301838f;
  const std::vector<float> kAnaLow = {a, 0, -b, c, d, e, 0, -g}, kAnaHigh = {-g, 0, e, -d, c, b, 0, -a};
  const std::vector<float> kSynLow = {-g, 0, e, d, c, -b, 0, a}, kSynHigh = {-a, 0, b, c, -d, e, 0, -g};
  const struct {
    MultiScaleFilterSetV4::Filter filter;
    const std::vector<float>*taps[4];
    int zero[4];
  } banks[] = {{MultiScaleFilterSetV4::Kingsbury, {&kAnaLow, &kAnaHigh, &kSynLow, &kSynHigh}, {5, 3, 5, 3}},
               {MultiScaleFilterSetV4::KingsburyFlip, {&kSynLow, &kSynHigh, &kAnaLow, &kAnaHigh}, {3, 5, 3, 5}}};
  for (const auto& bank : banks) {
    f.setFilterSet(bank.filter);
    const float* loaded[4] = {f.m_pfAnaLowpass, f.m_pfAnaHighpass, f.m_pfSynLowpass, f.m_pfSynHighpass};
    for (int t = 0; t < 4; ++t)
      for (int k = 0; k < 8; ++k) EXPECT_FLOAT_EQ((*bank.taps[t])[k], loaded[t][k]) << bank.filter << " " << t;
    EXPECT_FALSE(f.m_bSymmetric);
    EXPECT_EQ((std::vector<int>{8, 8, 8, 8}), (std::vector<int>{f.m_nAnaLowpassLength, f.m_nAnaHighpassLength,
                                                                f.m_nSynLowpassLength, f.m_nSynHighpassLength}));
    EXPECT_EQ((std::vector<int>{bank.zero[0], bank.zero[1], bank.zero[2], bank.zero[3]}),
              (std::vector<int>{f.m_nAnaLowpassZZPosBase, f.m_nAnaHighpassZZPosBase, f.m_nSynLowpassZZPosBase,
                                f.m_nSynHighpassZZPosBase}));
  }

  // Shifts replace each other; the wrong bank for each loader changes
  // nothing.
  f.shiftAnaFiltZZPos(1, -1);
  f.shiftAnaFiltZZPos(0, 2);
  EXPECT_EQ(3, f.m_nAnaLowpassZZPos);
  EXPECT_EQ(7, f.m_nAnaHighpassZZPos);
  const auto fields = [](const MultiScaleFilterSetV4& s) {
    return std::vector<intptr_t>{
        intptr_t(s.m_pfAnaLowpass), intptr_t(s.m_pfAnaHighpass), intptr_t(s.m_pfSynLowpass),
        intptr_t(s.m_pfSynHighpass), intptr_t(s.m_psAnaLowpass), intptr_t(s.m_psAnaHighpass),
        intptr_t(s.m_psSynLowpass), intptr_t(s.m_psSynHighpass), s.m_bSymmetric, s.m_nAnaLowpassLength,
        s.m_nAnaHighpassLength, s.m_nSynLowpassLength, s.m_nSynHighpassLength, s.m_nAnaLowpassZZPos,
        s.m_nAnaHighpassZZPos, s.m_nSynLowpassZZPos, s.m_nSynHighpassZZPos, s.m_nAnaLowpassZZPosBase,
        s.m_nAnaHighpassZZPosBase, s.m_nSynLowpassZZPosBase, s.m_nSynHighpassZZPosBase};
  };
  const std::vector<intptr_t> before = fields(f);
  f.setFilterSet(MultiScaleFilterSetV4::Antonini);
  f.set1LvFilterSet(MultiScaleFilterSetV4::Kingsbury);
  f.set1LvFilterSet(MultiScaleFilterSetV4::KingsburyFlip);
  EXPECT_EQ(before, fields(f));
}

// Forward column kernels: output rows, halves and the form of every column.
TEST(V4DenoiseWavelet, ForwardColumnsMatchTheModel) {
  std::mt19937 random(11);
  const MultiScaleFilterSetV4 f = Antonini();
  MultiScaleFunctionSetV4 kernels;
  const int height = 12;
  for (int width = 8; width <= 64; width += 2) {
    Plane src(height, width, random), dst(height, width, random), untouched(height, width, random);
    for (int r = -kB; r < height + kB; ++r)
      for (int x = -kB; x < width + kB; ++x) untouched.at(r, x) = dst.at(r, x);
    // Input rows 4 .. 7: output rows 2 and 3 of each half.
    kernels.fwdWT_cols_LP_firstLevel(&src.c, &dst.c, &f, height, width, 4, 4);
    kernels.fwdWT_cols_HP_firstLevel(&src.c, &dst.c, &f, height, width, 4, 4);
    for (int r = -kB; r < height + kB; ++r) {
      for (int x = -kB; x < width + kB; ++x) {
        const bool low = (r == 2 || r == 3) && x >= 0 && x < width;
        const bool high = (r == 8 || r == 9) && x >= 0 && x < width;
        if (!low && !high) {
          ASSERT_EQ(untouched.at(r, x), dst.at(r, x)) << "width " << width << " row " << r << " column " << x;
          continue;
        }
        const int m = low ? r : r - height / 2;
        const Window w = low ? AnalysisWindow(f.m_psAnaLowpass, 9, 4, 2 * m, [&](int i) { return src.at(i, x); })
                             : AnalysisWindow(f.m_psAnaHighpass, 7, 4, 2 * m, [&](int i) { return src.at(i, x); });
        const bool lane = x < width / 8 * 8;
        const int16_t expected = lane ? LaneForm(w, {int(w.taps.size())}) : ExactForm(w);
        ASSERT_EQ(expected, dst.at(r, x)) << "width " << width << " row " << r << " column " << x;
      }
    }
  }
}

// Forward row kernel: both trees, both bands, every position's form.
TEST(V4DenoiseWavelet, ForwardRowsMatchTheModel) {
  std::mt19937 random(12);
  MultiScaleFilterSetV4 f = Antonini();
  MultiScaleFunctionSetV4 kernels;
  for (int shift : {0, -1}) {
    f.shiftAnaFiltZZPos(0, shift);
    for (int width = 8; width <= 64; width += 2) {
      const int height = 4;
      Plane src(height, width, random), out1(height, width, random), out2(height, width, random);
      kernels.fwdWT_rows_firstLevel(&src.c, &out1.c, &out2.c, &f, height, width, 1, 2);
      for (int r = 1; r <= 2; ++r) {
        for (int p = 0; p < width; ++p) {
          const auto line = [&](int i) { return src.at(r, i); };
          const Window wl = AnalysisWindow(f.m_psAnaLowpass, 9, f.m_nAnaLowpassZZPos, p, line);
          const Window wh = AnalysisWindow(f.m_psAnaHighpass, 7, f.m_nAnaHighpassZZPos, p, line);
          const bool lane = p < width / 8 * 8;
          const int16_t yl = lane ? LaneForm(wl, {9}) : ExactForm(wl);
          const int16_t yh = lane ? LaneForm(wh, {7}) : ExactForm(wh);
          const int half = width / 2;
          if (p % 2 == 0) {
            ASSERT_EQ(yl, out1.at(r, p / 2)) << "width " << width << " p " << p;
            ASSERT_EQ(yh, out2.at(r, half + p / 2)) << "width " << width << " p " << p;
          } else {
            ASSERT_EQ(yl, out2.at(r, (p - 1) / 2)) << "width " << width << " p " << p;
            ASSERT_EQ(yh, out1.at(r, half + (p - 1) / 2)) << "width " << width << " p " << p;
          }
        }
      }
    }
  }
}

// Inverse row kernel over whole rows and over the two ranges the transform
// runs, with the unshifted bank (first output alone) and the shifted one.
TEST(V4DenoiseWavelet, InverseRowsMatchTheModel) {
  std::mt19937 random(13);
  MultiScaleFunctionSetV4 kernels;
  for (const auto& shift : {std::make_pair(0, 0), std::make_pair(1, -1)}) {
    const MultiScaleFilterSetV4 f = Antonini(shift.first, shift.second);
    const bool firstAlone = shift.first == 0;
    for (int width = 8; width <= 64; width += 2) {
      const int split = width / 2 / 2 * 2;
      for (const auto& range : {std::make_pair(0, width), std::make_pair(0, split), std::make_pair(split, width)}) {
        const int height = 2;
        Plane src(height, width, random), dst(height, width, random);
        kernels.invWT_rows_lastLevel(&src.c, &dst.c, &f, height, width, range.first, range.second, 0, height);
        const int start = range.first + (firstAlone ? 1 : 0);
        const int target = range.second & ~15;
        const int groups = target > start ? (target - start + 15) / 16 : 0;
        for (int r = 0; r < height; ++r) {
          for (int p = range.first; p < range.second; ++p) {
            int16_t exact, lane;
            Synthesis(f, p, [&](int j) { return src.at(r, j); }, [&](int j) { return src.at(r, width / 2 + j); },
                      exact, lane);
            const bool inGroup = p >= start && p < start + 16 * groups;
            ASSERT_EQ(inGroup ? lane : exact, dst.at(r, p))
                << "width " << width << " range " << range.first << ".." << range.second << " p " << p
                << " shift " << shift.first;
          }
        }
      }
    }
  }
}

// Inverse column kernels: each stage, with and without the first row alone,
// over an even and an odd number of rows.
TEST(V4DenoiseWavelet, InverseColumnsMatchTheModel) {
  std::mt19937 random(14);
  const MultiScaleFilterSetV4 f = Antonini();
  MultiScaleFunctionSetV4 kernels;
  using Kernel = void (MultiScaleFunctionSetV4::*)(const MultiScaleCoefficient*, MultiScaleCoefficient*,
                                                   const MultiScaleFilterSetV4*, int, int, int, int, int, int, int)
      const;
  const struct {
    Kernel kernel;
    int stage;  // 0 write, 1 add, 2 final
  } stages[] = {{&MultiScaleFunctionSetV4::invWT_cols_lastLevel, 0},
                {&MultiScaleFunctionSetV4::invWT_cols_lastLevel_AddStage, 1},
                {&MultiScaleFunctionSetV4::invWT_cols_lastLevel_FinalStage, 2}};
  const int height = 16;
  for (const auto& s : stages) {
    for (int firstAlone : {0, 1}) {
      for (const auto& rows : {std::make_pair(0, 8), std::make_pair(8, 15), std::make_pair(3, 16)}) {
        for (int width = 8; width <= 64; width += 2) {
          Plane src(height, width, random), dst(height, width, random, 0, 12000);
          std::vector<int16_t> before(size_t(height) * width);
          for (int r = 0; r < height; ++r)
            for (int x = 0; x < width; ++x) before[r * width + x] = dst.at(r, x);
          (kernels.*s.kernel)(&src.c, &dst.c, &f, height, width, rows.first, rows.second, firstAlone, 0, 0);
          int first = rows.first;
          if (firstAlone) ++first;
          const int pairedEnd = first + (rows.second - first) / 2 * 2;
          for (int n = rows.first; n < rows.second; ++n) {
            for (int x = 0; x < width; ++x) {
              int16_t exact, lane;
              Synthesis(f, n, [&](int j) { return src.at(j, x); }, [&](int j) { return src.at(height / 2 + j, x); },
                        exact, lane);
              const bool isLane = n >= first && n < pairedEnd && x < width / 8 * 8;
              const int16_t y = isLane ? lane : exact;
              const int16_t d = before[n * width + x];
              int16_t expected = y;
              if (s.stage == 1) expected = static_cast<int16_t>(d + y);
              if (s.stage == 2)
                expected = isLane ? static_cast<int16_t>(static_cast<int16_t>(d + y + 2) >> 2)
                                  : static_cast<int16_t>((d + y + 2) >> 2);
              ASSERT_EQ(expected, dst.at(n, x)) << "stage " << s.stage << " alone " << firstAlone << " rows "
                                                << rows.first << ".." << rows.second << " width " << width << " row "
                                                << n << " column " << x;
            }
          }
        }
      }
    }
  }
}

// Written once, added twice and finished once, four equal reconstructions
// give the reconstruction back.
TEST(V4DenoiseWavelet, FinalStageOfFourEqualTreesIsTheirValue) {
  std::mt19937 random(15);
  const MultiScaleFilterSetV4 f = Antonini();
  MultiScaleFunctionSetV4 kernels;
  const int height = 16, width = 30;
  Plane src(height, width, random, -1000, 1000), dst(height, width, random), once(height, width, random);
  kernels.invWT_cols_lastLevel(&src.c, &once.c, &f, height, width, 0, height, 1, 0, 0);
  kernels.invWT_cols_lastLevel(&src.c, &dst.c, &f, height, width, 0, height, 1, 0, 0);
  kernels.invWT_cols_lastLevel_AddStage(&src.c, &dst.c, &f, height, width, 0, height, 1, 0, 0);
  kernels.invWT_cols_lastLevel_AddStage(&src.c, &dst.c, &f, height, width, 0, height, 1, 0, 0);
  kernels.invWT_cols_lastLevel_FinalStage(&src.c, &dst.c, &f, height, width, 0, height, 1, 0, 0);
  for (int r = 0; r < height; ++r)
    for (int x = 0; x < width; ++x) ASSERT_EQ(once.at(r, x), dst.at(r, x)) << r << ", " << x;
}

// Periodic margins: whole-plane ones, and those of each band half of a row
// (or column) for one of the two output ranges.
void PadPlanePeriodic(Plane& p, int height, int width) {
  for (int r = -kB; r < height + kB; ++r)
    for (int x = -kB; x < width + kB; ++x)
      if (r < 0 || r >= height || x < 0 || x >= width)
        p.at(r, x) = p.at((r + height) % height, (x + width) % width);
}

// Band samples of one line (n samples, halves n/2) laid out for an output
// range: the first range reads the low half's end and the high half's
// start-left margin, the second the low half's right margin over the high
// half's start.
template <typename Get, typename Set>
void PadBands(int n, bool secondRange, Get get, Set set) {
  const int half = n / 2;
  std::vector<int16_t> low(half), high(half);
  for (int j = 0; j < half; ++j) {
    low[j] = get(j);
    high[j] = get(half + j);
  }
  for (int j = -kB; j < n + kB; ++j) {
    if (j >= 0 && j < n) set(j, j < half ? low[j] : high[j - half]);
  }
  for (int j = 1; j <= 8; ++j) set(-j, low[half - j]);
  for (int j = 0; j < 8; ++j) set(n + j, high[j]);
  if (secondRange)
    for (int j = 0; j < 6; ++j) set(half + j, low[j]);
  else
    for (int j = 1; j <= 6; ++j) set(half - j, high[half - j]);
}

TEST(V4DenoiseWavelet, FirstLevelRoundTripGivesThePictureBack) {
  std::mt19937 random(16);
  MultiScaleFunctionSetV4 kernels;
  for (const auto& size : {std::make_pair(64, 64), std::make_pair(48, 40), std::make_pair(32, 72)}) {
    const int height = size.first, width = size.second;
    Plane x(height, width, random), c(height, width, random), t1(height, width, random), t2(height, width, random);
    for (int r = 0; r < height; ++r)
      for (int i = 0; i < width; ++i) x.at(r, i) = static_cast<int16_t>((random() % 256) * 16);
    PadPlanePeriodic(x, height, width);

    MultiScaleFilterSetV4 f = Antonini();
    kernels.fwdWT_cols_LP_firstLevel(&x.c, &c.c, &f, height, width, 0, height);
    kernels.fwdWT_cols_HP_firstLevel(&x.c, &c.c, &f, height, width, 0, height);
    PadPlanePeriodic(c, height, width);
    // The second tree lies one sample later: its high band starts a sample
    // earlier, and its synthesis is the shifted bank.
    f.shiftAnaFiltZZPos(0, -1);
    kernels.fwdWT_rows_firstLevel(&c.c, &t1.c, &t2.c, &f, height, width, 0, height);

    Plane out(height, width, random);
    const struct {
      Plane* tree;
      int low, high;
    } trees[] = {{&t1, 0, 0}, {&t2, 1, -1}, {&t1, 0, 0}, {&t2, 1, -1}};
    for (int t = 0; t < 4; ++t) {
      Plane rows(height, width, random);
      f.shiftSynFiltZZPos(trees[t].low, trees[t].high);
      const int split = width / 2 / 2 * 2;
      for (bool second : {false, true}) {
        Plane band(height, width, random);
        for (int r = 0; r < height; ++r)
          PadBands(width, second, [&](int j) { return trees[t].tree->at(r, j); },
                   [&](int j, int16_t v) { band.at(r, j) = v; });
        kernels.invWT_rows_lastLevel(&band.c, &rows.c, &f, height, width, second ? split : 0, second ? width : split,
                                     0, height);
      }
      f.shiftSynFiltZZPos(0, 0);
      const int splitRows = height / 2 / 2 * 2;
      for (bool second : {false, true}) {
        Plane band(height, width, random);
        for (int i = 0; i < width; ++i)
          PadBands(height, second, [&](int j) { return rows.at(j, i); }, [&](int j, int16_t v) { band.at(j, i) = v; });
        const int begin = second ? splitRows : 0, end = second ? height : splitRows;
        if (t == 0) kernels.invWT_cols_lastLevel(&band.c, &out.c, &f, height, width, begin, end, 1, 0, 0);
        if (t == 1 || t == 2) kernels.invWT_cols_lastLevel_AddStage(&band.c, &out.c, &f, height, width, begin, end, 1, 0, 0);
        if (t == 3) kernels.invWT_cols_lastLevel_FinalStage(&band.c, &out.c, &f, height, width, begin, end, 1, 0, 0);
      }
    }
    int worst = 0;
    double mean = 0;
    for (int r = 0; r < height; ++r)
      for (int i = 0; i < width; ++i) {
        worst = std::max(worst, std::abs(out.at(r, i) - x.at(r, i)));
        mean += out.at(r, i) - x.at(r, i);
      }
    std::printf("round trip %d x %d: largest difference %d, mean %.2f (12.4)\n", width, height, worst,
                mean / (width * height));
    // Every output of both forms rounds down (shifts, high halves), so the
    // four passes leave a bias of about -10 (0.6 levels) and single samples
    // up to 1.5 levels off; a wrong tap, phase or tree is hundreds off.
    EXPECT_LE(worst, 32) << width << " x " << height;
    EXPECT_LE(std::abs(mean / (width * height)), 16.0) << width << " x " << height;
  }
}

}  // namespace
}  // namespace photo
