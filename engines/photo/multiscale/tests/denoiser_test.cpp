// The multi-scale denoiser: the gain's ellipses and floors, the load step,
// the strength derivation and its resending, the padded sizes and the
// passes that leave a plane alone, the four-column shrink steps against the
// scalar ones, first-level saturation, the worker count (also under
// ThreadSanitizer) and the gain in PSNR on a noisy plane.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "ThreadNumber.h"
#include "photo/multiscale/MultiScaleDenoiser.h"
#include "photo/base/AmbrelThreads.h"

namespace {

using namespace photo;
using multiscale_test::ThreadNumber;

TEST(BivariateBounds, EllipsesAndFloors) {
  // Thresholds {1, 2, 1, 2}: inner ellipse X + P = 1, outer X / 16 + P / 16 = 1.
  const float t[4] = {1.0f, 2.0f, 1.0f, 2.0f};
  const BivariateBounds b(t, 1.1920929e-07f);
  struct Case {
    float X, P, gain;
  };
  for (const Case& c : {Case{16.0f, 0.0f, 1.0f}, Case{8.0f, 8.0f, 1.0f}, Case{40.0f, 3.0f, 1.0f},
                        Case{1.0f, 0.0f, 0.0f}, Case{0.5f, 0.5f, 0.0f}, Case{0.9f, 0.0f, 0.0f},
                        Case{4.0f, 4.0f, (8.0f - 1.0f) / (16.0f - 1.0f)}}) {
    EXPECT_NEAR(b.Gain(c.X, c.P), c.gain, 1e-6f) << c.X << " " << c.P;
  }
  // All thresholds 0: every bound is the floor; a pair goes when X + P is
  // below it and stays whole otherwise.
  const float zero[4] = {0, 0, 0, 0};
  const BivariateBounds z(zero, 1e-4f);
  EXPECT_EQ(z.Gain(0.4e-4f, 0.5e-4f), 0.0f);
  EXPECT_EQ(z.Gain(0.6e-4f, 0.5e-4f), 1.0f);
  EXPECT_EQ(z.Gain(0.0f, 0.0f), 0.0f);
}

TEST(MultiScaleDenoiser, LoadRoundsAndMirrors) {
  // 9 columns (the eight-wide path and a tail) x 2 rows, padded to 20 x 5.
  const int16_t src[2][9] = {{-32768, -5, -4, -3, 3, 4, 12, 32764, 32767}, {0, 1, 2, 3, 4, 5, 6, 7, 8}};
  std::vector<int16_t> dst(5 * 20, 99);
  MultiScaleDenoiser::load_pixel(dst.data(), &src[0][0], 2, 9, 9, 20, 5, 20);
  const int16_t row0[9] = {-4096, -1, 0, 0, 0, 1, 2, 4096, 4096};
  for (int c = 0; c < 9; ++c) EXPECT_EQ(dst[c], row0[c]) << c;
  // Columns 9 .. 17 mirror the row, 18 and 19 start it again.
  for (int c = 9; c < 20; ++c) {
    const int k = c % 18, m = k < 9 ? k : 17 - k;
    EXPECT_EQ(dst[c], dst[m]) << c;
  }
  // Rows 2, 3 mirror rows 1, 0; row 4 is row 0 again.
  const int rowOf[3] = {1, 0, 0};
  for (int r = 2; r < 5; ++r)
    for (int c = 0; c < 20; ++c) EXPECT_EQ(dst[r * 20 + c], dst[rowOf[r - 2] * 20 + c]) << r << " " << c;
}

TEST(MultiScaleDenoiser, StrengthsAndTheirResending) {
  MultiScaleDenoiser denoiser;
  DenoiseParameter p;
  DenoiseInternalParameter& q = p.internalParameter;
  q.fLumaHighbandStrength = 10.0f;
  q.fLumaLowerbandStrength = 20.0f;
  q.fChromaHighbandStrength = 4.0f;
  q.fChromaLowerbandStrength = 8.0f;
  denoiser.SetChromaEnhanceScale(2.0f, 3.0f);
  denoiser.SetDenoiseParameter(p);
  EXPECT_FLOAT_EQ(denoiser.m_fYHighbandStrength, 8.7f);
  EXPECT_FLOAT_EQ(denoiser.m_fYLowerbandStrength, 17.4f);
  EXPECT_FLOAT_EQ(denoiser.m_fUHighbandStrength, 0.63f * 2 * 4);
  EXPECT_FLOAT_EQ(denoiser.m_fVLowerbandStrength, 0.53f * 3 * 8);
  float u = 0, v = 0;
  denoiser.GetAdjustedUVLowerbandStrength(u, v);
  EXPECT_FLOAT_EQ(u, 0.63f * 2 * 8);
  EXPECT_FLOAT_EQ(v, 0.53f * 3 * 8);
  // Without the enhance flag the scales count as 1.
  q.bChromaEnhance = false;
  denoiser.SetDenoiseParameter(p);
  EXPECT_FLOAT_EQ(denoiser.m_fUHighbandStrength, 0.63f * 4);
  // The same scales again do not resend the parameter to the transform;
  // new ones do.
  DenoiseParameter marker;
  marker.nChromaDetail = 77;
  denoiser.m_transform.SetDenoiseParameter(marker);
  denoiser.SetChromaEnhanceScale(2.0f, 3.0f);
  EXPECT_EQ(denoiser.m_transform.GetDenoiseParameter().nChromaDetail, 77);
  denoiser.SetChromaEnhanceScale(2.0f, 1.0f);
  EXPECT_EQ(denoiser.m_transform.GetDenoiseParameter().nChromaDetail, 0);
}

TEST(MultiScaleDenoiser, PaddedSizes) {
  struct Case {
    int w, h, pw, ph, phw, phh;
  };
  MultiScaleDenoiser denoiser;
  for (const Case& c : {Case{1, 1, 128, 128, 64, 64}, Case{16, 16, 128, 128, 64, 64},
                        Case{200, 130, 256, 256, 128, 128}, Case{256, 129, 256, 256, 128, 64}}) {
    DenoiseImageYUV image;
    image.nWidth = c.w;
    image.nHeight = c.h;
    image.nStride = c.w;
    denoiser.SetDenoiseImage(image);
    EXPECT_EQ(denoiser.m_nPaddedWidth, c.pw) << c.w;
    EXPECT_EQ(denoiser.m_nPaddedHeight, c.ph) << c.h;
    EXPECT_EQ(denoiser.m_nPaddedHalfWidth, c.phw) << c.w;
    EXPECT_EQ(denoiser.m_nPaddedHalfHeight, c.phh) << c.h;
  }
}

// Samples on the pipeline's scale: an 8-bit level times 128.
struct Image {
  int w, h;
  std::vector<int16_t> y, u, v;
  Image(int width, int height, unsigned seed, float sigma) : w(width), h(height) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(0.0f, sigma);
    for (int r = 0; r < h; ++r)
      for (int c = 0; c < w; ++c)
        y.push_back(int16_t(std::lround(128.0f * (120.0f + 60.0f * std::sin(0.02f * c) * std::cos(0.03f * r) +
                                                (sigma > 0 ? noise(rng) : 0.0f)))));
    for (int r = 0; r < h / 2; ++r)
      for (int c = 0; c < w / 2; ++c) {
        u.push_back(int16_t(128 * (128 + int(20 * std::sin(0.05f * c)) + (sigma > 0 ? int(noise(rng)) : 0))));
        v.push_back(int16_t(128 * (128 + int(20 * std::cos(0.04f * r)) + (sigma > 0 ? int(noise(rng)) : 0))));
      }
  }
  DenoiseImageYUV Record() { return DenoiseImageYUV{w, h, w, y.data(), u.data(), v.data()}; }
};

