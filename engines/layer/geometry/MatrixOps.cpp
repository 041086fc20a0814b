/*
 * Multiplies, transposes, inverts and tests small row-major matrices held in plain arrays. Both 4
 * by 4 inverses share one template, which differs only in the precision it works in. The inverses
 * compute the determinant before they write anything, so a singular input leaves the output as it
 * was. The routines keep no state and allocate nothing.
 */
#include "layer/geometry/MatrixOps.h"

#include "platform/VxResult.h"

namespace Dorvik {
inline namespace VX_LAYER_NS {
namespace {

// The inverse of a 4 by 4 by its adjugate, times the reciprocal of the
// determinant taken in T.
template <typename T>
int32_t Inverse4x4(const T* m, T* out) {
  // 2 by 2 determinants of rows 2 and 3, columns (i, j).
  const T s01 = m[8] * m[13] - m[9] * m[12];
  const T s02 = m[8] * m[14] - m[10] * m[12];
  const T s03 = m[8] * m[15] - m[11] * m[12];
  const T s12 = m[9] * m[14] - m[10] * m[13];
  const T s13 = m[9] * m[15] - m[11] * m[13];
  const T s23 = m[10] * m[15] - m[11] * m[14];
  // Cofactors of the first row, from the minors of rows 1 to 3.
  const T c00 = m[5] * s23 - m[6] * s13 + m[7] * s12;
  const T c01 = -(m[4] * s23 - m[6] * s03 + m[7] * s02);
  const T c02 = m[4] * s13 - m[5] * s03 + m[7] * s01;
  const T c03 = -(m[4] * s12 - m[5] * s02 + m[6] * s01);
  const T det = m[0] * c00 + m[1] * c01 + m[2] * c02 + m[3] * c03;
  // A NaN determinant does not equal zero, so it passes this test and the call returns S_OK with
  // NaN in the result.
  if (det == T(0)) return E_FAIL;
  const T inv = T(1) / det;
  // 2 by 2 determinants of rows 0 and 1.
  const T t01 = m[0] * m[5] - m[1] * m[4];
  const T t02 = m[0] * m[6] - m[2] * m[4];
  const T t03 = m[0] * m[7] - m[3] * m[4];
  const T t12 = m[1] * m[6] - m[2] * m[5];
  const T t13 = m[1] * m[7] - m[3] * m[5];
  const T t23 = m[2] * m[7] - m[3] * m[6];
  // Element (j, i) of the inverse is cofactor (i, j) over the determinant.
  out[0] = c00 * inv;
  out[4] = c01 * inv;
  out[8] = c02 * inv;
  out[12] = c03 * inv;
  out[1] = -(m[1] * s23 - m[2] * s13 + m[3] * s12) * inv;
  out[5] = (m[0] * s23 - m[2] * s03 + m[3] * s02) * inv;
  out[9] = -(m[0] * s13 - m[1] * s03 + m[3] * s01) * inv;
  out[13] = (m[0] * s12 - m[1] * s02 + m[2] * s01) * inv;
  out[2] = (m[13] * t23 - m[14] * t13 + m[15] * t12) * inv;
  out[6] = -(m[12] * t23 - m[14] * t03 + m[15] * t02) * inv;
  out[10] = (m[12] * t13 - m[13] * t03 + m[15] * t01) * inv;
  out[14] = -(m[12] * t12 - m[13] * t02 + m[14] * t01) * inv;
  out[3] = -(m[9] * t23 - m[10] * t13 + m[11] * t12) * inv;
  out[7] = (m[8] * t23 - m[10] * t03 + m[11] * t02) * inv;
  out[11] = -(m[8] * t13 - m[9] * t03 + m[11] * t01) * inv;
  out[15] = (m[8] * t12 - m[9] * t02 + m[10] * t01) * inv;
  return S_OK;
}

}  // namespace

void MatTranspose4x4(const float* in, float* out) {
  // In place, out[4] would be overwritten by in[1] before in[4] is read.
  assert(out != in);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out[4 * c + r] = in[4 * r + c];
}

void MatMul3x3(const float* a, const float* b, float* out) {
  assert(out != a && out != b);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      float sum = a[3 * r] * b[c];
      sum += a[3 * r + 1] * b[3 + c];
      sum += a[3 * r + 2] * b[6 + c];
      out[3 * r + c] = sum;
    }
}

int32_t MatInv3x3(const float* m, float* out) {
  // The middle term has its operands swapped instead of a minus sign. The three brackets are also
  // the numerators of out[0], out[3] and out[6].
  const float det = m[0] * (m[4] * m[8] - m[5] * m[7]) + m[1] * (m[5] * m[6] - m[3] * m[8]) +
                    m[2] * (m[3] * m[7] - m[4] * m[6]);
  if (det == 0.0f) return E_FAIL;
  out[0] = (m[4] * m[8] - m[5] * m[7]) / det;
  out[1] = (m[2] * m[7] - m[1] * m[8]) / det;
  out[2] = (m[1] * m[5] - m[2] * m[4]) / det;
  out[3] = (m[5] * m[6] - m[3] * m[8]) / det;
  out[4] = (m[0] * m[8] - m[2] * m[6]) / det;
  out[5] = (m[2] * m[3] - m[0] * m[5]) / det;
  out[6] = (m[3] * m[7] - m[4] * m[6]) / det;
  out[7] = (m[1] * m[6] - m[0] * m[7]) / det;
  out[8] = (m[0] * m[4] - m[1] * m[3]) / det;
  return S_OK;
}

int32_t MatInv4x4(const float* in, float* out) { return Inverse4x4(in, out); }
// Working in double also widens the range: a diagonal of four 1e-12 has determinant 1e-48, which
// is zero in float but not here.
int32_t MatInv4x4D(const double* in, double* out) { return Inverse4x4(in, out); }

bool IsIdentity(const float* m, int32_t n, int32_t k) {
  if (!m) return false;
  for (int32_t i = 0; i < n; ++i) {
    if (!(m[i * n + i] == 1.0f)) return false;
    // With n = 4 and k = 3 all four diagonal elements are tested, but row 3 and column 3 are
    // otherwise ignored, so a translation at indices 12 and 13 passes.
    for (int32_t j = i + 1; j < k; ++j)
      if (!(m[i * n + j] == 0.0f) || !(m[j * n + i] == 0.0f)) return false;
  }
  return true;
}

bool IsIdentityMatrix3x3(const float* m) { return IsIdentity(m, 3, 3); }
bool IsIdentityMatrix4x4(const float* m) { return IsIdentity(m, 4, 4); }

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
