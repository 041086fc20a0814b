#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "photo/denoise/SourceMixer.h"
#include "photo/base/AmbrelThreads.h"

namespace {

using photo::SourceMixer;

// A unit's luma-chroma planes: luma W x H at `stride`, chroma (W / 2) x
// (H / 2) at stride / 2.
struct Planes {
  int width, height, stride;
  std::vector<int16_t> y, u, v;
  Planes(int w, int h, int spare)
      : width(w), height(h), stride(w + spare), y(size_t(stride) * h), u(size_t(stride / 2) * (h / 2)), v(u.size()) {}
  DenoiseImageYUV Record() { return {width, height, stride, y.data(), u.data(), v.data()}; }
};

// A photo-like source (waves and a bright block) with noise, and a smoothed
// copy standing in for the denoiser's output.
void Fill(Planes& source, Planes& denoised, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0.0, 600.0);
  auto picture = [](int x, int y, double phase) {
    double v = 14000 + 6000 * std::sin(x * 0.21 + phase) * std::cos(y * 0.17) + ((x / 9 + y / 7) % 2 ? 3000 : 0);
    return v;
  };
  auto fill = [&](std::vector<int16_t>& s, std::vector<int16_t>& d, int w, int h, int stride, double phase,
                  double centre) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const double clean = centre + (picture(x, y, phase) - 14000) * (centre == 14000 ? 1.0 : 0.3);
        s[size_t(y) * stride + x] = int16_t(std::clamp(clean + noise(rng), 0.0, 32767.0));
        d[size_t(y) * stride + x] = int16_t(std::clamp(clean + noise(rng) * 0.1, 0.0, 32767.0));
      }
  };
  fill(source.y, denoised.y, source.width, source.height, source.stride, 0.0, 14000);
  fill(source.u, denoised.u, source.width / 2, source.height / 2, source.stride / 2, 1.0, 16384);
  fill(source.v, denoised.v, source.width / 2, source.height / 2, source.stride / 2, 2.0, 16384);
}

DenoiseParameter Parameters(int luma, int contrast, int chroma) {
  DenoiseParameter p;
  p.nLumaStrength = luma;
  p.nLumaContrast = contrast;
  p.nChromaDetail = chroma;
  return p;
}

bool SameSamples(const std::vector<int16_t>& a, const std::vector<int16_t>& b, int w, int h, int strideA,
                 int strideB) {
  for (int y = 0; y < h; ++y)
    if (std::memcmp(&a[size_t(y) * strideA], &b[size_t(y) * strideB], size_t(w) * 2) != 0) return false;
  return true;
}

// Strength 0 copies the source luma whatever the denoiser made (strides
// differing); chroma detail 0 leaves the chroma as denoised; strength 255
// with contrast 0 compresses every coefficient to 0, so the luma stays as
// denoised.
TEST(SourceMixer, StrengthsThatLeaveAPlaneAlone) {
  SourceMixer mixer;
  Planes source(37, 30, 6), denoised(37, 30, 12);
  Fill(source, denoised, 1);
  const auto mix = [&](const DenoiseParameter& p) {
    Planes out = denoised;
    mixer.SetDenoiseParameter(p);
    DenoiseImageYUV record = out.Record();
    EXPECT_EQ(mixer.GetDenoiseImage(source.Record(), record), 1);
    return out;
  };
  const Planes copied = mix(Parameters(0, 128, 0));
  EXPECT_TRUE(SameSamples(copied.y, source.y, 37, 30, copied.stride, source.stride)) << "luma strength 0";
  EXPECT_EQ(copied.u, denoised.u) << "chroma detail 0";
  EXPECT_EQ(copied.v, denoised.v);
  EXPECT_EQ(mix(Parameters(255, 0, 0)).y, denoised.y) << "strength 255, contrast 0";
}

// A middling strength gives part of the source's detail back: the luma
// moves from the denoised towards the source, within the 15-bit range.
TEST(SourceMixer, LumaGetsDetailBack) {
  SourceMixer mixer;
  Planes source(64, 48, 0), denoised(64, 48, 0);
  Fill(source, denoised, 2);
  Planes out = denoised;
  mixer.SetDenoiseParameter(Parameters(128, 128, 0));
  DenoiseImageYUV record = out.Record();
  mixer.LaplacianPyramidBasedBlendLuma(source.Record(), record);
  double before = 0, after = 0;
  for (size_t i = 0; i < out.y.size(); ++i) {
    before += std::abs(source.y[i] - denoised.y[i]);
    after += std::abs(source.y[i] - out.y[i]);
    ASSERT_GE(out.y[i], 0);
  }
  EXPECT_LT(after, before * 0.95);
  EXPECT_GT(after, before * 0.05);
}