DenoiseParameter Strengths(float lumaHigh, float lumaLower, float chromaHigh, float chromaLower) {
  DenoiseParameter p;
  p.internalParameter.fLumaHighbandStrength = lumaHigh;
  p.internalParameter.fLumaLowerbandStrength = lumaLower;
  p.internalParameter.fChromaHighbandStrength = chromaHigh;
  p.internalParameter.fChromaLowerbandStrength = chromaLower;
  p.internalParameter.bPyramidChromaPass = false;
  return p;
}

TEST(MultiScaleDenoiser, PassesThatLeaveThePlaneAlone) {
  Image image(40, 24, 1, 6.0f);
  const Image before = image;
  MultiScaleDenoiser denoiser;
  // Y strengths exactly 0, U strengths 1e-8: nothing allocated or written.
  denoiser.SetDenoiseParameter(Strengths(0.0f, 0.0f, 1e-8f / 0.63f, 1e-8f / 0.63f));
  DenoiseImageYUV record = image.Record();
  denoiser.SetDenoiseImage(record);
  EXPECT_EQ(denoiser.GetDenoiseImageOnlyY(record), 1);
  EXPECT_EQ(denoiser.GetDenoiseImageOnlyU(record), 1);
  EXPECT_EQ(image.y, before.y);
  EXPECT_EQ(image.u, before.u);
  EXPECT_EQ(denoiser.m_lumaCoefficientSet.m_tree[0].m_p1LvBuf, nullptr);
  EXPECT_EQ(denoiser.m_chromaCoefficientSet.m_tree[0].m_p1LvBuf, nullptr);
  // A real V strength does change V, and frees the buffers again.
  denoiser.SetDenoiseParameter(Strengths(0.0f, 0.0f, 6.0f, 12.0f));
  EXPECT_EQ(denoiser.GetDenoiseImageOnlyV(record), 1);
  EXPECT_NE(image.v, before.v);
  EXPECT_EQ(denoiser.m_chromaCoefficientSet.m_tree[0].m_p1LvBuf, nullptr);
  // The chroma pass wrote its own thresholds: {T, 7T, 2T, 14T}.
  const float T = 0.53f * 6.0f;
  const float* t = denoiser.m_denoiseParameter.internalParameter.fChromaBandThresholds;
  EXPECT_FLOAT_EQ(t[0], T);
  EXPECT_FLOAT_EQ(t[1], 7 * T);
  EXPECT_FLOAT_EQ(t[2], 2 * T);
  EXPECT_FLOAT_EQ(t[3], 14 * T);
}

