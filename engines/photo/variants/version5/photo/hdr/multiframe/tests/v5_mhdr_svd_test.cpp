// The version-5 singular value decomposition and its storage-order copies.
// Singular vectors may differ in sign from one LAPACK to another, so the
// factors are checked through their product, never one by one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "photo/variants/version5/photo/hdr/multiframe/MKLSolveSVD.h"

namespace {

using photo::MKLColumnMajor;
using photo::MKLMatrixMajor;
using photo::MKLRowMajor;

// The largest |a - u diag(s) vt| over the m x n matrix, every matrix read
// through `at`(data, rows, cols, r, c).
template <typename At>
double ReconstructionError(const std::vector<float>& a, const std::vector<float>& s, const std::vector<float>& u,
                           const std::vector<float>& vt, int m, int n, At at) {
  // s holds only min(m, n) values, so the sum stops there: columns of u and rows of vt past that
  // number never enter the product and need a check of their own.
  double worst = 0.0;
  for (int r = 0; r < m; ++r)
    for (int c = 0; c < n; ++c) {
      double sum = 0.0;
      for (int e = 0; e < std::min(m, n); ++e) sum += double(at(u, m, m, r, e)) * s[e] * at(vt, n, n, e, c);
      worst = std::max(worst, std::fabs(sum - double(at(a, m, n, r, c))));
    }
  return worst;
}

// Both readers share one signature so that either can be passed as `at`; each ignores the extent
// it does not need. In a 2 x 3 matrix, cell (1, 0) is element 3 by rows and element 1 by columns.
float RowMajorAt(const std::vector<float>& v, int, int cols, int r, int c) { return v[size_t(r) * cols + c]; }
float ColumnMajorAt(const std::vector<float>& v, int rows, int, int r, int c) { return v[size_t(c) * rows + r]; }

TEST(V5MhdrSvd, RowMajorKeepsTheMatrixAndGivesRowMajorFactors) {
  const std::vector<float> a = {3, 1, -2, 0.5f, 4, 2};
  // For 2 x 3 the call needs min(2, 3) = 2 singular values, a full 2 x 2 u and a full 3 x 3 vt.
  // The solver gets `copy`, so `a` stays as the reference for both the unchanged input and the
  // product.
  std::vector<float> copy = a, s(2), u(4), vt(9);
  EXPECT_EQ(photo::MKLSolveSVD(MKLRowMajor, copy.data(), 2, 3, s.data(), u.data(), vt.data()), 0);
  EXPECT_EQ(copy, a);
  EXPECT_GE(s[0], s[1]);
  EXPECT_LT(ReconstructionError(a, s, u, vt, 2, 3, RowMajorAt), 1e-5);
  // vt is orthogonal as a whole 3 x 3 block: its third row completes it.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      // Dot product of rows i and j of vt, 1 on the diagonal and 0 elsewhere. The product above
      // uses only two rows of vt, so a wrong third row would show up only here.
      double dot = 0.0;
      for (int k = 0; k < 3; ++k) dot += double(vt[i * 3 + k]) * vt[j * 3 + k];
      EXPECT_NEAR(dot, i == j ? 1.0 : 0.0, 1e-5) << i << "," << j;
    }
}

TEST(V5MhdrSvd, ColumnMajorReconstructsRandomSystems) {
  struct Case {
    int m, n;
  };
  std::mt19937 random(7);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  // One tall and one wide system, with 256 and 8 singular values. The overload called here takes
  // no order argument, and its factors are read by columns.
  for (const Case k : {Case{510, 256}, Case{8, 9}}) {
    std::vector<float> a(size_t(k.m) * k.n);
    for (float& v : a) v = value(random);
    // The solver works on a copy because the product is compared with `a` afterwards; what the
    // call leaves in `work` is not checked.
    std::vector<float> work = a, s(size_t(std::min(k.m, k.n))), u(size_t(k.m) * k.m), vt(size_t(k.n) * k.n);
    EXPECT_EQ(photo::MKLSolveSVD(work.data(), k.m, k.n, s.data(), u.data(), vt.data()), 0);
    // Ascending from the back means largest first from the front; equal neighbours are allowed.
    EXPECT_TRUE(std::is_sorted(s.rbegin(), s.rend()));
    EXPECT_LT(ReconstructionError(a, s, u, vt, k.m, k.n, ColumnMajorAt), 1e-4) << k.m << " x " << k.n;
  }
}

