#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "engutil/fastmath/FastExp.h"

namespace {

using namespace engutil;

const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Runs a four-wide form over `x` (and `y`), four different inputs per call,
// so that a lane read from or written to the wrong place shows.
template <typename Fn>
std::vector<float> FourWide2(Fn fn, const std::vector<float>& x, const std::vector<float>& y) {
  std::vector<float> out(x.size());
  for (size_t i = 0; i < x.size(); i += 4) {
    alignas(16) float a[4] = {}, b[4] = {}, r[4];
    for (size_t l = 0; l < 4 && i + l < x.size(); ++l) {
      a[l] = x[i + l];
      b[l] = y.empty() ? 0.0f : y[i + l];
    }
    _mm_store_ps(r, fn(_mm_load_ps(a), _mm_load_ps(b)));
    for (size_t l = 0; l < 4 && i + l < x.size(); ++l) out[i + l] = r[l];
  }
  return out;
}

template <typename Fn>
std::vector<float> FourWide(Fn fn, const std::vector<float>& x) {
  return FourWide2([&](__m128 a, __m128) { return fn(a); }, x, {});
}

uint32_t Bits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

class FastExpTest : public ::testing::Test {
 protected:
  FastExp fe;
};

TEST_F(FastExpTest, TableEntries) {
  const float* E = fe.Exp2Table();
  const float* G = fe.Log2Table();
  EXPECT_EQ(E[0], 0.49864274f);
  EXPECT_EQ(E[256], 1.0f);
  EXPECT_EQ(E[383], 1.4122928f);
  EXPECT_EQ(E[384], 1.4161370f);
  EXPECT_EQ(E[511], 2.0f);
  EXPECT_EQ(G[0], 0.0f);
  EXPECT_EQ(G[255], 1.0f);
}

// Scalar truncates and four-wide rounds: the answers differ by a table step
// at ±0.5. Past the clamp both give +infinity and 2^-126, and a NaN takes
// the floor rather than reaching the integer conversion.
TEST_F(FastExpTest, Exp2TableCases) {
  const struct {
    float x, scalar, fourWide;
  } cases[] = {
      {0.0f, 1.0f, 1.0f},
      {1.0f, 2.0f, 2.0f},
      {10.0f, 1024.0f, 1024.0f},
      {0.5f, 1.4122928f, 1.4161370f},
      {-0.5f, 0.70806849f, 0.70614642f},
      {128.0f, kInf, kInf},
      {200.0f, kInf, kInf},
      {kInf, kInf, kInf},
      {-200.0f, FLT_MIN, FLT_MIN},
      {-kInf, FLT_MIN, FLT_MIN},
      {kNaN, FLT_MIN, FLT_MIN},
  };
  std::vector<float> x;
  for (const auto& c : cases) x.push_back(c.x);
  const auto wide = FourWide([&](__m128 v) { return fe.FastExpf2_Table(v); }, x);
  for (size_t i = 0; i < x.size(); ++i) {
    EXPECT_EQ(fe.FastExpf2_Table(cases[i].x), cases[i].scalar) << "scalar at " << cases[i].x;
    EXPECT_EQ(wide[i], cases[i].fourWide) << "four-wide at " << cases[i].x;
  }
}

// Over the whole range, the table exponentials are off by less than one
// table step (1/255 in the exponent) when truncating, on the side the
// truncation takes, and by at most half a step when rounding; the e^x forms
// likewise against e^x.
TEST_F(FastExpTest, TableExponentialsWithinOneStep) {
  std::vector<float> x;
  for (double v = -125.9; v < 127.5; v += 0.0137) x.push_back(static_cast<float>(v));
  const double step = 1.0 / 255.0, slack = 1e-6;
  const auto wide2 = FourWide([&](__m128 v) { return fe.FastExpf2_Table(v); }, x);
  std::vector<float> xe;
  for (float v : x) xe.push_back(v / 1.442695f);
  const auto wideE = FourWide([&](__m128 v) { return fe.FastExpf_Table(v); }, xe);
  for (size_t i = 0; i < x.size(); ++i) {
    // log2 of result / truth.
    const double scalar = std::log2(fe.FastExpf2_Table(x[i])) - x[i];
    if (x[i] >= 0)
      EXPECT_TRUE(scalar <= slack && scalar > -step - slack) << x[i] << ": " << scalar;
    else
      EXPECT_TRUE(scalar >= -slack && scalar < step + slack) << x[i] << ": " << scalar;
    EXPECT_LE(std::fabs(std::log2(wide2[i]) - x[i]), step / 2 + slack) << x[i];

    const double truth = xe[i] / std::log(2.0);
    EXPECT_LE(std::fabs(std::log2(fe.FastExpf_Table(xe[i])) - truth), step + 1e-5) << xe[i];
    EXPECT_LE(std::fabs(std::log2(wideE[i]) - truth), step / 2 + 1e-5) << xe[i];
  }
}

// Both widths read the logarithm the same way: the same bits in every lane,
// signs ignored, zero at -127.
TEST_F(FastExpTest, LogTableCasesAndLanes) {
  const struct {
    float x, log2;
  } cases[] = {
      {1.0f, 0.0f}, {2.0f, 1.0f}, {-2.0f, 1.0f}, {0.75f, -0.41315287f}, {3.0f, 1.5868471f}, {0.0f, -127.0f},
  };
  std::vector<float> x;
  for (const auto& c : cases) x.push_back(c.x);
  const auto wide = FourWide([&](__m128 v) { return fe.FastLogf2_Table(v); }, x);
  for (size_t i = 0; i < x.size(); ++i) {
    EXPECT_EQ(fe.FastLogf2_Table(cases[i].x), cases[i].log2) << cases[i].x;
    EXPECT_EQ(wide[i], cases[i].log2) << cases[i].x;
  }

  std::vector<float> sweep;
  for (float v = 1e-30f; v < 1e30f; v *= 1.0371f) {
    sweep.push_back(v);
    sweep.push_back(-v);
  }
  const auto wideTable = FourWide([&](__m128 v) { return fe.FastLogf2_Table(v); }, sweep);
  const auto widePoly = FourWide([&](__m128 v) { return fe.FastLogf2_Poly(v); }, sweep);
  for (size_t i = 0; i < sweep.size(); ++i) {
    EXPECT_EQ(Bits(wideTable[i]), Bits(fe.FastLogf2_Table(sweep[i]))) << sweep[i];
    EXPECT_EQ(Bits(widePoly[i]), Bits(fe.FastLogf2_Poly(sweep[i]))) << sweep[i];
  }
}

TEST_F(FastExpTest, PowTableCases) {
  const struct {
    float x, y, pow;
  } cases[] = {
      {0.5f, 2.0f, 0.25f},
      {10.0f, 0.45f, 2.8169181f},
      {10.0f, 100.0f, kInf},
      {0.5f, 300.0f, FLT_MIN},
  };
  std::vector<float> x, y;
  for (const auto& c : cases) {
    x.push_back(c.x);
    y.push_back(c.y);
  }
  const auto wide = FourWide2([&](__m128 a, __m128 b) { return fe.FastPowf_Table(a, b); }, x, y);
  for (size_t i = 0; i < x.size(); ++i) {
    EXPECT_EQ(fe.FastPowf_Table(cases[i].x, cases[i].y), cases[i].pow) << cases[i].x << "^" << cases[i].y;
    EXPECT_EQ(wide[i], cases[i].pow) << cases[i].x << "^" << cases[i].y;
  }
}

// The exponential polynomial fits 2^f on [0, 1) and is used unchanged below
// zero: the scalar form is near exact for positive fractions and looser for
// negative ones; the four-wide form keeps |f| <= 0.5.
TEST_F(FastExpTest, PolyExponentials) {
  EXPECT_EQ(fe.FastExpf2_Poly(-0.5f), 0.70698667f);
  EXPECT_EQ(fe.FastExpf2_Poly(200.0f), kInf);
  EXPECT_NEAR(fe.FastExpf2_Poly(-200.0f) / FLT_MIN, 1.0, 1e-5);

  std::vector<float> x;
  for (double v = -125.9; v < 127.5; v += 0.0137) x.push_back(static_cast<float>(v));
  x.push_back(200.0f);
  x.push_back(-200.0f);
  const auto wide2 = FourWide([&](__m128 v) { return fe.FastExpf2_Poly(v); }, x);
  std::vector<float> xe;
  for (float v : x) xe.push_back(v / 1.442695f);
  const auto wideE = FourWide([&](__m128 v) { return fe.FastExpf_Poly(v); }, xe);
  for (size_t i = 0; i + 2 < x.size(); ++i) {
    const double truth = std::exp2(static_cast<double>(x[i]));
    const double scalar = fe.FastExpf2_Poly(x[i]) / truth - 1;
    if (x[i] - std::trunc(x[i]) >= 0)
      EXPECT_LE(std::fabs(scalar), 1e-6) << x[i];
    else
      EXPECT_LE(std::fabs(scalar), 3.5e-3) << x[i];
    EXPECT_LE(std::fabs(wide2[i] / truth - 1), 1.8e-4) << x[i];
    const double truthE = std::exp(static_cast<double>(xe[i]));
    EXPECT_LE(std::fabs(fe.FastExpf_Poly(xe[i]) / truthE - 1), 3.5e-3) << xe[i];
    EXPECT_LE(std::fabs(wideE[i] / truthE - 1), 1.8e-4 + 1e-5) << xe[i];
  }
  EXPECT_EQ(wide2[x.size() - 2], kInf);
  EXPECT_NEAR(wide2[x.size() - 1] / FLT_MIN, 1.0, 1e-5);
}

// (m - 1) × Q(m) stays within 6e-5 of log2 m over the whole mantissa range,
// in both widths; other exponents add e exactly.
TEST_F(FastExpTest, PolyLogWithinBound) {
  std::vector<float> m;
  for (uint32_t bits = 0x3F800000u; bits < 0x40000000u; bits += 13) {
    float v;
    std::memcpy(&v, &bits, sizeof v);
    m.push_back(v);
  }
  m.push_back(std::nextafter(2.0f, 0.0f));
  const auto wide = FourWide([&](__m128 v) { return fe.FastLogf2_Poly(v); }, m);
  double worst = 0;
  for (size_t i = 0; i < m.size(); ++i) {
    const double truth = std::log2(static_cast<double>(m[i]));
    worst = std::max(worst, std::fabs(fe.FastLogf2_Poly(m[i]) - truth));
    worst = std::max(worst, std::fabs(wide[i] - truth));
  }
  EXPECT_LT(worst, 6e-5);

  for (float v : {0.75f, 10.0f, 3e-30f, 3e38f, -8.5f}) {
    // Exponents up to ±127 cost up to 4e-6 of rounding in the sum.
    EXPECT_NEAR(fe.FastLogf2_Poly(v), std::log2(std::fabs(static_cast<double>(v))), 6e-5 + 4e-6) << v;
  }
}

TEST_F(FastExpTest, PolyPow) {
  const struct {
    float x, y;
    double pow, relative;
  } cases[] = {
      {0.5f, 2.0f, 0.25, 1e-6},
      {10.0f, 0.45f, std::pow(10.0, 0.45), 2e-4},
      {2.0f, -3.25f, std::pow(2.0, -3.25), 2e-4},
      {10.0f, 100.0f, HUGE_VAL, 0},
  };
  std::vector<float> x, y;
  for (const auto& c : cases) {
    x.push_back(c.x);
    y.push_back(c.y);
  }
  const auto wide = FourWide2([&](__m128 a, __m128 b) { return fe.FastPowf_Poly(a, b); }, x, y);
  for (size_t i = 0; i < x.size(); ++i) {
    const auto& c = cases[i];
    for (float got : {fe.FastPowf_Poly(c.x, c.y), wide[i]}) {
      if (std::isinf(c.pow))
        EXPECT_EQ(got, kInf) << c.x << "^" << c.y;
      else
        EXPECT_NEAR(got / c.pow, 1.0, c.relative) << c.x << "^" << c.y;
    }
  }
}

}  // namespace
