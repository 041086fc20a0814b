#include "engutil/numerics/LapackCalls.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>

#include "engutil/numerics/lapack.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {
namespace {

// The workspace a query returned, or null.
float* Workspace(float optimal) {
  const int length = std::max(1, static_cast<int>(optimal));
  return new (std::nothrow) float[size_t(length)];
}

// The workspace of the last decomposition's shape, kept by each thread:
// the panorama's homography fits ask for thousands of 8 x 9 decompositions
// a pair, and each one queried and allocated it afresh. The same shape
// gets the same workspace length, so the results do not change.
struct SvdWorkspace {
  int m = 0, n = 0;
  char jobu = 0;
  int length = 0;
  std::unique_ptr<float[]> work;
};
thread_local SvdWorkspace t_svdWorkspace;

// The singular values and V^T of the 8 x 9 system `a` (column-major, left
// destroyed) by the steps sgesvd_ takes for this shape when only V^T is
// asked for: bidiagonal reduction, the right reflectors, bidiagonal QR,
// each by the unblocked routine its driver runs at this size. The
// same library routines on the same numbers, so the same bits, without the
// driver's workspace queries, norm and range checks on every call. False,
// with `a` untouched, where the driver would first scale the matrix (its
// largest entry outside [sqrt(FLT_MIN) / FLT_EPSILON, the inverse], kept
// well inside here, or not a number): the caller goes through the driver.
bool DecomposeFourPairSystem(float* a, float* s, float* vt) {
  constexpr int m = 8, n = 9;
  float largest = 0.0f;
  for (int i = 0; i < m * n; ++i) {
    const float v = std::fabs(a[i]);
    if (!(v <= FLT_MAX)) return false;
    largest = std::max(largest, v);
  }
  const float small = std::sqrt(FLT_MIN) / FLT_EPSILON;
  if (!(largest > 2.0f * small && largest < 0.5f / small)) return false;
  // E, the two reflector sets and the routines' own workspace.
  constexpr int kSpace = 64;
  float work[3 * m + kSpace];
  float* e = work;
  float* tauq = work + m;
  float* taup = work + 2 * m;
  float* rest = work + 3 * m;
  const int none = 0, one = 1;
  int info = 0;
  // For this size both drivers take their unblocked routine on the whole
  // matrix (their block size, 32, is not below the 8 reflectors): the same
  // steps without the size queries.
  sgebd2_(&m, &n, a, &m, s, e, tauq, taup, rest, &info);
  if (info == 0) {
    slacpy_("U", &m, &n, a, &m, vt, &n, 1);
    sorgl2_(&n, &n, &m, vt, &n, taup, rest, &info);
  }
  float unused = 0.0f;
  if (info == 0) sbdsqr_("L", &m, &n, &none, &none, s, e, vt, &n, &unused, &one, &unused, &one, rest, &info, 1);
  if (info != 0) {
    // As the driver's failure reads: no singular values or vectors.
    std::fill_n(s, m, 0.0f);
    std::fill_n(vt, n * n, 0.0f);
  }
  return true;
}

}  // namespace

void clapackSVD(float* a, int m, int n, float* s, float* u, float* vt) {
  // LAPACK's error handler ends the process on arguments it refuses.
  if (m < 1 || n < 1) return;
  const char job = 'A', jobu = u ? 'A' : 'N';
  const int lda = m, ldu = u ? m : 1, ldvt = n;
  int info = 0;
  float none = 0;
  float* left = u ? u : &none;
  SvdWorkspace& space = t_svdWorkspace;
  if (space.m != m || space.n != n || space.jobu != jobu || !space.work) {
    space.m = space.n = space.length = 0;
    space.work.reset();
    int query = -1;
    float optimal = 0;
    sgesvd_(&jobu, &job, &m, &n, a, &lda, s, left, &ldu, vt, &ldvt, &optimal, &query, &info, 1, 1);
    if (info == 0) space.work.reset(Workspace(optimal));
    if (space.work) {
      space.m = m;
      space.n = n;
      space.jobu = jobu;
      space.length = std::max(1, static_cast<int>(optimal));
    }
  }
  if (space.work) {
    int lwork = space.length;
    sgesvd_(&jobu, &job, &m, &n, a, &lda, s, left, &ldu, vt, &ldvt, space.work.get(), &lwork, &info, 1, 1);
    if (info == 0) return;
  }
  // A failed decomposition leaves no stale or half-written vectors behind.
  std::fill_n(s, std::min(m, n), 0.0f);
  if (u) std::fill_n(u, size_t(m) * size_t(m), 0.0f);
  std::fill_n(vt, size_t(n) * size_t(n), 0.0f);
}

