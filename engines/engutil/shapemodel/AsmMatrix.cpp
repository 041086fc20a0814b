/*
 * Does the arithmetic on the model's row-major matrices, where element (r, c) sits at r * ncols +
 * c; that product is taken in 64 bits so that large counts do not overflow an int. The matrix
 * operations check what they are given and then write into storage the caller has already made.
 * xAx and Sparse_xAx work out the same quadratic form from a dense and a sparse symmetric matrix,
 * and the profile search picks between them for its distances. Nothing is kept between calls.
 */
#include "engutil/shapemodel/AsmMatrix.h"

#include <cmath>
#include <cstdio>
#include <utility>

namespace engutil {
inline namespace VX_ENGUTIL_NS {

namespace {

bool Usable(const TqMat* m) { return m != nullptr && m->data != nullptr; }

int64_t Count(const TqMat* m) { return static_cast<int64_t>(m->nrows) * m->ncols; }

bool SameSize(const TqMat* a, const TqMat* b) {
  return a->nrows == b->nrows && a->ncols == b->ncols;
}

}  // namespace

double tqmSet(TqMat* mat, int r, int c, double value) {
  if (mat != nullptr) mat->data[static_cast<int64_t>(r) * mat->ncols + c] = value;
  return value;
}

double tqmGet(const TqMat* mat, int r, int c) {
  return mat != nullptr ? mat->data[static_cast<int64_t>(r) * mat->ncols + c] : 0.0;
}

void tqmMul(const TqMat* a, const TqMat* b, TqMat* c) {
  // C may not share a record with an input, because its elements are written while later sums
  // still read A and B.
  if (!Usable(a) || !Usable(b) || !Usable(c) || c == a || c == b) return;
  // For example, a 2 x 3 A times a 3 x 1 B needs a C that is already 2 x 1; any other C is left
  // untouched.
  if (a->ncols != b->nrows || a->nrows != c->nrows || b->ncols != c->ncols) return;
  const int n = a->ncols;
  for (int r = 0; r < c->nrows; ++r) {
    const double* rowA = a->data + static_cast<int64_t>(r) * n;
    for (int col = 0; col < c->ncols; ++col) {
      double sum = 0;
      for (int k = 0; k < n; ++k) sum += rowA[k] * b->data[static_cast<int64_t>(k) * b->ncols + col];
      c->data[static_cast<int64_t>(r) * c->ncols + col] = sum;
    }
  }
}

void tqmCopy(const TqMat* a, TqMat* b) {
  if (!Usable(a) || !Usable(b) || !SameSize(a, b) || a == b) return;
  const int64_t n = Count(a);
  for (int64_t i = 0; i < n; ++i) b->data[i] = a->data[i];
}

void tqmSub(const TqMat* a, const TqMat* b, TqMat* c) {
  if (!Usable(a) || !Usable(b) || !Usable(c) || !SameSize(a, b) || !SameSize(a, c)) return;
  const int64_t n = Count(a);
  if (n <= 0) return;
  for (int64_t i = 0; i < n; ++i) c->data[i] = a->data[i] - b->data[i];
}

void tqmScale(const TqMat* a, TqMat* b, double factor) {
  if (!Usable(a) || !Usable(b) || !SameSize(a, b)) return;
  const int64_t n = Count(a);
  if (n <= 0) return;
  for (int64_t i = 0; i < n; ++i) b->data[i] = factor * a->data[i];
}

void tqZero(TqMat* a) {
  if (!Usable(a)) return;
  const int64_t n = Count(a);
  for (int64_t i = 0; i < n; ++i) a->data[i] = 0;
}

void tqmTranspose(const TqMat* a, TqMat* b) {
  if (!Usable(a) || !Usable(b) || a == b) return;
  // The counts must be set before the loops, which use them both as bounds and as B's row stride.
  // A 2 x 3 A makes B 3 x 2, and B's element (1, 0) at index 2 comes from A's index 1.
  b->nrows = a->ncols;
  b->ncols = a->nrows;
  for (int i = 0; i < b->nrows; ++i) {
    for (int j = 0; j < b->ncols; ++j) {
      b->data[static_cast<int64_t>(i) * b->ncols + j] = a->data[static_cast<int64_t>(j) * a->ncols + i];
    }
  }
}

// Worked example: rows (0, 2) and (4, 0) with b = (6, 8) swap to (4, 0) and (0, 2) with (8, 6),
// and back substitution gives x = (2, 3).
void tqSolve(const TqMat* a, const TqMat* b, TqMat* x, int /*unused*/) {
  if (!Usable(a) || !Usable(b) || !Usable(x)) return;
  const int n = a->nrows;
  if (a->ncols != n || b->nrows != n || b->ncols != 1 || x->nrows != n || x->ncols != 1) return;
  double* m = a->data;  // the record is constant, its elements are the scratch
  auto at = [m, n](int r, int c) -> double& { return m[static_cast<int64_t>(r) * n + c]; };
  double* v = x->data;
  auto zero = [v, n] {
    for (int i = 0; i < n; ++i) v[i] = 0;
  };
  // The right-hand side is eliminated in place in x, so b is only read.
  for (int i = 0; i < n; ++i) v[i] = b->data[i];
  double det = 1;
  for (int i = 0; i < n; ++i) {
    int pivot = i;
    double largest = std::fabs(at(i, i));
    for (int r = i + 1; r < n; ++r) {
      if (std::fabs(at(r, i)) > largest) {
        largest = std::fabs(at(r, i));
        pivot = r;
      }
    }
    // A NaN column fails this test as well and gives zeros.
    if (!(largest >= 1e-10)) {
      zero();
      return;
    }
    if (pivot != i) {
      // Columns left of i are skipped: in these rows they hold eliminated leftovers that no later
      // step reads.
      for (int j = i; j < n; ++j) std::swap(at(i, j), at(pivot, j));
      std::swap(v[i], v[pivot]);
      det = -det;
    }
    const double h = at(i, i);
    // The pivot's place keeps its reciprocal, so that back substitution multiplies instead of
    // dividing; h still holds the pivot for the determinant.
    at(i, i) = 1 / h;
    for (int r = i + 1; r < n; ++r) {
      const double f = -at(r, i) * (1 / h);
      for (int j = i + 1; j < n; ++j) at(r, j) += f * at(i, j);
      v[r] += f * v[i];
    }
    det *= h;
  }
  // Pivots that each pass the test above can still multiply to almost nothing: two of 1e-6 give
  // 1e-12, and x becomes 0.
  if (std::fabs(det) < 1e-10) {
    zero();
    return;
  }
  // From the last row up, v[j] for j > i is already a solved unknown, while v[i] is still a
  // right-hand side.
  for (int i = n - 1; i >= 0; --i) {
    double sum = v[i];
    for (int j = i + 1; j < n; ++j) sum -= at(i, j) * v[j];
    v[i] = sum * at(i, i);
  }
}

void MatrixInverse3x3(double* d, const double* s) {
  if (d == nullptr || s == nullptr) return;
  const double det = s[0] * (s[4] * s[8] - s[5] * s[7]) - s[1] * (s[3] * s[8] - s[5] * s[6]) +
                     s[2] * (s[3] * s[7] - s[4] * s[6]);
  if (det == 0) {
    for (int i = 0; i < 9; ++i) d[i] = 0;
    return;
  }
  const double k = 1 / det;
  // Computed in full before writing, so that dst may be src.
  const double out[9] = {
      (s[4] * s[8] - s[5] * s[7]) * k, -(s[1] * s[8] - s[7] * s[2]) * k, (s[1] * s[5] - s[4] * s[2]) * k,
      -(s[3] * s[8] - s[6] * s[5]) * k, (s[0] * s[8] - s[6] * s[2]) * k, -(s[0] * s[5] - s[3] * s[2]) * k,
      (s[3] * s[7] - s[6] * s[4]) * k, -(s[0] * s[7] - s[6] * s[1]) * k, (s[0] * s[4] - s[3] * s[1]) * k,
  };
  for (int i = 0; i < 9; ++i) d[i] = out[i];
}

void MatrixInverse(double* dst, const double* src, int /*size*/) { MatrixInverse3x3(dst, src); }

double xAx(const double* x, int n, const TqMat* a) {
  // A may be larger than n x n; its leading n x n block is then used, with rows still stepped by
  // ncols.
  if (n <= 0 || !Usable(a) || x == nullptr || a->nrows < n || a->ncols < n) return 0;
  double diag = 0;
  double off = 0;
  for (int i = 0; i < n; ++i) {
    const double* row = a->data + static_cast<int64_t>(i) * a->ncols;
    diag += x[i] * x[i] * row[i];
    // Each pair above the diagonal is visited once and doubled at the end. For x = (1, 2) and A =
    // (3, 1; 1, 5), diag is 23, off is 2 and the result is 27.
    for (int j = i + 1; j < n; ++j) off += x[i] * x[j] * row[j];
  }
  return diag + 2 * off;
}

double Sparse_xAx(const double* x, int n, const tSparseMat& s) {
  if (n <= 0 || x == nullptr) return 0;
  const int64_t size = static_cast<int64_t>(s.size());
  double diag = 0;
  // The diagonal is found by position alone, its iRow and iCol are not consulted: element i + 1
  // belongs to x[i], so for n = 2 the pairs start at element 3.
  for (int64_t i = 0; i < n && i + 1 < size; ++i) diag += x[i] * x[i] * static_cast<double>(s[i + 1].Val);
  double off = 0;
  for (int64_t e = static_cast<int64_t>(n) + 1; e < size; ++e) {
    const tSparseElem& el = s[e];
    if (el.iRow < 0 || el.iRow >= n || el.iCol < 0 || el.iCol >= n) continue;
    off += x[el.iRow] * x[el.iCol] * static_cast<double>(el.Val);
  }
  return diag + 2 * off;
}

int iRound(double v) {
  // The cast truncates toward zero, so the half is added on the value's own side: 2.5 gives 3 and
  // -2.5 gives -3. The value must fit an int.
  return v < 0 ? static_cast<int>(v - 0.5) : static_cast<int>(v + 0.5);
}

bool fEqual(double a, double b, double tolerance) {
  return !std::isnan(a) && !std::isnan(b) && std::fabs(a - b) < tolerance;
}

// Row counts that differ are a model inconsistency. The message is the
// fatal one, without a newline, but the answer is false instead of the end
// of the process: the library must not end its host, whose callers refuse
// the shape on false.
bool CheckSameNbrRows(const TqMat* a, const TqMat* b, const char* name) {
  // A null matrix is refused without a message, since there are no counts to print.
  if (a == nullptr || b == nullptr) return false;
  if (a->nrows == b->nrows) return true;
  std::fprintf(stderr, "%s matrices have different number of rows %dx%d %dx%d", name != nullptr ? name : "",
               a->nrows, a->ncols, b->nrows, b->ncols);
  return false;
}

void PointNormalize(QvPoint2D64d& p) {
  const double len = std::sqrt(p.x * p.x + p.y * p.y);
  if (len == 0) return;
  p.x /= len;
  p.y /= len;
}

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
