// The version-5 denoise manager's ISO strength ratios and chroma enhance
// scales against a model of their formulas (v5_denoise_model.py), float for
// float, and the noise estimator's slice count.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "photo/denoisemanager/DenoiseManagerV2.h"
#include "photo/denoise/NoiseEstimator.h"
#include "engutil/host/CpuCount.h"

namespace {

using photo::DenoiseManagerV2;

struct Pair {
  float a, b;
};

// The model's answers, one pair per line of `input`.
std::vector<Pair> Model(const std::string& input) {
  // A file of its own: the tests of this program may run at the same time.
  std::string in = testing::TempDir() + "v5_denoise_model_XXXXXX";
  const int fd = mkstemp(in.data());
  if (fd < 0) return {};
  FILE* f = fdopen(fd, "w");
  if (!f) return {};
  std::fputs(input.c_str(), f);
  std::fclose(f);
  const std::string command = std::string("python3 ") + VX_V5_DENOISE_MODEL + " < " + in;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return {};
  std::vector<Pair> out;
  char a[64], b[64];
  while (std::fscanf(p, "%63s %63s", a, b) == 2) out.push_back({std::strtof(a, nullptr), std::strtof(b, nullptr)});
  pclose(p);
  std::remove(in.c_str());
  return out;
}

std::string Hex(float v) {
  char text[64];
  std::snprintf(text, sizeof(text), "%a", double(v));
  return text;
}

TEST(V5DenoiseRatios, ISORatiosMatchTheModel) {
  // 4,089: the one ISO speed below 20,000 whose q x ln(iso) rounds to
  // another integer when the logarithm is taken in single precision.
  std::vector<int> isos = {0, 1, 7, 50, 64, 100, 101, 200, 400, 640, 800, 1600, 3200, 4089, 6400, 12000, 12800,
                           25600, 1 << 30};
  for (int iso = 100; iso <= 12800; iso += 37) isos.push_back(iso);
  std::string input;
  for (int iso : isos) input += "iso " + std::to_string(iso) + "\n";
  const std::vector<Pair> model = Model(input);
  ASSERT_EQ(model.size(), isos.size());
  for (size_t i = 0; i < isos.size(); ++i) {
    float luma = -1, chroma = -1;
    DenoiseManagerV2::GetStrengthRatioByISOSpeed(isos[i], luma, chroma);
    EXPECT_EQ(luma, model[i].a) << isos[i];
    EXPECT_EQ(chroma, model[i].b) << isos[i];
  }
}

// The rows of the ratio table, and the ends that take the values of ISO 100
// and 12,800.
TEST(V5DenoiseRatios, ISOTable) {
  struct Case {
    int iso;
    float luma, chroma;
  } cases[] = {{0, 1.0f, 1.0f},          {100, 0.186400f, 0.695701f},  {400, 0.335521f, 0.983870f},
               {1600, 0.584055f, 1.391402f}, {6400, 0.969282f, 1.967740f}, {12800, 1.255097f, 2.340050f}};
  for (const Case& c : cases) {
    float luma = 0, chroma = 0;
    DenoiseManagerV2::GetStrengthRatioByISOSpeed(c.iso, luma, chroma);
    EXPECT_NEAR(luma, c.luma, 1e-6) << c.iso;
    EXPECT_NEAR(chroma, c.chroma, 1e-6) << c.iso;
  }
  for (Pair same : {Pair{50, 100}, Pair{25600, 12800}}) {
    float l1, c1, l2, c2;
    DenoiseManagerV2::GetStrengthRatioByISOSpeed(int(same.a), l1, c1);
    DenoiseManagerV2::GetStrengthRatioByISOSpeed(int(same.b), l2, c2);
    EXPECT_EQ(l1, l2) << same.a;
    EXPECT_EQ(c1, c2) << same.a;
  }
}

TEST(V5DenoiseRatios, ChromaScalesMatchTheModel) {
  struct Case {
    float n1, n2;
    int strength;
    float ratio;
  };
  std::vector<Case> cases = {
      {5.0f, 0.5f, 0, 1.0f},          // chroma strength 0: (1, 1) whatever the noise
      {40.0f, 0.0f, 0, 2.34f},
      {1.26f, 1.27f, 128, 1.0f},      // polynomial, then logarithm
      {1.27f, 1.26f, 200, 0.6957f},
      {1.26f, 1.26f, 255, 2.34f},
      {47.0f, 0.1f, 255, 1.0f},       // r1 held at 2, r2 at 0.2
      {0.0f, 0.0f, 1, 1.0f},          // g and l held at 1
      {3.0f, 2.0f, 255, 2.34f},       // l held at 100
      {0.3f, 9.0f, 64, 1.3914021f},
  };
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> noise(0.0f, 12.0f);
  std::uniform_int_distribution<int> strength(1, 255);
  std::uniform_real_distribution<float> ratio(0.69f, 2.35f);
  for (int i = 0; i < 300; ++i) cases.push_back({noise(rng), noise(rng), strength(rng), ratio(rng)});
  std::string input;
  for (const Case& c : cases)
    input += "chroma " + Hex(c.n1) + " " + Hex(c.n2) + " " + std::to_string(c.strength) + " " + Hex(c.ratio) + "\n";
  const std::vector<Pair> model = Model(input);
  ASSERT_EQ(model.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    const float noiseLevels[2] = {cases[i].n1, cases[i].n2};
    float scale[2] = {-1, -1};
    DenoiseManagerV2::ChromaEnhanceScale(noiseLevels, cases[i].strength, cases[i].ratio, scale);
    EXPECT_EQ(scale[0], model[i].a) << i << " " << Hex(cases[i].n1);
    EXPECT_EQ(scale[1], model[i].b) << i << " " << Hex(cases[i].n2);
  }
  // What the formulas give at those cases, from their text.
  const float n[2] = {47.0f, 0.1f};
  float s[2];
  DenoiseManagerV2::ChromaEnhanceScale(n, 255, 1.0f, s);
  EXPECT_EQ(s[0], 2.0f);
  EXPECT_EQ(s[1], 0.2f);
  DenoiseManagerV2::ChromaEnhanceScale(n, 0, 1.0f, s);
  EXPECT_EQ(s[0], 1.0f);
  EXPECT_EQ(s[1], 1.0f);
}

// The slices stay within 1 ... the count made at construction, and the
// estimate does not depend on how many are used.
TEST(V5DenoiseRatios, NoiseEstimatorSlicesAreHeld) {
  setenv("ThreadNumber", "4", 1);
  engutil::g_cpu_count.detect();
  photo::NoiseEstimator estimator;
  const int made = estimator.GetThreadNumber();
  ASSERT_EQ(made, 4);
  const int W = 200, H = 120;
  std::vector<int16_t> plane(size_t(W) * H);
  std::mt19937 rng(9);
  std::normal_distribution<double> noise(0.0, 600.0);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) plane[size_t(y) * W + x] = int16_t(12000 + 40 * x + int(noise(rng)));
  float reference = 0;
  estimator.EstimateNoiseRaw(plane.data(), W, H, W, reference, false);
  EXPECT_GT(reference, 0.0f);
  struct Case {
    int n, used;
  } cases[] = {{0, 1}, {-3, 1}, {1, 1}, {3, 3}, {4, 4}, {5, 4}, {1000, 4}};
  for (const Case& c : cases) {
    estimator.SetUsedThreadNumber(c.n);
    EXPECT_EQ(estimator.GetThreadNumber(), c.used) << c.n;
    float got = -1;
    estimator.EstimateNoiseRaw(plane.data(), W, H, W, got, false);
    EXPECT_EQ(got, reference) << c.n;
  }
}

}  // namespace
