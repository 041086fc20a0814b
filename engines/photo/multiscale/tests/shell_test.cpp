// The denoiser shell: its strength tables against the documented rows (the
// default state, a reduced picture, a known ISO speed), custom strengths,
// the passes it runs or skips, small and unpadded images, tables owned per
// shell, and two shells denoising at once (also under ThreadSanitizer).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "photo/multiscale/MultiScaleDenoiserShell.h"
#include "photo/base/AmbrelThreads.h"

namespace {

using namespace photo;

struct Row {
  int index;
  float high, lower;
};

// The expected values carry four decimals, hence a tolerance of 5e-4 instead of equality.
void ExpectRows(const float* high, const float* lower, std::initializer_list<Row> rows, const char* name) {
  for (const Row& r : rows) {
    EXPECT_NEAR(high[r.index], r.high, 5e-4f) << name << " " << r.index;
    EXPECT_NEAR(lower[r.index], r.lower, 5e-4f) << name << " " << r.index;
  }
}

TEST(MultiScaleDenoiserShell, DefaultTables) {
  MultiScaleDenoiserShell shell;
  // The lower band is the smaller of high + 15 and 2 x high. Rows 107 and 108 sit on either side
  // of the change: 15.0519 + 15 = 30.0519, then 2 x 14.8011 = 29.6022.
  ExpectRows(shell.m_LumaDetailToHighbandTable, shell.m_LumaDetailToLowerbandTable,
             {{0, 50.0f, 65.0f},
              {32, 37.9839f, 52.9839f},
              {64, 27.2509f, 42.2509f},
              {107, 15.0519f, 30.0519f},
              {108, 14.8011f, 29.6022f},
              {127, 10.3455f, 20.6910f},
              {128, 10.1277f, 20.2554f},
              {192, 3.2991f, 6.5981f},
              {255, 0.0f, 0.0f}},
             "luma");
  // The same rule with an offset of 10, on a rising curve: row 215 is still doubled (9.9380 to
  // 19.8759, within rounding) and row 216 is offset (10.0260 to 20.0260).
  ExpectRows(shell.m_ChromaStrengthToHighbandTable, shell.m_ChromaStrengthToLowerbandTable,
             {{0, 0.0f, 0.0f},
              {64, 0.9940f, 1.9881f},
              {128, 3.7099f, 7.4198f},
              {192, 8.0156f, 16.0312f},
              {215, 9.9380f, 19.8759f},
              {216, 10.0260f, 20.0260f},
              {224, 10.7432f, 20.7432f},
              {255, 13.7433f, 23.7433f}},
             "chroma");
}

TEST(MultiScaleDenoiserShell, ReducedPictureAndKnownIsoSpeed) {
  struct Case {
    float ratio;
    int iso;
    std::vector<std::pair<int, float>> rows;
  };
  // Against the default 27.2509 at index 64, the ratio of 0.5 lowers the strength to 14.9691 and
  // ISO 400 raises it to 31.4890.
  for (const Case& c : {Case{0.5f, 0, {{0, 27.3758f}, {64, 14.9691f}, {127, 5.8915f}}},
                        Case{1.0f, 400, {{64, 31.4890f}, {127, 16.5975f}}}}) {
    MultiScaleDenoiserShell shell;
    shell.InitialStrengthTable(c.ratio, c.iso, 1.0f, 1.0f);
    for (const auto& [i, want] : c.rows)
      EXPECT_NEAR(shell.m_LumaDetailToHighbandTable[i], want, 5e-4f) << c.ratio << " " << c.iso << " " << i;
  }
  // A known ISO speed scales both curves by their ratios.
  MultiScaleDenoiserShell plain, scaled;
  plain.InitialStrengthTable(1.0f, 400, 1.0f, 1.0f);
  // The third argument scales luma and the fourth chroma. Unequal factors, 0.5 and 2, reveal a
  // swap of the two.
  scaled.InitialStrengthTable(1.0f, 400, 0.5f, 2.0f);
  EXPECT_NEAR(scaled.m_LumaDetailToHighbandTable[64], 0.5f * plain.m_LumaDetailToHighbandTable[64], 1e-4f);
  EXPECT_NEAR(scaled.m_ChromaStrengthToHighbandTable[200], 2.0f * plain.m_ChromaStrengthToHighbandTable[200], 1e-4f);
}

TEST(MultiScaleDenoiserShell, StrengthsFromTheTablesOrTheCaller) {
  MultiScaleDenoiserShell shell;
  DenoiseParameter p;
  p.nLumaDetail = 128;
  p.nChromaStrength = 255;
  shell.SetDenoiseParameter(p);
  float lh, ch, ll, cl;
  // The outputs come as luma high, chroma high, luma lower, chroma lower; four floats in a row are
  // easily passed in the wrong order.
  shell.GetMultiScaleStrength(lh, ch, ll, cl);
  EXPECT_NEAR(lh, 10.1277f, 5e-4f);
  EXPECT_NEAR(ll, 20.2554f, 5e-4f);
  EXPECT_NEAR(ch, 13.7433f, 5e-4f);
  EXPECT_NEAR(cl, 23.7433f, 5e-4f);
  // Out of range sliders are clamped.
  p.nLumaDetail = 300;
  // 300 is taken as 255 and -4 as 0, and both are the ends where their table holds zero.
  p.nChromaStrength = -4;
  shell.SetDenoiseParameter(p);
  shell.GetMultiScaleStrength(lh, ch, ll, cl);
  EXPECT_EQ(lh, 0.0f);
  EXPECT_EQ(ch, 0.0f);
  // Custom strengths are kept as given.
  p.internalParameter.bCustomBandSettings = true;
  // Four different values expose a mixed-up band. The sliders are still at 300 and -4, which gave
  // zero high-band strengths above, so 1.5 and 2.5 cannot have come from the tables.
  p.internalParameter.fLumaHighbandStrength = 1.5f;
  p.internalParameter.fChromaHighbandStrength = 2.5f;
  p.internalParameter.fLumaLowerbandStrength = 3.5f;
  p.internalParameter.fChromaLowerbandStrength = 4.5f;
  shell.SetDenoiseParameter(p);
  shell.GetMultiScaleStrength(lh, ch, ll, cl);
  EXPECT_EQ(lh, 1.5f);
  EXPECT_EQ(ch, 2.5f);
  EXPECT_EQ(ll, 3.5f);
  EXPECT_EQ(cl, 4.5f);
  // The getter reports the strength unscaled, while the inner denoiser holds 0.87 of it: 1.5
  // becomes 1.305.
  EXPECT_FLOAT_EQ(shell.m_multiScaleDenoiser.m_fYHighbandStrength, 0.87f * 1.5f);
}

// A noisy test picture whose pitch may exceed its width; a pitch of 0 means rows without padding.
// Record lends pointers into the vectors, so the image must outlive its use.
struct Image {
  int w, h, stride;
  std::vector<int16_t> y, u, v;
  Image(int width, int height, unsigned seed, int pitch = 0) : w(width), h(height), stride(pitch ? pitch : width) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(0.0f, 60.0f);
    y.resize(size_t(stride) * h);
    // One sample more than the rows need, as a guard behind the plane: pitch 56 and height 30 give
    // 28 x 15 + 1 = 421, with the guard at index 420.
    u.resize(size_t(stride / 2) * (h / 2) + 1);
    v.resize(u.size());
    for (int r = 0; r < h; ++r)
      for (int c = 0; c < w; ++c) y[size_t(r) * stride + c] = int16_t(1200 + 6 * c + noise(rng));
    // Chroma noise also fills the row padding and the guard, whereas luma padding keeps the zeros
    // from resize.
    for (size_t i = 0; i < u.size(); ++i) {
      u[i] = int16_t(1024 + noise(rng));
      v[i] = int16_t(1024 + noise(rng));
    }
  }
  DenoiseImageYUV Record() { return DenoiseImageYUV{w, h, stride, y.data(), u.data(), v.data()}; }
};

