// Operations on the model's matrices and on sparse symmetric matrices, and
// the scalar helpers of the search.
//
// Rule of every matrix operation: arguments that do not fit (a null matrix,
// a null element array, sizes that do not match) make it do nothing and
// report nothing, leaving its output as it was. None allocates; the caller
// makes every result with its size, and only tqmTranspose rewrites its
// output's counts.
#pragma once

#include <cstdint>

#include "engutil/shapemodel/AsmRecords.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

// Element (r, c) := value, returned; no bounds check (the caller keeps r and
// c inside). A null matrix writes nothing.
double tqmSet(TqMat* mat, int r, int c, double value);
// Element (r, c), or 0 for a null matrix; no bounds check.
double tqmGet(const TqMat* mat, int r, int c);
// C := A B; C must be neither A nor B.
void tqmMul(const TqMat* a, const TqMat* b, TqMat* c);
void tqmCopy(const TqMat* a, TqMat* b);
// C := A - B; C may be A or B.
void tqmSub(const TqMat* a, const TqMat* b, TqMat* c);
// B := factor A; B may be A.
void tqmScale(const TqMat* a, TqMat* b, double factor);
void tqZero(TqMat* a);
// B gets A's counts swapped and A's transpose; B's array must already hold
// A's element count. Nothing when A and B are the same matrix.
void tqmTranspose(const TqMat* a, TqMat* b);
// Solves A x = b by elimination with partial pivoting in A's own storage
// (A is left eliminated: pass a scratch copy). A pivot or determinant below
// 1e-10 in magnitude gives x = 0. `unused` is not read.
void tqSolve(const TqMat* a, const TqMat* b, TqMat* x, int unused);

// 3 x 3 row-major inverse by the adjugate; all zeros when the determinant
// is exactly 0. `size` is not read: both always invert 3 x 3. (The float
// overload of MatrixInverse3x3, regaligner/RegFaceCommon.h, gives the
// identity for a zero determinant instead.)
void MatrixInverse(double* dst, const double* src, int size);
void MatrixInverse3x3(double* dst, const double* src);

// x^T A x of a symmetric A from its diagonal and upper triangle; 0 for
// n <= 0 or a null A.
double xAx(const double* x, int n, const TqMat* a);
// x^T S x of the sparse form: element 0 skipped, 1..n the diagonal, the rest
// off-diagonal pairs stored once. Elements past the vector's end are not
// read; an off-diagonal element whose row or column lies outside 0..n-1
// counts nothing.
double Sparse_xAx(const double* x, int n, const tSparseMat& s);

// Nearest integer, halves away from zero.
int iRound(double v);
// Neither is NaN and |a - b| < tolerance.
bool fEqual(double a, double b, double tolerance);
// True when the row counts agree; otherwise writes "<name> matrices have
// different number of rows ..." to standard error and answers false (the
// caller refuses what it was given).
bool CheckSameNbrRows(const TqMat* a, const TqMat* b, const char* name);
// Unit length, unless the length is exactly 0 (a NaN length still divides).
void PointNormalize(QvPoint2D64d& p);

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
