// Compiled for AVX-512 F (without FMA: every product and quotient is
// rounded on its own, as in the plain form); reached only through
// FixedTableRunAVX512, which checks the processor in
// MaskExposureAdjuster.cpp. The eight-pixel form's arithmetic on sixteen lanes.
#include <immintrin.h>

// GCC 12's AVX-512 intrinsics start some results from
// _mm512_undefined_epi32(), which it then reports as uninitialised (in the
// sanitizer builds) or maybe uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "retouch/effect/masks/MaskExposureAdjusterRows.h"
#include "imaging/tone/ChannelOrderAVX512.h"

int FixedTableKernelAVX512(const int* table, const PIXEL* s, PIXEL* d, int nPixels) {
  const __m512i zero = _mm512_setzero_si512(), one = _mm512_set1_epi32(1), top = _mm512_set1_epi32(65535);
  const __m512 half = _mm512_set1_ps(0.5f);
  return MapSixteenRun(table, s, d, nPixels, [&](const SixteenMapped& e, PIXEL* out16) {
    const __m512i sMax = e.vmax, sMin = e.vmin, sMid = e.vmid, dM = e.Tmax, dm = e.Tmin, g = e.Tmid;
    // MiddleOnLine.
    const __m512i r = _mm512_sub_epi32(sMax, sMin);
    const __mmask16 grey = _mm512_cmpeq_epi32_mask(r, zero);
    const __m512 num = _mm512_mul_ps(_mm512_cvtepi32_ps(_mm512_sub_epi32(dM, dm)),
                                     _mm512_cvtepi32_ps(_mm512_sub_epi32(sMid, sMin)));
    const __m512 place =
        _mm512_add_ps(_mm512_div_ps(num, _mm512_cvtepi32_ps(_mm512_mask_add_epi32(r, grey, r, one))), half);
    const __m512i l = _mm512_add_epi32(dm, _mm512_cvttps_epi32(place));
    const __m512i kept = _mm512_min_epi32(_mm512_max_epi32(l, _mm512_min_epi32(g, sMid)), _mm512_max_epi32(g, sMid));
    const __m512i middle = _mm512_mask_blend_epi32(grey, kept, g);
    // The middle channel's new value, the others' table values, clamped.
    __m512i out[3];
    for (int c = 0; c < 3; ++c)
      out[c] = _mm512_min_epi32(_mm512_max_epi32(_mm512_mask_blend_epi32(e.mid[c], e.t[c], middle), zero), top);
    StoreSixteenPixels(out16, out);
    return true;
  });
}
