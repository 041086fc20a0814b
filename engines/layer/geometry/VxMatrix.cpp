/*
 * Adds, multiplies, transposes and inverts matrices of doubles held on the heap, and solves linear
 * systems by multiplying with the inverse. A matrix owns an array of separately allocated rows,
 * and its row count must match that storage because releasing goes by the count. A failed
 * allocation shows up as 0 by 0 dimensions, which Made detects before elements are written.
 * SolveLinearSystem calls Inverse, which divides the output of CoFactor by Determinant; beyond the
 * small closed forms, both expand through Minor.
 */
#include "layer/geometry/VxMatrix.h"

#include <limits>
#include <new>
#include <vector>

namespace Dorvik {
inline namespace VX_LAYER_NS {
namespace {

// Whether a matrix asked for as rows by cols got its storage (one that did
// not is 0 by 0).
bool Made(const VxMatrix& matrix, int32_t rows, int32_t cols) {
  return matrix.m_nRows == rows && matrix.m_nCols == cols;
}

// Room for `count` minors; false when it cannot be had (no exception
// leaves the engine). Once reserved, adding them allocates nothing more.
bool Reserve(std::vector<VxMatrix>& minors, size_t count) {
  try {
    minors.reserve(count);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

}  // namespace

bool VxMatrix::Alloc(double**& data, int32_t rows, int32_t cols) {
  if (data) UnInit(data, rows, cols);
  // An empty shape succeeds with null storage, so a 0 by 5 matrix keeps its dimensions and the
  // element loops never touch a row.
  if (rows <= 0 || cols <= 0) return true;
  data = new (std::nothrow) double*[rows];
  if (!data) return false;
  for (int32_t r = 0; r < rows; ++r) {
    data[r] = new (std::nothrow) double[cols];
    if (!data[r]) {
      // Only rows 0 to r - 1 exist here; the later pointers are uninitialised, so the count passed
      // must be r and not rows.
      UnInit(data, r, cols);
      return false;
    }
  }
  return true;
}

void VxMatrix::Init(double** data, int32_t rows, int32_t cols) {
  if (!data || rows <= 0 || cols <= 0) return;
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < cols; ++c) data[r][c] = 0.0;
}

void VxMatrix::Init(double** destination, double** source, int32_t rows, int32_t cols) {
  if (!destination || !source || rows <= 0 || cols <= 0) return;
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < cols; ++c) destination[r][c] = source[r][c];
}

void VxMatrix::UnInit(double**& data, int32_t rows, int32_t /*cols*/) {
  if (!data) return;
  for (int32_t r = 0; r < rows; ++r) delete[] data[r];
  delete[] data;
  data = nullptr;
}

VxMatrix::VxMatrix(int32_t rows, int32_t cols) {
  // On this return the member defaults stand: null storage and 0 by 0.
  if (rows < 0 || cols < 0 || !Alloc(m_ppData, rows, cols)) return;
  m_nRows = rows;
  m_nCols = cols;
  Init(m_ppData, rows, cols);
}

// Delegating first makes this a valid empty matrix, so the assignment finds null storage to
// release.
VxMatrix::VxMatrix(const VxMatrix& other) : VxMatrix(0, 0) { *this = other; }

VxMatrix& VxMatrix::operator=(const VxMatrix& other) {
  if (this == &other) return *this;
  // Released with the old row count before Alloc runs, since Alloc would free by the new one. The
  // dimensions are zeroed next, so a failed Alloc leaves a consistent empty matrix.
  UnInit(m_ppData, m_nRows, m_nCols);
  m_nRows = m_nCols = 0;
  if (Alloc(m_ppData, other.m_nRows, other.m_nCols)) {
    m_nRows = other.m_nRows;
    m_nCols = other.m_nCols;
    Init(m_ppData, other.m_ppData, m_nRows, m_nCols);
  }
  return *this;
}

VxMatrix::VxMatrix(VxMatrix&& other) noexcept
    : m_ppData(other.m_ppData), m_nRows(other.m_nRows), m_nCols(other.m_nCols) {
  other.m_ppData = nullptr;
  other.m_nRows = other.m_nCols = 0;
}

VxMatrix& VxMatrix::operator=(VxMatrix&& other) noexcept {
  // Without this test, moving a matrix onto itself would release its rows and leave it empty.
  if (this == &other) return *this;
  UnInit(m_ppData, m_nRows, m_nCols);
  m_ppData = other.m_ppData;
  m_nRows = other.m_nRows;
  m_nCols = other.m_nCols;
  other.m_ppData = nullptr;
  other.m_nRows = other.m_nCols = 0;
  return *this;
}

VxMatrix::~VxMatrix() { UnInit(m_ppData, m_nRows, m_nCols); }

// Element by element over two operands of the same dimensions.
template <typename Op>
VxMatrix ElementWise(const VxMatrix& left, const VxMatrix& right, Op op) {
  if (left.m_nRows != right.m_nRows || left.m_nCols != right.m_nCols) return VxMatrix(0, 0);
  VxMatrix result(left.m_nRows, left.m_nCols);
  if (!Made(result, left.m_nRows, left.m_nCols)) return result;
  for (int32_t r = 0; r < left.m_nRows; ++r)
    for (int32_t c = 0; c < left.m_nCols; ++c)
      result.m_ppData[r][c] = op(left.m_ppData[r][c], right.m_ppData[r][c]);
  return result;
}

VxMatrix VxMatrix::operator+(const VxMatrix& other) const {
  return ElementWise(*this, other, [](double a, double b) { return a + b; });
}

VxMatrix VxMatrix::operator-(const VxMatrix& other) const {
  return ElementWise(*this, other, [](double a, double b) { return a - b; });
}

VxMatrix VxMatrix::operator*(const VxMatrix& other) const {
  // Inner dimensions of 0 are accepted: 2 by 0 times 0 by 3 gives a 2 by 3 matrix of zeros, as
  // each sum has no terms.
  if (m_nCols != other.m_nRows) return VxMatrix(0, 0);
  VxMatrix product(m_nRows, other.m_nCols);
  if (!Made(product, m_nRows, other.m_nCols)) return product;
  for (int32_t r = 0; r < m_nRows; ++r)
    for (int32_t c = 0; c < other.m_nCols; ++c) {
      double sum = 0.0;
      for (int32_t k = 0; k < m_nCols; ++k) sum += m_ppData[r][k] * other.m_ppData[k][c];
      product.m_ppData[r][c] = sum;
    }
  return product;
}

VxMatrix VxMatrix::Transpose() const {
  VxMatrix result(m_nCols, m_nRows);
  if (!Made(result, m_nCols, m_nRows)) return result;
  for (int32_t r = 0; r < m_nRows; ++r)
    for (int32_t c = 0; c < m_nCols; ++c) result.m_ppData[c][r] = m_ppData[r][c];
  return result;
}

VxMatrix VxMatrix::Minor(int32_t row, int32_t col) const {
  VxMatrix minor(m_nRows - 1, m_nCols - 1);
  if (!Made(minor, m_nRows - 1, m_nCols - 1)) return minor;
  // mr and mc advance only past what is kept: with row 1 of three left out, source rows 0 and 2
  // land in 0 and 1. Both row and col must lie inside the matrix, or the writes run past the
  // minor.
  for (int32_t r = 0, mr = 0; r < m_nRows; ++r) {
    if (r == row) continue;
    for (int32_t c = 0, mc = 0; c < m_nCols; ++c)
      if (c != col) minor.m_ppData[mr][mc++] = m_ppData[r][c];
    ++mr;
  }
  return minor;
}

double VxMatrix::Determinant() const {
  const int32_t n = m_nRows;
  if (!Square()) return std::numeric_limits<double>::quiet_NaN();
  if (n == 0) return 1.0;
  double** m = m_ppData;
  if (n == 1) return m[0][0];
  if (n == 2) return m[1][1] * m[0][0] - m[1][0] * m[0][1];
  if (n == 3) {
    // Expansion along the middle row, with the minus signs of its outer terms folded into the
    // swapped differences. Regrouping the terms can change the last bits of the result.
    double sum = m[1][2] * (m[2][0] * m[0][1] - m[0][0] * m[2][1]) + m[1][0] * (m[2][1] * m[0][2] - m[2][2] * m[0][1]);
    sum += m[1][1] * (m[0][0] * m[2][2] - m[0][2] * m[2][0]);
    return sum;
  }
  // Every minor of this level is built before any is evaluated.
  std::vector<VxMatrix> minors;
  if (!Reserve(minors, n)) return std::numeric_limits<double>::quiet_NaN();
  for (int32_t j = 0; j < n; ++j) {
    minors.push_back(Minor(0, j));
    if (!Made(minors.back(), n - 1, n - 1)) return std::numeric_limits<double>::quiet_NaN();
  }
  double result = 0.0;
  for (int32_t j = 0; j < n; ++j) {
    // Laplace expansion along row 0 with signs +, -, +, - and so on. The work grows factorially:
    // an 8 by 8 matrix comes down to 8 * 7 * 6 * 5 * 4 = 6720 determinants of order 3. A NaN from
    // a deeper level carries through to the result.
    const double term = m[0][j] * minors[j].Determinant();
    if (j % 2 == 0)
      result += term;
    else
      result -= term;
  }
  return result;
}

VxMatrix VxMatrix::CoFactor() const {
  VxMatrix result(m_nRows, m_nCols);
  if (!Made(result, m_nRows, m_nCols) || !Square() || m_nRows < 2) return result;
  double** m = m_ppData;
  if (m_nRows == 2) {
    result.m_ppData[0][0] = m[1][1];
    result.m_ppData[0][1] = -m[1][0];
    result.m_ppData[1][0] = -m[0][1];
    result.m_ppData[1][1] = m[0][0];
    return result;
  }
  std::vector<VxMatrix> minors;
  if (!Reserve(minors, static_cast<size_t>(m_nRows) * m_nCols)) return VxMatrix(0, 0);
  for (int32_t i = 0; i < m_nRows; ++i)
    for (int32_t j = 0; j < m_nCols; ++j) {
      minors.push_back(Minor(i, j));
      if (!Made(minors.back(), m_nRows - 1, m_nCols - 1)) return VxMatrix(0, 0);
    }
  for (int32_t i = 0; i < m_nRows; ++i)
    for (int32_t j = 0; j < m_nCols; ++j) {
      // Minors are stored row by row: in a 3 by 3 matrix, (1, 2) is entry 1 * 3 + 2 = 5, and its
      // odd index sum 3 flips the sign.
      const double det = minors[static_cast<size_t>(i) * m_nCols + j].Determinant();
      result.m_ppData[i][j] = (i + j) % 2 == 0 ? det : -det;
    }
  return result;
}

VxMatrix VxMatrix::Adjoint() const {
  if (!Square()) return VxMatrix(m_nRows, m_nCols);
  return CoFactor().Transpose();
}

VxMatrix VxMatrix::Inverse(int32_t& status) const {
  if (!Square()) return VxMatrix(m_nRows, m_nCols);
  const double d = Determinant();
  // A zero determinant does not stop the work: the division below still runs and fills the result
  // with infinities or NaN.
  status = d == 0.0 ? -1 : 0;
  const VxMatrix cofactors = CoFactor();
  VxMatrix result(m_nRows, m_nCols);
  if (!Made(cofactors, m_nRows, m_nCols) || !Made(result, m_nRows, m_nCols)) {
    status = -1;
    return VxMatrix(0, 0);
  }
  // Swapping the indices transposes the cofactors in place of a call to Adjoint. For rows (4, 7)
  // and (2, 6), d is 10 and the cofactor rows are (6, -2) and (-7, 4), so the inverse has rows
  // (0.6, -0.7) and (-0.2, 0.4).
  for (int32_t i = 0; i < m_nRows; ++i)
    for (int32_t j = 0; j < m_nCols; ++j) result.m_ppData[j][i] = cofactors.m_ppData[i][j] / d;
  return result;
}

int32_t SolveLinearSystem(VxMatrix& X, VxMatrix& A, VxMatrix& B) {
  if (A.m_nRows != A.m_nCols || B.m_nRows != A.m_nRows) {
    X = VxMatrix(0, 0);
    return -1;
  }
  int32_t status = 0;
  const VxMatrix inverse = A.Inverse(status);
  // The product is gathered in P because X may be B, whose elements are read until the last sum is
  // done.
  VxMatrix P(A.m_nRows, B.m_nCols);
  if (!Made(inverse, A.m_nRows, A.m_nRows) || !Made(P, A.m_nRows, B.m_nCols)) {
    X = VxMatrix(0, 0);
    return -1;
  }
  for (int32_t i = 0; i < P.m_nRows; ++i)
    for (int32_t j = 0; j < P.m_nCols; ++j) {
      double sum = 0.0;
      for (int32_t k = 0; k < A.m_nRows; ++k) sum += inverse.m_ppData[i][k] * B.m_ppData[k][j];
      P.m_ppData[i][j] = sum;
    }
  X = P;
  // The assignment to X copies and so allocates; if that fails X is 0 by 0, and -1 replaces the
  // status of the inverse.
  return Made(X, P.m_nRows, P.m_nCols) ? status : -1;
}

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