TEST(SourceMixer, LevelWeights) {
  struct Case {
    float ratio;
    int contrast;
    float want[3];
  };
  const Case cases[] = {{0.5f, 255, {0.64f, 0.26f, 0.1f}},
                        {1.0f, 255, {0.85f, 0.5f, 0.1f}},
                        {0.25f, 255, {0.42f, 0.1f, 0.1f}},   // f = 1.2
                        {2.0f, 255, {0.85f, 0.71f, 0.34f}},  // f = -0.6: level 0 held at 0.85
                        {1.0f, 0, {1.0f, 1.0f, 1.0f}},
                        {1.0f, 51, {std::pow(0.85f, 0.2f), std::pow(0.5f, 0.2f), std::pow(0.1f, 0.2f)}}};
  for (const Case& c : cases) {
    float w[3];
    SourceMixer::GetLevelWeights(c.ratio, c.contrast, w);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(w[k], c.want[k], 1e-5f) << c.ratio << " " << c.contrast << " level " << k;
  }
  std::vector<float> table(32768);
  SourceMixer::BuildExponentTable(255, table.data());
  EXPECT_EQ(table[0], 0.0f);
  EXPECT_EQ(table[32767], 0.0f);
  SourceMixer::BuildExponentTable(0, table.data());
  EXPECT_EQ(table[0], 1.0f);
  SourceMixer::BuildExponentTable(128, table.data());
  const float a = std::pow(127.0f / 255.0f, 1.4f);
  EXPECT_NEAR(table[0], std::pow(a, 0.3f), 1e-6f);
  EXPECT_NEAR(table[32767], a, 1e-6f);
}

// Bands of 512 rows from the top, each mixed on its own: the whole plane
// gives what its two bands give mixed as separate planes.
TEST(SourceMixer, LumaBands) {
  struct Case {
    int height;
    std::vector<SourceMixer::LumaBand> bands;
  };
  const Case cases[] = {{1000, {{0, 512}, {512, 488}}}, {300, {{0, 300}}}, {1024, {{0, 512}, {512, 512}}},
                        {1025, {{0, 512}, {512, 512}, {1024, 1}}}};
  for (const Case& c : cases) {
    const auto bands = SourceMixer::GetLumaBands(c.height);
    ASSERT_EQ(bands.size(), c.bands.size()) << c.height;
    for (size_t i = 0; i < bands.size(); ++i) {
      EXPECT_EQ(bands[i].first, c.bands[i].first) << c.height;
      EXPECT_EQ(bands[i].rows, c.bands[i].rows) << c.height;
    }
  }
  SourceMixer mixer;
  mixer.SetDenoiseParameter(Parameters(160, 200, 0));
  Planes source(40, 1000, 2), denoised(40, 1000, 2);
  Fill(source, denoised, 3);
  Planes whole = denoised;
  DenoiseImageYUV record = whole.Record();
  mixer.LaplacianPyramidBasedBlendLuma(source.Record(), record);
  for (const auto& band : SourceMixer::GetLumaBands(1000)) {
    const size_t offset = size_t(band.first) * source.stride;
    std::vector<int16_t> part(denoised.y.begin() + offset, denoised.y.begin() + offset + size_t(band.rows) * source.stride);
    DenoiseImageYUV s{40, band.rows, source.stride, source.y.data() + offset, nullptr, nullptr};
    DenoiseImageYUV d{40, band.rows, source.stride, part.data(), nullptr, nullptr};
    mixer.LaplacianPyramidBasedBlendLuma(s, d);
    EXPECT_TRUE(SameSamples(part, std::vector<int16_t>(whole.y.begin() + offset, whole.y.end()), 40, band.rows,
                            source.stride, source.stride))
        << "band from " << band.first;
  }
}

