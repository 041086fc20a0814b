/*
 * Fills the masked pixels of an image by solving a Poisson equation: each unknown pixel is tied to
 * its four neighbours and to a given divergence. The solver numbers the unknowns, builds one
 * sparse matrix in compressed rows, and runs conjugate gradient on it once for each of three
 * channels, with samples scaled by nMaxValue. With nMode 1 the result is enlarged by four into
 * pPredict; otherwise pPredict supplies the starting values and the result goes into pTar.
 */
#include "retouch/common/CSRMatrix.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "imaging/common/RetouchAssert.h"

namespace {

// Channels beyond the third only widen the step between pixels; they are neither solved nor
// written.
constexpr int kSolvedChannels = 3;

// What a pixel is to the equations of its neighbours.
enum PixelRole { kOutsideRegion, kFixedPixel, kUnknownPixel };

// A 1 on the outermost frame cannot be solved (it lacks neighbours); it is
// taken as a fixed pixel, whose target the equations of its neighbours use.
PixelRole RoleOf(const unsigned short* pMask, int x, int y, int w, int h) {
  // Mask 0 is a known pixel, 1 an unknown one, and other values take no part in the equations.
  const unsigned short m = pMask[int64_t(y) * w + x];
  if (m == 0) return kFixedPixel;
  if (m != 1) return kOutsideRegion;
  return (x == 0 || y == 0 || x == w - 1 || y == h - 1) ? kFixedPixel : kUnknownPixel;
}

// Frees the vectors a solve allocated, whatever the way out.
struct SolveVectors {
  // The first three vectors are right-hand sides, the last three solutions. They start as null, so
  // the destructor also copes with an Allocate that stopped halfway.
  double* v[2 * kSolvedChannels] = {};
  ~SolveVectors() {
    for (double* p : v) std::free(p);
  }
  bool Allocate(int n) {
    for (double*& p : v)
      if (!(p = static_cast<double*>(std::calloc(size_t(n), sizeof(double))))) return false;
    return true;
  }
  double* Rhs(int c) { return v[c]; }
  double* Solution(int c) { return v[kSolvedChannels + c]; }
};

// Releases the matrix on each return path, including when CSR_Create gave null.
struct CsrHolder {
  tagCSR_Matrix* p = nullptr;
  ~CsrHolder() { CCSRMatrix::CSR_Free(p); }
};

}  // namespace

HRESULT CCSRMatrix::Solver(const unsigned short* pMask, const int* pDiv, const int& nChannels,
                           const int& nWidth, const int& nHeight, const int& nMaxValue,
                           unsigned short* pTar, unsigned short* pPredict, int nRadius,
                           int nMode) {
  return m_fnCovariantDerivativeSolver(pMask, pDiv, nChannels, nWidth, nHeight, nMaxValue, pTar,
                                       pPredict, nRadius, nMode);
}

