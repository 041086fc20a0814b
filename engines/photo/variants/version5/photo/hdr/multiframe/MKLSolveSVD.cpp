/*
 * Runs LAPACK's full decomposition in place on column-major input, and wraps it in transposing
 * copies for row-major input. The row-major path decomposes a scratch copy and then turns both
 * factors back to row order. The singular values have no layout, so LAPACK writes them straight
 * into the caller's array.
 */
#include "photo/variants/version5/photo/hdr/multiframe/MKLSolveSVD.h"

#include <cstddef>

#include "engutil/numerics/lapack.h"
#include "engutil/numerics/tqMatrix.h"

namespace photo {
inline namespace VX_PHOTO_NS {
namespace {

// A workspace query, then the decomposition with the size it named.
int ColumnMajorSVD(float* a, int m, int n, float* s, float* u, float* vt) {
  // LAPACK's error handler ends the process on an argument it refuses;
  // these are its own answers, and an empty matrix has nothing to give.
  if (m < 0) return -3;
  if (n < 0) return -4;
  if (m == 0 || n == 0) return 0;
  // LAPACK reads only the first letter; 'A' asks for the complete square factors, so u needs m * m
  // floats and vt n * n even when m and n differ.
  static const char kAll[] = "All";
  const int lda = m, ldu = m, ldvt = n;
  int info = 0, lwork = -1;
  float optimal = 0.0f;
  // With lwork at -1 this call only stores the best workspace size in optimal; the matrix is not
  // yet decomposed.
  sgesvd_(kAll, kAll, &m, &n, a, &lda, s, u, &ldu, vt, &ldvt, &optimal, &lwork, &info, 1, 1);
  if (info != 0) return info;
  lwork = static_cast<int>(optimal);
  if (lwork < 1) lwork = 1;
  engutil::TqAutoPtr<float> work(new float[size_t(lwork)]);
  sgesvd_(kAll, kAll, &m, &n, a, &lda, s, u, &ldu, vt, &ldvt, work, &lwork, &info, 1, 1);
  return info;
}

}  // namespace

// For 2 x 3, element (0, 1) goes from src[1] to dst[2]. The buffers must not overlap, since dst is
// written while src is still being read.
void RowMajorToColumnMajor(const float* src, float* dst, int rows, int cols) {
  if (rows < 1 || cols < 1) return;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) dst[size_t(r) + size_t(c) * size_t(rows)] = src[size_t(r) * size_t(cols) + size_t(c)];
}

void ColumnMajorToRowMajor(const float* src, float* dst, int rows, int cols) {
  if (rows < 1 || cols < 1) return;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) dst[size_t(r) * size_t(cols) + size_t(c)] = src[size_t(r) + size_t(c) * size_t(rows)];
}

int MKLSolveSVD(float* a, int m, int n, float* s, float* u, float* vt) {
  return ColumnMajorSVD(a, m, n, s, u, vt);
}

int MKLSolveSVD(MKLMatrixMajor major, float* a, int m, int n, float* s, float* u, float* vt) {
  if (major == MKLColumnMajor) return ColumnMajorSVD(a, m, n, s, u, vt);
  if (major != MKLRowMajor) return 0;
  // Checked before the casts to size_t, where a negative size would become a huge allocation.
  if (m < 0) return -3;
  if (n < 0) return -4;
  if (m == 0 || n == 0) return 0;
  const size_t rows = size_t(m), cols = size_t(n);
  engutil::TqAutoPtr<float> columns(new float[rows * cols]);
  engutil::TqAutoPtr<float> left(new float[rows * rows]);
  engutil::TqAutoPtr<float> right(new float[cols * cols]);
  RowMajorToColumnMajor(a, columns, m, n);
  const int info = ColumnMajorSVD(columns, m, n, s, left, right);
  ColumnMajorToRowMajor(left, u, m, m);
  ColumnMajorToRowMajor(right, vt, n, n);
  return info;
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