// The chroma restoration acts only where the median difference reaches
// 640 and the Laplacian-median 358, fully (s / 256) from 1280 and 1024.
TEST(SourceMixer, ChromaRestorationThresholds) {
  struct Case {
    int16_t n, m;
    int strength;
    double factor;  // of n
  };
  const Case cases[] = {
      {639, 1024, 255, 0.0},
      {-639, -5000, 255, 0.0},
      {1280, 357, 255, 0.0},
      {1280, 1024, 255, 255.0 / 256},
      {-2000, -2000, 128, 0.5},
      {960, 691, 255, 333.0 * 320 * 255 / 109117440},
      {700, 400, 0, 0.0},
  };
  const int w = int(std::size(cases));
  std::vector<int16_t> m(size_t(w) * 3), n(m.size()), chroma(m.size(), 16000);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < w; ++x) {
      m[size_t(y) * w + x] = cases[x].m;
      n[size_t(y) * w + x] = cases[x].n;
    }
  // One strength per column: run column by column on rows 0 and 2 only.
  for (int x = 0; x < w; ++x)
    SourceMixer::PreprocessImage(m.data() + x, n.data() + x, chroma.data() + x, 1, 3, w, cases[x].strength, 0, 2);
  for (int x = 0; x < w; ++x) {
    const int want = int(std::lround(16000 + cases[x].n * cases[x].factor));
    EXPECT_EQ(chroma[size_t(x)], want) << "case " << x;
    EXPECT_EQ(chroma[size_t(w) + x], 16000) << "row 1 is not in the step";
    EXPECT_EQ(chroma[size_t(2 * w) + x], want) << "case " << x;
  }
  // Saturated at the 16-bit range.
  int16_t big = 32000, nn = 30000, mm = 30000;
  SourceMixer::PreprocessImage(&mm, &nn, &big, 1, 1, 1, 255, 0, 1);
  EXPECT_EQ(big, 32767);
}

TEST(SourceMixer, ChromaBlendRules) {
  EXPECT_EQ(SourceMixer::CoarseLevelBlend(192), 0.0f);
  EXPECT_EQ(SourceMixer::CoarseLevelBlend(100), 0.0f);
  EXPECT_FLOAT_EQ(SourceMixer::CoarseLevelBlend(255), 0.4f * (63.0f / 64) * (63.0f / 64));
  EXPECT_FLOAT_EQ(SourceMixer::ShockStrength(128), 0.05f);
  EXPECT_FLOAT_EQ(SourceMixer::ShockStrength(20), 0.05f);
  EXPECT_FLOAT_EQ(SourceMixer::ShockStrength(255), 0.12f);
  EXPECT_FLOAT_EQ(SourceMixer::ShockBlendFactor(128), 0.75f);
  EXPECT_FLOAT_EQ(SourceMixer::ShockBlendFactor(255), 0.75f);
  EXPECT_FLOAT_EQ(SourceMixer::ShockBlendFactor(64), 0.375f);
  const float G = 200.0f / 255;
  EXPECT_FLOAT_EQ(SourceMixer::LevelGain(0, 200, false), 1 + G * G);
  EXPECT_FLOAT_EQ(SourceMixer::LevelGain(2, 200, false), 1 + G * G / 2.25f);
  EXPECT_FLOAT_EQ(SourceMixer::LevelGain(0, 200, true), 1.2f);
  EXPECT_FLOAT_EQ(SourceMixer::LevelGain(1, 200, true), 1 + G);
  EXPECT_FLOAT_EQ(SourceMixer::LevelGain(2, 200, true), 1 + G / 1.5f);

  // One Laplacian row: flat (no edge: the gain on the denoised coefficient,
  // held to 1.2 |Ls|) and on a strong edge at full strength (the source's).
  const int stride = 8;
  std::vector<float> flat(3 * stride, 10.0f), edge(3 * stride, 0.0f);
  for (int y = 0; y < 3; ++y)
    for (int x = 4; x < stride; ++x) edge[size_t(y) * stride + x] = 100.0f;
  const float ls[stride] = {9, 20, 5, -30, 0, 1, 2, 3};
  float ld[stride] = {7, 10, 10, 10, 10, 10, 10, 7};
  SourceMixer::LaplacianPartBlendingRow(flat.data() + stride, ls, ld, stride, stride, 38.4f, 1.5f, 255);
  const float flatWant[stride] = {7, 15, 6, 15, 0, 1.2f, 2.4f, 7};
  for (int x = 0; x < stride; ++x) EXPECT_FLOAT_EQ(ld[x], flatWant[x]) << "flat " << x;
  float ld2[stride] = {7, 10, 10, 10, 10, 10, 10, 7};
  SourceMixer::LaplacianPartBlendingRow(edge.data() + stride, ls, ld2, stride, stride, 38.4f, 1.5f, 255);
  // Columns 3 ... 4 see the edge (g = 400): v = 1.5 Ls, then held to 1.2 |Ls|.
  EXPECT_FLOAT_EQ(ld2[3], -36.0f);
  EXPECT_FLOAT_EQ(ld2[4], 0.0f);
  EXPECT_FLOAT_EQ(ld2[1], 15.0f) << "no edge beside column 1";
}