HRESULT CCSRMatrix::m_fnCovariantDerivativeSolver(const unsigned short* pMask, const int* pDiv,
                                                  const int& nChannels, const int& nWidth,
                                                  const int& nHeight, const int& nMaxValue,
                                                  unsigned short* pTar, unsigned short* pPredict,
                                                  int nRadius, int nMode) {
  _ChkPtrRtn_(pTar);
  _ChkPtrRtn_(pMask);
  _ChkPtrRtn_(pDiv);
  _ChkPtrRtn_(pPredict);
  const int w = nWidth, h = nHeight, ch = nChannels;
  const bool coarse = nMode == 1;

  // Unknown numbering in row-major order of the interior.
  std::vector<int> unknownOf;
  int n = 0;
  // A smaller image has no interior, so n stays 0 and the call ends in S_OK without writing a
  // pixel.
  if (w >= 3 && h >= 3) {
    try {
      unknownOf.assign(size_t(w) * size_t(h), -1);
    } catch (const std::bad_alloc&) {
      DebugMsg("CCSRMatrix : m_fnCovariantDerivativeSolver Out of Memory");
      return E_OUTOFMEMORY;
    }
    // The assembly loop below visits pixels in this same order, so its row counter equals the
    // number given here. Changing one loop alone would attach equations to the wrong pixels.
    for (int y = 1; y < h - 1; ++y)
      for (int x = 1; x < w - 1; ++x)
        if (pMask[int64_t(y) * w + x] == 1) unknownOf[size_t(y) * w + x] = n++;
  }
  if (n == 0) {
    DebugMsg("CCSRMatrix : m_fnCovariantDerivativeSolver : No masked pixels found");
    return S_OK;
  }
  // Channels 0..2 are read from every plane: with fewer, the last pixel's
  // reads run past the planes. Every value is divided by nMaxValue: a zero
  // one gives infinities whose conversion back to samples is undefined.
  if (ch < kSolvedChannels || nMaxValue <= 0) return E_INVALIDARG;
  DebugMsg("CCSRMatrix : m_fnCovariantDerivativeSolver : Solving (%d), (%d) with (%d) unknowns", w,
           h, n);

  CsrHolder matrix;
  SolveVectors vec;
  // A row holds at most five entries, the pixel and its four neighbours. Where the total exceeds
  // INT_MAX the matrix stays null and the call reports a lack of memory.
  const int64_t room = int64_t(n) * 5;
  if (room <= INT_MAX) matrix.p = CSR_Create(n, n, int(room));
  if (!matrix.p || !vec.Allocate(n)) {
    DebugMsg("CCSRMatrix : m_fnCovariantDerivativeSolver Out of Memory");
    return E_OUTOFMEMORY;
  }

  const double maxValue = double(nMaxValue);
  auto at = [&](int x, int y) { return (int64_t(y) * w + x) * ch; };
  int row = 0, stored = 0;
  int* colptr = matrix.p->pColptr;
  int* rowptr = matrix.p->pRowptr;
  double* value = matrix.p->pValue;
  // In this order the column numbers within a row ascend, since unknowns are numbered row by row.
  const int dx[5] = {0, -1, 0, 1, 0}, dy[5] = {-1, 0, 0, 0, 1};   // up, left, self, right, down
  for (int y = 1; y < h - 1; ++y)
    for (int x = 1; x < w - 1; ++x) {
      if (pMask[int64_t(y) * w + x] != 1) continue;
      rowptr[row] = stored;
      const int64_t p = at(x, y);
      for (int c = 0; c < kSolvedChannels; ++c) vec.Rhs(c)[row] = pDiv[p + c] / maxValue;
      float diagonal = 0.0f;
      int diagonalAt = -1;
      for (int k = 0; k < 5; ++k) {
        if (k == 2) {
          // The slot is reserved now and its value filled in after the loop, when the neighbours
          // have been counted.
          diagonalAt = stored;
          colptr[stored++] = row;
          continue;
        }
        const int nx = x + dx[k], ny = y + dy[k];
        switch (RoleOf(pMask, nx, ny, w, h)) {
          case kUnknownPixel:
            colptr[stored] = unknownOf[size_t(ny) * w + nx];
            value[stored++] = 1.0;
            diagonal -= 1.0f;
            break;
          case kFixedPixel: {
            const int64_t q = at(nx, ny);
            // A known neighbour moves to the right-hand side. With divergence 0, two unknown
            // neighbours u and v, and fixed ones of 0.5 and 0.25, the row reads u + v - 4x =
            // -0.75.
            for (int c = 0; c < kSolvedChannels; ++c) vec.Rhs(c)[row] -= pTar[q + c] / maxValue;
            diagonal -= 1.0f;
            break;
          }
          // No term and no change to the diagonal: a pixel with one such neighbour gets -3 instead
          // of -4.
          case kOutsideRegion:
            break;
        }
      }
      value[diagonalAt] = double(diagonal);
      for (int c = 0; c < kSolvedChannels; ++c)
        vec.Solution(c)[row] = coarse ? 0.5 : pPredict[p + c] / maxValue;
      ++row;
    }
  // Closes the last row; the multiplication reads pRowptr[i + 1] for each row i.
  rowptr[row] = stored;

  // The three channels share the matrix. Pixels are written only after all have converged, so a
  // failure leaves pTar and pPredict unchanged.
  for (int c = kSolvedChannels - 1; c >= 0; --c) {
    const HRESULT hr =
        m_fnConjGradSolver(colptr, rowptr, value, vec.Rhs(c), n, vec.Solution(c), nMode);
    if (hr < 0) return hr;
  }

  // Clamps to 0..1 and rounds to nearest: 0.5 with a maximum of 65535 gives 32768.
  auto toValue = [&](double s) {
    return (unsigned short)(int(maxValue * std::min(std::max(s, 0.0), 1.0) + 0.5));
  };
  if (!coarse) {
    for (int y = 1; y < h - 1; ++y)
      for (int x = 1; x < w - 1; ++x) {
        const int k = unknownOf[size_t(y) * w + x];
        if (k < 0) continue;
        for (int c = 0; c < kSolvedChannels; ++c) pTar[at(x, y) + c] = toValue(vec.Solution(c)[k]);
      }
    return S_OK;
  }

  // Enlargement by four into the square of side 2R + 1. A corner that is not
  // itself an unknown takes the unknown pixel's own value.
  const int64_t side = 2 * int64_t(nRadius) + 1;
  for (int y = 1; y < h - 1; ++y)
    for (int x = 1; x < w - 1; ++x) {
      const int k00 = unknownOf[size_t(y) * w + x];
      if (k00 < 0) continue;
      auto corner = [&](int cx, int cy) {
        // The neighbours of an interior pixel are still inside the image, so this index needs no
        // range check.
        const int k = unknownOf[size_t(cy) * w + cx];
        return k < 0 ? k00 : k;
      };
      const int k10 = corner(x + 1, y), k01 = corner(x, y + 1), k11 = corner(x + 1, y + 1);
      for (int I = 0; I < 4; ++I)
        for (int J = 0; J < 4; ++J) {
          const int64_t ox = 4 * int64_t(x) + J, oy = 4 * int64_t(y) + I;
          // Clips blocks at the edge of the square: with nRadius 10 the side is 21, and x = 5
          // covers columns 20 to 23, of which only 20 is written.
          if (ox >= side || oy >= side) continue;
          unsigned short* out = pPredict + (oy * side + ox) * ch;
          for (int c = 0; c < kSolvedChannels; ++c) {
            const double* s = vec.Solution(c);
            // Bilinear weights that sum to 16: I = 1, J = 2 gives 6, 6, 2 and 2 for k00, k10, k01
            // and k11.
            const double v = ((4 - I) * ((4 - J) * s[k00] + J * s[k10]) +
                              I * ((4 - J) * s[k01] + J * s[k11])) / 16.0;
            out[c] = toValue(v);
          }
        }
    }
  return S_OK;
}

