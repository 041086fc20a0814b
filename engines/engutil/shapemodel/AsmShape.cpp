/*
 * Keeps a shape proposed by profile matching close to what the model can produce. Conformance
 * builds the model shape of the current parameters, fits a similarity from it to the proposal, and
 * uses the inverse to bring the proposal into the model frame. There it is projected onto the
 * eigenvectors, bounded, rebuilt and carried back by the same similarity. The parameter vector b
 * is the state that passes from one call to the next, so a caller iterating on a level hands the
 * same b in again.
 */
#include "engutil/shapemodel/AsmShape.h"

#include <cmath>
#include <memory>

#include "engutil/shapemodel/AsmMatrix.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

namespace {

bool RowUsed(const TqMat* shape, int r) {
  const double* p = shape->data + static_cast<int64_t>(r) * shape->ncols;
  return !(p[0] == 0 && p[1] == 0);
}

}  // namespace

bool fPointUsed(const QvPoint2D32f* shape, int iPoint) {
  return !(shape[iPoint].x == 0 && shape[iPoint].y == 0);
}

int nGetNbrUsedPoints(const QvPoint2D32f* shape, int n) {
  int used = 0;
  for (int i = 0; i < n; ++i) used += fPointUsed(shape, i) ? 1 : 0;
  return used;
}

bool AlignShape(double transform[9], TqMat* shape, const TqMat* anchor) {
  if (shape == nullptr || anchor == nullptr || shape->data == nullptr || anchor->data == nullptr) return false;
  // Different row counts: the message, and the shape left as it was (not
  // the end of the process; see CheckSameNbrRows).
  if (!CheckSameNbrRows(shape, anchor, "AlignShape")) return false;
  if (shape->ncols < 2 || anchor->ncols < 2) return false;

  double w = 0, sx = 0, sy = 0, sX = 0, sY = 0, sxx = 0, s1 = 0, s2 = 0;
  for (int r = 0; r < shape->nrows; ++r) {
    // A row missing on either side is left out of every sum, so w counts the shared landmarks.
    if (!RowUsed(shape, r) || !RowUsed(anchor, r)) continue;
    const double* p = shape->data + static_cast<int64_t>(r) * shape->ncols;
    const double* q = anchor->data + static_cast<int64_t>(r) * anchor->ncols;
    const double x = p[0], y = p[1], X = q[0], Y = q[1];
    w += 1;
    sx += x;
    sy += y;
    sX += X;
    sY += Y;
    sxx += x * x + y * y;
    s1 += x * X + y * Y;
    // s1 gathers the dot products and s2 the cross products. A quarter turn taking (1, 0) to (0,
    // 1) adds 0 to s1 and 1 to s2, which drives b and not a.
    s2 += x * Y - y * X;
  }
  // Normal equations of the fit for the unknowns a, b, tx, ty in that order. The rows come from
  // setting the derivatives by tx, ty, a and b to zero.
  double system[16] = {sx, -sy, w, 0,  //
                       sy, sx, 0, w,   //
                       sxx, 0, sx, sy, //
                       0, sxx, -sy, sx};
  double rhs[4] = {sX, sY, s1, s2};
  double sol[4] = {0, 0, 0, 0};
  // These records only wrap the stack arrays, so they must not reach tqmFree.
  const TqMat a{system, 4, 4};
  const TqMat b{rhs, 4, 1};
  TqMat x{sol, 4, 1};
  tqSolve(&a, &b, &x, 0);

  const double t[9] = {sol[0], -sol[1], sol[2], sol[1], sol[0], sol[3], 0, 0, 1};
  for (int i = 0; i < 9; ++i) transform[i] = t[i];
  TransformShape(shape, t);
  return true;
}

void TransformShape(TqMat* shape, const double t[9]) {
  if (shape == nullptr || shape->data == nullptr || shape->ncols < 2) return;
  for (int r = 0; r < shape->nrows; ++r) {
    // Moving an unused row would put it at the translation, and later steps would then take it for
    // a real landmark.
    if (!RowUsed(shape, r)) continue;
    double* p = shape->data + static_cast<int64_t>(r) * shape->ncols;
    // Both coordinates are read first because p[0] is overwritten before p[1] is computed.
    const double x = p[0], y = p[1];
    const double w = t[6] * x + t[7] * y + t[8];
    p[0] = (t[0] * x + t[1] * y + t[2]) / w;
    p[1] = (t[3] * x + t[4] * y + t[5]) / w;
  }
}