DenoiseParameter Sliders(int luma, int chroma, int lumaDetail, bool pyramid) {
  DenoiseParameter p;
  p.nLumaStrength = luma;
  p.nChromaStrength = chroma;
  p.nLumaDetail = lumaDetail;
  p.nChromaDetail = 100;
  p.internalParameter.bPyramidChromaPass = pyramid;
  return p;
}

TEST(MultiScaleDenoiserShell, PassesRunOrAreSkipped) {
  struct Case {
    std::string name;
    DenoiseParameter p;
    bool yChanges, uvChange, multiScaleUsed, pyramidUsed;
  };
  // With luma detail 255 the table strength is zero, so the pass runs yet must return the plane
  // bit for bit. The pyramid flag alone starts nothing while chroma strength is 0.
  const Case cases[] = {
      {"all off", Sliders(0, 0, 0, true), false, false, false, false},
      {"luma only, pyramid flag", Sliders(100, 0, 0, true), true, false, true, false},
      {"luma detail 255", Sliders(100, 0, 255, false), false, false, true, false},
      {"chroma with pyramid", Sliders(0, 200, 0, true), false, true, true, true},
      {"chroma without pyramid", Sliders(0, 200, 0, false), false, true, true, false},
  };
  for (const Case& c : cases) {
    Image image(64, 32, 1);
    const Image before = image;
    // A new shell for every case, since the sizes checked below would otherwise remain from an
    // earlier one.
    MultiScaleDenoiserShell shell;
    shell.SetChromaNoiseDeviation(4.0f, 4.0f);
    shell.SetDenoiseParameter(c.p);
    DenoiseImageYUV record = image.Record();
    EXPECT_EQ(shell.GetDenoiseImage(record), 1);
    EXPECT_EQ(image.y != before.y, c.yChanges) << c.name;
    EXPECT_EQ(image.u != before.u, c.uvChange) << c.name;
    EXPECT_EQ(image.v != before.v, c.uvChange) << c.name;
    // A denoiser that was never given the image still has no size.
    EXPECT_EQ(shell.m_multiScaleDenoiser.m_nWidth != 0, c.multiScaleUsed) << c.name;
    EXPECT_EQ(shell.m_pyramidDenoiser.m_nWidth != 0, c.pyramidUsed) << c.name;
  }
}