int CCSRMatrix::MaxIterations(int n) {
  // Conjugate gradient ends within n steps in exact arithmetic; the slack
  // covers rounding, and the ceiling bounds the time of a hopeless system.
  return int(std::min<int64_t>(2 * int64_t(n) + 100, 20000));
}

// pOutput holds the starting guess on entry and the solution on return. The method needs a
// symmetric matrix, which the assembly provides: two neighbouring unknowns each store a 1 for the
// other.
HRESULT CCSRMatrix::m_fnConjGradSolver(const int* pColptr, const int* pRowptr,
                                       const double* pValue, const double* pInput, int n,
                                       double* pOutput, int nMode) {
  _ChkPtrRtn_(pColptr);
  _ChkPtrRtn_(pRowptr);
  _ChkPtrRtn_(pValue);
  _ChkPtrRtn_(pInput);
  _ChkPtrRtn_(pOutput);
  if (n <= 0) return S_OK;

  std::vector<double> r, d, q;
  try {
    r.assign(size_t(n), 0.0);
    d.assign(size_t(n), 0.0);
    q.assign(size_t(n), 0.0);
  } catch (const std::bad_alloc&) {
    DebugMsg("CCSRMatrix : ConjGradSolver Out of Memory");
    return E_OUTOFMEMORY;
  }
  double* x = pOutput;
  auto multiply = [&](const double* v, double* out) {
    for (int i = 0; i < n; ++i) {
      double s = 0;
      for (int k = pRowptr[i]; k < pRowptr[i + 1]; ++k) s += pValue[k] * v[pColptr[k]];
      out[i] = s;
    }
  };
  multiply(x, q.data());
  double rho = 0;
  for (int i = 0; i < n; ++i) {
    r[i] = pInput[i] - q[i];
    d[i] = r[i];
    rho += r[i] * r[i];
  }
  // The guess already solves the system; going on would make sigma zero and report a failure.
  if (rho == 0) return S_OK;

  // Compared with the sum of squared residuals, not its root. Outside mode 1 it grows with n:
  // 196344 unknowns give 0.00999 + 0.00001 = 0.01.
  const double tolerance = nMode == 1 ? 1e-5 : n * 0.00999 / 196344 + 1e-5;
  const int cap = MaxIterations(n);
  for (int iteration = 0; iteration < cap; ++iteration) {
    multiply(d.data(), q.data());
    double sigma = 0;
    for (int i = 0; i < n; ++i) sigma += d[i] * q[i];
    if (sigma == 0) return E_FAIL;
    const double alpha = rho / sigma;
    double next = 0;
    for (int i = 0; i < n; ++i) {
      x[i] += alpha * d[i];
      r[i] -= alpha * q[i];
      next += r[i] * r[i];
      x[i] = std::min(std::max(x[i], 0.0), 1.0);
    }
    // An infinite or NaN residual cannot recover, so the loop ends and the call fails.
    if (!std::isfinite(next)) break;
    if (next < tolerance) return S_OK;
    const double beta = next / rho;
    for (int i = 0; i < n; ++i) d[i] = r[i] + beta * d[i];
    rho = next;
    if (!(rho > tolerance)) return S_OK;
  }
  DebugMsg("CCSRMatrix : ConjGradSolver no convergence within (%d) iterations, residual (%g)", cap,
           rho);
  return E_FAIL;
}

