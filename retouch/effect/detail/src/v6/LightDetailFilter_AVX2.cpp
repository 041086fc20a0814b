// The AVX2 remapping of the light-detail filter: eight pixels a step, each
// lane through the SSE4.1 form's operations in the same order (no fused
// multiply-add), so each pixel gets the same bytes; the last pixels of a
// row go through the SSE4.1 form.
#include <immintrin.h>

#include "LightDetailFilterParams.h"
#include "imaging/common/RetouchAssert.h"

namespace {

// Exp4 of the SSE4.1 form in eight lanes.
inline __m256 Exp8(__m256 x) {
  const __m256 log2e = _mm256_set1_ps(1.44269504088896341f);
  const __m256 c1 = _mm256_set1_ps(0.693359375f), c2 = _mm256_set1_ps(-2.12194440e-4f);
  // The clamp bounds n to -127 .. 127, so the exponent field built below stays within 0 .. 254 and
  // can't spill into the sign bit. At x = -88, n is -127, the field is 0 and the result is exactly
  // 0. With this operand order a NaN lane becomes 88.
  x = _mm256_max_ps(_mm256_min_ps(x, _mm256_set1_ps(88.0f)), _mm256_set1_ps(-88.0f));
  const __m256 n = _mm256_floor_ps(_mm256_add_ps(_mm256_mul_ps(x, log2e), _mm256_set1_ps(0.5f)));
  // c1 + c2 is ln 2 in two parts. c1 has so few significant bits that n * c1 is exact, which keeps
  // r accurate after the large parts cancel.
  const __m256 r = _mm256_sub_ps(_mm256_sub_ps(x, _mm256_mul_ps(n, c1)), _mm256_mul_ps(n, c2));
  __m256 y = _mm256_set1_ps(1.9875691500e-4f);
  y = _mm256_add_ps(_mm256_mul_ps(y, r), _mm256_set1_ps(1.3981999507e-3f));
  y = _mm256_add_ps(_mm256_mul_ps(y, r), _mm256_set1_ps(8.3334519073e-3f));
  y = _mm256_add_ps(_mm256_mul_ps(y, r), _mm256_set1_ps(4.1665795894e-2f));
  y = _mm256_add_ps(_mm256_mul_ps(y, r), _mm256_set1_ps(1.6666665459e-1f));
  y = _mm256_add_ps(_mm256_mul_ps(y, r), _mm256_set1_ps(5.0000001201e-1f));
  y = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_mul_ps(y, r), r), r), _mm256_set1_ps(1.0f));
  const __m256i e = _mm256_slli_epi32(_mm256_add_epi32(_mm256_cvtps_epi32(n), _mm256_set1_epi32(127)), 23);
  return _mm256_mul_ps(y, _mm256_castsi256_ps(e));
}

// Four pixels' four images (o[k] holds image k of the four) in pixel order.
inline void StorePixels(float* d, __m128 o0, __m128 o1, __m128 o2, __m128 o3) {
  // Goes in as one register per image and comes out as one per pixel, so d receives 16 floats with
  // a pixel's four images side by side.
  _MM_TRANSPOSE4_PS(o0, o1, o2, o3);
  _mm_storeu_ps(d, o0);
  _mm_storeu_ps(d + 4, o1);
  _mm_storeu_ps(d + 8, o2);
  _mm_storeu_ps(d + 12, o3);
}

}  // namespace

