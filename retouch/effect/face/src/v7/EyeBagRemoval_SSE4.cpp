// The SSE4.1 forms of the eye-bag stripe routines; reached only after the
// run-time check. Four pixels of a row at a time in single precision,
// rounded to even; the row's last pixels follow the plain rule. The mask
// test uses the mapped coordinates unrounded and an inclusive box, so the
// band may differ from the plain one by a pixel along its edges.
#include <smmintrin.h>

#include <cstdint>

#include "retouch/effect/face/v7/EyeBagRemoval.h"
#include "imaging/common/RetouchAssert.h"

// Only ever writes 255, so the mask has to be zeroed before the stripes run; pixels outside the
// band keep what they held. rcDst counts from the corner of pParam->rect, which is added back
// before a pixel is compared with the eye's frame.
HRESULT CEyeBagRemoval::FillEyeBagMask_Accelerator_ROIProc_SSE41(const unsigned char*, unsigned char* pDst,
                                                                 const EyeBagMaskParam* pParam, const tagVxRECT&,
                                                                 const tagVxRECT& rcDst, int, int nDstStride, int,
                                                                 int nDstStep) const {
  _ChkPtrRtn_(pDst);
  _ChkPtrRtn_(pParam);
  const EyeBagFrame& f = pParam->frame;
  const __m128 c = _mm_set1_ps(static_cast<float>(f.c)), s = _mm_set1_ps(static_cast<float>(f.s));
  const __m128 cx = _mm_set1_ps(static_cast<float>(f.center.x)), cy = _mm_set1_ps(static_cast<float>(f.center.y));
  const __m128 minX = _mm_set1_ps(static_cast<float>(f.minX)), maxX = _mm_set1_ps(static_cast<float>(f.maxX));
  const __m128 minY = _mm_set1_ps(static_cast<float>(f.minY)), maxY = _mm_set1_ps(static_cast<float>(f.maxY));
  // Stretch the box onto the 256 entries of the curve tables: with W = 51 the factor is 5, so a
  // point 10 past minX reads entry 50.
  const __m128 sx = _mm_set1_ps(static_cast<float>(255.0 / f.W)), sy = _mm_set1_ps(static_cast<float>(255.0 / f.H));
  const __m128 lane = _mm_setr_ps(0.f, 1.f, 2.f, 3.f);
  // End of the part that divides into whole fours: left 2 and right 13 give 11 / 4 * 4 = 8, so
  // nFour is 10 and columns 10 to 12 go through InBand.
  const int64_t nFour = rcDst.left + (rcDst.right - rcDst.left) / 4 * 4;
  for (int64_t row = rcDst.top; row < rcDst.bottom; ++row) {
    const __m128 dy = _mm_sub_ps(_mm_set1_ps(static_cast<float>(pParam->rect.top + row)), cy);
    unsigned char* pLine = pDst + row * nDstStride;
    for (int64_t col = rcDst.left; col < nFour; col += 4) {
      const __m128 x = _mm_add_ps(_mm_set1_ps(static_cast<float>(pParam->rect.left + col)), lane);
      const __m128 dx = _mm_sub_ps(x, cx);
      // Turns the pixel about the centre into the frame where the box stands upright. With c = 0
      // and s = 1 a pixel 5 below the centre lands 5 to its right.
      const __m128 X = _mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, c), _mm_mul_ps(dy, s)), cx);
      const __m128 Y = _mm_add_ps(_mm_sub_ps(_mm_mul_ps(dy, c), _mm_mul_ps(dx, s)), cy);
      const __m128 in = _mm_and_ps(_mm_and_ps(_mm_cmpge_ps(X, minX), _mm_cmple_ps(X, maxX)),
                                   _mm_and_ps(_mm_cmpge_ps(Y, minY), _mm_cmple_ps(Y, maxY)));
      const int nIn = _mm_movemask_ps(in);
      if (!nIn) continue;
      alignas(16) int idx[4], val[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(idx), _mm_cvtps_epi32(_mm_mul_ps(_mm_sub_ps(X, minX), sx)));
      _mm_store_si128(reinterpret_cast<__m128i*>(val), _mm_cvtps_epi32(_mm_mul_ps(_mm_sub_ps(Y, minY), sy)));
      for (int k = 0; k < 4; ++k) {
        if (!(nIn & (1 << k))) continue;
        // Rounding at the inclusive edge can carry the index just past the table, so it is held to
        // 0..255. The height is only compared and needs no limit.
        const int i = idx[k] < 0 ? 0 : (idx[k] > 255 ? 255 : idx[k]);
        // Both ends belong to the band: upper 100, offset 10 and lower 180 mark heights 110 to
        // 180. Where the shifted upper curve passes the lower one, nothing is marked.
        if (pParam->pUpper[i] + pParam->nOffset <= val[k] && val[k] <= pParam->pLower[i])
          pLine[(col + k) * nDstStep] = 255;
      }
    }
    for (int64_t col = nFour; col < rcDst.right; ++col)
      if (InBand(*pParam, pParam->rect.left + col, pParam->rect.top + row)) pLine[col * nDstStep] = 255;
  }
  return S_OK;
}

