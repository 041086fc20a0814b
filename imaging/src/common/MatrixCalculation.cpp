/*
 * Multiplies square matrices of any size and inverts 3x3 ones, all stored row by row in flat
 * arrays.
 */
#include "imaging/common/MatrixCalculation.h"

#include <cmath>
#include <utility>

#include "imaging/common/RetouchAssert.h"

// Result must not overlap an input: each cell is cleared and summed while the inputs are still
// being read.
HRESULT MatrixMultiply(const double* Input1, const double* Input2, double* Result, int n) {
  _ChkPtrRtn_(Input1);
  _ChkPtrRtn_(Input2);
  _ChkPtrRtn_(Result);
  const int64_t size = n;
  for (int64_t i = 0; i < size; ++i)
    for (int64_t j = 0; j < size; ++j) {
      double& cell = Result[i * size + j];
      cell = 0;
      for (int64_t k = 0; k < size; ++k) cell += Input1[i * size + k] * Input2[k * size + j];
    }
  return S_OK;
}

HRESULT MatrixMultiply(double* Input1, double* Input2, double* Result, int n) {
  return MatrixMultiply(static_cast<const double*>(Input1), static_cast<const double*>(Input2), Result, n);
}

// Gauss-Jordan elimination on a copy W, with the same row steps applied to an identity in out.
// Each input cell is read before out is written, so in and out may be one array; after E_FAIL out
// holds half-reduced rows.
HRESULT InverseMatrix(const double* in, double* out) {
  _ChkPtrRtn_(in);
  _ChkPtrRtn_(out);
  constexpr double kTiny = 1e-7;
  double W[3][3];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      W[r][c] = in[r * 3 + c];
      out[r * 3 + c] = r == c ? 1.0 : 0.0;
    }
  auto O = [out](int r, int c) -> double& { return out[r * 3 + c]; };
  for (int c = 0; c < 3; ++c) {
    if (std::fabs(W[c][c]) < kTiny) {
      int j = c;
      while (j < 3 && std::fabs(W[j][c]) < kTiny) ++j;
      // No row from c down has a usable pivot, so the matrix counts as singular.
      if (j == 3) return E_FAIL;
      for (int k = 0; k < 3; ++k) {
        std::swap(W[j][k], W[c][k]);
        std::swap(O(j, k), O(c, k));
      }
    }
    const double scale = 1.0 / W[c][c];
    for (int k = c; k < 3; ++k) W[c][k] *= scale;
    for (int k = 0; k < 3; ++k) O(c, k) *= scale;
    for (int r = 0; r < 3; ++r) {
      if (r == c) continue;
      const double l = W[r][c] / W[c][c];
      for (int k = c; k < 3; ++k) W[r][k] -= l * W[c][k];
      for (int k = 0; k < 3; ++k) O(r, k) -= l * O(c, k);
    }
  }
  return S_OK;
}