TEST(V5MhdrSvd, UnknownOrderAndBadSizesTouchNothing) {
  struct Case {
    int major, m, n, status;
  };
  // An unknown order answers 0 even with good sizes, a negative m answers -3, a negative n -4, and
  // an empty matrix 0. A status of 0 therefore does not prove that factors were written.
  for (const Case k : {Case{2, 2, 2, 0}, Case{-1, 2, 2, 0}, Case{MKLColumnMajor, -1, 2, -3},
                       Case{MKLRowMajor, 2, -1, -4}, Case{MKLColumnMajor, 0, 2, 0}, Case{MKLRowMajor, 2, 0, 0}}) {
    // The buffers fit a real 2 x 2 solve, so a call that went ahead by mistake would overwrite the
    // sevens instead of leaving its vectors.
    std::vector<float> a = {1, 2, 3, 4}, s = {7, 7}, u = {7, 7, 7, 7}, vt = {7, 7, 7, 7};
    EXPECT_EQ(photo::MKLSolveSVD(MKLMatrixMajor(k.major), a.data(), k.m, k.n, s.data(), u.data(), vt.data()),
              k.status)
        << k.major << " " << k.m << " " << k.n;
    EXPECT_EQ(a, (std::vector<float>{1, 2, 3, 4}));
    EXPECT_EQ(s, (std::vector<float>{7, 7}));
    EXPECT_EQ(u, (std::vector<float>(4, 7)));
    EXPECT_EQ(vt, (std::vector<float>(4, 7)));
  }
}

TEST(V5MhdrSvd, StorageOrderCopies) {
  struct Case {
    int rows, cols;
  };
  for (const Case k : {Case{1, 5}, Case{5, 1}, Case{3, 4}, Case{0, 3}, Case{3, 0}, Case{-2, 3}}) {
    // Negative extents count as zero, so -2 x 3 has 0 cells rather than a negative count that
    // would turn into a huge vector size.
    const int cells = std::max(k.rows, 0) * std::max(k.cols, 0);
    // Each destination has one cell more than the matrix, holding -1. The source values start at
    // 1, so a copied cell can't be mistaken for that mark.
    std::vector<float> rowMajor(static_cast<size_t>(cells)), columns(size_t(cells) + 1, -1.0f), back(size_t(cells) + 1, -1.0f);
    for (int i = 0; i < cells; ++i) rowMajor[size_t(i)] = float(i + 1);
    photo::RowMajorToColumnMajor(rowMajor.data(), columns.data(), k.rows, k.cols);
    // In the 3 x 4 case, cell (1, 2) is element 1 * 4 + 2 = 6 by rows, value 7, and must arrive at
    // element 1 + 2 * 3 = 7.
    for (int r = 0; r < k.rows; ++r)
      for (int c = 0; c < k.cols; ++c)
        EXPECT_EQ(columns[size_t(r + c * k.rows)], rowMajor[size_t(r * k.cols + c)]) << k.rows << "x" << k.cols;
    photo::ColumnMajorToRowMajor(columns.data(), back.data(), k.rows, k.cols);
    for (int i = 0; i < cells; ++i) EXPECT_EQ(back[size_t(i)], rowMajor[size_t(i)]);
    // Nothing beyond the matrix, and nothing at all for an empty one.
    EXPECT_EQ(columns[size_t(cells)], -1.0f);
    EXPECT_EQ(back[size_t(cells)], -1.0f);
  }
}

}  // namespace
