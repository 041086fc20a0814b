/*
 * Checks a dense matrix class against hand-computed results, the print routine a result carries,
 * and ownership of the element block. Make fills a matrix and ExpectEqual reads it back, both
 * straight through m_pData in row-major order, so the expected lists pin down the storage layout
 * as well as the arithmetic.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <utility>

#include "engutil/numerics/tqMatrix.h"

namespace {

using Matrix = engutil::TqMatrix<double>;

Matrix Make(int rows, int cols, std::initializer_list<double> values) {
  Matrix m(rows, cols);
  int i = 0;
  for (double v : values) m.m_pData[i++] = v;
  return m;
}

// A shape mismatch leaves this helper before the element loop, which could otherwise index past
// the block; the calling test still carries on.
void ExpectEqual(const Matrix& m, int rows, int cols, std::initializer_list<double> values) {
  ASSERT_EQ(m.m_nRows, rows);
  ASSERT_EQ(m.m_nCols, cols);
  int i = 0;
  for (double v : values) EXPECT_DOUBLE_EQ(m.m_pData[i++], v) << "element " << i - 1;
}

// Shares printf's signature, so its address fits m_pfnPrint and can be told apart from the
// default.
int QuietPrint(const char*, ...) { return 0; }

TEST(DoubleMatrix, ArithmeticMatchesHandValues) {
  const Matrix a = Make(2, 3, {1, 2, 3, 4, 5, 6});
  const Matrix b = Make(3, 2, {7, 8, 9, 10, 11, 12});
  ExpectEqual(a * b, 2, 2, {58, 64, 139, 154});
  ExpectEqual(b * a, 3, 3, {39, 54, 69, 49, 68, 87, 59, 82, 105});
  ExpectEqual(a.Transpose(), 3, 2, {1, 4, 2, 5, 3, 6});
  ExpectEqual(a - Make(2, 3, {6, 5, 4, 3, 2, 1}), 2, 3, {-5, -3, -1, 1, 3, 5});
  ExpectEqual(2.5 * a, 2, 3, {2.5, 5, 7.5, 10, 12.5, 15});
  // A column's dot product through the transpose.
  const Matrix v = Make(3, 1, {1, -2, 2});
  ExpectEqual(v.Transpose() * v, 1, 1, {9});
}

TEST(DoubleMatrix, PrintRoutineFollowsTheOperands) {
  Matrix a = Make(2, 2, {1, 2, 3, 4});
  a.m_pfnPrint = QuietPrint;
  // Difference and scaling carry the operand's routine over, while Transpose and the matrix
  // product start again with printf.
  EXPECT_EQ((a - a).m_pfnPrint, &QuietPrint);
  EXPECT_EQ((3.0 * a).m_pfnPrint, &QuietPrint);
  EXPECT_EQ(a.Transpose().m_pfnPrint, &std::printf);
  EXPECT_EQ((a * a).m_pfnPrint, &std::printf);
  Matrix b(1, 1);
  b = a;
  EXPECT_EQ(b.m_pfnPrint, &QuietPrint);
}

TEST(DoubleMatrix, AssignmentAndCopiesOwnTheirStorage) {
  Matrix a = Make(2, 2, {1, 2, 3, 4});
  const double* storage = a.m_pData;
  Matrix& self = a;
  // Freeing the old block before copying would destroy the very values being assigned, so the
  // pointer must survive.
  a = self;
  EXPECT_EQ(a.m_pData, storage);
  ExpectEqual(a, 2, 2, {1, 2, 3, 4});

  Matrix b(5, 7);
  b = a;
  EXPECT_NE(b.m_pData, a.m_pData);
  ExpectEqual(b, 2, 2, {1, 2, 3, 4});
  b(0, 0) = 9;
  EXPECT_DOUBLE_EQ(a(0, 0), 1);

  // Returned and copied matrices each free their own block once (the
  // sanitizer build catches a double free).
  Matrix c(a);
  Matrix d = std::move(c);
  EXPECT_EQ(c.m_pData, nullptr);
  ExpectEqual(d, 2, 2, {1, 2, 3, 4});
  // a * a is {7, 10, 15, 22} and the transposed double is {2, 6, 4, 8}.
  Matrix e = (a * a) - (2.0 * a).Transpose();
  ExpectEqual(e, 2, 2, {5, 4, 11, 14});
}

}  // namespace
