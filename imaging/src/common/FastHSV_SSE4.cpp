// SSE4.1 forms of the 16-bit HSV pair: single precision, reciprocals in
// place of divisions, every sector computed and chosen per lane by masks.
#include <smmintrin.h>

#include "imaging/common/BGRA_SSE41.h"
#include "imaging/common/FastHSV.h"

using namespace sse41;

namespace {

const float HUE_60_inv = 1.0f / 6000.0f;
const float fasthsv_svmax_inv = 1.0f / 32640.0f;

// Hue, saturation and value lanes; `grey` marks lanes with no hue.
void RGB48toHSV4(const PIXEL* pSrc, __m128i& vH, __m128i& vS, __m128i& vV, __m128i& grey) {
  const __m128 _FASTHSV_SVMAX = _mm_set1_ps(32640.0f);
  const __m128 _FASTHSV_SVMAX_DIV_FASTHSV48_MAX_RGB = _mm_set1_ps(0.498054475f);
  const __m128 _FASTHSV_HMAX_DIV_FASTSV48_HMAX = _mm_set1_ps(1.10293996f);
  const __m128 half = _mm_set1_ps(0.5f);
  // Hue is first built on a circle of 32640, whose sixth is 5440, and stretched to 36000 at the
  // end. The largest product, 65535 * 5440 = 356510400, fits a signed 32-bit lane.
  const __m128i _FASTHSV48_HUE_60 = Splat(5440);
  const __m128 _FASTHSV48_HUE_120 = _mm_set1_ps(10880.0f), _FASTHSV48_HUE_240 = _mm_set1_ps(21760.0f);
  const __m128i _iFASTHSV_SVMAX = Splat(32640);

  __m128i b, g, r;
  LoadBGR(pSrc, b, g, r);
  const __m128i mx = _mm_max_epi32(_mm_max_epi32(r, g), b);
  const __m128i mn = _mm_min_epi32(_mm_min_epi32(r, g), b);
  const __m128i diff = _mm_sub_epi32(mx, mn);
  const __m128 fmx = _mm_cvtepi32_ps(mx), fmn = _mm_cvtepi32_ps(mn), fdiff = _mm_cvtepi32_ps(diff);
  grey = _mm_cmpeq_epi32(diff, _mm_setzero_si128());

  vV = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(fmx, _FASTHSV_SVMAX_DIV_FASTHSV48_MAX_RGB), half));
  // A black lane divides 0 by 0 and converts to a meaningless integer. Black is also grey, so the
  // mask in the next step clears it to saturation 0.
  const __m128i sRaw = _mm_sub_epi32(
      _iFASTHSV_SVMAX,
      _mm_cvttps_epi32(_mm_div_ps(_mm_add_ps(_mm_mul_ps(_FASTHSV_SVMAX, fmn), _mm_mul_ps(half, fmx)), fmx)));
  vS = _mm_andnot_si128(grey, sRaw);

  // Sector by the scalar rule: red wins ties, then green.
  const __m128i isR = _mm_cmpeq_epi32(mx, r);
  const __m128i isG = _mm_andnot_si128(isR, _mm_cmpeq_epi32(mx, g));
  const __m128i dR = _mm_sub_epi32(g, b), dG = _mm_sub_epi32(b, r), dB = _mm_sub_epi32(r, g);
  const __m128i d = _mm_blendv_epi8(_mm_blendv_epi8(dB, dG, isG), dR, isR);
  const __m128 offset = _mm_blendv_ps(_mm_blendv_ps(_FASTHSV48_HUE_240, _FASTHSV48_HUE_120, _mm_castsi128_ps(isG)),
                                      _mm_setzero_ps(), _mm_castsi128_ps(isR));
  const __m128 num = _mm_cvtepi32_ps(_mm_add_epi32(_mm_srli_epi32(diff, 1), _mm_mullo_epi32(d, _FASTHSV48_HUE_60)));
  // Truncation comes after the offset is added, so with green largest a quotient of -3.5 gives
  // 10876. For magenta (65535, 0, 65535) red wins the tie, the quotient is about -5439.5, h is
  // -5439, wraps to 27201 and scales to 30001.
  __m128i h = _mm_cvttps_epi32(_mm_add_ps(offset, _mm_div_ps(num, fdiff)));
  h = _mm_add_epi32(h, _mm_and_si128(_mm_cmplt_epi32(h, _mm_setzero_si128()), _iFASTHSV_SVMAX));
  vH = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(h), _FASTHSV_HMAX_DIV_FASTSV48_HMAX), half));
}

}  // namespace

void FastRGB48toHSV_SSE41(const PIXEL* pSrc, int32_t* pH, int32_t* pS, int32_t* pV) {
  if (!pSrc || !pH || !pS || !pV) return;
  __m128i h, s, v, grey;
  RGB48toHSV4(pSrc, h, s, v, grey);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(pH), _mm_or_si128(h, grey));  // -1 for greys
  _mm_storeu_si128(reinterpret_cast<__m128i*>(pS), s);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(pV), v);
}