HRESULT CLightDetailFilter::ProcessImg_AVX2_Accelerator_ROIProc(const float* pSrc, float* pDst,
                                                                const RemapParam* pParam, const tagVxRECT& rcSrc,
                                                                const tagVxRECT& rcDst, int nSrcStride,
                                                                int nDstStride, int nSrcStep, int nDstStep) const {
  _ChkPtrRtn_(pSrc);
  _ChkPtrRtn_(pDst);
  const RemapParam& p = *pParam;
  const __m256 alpha = _mm256_set1_ps(p.fAlpha);
  const __m256 half = _mm256_set1_ps(-0.5f);
  const __m256 bound = _mm256_set1_ps(p.fBoundary);
  const __m256i last = _mm256_set1_epi32(p.nTableLast);
  const __m256 signBit = _mm256_set1_ps(-0.0f);
  const __m256 zero = _mm256_setzero_ps();
  __m256 g[4];
  for (int k = 0; k < 4; ++k) g[k] = _mm256_set1_ps(p.pfGamma[k]);
  // Starts at the left edge so that it is defined even when the rectangle has no rows.
  int xRest = rcDst.left;
  for (int64_t y = rcDst.top; y < rcDst.bottom; ++y) {
    const float* l = pSrc + y * nSrcStride;
    float* d = pDst + y * nDstStride;
    int x = rcDst.left;
    // A step is taken just when all eight pixels lie left of rcDst.right, so neither the load nor
    // the 32 floats stored pass the rectangle.
    for (; x + 8 <= rcDst.right; x += 8) {
      const __m256 vL = _mm256_loadu_ps(l + x);
      __m256 base = vL, amount = alpha;
      if (p.pnFillLight) {
        const __m256 fx = _mm256_mul_ps(vL, bound);
        // The gather has no bounds check, so the index must be limited to 0 .. nTableLast first. A
        // NaN converts to the lowest int and ends at entry 0.
        const __m256i j =
            _mm256_min_epi32(_mm256_max_epi32(_mm256_cvttps_epi32(fx), _mm256_setzero_si256()), last);
        const __m256 F = _mm256_cvtepi32_ps(_mm256_i32gather_epi32(p.pnFillLight, j, 4));
        const __m256 R = _mm256_cvtepi32_ps(_mm256_i32gather_epi32(p.pnRecovery, j, 4));
        const __m256 dF = _mm256_sub_ps(F, fx), dR = _mm256_sub_ps(R, fx);
        // The sum of both curves' moves, back in luminance units. With a boundary of 1000, fx =
        // 500, F = 540 and R = 490, dF is 40, dR is -10 and t is 0.03.
        const __m256 t = _mm256_div_ps(_mm256_add_ps(dF, dR), bound);
        const __m256 spread =
            _mm256_or_ps(_mm256_and_ps(_mm256_cmp_ps(dF, zero, _CMP_GT_OQ), _mm256_cmp_ps(t, zero, _CMP_GT_OQ)),
                         _mm256_and_ps(_mm256_cmp_ps(dR, zero, _CMP_LT_OQ), _mm256_cmp_ps(t, zero, _CMP_LT_OQ)));
        base = _mm256_add_ps(vL, t);
        // The mask zeroes the lanes that don't spread, and the others get alpha * |t|. A lane with
        // zero amount gives the same value, base, in all four images.
        amount = _mm256_and_ps(spread, _mm256_mul_ps(alpha, _mm256_andnot_ps(signBit, t)));
      }
      // The unordered compare counts a NaN amount as nonzero, so such a block takes the full path.
      const bool bNone = _mm256_movemask_ps(_mm256_cmp_ps(amount, zero, _CMP_NEQ_UQ)) == 0;
      __m256 o[4];
      for (int k = 0; k < 4; ++k) {
        const __m256 dl = _mm256_sub_ps(vL, g[k]);
        o[k] = bNone ? _mm256_add_ps(base, _mm256_mul_ps(amount, dl))
                     : _mm256_add_ps(base, _mm256_mul_ps(amount, _mm256_mul_ps(dl, Exp8(_mm256_mul_ps(
                                                                                    half, _mm256_mul_ps(dl, dl))))));
      }
      float* out = d + int64_t{x} * 4;
      // The low halves hold pixels 0 .. 3 and the high halves pixels 4 .. 7, hence the second
      // store 16 floats further on.
      StorePixels(out, _mm256_castps256_ps128(o[0]), _mm256_castps256_ps128(o[1]), _mm256_castps256_ps128(o[2]),
                  _mm256_castps256_ps128(o[3]));
      StorePixels(out + 16, _mm256_extractf128_ps(o[0], 1), _mm256_extractf128_ps(o[1], 1),
                  _mm256_extractf128_ps(o[2], 1), _mm256_extractf128_ps(o[3], 1));
    }
    xRest = x;
  }
  if (xRest >= rcDst.right) return S_OK;
  // Every row stops at the same column.
  const tagVxRECT rest{xRest, rcDst.top, rcDst.right, rcDst.bottom};
  // The plane pointers go on unchanged, since the rectangle holds absolute columns and rows; only
  // its left edge has moved.
  return ProcessImg_SSE4_Accelerator_ROIProc(pSrc, pDst, pParam, rcSrc, rest, nSrcStride, nDstStride, nSrcStep,
                                             nDstStep);
}
