// Four pixels a step in single precision; the pixels after a row's last
// whole group of four take the plain formula.
#include <smmintrin.h>

#include <cmath>

#include "SharpnessJobs.h"
#include "retouch/common/LABColorContext.h"
#include "retouch/common/RetouchAssert.h"

// Works in place: pImage comes in as a picture in tenths of a luma unit and leaves as the signed
// difference between luma and that picture, also in tenths, with large differences compressed.
HRESULT CSharpness::NormalEdge_SSE4(const PIXEL* pLuma, int* pImage, const EdgeParam& param,
                                    const tagVxRECT& rect) const {
  _ChkPtrRtn_(pLuma);
  _ChkPtrRtn_(pImage);
  const tagSharpnessInfo& info = *param.pInfo;
  // Edges up to t pass unchanged. Those from t to nMaxEdge are mapped linearly onto t to dBound:
  // with t 100, nMaxEdge 500 and dBound 300 the slope fQ is 0.5, and an edge of 500 becomes 300.
  const int t = info.nRangeDivider[info.nPivot];
  const float fT = static_cast<float>(t);
  const int nDenominator = info.nMaxEdge - t;
  // Nothing to compress when the largest edge is the divider itself.
  const float fQ = nDenominator > 0 ? static_cast<float>(info.dBound - t) * (1.0f / static_cast<float>(nDenominator))
                                    : 0.0f;
  const __m128 vTenth = _mm_set1_ps(0.1f), vOne = _mm_set1_ps(1.0f), vMinusOne = _mm_set1_ps(-1.0f);
  const __m128 vTen = _mm_set1_ps(10.0f), vT = _mm_set1_ps(fT), vQ = _mm_set1_ps(fQ), vZero = _mm_setzero_ps();
  for (int64_t y = rect.top; y < rect.bottom; ++y) {
    const PIXEL* pL = pLuma + y * param.nLumaStride;
    int* pI = pImage + y * param.nImageStride;
    int64_t x = rect.left;
    for (; x + 4 <= rect.right; x += 4) {
      const __m128i l16 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pL + x));
      const __m128 l = _mm_cvtepi32_ps(_mm_cvtepu16_epi32(l16));
      const __m128 img = _mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pI + x)));
      // With luma 1200 and a stored 10000, d is 200; the slope of 0.5 above makes it 150, stored
      // as 1500.
      const __m128 d = _mm_sub_ps(l, _mm_mul_ps(vTenth, img));
      // The sign is taken off so that one threshold serves dark and bright edges, and is put back
      // when storing.
      const __m128 sign = _mm_blendv_ps(vOne, vMinusOne, _mm_cmplt_ps(d, vZero));
      __m128 a = _mm_mul_ps(d, sign);
      const __m128 compressed = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(a, vT), vQ), vT);
      a = _mm_blendv_ps(a, compressed, _mm_cmpgt_ps(a, vT));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(pI + x), _mm_cvtps_epi32(_mm_mul_ps(_mm_mul_ps(a, sign), vTen)));
    }
    // A row of ten pixels leaves its last two for this loop.
    for (; x < rect.right; ++x) {
      const float d = pL[x] - pI[x] / 10.0f;
      float a = std::fabs(d);
      if (a > fT) a = (a - fT) * fQ + fT;
      pI[x] = static_cast<int>((d < 0 ? -a : a) * 10);
    }
  }
  return S_OK;
}

HRESULT CSharpness::RGBToLAB_SSE41(const PIXEL* pTile, PIXEL* pLuma, const PlaneParam& p,
                                   const tagVxRECT& rect) const {
  _ChkPtrRtn_(pTile);
  _ChkPtrRtn_(pLuma);
  for (int64_t y = rect.top; y < rect.bottom; ++y) {
    // Strides count elements, not bytes. The tile has four to a pixel and the planes one, hence x
    // * 4 for the tile alone.
    const PIXEL* pRow = pTile + y * p.nTileStride;
    int64_t x = rect.left;
    for (; x + 4 <= rect.right; x += 4)
      p.pLab->FastRGB48toLAB_SSE41(pRow + x * 4, pLuma + y * p.nLumaStride + x, p.pC1 + y * p.nC1Stride + x,
                                   p.pC2 + y * p.nC2Stride + x);
    // The scalar form gets the base pointers and a one-row rectangle in the same coordinates, so
    // it finishes just this row.
    if (x < rect.right) RGBToLAB(pTile, pLuma, p, tagVxRECT{x, y, rect.right, y + 1});
  }
  return S_OK;
}

HRESULT CSharpness::LABToRGB_SSE41(const PIXEL* pLuma, PIXEL* pTile, const PlaneParam& p,
                                   const tagVxRECT& rect) const {
  _ChkPtrRtn_(pLuma);
  _ChkPtrRtn_(pTile);
  for (int64_t y = rect.top; y < rect.bottom; ++y) {
    PIXEL* pRow = pTile + y * p.nTileStride;
    int64_t x = rect.left;
    for (; x + 4 <= rect.right; x += 4) {
      // The vector form writes a 0 alpha: the tile's alpha is kept.
      PIXEL bgra[16];
      // Reads the C1 and C2 planes that RGBToLAB_SSE41 writes, so that conversion must come first.
      // The pixels go to a local buffer, from which three channels are copied.
      p.pLab->FastLABtoRGB48_SSE41(pLuma + y * p.nLumaStride + x, p.pC1 + y * p.nC1Stride + x,
                                   p.pC2 + y * p.nC2Stride + x, bgra);
      for (int i = 0; i < 4; ++i)
        for (int c = 0; c < 3; ++c) pRow[(x + i) * 4 + c] = bgra[i * 4 + c];
    }
    if (x < rect.right) LABToRGB(pLuma, pTile, p, tagVxRECT{x, y, rect.right, y + 1});
  }
  return S_OK;
}