void FastRGB48toHSV_SSE41(const void* pSrc, int32_t* pH, int32_t* pS, int32_t* pV) {
  FastRGB48toHSV_SSE41(static_cast<const PIXEL*>(pSrc), pH, pS, pV);
}

// The array form marks greys with -1 where this one gives 0. Both convert back alike, since the
// inverse recognises grey by zero saturation and not by hue.
void FastRGB48toHSV_SSE41(const PIXEL* pSrc, __m128i& vH, __m128i& vS, __m128i& vV) {
  if (!pSrc) return;
  __m128i grey;
  RGB48toHSV4(pSrc, vH, vS, vV, grey);
  vH = _mm_andnot_si128(grey, vH);  // 0 for greys
}

void FastHSVtoRGB48_SSE41(__m128i vH, __m128i vS, __m128i vV, PIXEL* pDst) {
  if (!pDst) return;
  const __m128 _fastHSV_HUE_60_inv = _mm_set1_ps(HUE_60_inv);
  const __m128 _FASTHSV_SVMAX_INV = _mm_set1_ps(fasthsv_svmax_inv);
  const __m128i _FASTHSV_HUE_60 = Splat(6000), _iFASTHSV_SVMAX = Splat(32640);
  const __m128i _FASTHSV_SVMAX_DIV2 = Splat(16320), _fastHSV_HUE_60_DIV2 = Splat(3000);
  const __m128i _FASTHSV48_MAX_RGB = Splat(65535);

  const __m128i i = _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(vH), _fastHSV_HUE_60_inv));
  // f is taken from i, not from a second rounding, so the two always agree. Should the reciprocal
  // put a hue of 6000 in sector 0, f is 6000 and t equals V, the same yellow that sector 1 gives
  // with f = 0.
  const __m128i f = _mm_sub_epi32(vH, _mm_mullo_epi32(i, _FASTHSV_HUE_60));
  auto scaled = [&](__m128i factor) {  // trunc((factor * V + 16320) / 32640)
    const __m128i num = _mm_add_epi32(_mm_mullo_epi32(factor, vV), _FASTHSV_SVMAX_DIV2);
    return _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(num), _FASTHSV_SVMAX_INV));
  };
  auto sixth = [&](__m128i x) {  // trunc((x * S + 3000) / 6000)
    const __m128i num = _mm_add_epi32(_mm_mullo_epi32(x, vS), _fastHSV_HUE_60_DIV2);
    return _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(num), _fastHSV_HUE_60_inv));
  };
  const __m128i p = scaled(_mm_sub_epi32(_iFASTHSV_SVMAX, vS));
  // With H = 3000, S = 16320 and V = 32640, f is 3000 and sixth(f) is 8160, so q and t are 24480
  // while p is 16320; sector 0 then gives (32640, 24480, 16320).
  const __m128i q = scaled(_mm_sub_epi32(_iFASTHSV_SVMAX, sixth(f)));
  const __m128i t = scaled(_mm_sub_epi32(_iFASTHSV_SVMAX, sixth(_mm_sub_epi32(_FASTHSV_HUE_60, f))));

  // Sectors 0..4, anything else as sector 5: (V, p, q).
  __m128i r = vV, g = p, b = q;
  // Entry k of the three arrays is the colour of sector k. A lane matches at most one k, so the
  // order of the blends does not matter.
  const __m128i rs[5] = {vV, q, p, p, t}, gs[5] = {t, vV, vV, q, p}, bs[5] = {p, p, t, vV, vV};
  for (int k = 0; k < 5; ++k) {
    const __m128i m = _mm_cmpeq_epi32(i, Splat(k));
    r = _mm_blendv_epi8(r, rs[k], m);
    g = _mm_blendv_epi8(g, gs[k], m);
    b = _mm_blendv_epi8(b, bs[k], m);
  }
  const __m128i grey = _mm_cmpeq_epi32(vS, _mm_setzero_si128());
  r = _mm_blendv_epi8(r, vV, grey);
  g = _mm_blendv_epi8(g, vV, grey);
  b = _mm_blendv_epi8(b, vV, grey);
  auto out = [&](__m128i x) {
    // At V = 32640 this sum is 2139078720, just inside a signed 32-bit lane, so the inputs must
    // keep to their documented scale.
    const __m128i num = _mm_add_epi32(_mm_mullo_epi32(x, _FASTHSV48_MAX_RGB), _FASTHSV_SVMAX_DIV2);
    return _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(num), _FASTHSV_SVMAX_INV));
  };
  StoreBGR0(pDst, out(b), out(g), out(r));
}

void FastHSVtoRGB48_SSE41(const int32_t* pH, const int32_t* pS, const int32_t* pV, PIXEL* pDst) {
  if (!pH || !pS || !pV || !pDst) return;
  FastHSVtoRGB48_SSE41(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pH)),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(pS)),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(pV)), pDst);
}