// Returns zeroed arrays, or null with nothing left allocated. The row array has one entry more
// than there are rows, for the closing offset.
tagCSR_Matrix* CCSRMatrix::CSR_Create(const int& nCols, const int& nRows, const int& nNonZero) {
  auto* m = static_cast<tagCSR_Matrix*>(std::calloc(1, sizeof(tagCSR_Matrix)));
  if (!m) {
    DebugMsg("CCSRMatrix : CSR_create Create Matrix Out of Memory");
    return nullptr;
  }
  m->nCols = nCols;
  m->nRows = nRows;
  const size_t nz = size_t(std::max(nNonZero, 0)), rows = size_t(std::max(nRows, 0)) + 1;
  m->pColptr = static_cast<int*>(std::calloc(std::max<size_t>(nz, 1), sizeof(int)));
  m->pRowptr = static_cast<int*>(std::calloc(rows, sizeof(int)));
  m->pValue = static_cast<double*>(std::calloc(std::max<size_t>(nz, 1), sizeof(double)));
  if (!m->pColptr || !m->pRowptr || !m->pValue) {
    DebugMsg("CCSRMatrix : CSR_create Create Matrix Content Out of Memory");
    // Works on a half-built matrix because calloc left the pointers not yet set as null.
    CSR_Free(m);
    return nullptr;
  }
  return m;
}

void CCSRMatrix::CSR_Free(tagCSR_Matrix* pMatrix) {
  if (!pMatrix) return;
  std::free(pMatrix->pColptr);
  std::free(pMatrix->pRowptr);
  std::free(pMatrix->pValue);
  std::free(pMatrix);
}
