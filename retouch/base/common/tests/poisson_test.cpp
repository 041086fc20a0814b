#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "retouch/common/CSRMatrix.h"
#include "LogCapture.h"

namespace {

constexpr int kCh = 4;   // channels 0..2 solved, 3 (alpha) left alone
constexpr unsigned short kAlpha = 0xA1FA;

struct Window {
  int w, h, max = 65535;
  std::vector<unsigned short> mask, tar, predict;
  std::vector<int> div;
  Window(int w_, int h_) : w(w_), h(h_), mask(w_ * h_, 0), tar(w_ * h_ * kCh, 0),
                           predict(w_ * h_ * kCh, 0), div(w_ * h_ * kCh, 0) {
    for (size_t i = 3; i < tar.size(); i += kCh) tar[i] = predict[i] = kAlpha;
  }
  unsigned short& T(int x, int y, int c) { return tar[(y * w + x) * kCh + c]; }
  int& D(int x, int y, int c) { return div[(y * w + x) * kCh + c]; }
  unsigned short& M(int x, int y) { return mask[y * w + x]; }
  HRESULT Solve(int mode = 0, int radius = 0) {
    CCSRMatrix solver;
    return solver.Solver(mask.data(), div.data(), kCh, w, h, max, tar.data(), predict.data(),
                         radius, mode);
  }
};

TEST(PoissonSolver, NoUnknownLeavesThePlanesAlone) {
  LogCapture log;
  Window win(4, 4);
  for (int x = 0; x < 4; ++x) win.M(x, 0) = 1;   // the frame is never solved
  win.M(1, 1) = 2;
  const auto tar = win.tar, predict = win.predict;
  EXPECT_EQ(win.Solve(), S_OK);
  EXPECT_EQ(win.tar, tar);
  EXPECT_EQ(win.predict, predict);
  EXPECT_TRUE(log.Contains("CCSRMatrix : m_fnCovariantDerivativeSolver : No masked pixels found"));
}

// One unknown: (sum of the fixed neighbours - divergence) / count, clamped.
TEST(PoissonSolver, SingleUnknownAveragesItsFixedNeighbours) {
  const struct {
    int up;        // mask of the upper neighbour: 0 fixed, 2 left out
    int div;
    int expect;    // channel 0, neighbours 1000, 2000, 3000, 4000 (up, left, right, down)
  } cases[] = {
      {0, 0, 2500}, {0, 400, 2400}, {2, 0, 3000}, {2, -300, 3100},
      {0, -400000, 65535}, {0, 400000, 0},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.div);
    Window win(3, 3);
    win.M(1, 1) = 1;
    win.M(1, 0) = (unsigned short)k.up;
    const int nb[4][2] = {{1, 0}, {0, 1}, {2, 1}, {1, 2}};
    for (int i = 0; i < 4; ++i)
      for (int c = 0; c < 3; ++c) win.T(nb[i][0], nb[i][1], c) = (unsigned short)(1000 * (i + 1) + c);
    for (int c = 0; c < 3; ++c) win.D(1, 1, c) = k.div;
    ASSERT_EQ(win.Solve(), S_OK);
    for (int c = 0; c < 3; ++c) {
      const int want = k.expect == 0 || k.expect == 65535 ? k.expect : k.expect + c;
      EXPECT_NEAR(win.T(1, 1, c), want, 1) << c;
    }
    EXPECT_EQ(win.T(1, 1, 3), kAlpha);
  }
}

// A smooth picture u; the divergence is its Laplacian, the frame and a few
// pixels fixed: the solution is u again, as closely as the stop rule allows
// (a squared residual below 1e-5 of full scale; 0.1 % of it here).
TEST(PoissonSolver, RecoversAKnownSolution) {
  const double kStopError = 66;
  for (int mode : {0, 1}) {
    SCOPED_TRACE(mode);
    const int w = 9, h = 8;
    Window win(w, h);
    auto u = [](int x, int y, int c) { return 20000 + 900 * x + 450 * y + 37 * x * y + 100 * c; };
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const bool unknown = x > 0 && y > 0 && x < w - 1 && y < h - 1 && !(x == 4 && y == 4);
        win.M(x, y) = unknown ? 1 : 0;
        for (int c = 0; c < 3; ++c) {
          win.T(x, y, c) = unknown ? 0 : (unsigned short)u(x, y, c);
          if (unknown)
            win.D(x, y, c) = u(x, y - 1, c) + u(x - 1, y, c) + u(x + 1, y, c) + u(x, y + 1, c) -
                             4 * u(x, y, c);
        }
      }
    const int radius = 16;   // the coarse output square is 33 x 33
    if (mode == 1) win.predict.assign(33 * 33 * kCh, 0);
    ASSERT_EQ(win.Solve(mode, radius), S_OK);
    for (int y = 1; y < h - 1; ++y)
      for (int x = 1; x < w - 1; ++x) {
        if (win.M(x, y) != 1) continue;
        for (int c = 0; c < 3; ++c) {
          if (mode == 0) {
            ASSERT_NEAR(win.T(x, y, c), u(x, y, c), kStopError) << x << "," << y;
          } else {
            // The coarse pass leaves the targets and writes the enlarged
            // solution: the corner (4x, 4y) of each block is the pixel's own.
            ASSERT_EQ(win.T(x, y, c), 0);
            ASSERT_NEAR(win.predict[((4 * y) * 33 + 4 * x) * kCh + c], u(x, y, c), kStopError);
          }
        }
      }
  }
}

