// Random numbers, box means, complex values and the LAPACK wrappers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "engutil/random/RandomGenerator.h"
#include "engutil/smoothing/SumImageBoxFilter.h"
#include "engutil/numerics/LapackCalls.h"
#include "engutil/numerics/tqMatrix.h"

namespace {

using namespace engutil;

TEST(RandomGenerator, SeedsAndSequence) {
  RandomGenerator fresh;
  EXPECT_EQ(fresh.GetRandomNumber(), 1179709806u);

  const struct {
    uint32_t seed, z, w;
  } seeds[] = {{0, 1, 2}, {1, 1, 3}, {3, 3, 3}};
  for (const auto& s : seeds) {
    RandomGenerator g;
    g.SetRandomSeed(s.seed);
    EXPECT_EQ(g.m_nZ, s.z) << s.seed;
    EXPECT_EQ(g.m_nW, s.w) << s.seed;
  }

  const std::string command = std::string("/usr/bin/python3 ") + VX_RANDOM_MODEL + " 12345 10";
  FILE* model = popen(command.c_str(), "r");
  ASSERT_NE(model, nullptr);
  RandomGenerator g;
  g.SetRandomSeed(12345);
  unsigned long expected = 0;
  int count = 0;
  while (std::fscanf(model, "%lu", &expected) == 1) {
    EXPECT_EQ(g.GetRandomNumber(), expected) << "value " << count;
    ++count;
  }
  EXPECT_EQ(pclose(model), 0);
  EXPECT_EQ(count, 10);
}

// A width x height region with a replicated border of `radius` around it.
struct Padded {
  cv::Mat inner, padded;
  Padded(int width, int height, int radius, int type, cv::RNG& random) : inner(height, width, type) {
    random.fill(inner, cv::RNG::UNIFORM, 0, 256);
    cv::copyMakeBorder(inner, padded, radius, radius, radius, radius, cv::BORDER_REPLICATE);
  }
  const unsigned char* origin(int radius) const { return padded.ptr(radius) + radius * padded.elemSize(); }
};

TEST(SumImageBoxFilter, RadiusZeroCopiesAndMeansRoundHalfUp) {
  SumImageBoxFilter filter;
  cv::RNG random(3);
  Padded image(13, 7, 0, CV_8UC1, random);
  cv::Mat out(7, 13, CV_8UC1, cv::Scalar(0));
  filter.FilterBox(image.origin(0), int(image.padded.step), out.ptr(), int(out.step), 13, 7, 0, nullptr);
  EXPECT_EQ(cv::countNonZero(out != image.inner), 0);

  // One output pixel of a 3 x 3 window: 13 / 9 rounds down, 14 / 9 up.
  for (const auto& [total, mean] : {std::pair{13, 1}, std::pair{14, 2}}) {
    unsigned char window[9] = {};
    window[0] = static_cast<unsigned char>(total - 8);
    for (int i = 1; i < 9; ++i) window[i] = 1;
    unsigned char dst = 0;
    filter.FilterBox(window + 4, 3, &dst, 1, 1, 1, 1, nullptr);
    EXPECT_EQ(dst, mean) << total;
  }
}

TEST(SumImageBoxFilter, MatchesNormalisedBoxFilterForEveryRadius) {
  SumImageBoxFilter filter;
  cv::RNG random(5);
  const int width = 41, height = 29;
  std::vector<int32_t> buffer;
  // Radius 45 takes the plain path of the one-channel means.
  std::vector<int> radii{45};
  for (int radius = 1; radius <= 15; ++radius) radii.push_back(radius);
  for (int radius : radii) {
    for (int type : {CV_8UC1, CV_8UC4}) {
      Padded image(width, height, radius, type, random);
      cv::Mat expected, out(height, width, type, cv::Scalar::all(0));
      cv::boxFilter(image.inner, expected, -1, cv::Size(2 * radius + 1, 2 * radius + 1), cv::Point(-1, -1), true,
                    cv::BORDER_REPLICATE);
      // The caller's buffer on odd radii, one made for the call on even ones.
      buffer.assign(size_t(width + 2 * radius + 1) * size_t(height + 2 * radius + 1), -1);
      int32_t* table = radius % 2 ? buffer.data() : nullptr;
      if (type == CV_8UC1)
        filter.FilterBox(image.origin(radius), int(image.padded.step), out.ptr(), int(out.step), width, height,
                         radius, table);
      else
        filter.FilterBox_C4R(image.origin(radius), int(image.padded.step), out.ptr(), int(out.step), width,
                             height, radius, table);
      cv::Mat diff;
      cv::absdiff(out, expected, diff);
      EXPECT_EQ(cv::countNonZero(diff.reshape(1)), 0) << "radius " << radius << " channels " << out.channels();
    }
  }
}

// 24 million samples of 255 sum far past the signed 32-bit range.
TEST(SumImageBoxFilter, LargeBrightMaskStaysExact) {
  const int width = 6000, height = 4000, radius = 2;
  cv::Mat mask(height + 2 * radius, width + 2 * radius, CV_8UC1, cv::Scalar(255));
  cv::Mat out(height, width, CV_8UC1, cv::Scalar(0));
  SumImageBoxFilter().FilterBox(mask.ptr(radius) + radius, int(mask.step), out.ptr(), int(out.step), width,
                                height, radius, nullptr);
  EXPECT_EQ(cv::countNonZero(out != 255), 0);
}

TEST(SumImageBoxFilter, SumImageOfOneChannel) {
  // Two channels interleaved; the table of the second.
  const unsigned char pixels[2][6] = {{9, 1, 9, 2, 9, 3}, {9, 4, 9, 5, 9, 6}};
  int32_t sum[3][5];
  SumImageBoxFilter().GetSumImage(&pixels[0][1], 6, 2, &sum[0][0], 5, 3, 2);
  const int32_t expected[3][4] = {{0, 0, 0, 0}, {0, 1, 3, 6}, {0, 5, 12, 21}};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(sum[y][x], expected[y][x]) << x << "," << y;
}

TEST(TqComplex, ScalarActsFromTheRight) {
  const TqComplex c{5, 1};
  const auto equal = [](TqComplex a, float re, float im) { return a.fReal == re && a.fImag == im; };
  EXPECT_TRUE(equal(2.0f - c, 3, 1));
  EXPECT_TRUE(equal(2.0f + c, 7, 1));
  EXPECT_TRUE(equal(2.0f * c, 10, 2));
  EXPECT_TRUE(equal(2.0f / c, 2.5f, 0.5f));
  EXPECT_TRUE(equal(-c, -5, -1));

  std::stringstream text("1.5 -2");
  TqComplex read{};
  text >> read;
  EXPECT_TRUE(equal(read, 1.5f, -2));
  std::ostringstream out;
  out << read;
  EXPECT_EQ(out.str(), "(1.5 -2)");
}

TEST(TqAutoPtr, ReleasesBothKinds) {
  TqAutoPtr<float> array(new float[4]);
  TqAutoPtr<float, TqAutoPtr_Malloc> block(static_cast<float*>(std::malloc(4 * sizeof(float))));
  array.reset(new float[2]);
  EXPECT_NE(array.get(), nullptr);
  EXPECT_NE(block.get(), nullptr);
}

TEST(LeastSquares, MatrixFormRefusesUnderdeterminedSystems) {
  TqMatrix<float> a(2, 3), b(2, 1), x(3, 1);
  for (int i = 0; i < 3; ++i) x(i, 0) = 7.0f + float(i);
  for (int r = 0; r < 2; ++r) {
    b(r, 0) = 1;
    for (int c = 0; c < 3; ++c) a(r, c) = float(r + c);
  }
  EXPECT_FALSE(clapackSolveOverDeterminedSystem(a, 2, 3, b, x));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(x(i, 0), 7.0f + float(i));
  // A block larger than the matrices it is taken from.
  EXPECT_FALSE(clapackSolveOverDeterminedSystem(a, 3, 2, b, x));
}

// y = 2 t - 0.5 on eleven points, from a larger matrix's top-left block.
TEST(LeastSquares, ExactLineIsSolved) {
  const int m = 11, n = 2;
  TqMatrix<float> a(m + 2, n + 1), b(m + 2, 2), x(n, 1);
  for (int t = 0; t < m + 2; ++t) {
    a(t, 0) = float(t) - 3.0f;
    a(t, 1) = 1;
    a(t, 2) = 99;
    b(t, 0) = 2.0f * a(t, 0) - 0.5f;
    b(t, 1) = 99;
  }
  ASSERT_TRUE(clapackSolveOverDeterminedSystem(a, m, n, b, x));
  EXPECT_NEAR(x(0, 0), 2.0f, 1e-5);
  EXPECT_NEAR(x(1, 0), -0.5f, 1e-5);
  for (int t = 0; t < m + 2; ++t) {
    EXPECT_EQ(a(t, 0), float(t) - 3.0f);
    EXPECT_EQ(b(t, 0), 2.0f * a(t, 0) - 0.5f);
  }

  // The array form on the same system, column-major.
  std::vector<float> columns(2 * m), rhs(m), solution(2, 42);
  for (int t = 0; t < m; ++t) {
    columns[t] = float(t) - 3.0f;
    columns[m + t] = 1;
    rhs[t] = 2.0f * columns[t] - 0.5f;
  }
  ASSERT_TRUE(clapackSolveOverDeterminedSystem(columns.data(), m, n, rhs.data(), solution.data()));
  EXPECT_NEAR(solution[0], 2.0f, 1e-5);
  EXPECT_NEAR(solution[1], -0.5f, 1e-5);

  // A negative size is refused before LAPACK, whose refusal would end the
  // process: false, x untouched.
  solution = {42, 42};
  EXPECT_FALSE(clapackSolveOverDeterminedSystem(columns.data(), -1, n, rhs.data(), solution.data()));
  EXPECT_EQ(solution[0], 42);
}

TEST(Svd, ReconstructsTheMatrix) {
  const int m = 74, n = 9;
  std::mt19937 random(17);
  std::uniform_real_distribution<float> value(-1, 1);
  std::vector<float> a(m * n), copy, s(n), u(m * m), vt(n * n);
  for (float& v : a) v = value(random);
  copy = a;
  clapackSVD(copy.data(), m, n, s.data(), u.data(), vt.data());
  for (int i = 1; i < n; ++i) EXPECT_GE(s[i - 1], s[i]);
  double worst = 0;
  for (int r = 0; r < m; ++r)
    for (int c = 0; c < n; ++c) {
      double sum = 0;
      for (int k = 0; k < n; ++k) sum += double(u[k * m + r]) * s[k] * vt[c * n + k];
      worst = std::max(worst, std::fabs(sum - a[c * m + r]));
    }
  EXPECT_LT(worst, 1e-4);
}

TEST(Svd, FailureLeavesZeroedOutputs) {
  // LAPACK reports a matrix holding a NaN as refused.
  const int m = 4, n = 3;
  std::vector<float> a(m * n, 1.0f), s(n, 5), u(m * m, 5), vt(n * n, 5);
  a[5] = NAN;
  clapackSVD(a.data(), m, n, s.data(), u.data(), vt.data());
  for (float v : s) EXPECT_EQ(v, 0);
  for (float v : u) EXPECT_EQ(v, 0);
  for (float v : vt) EXPECT_EQ(v, 0);
  // Sizes LAPACK would refuse by ending the process change nothing.
  s.assign(n, 5);
  clapackSVD(a.data(), 0, n, s.data(), u.data(), vt.data());
  clapackSVD(a.data(), m, -1, s.data(), u.data(), vt.data());
  EXPECT_EQ(s[0], 5);
}

// The workspace a thread keeps between decompositions: shapes taken in turn
// (with and without left vectors, a larger one between) give, call after
// call, what a fresh thread's first call gives, to the bit; and the right
// vectors of an 8 x 9 fit do not depend on asking for the left ones.
TEST(Svd, KeptWorkspaceGivesTheFirstCallsResults) {
  struct Shape {
    int m, n;
    bool left;
  };
  const Shape shapes[] = {{8, 9, true}, {8, 9, false}, {74, 9, true}, {3, 3, true}, {8, 9, false}, {74, 9, false}};
  std::mt19937 random(5);
  std::uniform_real_distribution<float> value(-1, 1);
  std::vector<std::vector<float>> inputs;
  for (const Shape& shape : shapes) {
    inputs.emplace_back(size_t(shape.m) * shape.n);
    for (float& v : inputs.back()) v = value(random);
  }
  inputs[1] = inputs[0];
  auto decompose = [&](size_t k) {
    const Shape& shape = shapes[k];
    std::vector<float> a = inputs[k], s(size_t(std::min(shape.m, shape.n))), u(size_t(shape.m) * shape.m),
                       vt(size_t(shape.n) * shape.n);
    clapackSVD(a.data(), shape.m, shape.n, s.data(), shape.left ? u.data() : nullptr, vt.data());
    s.insert(s.end(), vt.begin(), vt.end());
    if (shape.left) s.insert(s.end(), u.begin(), u.end());
    return s;
  };
  std::vector<std::vector<float>> fresh(std::size(shapes));
  for (size_t k = 0; k < std::size(shapes); ++k) std::thread([&, k] { fresh[k] = decompose(k); }).join();
  for (int round = 0; round < 3; ++round)
    for (size_t k = 0; k < std::size(shapes); ++k) EXPECT_EQ(decompose(k), fresh[k]) << round << " " << k;
  // Singular values and V^T alike with and without U.
  ASSERT_EQ(fresh[0].size(), fresh[1].size() + 64);
  EXPECT_TRUE(std::equal(fresh[1].begin(), fresh[1].end(), fresh[0].begin()));
}

// The homography fit's 2n x 9 system: pair j's rows 2j and 2j + 1, column
// by column (leading dimension 2n), as the system is defined.
TEST(HomographySystem, RowsOfEachPair) {
  const HomographyPair pairs[2] = {{2, 3, 5, 7}, {-1, 4, 0.5f, -2}};
  std::vector<float> a(36, 99.0f);
  MakeHomographySystem(2, a.data(), [&](int64_t j) { return pairs[j]; });
  const float rows[4][9] = {{-2, -3, -1, 0, 0, 0, 10, 15, 5},
                            {0, 0, 0, -2, -3, -1, 14, 21, 7},
                            {1, -4, -1, 0, 0, 0, -0.5f, 2, 0.5f},
                            {0, 0, 0, 1, -4, -1, 2, -8, -2}};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 9; ++c) EXPECT_EQ(a[size_t(r + 4 * c)], rows[r][c]) << r << " " << c;
}

