// The sparse Levenberg-Marquardt solver and its index on small problems
// whose model maps image and point blocks linearly to measurements, so that
// the answers are exact: the edge cases of the stop codes, fixed blocks,
// singular point blocks, the damping schedule's end, the first step against
// the dense damped normal equations, and convergence.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "panorama/geometry/bundleadjust/BA_Solver.h"

namespace {

using panorama::BA_Solver;
using panorama::SparseMatrix;

// Measurement k of pair (i, j) = A_k cam_j + B_k pt_i (+ offset_k).
struct Linear {
  int N, M, C, P, D;
  std::vector<char> mask;
  std::vector<double> A, B;  // per pair, row-major D x C and D x P
  int modelCalls = 0, jacobianCalls = 0;
  bool nanTrials = false;     // every model call after the first gives NaN
  bool worseTrials = false;   // every model call after the first is far off
  bool duplicatePointColumns = false;

  int Pairs() const {
    int v = 0;
    for (char c : mask) v += c != 0;
    return v;
  }
  std::vector<double> Predict(const double* p) const {
    std::vector<double> out;
    int k = 0;
    for (int i = 0; i < N; ++i)
      for (int j = 0; j < M; ++j) {
        if (!mask[i * M + j]) continue;
        for (int d = 0; d < D; ++d) {
          double s = 0;
          for (int c = 0; c < C; ++c) s += A[(k * D + d) * C + c] * p[j * C + c];
          for (int q = 0; q < P; ++q) s += B[(k * D + d) * P + q] * p[M * C + i * P + q];
          out.push_back(s);
        }
        ++k;
      }
    return out;
  }
};

void Model(double* p, SparseMatrix*, int*, int*, double* out, void* data) {
  Linear* L = static_cast<Linear*>(data);
  const std::vector<double> h = L->Predict(p);
  const bool later = L->modelCalls++ > 0;
  for (size_t t = 0; t < h.size(); ++t) {
    out[t] = h[t];
    if (later && L->nanTrials) out[t] = std::numeric_limits<double>::quiet_NaN();
    if (later && L->worseTrials) out[t] = h[t] + 1e3;
  }
}

void Jacobian(double*, SparseMatrix* index, int*, int*, double* out, void* data) {
  Linear* L = static_cast<Linear*>(data);
  ++L->jacobianCalls;
  const int D = L->D, C = L->C, P = L->P;
  for (int k = 0; k < index->m_nNonZeros; ++k) {
    double* block = out + k * D * (C + P);
    for (int t = 0; t < D * C; ++t) block[t] = L->A[k * D * C + t];
    for (int t = 0; t < D * P; ++t) block[D * C + t] = L->B[k * D * P + t];
  }
}

// Points each seen in `lo` to `hi` images (at least two), coefficients
// uniform in [-1, 1].
Linear Random(int N, int M, int C, int P, int D, int lo, int hi, unsigned seed) {
  Linear L{N, M, C, P, D, std::vector<char>(size_t(N) * M, 0), {}, {}};
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1, 1);
  for (int i = 0; i < N; ++i) {
    const int seen = lo + int(rng() % unsigned(hi - lo + 1));
    for (int s = 0; s < seen; ++s) L.mask[i * M + (i + s * 3) % M] = 1;
  }
  for (int k = 0; k < L.Pairs(); ++k) {
    for (int t = 0; t < D * C; ++t) L.A.push_back(u(rng));
    for (int t = 0; t < D * P; ++t) L.B.push_back(u(rng));
  }
  return L;
}

std::vector<double> Params(const Linear& L, unsigned seed, double scale = 1) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-scale, scale);
  std::vector<double> p(size_t(L.M) * L.C + size_t(L.N) * L.P);
  for (double& v : p) v = u(rng);
  return p;
}

int Solve(Linear& L, int N0, int M0, std::vector<double>& p, std::vector<double> x, int limit, double tau,
          double eps) {
  BA_Solver solver;
  return solver.Solve(L.N, N0, L.M, M0, L.C, L.P, L.mask.data(), p.data(), x.data(), L.D, Model, Jacobian, &L,
                      limit, tau, eps);
}

double MaxDifference(const std::vector<double>& a, const std::vector<double>& b) {
  double m = 0;
  for (size_t t = 0; t < a.size(); ++t) m = std::max(m, std::fabs(a[t] - b[t]));
  return m;
}