TEST(PoissonSolver, CoarseOutputStaysInsideItsSquare) {
  // Unknowns at coarse (1..3, 1..3) reach output columns 4..15; the square
  // of radius 5 ends at 10.
  Window win(5, 5);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x) {
      win.M(x, y) = (x >= 1 && x <= 3 && y >= 1 && y <= 3) ? 1 : 0;
      for (int c = 0; c < 3; ++c) win.T(x, y, c) = 30000;
    }
  const int radius = 5, side = 11;
  win.predict.assign(side * side * kCh, 0);   // exactly the square: ASan sees any overrun
  ASSERT_EQ(win.Solve(1, radius), S_OK);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x)
      for (int c = 0; c < 4; ++c) {
        const unsigned short v = win.predict[(y * side + x) * kCh + c];
        if (c < 3 && x >= 4 && y >= 4) ASSERT_NEAR(v, 30000, 1) << x << "," << y;
        else ASSERT_EQ(v, 0) << x << "," << y << " " << c;
      }
}

TEST(PoissonSolver, StartingEstimateThatAlreadySolvesIsWrittenBack) {
  Window win(3, 3);
  win.max = 256;   // exact binary fractions: the residual is exactly 0
  win.M(1, 1) = 1;
  for (int i : {1, 3, 5, 7})
    for (int c = 0; c < 3; ++c) win.tar[i * kCh + c] = 100;
  for (int c = 0; c < 3; ++c) win.predict[4 * kCh + c] = 100;
  ASSERT_EQ(win.Solve(), S_OK);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(win.T(1, 1, c), 100);
}

// A system with no fixed pixel has no solution for a non-zero divergence:
// the solver reports the failure and writes nothing.
TEST(PoissonSolver, SystemWithoutSolutionFailsAndWritesNothing) {
  Window win(5, 3);
  win.mask.assign(15, 2);
  win.M(1, 1) = win.M(2, 1) = win.M(3, 1) = 1;
  for (int c = 0; c < 3; ++c) win.D(1, 1, c) = 5000;
  for (unsigned short& v : win.predict) v = 777;
  const auto tar = win.tar;
  EXPECT_EQ(win.Solve(), E_FAIL);
  EXPECT_EQ(win.tar, tar);
}

// Conjugate gradient on a matrix it cannot solve (not symmetric: the
// residual grows) ends at the iteration cap with E_FAIL.
TEST(PoissonSolver, ConjugateGradientEndsAtItsCap) {
  LogCapture log;
  CCSRMatrix solver;
  const int colptr[] = {0, 1, 0, 1}, rowptr[] = {0, 2, 4};
  const double value[] = {1, 2, -2, 1}, input[] = {1, 0};
  double x[] = {0.5, 0.5};
  EXPECT_EQ(solver.m_fnConjGradSolver(colptr, rowptr, value, input, 2, x, 0), E_FAIL);
  EXPECT_TRUE(log.Contains("ConjGradSolver no convergence within (" +
                           std::to_string(CCSRMatrix::MaxIterations(2)) + ") iterations"));
  for (double v : x) EXPECT_TRUE(v >= 0 && v <= 1);
}

TEST(PoissonSolver, RefusesMissingOrUnusablePlanes) {
  LogCapture log;
  Window win(3, 3);
  win.M(1, 1) = 1;
  CCSRMatrix s;
  const int ch = kCh, w = 3, h = 3, max = 65535, three = 2, zero = 0;
  EXPECT_EQ(s.Solver(nullptr, nullptr, ch, w, h, max, nullptr, nullptr, 0, 0), E_POINTER);
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pTar is nullptr!"));
  EXPECT_EQ(s.Solver(win.mask.data(), win.div.data(), ch, w, h, max, win.tar.data(), nullptr, 0, 0),
            E_POINTER);
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pPredict is nullptr!"));
  const auto tar = win.tar;
  EXPECT_EQ(s.Solver(win.mask.data(), win.div.data(), three, w, h, max, win.tar.data(),
                     win.predict.data(), 0, 0), E_INVALIDARG);
  EXPECT_EQ(s.Solver(win.mask.data(), win.div.data(), ch, w, h, zero, win.tar.data(),
                     win.predict.data(), 0, 0), E_INVALIDARG);
  EXPECT_EQ(win.tar, tar);
  // A coarse pass whose square has no pixel (radius below 0) solves and
  // writes nothing.
  const auto predict = win.predict;
  EXPECT_EQ(s.Solver(win.mask.data(), win.div.data(), ch, w, h, max, win.tar.data(),
                     win.predict.data(), -1, 1), S_OK);
  EXPECT_EQ(win.predict, predict);
  EXPECT_EQ(s.m_fnConjGradSolver(nullptr, nullptr, nullptr, nullptr, 1, nullptr, 0), E_POINTER);
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pColptr is nullptr!"));
  CCSRMatrix::CSR_Free(nullptr);
  tagCSR_Matrix* m = CCSRMatrix::CSR_Create(3, 3, 15);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->pRowptr[3], 0);
  CCSRMatrix::CSR_Free(m);
}

}  // namespace