TEST(MultiScaleDenoiser, CustomThresholdsAreKept) {
  Image image(64, 64, 2, 6.0f);
  MultiScaleDenoiser denoiser;
  DenoiseParameter p = Strengths(5.0f, 0.0f, 0.0f, 0.0f);
  p.internalParameter.bCustomBandSettings = true;
  const float given[4] = {0.5f, 1.5f, 2.5f, 3.5f};
  std::copy(given, given + 4, p.internalParameter.fLumaBandThresholds);
  denoiser.SetDenoiseParameter(p);
  DenoiseImageYUV record = image.Record();
  denoiser.SetDenoiseImage(record);
  denoiser.GetDenoiseImageOnlyY(record);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(denoiser.m_denoiseParameter.internalParameter.fLumaBandThresholds[i], given[i]);
}

// Random trees and parents; the four-column steps against the scalar ones
// on the same rectangle, starting off a multiple of four; the magnitude pass.
TEST(MultiScaleDenoiser, FourColumnStepsAgreeWithScalar) {
  const int H = 64, W = 64;
  std::mt19937 rng(9);
  std::normal_distribution<float> coefficient(0.0f, 6.0f);
  std::uniform_int_distribution<int> sample(-3000, 3000);
  auto fill = [&](DualTreeCoefficientSet& set) {
    set.init(H, W, false);
    for (MultiScaleCoefficient* c : {&set.m_tree[0], &set.m_tree[1], &set.m_tree[2], &set.m_tree[3],
                                     &set.m_auxCoef1, &set.m_auxCoef2}) {
      for (int r = 0; r < H / 2; ++r)
        for (int x = 0; x < W / 2; ++x)
          c->m_pRmLvData[r * c->m_nRmLvStride + x] = c == &set.m_auxCoef1 || c == &set.m_auxCoef2
                                                         ? std::abs(coefficient(rng)) * 8.0f
                                                         : coefficient(rng);
      for (int r = 0; r < H; ++r)
        for (int x = 0; x < W; ++x) c->m_p1LvData[r * c->m_n1LvStride + x] = int16_t(sample(rng));
    }
  };
  MultiScaleDenoiser denoiser;
  float* t = denoiser.m_denoiseParameter.internalParameter.fLumaBandThresholds;
  const float thresholds[4] = {3.0f, 30.0f, 9.0f, 90.0f};
  std::copy(thresholds, thresholds + 4, t);
  DualTreeCoefficientSet scalar, vector;
  rng.seed(9);
  fill(scalar);
  rng.seed(9);
  fill(vector);
  denoiser.ShrinkLevelScalar(&scalar, 1, 16, 17, 32, true, 1);
  denoiser.DecomposeThresholdingAndRecompose(&vector, 1, 16, 17, 32, true, 1);
  denoiser.ShrinkFirstLevelScalar(&scalar, 32, 64, 3, 31, true, 2);
  denoiser.DecomposeThresholdingAndRecomposeFirstLevel(&vector, 32, 64, 3, 31, true, 2);
  int changed = 0;
  for (int i = 0; i < 4; ++i) {
    MultiScaleCoefficient& s = scalar.m_tree[i];
    MultiScaleCoefficient& v = vector.m_tree[i];
    for (int r = 0; r < H / 2; ++r)
      for (int x = 0; x < W / 2; ++x) {
        const float a = s.m_pRmLvData[r * s.m_nRmLvStride + x], b = v.m_pRmLvData[r * v.m_nRmLvStride + x];
        ASSERT_NEAR(a, b, 1e-4f * (1.0f + std::abs(a))) << i << " " << r << " " << x;
      }
    // Float rounding may move a first-level sample by one.
    for (int r = 0; r < H; ++r)
      for (int x = 0; x < W; ++x) {
        const int a = s.m_p1LvData[r * s.m_n1LvStride + x], b = v.m_p1LvData[r * v.m_n1LvStride + x];
        ASSERT_LE(std::abs(a - b), 1) << i << " " << r << " " << x;
        changed += a != b;
      }
  }
  for (MultiScaleCoefficient* m : {&scalar.m_auxCoef1, &scalar.m_auxCoef2})
    for (int r = 1; r < 16; ++r)
      for (int x = 17; x < 32; ++x) {
        MultiScaleCoefficient& other = m == &scalar.m_auxCoef1 ? vector.m_auxCoef1 : vector.m_auxCoef2;
        const float a = m->m_pRmLvData[r * m->m_nRmLvStride + x], b = other.m_pRmLvData[r * other.m_nRmLvStride + x];
        ASSERT_NEAR(a, b, 1e-5f * (1.0f + a));
      }
  EXPECT_LT(changed, 40);
  // The magnitude pass, four columns at a time from an odd start, gives the
  // sums of squares of the two pairs.
  MultiScaleDenoiser::DecomposeAndMagnitude(&vector, 0, 8, 1, 31, 3);
  for (int r = 0; r < 8; r += 3)
    for (int x = 1; x < 31; ++x) {
      const int o = r * vector.m_nRmLvStride + x;
      const float a = vector.m_tree[0].m_pRmLvData[o], b = vector.m_tree[1].m_pRmLvData[o];
      const float c = vector.m_tree[2].m_pRmLvData[o], d = vector.m_tree[3].m_pRmLvData[o];
      EXPECT_FLOAT_EQ(vector.m_auxCoef1.m_pRmLvData[o], (a + d) * (a + d) + (b - c) * (b - c)) << r << " " << x;
      EXPECT_FLOAT_EQ(vector.m_auxCoef2.m_pRmLvData[o], (b + c) * (b + c) + (a - d) * (a - d)) << r << " " << x;
    }
}