// The shock blend: inside on a strong edge k = 128 x 0.75 for strengths
// from 128; flat samples keep F1 x 128; the border is F1 x 128 truncated.
TEST(SourceMixer, ShockBlend) {
  const int w = 8, h = 4, stride = 9;
  std::vector<float> f1(size_t(stride) * h), f2(f1.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < stride; ++x) {
      f1[size_t(y) * stride + x] = x < 4 ? 10.3f : 200.7f;
      f2[size_t(y) * stride + x] = 50.0f;
    }
  for (const int s : {128, 255, 64}) {
    std::vector<int16_t> out(f1.size(), -1);
    SourceMixer::AdaptiveBlendShockResult(f1.data(), f2.data(), out.data(), w, h, stride, s);
    const float k = 128.0f * SourceMixer::ShockBlendFactor(s);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const float a = f1[size_t(y) * stride + x];
        const bool inside = y > 0 && y < h - 1 && x > 0 && x < w - 1;
        const bool onEdge = x == 3 || x == 4;
        const int want = !inside || !onEdge ? int(a * 128.0f) : int(a * (128.0f - k) + 50.0f * k);
        EXPECT_EQ(out[size_t(y) * stride + x], want) << "s " << s << " at " << x << "," << y;
      }
  }
  // Border samples saturate to the 16-bit range; inner ones to 0 ... 32767.
  std::vector<float> big(size_t(stride) * h, 300.0f), low(big.size(), -2.0f);
  std::vector<int16_t> out(big.size());
  SourceMixer::AdaptiveBlendShockResult(big.data(), big.data(), out.data(), w, h, stride, 200);
  EXPECT_EQ(out[0], 32767);
  EXPECT_EQ(out[size_t(stride) + 2], 32767);
  SourceMixer::AdaptiveBlendShockResult(low.data(), low.data(), out.data(), w, h, stride, 200);
  EXPECT_EQ(out[0], -256);
  EXPECT_EQ(out[size_t(stride) + 2], 0);
}

// Flat chroma planes in the light mode: nothing to restore and no
// Laplacian detail, so the result is the coarsest level's blend: the
// denoised value up to strength 192, then towards the source by beta.
TEST(SourceMixer, CoarsestChromaLevel) {
  SourceMixer mixer;
  DenoiseParameter p = Parameters(0, 0, 0);
  p.internalParameter.bLightChromaMode = true;
  mixer.SetDenoiseParameter(p);
  const int w = 24, h = 20, stride = 26;
  const std::vector<int16_t> source(size_t(stride) * h, 150 * 128);
  for (const int s : {100, 192, 255}) {
    std::vector<int16_t> denoised(source.size(), 100 * 128);
    mixer.AdaptiveLaplacianBlendAndShock(denoised.data(), source.data(), w, h, stride, stride, s, s == 255);
    const float beta = SourceMixer::CoarseLevelBlend(s);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        ASSERT_NEAR(denoised[size_t(y) * stride + x], (100 + 50 * beta) * 128, 0.51) << s << " at " << x << "," << y;
  }
}

// One worker or all of them, on a shared pool: the same bytes, every stage
// and both chroma modes; the worker count stays within the shells made.
TEST(SourceMixer, AnyWorkerCountGivesTheSameBytes) {
  photo::PThreadPool pool;
  pool.CreateThread(4, 0);
  SourceMixer mixer;
  mixer.SetThreadPool(&pool);
  mixer.SetUsedThreadNumber(1000);
  EXPECT_EQ(mixer.GetUsedThreadNumber(), mixer.GetThreadNumber());
  mixer.SetUsedThreadNumber(0);
  EXPECT_EQ(mixer.GetUsedThreadNumber(), 1);
  Planes source(90, 70, 6), denoised(90, 70, 6);
  Fill(source, denoised, 4);
  for (const bool light : {false, true}) {
    DenoiseParameter p = Parameters(150, 180, 230);
    p.internalParameter.bLightChromaMode = light;
    mixer.SetDenoiseParameter(p);
    mixer.SetResizeRatioForContrastStrength(0.5f);
    std::vector<Planes> results;
    for (const int n : {1, mixer.GetThreadNumber(), 3}) {
      mixer.SetUsedThreadNumber(n);
      Planes out = denoised;
      DenoiseImageYUV record = out.Record();
      mixer.GetDenoiseImage(source.Record(), record);
      results.push_back(out);
    }
    EXPECT_NE(results[0].u, denoised.u) << "the chroma was mixed";
    EXPECT_NE(results[0].y, denoised.y) << "the luma was mixed";
    for (size_t i = 1; i < results.size(); ++i) {
      EXPECT_EQ(results[i].y, results[0].y) << "light " << light << " run " << i;
      EXPECT_EQ(results[i].u, results[0].u) << "light " << light << " run " << i;
      EXPECT_EQ(results[i].v, results[0].v) << "light " << light << " run " << i;
    }
  }
  pool.FreeThread();
}

}  // namespace
