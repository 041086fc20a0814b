// The single-precision singular value decomposition of the version-5 merge
// (the frame aligner's homographies), over LAPACK's sgesvd_, with the two
// storage-order copies it uses.
#pragma once

#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

// How an m x n matrix is laid out: row by row (element (r, c) at r n + c) or
// column by column (at c m + r, LAPACK's order).
enum MKLMatrixMajor : int {
  MKLRowMajor = 0,
  MKLColumnMajor = 1,
};

// a = u diag(s) vt: s receives the min(m, n) singular values in descending
// order, u the m x m left factor and vt the n x n transposed right factor,
// both in the order `major` names. Returns LAPACK's status (0 success,
// negative: argument -status is illegal, positive: no convergence). The
// column-major form destroys a, the row-major one works on a copy. Any
// other major value does nothing and returns 0. A negative size is
// answered with LAPACK's status (-3 for m, -4 for n) without calling it; an
// empty matrix returns 0 and touches nothing. std::bad_alloc passes, with
// the buffers of the call freed.
int MKLSolveSVD(MKLMatrixMajor major, float* a, int m, int n, float* s, float* u, float* vt);
// The column-major form.
int MKLSolveSVD(float* a, int m, int n, float* s, float* u, float* vt);

// dst[r + c rows] = src[r cols + c]; nothing when rows or cols is below 1.
void RowMajorToColumnMajor(const float* src, float* dst, int rows, int cols);
// dst[r cols + c] = src[r + c rows]; the same guard.
void ColumnMajorToRowMajor(const float* src, float* dst, int rows, int cols);

}  // namespace VX_PHOTO_NS
}  // namespace photo
