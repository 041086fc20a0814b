/*
 * Minimises the squared difference between the measurements and a caller's model by damped
 * Gauss-Newton steps. Each outer pass of Solve evaluates the Jacobian and folds it into image
 * blocks U, point blocks Vb, coupling blocks W and the gradient. An inner loop then tries steps,
 * raising the damping until one lowers the error or the run ends. The image step is solved first
 * through the reduced system S, and the point steps follow from it. params is overwritten as steps
 * are accepted, so a run that returns -1 can still have changed it.
 */
#include "panorama/geometry/bundleadjust/BA_Solver.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <utility>

#include "engutil/numerics/LapackCalls.h"
#include "engutil/numerics/tqMatrix.h"

namespace panorama {

using engutil::TqAutoPtr;

namespace {

// An owned array of n elements (one at least), uninitialised. Sizes are
// formed in 64 bits; one the allocator refuses throws std::bad_alloc.
template <typename T>
T* NewArray(int64_t n) {
  if (n > int64_t(std::numeric_limits<size_t>::max() / sizeof(T))) throw std::bad_alloc();
  return new T[size_t(std::max<int64_t>(n, 1))];
}

void Clear(double* values, int64_t count) {
  if (count > 0) std::fill(values, values + count, 0.0);
}

// Each hx[i] is read before e[i] is written, so e may be the same array as hx; Solve turns trial
// predictions into errors in place this way.
double Distance(const double* x, const double* hx, int64_t count, double* e) {
  double sum = 0;
  for (int64_t i = 0; i < count; ++i) {
    e[i] = x[i] - hx[i];
    sum += e[i] * e[i];
  }
  return sum;
}

// out (r x c, row-major) += a^T b for a (d x r) and b (d x c).
void AddTransposedProduct(const double* a, const double* b, int d, int r, int c, double* out) {
  for (int i = 0; i < r; ++i)
    for (int j = 0; j < c; ++j) {
      double s = 0;
      for (int t = 0; t < d; ++t) s += a[t * r + i] * b[t * c + j];
      out[i * c + j] += s;
    }
}

// out (r) += a^T v for a (d x r).
void AddTransposedTimesVector(const double* a, const double* v, int d, int r, double* out) {
  for (int i = 0; i < r; ++i) {
    double s = 0;
    for (int t = 0; t < d; ++t) s += a[t * r + i] * v[t];
    out[i] += s;
  }
}

// Element (r, c) of a symmetric inverse kept in the lower triangle.
inline double Lower(const double* a, int n, int r, int c) { return r >= c ? a[r * n + c] : a[c * n + r]; }

}  // namespace

void BA_Solver::ClearBuffer(double* values, int count) { Clear(values, count); }

// mu is multiplied before nu doubles, so refusals in a row scale it by 2, 4, 8 and so on. Starting
// from nu = 2, the thirtieth call finds nu at 2^30 and returns false, with mu already raised.
bool BA_Solver::IncreaseDampingFactor(double* mu, int* nu) {
  *mu *= *nu;
  // Doubled in 64 bits: the end of the schedule is where 2 nu leaves int.
  const int64_t doubled = 2 * int64_t{*nu};
  if (doubled > std::numeric_limits<int32_t>::max()) return false;
  *nu = static_cast<int>(doubled);
  return true;
}

bool BA_Solver::InvertSymmetricMatrix(double* a, int n) { return engutil::clapackInvertSymmetric(a, n); }

bool BA_Solver::SolveLinearSystem(double* a, double* b, double* x, int n) {
  return engutil::clapackCholeskySolve(a, b, x, n);
}

double BA_Solver::ComputeDistanceAndErrorVector(const double* x, const double* hx, int count, double* e) {
  return Distance(x, hx, count, e);
}

int BA_Solver::Solve(int N, int N0, int M, int M0, int C, int P, char* mask, double* params, double* measurements,
                     int D, BA_Callback model, BA_Callback jacobian, void* userData, int iterationLimit, double tau,
                     double eps) {
  // Counts that cannot describe a problem are refused as a problem too small.
  if (N < 0 || M < 0 || C < 0 || P < 0 || D < 1 || N0 < 0 || N0 > N || M0 < 0 || M0 > M || !mask || !params ||
      !measurements || !model || !jacobian)
    return -1;
  const int64_t T = int64_t{M} * C + int64_t{N} * P;
  int64_t V = 0;
  for (int64_t q = 0; q < int64_t{N} * M; ++q) V += mask[q] != 0;
  // Fixed blocks count in T as well. With C = 5, P = 3, D = 2 and two images that both see every
  // point, 4N values must cover 10 + 3N parameters, so nine points are refused and ten are enough.
  if (V * D < T) return -1;
  // The index matrix counts in int.
  if (V > std::numeric_limits<int32_t>::max()) throw std::bad_alloc();

  // The index: row i holds the images that see point i, each with its
  // measurement index.
  SparseMatrix index(N, M, static_cast<int>(V));
  TqAutoPtr<int> perImage(NewArray<int>(M));
  std::fill(perImage.get(), perImage.get() + std::max(M, 1), 0);
  int mostPerPoint = 0;
  int k = 0;
  for (int i = 0; i < N; ++i) {
    index.m_pRowStart[i] = k;
    for (int j = 0; j < M; ++j) {
      if (!mask[int64_t{i} * M + j]) continue;
      // The stored value equals its position, so the positions returned in scratch1 can be used
      // directly as pair indices into J, W and the errors.
      index.m_pValues[k] = k;
      index.m_pColIndex[k] = j;
      ++k;
      ++perImage[j];
    }
    mostPerPoint = std::max(mostPerPoint, k - index.m_pRowStart[i]);
  }
  index.m_pRowStart[N] = k;
  const int mostPerImage = M > 0 ? *std::max_element(perImage.get(), perImage.get() + M) : 0;
  const int scratch = std::max({mostPerPoint, mostPerImage, 1});
  TqAutoPtr<int> scratch1(NewArray<int>(scratch)), scratch2(NewArray<int>(scratch));

  const int64_t VD = V * D, CC = int64_t{C} * C, PP = int64_t{P} * P, CP = int64_t{C} * P;
  const int64_t DCP = int64_t{D} * (C + P);
  const int64_t freeImages = M - M0;
  const int64_t nS = freeImages * C;
  TqAutoPtr<double> predicted(NewArray<double>(VD)), errors(NewArray<double>(VD));
  // The Jacobian and the W blocks share one area: W of pair k at k C P,
  // Jacobian block k far enough behind that no W reaches an unread block.
  TqAutoPtr<double> work(NewArray<double>(V * std::max(CP, DCP) + CP));
  double* const W = work;
  // With C = 5, P = 3 and D = 2, CP is 15 and DCP 16, so J starts at 15. W block 0 fills 0 to 14;
  // W block 1 fills 15 to 29, over Jacobian block 0, which is used up by then. This holds while
  // pairs are visited in rising k. Where CP exceeds DCP, W gains on J by the difference with each
  // pair, hence the extra V times that gap.
  double* const J = work + CP + (CP > DCP ? V * (CP - DCP) : 0);
  TqAutoPtr<double> U(NewArray<double>(int64_t{M} * CC)), Vb(NewArray<double>(int64_t{N} * PP));
  TqAutoPtr<double> gradient(NewArray<double>(T)), diagonal(NewArray<double>(T));
  TqAutoPtr<double> step(NewArray<double>(T)), trial(NewArray<double>(T));
  TqAutoPtr<double> reduced(NewArray<double>(int64_t{M} * C));
  TqAutoPtr<double> Y(NewArray<double>(int64_t{mostPerImage} * CP));
  TqAutoPtr<double> accumulator(NewArray<double>(CC));
  TqAutoPtr<double> S(NewArray<double>(nS * nS));
  TqAutoPtr<double> pointVector(NewArray<double>(P));
  double* e = errors;
  double* hx = predicted;
  // Since e is measured minus predicted, J^T e points downhill and serves directly as the
  // right-hand side of the step equations.
  double* const ea = gradient;
  double* const eb = gradient + int64_t{M} * C;

  model(params, &index, scratch1, scratch2, hx, userData);
  double error = Distance(measurements, hx, VD, e);
  int stop = std::isfinite(error) ? 0 : 7;
  int nu = 2;
  double mu = 0;
  int iterations = 0;
  bool first = true;
  const double eps2 = eps * eps;
  if (iterationLimit < 1) stop = 3;

  while (stop == 0) {
    jacobian(params, &index, scratch1, scratch2, J, userData);
    Clear(U, int64_t{M} * CC);
    Clear(Vb, int64_t{N} * PP);
    Clear(gradient, T);
    // U, Vb and the gradient have to be summed before the W loop, which overwrites the Jacobian.
    // Skipping the fixed images and points leaves their gradient at zero.
    for (int j = M0; j < M; ++j) {
      const int n = index.GetNoneZeroElementInCol(j, scratch1, scratch2);
      for (int t = 0; t < n; ++t) {
        const double* A = J + scratch1[t] * DCP;
        AddTransposedProduct(A, A, D, C, C, U + j * CC);
        AddTransposedTimesVector(A, e + int64_t{scratch1[t]} * D, D, C, ea + int64_t{j} * C);
      }
    }
    for (int i = N0; i < N; ++i) {
      const int n = index.GetNoneZeroElementInRow(i, scratch1, scratch2);
      for (int t = 0; t < n; ++t) {
        const double* B = J + scratch1[t] * DCP + int64_t{D} * C;
        AddTransposedProduct(B, B, D, P, P, Vb + i * PP);
        AddTransposedTimesVector(B, e + int64_t{scratch1[t]} * D, D, P, eb + int64_t{i} * P);
      }
    }
    for (int i = N0; i < N; ++i) {
      const int n = index.GetNoneZeroElementInRow(i, scratch1, scratch2);
      for (int t = 0; t < n; ++t) {
        if (scratch2[t] < M0) continue;
        const int64_t pair = scratch1[t];
        const double* A = J + pair * DCP;
        double* w = W + pair * CP;
        Clear(w, CP);
        AddTransposedProduct(A, A + int64_t{D} * C, D, C, P, w);
      }
    }
    double gradientNorm = 0, parameterNorm = 0;
    for (int64_t t = 0; t < T; ++t) {
      gradientNorm = std::max(gradientNorm, std::fabs(gradient[t]));
      parameterNorm += params[t] * params[t];
    }
    Clear(diagonal, T);
    // The undamped diagonals are kept apart because each try below writes diagonal + mu into U and
    // Vb, and the inversion then overwrites the diagonal of Vb.
    for (int j = M0; j < M; ++j)
      for (int c = 0; c < C; ++c) diagonal[int64_t{j} * C + c] = U[j * CC + c * (C + 1)];
    for (int i = N0; i < N; ++i)
      for (int p = 0; p < P; ++p) diagonal[int64_t{M} * C + int64_t{i} * P + p] = Vb[i * PP + p * (P + 1)];
    if (eps >= gradientNorm) {
      stop = 1;
      break;
    }
    if (first) {
      // The tiny starting value keeps largest above zero when all free diagonals are zero. Later
      // passes carry on from the adapted mu. With tau = 0.001 and a largest entry of 2e6, mu
      // starts at 2000.
      double largest = 2.2250738585072014e-308;
      for (int64_t t = int64_t{M0} * C; t < int64_t{M} * C; ++t) largest = std::max(largest, diagonal[t]);
      for (int64_t t = int64_t{M} * C + int64_t{N0} * P; t < T; ++t) largest = std::max(largest, diagonal[t]);
      mu = tau * largest;
      first = false;
    }
    // Both thresholds are for squared lengths. With eps = 0.001 and parameters whose squares sum
    // to 10000, this one is 0.01, so a step of length 0.1 or less ends the run.
    const double stepThreshold = eps2 * parameterNorm;
    const double singularThreshold = (parameterNorm + eps) / 1e-6;

    for (;;) {
      for (int j = M0; j < M; ++j)
        for (int c = 0; c < C; ++c) U[j * CC + c * (C + 1)] = diagonal[int64_t{j} * C + c] + mu;
      bool failed = false, ended = false;
      for (int i = N0; i < N && !ended; ++i) {
        double* block = Vb + i * PP;
        // The inversion leaves the part above the diagonal as it was, so resetting the diagonal is
        // enough to rebuild the block for another try with a different mu.
        for (int p = 0; p < P; ++p) block[p * (P + 1)] = diagonal[int64_t{M} * C + int64_t{i} * P + p] + mu;
        if (P == 0 || InvertSymmetricMatrix(block, P)) continue;
        if (!IncreaseDampingFactor(&mu, &nu)) {
          stop = 6;
          ended = true;
        }
        failed = true;
      }
      if (ended) break;
      // A failure raises mu in the middle of the pass, so all blocks are redone to share one
      // value.
      if (failed) continue;

      // The reduced system over the free images.
      Clear(S, nS * nS);
      // Builds S = U - W Vb^-1 W^T and the right side ea - W Vb^-1 eb. Y holds W Vb^-1 for the
      // free points of image j and is overwritten for the next image, so both sums are taken from
      // it within this pass.
      for (int j = M0; j < M; ++j) {
        const int n = index.GetNoneZeroElementInCol(j, scratch1, scratch2);
        int m = 0;  // the pairs of free points, compacted in place
        for (int t = 0; t < n; ++t)
          if (scratch2[t] >= N0) scratch1[m] = scratch1[t], scratch2[m] = scratch2[t], ++m;
        double* Ej = reduced + int64_t{j} * C;
        std::copy(ea + int64_t{j} * C, ea + int64_t{j + 1} * C, Ej);
        for (int t = 0; t < m; ++t) {
          const double* w = W + int64_t{scratch1[t]} * CP;
          const double* inverse = Vb + int64_t{scratch2[t]} * PP;
          const double* ebi = eb + int64_t{scratch2[t]} * P;
          double* y = Y + t * CP;
          for (int c = 0; c < C; ++c)
            for (int p = 0; p < P; ++p) {
              double s = 0;
              for (int q = 0; q < P; ++q) s += w[c * P + q] * Lower(inverse, P, q, p);
              y[c * P + p] = s;
            }
          for (int c = 0; c < C; ++c)
            for (int p = 0; p < P; ++p) Ej[c] -= y[c * P + p] * ebi[p];
        }
        for (int other = j; other < M; ++other) {
          Clear(accumulator, CC);
          for (int t = 0; t < m; ++t) {
            const int i = scratch2[t];
            const int firstImage = index.m_pColIndex[index.m_pRowStart[i]];
            const int lastImage = index.m_pColIndex[index.m_pRowStart[i + 1] - 1];
            // Columns rise within a row, so an image outside the point's first and last one cannot
            // see it and the search is skipped. The row has at least one entry, because the point
            // was found through image j.
            if (other < firstImage || other > lastImage) continue;
            const int position = index.FindNextIndex(i, other, j, scratch1[t]);
            if (position < 0) continue;
            const double* y = Y + t * CP;
            const double* w = W + int64_t{position} * CP;
            for (int c1 = 0; c1 < C; ++c1)
              for (int c2 = 0; c2 < C; ++c2) {
                double s = 0;
                for (int p = 0; p < P; ++p) s += y[c1 * P + p] * w[c2 * P + p];
                accumulator[c1 * C + c2] += s;
              }
          }
          const int64_t row0 = int64_t{j - M0} * C, col0 = int64_t{other - M0} * C;
          for (int c1 = 0; c1 < C; ++c1)
            for (int c2 = 0; c2 < C; ++c2) {
              // A measurement involves one image, so U enters just the diagonal blocks; two
              // different images are coupled through the points they share.
              const double u = other == j ? U[j * CC + c1 * C + c2] : 0.0;
              const double value = u - accumulator[c1 * C + c2];
              S[(row0 + c1) * nS + col0 + c2] = value;
              S[(col0 + c2) * nS + row0 + c1] = value;
            }
        }
      }
      // Zeroing the whole step first means that fixed images and points keep their values in trial
      // and add nothing to the norms.
      Clear(step, T);
      const bool solved =
          nS == 0 || SolveLinearSystem(S, reduced + int64_t{M0} * C, step + int64_t{M0} * C, static_cast<int>(nS));
      if (solved) {
        for (int i = N0; i < N; ++i) {
          // Back-substitution, db = Vb^-1 (eb - W^T da), with the image step just found and the
          // inverses made with this same mu.
          std::copy(eb + int64_t{i} * P, eb + int64_t{i + 1} * P, pointVector.get());
          const int n = index.GetNoneZeroElementInRow(i, scratch1, scratch2);
          for (int t = 0; t < n; ++t) {
            if (scratch2[t] < M0) continue;
            const double* w = W + int64_t{scratch1[t]} * CP;
            const double* da = step + int64_t{scratch2[t]} * C;
            for (int p = 0; p < P; ++p)
              for (int c = 0; c < C; ++c) pointVector[p] -= w[c * P + p] * da[c];
          }
          const double* inverse = Vb + i * PP;
          double* db = step + int64_t{M} * C + int64_t{i} * P;
          for (int p = 0; p < P; ++p) {
            double s = 0;
            for (int q = 0; q < P; ++q) s += Lower(inverse, P, p, q) * pointVector[q];
            db[p] = s;
          }
        }
        double stepNorm = 0;
        for (int64_t t = 0; t < T; ++t) {
          trial[t] = params[t] + step[t];
          stepNorm += step[t] * step[t];
        }
        if (stepNorm <= stepThreshold) {
          // A step this small is applied without evaluating the model again.
          std::copy(trial.get(), trial.get() + T, params);
          stop = 2;
          break;
        }
        if (stepNorm >= singularThreshold) return -1;
        model(trial, &index, scratch1, scratch2, hx, userData);
        // hx now holds the trial errors, so accepting the step needs no more than a swap with e;
        // after a refusal e still belongs to params.
        const double trialError = Distance(measurements, hx, VD, hx);
        if (!std::isfinite(trialError)) {
          stop = 7;
          break;
        }
        double dL = 0;
        // The drop in error that the linearised model predicts for this step, against which the
        // real drop dF is judged.
        for (int64_t t = 0; t < T; ++t) dL += step[t] * (mu * step[t] + gradient[t]);
        const double dF = error - trialError;
        if (dL > 0 && dF > 0) {
          const double ratio = 2 * dF / dL - 1;
          // A step that gains all it promised has ratio 1 and cuts mu to about a third. Half the
          // promise gives ratio 0 and leaves mu alone; a quarter gives -0.5 and multiplies it by
          // 1.125.
          mu *= std::max(1 - ratio * ratio * ratio, 0.3333333334);
          nu = 2;
          // Rearranged, this is (sqrt(error) - sqrt(trialError))^2 < eps2 * error: the root error
          // fell by less than the fraction eps. With eps = 0.001, going from 100 to 99.95 stops
          // the run, though the step is still taken. It needs the old error, so it comes before
          // the update.
          if (error * (eps2 - 1) > trialError - 2 * std::sqrt(error * trialError)) stop = 4;
          std::copy(trial.get(), trial.get() + T, params);
          std::swap(e, hx);
          error = trialError;
          break;
        }
      }
      // The step was refused or the system could not be solved. The same linearisation is tried
      // again with more damping, which shortens the step.
      if (!IncreaseDampingFactor(&mu, &nu)) {
        stop = 6;
        break;
      }
    }
    ++iterations;
    if (eps2 >= error) stop = 5;
    if (iterations >= iterationLimit) stop = 3;
  }
  // Stop code 1 leaves without counting or the error test.
  if (stop == 1 && iterations >= iterationLimit) stop = 3;
  return stop == 7 ? -1 : iterations;
}

}  // namespace panorama
