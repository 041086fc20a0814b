// The channel order of OrderOfChannels on sixteen four-channel 16-bit
// pixels at once, for files compiled for AVX-512 (F): the eight-pixel forms
// of ChannelOrderAVX2.h twice as wide, lane for lane the same integers.
// Channels sit in 32-bit lanes in the order 0 8 1 9 ... 7 15 of the pixels
// (the first 64 bytes in the even lanes, the next 64 in the odd ones),
// which StoreSixteenPixels undoes; lane masks are mask registers.
#pragma once

#include <immintrin.h>

#include "definitions/BufferDescriptors.h"

struct SixteenMapped {
  __m512i t[3];
  __mmask16 mid[3];
  __m512i vmax, vmin, vmid, Tmax, Tmin, Tmid;
};

// Sixteen pixels read through a table T of 32-bit entries, as MapEight
// reads eight: every channel's table value, the source and table values of
// the largest, smallest and middle channel, and which channel is the middle
// one (the last holding the middle value).
inline SixteenMapped MapSixteen(const int* T, const PIXEL* s) {
  const __m512i lo = _mm512_loadu_si512(s), hi = _mm512_loadu_si512(s + 32);
  const __m512i low16 = _mm512_set1_epi64(0xFFFF);
  __m512i c[3];
  c[0] = _mm512_or_si512(_mm512_and_si512(lo, low16), _mm512_slli_epi64(_mm512_and_si512(hi, low16), 32));
  c[1] = _mm512_or_si512(_mm512_and_si512(_mm512_srli_epi64(lo, 16), low16),
                         _mm512_slli_epi64(_mm512_and_si512(_mm512_srli_epi64(hi, 16), low16), 32));
  c[2] = _mm512_or_si512(_mm512_and_si512(_mm512_srli_epi64(lo, 32), low16),
                         _mm512_slli_epi64(_mm512_and_si512(_mm512_srli_epi64(hi, 32), low16), 32));
  SixteenMapped e;
  // One read a sample, in the lanes' pixel order (faster than a gather),
  // four at a time: sixteen indices at once would not fit the registers.
  for (int k = 0; k < 3; ++k) {
    const auto four = [&](const PIXEL* q) {
      return _mm_setr_epi32(T[q[k]], T[q[32 + k]], T[q[4 + k]], T[q[36 + k]]);
    };
    const __m256i lo = _mm256_inserti128_si256(_mm256_castsi128_si256(four(s)), four(s + 8), 1);
    const __m256i hi = _mm256_inserti128_si256(_mm256_castsi128_si256(four(s + 16)), four(s + 24), 1);
    e.t[k] = _mm512_inserti64x4(_mm512_castsi256_si512(lo), hi, 1);
  }
  e.vmax = _mm512_max_epi32(_mm512_max_epi32(c[0], c[1]), c[2]);
  e.vmin = _mm512_min_epi32(_mm512_min_epi32(c[0], c[1]), c[2]);
  const auto byValue = [&](__m512i v) {
    return _mm512_mask_blend_epi32(_mm512_cmpeq_epi32_mask(c[0], v),
                                   _mm512_mask_blend_epi32(_mm512_cmpeq_epi32_mask(c[1], v), e.t[2], e.t[1]),
                                   e.t[0]);
  };
  e.Tmax = byValue(e.vmax);
  e.Tmin = byValue(e.vmin);
  const auto rest = [](const __m512i* v, __m512i a, __m512i b) {
    return _mm512_sub_epi32(_mm512_add_epi32(_mm512_add_epi32(v[0], v[1]), v[2]), _mm512_add_epi32(a, b));
  };
  e.vmid = rest(c, e.vmax, e.vmin);
  e.Tmid = rest(e.t, e.Tmax, e.Tmin);
  e.mid[2] = _mm512_cmpeq_epi32_mask(c[2], e.vmid);
  e.mid[1] = static_cast<__mmask16>(~e.mid[2] & _mm512_cmpeq_epi32_mask(c[1], e.vmid));
  e.mid[0] = static_cast<__mmask16>(~(e.mid[1] | e.mid[2]));
  return e;
}

// The whole groups of sixteen pixels of a run through `group(e, d)`, which
// maps one group into d and answers false to stop before it; each group's
// reads are issued before the previous group's arithmetic, so that the two
// groups' chains of reads and arithmetic overlap. Answers how many pixels
// were mapped.
template <class Group>
int MapSixteenRun(const int* T, const PIXEL* s, PIXEL* d, int nPixels, Group group) {
  const int nGroups = nPixels / 16;
  if (nGroups <= 0) return 0;
  SixteenMapped next = MapSixteen(T, s);
  for (int k = 0; k < nGroups; ++k, s += 64, d += 64) {
    const SixteenMapped e = next;
    if (k + 1 < nGroups) next = MapSixteen(T, s + 64);
    if (!group(e, d)) return k * 16;
  }
  return nGroups * 16;
}

// Stores the low 16 bits of the channels o[0 .. 2] into the sixteen pixels
// at d, keeping the alpha already there.
inline void StoreSixteenPixels(PIXEL* d, const __m512i* o) {
  const __m512i low16 = _mm512_set1_epi64(0xFFFF);
  const __m512i alpha = _mm512_set1_epi64(static_cast<long long>(0xFFFF000000000000ULL));
  const auto pixels = [&](__m512i a0, __m512i a1, __m512i a2, __m512i kept) {
    return _mm512_or_si512(
        _mm512_or_si512(_mm512_and_si512(a0, low16), _mm512_slli_epi64(_mm512_and_si512(a1, low16), 16)),
        _mm512_or_si512(_mm512_slli_epi64(_mm512_and_si512(a2, low16), 32), _mm512_and_si512(kept, alpha)));
  };
  const __m512i dLo = _mm512_loadu_si512(d), dHi = _mm512_loadu_si512(d + 32);
  _mm512_storeu_si512(d, pixels(o[0], o[1], o[2], dLo));
  _mm512_storeu_si512(d + 32, pixels(_mm512_srli_epi64(o[0], 32), _mm512_srli_epi64(o[1], 32),
                                     _mm512_srli_epi64(o[2], 32), dHi));
}