// The null vector of pairs an exact homography maps is that homography up
// to scale (on small coordinates, where single precision keeps the system
// well conditioned); no pairs give zeros and leave the buffers alone.
TEST(HomographySystem, NullVectorIsTheMapping) {
  const float h[9] = {1.05f, 0.02f, 1.2f, -0.03f, 0.98f, -0.7f, 0.01f, -0.02f, 1.0f};
  const float points[6][2] = {{0.1f, 0.2f}, {4.0f, 0.3f}, {3.8f, 5.0f}, {0.2f, 4.7f}, {2.0f, 2.4f}, {0.9f, 3.3f}};
  HomographyPair pairs[6];
  for (int k = 0; k < 6; ++k) {
    const double x = points[k][0], y = points[k][1];
    const double w = h[6] * x + h[7] * y + h[8];
    pairs[k] = {float(x), float(y), float((h[0] * x + h[1] * y + h[2]) / w), float((h[3] * x + h[4] * y + h[5]) / w)};
  }
  for (const int n : {4, 6}) {
    std::vector<float> a(size_t(18 * n)), s(9), vt(81), u(size_t(4 * n * n)), v(9);
    for (const bool left : {false, true}) {
      MakeHomographySystem(n, a.data(), [&](int64_t j) { return pairs[j]; });
      clapackHomographyVector(a.data(), n, s.data(), left ? u.data() : nullptr, vt.data(), v.data());
      ASSERT_NE(v[8], 0.0f) << n;
      for (int c = 0; c < 9; ++c) EXPECT_NEAR(v[c] / v[8], h[c], 1e-3) << n << " " << left << " " << c;
    }
  }
  std::vector<float> s(9, 5), vt(81, 5), v(9, 5);
  clapackHomographyVector(nullptr, 0, s.data(), nullptr, vt.data(), v.data());
  for (float x : v) EXPECT_EQ(x, 0);
  EXPECT_EQ(s[0], 5);
  EXPECT_EQ(vt[0], 5);
}