void TransformShape(QvPoint2D32f* shape, const double t[9]) {
  for (int i = 0; i < kAsmPointCount; ++i) {
    if (!fPointUsed(shape, i)) continue;
    const double x = shape[i].x, y = shape[i].y;
    const double w = t[6] * x + t[7] * y + t[8];
    shape[i].x = static_cast<float>((t[0] * x + t[1] * y + t[2]) / w);
    shape[i].y = static_cast<float>((t[3] * x + t[4] * y + t[5]) / w);
  }
}

void LimitB(TqMat* b, const TqMat* eigVals, int k, double limit) {
  if (b == nullptr || eigVals == nullptr || b->data == nullptr || eigVals->data == nullptr) return;
  // Column vectors; neither is read or written past its own length.
  const int rows = eigVals->nrows < b->nrows ? eigVals->nrows : b->nrows;
  int i = 0;
  for (; i < k && i < rows; ++i) {
    // With an eigenvalue of 100 and a limit of 1.8 the bound is 18, so 25 becomes 18 and -30
    // becomes -18.
    const double bound = std::sqrt(eigVals->data[i]) * limit;
    double& bi = b->data[i];
    if (bi < -bound) {
      bi = -bound;
    } else if (bi > bound) {
      bi = bound;
    }
  }
  // Continues where the clamp stopped: with k = 20 and 136 rows, entries 20 to 135 become 0. A k
  // of 0 or less clears them all.
  for (; i < rows; ++i) b->data[i] = 0;
}

bool ConformShapeToModel(QvPoint2D32f* result, TqMat* b, const TqMat* suggested, const tAsmModel& model,
                         int level, bool lastIteration) {
  if (result == nullptr || b == nullptr || suggested == nullptr || level < 0 || level >= kAsmLevelCount) {
    return false;
  }
  const tAsmLev& lev = model.AsmLevs[level];
  const TqMat* av = lev.AvShape;
  const TqMat* vecs = model.EigVecs;
  const TqMat* vecsT = model.EigVecsT;
  if (av == nullptr || vecs == nullptr || vecsT == nullptr || lev.EigVals == nullptr || b->data == nullptr ||
      suggested->data == nullptr || av->data == nullptr) {
    return false;
  }
  const int n = suggested->nrows;
  // b needs one row per eigenvector column. AsmLevSearch sizes it by the row count of EigVecs,
  // which fits only when that matrix is square.
  if (n < 1 || n > kAsmPointCount || suggested->ncols != 2 || av->nrows != n || av->ncols != 2 ||
      vecs->nrows != 2 * n || vecs->ncols != b->nrows || b->ncols != 1 || vecsT->nrows != vecs->ncols ||
      vecsT->ncols != vecs->nrows) {
    return false;
  }
  const int k = lastIteration ? lev.EigsUsedFinal : lev.EigsUsed;
  const double limit = lastIteration ? lev.BLimitFinal : lev.BLimit;

  MatHolder x(tqmAlloc(n, 2));
  MatHolder y(tqmAlloc(n, 2));
  MatHolder v(tqmAlloc(2 * n, 1));
  if (!x || !y || !v) return false;

  // The model shape of the current b, then the similarity that carries it
  // onto the suggested shape.
  tqmMul(vecs, b, v.get());
  for (int m = 0; m < n; ++m) {
    x->data[2 * m] = av->data[2 * m] + v->data[2 * m];
    x->data[2 * m + 1] = av->data[2 * m + 1] + v->data[2 * m + 1];
  }
  double t[9];
  // x is moved onto the suggestion as well, but only t is used from here on.
  if (!AlignShape(t, x.get(), suggested)) return false;
  double tInverse[9];
  MatrixInverse(tInverse, t, 3);

  // The suggested shape in the model frame, as a deviation from the mean;
  // its flattened form (x0, y0, x1, ...) is the row-major n x 2 layout.
  tqmCopy(suggested, y.get());
  TransformShape(y.get(), tInverse);
  tqmSub(y.get(), av, y.get());
  for (int i = 0; i < 2 * n; ++i) v->data[i] = y->data[i];
  // Multiplying by the transpose gives the parameters directly, provided the eigenvector columns
  // are orthonormal. The previous b is replaced, having served only to find t.
  tqmMul(vecsT, v.get(), b);
  LimitB(b, lev.EigVals, k, limit);

  // v still holds the unbounded deviation, so it is recomputed from the bounded b.
  tqmMul(vecs, b, v.get());
  for (int m = 0; m < n; ++m) {
    result[m].x = static_cast<float>(av->data[2 * m] + v->data[2 * m]);
    result[m].y = static_cast<float>(av->data[2 * m + 1] + v->data[2 * m + 1]);
  }
  TransformShape(result, t);
  return true;
}

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
