/*
 * Checks square matrix multiplication and 3 x 3 inversion on flat row-major arrays. The inverse is
 * tested first against known answers, then by multiplying a matrix with its computed inverse,
 * which relies on the multiplication being right. Failures are told apart by their HRESULT:
 * singular input gives E_FAIL and a null pointer gives E_POINTER.
 */
#include <gtest/gtest.h>

#include "LogCapture.h"
#include "imaging/common/MatrixCalculation.h"

TEST(RetouchMatrix, Multiply) {
  const double a[4] = {1, 2, 3, 4}, b[4] = {5, 6, 7, 8};
  double r[4];
  ASSERT_EQ(MatrixMultiply(a, b, r, 2), S_OK);
  // Row 0 times column 0: 1 * 5 + 2 * 7 = 19. Swapping the operands would give 23.
  EXPECT_EQ(r[0], 19);
  EXPECT_EQ(r[1], 22);
  EXPECT_EQ(r[2], 43);
  EXPECT_EQ(r[3], 50);
  double x = 3, y = 4, z = 0;
  EXPECT_EQ(MatrixMultiply(&x, &y, &z, 1), S_OK);
  EXPECT_EQ(z, 12);
  double untouched = 9;
  // Size 0 counts as success and must leave the output as it was.
  EXPECT_EQ(MatrixMultiply(&x, &y, &untouched, 0), S_OK);
  EXPECT_EQ(untouched, 9);
}

TEST(RetouchMatrix, InverseCases) {
  struct Case {
    double in[9];
    HRESULT expected;
    // Read only when S_OK is expected; singular cases leave it as zeros.
    double inverse[9];
  } cases[] = {
      {{1, 0, 0, 0, 1, 0, 0, 0, 1}, S_OK, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
      {{2, 0, 0, 0, 4, 0, 0, 0, 0.5}, S_OK, {0.5, 0, 0, 0, 0.25, 0, 0, 0, 2}},
      // Zero in the first pivot: a row swap.
      {{0, 1, 0, 1, 0, 0, 0, 0, 1}, S_OK, {0, 1, 0, 1, 0, 0, 0, 0, 1}},
      {{1, 0, 0, 2, 0, 0, 3, 0, 1}, E_FAIL, {}},  // zero column
      {{1, 2, 3, 1, 2, 3, 0, 1, 1}, E_FAIL, {}},  // equal rows
  };
  for (const Case& c : cases) {
    double out[9];
    EXPECT_EQ(InverseMatrix(c.in, out), c.expected);
    if (c.expected != S_OK) continue;
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(out[i], c.inverse[i], 1e-12) << i;
  }
  // A general matrix times its inverse is the identity.
  const double m[9] = {0.41, 0.36, 0.18, 0.21, 0.72, 0.07, 0.02, 0.12, 0.95};
  double inv[9], id[9];
  ASSERT_EQ(InverseMatrix(m, inv), S_OK);
  ASSERT_EQ(MatrixMultiply(m, inv, id, 3), S_OK);
  // In a flat 3 x 3 array the diagonal sits at 0, 4 and 8, the indices divisible by 4.
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(id[i], i % 4 == 0 ? 1.0 : 0.0, 1e-12);
}

TEST(RetouchMatrix, NullPointers) {
  LogCapture log;
  double a[9] = {};
  EXPECT_EQ(MatrixMultiply(a, nullptr, a, 3), E_POINTER);
  EXPECT_EQ(InverseMatrix(a, nullptr), E_POINTER);
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] Input2 is nullptr!"));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] out is nullptr!"));
}