TEST(SparseMatrix, RowsColumnsAndSearch) {
  // 5 points x 4 images.
  const int mask[5][4] = {{1, 0, 1, 1}, {0, 1, 0, 0}, {1, 1, 1, 1}, {0, 0, 0, 0}, {0, 1, 0, 1}};
  SparseMatrix m(5, 4, 10);
  int k = 0;
  for (int r = 0; r < 5; ++r) {
    m.m_pRowStart[r] = k;
    for (int c = 0; c < 4; ++c)
      if (mask[r][c]) m.m_pValues[k] = k, m.m_pColIndex[k] = c, ++k;
  }
  m.m_pRowStart[5] = k;
  int positions[5], other[5];
  ASSERT_EQ(m.GetNoneZeroElementInRow(2, positions, other), 4);
  EXPECT_EQ(positions[0], 4);
  EXPECT_EQ(other[3], 3);
  EXPECT_EQ(m.GetNoneZeroElementInRow(3, positions, other), 0);
  ASSERT_EQ(m.GetNoneZeroElementInCol(1, positions, other), 3);
  EXPECT_EQ(std::vector<int>(positions, positions + 3), (std::vector<int>{3, 5, 8}));
  EXPECT_EQ(std::vector<int>(other, other + 3), (std::vector<int>{1, 2, 4}));
  // Row 2 at positions 4 ... 7 for images 0 ... 3.
  EXPECT_EQ(m.FindNextIndex(2, 3, 1, 5), 7);   // to the right
  EXPECT_EQ(m.FindNextIndex(2, 0, 2, 6), 4);   // to the left
  EXPECT_EQ(m.FindNextIndex(2, 2, 2, 6), 6);   // the known one
  EXPECT_EQ(m.FindNextIndex(0, 1, 0, 0), -1);  // absent
  EXPECT_EQ(m.FindNextIndex(4, 0, 1, 8), -1);  // nothing to the left
}

TEST(BA_Solver, DampingScheduleEnds) {
  double mu = 1;
  int nu = 2;
  for (int n = 0; n < 29; ++n) ASSERT_TRUE(BA_Solver::IncreaseDampingFactor(&mu, &nu)) << n;
  EXPECT_EQ(nu, 1 << 30);
  const double before = mu;
  EXPECT_FALSE(BA_Solver::IncreaseDampingFactor(&mu, &nu));
  EXPECT_EQ(nu, 1 << 30);
  EXPECT_EQ(mu, before * (1 << 30));
}

TEST(BA_Solver, LinearAlgebraSteps) {
  double a[9] = {4, 1, 2, 99, 3, 0, 99, 99, 5};  // upper triangle and diagonal
  ASSERT_TRUE(BA_Solver::InvertSymmetricMatrix(a, 3));
  const double full[3][3] = {{4, 1, 2}, {1, 3, 0}, {2, 0, 5}};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      double s = 0;
      for (int q = 0; q < 3; ++q) s += full[r][q] * (q >= c ? a[q * 3 + c] : a[c * 3 + q]);
      EXPECT_NEAR(s, r == c ? 1 : 0, 1e-12);
    }
  EXPECT_EQ(a[1], 1);  // the strict upper triangle is kept
  double singular[4] = {1, 1, 1, 1};
  EXPECT_FALSE(BA_Solver::InvertSymmetricMatrix(singular, 2));
  EXPECT_EQ(singular[2], 1);
  EXPECT_FALSE(BA_Solver::InvertSymmetricMatrix(singular, 0));

  double spd[4] = {4, 2, 2, 3}, b[2] = {2, 1}, x[2];
  ASSERT_TRUE(BA_Solver::SolveLinearSystem(spd, b, x, 2));
  EXPECT_NEAR(x[0], 0.5, 1e-12);
  EXPECT_NEAR(x[1], 0, 1e-12);
  double indefinite[4] = {1, 2, 2, 1};
  EXPECT_FALSE(BA_Solver::SolveLinearSystem(indefinite, b, x, 2));

  double e[2];
  const double m[2] = {3, 1}, h[2] = {1, 2};
  EXPECT_EQ(BA_Solver::ComputeDistanceAndErrorVector(m, h, 2, e), 5);
  EXPECT_EQ(e[1], -1);
  double values[3] = {1, 2, 3};
  BA_Solver::ClearBuffer(values, 2);
  EXPECT_EQ(values[1], 0);
  EXPECT_EQ(values[2], 3);
}

