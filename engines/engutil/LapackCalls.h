// LAPACK's single-precision singular value decomposition and least-squares
// solver, and its double-precision square solver, on column-major arrays;
// its symmetric inverse and Cholesky solver on row-major arrays.
#pragma once

#include "engutil/tqMatrix.h"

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

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
