// Four pixels a step in single precision; the pixels after a row's last
// whole group of four take the plain formula.
#include <smmintrin.h>

#include <cmath>

#include "SharpnessJobs.h"
#include "retouch/common/LABColorContext.h"
#include "imaging/common/RetouchAssert.h"

// Turns the blurred luminance in pImage into the compressed edge, in place. pImage arrives holding
// ten times the blur and leaves holding ten times the signed edge, so a pixel must pass through
// here just once. With divider 10, largest edge 110 and bound 60, fQ is 0.5: luma 200 over a
// stored 1500 gives a difference of 50, compressed to (50 - 10) * 0.5 + 10 = 30 and stored as 300.
HRESULT CSharpness::NormalEdge_SSE4(const PIXEL* pLuma, int* pImage, const EdgeParam& param,
                                    const tagVxRECT& rect) const {
  _ChkPtrRtn_(pLuma);
  _ChkPtrRtn_(pImage);
  const tagSharpnessInfo& info = *param.pInfo;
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
      // Loads exactly eight bytes, the group's four 16-bit values, so the last group of a row
      // reads nothing beyond it.
      const __m128i l16 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pL + x));
      const __m128 l = _mm_cvtepi32_ps(_mm_cvtepu16_epi32(l16));
      const __m128 img = _mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pI + x)));
      const __m128 d = _mm_sub_ps(l, _mm_mul_ps(vTenth, img));
      // The sign is split off so that one comparison against the divider serves both directions;
      // it is multiplied back in before the store.
      const __m128 sign = _mm_blendv_ps(vOne, vMinusOne, _mm_cmplt_ps(d, vZero));
      __m128 a = _mm_mul_ps(d, sign);
      const __m128 compressed = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(a, vT), vQ), vT);
      // Each lane chooses for itself: magnitudes up to the divider stay as they are, larger ones
      // take the compressed value, and the two meet at the divider.
      a = _mm_blendv_ps(a, compressed, _mm_cmpgt_ps(a, vT));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(pI + x), _mm_cvtps_epi32(_mm_mul_ps(_mm_mul_ps(a, sign), vTen)));
    }
    for (; x < rect.right; ++x) {
      const float d = pL[x] - pI[x] / 10.0f;
      float a = std::fabs(d);
      if (a > fT) a = (a - fT) * fQ + fT;
      pI[x] = static_cast<int>((d < 0 ? -a : a) * 10);
    }
  }
  return S_OK;
}