TEST(BA_Solver, EdgeCases) {
  // One visible pair, two images of 5: too few values; nothing called.
  {
    Linear L{1, 2, 5, 3, 2, {1, 0}, std::vector<double>(10, 1), std::vector<double>(6, 1)};
    std::vector<double> p(13, 1);
    EXPECT_EQ(Solve(L, 0, 0, p, {1, 1}, 10, 1e-3, 1e-3), -1);
    EXPECT_EQ(L.modelCalls + L.jacobianCalls, 0);
  }
  // Counts that describe no problem: -1, nothing called.
  {
    Linear L = Random(3, 2, 2, 2, 2, 2, 2, 4);
    std::vector<double> p = Params(L, 1), x(12, 0);
    BA_Solver solver;
    struct Counts {
      int N, N0, M, M0, D;
    };
    const Counts bad[] = {{-1, 0, 2, 0, 2}, {3, 0, 2, 3, 2}, {3, 4, 2, 0, 2}, {3, 0, 2, 0, 0}};
    for (const Counts& b : bad)
      EXPECT_EQ(solver.Solve(b.N, b.N0, b.M, b.M0, 2, 2, L.mask.data(), p.data(), x.data(), b.D, Model, Jacobian, &L,
                             10, 1e-3, 1e-3),
                -1);
    EXPECT_EQ(L.modelCalls + L.jacobianCalls, 0);
  }
  const Linear base = Random(12, 4, 2, 2, 2, 2, 3, 5);
  const std::vector<double> truth = Params(base, 6);
  const std::vector<double> x = base.Predict(truth.data());
  const std::vector<double> start = Params(base, 7);
  // Limit 0: one model call, no Jacobian, 0, parameters unchanged; also
  // with a first error that is not finite.
  for (bool nanFirst : {false, true}) {
    Linear L = base;
    std::vector<double> p = start;
    std::vector<double> xs = x;
    if (nanFirst) xs[0] = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(Solve(L, 0, 0, p, xs, 0, 1e-3, 1e-3), 0);
    EXPECT_EQ(L.modelCalls, 1);
    EXPECT_EQ(L.jacobianCalls, 0);
    EXPECT_EQ(p, start);
  }
  // A first error that is not finite, with a limit: -1, parameters kept.
  {
    Linear L = base;
    std::vector<double> p = start, xs = x;
    xs[3] = std::numeric_limits<double>::infinity();
    EXPECT_EQ(Solve(L, 0, 0, p, xs, 10, 1e-3, 1e-3), -1);
    EXPECT_EQ(L.jacobianCalls, 0);
    EXPECT_EQ(p, start);
  }
  // eps at or above the gradient norm: 0 after one Jacobian call.
  {
    Linear L = base;
    std::vector<double> p = start;
    EXPECT_EQ(Solve(L, 0, 0, p, x, 10, 1e-3, 1e9), 0);
    EXPECT_EQ(L.jacobianCalls, 1);
    EXPECT_EQ(p, start);
  }
  // A first step within eps^2 |p|^2: taken, result 1.
  {
    Linear L = base;
    std::vector<double> big = truth;
    for (double& v : big) v = v * 1000 + 2000;
    const std::vector<double> xb = base.Predict(big.data());
    std::vector<double> p = big;
    for (double& v : p) v += 0.01;
    const std::vector<double> before = p;
    EXPECT_EQ(Solve(L, 0, 0, p, xb, 10, 1e-3, 1e-3), 1);
    EXPECT_EQ(L.modelCalls, 1);
    EXPECT_GT(MaxDifference(p, before), 0);
    EXPECT_LT(MaxDifference(p, big), 0.01);
  }
  // Every trial NaN: the step is not applied, -1.
  {
    Linear L = base;
    L.nanTrials = true;
    std::vector<double> p = start;
    EXPECT_EQ(Solve(L, 0, 0, p, x, 10, 1e-3, 1e-3), -1);
    EXPECT_EQ(p, start);
    EXPECT_EQ(L.modelCalls, 2);
  }
  // A trial error that always grows, eps 0: 29 increases, the 30th ends
  // the run with stop code 6 after one iteration.
  {
    Linear L = base;
    L.worseTrials = true;
    std::vector<double> p = start;
    EXPECT_EQ(Solve(L, 0, 0, p, x, 10, 1.0, 0.0), 1);
    EXPECT_EQ(L.modelCalls, 1 + 30);
    EXPECT_EQ(p, start);
  }
}

TEST(BA_Solver, FixedBlocksAndConvergence) {
  Linear L = Random(30, 5, 3, 2, 2, 2, 4, 11);
  const std::vector<double> truth = Params(L, 12);
  const std::vector<double> x = L.Predict(truth.data());
  std::vector<double> p = truth;
  std::mt19937 rng(13);
  std::uniform_real_distribution<double> u(-0.3, 0.3);
  for (double& v : p) v += u(rng);
  // The fixed blocks start at their true values so the rest can reach it.
  const int M0 = 1, N0 = 2;
  for (int t = 0; t < M0 * L.C; ++t) p[t] = truth[t];
  for (int t = 0; t < N0 * L.P; ++t) p[L.M * L.C + t] = truth[L.M * L.C + t];
  const std::vector<double> start = p;
  const int iterations = Solve(L, N0, M0, p, x, 200, 1e-3, 1e-12);
  EXPECT_GT(iterations, 0);
  for (int t = 0; t < M0 * L.C; ++t) EXPECT_EQ(p[t], start[t]);
  for (int t = 0; t < N0 * L.P; ++t) EXPECT_EQ(p[L.M * L.C + t], start[L.M * L.C + t]);
  EXPECT_LT(MaxDifference(p, truth), 1e-6);
}