// A first-level pair whose difference is kept whole and whose sum is
// removed lands at +-32767.5: saturated, not wrapped, in both forms.
TEST(MultiScaleDenoiser, FirstLevelSaturates) {
  for (bool vectorForm : {false, true}) {
    DualTreeCoefficientSet set;
    set.init(64, 64, false);
    for (MultiScaleCoefficient* c : {&set.m_auxCoef1, &set.m_auxCoef2})
      std::fill(c->m_pRmLvBuf, c->m_pRmLvBuf + c->m_nRmLvRows * c->m_nRmLvStride, 0.0f);
    for (int x = 32; x < 40; ++x) {
      set.m_tree[0].m_p1LvData[x] = 32767;
      set.m_tree[3].m_p1LvData[x] = -32768;
      set.m_tree[1].m_p1LvData[x] = set.m_tree[2].m_p1LvData[x] = 0;
    }
    MultiScaleDenoiser denoiser;
    const float thresholds[4] = {1.0f, 10.0f, 3.0f, 30.0f};
    std::copy(thresholds, thresholds + 4, denoiser.m_denoiseParameter.internalParameter.fLumaBandThresholds);
    if (vectorForm)
      denoiser.DecomposeThresholdingAndRecomposeFirstLevel(&set, 0, 1, 32, 40, true, 1);
    else
      denoiser.ShrinkFirstLevelScalar(&set, 0, 1, 32, 40, true, 1);
    for (int x = 32; x < 40; ++x) {
      EXPECT_EQ(set.m_tree[0].m_p1LvData[x], 32767) << x;
      EXPECT_EQ(set.m_tree[3].m_p1LvData[x], -32768) << x;
    }
  }
}