// Replaces the luminance in the rectangle by what the output mode shows, from the tenfold edge
// that NormalEdge_SSE4 leaves. The rectangle counts from the planes' origins, not from the
// pointers' current row.
HRESULT CSharpness::Sharpen_SSE4(const int* pImage, PIXEL* pLuma, const ApplyParam& param,
                                 const tagVxRECT& rect) const {
  _ChkPtrRtn_(pImage);
  _ChkPtrRtn_(pLuma);
  const tagSharpenSetting& s = *param.pSetting;
  const int nMode = s.nOutputMode;
  // Showing the mask needs no edge. Without a mask setting the full boundary value is shown and
  // pMaskBuf is not read.
  if (nMode == SHARP_DIFF_MASK_OUTPUT) {
    sharpness::ForEachIn(rect, [&](int64_t y, int64_t x) {
      pLuma[y * param.nLumaStride + x] =
          s.nMask != 0 ? param.pMaskBuf[y * param.nMaskStride + x] : static_cast<PIXEL>(param.nBoundary);
    });
    return S_OK;
  }
  // A mode outside the known range leaves the luminance untouched and still counts as success.
  if (nMode < SHARP_DEFAULT_OUTPUT || nMode > SHARP_DIFF_THRESHOLD_OUTPUT) return S_OK;
  const bool bGrey = nMode >= SHARP_DIFF_RADIUS_OUTPUT;
  // An edge passes from 0.9 of the threshold and is then pulled towards zero by half of it. With a
  // threshold of 10, a stored 120 is an edge of 12 and becomes 7, -12 becomes -7, and 8 is
  // dropped.
  const __m128 vPass = _mm_set1_ps(static_cast<float>(0.9 * param.dThreshold));
  const __m128 vPull = _mm_set1_ps(static_cast<float>(0.5 * param.dThreshold));
  const __m128 vTenth = _mm_set1_ps(0.1f), vZero = _mm_setzero_ps(), vSixteen = _mm_set1_ps(16.0f);
  const __m128 vAmount = _mm_set1_ps(static_cast<float>(s.nAmount / 20.0));
  const __m128 vInvB = _mm_set1_ps(1.0f / static_cast<float>(param.nBoundary));
  const __m128 vGrey = _mm_set1_ps(static_cast<float>(param.nGrayLevel));
  const __m128 vAbs = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  // Results stay within the tile's boundary, as in the plain form.
  const __m128i vTop = _mm_set1_epi32(param.nBoundary);
  for (int64_t y = rect.top; y < rect.bottom; ++y) {
    const int* pI = pImage + y * param.nImageStride;
    PIXEL* pL = pLuma + y * param.nLumaStride;
    const PIXEL* pM = param.pMaskBuf + y * param.nMaskStride;
    int64_t x = rect.left;
    for (; x + 4 <= rect.right; x += 4) {
      const __m128 e = _mm_mul_ps(vTenth, _mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pI + x))));
      const __m128 pass = _mm_cmpge_ps(_mm_and_ps(e, vAbs), vPass);
      __m128 g = _mm_blendv_ps(_mm_sub_ps(e, vPull), _mm_add_ps(e, vPull), _mm_cmplt_ps(e, vZero));
      // Lanes that failed the test become 0, so their pixels keep their luminance, or show the
      // plain grey level in the grey modes.
      g = _mm_and_ps(g, pass);
      __m128 v;
      if (bGrey) {
        v = _mm_add_ps(_mm_mul_ps(g, vSixteen), vGrey);
      } else {
        __m128 f = _mm_mul_ps(vAmount, g);
        if (s.nMask > 0) {
          const __m128 m =
              _mm_cvtepi32_ps(_mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pM + x))));
          f = _mm_mul_ps(f, _mm_mul_ps(m, vInvB));
        }
        const __m128 l =
            _mm_cvtepi32_ps(_mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pL + x))));
        v = _mm_add_ps(l, f);
      }
      // The pack alone would only limit values to 65535, so a lower boundary has to be applied
      // before it. Truncation comes first, then both limits.
      const __m128i r = _mm_min_epi32(_mm_max_epi32(_mm_cvttps_epi32(v), _mm_setzero_si128()), vTop);
      // The pack fills both halves with the same four values; only the low half is stored, leaving
      // the pixels after the group alone.
      _mm_storel_epi64(reinterpret_cast<__m128i*>(pL + x), _mm_packus_epi32(r, r));
    }
    // The plain form finishes the row through a one-row rectangle, with the planes' original
    // pointers because x and y are absolute. A rectangle narrower than four pixels is handled here
    // entirely.
    if (x < rect.right) Sharpen(pImage, pLuma, param, tagVxRECT{x, y, rect.right, y + 1});
  }
  return S_OK;
}

HRESULT CSharpness::RGBToLAB_SSE41(const PIXEL* pTile, PIXEL* pLuma, const PlaneParam& p,
                                   const tagVxRECT& rect) const {
  _ChkPtrRtn_(pTile);
  _ChkPtrRtn_(pLuma);
  for (int64_t y = rect.top; y < rect.bottom; ++y) {
    const PIXEL* pRow = pTile + y * p.nTileStride;
    int64_t x = rect.left;
    // The tile interleaves four values per pixel while the planes hold one, hence x * 4 on the
    // tile side only.
    for (; x + 4 <= rect.right; x += 4)
      p.pLab->FastRGB48toLAB_SSE41(pRow + x * 4, pLuma + y * p.nLumaStride + x, p.pC1 + y * p.nC1Stride + x,
                                   p.pC2 + y * p.nC2Stride + x);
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
      p.pLab->FastLABtoRGB48_SSE41(pLuma + y * p.nLumaStride + x, p.pC1 + y * p.nC1Stride + x,
                                   p.pC2 + y * p.nC2Stride + x, bgra);
      // Copies the three colour values of each pixel and steps over every fourth one.
      for (int i = 0; i < 4; ++i)
        for (int c = 0; c < 3; ++c) pRow[(x + i) * 4 + c] = bgra[i * 4 + c];
    }
    if (x < rect.right) LABToRGB(pLuma, pTile, p, tagVxRECT{x, y, rect.right, y + 1});
  }
  return S_OK;
}