// Four pairs without left vectors take the driver's steps directly: the
// same singular values and V^T, to the bit, as clapackSVD gives, for
// spread, repeated (degenerate) and huge coordinates (which the driver
// scales first, so they go through it), and zeros for a NaN.
TEST(HomographySystem, FourPairStepsGiveTheDriversBits) {
  std::mt19937 random(2012);
  std::uniform_real_distribution<float> coordinate(0, 800);
  std::vector<std::vector<HomographyPair>> samples;
  for (int k = 0; k < 40; ++k) {
    std::vector<HomographyPair> sample(4);
    for (HomographyPair& p : sample) p = {coordinate(random), coordinate(random), coordinate(random), coordinate(random)};
    samples.push_back(sample);
  }
  samples.push_back({{1, 2, 3, 4}, {1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}});
  samples.push_back({{0, 0, 0, 0}, {1, 1, 1, 1}, {2, 2, 2, 2}, {3, 3, 3, 3}});
  samples.push_back({{1e6f, 2e6f, 3e6f, 1e6f}, {5, 6, 7, 8}, {2e6f, 1, 4e6f, 2}, {9, 1e6f, 11, 3e6f}});
  for (size_t k = 0; k < samples.size(); ++k) {
    const auto at = [&](int64_t j) { return samples[k][size_t(j)]; };
    std::vector<float> a(72), s(9), vt(81), v(9), b(72), sd(9), vtd(81);
    MakeHomographySystem(4, a.data(), at);
    b = a;
    clapackHomographyVector(a.data(), 4, s.data(), nullptr, vt.data(), v.data());
    clapackSVD(b.data(), 8, 9, sd.data(), nullptr, vtd.data());
    EXPECT_EQ(std::vector<float>(s.begin(), s.begin() + 8), std::vector<float>(sd.begin(), sd.begin() + 8)) << k;
    EXPECT_EQ(vt, vtd) << k;
    for (int c = 0; c < 9; ++c) EXPECT_EQ(v[size_t(c)], vtd[size_t(8 + 9 * c)]) << k << " " << c;
  }
  std::vector<float> a(72), s(9), vt(81, 5), v(9, 5);
  MakeHomographySystem(4, a.data(), [](int64_t j) { return HomographyPair{NAN, float(j), 1, 2}; });
  clapackHomographyVector(a.data(), 4, s.data(), nullptr, vt.data(), v.data());
  for (float x : v) EXPECT_EQ(x, 0);
}

}  // namespace