// A 1 x 1 image, and one whose pitch is wider than its width, are processed
// at the rounded size through a working copy: only their own samples change.
TEST(MultiScaleDenoiserShell, SmallAndUnpaddedImages) {
  {
    // Each plane is a single variable, so the 16 x 16 working size must never be written back in
    // full.
    int16_t y = 800, u = 1000, v = 1100;
    DenoiseImageYUV record{1, 1, 1, &y, &u, &v};
    MultiScaleDenoiserShell shell;
    shell.SetDenoiseParameter(Sliders(100, 200, 0, true));
    EXPECT_EQ(shell.GetDenoiseImage(record), 1);
    EXPECT_EQ(shell.m_nWidth, 16);
    EXPECT_EQ(shell.m_nHeight, 16);
    EXPECT_EQ(shell.m_multiScaleDenoiser.m_nWidth, 16);
    EXPECT_EQ(shell.m_multiScaleDenoiser.m_nPaddedWidth, 128);
    EXPECT_NEAR(y, 800, 8);
    // Half of one pixel rounds down to no chroma column or row, so these samples must stay exact,
    // while luma may move by up to 8.
    EXPECT_EQ(u, 1000);
    EXPECT_EQ(v, 1100);
  }
  // 40 x 30 rounds up to 48 x 32. The pitch of 56 has room for the wider rows, but the plane has
  // no rows 30 and 31.
  Image image(40, 30, 2, 56);
  const Image before = image;
  MultiScaleDenoiserShell shell;
  shell.SetDenoiseParameter(Sliders(100, 200, 0, true));
  DenoiseImageYUV record = image.Record();
  shell.GetDenoiseImage(record);
  EXPECT_EQ(shell.m_nWidth, 48);
  EXPECT_EQ(shell.m_nHeight, 32);
  EXPECT_NE(image.y, before.y);
  for (int r = 0; r < 30; ++r)
    for (int c = 40; c < 56; ++c) ASSERT_EQ(image.y[size_t(r) * 56 + c], before.y[size_t(r) * 56 + c]);
  for (int r = 0; r < 15; ++r)
    for (int c = 20; c < 28; ++c) ASSERT_EQ(image.u[size_t(r) * 28 + c], before.u[size_t(r) * 28 + c]);
  // The guard sample directly behind the last chroma row.
  EXPECT_EQ(image.u.back(), before.u.back());
}