double Psnr(const std::vector<int16_t>& a, const std::vector<int16_t>& clean) {
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const double d = (a[i] - clean[i]) / 128.0;
    sum += d * d;
  }
  return 10.0 * std::log10(255.0 * 255.0 / (sum / double(a.size())));
}

// A smooth 512 x 512 plane with noise of 8 levels, at the luma strengths
// of detail 128 (10.1277 and 20.2554): the PSNR rises by at least 15 dB
// (30.1 to 52.0 dB in a measured run).
TEST(MultiScaleDenoiser, LumaPassGainsPsnr) {
  Image noisy(512, 512, 4, 8.0f);
  const Image clean(512, 512, 4, 0.0f);
  const double before = Psnr(noisy.y, clean.y);
  MultiScaleDenoiser denoiser;
  denoiser.SetDenoiseParameter(Strengths(10.1277f, 20.2554f, 0.0f, 0.0f));
  DenoiseImageYUV record = noisy.Record();
  denoiser.SetDenoiseImage(record);
  denoiser.GetDenoiseImageOnlyY(record);
  const double after = Psnr(noisy.y, clean.y);
  EXPECT_GT(after, before + 15.0) << before << " -> " << after;
}

TEST(MultiScaleDenoiser, WorkerCountChangesNothing) {
  ThreadNumber threads(8);
  PThreadPool pool;
  pool.CreateThread(3, 0);
  auto run = [&](int n) {
    Image image(200, 136, 5, 6.0f);
    MultiScaleDenoiser denoiser;
    denoiser.SetThreadPool(&pool);
    denoiser.SetUsedThreadNumber(n);
    denoiser.SetDenoiseParameter(Strengths(8.0f, 16.0f, 5.0f, 10.0f));
    DenoiseImageYUV record = image.Record();
    denoiser.SetDenoiseImage(record);
    denoiser.GetDenoiseImageOnlyU(record);
    denoiser.GetDenoiseImageOnlyV(record);
    denoiser.GetDenoiseImageOnlyY(record);
    return image;
  };
  const Image one = run(1);
  for (int n : {3, 8}) {
    const Image many = run(n);
    EXPECT_EQ(many.y, one.y) << n;
    EXPECT_EQ(many.u, one.u) << n;
    EXPECT_EQ(many.v, one.v) << n;
  }
}

}  // namespace
