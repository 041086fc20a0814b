// Fixed-size matrix routines on caller-owned row-major arrays: 3 by 3 and
// 4 by 4 floats, 4 by 4 doubles. In the engine's 4 by 4 layer transforms a
// point is a row vector on the left, the translation at indices 12 and 13.
// Products and transposes write `out` while still reading the inputs: `out`
// must be a different array. No tolerance: only an exactly zero determinant
// counts as singular.
#pragma once

#include <cassert>
#include <cstdint>

namespace Dorvik {
inline namespace VX_LAYER_NS {

// out = a b, each sum in single precision, left to right over k, each
// element stored as soon as it is summed, `a` and `b` read afresh for every
// element (so an `out` that is one of them gives that loop's result). Inline:
// the layer module composes its transforms with this same definition.
inline void MatMul4x4Body(const float* a, const float* b, float* out) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      float sum = a[4 * r] * b[c];
      sum += a[4 * r + 1] * b[4 + c];
      sum += a[4 * r + 2] * b[8 + c];
      sum += a[4 * r + 3] * b[12 + c];
      out[4 * r + c] = sum;
    }
}

// The same product for callers whose `out` is a third array.
inline void MatMul4x4(const float* a, const float* b, float* out) {
  assert(out != a && out != b);
  MatMul4x4Body(a, b, out);
}

void MatTranspose4x4(const float* in, float* out);
void MatMul3x3(const float* a, const float* b, float* out);

// S_OK, or E_FAIL with `out` untouched for a zero determinant. The 3 by 3
// divides every element by the determinant; the 4 by 4 forms multiply by
// its reciprocal.
int32_t MatInv3x3(const float* in, float* out);
int32_t MatInv4x4(const float* in, float* out);
int32_t MatInv4x4D(const double* in, double* out);

// Element (i, i) exactly 1 for i below n, elements (i, j) and (j, i)
// exactly 0 for j from i + 1 below k; false for null. NaN fails.
bool IsIdentity(const float* m, int32_t n, int32_t k);
bool IsIdentityMatrix3x3(const float* m);
bool IsIdentityMatrix4x4(const float* m);

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