// Each shell keeps its own curves: constructing another one, or giving
// another one a different source, changes nothing here.
TEST(MultiScaleDenoiserShell, TablesBelongToTheirShell) {
  MultiScaleDenoiserShell first;
  // Settings away from the defaults, so that a table shared with the second shell would show when
  // that one is built.
  first.InitialStrengthTable(0.5f, 800, 0.8f, 1.2f);
  DenoiseParameter p = Sliders(100, 150, 64, false);
  first.SetDenoiseParameter(p);
  float a[4], b[4];
  first.GetMultiScaleStrength(a[0], a[1], a[2], a[3]);
  MultiScaleDenoiserShell second;
  second.InitialStrengthTable(1.0f, 3200, 2.0f, 2.0f);
  // Setting the same sliders again after the second shell exists makes the strengths be derived
  // anew; reading them alone could return values stored earlier.
  first.SetDenoiseParameter(p);
  first.GetMultiScaleStrength(b[0], b[1], b[2], b[3]);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(a[i], b[i]) << i;
  second.SetDenoiseParameter(p);
  second.GetMultiScaleStrength(b[0], b[1], b[2], b[3]);
  // Shows that the two sources really give different strengths, without which the equality above
  // would prove little.
  EXPECT_NE(a[0], b[0]);
}

TEST(MultiScaleDenoiserShell, ShellsDenoiseConcurrently) {
  auto prepare = [](MultiScaleDenoiserShell& shell, int iso, PThreadPool* pool) {
    shell.SetThreadPool(pool);
    // ISO 200 and 1600 also get different luma ratios, 1.0 and 1.5, so the two shells need
    // different tables and sharing one would alter a result.
    shell.InitialStrengthTable(1.0f, iso, iso > 800 ? 1.5f : 1.0f, 1.0f);
    shell.SetChromaNoiseDeviation(4.0f, 3.0f);
    shell.SetDenoiseParameter(Sliders(100, 180, 90, true));
  };
  // Declared before the shells, the pools are destroyed after them, which matters because the
  // shells are given their addresses.
  PThreadPool pool1, pool2;
  pool1.CreateThread(2, 0);
  pool2.CreateThread(2, 0);
  std::vector<Image> alone;
  // Reference results, made one after the other with the same seeds, settings and pools as the
  // concurrent run.
  for (int k = 0; k < 2; ++k) {
    MultiScaleDenoiserShell shell;
    prepare(shell, k ? 1600 : 200, k ? &pool2 : &pool1);
    alone.emplace_back(96, 64, unsigned(k));
    DenoiseImageYUV record = alone.back().Record();
    shell.GetDenoiseImage(record);
  }
  MultiScaleDenoiserShell shells[2];
  std::vector<Image> together{Image(96, 64, 0), Image(96, 64, 1)};
  // Both shells are prepared before a thread starts, so only the denoising itself overlaps.
  for (int k = 0; k < 2; ++k) prepare(shells[k], k ? 1600 : 200, k ? &pool2 : &pool1);
  std::thread threads[2];
  for (int k = 0; k < 2; ++k)
    threads[k] = std::thread([&, k] {
      DenoiseImageYUV record = together[k].Record();
      shells[k].GetDenoiseImage(record);
    });
  // The planes may be read only once both threads have finished writing them.
  for (std::thread& t : threads) t.join();
  for (int k = 0; k < 2; ++k) {
    // Equality is exact, with no tolerance: running side by side must not change a single sample.
    EXPECT_EQ(together[k].y, alone[k].y) << k;
    EXPECT_EQ(together[k].u, alone[k].u) << k;
    EXPECT_EQ(together[k].v, alone[k].v) << k;
  }
}

}  // namespace
