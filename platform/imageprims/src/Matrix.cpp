/*
 * Inverts a small square float matrix by Gauss-Jordan elimination with partial pivoting. The
 * source is copied through its byte strides into the caller's buffer, which must hold n * n
 * floats, and is reduced there. The result is written out after the last check, when the source is
 * no longer read, so the two may share memory.
 */
#include <cmath>
#include <cstddef>
#include <utility>

#include "platform/ImagePrimitives.h"

namespace {

// Both strides count bytes: a packed 3 x 3 matrix has 12 from row to row and 4 within a row.
const Ipp32f* At(const Ipp32f* base, int i, int j, int stride1, int stride2) {
  return reinterpret_cast<const Ipp32f*>(reinterpret_cast<const char*>(base) + ptrdiff_t(i) * stride1 +
                                         ptrdiff_t(j) * stride2);
}

}  // namespace

extern "C" IppStatus ippmInvert_m_32f(const Ipp32f* pSrc, int srcStride1, int srcStride2, Ipp32f* pBuffer,
                                      Ipp32f* pDst, int dstStride1, int dstStride2, int widthHeight) {
  if (!pSrc || !pBuffer || !pDst) return ippStsNullPtrErr;
  if (widthHeight < 1) return ippStsSizeErr;
  const int n = widthHeight;
  constexpr int kMaxLocal = 16;
  if (n > kMaxLocal) return ippStsSizeErr;
  // a (n x n, row-major) is reduced to the identity while inverse, started
  // as the identity, takes the same row operations.
  Ipp32f* a = pBuffer;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) a[size_t(i) * n + j] = *At(pSrc, i, j, srcStride1, srcStride2);
  // The inverse is built in a local array, so that pDst stays untouched on
  // failure.
  Ipp32f inverse[kMaxLocal * kMaxLocal];
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) inverse[i * n + j] = i == j ? 1.0f : 0.0f;
  for (int col = 0; col < n; ++col) {
    int pivot = col;
    for (int r = col + 1; r < n; ++r)
      if (std::fabs(a[size_t(r) * n + col]) > std::fabs(a[size_t(pivot) * n + col])) pivot = r;
    const Ipp32f p = a[size_t(pivot) * n + col];
    if (p == 0.0f || !std::isfinite(p)) return ippStsSingularErr;
    // For rows (0, 2) and (4, 0), column 0 takes p = 4 from row 1; after the swap the inverse ends
    // as (0, 0.25) and (0.5, 0).
    if (pivot != col)
      for (int j = 0; j < n; ++j) {
        std::swap(a[size_t(pivot) * n + j], a[size_t(col) * n + j]);
        std::swap(inverse[pivot * n + j], inverse[col * n + j]);
      }
    const Ipp32f scale = 1.0f / p;
    for (int j = 0; j < n; ++j) {
      a[size_t(col) * n + j] *= scale;
      inverse[col * n + j] *= scale;
    }
    for (int r = 0; r < n; ++r) {
      if (r == col) continue;
      // Copied first, because the loop below overwrites this element at j = col.
      const Ipp32f f = a[size_t(r) * n + col];
      if (f == 0.0f) continue;
      for (int j = 0; j < n; ++j) {
        a[size_t(r) * n + j] -= f * a[size_t(col) * n + j];
        inverse[r * n + j] -= f * inverse[col * n + j];
      }
    }
  }
  // A tiny nonzero pivot passes the test above, yet its reciprocal or later products can overflow.
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(inverse[i * n + i])) return ippStsSingularErr;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      *const_cast<Ipp32f*>(At(pDst, i, j, dstStride1, dstStride2)) = inverse[i * n + j];
  return ippStsNoErr;
}
