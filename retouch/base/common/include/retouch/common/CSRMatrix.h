// The sparse Poisson solver that finishes a healed spot: the masked pixels get
// the colours whose discrete Laplacian equals the divergence of the patch's
// gradients, with the pixels around the mask as boundary values.
#pragma once

#include "platform/VxResult.h"

// A compressed sparse row matrix; the record and its arrays come from
// CSR_Create and go back through CSR_Free. Columns rise within a row.
typedef struct tagCSR_Matrix {
  int nCols;
  int nRows;
  int* pColptr;   // column of each stored coefficient
  int* pRowptr;   // nRows + 1 entries: first coefficient of each row, then the total
  double* pValue;
} CSR_Matrix;

// Planes (row-major, nWidth x nHeight, no padding):
//   pMask     1 unknown, 0 fixed boundary value, anything else outside the region
//   pDiv      divergence of the guidance gradients, nChannels interleaved
//   pTar      values of fixed pixels; the fine pass writes the solution into it
//   pPredict  fine pass: starting estimate; coarse pass: output square of side
//             2 * nRadius + 1, the coarse solution enlarged four times
// Channels 0..2 are solved; nMaxValue stands for 1.0.
class CCSRMatrix {
 public:
  virtual ~CCSRMatrix() = default;

  // nMode 1: the coarse pass; anything else: the fine pass.
  virtual HRESULT Solver(const unsigned short* pMask, const int* pDiv, const int& nChannels,
                         const int& nWidth, const int& nHeight, const int& nMaxValue,
                         unsigned short* pTar, unsigned short* pPredict, int nRadius, int nMode);

  HRESULT m_fnCovariantDerivativeSolver(const unsigned short* pMask, const int* pDiv,
                                        const int& nChannels, const int& nWidth,
                                        const int& nHeight, const int& nMaxValue,
                                        unsigned short* pTar, unsigned short* pPredict,
                                        int nRadius, int nMode);

  // Conjugate gradient on one channel with the estimates held in [0, 1];
  // pOutput holds the starting estimate and receives the solution. E_FAIL
  // when the curvature vanishes or the residual does not fall below the
  // tolerance within the iteration cap.
  HRESULT m_fnConjGradSolver(const int* pColptr, const int* pRowptr, const double* pValue,
                             const double* pInput, int n, double* pOutput, int nMode);

  // The most iterations m_fnConjGradSolver runs for n unknowns.
  static int MaxIterations(int n);

  static tagCSR_Matrix* CSR_Create(const int& nCols, const int& nRows, const int& nNonZero);
  static void CSR_Free(tagCSR_Matrix* pMatrix);
};
