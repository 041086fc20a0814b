// The black-and-white grey four pixels a step: luminance, band shifts and
// the saturation weight in vectors; the hue conversion, curve and weight
// reads per lane (there is no gather below AVX2). Bit for bit the plain
// pass.
#include <smmintrin.h>

#include <cstdint>

#include "retouch/effect/colour/BWSetting.h"
#include "retouch/effect/colour/HSVColorControl.h"
#include "imaging/common/FastHSV.h"
#include "imaging/common/RetouchAssert.h"
#include "retouch/effect/base/QuadRows.h"
#include "BWParams.h"

namespace {

struct alignas(16) Lanes {
  int32_t v[4];
};

__m128i Load(const Lanes& l) { return _mm_load_si128(reinterpret_cast<const __m128i*>(l.v)); }
void Store(Lanes& l, __m128i x) { _mm_store_si128(reinterpret_cast<__m128i*>(l.v), x); }
__m128i Back(__m128i x) { return _mm_srai_epi32(_mm_add_epi32(x, _mm_set1_epi32(512)), 10); }

}  // namespace

HRESULT CHSVColorControl::ApplyBWAdjustProPhotoRGB_SSE4_Accelerator_ROIProc(
    const PIXEL* pSrcBGR, PIXEL* pDstBGR, const BWMappingParam* pParam, const tagVxRECT& rcSrc,
    const tagVxRECT& rcDst, int nSrcStride, int nDstStride, int nSrcChannels, int nDstChannels) const {
  _ChkPtrRtn_(pSrcBGR);
  _ChkPtrRtn_(pDstBGR);
  _ChkPtrRtn_(pParam);
  // The four-pixel conversion reads packed four-channel pixels; an 8-bit
  // buffer needs no band work.
  if (nSrcChannels != 4 || nDstChannels != 4 || pParam->nChannelBoundary == 255)
    return ApplyBWAdjustProPhotoRGB_Accelerator_ROIProc(pSrcBGR, pDstBGR, pParam, rcSrc, rcDst, nSrcStride,
                                                        nDstStride, nSrcChannels, nDstChannels);
  const BWAdjuster& bw = pParam->pBWData->bwAdjuster;
  const __m128i vCoefR = _mm_set1_epi32(pParam->nCoefR), vCoefG = _mm_set1_epi32(pParam->nCoefG),
                vCoefB = _mm_set1_epi32(pParam->nCoefB);
  const __m128i vBoundary = _mm_set1_epi32(pParam->nChannelBoundary);
  return ForEachQuad(
      pSrcBGR, pDstBGR, rcSrc, rcDst, nSrcStride, nDstStride,
      [&](const PIXEL* s, PIXEL* d) {
        Lanes R, G, B;
        for (int i = 0; i < 4; ++i) R.v[i] = s[4 * i + 2], G.v[i] = s[4 * i + 1], B.v[i] = s[4 * i];
        const __m128i sum = _mm_add_epi32(
            _mm_add_epi32(_mm_mullo_epi32(Load(R), vCoefR), _mm_mullo_epi32(Load(G), vCoefG)),
            _mm_mullo_epi32(Load(B), vCoefB));
        const __m128i vY = _mm_srli_epi32(sum, 15);  // non-negative, so the shift is the division
        Lanes Y, H, S;
        Store(Y, vY);
        // The scalar conversion: the four-pixel one may round a hue the other
        // way, and a hue picks the band weights.
        for (int i = 0; i < 4; ++i) {
          uint32_t h = 0, sat = 0, v = 0;
          FastRGB48toHSV(s[4 * i + 2], s[4 * i + 1], s[4 * i], h, sat, v);
          H.v[i] = static_cast<int32_t>(h), S.v[i] = static_cast<int32_t>(sat);
        }
        Lanes T1, T2, W1, W2, W;
        for (int i = 0; i < 4; ++i) {
          HUE_COLOR_DEF b1 = Hue_Red, b2 = Hue_Red;
          int w1 = 0, w2 = 0;
          if (S.v[i] < 1 || GetHueWeight_INT(H.v[i], b1, b2, w1, w2) != S_OK) {
            S.v[i] = 0;
            b1 = b2 = Hue_Red, w1 = w2 = 0;
          }
          T1.v[i] = bw.bandAdjusters[b1].GetTable()[Y.v[i]];
          T2.v[i] = bw.bandAdjusters[b2].GetTable()[Y.v[i]];
          W1.v[i] = w1, W2.v[i] = w2;
          W.v[i] = H.v[i] < 5500 ? m_nBWSkinSaturationWeightTable[S.v[i]] : m_nBWSaturationWeightTable[S.v[i]];
        }
        const __m128i d12 = _mm_add_epi32(Back(_mm_mullo_epi32(_mm_sub_epi32(Load(T1), vY), Load(W1))),
                                          Back(_mm_mullo_epi32(_mm_sub_epi32(Load(T2), vY), Load(W2))));
        __m128i out = _mm_add_epi32(
            vY, _mm_srai_epi32(_mm_add_epi32(_mm_mullo_epi32(d12, Load(W)), _mm_set1_epi32(512)), 9));
        // Grey lanes keep their luminance.
        out = _mm_blendv_epi8(out, vY, _mm_cmpeq_epi32(Load(S), _mm_setzero_si128()));
        out = _mm_min_epi32(_mm_max_epi32(out, _mm_setzero_si128()), vBoundary);
        Lanes O;
        Store(O, out);
        for (int i = 0; i < 4; ++i) d[4 * i] = d[4 * i + 1] = d[4 * i + 2] = static_cast<PIXEL>(O.v[i]);
      },
      [&](const tagVxRECT& rcTailSrc, const tagVxRECT& rcTailDst) {
        return ApplyBWAdjustProPhotoRGB_Accelerator_ROIProc(pSrcBGR, pDstBGR, pParam, rcTailSrc, rcTailDst,
                                                            nSrcStride, nDstStride, 4, 4);
      });
}