HRESULT CEyeBagRemoval::ApplyEyeBagRemovalBlend_Accelerator_ROIProc_SSE41(const PIXEL* pSrc, PIXEL* pDst,
                                                                          const EyeBagBlendParam* pParam,
                                                                          const tagVxRECT&, const tagVxRECT& rcDst,
                                                                          int nSrcStride, int nDstStride,
                                                                          int nSrcStep, int nDstStep) const {
  _ChkPtrRtn_(pSrc);
  _ChkPtrRtn_(pDst);
  _ChkPtrRtn_(pParam);
  const tagBufferData& mask = *pParam->pMask;
  const tagVxRECT& M = *pParam->pMaskRect;
  const SkinColor& color = *pParam->pColor;
  const __m128 a = _mm_set1_ps(static_cast<float>(pParam->dStrength));
  const __m128 full = _mm_set1_ps(255.0f);
  const __m128 I = _mm_set1_ps(static_cast<float>(color.nIntensity));
  const __m128 third = _mm_set1_ps(1.0f / 3.0f), eps = _mm_set1_ps(0.000001f);
  const __m128 three = _mm_set1_ps(3.0f), one = _mm_set1_ps(1.0f), zero = _mm_setzero_ps();
  const __m128 skin[3] = {_mm_set1_ps(static_cast<float>(color.nBlue)),
                          _mm_set1_ps(static_cast<float>(color.nGreen)),
                          _mm_set1_ps(static_cast<float>(color.nRed))};
  const int64_t nFour = rcDst.left + (rcDst.right - rcDst.left) / 4 * 4;
  for (int64_t row = rcDst.top; row < rcDst.bottom; ++row) {
    const int64_t y = pParam->work.top + row;
    // Shifted so that pM[col] is the mask value at picture column work.left + col: with work.left
    // 100 and M.left 90, col 5 reads offset 15. The work rectangle must lie inside the mask's.
    const unsigned char* pM = mask.pBuffer + (y - M.top) * mask.nStride - M.left + pParam->work.left;
    const PIXEL* pIn = pSrc + row * nSrcStride;
    PIXEL* pOut = pDst + row * nDstStride;
    for (int64_t col = rcDst.left; col < nFour; col += 4) {
      const PIXEL* p = pIn + col * nSrcStep;
      __m128 ch[3];
      // The lanes take four values to a pixel, so nSrcStep and nDstStep must be 4 here.
      for (int k = 0; k < 3; ++k)
        ch[k] = _mm_setr_ps(p[k], p[4 + k], p[8 + k], p[12 + k]);
      // eps keeps C above zero; a black pixel would otherwise divide by zero below.
      const __m128 C = _mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_add_ps(ch[0], ch[1]), ch[2]), third), eps);
      const __m128 v = _mm_setr_ps(pM[col], pM[col + 1], pM[col + 2], pM[col + 3]);
      __m128 D = _mm_mul_ps(_mm_div_ps(v, full), a);
      const __m128 scaled = _mm_div_ps(_mm_mul_ps(_mm_mul_ps(D, three), _mm_sub_ps(C, I)), C);
      D = _mm_blendv_ps(D, scaled, _mm_cmplt_ps(I, C));
      // The factor above can come close to 3, so D is capped at 1 to keep the result between the
      // pixel and the skin colour.
      D = _mm_min_ps(_mm_max_ps(D, zero), one);
      const __m128 keep = _mm_sub_ps(one, D);
      alignas(16) int out[3][4];
      for (int k = 0; k < 3; ++k)
        _mm_store_si128(reinterpret_cast<__m128i*>(out[k]),
                        _mm_cvtps_epi32(_mm_add_ps(_mm_mul_ps(ch[k], keep), _mm_mul_ps(skin[k], D))));
      PIXEL* q = pOut + col * nDstStep;
      // Three values are stored per pixel; the destination's fourth is left as it was.
      for (int j = 0; j < 4; ++j)
        for (int k = 0; k < 3; ++k) q[j * 4 + k] = static_cast<PIXEL>(out[k][j]);
    }
    for (int64_t col = nFour; col < rcDst.right; ++col)
      BlendPixel(pIn + col * nSrcStep, pOut + col * nDstStep, pM[col], color, pParam->dStrength);
  }
  return S_OK;
}