bool clapackSolveOverDeterminedSystem(float* a, int m, int n, float* b, float* x) {
  // LAPACK's error handler ends the process on a negative size.
  if (m < 0 || n < 0) return false;
  const char trans = 'N';
  const int nrhs = 1, lda = std::max({1, m, n}), ldb = lda;
  int info = 0, lwork = -1;
  float optimal = 0;
  sgels_(&trans, &m, &n, &nrhs, a, &lda, b, &ldb, &optimal, &lwork, &info, 1);
  // A query LAPACK refused gives no workspace size to allocate.
  if (info != 0) return false;
  TqAutoPtr<float> work(Workspace(optimal));
  if (!work) return false;
  lwork = std::max(1, static_cast<int>(optimal));
  sgels_(&trans, &m, &n, &nrhs, a, &lda, b, &ldb, work, &lwork, &info, 1);
  if (info != 0) return false;
  if (n > 0) std::memcpy(x, b, sizeof(float) * size_t(n));
  return true;
}

bool clapackSolveOverDeterminedSystem(TqMatrix<float>& a, int m, int n, TqMatrix<float>& b,
                                      TqMatrix<float>& x) {
  if (m < n) return false;
  // Blocks smaller than m x n (or without elements) would be read and
  // written past their ends.
  if (n < 0 || a.m_nRows < m || a.m_nCols < n || b.m_nRows < m || b.m_nCols < 1 || x.m_nRows < n ||
      x.m_nCols < 1 || !a.m_pData || !b.m_pData || !x.m_pData)
    return false;
  const size_t rows = size_t(std::max(1, m));
  TqAutoPtr<float> columns(new (std::nothrow) float[rows * size_t(std::max(1, n))]);
  TqAutoPtr<float> rhs(new (std::nothrow) float[rows]);
  TqAutoPtr<float> solution(new (std::nothrow) float[size_t(std::max(1, n))]);
  if (!columns || !rhs || !solution) return false;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < m; ++j) columns[size_t(i) * size_t(m) + size_t(j)] = a(j, i);
  for (int j = 0; j < m; ++j) rhs[j] = b(j, 0);
  if (!clapackSolveOverDeterminedSystem(columns, m, n, rhs, solution)) return false;
  for (int i = 0; i < n; ++i) x(i, 0) = solution[i];
  return true;
}

bool clapackSolveSquareSystem(double* a, int n, const double* b, double* x) {
  if (!a || !b || !x || n < 1 || n > 64) return false;
  int pivots[64];
  double solution[64];
  std::copy(b, b + n, solution);
  const int nrhs = 1;
  int info = 0;
  dgesv_(&n, &nrhs, a, &n, pivots, solution, &n, &info);
  if (info != 0) return false;
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(solution[i])) return false;
  std::copy(solution, solution + n, x);
  return true;
}

bool clapackInvertSymmetric(double* a, int n) {
  if (!a || n < 1) return false;
  // Column-major 'L' on row-major data is the row-major upper triangle.
  const char uplo = 'L';
  const size_t count = size_t(n) * size_t(n);
  TqAutoPtr<double> copy(new double[count]);
  std::copy(a, a + count, copy.get());
  TqAutoPtr<int> pivots(new int[size_t(n)]);
  int info = 0, lwork = -1;
  double optimal = 0;
  dsytrf_(&uplo, &n, copy, &n, pivots, &optimal, &lwork, &info, 1);
  // The workspace: whole multiples of n, at least n.
  const int blocks = static_cast<int>(optimal) / n;
  lwork = std::max(n, n * (blocks == -1 ? 1 : blocks));
  TqAutoPtr<double> work(new double[size_t(lwork)]);
  dsytrf_(&uplo, &n, copy, &n, pivots, work, &lwork, &info, 1);
  if (info != 0) return false;
  dsytri_(&uplo, &n, copy, &n, pivots, work, &info, 1);
  if (info != 0) return false;
  // The inverse sits in the copy's row-major upper triangle.
  for (int r = 0; r < n; ++r)
    for (int c = 0; c <= r; ++c) a[size_t(r) * n + c] = copy[size_t(c) * n + r];
  return true;
}

bool clapackCholeskySolve(double* a, const double* b, double* x, int n) {
  if (!a || !b || !x || n < 1) return false;
  std::copy(b, b + n, x);
  // Column-major 'U' on row-major data is the row-major lower triangle.
  const char uplo = 'U';
  const int nrhs = 1;
  int info = 0;
  dpotrf_(&uplo, &n, a, &n, &info, 1);
  if (info != 0) return false;
  dpotrs_(&uplo, &n, &nrhs, a, &n, x, &n, &info, 1);
  return info == 0;
}

void clapackHomographyVector(float* a, int n, float* s, float* u, float* vt, float* v) {
  if (n < 1) {
    std::fill_n(v, 9, 0.0f);
    return;
  }
  if (n != 4 || u || !DecomposeFourPairSystem(a, s, vt)) clapackSVD(a, 2 * n, 9, s, u, vt);
  for (int c = 0; c < 9; ++c) v[c] = vt[8 + 9 * c];
}

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
