// Compiled for AVX2 (without FMA: every product and quotient is rounded on
// its own, as in the plain form); reached only through FixedTableRunAVX2,
// which checks the processor in MaskExposureAdjuster.cpp.
#include <immintrin.h>

#include "retouch/effect/masks/MaskExposureAdjusterRows.h"
#include "imaging/tone/ChannelOrderAVX2.h"

int FixedTableKernelAVX2(const int* table, const PIXEL* s, PIXEL* d, int nPixels) {
  const int nGroups = nPixels / 8;
  const __m256i zero = _mm256_setzero_si256(), top = _mm256_set1_epi32(65535);
  const __m256 half = _mm256_set1_ps(0.5f);
  if (nGroups == 0) return 0;
  // The next group's reads go before this group's arithmetic, so that the
  // latency of the two groups' chains overlaps.
  EightMapped next = MapEight(table, s);
  for (int k = 0; k < nGroups; ++k, s += 32, d += 32) {
    const EightMapped e = next;
    if (k + 1 < nGroups) next = MapEight(table, s + 32);
    const __m256i sMax = e.vmax, sMin = e.vmin, sMid = e.vmid, dM = e.Tmax, dm = e.Tmin, g = e.Tmid;
    // MiddleOnLine.
    const __m256i r = _mm256_sub_epi32(sMax, sMin);
    const __m256i grey = _mm256_cmpeq_epi32(r, zero);
    const __m256 num = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_sub_epi32(dM, dm)),
                                     _mm256_cvtepi32_ps(_mm256_sub_epi32(sMid, sMin)));
    const __m256 place = _mm256_add_ps(_mm256_div_ps(num, _mm256_cvtepi32_ps(_mm256_sub_epi32(r, grey))), half);
    const __m256i l = _mm256_add_epi32(dm, _mm256_cvttps_epi32(place));
    const __m256i kept = _mm256_min_epi32(_mm256_max_epi32(l, _mm256_min_epi32(g, sMid)), _mm256_max_epi32(g, sMid));
    const __m256i middle = _mm256_blendv_epi8(kept, g, grey);
    // The middle channel's new value, the others' table values, clamped.
    __m256i out[3];
    for (int c = 0; c < 3; ++c)
      out[c] = _mm256_min_epi32(_mm256_max_epi32(_mm256_blendv_epi8(e.t[c], middle, e.mid[c]), zero), top);
    StoreEightPixels(d, out);
  }
  return nGroups * 8;
}
