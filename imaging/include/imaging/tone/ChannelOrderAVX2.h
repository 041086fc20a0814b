// The channel order of OrderOfChannels on eight four-channel 16-bit pixels
// at once, for files compiled for AVX2: the pixels' channels as 32-bit
// lanes (lane order 0 4 1 5 | 2 6 3 7 of the pixels, which StoreEightPixels
// undoes) and their values through a table by role.
#pragma once

#include <immintrin.h>

#include "definitions/BufferDescriptors.h"

struct EightPixels {
  __m256i lo, hi;  // pixels 0 .. 3 and 4 .. 7 as they sit in memory
  __m256i c[3];    // channels 0 .. 2 as 32-bit lanes
};

inline EightPixels LoadEightPixels(const PIXEL* s) {
  EightPixels p;
  p.lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
  p.hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 16));
  const __m256i low16 = _mm256_set1_epi64x(0xFFFF);
  for (int k = 0; k < 3; ++k) {
    const __m128i shift = _mm_cvtsi32_si128(16 * k);
    const __m256i a = _mm256_and_si256(_mm256_srl_epi64(p.lo, shift), low16);
    const __m256i b = _mm256_and_si256(_mm256_srl_epi64(p.hi, shift), low16);
    p.c[k] = _mm256_or_si256(a, _mm256_slli_epi64(b, 32));
  }
  return p;
}

// Eight pixels read through a table T of 32-bit entries: every channel's
// table value, the source and table values of the largest, smallest and
// middle channel, and which channel is the middle one. Channels of equal
// value have equal table values, so the extremes' are found by value; the
// middle ones are what is left of the sums (exact in wrapping 32-bit
// arithmetic). The middle channel of OrderOfChannels is the last channel
// holding the middle value: a tie with the largest leaves the first of the
// two as the largest, a tie with the smallest the first as the smallest.
struct EightMapped {
  __m256i t[3];
  __m256i mid[3];  // lane masks
  __m256i vmax, vmin, vmid, Tmax, Tmin, Tmid;
};

inline EightMapped MapEight(const int* T, const PIXEL* s) {
  const EightPixels p = LoadEightPixels(s);
  EightMapped e;
  // One read a sample in the lanes' pixel order: on the processors measured
  // these are faster than a gather from a table of this size.
  for (int k = 0; k < 3; ++k)
    e.t[k] = _mm256_setr_epi32(T[s[k]], T[s[16 + k]], T[s[4 + k]], T[s[20 + k]], T[s[8 + k]], T[s[24 + k]],
                               T[s[12 + k]], T[s[28 + k]]);
  e.vmax = _mm256_max_epi32(_mm256_max_epi32(p.c[0], p.c[1]), p.c[2]);
  e.vmin = _mm256_min_epi32(_mm256_min_epi32(p.c[0], p.c[1]), p.c[2]);
  const auto byValue = [&](__m256i v) {
    return _mm256_blendv_epi8(_mm256_blendv_epi8(e.t[2], e.t[1], _mm256_cmpeq_epi32(p.c[1], v)), e.t[0],
                              _mm256_cmpeq_epi32(p.c[0], v));
  };
  e.Tmax = byValue(e.vmax);
  e.Tmin = byValue(e.vmin);
  const auto rest = [](const __m256i* v, __m256i a, __m256i b) {
    return _mm256_sub_epi32(_mm256_add_epi32(_mm256_add_epi32(v[0], v[1]), v[2]), _mm256_add_epi32(a, b));
  };
  e.vmid = rest(p.c, e.vmax, e.vmin);
  e.Tmid = rest(e.t, e.Tmax, e.Tmin);
  e.mid[2] = _mm256_cmpeq_epi32(p.c[2], e.vmid);
  e.mid[1] = _mm256_andnot_si256(e.mid[2], _mm256_cmpeq_epi32(p.c[1], e.vmid));
  e.mid[0] = _mm256_andnot_si256(_mm256_or_si256(e.mid[1], e.mid[2]), _mm256_set1_epi32(-1));
  return e;
}

// Stores the low 16 bits of the channels o[0 .. 2] into the eight pixels at
// d, keeping the alpha already there.
inline void StoreEightPixels(PIXEL* d, const __m256i* o) {
  const __m256i low16 = _mm256_set1_epi64x(0xFFFF);
  const __m256i alpha = _mm256_set1_epi64x(static_cast<long long>(0xFFFF000000000000ULL));
  const auto pixels = [&](__m256i a0, __m256i a1, __m256i a2, __m256i kept) {
    return _mm256_or_si256(
        _mm256_or_si256(_mm256_and_si256(a0, low16), _mm256_slli_epi64(_mm256_and_si256(a1, low16), 16)),
        _mm256_or_si256(_mm256_slli_epi64(_mm256_and_si256(a2, low16), 32), _mm256_and_si256(kept, alpha)));
  };
  __m256i* out = reinterpret_cast<__m256i*>(d);
  const __m256i dLo = _mm256_loadu_si256(out), dHi = _mm256_loadu_si256(out + 1);
  // The even lanes are pixels 0 .. 3, the odd ones 4 .. 7.
  _mm256_storeu_si256(out, pixels(o[0], o[1], o[2], dLo));
  _mm256_storeu_si256(out + 1, pixels(_mm256_srli_epi64(o[0], 32), _mm256_srli_epi64(o[1], 32),
                                      _mm256_srli_epi64(o[2], 32), dHi));
}
