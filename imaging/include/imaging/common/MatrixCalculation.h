// Small dense matrices of doubles stored row by row: square products and the
// inverse of a 3 x 3 matrix (colour-space and white-balance matrices).
#pragma once

#include "platform/VxResult.h"

// Result = Input1 x Input2 for n x n matrices; Result must not share storage
// with either input. n <= 0 writes nothing.
HRESULT MatrixMultiply(double* Input1, double* Input2, double* Result, int n);
HRESULT MatrixMultiply(const double* Input1, const double* Input2, double* Result, int n);

// Gauss-Jordan inverse of a 3 x 3 matrix; E_FAIL when it is singular (out
// then holds the partial result).
HRESULT InverseMatrix(const double* in, double* out);
