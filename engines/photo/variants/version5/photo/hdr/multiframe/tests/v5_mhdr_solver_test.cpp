// The camera curve solver as Ambrel5 builds it: the level weights, the
// shuffled level pairs and the smoothing matrix, against the values the
// formulas give and against Ambrel6's solver in the same program.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

#include "V5MhdrEntry.h"

namespace {

namespace v5 = v5mhdr_entry::ambrel5;

TEST(V5MhdrWeights, TrimmedHatInForce) {
  const std::vector<float> w = v5::WeightTable(MultiFrameHDRInternalParameter{}, 4);
  for (int z = 0; z < 256; ++z) {
    double expected = 0.0;
    if (z >= 13 && z <= 127) expected = 128.0 * (z - 13) / 114.0;
    if (z >= 128 && z <= 247) expected = 128.0 * (247 - z) / 120.0;
    EXPECT_NEAR(w[size_t(z)], expected, 1e-4) << z;
  }
  EXPECT_EQ(w[127], 128.0f);
  // The table Initialize keeps is the same one; a method outside 0 ... 4
  // is taken as this default rather than leaving the table unwritten.
  EXPECT_EQ(v5::Initialized(MultiFrameHDRInternalParameter{}).weights, w);
  MultiFrameHDRInternalParameter unknown;
  unknown.curveWeightType = 9;
  EXPECT_EQ(v5::Initialized(unknown).weights, w);
  EXPECT_EQ(v5::WeightTable(MultiFrameHDRInternalParameter{}, -1), w);
}

TEST(V5MhdrWeights, HatWithPeak64IsATrapezoid) {
  MultiFrameHDRInternalParameter parameter;
  parameter.weightMaximum = 64;
  const std::vector<float> w = v5::WeightTable(parameter, 1);
  for (int z = 0; z < 256; ++z) {
    const float expected = z <= 32 ? 2.0f * z : z >= 224 ? 2.0f * (255 - z) : 64.0f;
    EXPECT_FLOAT_EQ(w[size_t(z)], expected) << z;
  }
}

TEST(V5MhdrWeights, ShoulderWidthsLimitTheRollOff) {
  struct Case {
    float shoulder;
    int b;
  };
  for (const Case k : {Case{0.5f, 128}, Case{0.9f, 128}, Case{0.0f, 1}, Case{-0.3f, 1}, Case{0.1f, 26}}) {
    MultiFrameHDRInternalParameter parameter;
    parameter.weightShoulder = k.shoulder;
    const std::vector<float> w = v5::WeightTable(parameter, 3);
    const double v = k.b / 256.0, u = v / 3.0;
    for (int z = 0; z < 256; ++z) {
      double expected = 128.0;
      if (z < k.b) expected = 128.0 * std::exp(-std::pow(z / 255.0 - v, 2) / (2 * u * u));
      if (z >= 256 - k.b) expected = 128.0 * std::exp(-std::pow(z / 255.0 - 1 + v, 2) / (2 * u * u));
      EXPECT_NEAR(w[size_t(z)], expected, 3e-3) << "shoulder " << k.shoulder << " level " << z;
    }
  }
}

TEST(V5MhdrPairs, FixedShuffleOfTheCLibraryGenerator) {
  const auto first = v5::Initialized(MultiFrameHDRInternalParameter{}).pairs;
  const auto second = v5::Initialized(MultiFrameHDRInternalParameter{}).pairs;
  ASSERT_EQ(first.size(), 32640u);
  EXPECT_EQ(first, second);
  // The same shuffle from the C library's own generator, in a child so that
  // this process's generator is left alone.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::vector<std::pair<int32_t, int32_t>> table;
    for (int i = 0; i < 256; ++i)
      for (int j = i + 1; j < 256; ++j) table.emplace_back(i, j);
    srand(0);
    for (int n = 32639; n >= 1; --n) std::swap(table[size_t(n)], table[size_t(rand() % n)]);
    _exit(table == first ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// (D^2 + 400 L'L)^-1 D in double, D = diag(w / 64), L the second
// differences: the data block of the pseudo-inverse of [D; 20 L].
std::vector<double> ReferenceSmoothing(const std::vector<float>& w) {
  const int n = 256;
  std::vector<double> g(size_t(n) * n, 0.0), rhs(size_t(n) * n, 0.0);
  for (int z = 0; z < n; ++z) {
    const double d = double(w[size_t(z)]) / 64.0;
    g[size_t(z) * n + z] += d * d;
    rhs[size_t(z) * n + z] = d;
  }
  const double taps[3] = {-20.0, 40.0, -20.0};
  for (int k = 0; k + 2 < n; ++k)
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) g[size_t(k + i) * n + size_t(k + j)] += taps[i] * taps[j];
  // Gauss-Jordan on the symmetric positive definite system.
  for (int c = 0; c < n; ++c) {
    const double pivot = g[size_t(c) * n + c];
    for (int r = 0; r < n; ++r) {
      if (r == c) continue;
      const double f = g[size_t(r) * n + c] / pivot;
      if (f == 0.0) continue;
      for (int k = 0; k < n; ++k) {
        g[size_t(r) * n + k] -= f * g[size_t(c) * n + k];
        rhs[size_t(r) * n + k] -= f * rhs[size_t(c) * n + k];
      }
    }
  }
  for (int r = 0; r < n; ++r)
    for (int k = 0; k < n; ++k) rhs[size_t(r) * n + k] /= g[size_t(r) * n + r];
  return rhs;
}

TEST(V5MhdrSmoothing, PseudoInverseBlockAndEqualToVersion6) {
  const auto merge = v5::Initialized(MultiFrameHDRInternalParameter{});
  const std::vector<double> reference = ReferenceSmoothing(merge.weights);
  double worst = 0.0;
  for (size_t i = 0; i < reference.size(); ++i)
    worst = std::max(worst, std::fabs(double(merge.smoothing[i]) - reference[i]));
  EXPECT_LT(worst, 1e-4);
  const auto version6 = v5mhdr_entry::ambrel6::Initialized(MultiFrameHDRInternalParameter{});
  EXPECT_EQ(version6.weights, merge.weights);
  double apart = 0.0;
  for (size_t i = 0; i < reference.size(); ++i)
    apart = std::max(apart, std::fabs(double(merge.smoothing[i]) - double(version6.smoothing[i])));
  EXPECT_LT(apart, 1e-6);
}

}  // namespace
