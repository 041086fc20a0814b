// Compiled for AVX2 (without FMA: every product and quotient is rounded on
// its own, as in the plain form); reached after the run-time check.
#include <immintrin.h>

#include "retouch/Effect/masks/MaskExposureAdjusterRows.h"
#include "retouch/common/RetouchModuleInfo.h"

bool FixedTableHasAVX2() { return RetouchModuleInfo::UseSSE41() && __builtin_cpu_supports("avx2"); }

namespace {

// Eight pixels' channel c (0 .. 2) as 32-bit lanes, in the lane order
// 0 4 1 5 | 2 6 3 7 of the pixels (the store puts them back).
inline __m256i Channel(__m256i lo, __m256i hi, int c) {
  const __m128i shift = _mm_cvtsi32_si128(16 * c);
  const __m256i low16 = _mm256_set1_epi64x(0xFFFF);
  const __m256i a = _mm256_and_si256(_mm256_srl_epi64(lo, shift), low16);
  const __m256i b = _mm256_and_si256(_mm256_srl_epi64(hi, shift), low16);
  return _mm256_or_si256(a, _mm256_slli_epi64(b, 32));
}

inline __m256i Pick(__m256i m0, __m256i m1, __m256i m2, __m256i v0, __m256i v1, __m256i v2) {
  return _mm256_or_si256(_mm256_or_si256(_mm256_and_si256(m0, v0), _mm256_and_si256(m1, v1)),
                         _mm256_and_si256(m2, v2));
}

}  // namespace

int FixedTableRunAVX2(const int* table, const PIXEL* s, PIXEL* d, int nPixels) {
  if (!FixedTableHasAVX2()) return 0;
  const int nGroups = nPixels / 8;
  const __m256i zero = _mm256_setzero_si256(), top = _mm256_set1_epi32(65535);
  const __m256i lowDword = _mm256_set1_epi64x(0xFFFFFFFF);
  const __m256i alpha = _mm256_set1_epi64x(static_cast<long long>(0xFFFF000000000000ULL));
  const __m256 half = _mm256_set1_ps(0.5f);
  for (int k = 0; k < nGroups; ++k, s += 32, d += 32) {
    const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
    const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 16));
    const __m256i c0 = Channel(lo, hi, 0), c1 = Channel(lo, hi, 1), c2 = Channel(lo, hi, 2);
    const __m256i t0 = _mm256_i32gather_epi32(table, c0, 4);
    const __m256i t1 = _mm256_i32gather_epi32(table, c1, 4);
    const __m256i t2 = _mm256_i32gather_epi32(table, c2, 4);
    // The order of OrderOfChannels: the largest is the first holding the
    // largest value, the smallest the first of the other two holding the
    // smaller one.
    const __m256i g10 = _mm256_cmpgt_epi32(c1, c0), g20 = _mm256_cmpgt_epi32(c2, c0);
    const __m256i g21 = _mm256_cmpgt_epi32(c2, c1), g01 = _mm256_cmpgt_epi32(c0, c1);
    const __m256i g02 = _mm256_cmpgt_epi32(c0, c2), g12 = _mm256_cmpgt_epi32(c1, c2);
    const __m256i notMax0 = _mm256_or_si256(g10, g20);
    const __m256i max0 = _mm256_andnot_si256(notMax0, _mm256_set1_epi32(-1));
    const __m256i max1 = _mm256_andnot_si256(g21, notMax0);
    const __m256i max2 = _mm256_and_si256(notMax0, g21);
    const __m256i min0 = _mm256_or_si256(_mm256_andnot_si256(g02, max1), _mm256_andnot_si256(g01, max2));
    const __m256i min1 = _mm256_or_si256(_mm256_andnot_si256(g12, max0), _mm256_and_si256(g01, max2));
    const __m256i min2 = _mm256_or_si256(_mm256_and_si256(g12, max0), _mm256_and_si256(g02, max1));
    const __m256i mid0 = _mm256_andnot_si256(_mm256_or_si256(max0, min0), _mm256_set1_epi32(-1));
    const __m256i mid1 = _mm256_andnot_si256(_mm256_or_si256(max1, min1), _mm256_set1_epi32(-1));
    const __m256i mid2 = _mm256_andnot_si256(_mm256_or_si256(max2, min2), _mm256_set1_epi32(-1));
    const __m256i sMax = _mm256_max_epi32(_mm256_max_epi32(c0, c1), c2);
    const __m256i sMin = _mm256_min_epi32(_mm256_min_epi32(c0, c1), c2);
    const __m256i sMid = Pick(mid0, mid1, mid2, c0, c1, c2);
    const __m256i dM = Pick(max0, max1, max2, t0, t1, t2);
    const __m256i dm = Pick(min0, min1, min2, t0, t1, t2);
    const __m256i g = Pick(mid0, mid1, mid2, t0, t1, t2);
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
    const auto out = [&](__m256i mid, __m256i t) {
      return _mm256_min_epi32(_mm256_max_epi32(_mm256_blendv_epi8(t, middle, mid), zero), top);
    };
    const __m256i o0 = out(mid0, t0), o1 = out(mid1, t1), o2 = out(mid2, t2);
    // Back to pixels: the even dwords are pixels 0 .. 3, the odd ones 4 .. 7.
    const auto pixels = [&](__m256i a0, __m256i a1, __m256i a2, __m256i kept4) {
      return _mm256_or_si256(
          _mm256_or_si256(_mm256_and_si256(a0, lowDword), _mm256_slli_epi64(_mm256_and_si256(a1, lowDword), 16)),
          _mm256_or_si256(_mm256_slli_epi64(_mm256_and_si256(a2, lowDword), 32), _mm256_and_si256(kept4, alpha)));
    };
    // The destination's own alpha stays, as in the plain form.
    const __m256i dLo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d));
    const __m256i dHi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + 16));
    const __m256i outLo = pixels(o0, o1, o2, dLo);
    const __m256i outHi =
        pixels(_mm256_srli_epi64(o0, 32), _mm256_srli_epi64(o1, 32), _mm256_srli_epi64(o2, 32), dHi);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), outLo);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 16), outHi);
  }
  return nGroups * 8;
}
