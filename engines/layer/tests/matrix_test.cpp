/*
 * Checks the variable-sized VxMatrix, the linear solve built on it, and the fixed-size float and
 * double array routines. Make and Random build inputs, ExpectEqual compares exactly, and ToMat
 * carries a matrix over to OpenCV, whose determinant, inverse and solve serve as independent
 * references. Small integer cases are compared exactly, while random ones get a tolerance. Failure
 * comes back as a status, an empty matrix or a NaN rather than an exception, so several tests
 * preset the output to show whether it was written.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include <opencv2/core.hpp>

#include "FailingNew.h"
#include "layer/geometry/MatrixOps.h"
#include "layer/geometry/VxMatrix.h"
#include "platform/VxResult.h"

namespace {

using Dorvik::VxMatrix;

// Takes the width from rows[0], so there must be at least one row and no later row may be longer
// than the first.
VxMatrix Make(const std::vector<std::vector<double>>& rows) {
  VxMatrix m(static_cast<int32_t>(rows.size()), static_cast<int32_t>(rows[0].size()));
  for (size_t r = 0; r < rows.size(); ++r)
    for (size_t c = 0; c < rows[r].size(); ++c) m.m_ppData[r][c] = rows[r][c];
  return m;
}

// A failed size check returns from this helper before the element loop could read out of range,
// but the calling test carries on. Elements are compared without tolerance, so expected values
// must be exactly representable.
void ExpectEqual(const VxMatrix& m, const std::vector<std::vector<double>>& rows) {
  ASSERT_EQ(m.m_nRows, static_cast<int32_t>(rows.size()));
  ASSERT_EQ(m.m_nCols, static_cast<int32_t>(rows[0].size()));
  for (size_t r = 0; r < rows.size(); ++r)
    for (size_t c = 0; c < rows[r].size(); ++c) EXPECT_EQ(m.m_ppData[r][c], rows[r][c]) << r << "," << c;
}

// Copies element by element, so the result does not depend on the lifetime of m. CV_64F is what
// makes at<double> the right accessor.
cv::Mat ToMat(const VxMatrix& m) {
  cv::Mat mat(m.m_nRows, m.m_nCols, CV_64F);
  for (int r = 0; r < m.m_nRows; ++r)
    for (int c = 0; c < m.m_nCols; ++c) mat.at<double>(r, c) = m.m_ppData[r][c];
  return mat;
}

// The fixed seed and row-by-row filling repeat the same matrix on each run with a given standard
// library.
VxMatrix Random(int rows, int cols, unsigned seed) {
  std::mt19937 generator(seed);
  std::uniform_real_distribution<double> value(-4, 4);
  VxMatrix m(rows, cols);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) m.m_ppData[r][c] = value(generator);
  return m;
}

TEST(VxMatrix, TwoByTwo) {
  const VxMatrix m = Make({{1, 2}, {3, 4}});
  EXPECT_EQ(m.Determinant(), -2.0);
  // The cofactor at row 0, column 1 is -3, and the adjoint is the transpose, which moves it to row
  // 1, column 0. Dividing the adjoint by the determinant -2 gives the inverse below: 4 / -2 = -2
  // and -3 / -2 = 1.5.
  ExpectEqual(m.CoFactor(), {{4, -3}, {-2, 1}});
  ExpectEqual(m.Adjoint(), {{4, -2}, {-3, 1}});
  // 7 is neither success nor failure, so reading 0 afterwards proves that Inverse wrote it.
  int32_t status = 7;
  ExpectEqual(m.Inverse(status), {{-2, 1}, {1.5, -0.5}});
  EXPECT_EQ(status, 0);
  ExpectEqual(m.Transpose(), {{1, 3}, {2, 4}});
  ExpectEqual(m + m, {{2, 4}, {6, 8}});
  ExpectEqual(m - m.Transpose(), {{0, -1}, {1, 0}});
  ExpectEqual(m * m, {{7, 10}, {15, 22}});
  // The operands are left as they were.
  ExpectEqual(m, {{1, 2}, {3, 4}});
}

TEST(VxMatrix, CopiesOwnTheirStorage) {
  VxMatrix a = Make({{1, 2, 3}});
  VxMatrix b(a);
  // Starts at another size, so the assignment has to take over the 1 by 3 shape as well as the
  // values.
  VxMatrix c(5, 5);
  c = a;
  a.m_ppData[0][0] = 9;
  ExpectEqual(b, {{1, 2, 3}});
  ExpectEqual(c, {{1, 2, 3}});
  // Self-assignment must keep the contents; releasing the old storage before copying would lose
  // them.
  c = c;
  ExpectEqual(c, {{1, 2, 3}});
}

TEST(VxMatrix, NotSquareOrTooSmall) {
  const VxMatrix m = Make({{1, 2, 3}, {4, 5, 6}});
  ExpectEqual(m.CoFactor(), {{0, 0, 0}, {0, 0, 0}});
  ExpectEqual(m.Adjoint(), {{0, 0, 0}, {0, 0, 0}});
  int32_t status = 7;
  ExpectEqual(m.Inverse(status), {{0, 0, 0}, {0, 0, 0}});
  // For a matrix that is not square the status is left alone, so a caller can't rely on it to
  // detect this case.
  EXPECT_EQ(status, 7);
  EXPECT_TRUE(std::isnan(m.Determinant()));
  EXPECT_EQ(Make({{-3}}).Determinant(), -3.0);
  // The determinant of an empty matrix is 1, the value of an empty product.
  EXPECT_EQ(VxMatrix(0, 0).Determinant(), 1.0);
  // Mismatched operands give an empty matrix, not a read out of bounds.
  EXPECT_EQ((m + Make({{1, 2}})).m_nRows, 0);
  // A 2 by 3 times a 2 by 3 has inner sizes 3 and 2, which don't match; transposing the right side
  // makes them 3 and 3.
  EXPECT_EQ((m * m).m_nRows, 0);
  ExpectEqual(m * m.Transpose(), {{14, 32}, {32, 77}});
}

// The three-by-three closed form sums along the second row in a fixed order;
// this matrix gives a different last bit in the usual first-row order.
TEST(VxMatrix, ThreeByThreeOrderOfOperations) {
  // Hexadecimal literals fix the exact bits of the inputs, which a check on the last bit of the
  // result needs.
  const VxMatrix m = Make({{0x1.459cf9f999024p+2, 0x1.1f8d82533183ep+3, -0x1.e9b5b03a5df1p+2},
                           {0x1.f5a61c1841fd8p+2, -0x1.cb2c2258ecb8ap+2, -0x1.1cbd8972fb056p+3},
                           {0x1.a9a12158c149p+2, 0x1.0074678ae5c6cp+3, -0x1.36d671abc7d36p+2}});
  EXPECT_EQ(m.Determinant(), -0x1.ef551e2fff746p+8);
}

TEST(VxMatrix, AgainstIndependentInverse) {
  for (int n : {3, 4, 6}) {
    const VxMatrix m = Random(n, n, 10 + n);
    // The determinant sums products of n entries, so the tolerance grows with n: about 5e-7 for n
    // = 3 and 2.6e-4 for n = 6.
    EXPECT_NEAR(m.Determinant(), cv::determinant(ToMat(m)), 1e-9 * std::pow(8.0, n)) << n;
    int32_t status = 7;
    const cv::Mat inverse = ToMat(m.Inverse(status));
    EXPECT_EQ(status, 0);
    cv::Mat expected;
    cv::invert(ToMat(m), expected, cv::DECOMP_LU);
    EXPECT_LT(cv::norm(inverse - expected, cv::NORM_INF), 1e-9) << n;
  }
}

TEST(VxMatrix, SingularHasStatusMinusOne) {
  // Rows 0 and 2 are equal, which makes the determinant zero.
  const VxMatrix m = Make({{1, 2, 3, 4}, {5, 6, 7, 8}, {1, 2, 3, 4}, {2, 0, 1, 3}});
  EXPECT_EQ(m.Determinant(), 0.0);
  int32_t status = 0;
  const VxMatrix inverse = m.Inverse(status);
  EXPECT_EQ(status, -1);
  // A singular matrix still gives a result of full size, so the status, not the shape, tells the
  // caller that there is no inverse.
  EXPECT_EQ(inverse.m_nRows, 4);
}

TEST(SolveLinearSystem, IdentityAliasingAndSingular) {
  VxMatrix identity(8, 8);
  for (int i = 0; i < 8; ++i) identity.m_ppData[i][i] = 1;
  VxMatrix B = Random(8, 1, 3);
  // Keeps the right-hand side for comparison, because B is overwritten when it serves as the
  // output below.
  const VxMatrix b = B;
  VxMatrix X(1, 1);
  EXPECT_EQ(Dorvik::SolveLinearSystem(X, identity, B), 0);
  ASSERT_EQ(X.m_nRows, 8);
  ASSERT_EQ(X.m_nCols, 1);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(X.m_ppData[i][0], b.m_ppData[i][0]);
  // X may be B itself.
  EXPECT_EQ(Dorvik::SolveLinearSystem(B, identity, B), 0);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(B.m_ppData[i][0], b.m_ppData[i][0]);

  // Small integers with two equal rows: the determinant is exactly 0.
  VxMatrix singular(8, 8);
  // Entries stay within -3 to 3: for r = 1, c = 2 the sum is 5 + 12 + 2 = 19, 19 % 7 is 5, and the
  // entry is 2.
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) singular.m_ppData[r][c] = (r * 5 + c * c * 3 + r * c) % 7 - 3;
  for (int c = 0; c < 8; ++c) singular.m_ppData[5][c] = singular.m_ppData[2][c];
  ASSERT_EQ(singular.Determinant(), 0.0);
  VxMatrix Y(0, 0);
  EXPECT_EQ(Dorvik::SolveLinearSystem(Y, singular, B), -1);
  EXPECT_EQ(Y.m_nRows, 8);  // written all the same

  // A not square, or B of the wrong height: refused.
  VxMatrix wide(2, 3), column(3, 1);
  EXPECT_EQ(Dorvik::SolveLinearSystem(Y, wide, column), -1);
  // Refusal and singularity both return -1; the emptied output is what sets a refusal apart.
  EXPECT_EQ(Y.m_nRows, 0);
  EXPECT_EQ(Dorvik::SolveLinearSystem(Y, identity, column), -1);
  EXPECT_EQ(Y.m_nRows, 0);
}

TEST(SolveLinearSystem, AgainstIndependentSolve) {
  // Two columns in B solve for two right-hand sides in one call.
  VxMatrix A = Random(8, 8, 21), B = Random(8, 2, 22), X(0, 0);
  EXPECT_EQ(Dorvik::SolveLinearSystem(X, A, B), 0);
  cv::Mat expected;
  ASSERT_TRUE(cv::solve(ToMat(A), ToMat(B), expected, cv::DECOMP_LU));
  EXPECT_LT(cv::norm(ToMat(X) - expected, cv::NORM_INF), 1e-9);
}

// The projective mapping u = (a x + b y + c) / (g x + h y + 1), v = (d x + e
// y + f) / (g x + h y + 1) taking the unit square's corners onto a 2 by 1
// rectangle is the scale by (2, 1).
TEST(SolveLinearSystem, PerspectiveFit) {
  const double from[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  const double to[4][2] = {{0, 0}, {2, 0}, {2, 1}, {0, 1}};
  VxMatrix A(8, 8), B(8, 1), X(0, 0);
  // Multiplying out the denominator gives a x + b y + c - u x g - u y h = u, and likewise for v,
  // so a corner supplies two rows for the unknowns a to h. Corner 2, with x = y = 1, u = 2, v = 1,
  // fills row 4 with 1 1 1 0 0 0 -2 -2 and right side 2, and row 5 with 0 0 0 1 1 1 -1 -1 and
  // right side 1.
  for (int i = 0; i < 4; ++i) {
    const double x = from[i][0], y = from[i][1], u = to[i][0], v = to[i][1];
    const double rowU[8] = {x, y, 1, 0, 0, 0, -u * x, -u * y};
    const double rowV[8] = {0, 0, 0, x, y, 1, -v * x, -v * y};
    for (int c = 0; c < 8; ++c) {
      A.m_ppData[2 * i][c] = rowU[c];
      A.m_ppData[2 * i + 1][c] = rowV[c];
    }
    B.m_ppData[2 * i][0] = u;
    B.m_ppData[2 * i + 1][0] = v;
  }
  ASSERT_EQ(Dorvik::SolveLinearSystem(X, A, B), 0);
  const double expected[8] = {2, 0, 0, 0, 1, 0, 0, 0};
  for (int i = 0; i < 8; ++i) EXPECT_NEAR(X.m_ppData[i][0], expected[i], 1e-12) << i;
}

// Each allocation of an inverse and of a solve failing in turn: the result
// is empty (or whole, once no allocation is left to fail), with status -1
// when empty; nothing leaks.
TEST(VxMatrix, AllocationFailure) {
  const VxMatrix m = Random(5, 5, 31);
  VxMatrix B = Random(5, 1, 32);
  bool failedSome = false;
  for (int calls = 0;; ++calls) {
    failnew::FailAfter(calls);
    int32_t status = 0;
    VxMatrix inverse = m.Inverse(status);
    // Copied while failures are still armed, so this allocation takes its turn at failing too.
    VxMatrix A = m;
    VxMatrix X(0, 0);
    const int32_t solved = Dorvik::SolveLinearSystem(X, A, B);
    // Read before failures are switched off, and both happen before the checks, whose own messages
    // may allocate.
    const bool failed = failnew::Failed();
    failnew::FailNone();
    if (!failed) break;
    failedSome = true;
    // The inverse and the solve are judged separately, since one may be whole while the other
    // failed.
    if (inverse.m_nRows == 0) EXPECT_EQ(status, -1) << calls;
    else EXPECT_EQ(inverse.m_nRows, 5) << calls;
    if (X.m_nRows == 0) EXPECT_EQ(solved, -1) << calls;
    else EXPECT_EQ(X.m_nRows, 5) << calls;
    if (calls > 100000) FAIL() << "no end to the allocations";
  }
  // Without this the test would pass with nothing checked if the first round met no failure.
  EXPECT_TRUE(failedSome);
}

// ---- fixed-size routines ----

const float kIdentity4[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

TEST(MatrixOps, MulWithIdentityAndTranspose) {
  const float t[16] = {0.3f, -1.7f, 0, 0.001f, 2.5f, 0.9f, 0, 0, 0, 0, 1, 0, 13.25f, -7.125f, 0, 1};
  float out[16];
  Dorvik::MatMul4x4(t, kIdentity4, out);
  // Comparing bytes is stricter than ==, as it would also tell 0 from -0.
  EXPECT_EQ(memcmp(out, t, sizeof t), 0);
  Dorvik::MatMul4x4(kIdentity4, t, out);
  EXPECT_EQ(memcmp(out, t, sizeof t), 0);
  Dorvik::MatTranspose4x4(t, out);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(out[4 * c + r], t[4 * r + c]);
  const float a[9] = {1, 2, 3, 4, 5, 6, 7, 8, 10};
  const float b[9] = {0, 1, 0, 1, 0, 0, 0, 0, 2};  // swaps columns 0 and 1, doubles 2
  // Pins the operand order: a times b swaps columns, so row 0 becomes 2 1 6, while b times a would
  // swap rows and start with 4 5 6.
  const float ab[9] = {2, 1, 6, 5, 4, 12, 8, 7, 20};
  float out3[9];
  Dorvik::MatMul3x3(a, b, out3);
  EXPECT_EQ(memcmp(out3, ab, sizeof ab), 0);
}

TEST(MatrixOps, Inverses) {
  const float c = std::cos(0.7f), s = std::sin(0.7f);
  const float rt[16] = {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 40.5f, -12, 0, 1};
  float inv[16], product[16];
  ASSERT_EQ(Dorvik::MatInv4x4(rt, inv), S_OK);
  Dorvik::MatMul4x4(rt, inv, product);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(product[i], kIdentity4[i], 1e-5) << i;

  // Against an independent inverse, in double precision.
  double general[16], inverseD[16];
  std::mt19937 generator(5);
  std::uniform_real_distribution<double> value(-3, 3);
  for (double& v : general) v = value(generator);
  ASSERT_EQ(Dorvik::MatInv4x4D(general, inverseD), S_OK);
  cv::Mat expected;
  // These cv::Mat headers wrap the arrays without copying, so the arrays must outlive them.
  cv::invert(cv::Mat(4, 4, CV_64F, general), expected, cv::DECOMP_LU);
  EXPECT_LT(cv::norm(cv::Mat(4, 4, CV_64F, inverseD) - expected, cv::NORM_INF), 1e-12);

  // A zero determinant leaves the output as it was.
  const float singular[16] = {1, 2, 3, 4, 2, 4, 6, 8, 0, 1, 0, 1, 5, 0, 2, 1};
  float untouched[16];
  // A byte pattern makes a write to the output visible; the second row of the input is twice the
  // first, hence the zero determinant.
  memset(untouched, 0x5A, sizeof untouched);
  float before[16];
  memcpy(before, untouched, sizeof before);
  EXPECT_EQ(Dorvik::MatInv4x4(singular, untouched), E_FAIL);
  EXPECT_EQ(memcmp(untouched, before, sizeof before), 0);
  const double singularD[16] = {1, 2, 3, 4, 2, 4, 6, 8, 0, 1, 0, 1, 5, 0, 2, 1};
  double untouchedD[16] = {};
  EXPECT_EQ(Dorvik::MatInv4x4D(singularD, untouchedD), E_FAIL);
  for (double v : untouchedD) EXPECT_EQ(v, 0.0);

  const float identity3[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  float out3[9];
  EXPECT_EQ(Dorvik::MatInv3x3(identity3, out3), S_OK);
  EXPECT_EQ(memcmp(out3, identity3, sizeof out3), 0);
  // Expanding along the first row: 2 * (3 * 4 - 0 * 1) + 1 * (1 * 1 - 3 * 0) = 24 + 1.
  const float m3[9] = {2, 0, 1, 1, 3, 0, 0, 1, 4};  // determinant 25
  const float expected3[9] = {12 / 25.f, 1 / 25.f, -3 / 25.f, -4 / 25.f, 8 / 25.f, 1 / 25.f, 1 / 25.f, -2 / 25.f, 6 / 25.f};
  EXPECT_EQ(Dorvik::MatInv3x3(m3, out3), S_OK);
  // Exact equality expects the accuracy of one division by 25; multiplying by a rounded reciprocal
  // could change the last bit.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(out3[i], expected3[i]) << i;
  const float singular3[9] = {1, 2, 3, 2, 4, 6, 0, 1, 1};
  memcpy(out3, identity3, sizeof out3);
  EXPECT_EQ(Dorvik::MatInv3x3(singular3, out3), E_FAIL);
  EXPECT_EQ(memcmp(out3, identity3, sizeof out3), 0);
}

TEST(MatrixOps, IdentityTests) {
  EXPECT_TRUE(Dorvik::IsIdentityMatrix4x4(kIdentity4));
  EXPECT_FALSE(Dorvik::IsIdentityMatrix4x4(nullptr));
  for (int i = 0; i < 16; ++i) {
    float m[16];
    memcpy(m, kIdentity4, sizeof m);
    // Indices 0, 5, 10 and 15 are the diagonal and get a NaN, which a check of the form "differs
    // by more than" would let through. The others get a tiny value, which shows that the
    // comparison has no tolerance.
    m[i] = i % 5 == 0 ? std::numeric_limits<float>::quiet_NaN() : 1e-30f;
    EXPECT_FALSE(Dorvik::IsIdentityMatrix4x4(m)) << i;
  }
  const float identity3[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  EXPECT_TRUE(Dorvik::IsIdentityMatrix3x3(identity3));
  const float translated[9] = {1, 0, 0, 0, 1, 0, 0, 2, 1};
  EXPECT_FALSE(Dorvik::IsIdentityMatrix3x3(translated));
}

}  // namespace
