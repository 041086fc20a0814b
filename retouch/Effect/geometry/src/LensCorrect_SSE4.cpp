// The two-pixel single-precision backward mapping. Only this file is built
// for SSE4.1; callers reach it after the run-time check.
#include <smmintrin.h>

#include "retouch/Effect/geometry/LensCorrect.h"
#include "retouch/common/RetouchAssert.h"

// The pair is read in full before the single store at the end, so dMapXY may be the same array as
// dxy, and neither has to be aligned. The matrix pointer must be non-null even with bPerspective
// clear, while the centre, radius and coefficient arrays are read only when bDistortion is set.
HRESULT CLensCorrect::m_fnGetReferencePoint_Backward_2pix_SSE4(const float* mat, const float* dxy,
                                                               signed char bPerspective, signed char bDistortion,
                                                               const float* pfCenter, float* dMapXY,
                                                               const float* pfRadius, const float* pfInvRadius,
                                                               const float* pfCoef) const {
  _ChkPtrRtn_(mat);
  _ChkPtrRtn_(dxy);
  _ChkPtrRtn_(dMapXY);
  const __m128 input = _mm_loadu_ps(dxy);  // x0 y0 x1 y1
  __m128 p = input;
  if (bPerspective) {
    const __m128 xx = _mm_shuffle_ps(p, p, _MM_SHUFFLE(2, 2, 0, 0));
    const __m128 yy = _mm_shuffle_ps(p, p, _MM_SHUFFLE(3, 3, 1, 1));
    // Each group of four floats lines up with x0 y0 x1 y1, so one sum yields both numerators of
    // both pixels. A zero denominator gives an infinity or NaN, which the finite test below turns
    // back into the input.
    const __m128 num = _mm_add_ps(_mm_add_ps(_mm_mul_ps(xx, _mm_loadu_ps(mat)), _mm_mul_ps(yy, _mm_loadu_ps(mat + 4))),
                                  _mm_loadu_ps(mat + 8));
    const __m128 den = _mm_add_ps(
        _mm_add_ps(_mm_mul_ps(xx, _mm_loadu_ps(mat + 12)), _mm_mul_ps(yy, _mm_loadu_ps(mat + 16))),
        _mm_loadu_ps(mat + 20));
    p = _mm_div_ps(num, den);
  }
  if (bDistortion) {
    const __m128 centre = _mm_loadu_ps(pfCenter);
    const __m128 n = _mm_mul_ps(_mm_sub_ps(p, centre), _mm_loadu_ps(pfInvRadius));
    const __m128 sq = _mm_mul_ps(n, n);
    const __m128 q = _mm_add_ps(sq, _mm_shuffle_ps(sq, sq, _MM_SHUFFLE(2, 3, 0, 1)));  // q0 q0 q1 q1
    // A pixel exactly at the centre, beyond the limit or with a NaN fails this test and keeps its
    // position from before the radial step.
    const __m128 inside = _mm_and_ps(_mm_cmpgt_ps(q, _mm_setzero_ps()), _mm_cmplt_ps(q, _mm_set1_ps(1.0000011f)));
    const __m128 r = _mm_sqrt_ps(q);
    const __m128 r2 = _mm_mul_ps(r, r);
    // With coefficients (0, 0, -0.1, 1.1) and r = 0.5, s is 1.05, so a point 0.5 R from the centre
    // reads the source at 0.525 R.
    const __m128 s = _mm_add_ps(
        _mm_add_ps(_mm_mul_ps(_mm_set1_ps(pfCoef[0]), _mm_mul_ps(r2, r)), _mm_mul_ps(_mm_set1_ps(pfCoef[1]), r2)),
        _mm_add_ps(_mm_mul_ps(_mm_set1_ps(pfCoef[2]), r), _mm_set1_ps(pfCoef[3])));
    const __m128 mapped = _mm_add_ps(centre, _mm_mul_ps(_mm_mul_ps(n, s), _mm_loadu_ps(pfRadius)));
    p = _mm_blendv_ps(p, mapped, inside);
  }
  // A pixel with a coordinate that is not finite keeps both input values.
  __m128 finite = _mm_cmpeq_ps(_mm_sub_ps(p, p), _mm_setzero_ps());
  // p - p is 0 only for finite values. Swapping x and y within each pixel before the AND lets one
  // bad coordinate reject its partner without touching the other pixel.
  finite = _mm_and_ps(finite, _mm_shuffle_ps(finite, finite, _MM_SHUFFLE(2, 3, 0, 1)));
  _mm_storeu_ps(dMapXY, _mm_blendv_ps(input, p, finite));
  return S_OK;
}
