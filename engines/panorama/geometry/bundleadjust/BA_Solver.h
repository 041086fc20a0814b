// Sparse Levenberg-Marquardt for bundle adjustment: M images (cameras) of C
// parameters and N points of P parameters, D measured values per visible
// (point, image) pair. The normal equations are reduced to the free image
// parameters (Schur complement), solved by Cholesky, and the point steps
// follow by back-substitution, so the cost grows linearly with the points.
//
// Layouts. Mask: N * M bytes, row-major by point; non-zero where the point
// is seen. Parameters: the M image blocks, then the N point blocks.
// Measurements: D values per visible pair in mask scan order (points outer,
// images inner); that order is the pair's measurement index k. Jacobian:
// block k at k * D * (C + P), the D x C derivative by the image's
// parameters (row-major), then the D x P derivative by the point's.
#pragma once

#include "panorama/geometry/bundleadjust/SparseMatrix.h"

namespace panorama {

// (parameters, index matrix, int scratch, int scratch, output, user data):
// the model writes the predicted D values of every pair k at k * D, the
// Jacobian every block. The scratch arrays hold a row's or a column's
// worth of GetNoneZeroElementInRow / InCol results.
using BA_Callback = void (*)(double*, SparseMatrix*, int*, int*, double*, void*);

class BA_Solver {
 public:
  // The first N0 points and the first M0 images keep their parameters.
  // Returns the number of outer iterations, or -1 when there are fewer
  // measured values than parameters or counts that describe no problem
  // (negative, D below 1, more fixed blocks than blocks, null arrays or
  // callbacks; nothing called), a step is nearly
  // singular, or the run ended on a non-finite error. Allocation failures
  // propagate as std::bad_alloc.
  int Solve(int N, int N0, int M, int M0, int C, int P, char* mask, double* params, double* measurements, int D,
            BA_Callback model, BA_Callback jacobian, void* userData, int iterationLimit, double tau, double eps);

  static void ClearBuffer(double* values, int count);
  // mu *= nu; nu doubles unless that leaves 32 signed bits (false, nu kept).
  static bool IncreaseDampingFactor(double* mu, int* nu);
  // The symmetric n x n row-major a (upper triangle read) inverted into its
  // lower triangle and diagonal; false, a untouched, when singular.
  static bool InvertSymmetricMatrix(double* a, int n);
  // x of a x = b by Cholesky on a (row-major, overwritten); false when a is
  // not positive definite.
  static bool SolveLinearSystem(double* a, double* b, double* x, int n);
  // e = x - hx (e may be hx); the sum of squares of e.
  static double ComputeDistanceAndErrorVector(const double* x, const double* hx, int count, double* e);
};

}  // namespace panorama
