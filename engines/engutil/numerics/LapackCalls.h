// LAPACK's single-precision singular value decomposition and least-squares
// solver, and its double-precision square solver, on column-major arrays;
// its symmetric inverse and Cholesky solver on row-major arrays; the
// homography fit's linear system from point pairs and its null vector.
#pragma once

#include <cstdint>

#include "engutil/numerics/tqMatrix.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

// a = u diag(s) vt for the m x n matrix a (leading dimension m; overwritten):
// s receives the min(m, n) singular values in descending order, u the m x m
// left singular vectors (leading dimension m), vt the transposed n x n right
// ones (leading dimension n). Nothing is reported; when the decomposition
// fails or its workspace cannot be had, s, u and vt are left all 0. A size
// below 1 changes nothing (LAPACK would refuse it by ending the process).
// A null u asks for no left vectors (s and vt as with them, within
// rounding), which spares the m x m block when m is large.
void clapackSVD(float* a, int m, int n, float* s, float* u, float* vt);

// Least-squares x (n values) of a x = b for the m x n matrix a and m values
// of b, m >= n expected. a and b are overwritten and both have leading
// dimension max(1, m, n), so b holds max(m, n) floats. True with x filled
// when LAPACK succeeds; false, x untouched, otherwise, and for a negative
// size, which is not handed to LAPACK.
bool clapackSolveOverDeterminedSystem(float* a, int m, int n, float* b, float* x);
// The same on the top-left m x n block of a and the first m entries of b's
// first column, which stay as they were; the solution goes to x(i, 0),
// i < n. False at once when m < n, and when a, b or x is smaller than that.
bool clapackSolveOverDeterminedSystem(TqMatrix<float>& a, int m, int n, TqMatrix<float>& b,
                                      TqMatrix<float>& x);

// x (n values) of a x = b for the n x n matrix a (leading dimension n;
// overwritten by its LU factors), by LU decomposition with partial
// pivoting. True with x filled; false, x untouched, for a null pointer, n
// outside 1 .. 64, a singular matrix or a solution that is not finite.
bool clapackSolveSquareSystem(double* a, int n, const double* b, double* x);

// The inverse of the symmetric n x n matrix a (row-major; its upper triangle
// and diagonal are read) by Bunch-Kaufman factorisation on a copy. True with
// the inverse in the lower triangle and diagonal of a, the strict upper
// triangle left as it was; false, a untouched, when LAPACK finds the matrix
// singular, for a null pointer or n below 1. The copy and its workspace
// come from new[] (std::bad_alloc when they cannot be had).
bool clapackInvertSymmetric(double* a, int n);
// x (n values) of a x = b for the symmetric positive definite n x n matrix
// a (row-major; its lower triangle is read and overwritten by the Cholesky
// factor). True with x filled; false when a is not positive definite (x then
// holds b), for a null pointer or n below 1.
bool clapackCholeskySolve(double* a, const double* b, double* x, int n);

// One point pair of a homography fit: (x1, y1) in the first picture and
// (x2, y2), where it lies in the second.
struct HomographyPair {
  float x1, y1, x2, y2;
};

// The direct linear transform's 2n x 9 system of n point pairs, column-major
// with leading dimension 2n (a holds 18 n floats); pair(j), j from 0 to
// n - 1, gives pair j, whose rows 2j and 2j + 1 are
//   (-x1, -y1, -1, 0, 0, 0, x1 x2, y1 x2, x2)
//   (0, 0, 0, -x1, -y1, -1, x1 y2, y1 y2, y2),
// so that the row-major homography H with (x2, y2, 1) ~ H (x1, y1, 1) is
// the system's null vector. Nothing for n below 1.
template <typename PairAt>
void MakeHomographySystem(int n, float* a, PairAt&& pair) {
  const int64_t rows = 2 * int64_t(n);
  for (int64_t j = 0; j < n; ++j) {
    const HomographyPair p = pair(j);
    const float even[9] = {-p.x1, -p.y1, -1, 0, 0, 0, p.x1 * p.x2, p.y1 * p.x2, p.x2};
    const float odd[9] = {0, 0, 0, -p.x1, -p.y1, -1, p.x1 * p.y2, p.y1 * p.y2, p.y2};
    for (int64_t c = 0; c < 9; ++c) {
      a[2 * j + rows * c] = even[c];
      a[2 * j + 1 + rows * c] = odd[c];
    }
  }
}

// The homography up to scale from a system MakeHomographySystem made for n
// pairs: a is decomposed as by clapackSVD (a overwritten; s 9 floats, vt 81,
// u 2n x 2n or null for no left vectors) and v (9 floats) receives the
// right singular vector of the smallest singular value, V^T's last row,
// as it stands: the caller scales it by its own rule and decides what a
// last entry of 0 or one not finite (a degenerate set of pairs) means. Four
// pairs without u take the steps LAPACK's driver takes for an 8 x 9 matrix
// without its queries and checks on every call (the same bits), unless the
// driver would scale the matrix first. A failed decomposition gives v all
// 0; so does n below 1, with nothing else written.
void clapackHomographyVector(float* a, int n, float* s, float* u, float* vt, float* v);

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
