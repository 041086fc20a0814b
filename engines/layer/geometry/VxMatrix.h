// A dense matrix of doubles of any size with cofactor arithmetic: exact
// closed forms and Laplace expansion, no pivoting, no tolerance. The
// transform tool solves its 8 by 8 perspective system with it, once per
// change of a deformation.
#pragma once

#include <cstdint>

namespace Dorvik {
inline namespace VX_LAYER_NS {

class VxMatrix {
 public:
  // A rows by cols matrix of zeros. When its storage cannot be had the
  // matrix is 0 by 0 with null storage, and every operation on it yields
  // a 0 by 0 matrix.
  VxMatrix(int32_t rows, int32_t cols);
  VxMatrix(const VxMatrix& other);
  VxMatrix& operator=(const VxMatrix& other);
  // Results handed on take the storage along (nothing is allocated).
  VxMatrix(VxMatrix&& other) noexcept;
  VxMatrix& operator=(VxMatrix&& other) noexcept;
  ~VxMatrix();

  // Element-wise, and the matrix product. Operands of the wrong dimensions
  // give a 0 by 0 matrix.
  VxMatrix operator+(const VxMatrix& other) const;
  VxMatrix operator-(const VxMatrix& other) const;
  VxMatrix operator*(const VxMatrix& other) const;
  VxMatrix Transpose() const;

  // 0 by 0: 1.0; 1 by 1: the element. Not square, or a minor that cannot
  // be allocated: NaN.
  double Determinant() const;
  // Zero matrices of the same dimensions when not square or below 2 by 2.
  VxMatrix CoFactor() const;
  VxMatrix Adjoint() const;
  // status: -1 when the determinant is exactly 0.0, else 0; the values are
  // then not to be used. Not square: a zero matrix, status untouched.
  // Storage that cannot be had: 0 by 0 and -1.
  VxMatrix Inverse(int32_t& status) const;

  // Storage helpers on the storage passed. Alloc releases `rows` rows still
  // held by `data`, then allocates (elements not initialised); false, with
  // `data` null, when it cannot. The Init forms do nothing for null storage
  // or a dimension of 0 or less; UnInit releases only the row array for
  // rows of 0 or less, nothing for null.
  static bool Alloc(double**& data, int32_t rows, int32_t cols);
  static void Init(double** data, int32_t rows, int32_t cols);
  static void Init(double** destination, double** source, int32_t rows, int32_t cols);
  static void UnInit(double**& data, int32_t rows, int32_t cols);

  double** m_ppData = nullptr;
  int32_t m_nRows = 0;
  int32_t m_nCols = 0;

 private:
  bool Square() const { return m_nRows == m_nCols; }
  // The matrix without row `row` and column `col`.
  VxMatrix Minor(int32_t row, int32_t col) const;
};

// X = A^-1 B. Status as VxMatrix::Inverse; X is written whatever the status
// and may be B. A that is not square, B whose rows differ from A's order, or
// storage that cannot be had: X 0 by 0 and -1.
int32_t SolveLinearSystem(VxMatrix& X, VxMatrix& A, VxMatrix& B);

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