TEST(BA_Solver, SingularPointBlockTakesMoreDamping) {
  Linear L = Random(16, 4, 2, 2, 2, 2, 3, 21);
  // Point 0's two parameters act alike in every pair: its block is
  // singular until the damping is large enough to show on its diagonal.
  int k = 0;
  for (int j = 0; j < L.M; ++j)
    if (L.mask[j]) {
      for (int d = 0; d < L.D; ++d) L.B[(k * L.D + d) * L.P + 1] = L.B[(k * L.D + d) * L.P];
      ++k;
    }
  const std::vector<double> truth = Params(L, 22);
  const std::vector<double> x = L.Predict(truth.data());
  std::vector<double> p = truth;
  for (double& v : p) v += 0.1;
  const int iterations = Solve(L, 0, 0, p, x, 200, 1e-20, 1e-12);
  EXPECT_GT(iterations, 0);
  const std::vector<double> h = L.Predict(p.data());
  EXPECT_LT(MaxDifference(h, x), 1e-6);
}

// Gaussian elimination with partial pivoting.
std::vector<double> DenseSolve(std::vector<double> a, std::vector<double> b) {
  const size_t n = b.size();
  for (size_t c = 0; c < n; ++c) {
    size_t pivot = c;
    for (size_t r = c + 1; r < n; ++r)
      if (std::fabs(a[r * n + c]) > std::fabs(a[pivot * n + c])) pivot = r;
    for (size_t t = 0; t < n; ++t) std::swap(a[c * n + t], a[pivot * n + t]);
    std::swap(b[c], b[pivot]);
    for (size_t r = c + 1; r < n; ++r) {
      const double f = a[r * n + c] / a[c * n + c];
      for (size_t t = c; t < n; ++t) a[r * n + t] -= f * a[c * n + t];
      b[r] -= f * b[c];
    }
  }
  std::vector<double> x(n);
  for (size_t r = n; r-- > 0;) {
    double s = b[r];
    for (size_t t = r + 1; t < n; ++t) s -= a[r * n + t] * x[t];
    x[r] = s / a[r * n + r];
  }
  return x;
}

TEST(BA_Solver, FirstStepIsTheDenseDampedStep) {
  // 4 images, 40 points each seen in 2 to 4 of them (some in all four).
  Linear L = Random(40, 4, 3, 2, 2, 2, 4, 31);
  const std::vector<double> truth = Params(L, 32);
  const std::vector<double> x = L.Predict(truth.data());
  const std::vector<double> start = Params(L, 33);
  const size_t T = start.size();
  const int V = L.Pairs();
  // The dense Jacobian and error of the start.
  std::vector<double> J(size_t(V) * L.D * T, 0);
  const std::vector<double> h = L.Predict(start.data());
  int k = 0;
  for (int i = 0; i < L.N; ++i)
    for (int j = 0; j < L.M; ++j) {
      if (!L.mask[i * L.M + j]) continue;
      for (int d = 0; d < L.D; ++d) {
        double* row = &J[(size_t(k) * L.D + d) * T];
        for (int c = 0; c < L.C; ++c) row[j * L.C + c] = L.A[(k * L.D + d) * L.C + c];
        for (int q = 0; q < L.P; ++q) row[L.M * L.C + i * L.P + q] = L.B[(k * L.D + d) * L.P + q];
      }
      ++k;
    }
  std::vector<double> JtJ(T * T, 0), g(T, 0);
  for (size_t r = 0; r < size_t(V) * L.D; ++r)
    for (size_t a = 0; a < T; ++a) {
      const double ja = J[r * T + a];
      if (ja == 0) continue;
      g[a] += ja * (x[r] - h[r]);
      for (size_t b = 0; b < T; ++b) JtJ[a * T + b] += ja * J[r * T + b];
    }
  double largest = 0;
  for (size_t t = 0; t < T; ++t) largest = std::max(largest, JtJ[t * T + t]);
  const double tau = 0.5;
  for (size_t t = 0; t < T; ++t) JtJ[t * T + t] += tau * largest;
  const std::vector<double> delta = DenseSolve(JtJ, g);

  std::vector<double> p = start;
  ASSERT_EQ(Solve(L, 0, 0, p, x, 1, tau, 1e-12), 1);
  double worst = 0, norm = 0;
  for (size_t t = 0; t < T; ++t) {
    worst = std::max(worst, std::fabs((p[t] - start[t]) - delta[t]));
    norm = std::max(norm, std::fabs(delta[t]));
  }
  EXPECT_LT(worst, 1e-9 * norm);
}

}  // namespace
