// The version-4 multi-scale denoiser and its shell: the plane strengths and
// transform sizes, the passes that return at once, the threshold ladder,
// the plain path against the rules run whole, the worker count, two shells
// at once, the shell's plane switches and sizes, and the noise it removes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

#include "photo/multiscale/ComplexShrinkage.h"
#include "photo/multiscale/MultiScaleDenoiser.h"
#include "photo/multiscale/MultiScaleDenoiserShell.h"

namespace photo {
namespace {

// A whole YV12 picture of W x H (multiples of 16).
struct Picture {
  // Both are counted in luma pixels. They have to be even for the plane sizes to come out whole,
  // and multiples of 16 meet that.
  int W, H;
  std::vector<uint8_t> bytes;
  // One allocation holds the luma plane and two quarter-size chroma planes. A 64 x 48 picture
  // takes 3072 + 768 + 768 = 4608 bytes. The default fill of 128 is mid grey in luma and neutral
  // in chroma.
  Picture(int w, int h, uint8_t fill = 128) : W(w), H(h), bytes(size_t(w) * h * 3 / 2, fill) {}
  // The view points into bytes, so the picture must outlive it and bytes must not be resized
  // meanwhile. What a pass writes through the view shows up in this picture, while copies of the
  // picture keep their own bytes.
  DenoiseImageYUV View() { return MakeDenoiseImageYUV(bytes.data(), W, H); }
  std::vector<uint8_t> Luma() const { return {bytes.begin(), bytes.begin() + size_t(W) * H}; }
  // V comes before U, the YV12 order. At 64 x 48, V is bytes 3072 to 3839 and U is bytes 3840 to
  // 4607.
  std::vector<uint8_t> V() const { return {bytes.begin() + size_t(W) * H, bytes.begin() + size_t(W) * H * 5 / 4}; }
  std::vector<uint8_t> U() const { return {bytes.begin() + size_t(W) * H * 5 / 4, bytes.end()}; }
};

// Luma is a ramp that starts at 60 and stays below 210, plus Gaussian noise. The seed is fixed, so
// one seed and size give the same picture on each call and two runs can be compared byte for byte.
Picture Noisy(int w, int h, unsigned seed, double sigma = 12.0) {
  Picture p(w, h);
  std::mt19937 random(seed);
  std::normal_distribution<double> noise(0.0, sigma);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      p.bytes[size_t(y) * w + x] = uint8_t(std::clamp(60.0 + 120.0 * x / w + 30.0 * y / h + noise(random), 0.0, 255.0));
  // Chroma is flat 128 plus noise and goes on drawing from the same generator after the luma, so
  // the loops must keep their order for a seed to mean the same picture.
  for (size_t i = size_t(w) * h; i < p.bytes.size(); ++i)
    p.bytes[i] = uint8_t(std::clamp(128.0 + noise(random), 0.0, 255.0));
  return p;
}

DenoiseParameter Strengths(float lumaHigh, float lumaLower, float chromaHigh, float chromaLower) {
  DenoiseParameter p;
  p.internalParameter.fLumaHighbandStrength = lumaHigh;
  p.internalParameter.fLumaLowerbandStrength = lumaLower;
  p.internalParameter.fChromaHighbandStrength = chromaHigh;
  p.internalParameter.fChromaLowerbandStrength = chromaLower;
  return p;
}

// The loop runs over the length of a, so b must be at least as long. Two empty vectors give 0.
int MaxDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  int d = 0;
  for (size_t i = 0; i < a.size(); ++i) d = std::max(d, std::abs(int(a[i]) - int(b[i])));
  return d;
}

TEST(V4MsDenoiser, PlaneStrengthsAndTransformSizes) {
  MultiScaleDenoiser d;
  EXPECT_EQ(d.m_nLumaLevel, 7);
  EXPECT_EQ(d.m_nChromaLevel, 6);
  d.SetDenoiseParameter(Strengths(3.0f, 5.0f, 2.0f, 10.0f));
  EXPECT_FLOAT_EQ(d.m_fLumaHighband, 3.0f);
  EXPECT_FLOAT_EQ(d.m_fLumaLowerband, 5.0f);
  EXPECT_FLOAT_EQ(d.m_fChromaHighbandU, 3.6f);
  EXPECT_FLOAT_EQ(d.m_fChromaLowerbandU, 18.0f);
  EXPECT_FLOAT_EQ(d.m_fChromaHighbandV, 2.0f);
  EXPECT_FLOAT_EQ(d.m_fChromaLowerbandV, 10.0f);
  // Luma sizes round up to a multiple of 128, which is 2 to the 7 luma levels, so that each level
  // can halve evenly. 1008 becomes 8 x 128 = 1024 and 608 becomes 5 x 128 = 640. Chroma has half
  // of that, a multiple of 64 for its 6 levels.
  const struct {
    int w, h, lumaW, lumaH, chromaW, chromaH;
  } cases[] = {{112, 64, 128, 128, 64, 64}, {16, 16, 128, 128, 64, 64}, {1008, 608, 1024, 640, 512, 320}};
  for (const auto& c : cases) {
    // The plane pointers are null, so SetDenoiseImage has to work out the padded sizes without
    // touching a pixel.
    d.SetDenoiseImage(DenoiseImageYUV{c.w, c.h, c.w, nullptr, nullptr, nullptr});
    EXPECT_EQ(d.m_nPaddedWidth, c.lumaW) << c.w;
    EXPECT_EQ(d.m_nPaddedHeight, c.lumaH) << c.h;
    EXPECT_EQ(d.m_nPaddedHalfWidth, c.chromaW) << c.w;
    EXPECT_EQ(d.m_nPaddedHalfHeight, c.chromaH) << c.h;
  }
}

TEST(V4MsDenoiser, PassesWithoutStrengthLeaveThePlane) {
  MultiScaleDenoiser d;
  Picture p = Noisy(64, 48, 3);
  // The copy owns its bytes, so it keeps the noisy state while the passes write through the view
  // of p.
  const Picture before = p;
  d.SetDenoiseParameter(Strengths(0.0f, 0.0f, 0.6f, 0.6f));
  DenoiseImageYUV view = p.View();
  d.SetDenoiseImage(view);
  // A pass that has nothing to do still returns 1, so the return value does not tell whether the
  // plane changed.
  EXPECT_EQ(d.GetDenoiseImageOnlyY(view), 1);
  EXPECT_EQ(p.Luma(), before.Luma());
  EXPECT_EQ(d.m_lumaCoefficientSet.m_n1LvWidth, 0);  // never initialised
  // U at 0.6 x 1.8 = 1.08 runs; V at 0.6 returns at once.
  EXPECT_EQ(d.GetDenoiseImageOnlyV(view), 1);
  EXPECT_EQ(p.V(), before.V());
  EXPECT_EQ(d.GetDenoiseImageOnlyU(view), 1);
  EXPECT_NE(p.U(), before.U());
}

// With luma strength 3 the level 1 threshold is 4 x 3 x 3 = 36, and each further level multiplies
// it by 1 + growth / 100. Growth 50 gives 36, 54, 81 and so on, and growth 0 keeps 36 on all seven
// levels.
TEST(V4MsDenoiser, ThresholdsGrowByLevel) {
  const struct {
    int growth;
    float ratio;
  } cases[] = {{100, 2.0f}, {50, 1.5f}, {0, 1.0f}};
  for (const auto& c : cases) {
    MultiScaleDenoiser d;
    DenoiseParameter p = Strengths(3.0f, 0.0f, 0.0f, 0.0f);
    p.internalParameter.nLevelThresholdGrowth = c.growth;
    d.SetDenoiseParameter(p);
    DualTreeCoefficientSet& set = d.m_lumaCoefficientSet;
    set.init(128, 128, false);
    // There is one list for each of the two tree pairs, holding 7 levels x 3 subbands = 21
    // thresholds. Subband q of level j is at 3 * (j - 1) + q, so level 7 ends at index 20.
    float** lists = MultiScaleDenoiser::allocate_2d_float(2, 21);
    d.ThresholdComplexNormal(&set, lists, 128, 128, 3.0f, 7);
    for (int m = 0; m < 2; ++m)
      for (int j = 1; j <= 7; ++j)
        for (int q = 0; q < 3; ++q)
          EXPECT_NEAR(lists[m][3 * (j - 1) + q], 36.0f * std::pow(c.ratio, float(j - 1)), 1e-3f)
              << "growth " << c.growth << " pair " << m << " level " << j;
    // Neither factor table may still be attached to the denoiser once the threshold pass has
    // returned.
    EXPECT_EQ(d.m_ppFirstLevelFactor, nullptr);
    EXPECT_EQ(d.m_ppSecondLevelFactor, nullptr);
    // The row count must be the one given to allocate_2d_float.
    MultiScaleDenoiser::free_2d_float(lists, 2);
    set.Uninitialize();
  }
}

// The plain path on the workers equals the rules run whole on this thread.
TEST(V4MsDenoiser, PlainPathIsThePlainRulesOnEveryLevel) {
  // The picture already has the transform size, a multiple of 128 each way, so it is loaded with
  // no rows or columns to pad.
  const int W = 128, H = 128, L = 7;
  const float s = 4.0f;
  Picture p = Noisy(W, H, 9, 20.0);
  // Entry 0 comes from the workers and entry 1 from the loops on this thread. Both start from the
  // same noisy bytes, as load_pixel copies them into a fresh coefficient set each time.
  std::vector<std::vector<int16_t>> results;
  for (bool workers : {true, false}) {
    MultiScaleDenoiser d;
    d.SetAndInitializeThread(3);
    DenoiseParameter parameter = Strengths(s, 0.0f, 0.0f, 0.0f);
    // Zero selects the plain rules. With the refinement on, the coefficients would also go through
    // orphan removal, which the loops below do not do.
    parameter.internalParameter.bFirstLevelThresholding = 0;
    d.SetDenoiseParameter(parameter);
    DualTreeCoefficientSet& set = d.m_lumaCoefficientSet;
    set.init(H, W, false);
    MultiScaleDenoiser::load_pixel(set.m_pSrcCoef->m_p1LvData, p.bytes.data(), H, W, W, set.m_n1LvStride, H, W);
    d.m_transform.cplxWaveletFwdTrsf(&set, L, H, W, true, nullptr);
    if (workers) {
      float** lists = MultiScaleDenoiser::allocate_2d_float(2, 3 * L);
      d.ThresholdComplexNormal(&set, lists, W, H, s, L);
      MultiScaleDenoiser::free_2d_float(lists, 2);
    } else {
      // Both tree pairs put their magnitudes in the same auxiliary set, so one pair must be
      // thresholded completely before the next pair's magnitudes overwrite them.
      for (int m = 0; m < 2; ++m) {
        // A count of H / 2 rows covers the whole plane, because each row r of the call also
        // handles row H / 2 + r of level 1.
        compute_ctrfMag(m, &set, H, W, 0, H / 2);
        const float t1 = 4 * s * s;
        // Ranges are rows first, then columns, with exclusive ends. The three calls cover the
        // top-right, bottom-left and bottom-right quadrants of level 1. The top-left quadrant is
        // left out because the later levels, kept in the float plane, stand for it.
        OriginFirstLevelThresolding(m, 0, H / 2, W / 2, W, &set, t1, t1);
        OriginFirstLevelThresolding(m, H / 2, H, 0, W / 2, &set, t1, t1);
        OriginFirstLevelThresolding(m, H / 2, H, W / 2, W, &set, t1, t1);
        // x = 1 is level 2 and x = 5 is level 6, so level 7, the coarsest, keeps its coefficients.
        // The threshold doubles per level: with s = 4 it is 64 on level 1, 128 on level 2 and 2048
        // on level 6. Level 2 has subbands of 32 x 32, level 6 of 2 x 2.
        for (int x = 1; x <= L - 2; ++x) {
          const float t = t1 * float(1 << x);
          const int h = H >> (x + 1), c = W >> (x + 1);
          RemainLevelThresolding(m, 0, h, c, W >> x, &set, t, t);
          RemainLevelThresolding(m, h, 2 * h, 0, c, &set, t, t);
          RemainLevelThresolding(m, h, 2 * h, c, W >> x, &set, t, t);
        }
      }
    }
    d.m_transform.cplxWaveletInvTrsf(&set, L, H, W, 0.0f, true, nullptr);
    // The 16-bit samples are compared before any rounding to bytes, so even a small difference
    // shows. They must be copied out before Uninitialize.
    results.emplace_back(set.m_pSrcCoef->m_p1LvData, set.m_pSrcCoef->m_p1LvData + size_t(H) * set.m_n1LvStride);
    set.Uninitialize();
  }
  EXPECT_EQ(results[0], results[1]);
}

// The picture comes in by value, so the caller's noisy original stays intact and can be used for
// several runs.
std::vector<uint8_t> DenoisedLuma(Picture p, int workers, bool refined) {
  MultiScaleDenoiser d;
  d.SetAndInitializeThread(workers);
  DenoiseParameter parameter = Strengths(6.0f, 8.0f, 0.0f, 0.0f);
  parameter.internalParameter.bFirstLevelThresholding = refined ? 1 : 0;
  d.SetDenoiseParameter(parameter);
  DenoiseImageYUV view = p.View();
  d.SetDenoiseImage(view);
  d.GetDenoiseImageOnlyY(view);
  return p.Luma();
}

// Only the dither restarts differ with the worker count: at most one level.
TEST(V4MsDenoiser, WorkerCountChangesAtMostTheDither) {
  // The picture is small on purpose for the worker counts below: 40 workers are more than its 32
  // rows.
  const Picture p = Noisy(48, 32, 5, 15.0);
  for (bool refined : {true, false}) {
    const std::vector<uint8_t> one = DenoisedLuma(p, 1, refined);
    // Without this check a pass that changed nothing would satisfy the comparisons that follow.
    EXPECT_NE(one, p.Luma()) << refined;
    for (int n : {2, 3, 40}) EXPECT_LE(MaxDifference(DenoisedLuma(p, n, refined), one), 1) << n << " " << refined;
    // For a fixed number of workers two runs must agree exactly, so the result may not depend on
    // how the threads are scheduled.
    EXPECT_EQ(DenoisedLuma(p, 3, refined), DenoisedLuma(p, 3, refined)) << refined;
  }
}

DenoiseParameter Sliders(int luma, int chroma, int detail) {
  DenoiseParameter p;
  p.nLumaStrength = luma;
  p.nChromaStrength = chroma;
  p.nLumaDetail = detail;
  return p;
}

TEST(V4MsDenoiserShell, StrengthsFromTheSlidersAndTheManualSwitch) {
  MultiScaleDenoiserShell shell;
  float lh = 0, ch = 0, ll = 0, cl = 0;
  // The outputs are luma high, chroma high, luma low, chroma low. Strengths() above takes both
  // luma values first, so the two orders must not be mixed up. No parameter has been set yet, so
  // these are the defaults.
  shell.GetMultiScaleStrength(lh, ch, ll, cl);
  EXPECT_NEAR(lh, 50.0f, 1e-3f);
  EXPECT_NEAR(ll, 65.0f, 1e-3f);
  EXPECT_EQ(ch, 0.0f);
  EXPECT_EQ(cl, 0.0f);
  int wiener = 0;
  shell.GetWienerMaskStrength(wiener);
  EXPECT_EQ(wiener, 72);
  shell.SetDenoiseParameter(Sliders(100, 255, 128));
  // The table is built after the sliders are set, and no setter follows, so this call itself has
  // to hand the new strengths to the inner denoiser. ShellResult below uses the opposite order.
  shell.InitialStrengthTable(1.0f, 800);
  shell.GetWienerMaskStrength(wiener);
  EXPECT_EQ(wiener, 22);
  EXPECT_NEAR(shell.m_denoiser.m_fLumaHighband, 7.332f, 1e-3f);
  // The factor 1.8 for U applies on top of the slider's chroma strength: 24.5705 x 1.8 is about
  // 44.227.
  EXPECT_NEAR(shell.m_denoiser.m_fChromaHighbandU, 24.5705f * 1.8f, 2e-3f);
  DenoiseParameter manual = Sliders(100, 255, 0);
  // The manual switch makes the shell take the internal strengths and ignore the sliders. Chroma
  // reads 0 below in spite of its slider at 255, because no manual chroma strength was set.
  manual.internalParameter.bManualStrength = 1;
  manual.internalParameter.fLumaHighbandStrength = 2.5f;
  manual.internalParameter.nLumaWienerStrength = 5;
  shell.SetDenoiseParameter(manual);
  shell.InitialStrengthTable(0.5f, 0);
  shell.GetMultiScaleStrength(lh, ch, ll, cl);
  EXPECT_EQ(lh, 2.5f);
  EXPECT_EQ(ch, 0.0f);
  shell.GetWienerMaskStrength(wiener);
  EXPECT_EQ(wiener, 5);
}

// A slider at 0 switches off its own plane group only: luma for one, U and V together for the
// other. The call returns 1 in all four cases, even when neither group runs.
TEST(V4MsDenoiserShell, PlaneSwitchesAndPaddedSize) {
  const struct {
    const char* name;
    int luma, chroma;
    bool lumaChanges, chromaChanges;
  } cases[] = {{"both", 100, 200, true, true}, {"chroma strength 0", 100, 0, true, false},
               {"luma strength 0", 0, 200, false, true}, {"neither", 0, 0, false, false}};
  for (const auto& c : cases) {
    MultiScaleDenoiserShell shell;
    shell.SetDenoiseParameter(Sliders(c.luma, c.chroma, 0));
    Picture p = Noisy(64, 48, 21);
    const Picture before = p;
    DenoiseImageYUV view = p.View();
    EXPECT_EQ(shell.GetDenoiseImage(view), 1) << c.name;
    EXPECT_EQ(p.Luma() != before.Luma(), c.lumaChanges) << c.name;
    EXPECT_EQ(p.U() != before.U(), c.chromaChanges) << c.name;
    EXPECT_EQ(p.V() != before.V(), c.chromaChanges) << c.name;
  }
  MultiScaleDenoiserShell shell;
  // Both strengths are 0, so no plane is processed and the null pointers below are never followed.
  shell.SetDenoiseParameter(Sliders(0, 0, 0));
  // The shell rounds sizes up to a multiple of 16: 1002 becomes 63 x 16 = 1008 and 602 becomes 38
  // x 16 = 608. Sizes that are already multiples stay as they are.
  for (auto size : {std::pair<int, int>{1002, 602}, {1008, 608}}) {
    DenoiseImageYUV view{size.first, size.second, size.first, nullptr, nullptr, nullptr};
    shell.GetDenoiseImage(view);
    EXPECT_EQ(shell.m_nPaddedWidth, 1008) << size.first;
    EXPECT_EQ(shell.m_nPaddedHeight, 608) << size.second;
  }
}

std::vector<uint8_t> ShellResult(Picture p, int iso) {
  MultiScaleDenoiserShell shell;
  shell.InitialStrengthTable(1.0f, iso);
  shell.SetDenoiseParameter(Sliders(100, 150, 40));
  DenoiseImageYUV view = p.View();
  shell.GetDenoiseImage(view);
  return p.bytes;
}

// Each shell must keep its own strength table. If the table were shared, the thread that built it
// last would decide the strengths for both, and at least one result would differ from its run
// alone.
TEST(V4MsDenoiserShell, TwoShellsAtOnceKeepTheirOwnStrengths) {
  const Picture p = Noisy(64, 64, 31);
  const std::vector<uint8_t> alone100 = ShellResult(p, 100), alone3200 = ShellResult(p, 3200);
  // The two ISO values must give different pictures, or a mix-up between the shells could not be
  // seen.
  EXPECT_NE(alone100, alone3200);
  std::vector<uint8_t> at100, at3200;
  std::thread a([&] { at100 = ShellResult(p, 100); });
  std::thread b([&] { at3200 = ShellResult(p, 3200); });
  a.join();
  b.join();
  EXPECT_EQ(at100, alone100);
  EXPECT_EQ(at3200, alone3200);
}

// The error is measured against the exact ramp, not a rounded one. A mean squared error of 64,
// about what noise of sigma 8 gives, is 10 * log10(65025 / 64) = 30.1 dB. Equal inputs would
// divide by zero and give infinity.
double PSNR(const std::vector<uint8_t>& a, const std::vector<double>& clean) {
  double e = 0.0;
  for (size_t i = 0; i < a.size(); ++i) e += (a[i] - clean[i]) * (a[i] - clean[i]);
  return 10.0 * std::log10(255.0 * 255.0 / (e / double(a.size())));
}

TEST(V4MsDenoiserShell, RemovesGaussianNoiseFromAGradient) {
  const int W = 1024, H = 768;
  Picture p(W, H);
  std::vector<double> clean(size_t(W) * H);
  std::mt19937 random(77);
  std::normal_distribution<double> noise(0.0, 8.0);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const double v = 40.0 + 160.0 * (x + y) / double(W + H);
      clean[size_t(y) * W + x] = v;
      // Rounding to nearest keeps the noise centred on the ramp, where truncation would darken it
      // by about half a level. The bounds are long because lround returns long and clamp needs a
      // single type.
      p.bytes[size_t(y) * W + x] = uint8_t(std::clamp(std::lround(v + noise(random)), 0L, 255L));
    }
  const double before = PSNR(p.Luma(), clean);
  MultiScaleDenoiserShell shell;
  shell.SetDenoiseParameter(Sliders(100, 0, 0));
  DenoiseImageYUV view = p.View();
  shell.GetDenoiseImage(view);
  const double after = PSNR(p.Luma(), clean);
  std::printf("PSNR %.2f dB -> %.2f dB (gain %.2f dB)\n", before, after, after - before);
  // A gain of 4 dB means the mean squared error fell to about 40 percent of what it was.
  EXPECT_GE(after - before, 4.0);
}

}  // namespace
}  // namespace photo
