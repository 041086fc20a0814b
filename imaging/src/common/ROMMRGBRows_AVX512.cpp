// Compiled for AVX-512 (F and BW, integer work only); reached after
// RowsHaveAVX512(), which checks the processor in ROMMRGBColorContext.cpp. The 8-bit input's decode table has 256 entries: it
// sits in eight registers, so a sample's lookup is a permutation of words
// instead of a read of memory and an insert into a lane (which bound the
// eight-pixel form).
#include <immintrin.h>

// GCC 12's AVX-512 intrinsics start some results from
// _mm512_undefined_epi32(), which it then reports as uninitialised (in the
// sanitizer builds) or maybe uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "imaging/common/ROMMRGBColorMatrices.h"
#include "imaging/common/ROMMRGBRows_AVX2.h"

namespace rommrgb {
namespace {

// Word indices for _mm512_permutex2var_epi16 (0..31 name the first source's
// words, 32..63 the second's), made by `word` for each place.
template <class Word>
__m512i WordIndices(Word word) {
  alignas(64) int16_t w[32];
  for (int i = 0; i < 32; ++i) w[i] = static_cast<int16_t>(word(i));
  return _mm512_load_si512(w);
}

}  // namespace

int64_t SRGB8ToProPhotoRowAVX512(const BYTE* src, PIXEL* dst, int64_t nPixels, const PIXEL* decode,
                                 uint32_t nLimit) {
  if (nPixels < 16) return 0;
  __m512i table[8];
  for (int k = 0; k < 8; ++k) table[k] = _mm512_loadu_si512(decode + 32 * k);
  const __m512i bit6 = _mm512_set1_epi16(64), bit7 = _mm512_set1_epi16(128);
  // Each word's table entry: bits 0-5 pick one of 64 entries in each pair
  // of registers, bits 6 and 7 the pair.
  const auto lookup = [&](__m512i idx) {
    const __mmask32 m6 = _mm512_test_epi16_mask(idx, bit6), m7 = _mm512_test_epi16_mask(idx, bit7);
    const __m512i lo = _mm512_mask_blend_epi16(m6, _mm512_permutex2var_epi16(table[0], idx, table[1]),
                                               _mm512_permutex2var_epi16(table[2], idx, table[3]));
    const __m512i hi = _mm512_mask_blend_epi16(m6, _mm512_permutex2var_epi16(table[4], idx, table[5]),
                                               _mm512_permutex2var_epi16(table[6], idx, table[7]));
    return _mm512_mask_blend_epi16(m7, lo, hi);
  };
  // Channel c of sixteen pixels (words 4i + c of the two halves) as 32-bit
  // lanes: the even words; the odd ones are cleared.
  __m512i channel[3];
  for (int c = 0; c < 3; ++c)
    channel[c] = WordIndices([c](int i) { return i % 2 ? 0 : i < 16 ? 2 * i + c : 32 + 2 * (i - 16) + c; });
  // Back into pixels: blue and green from two results, red and alpha from
  // the red result and the source's words; `half` 0 for pixels 0-7, 1 for 8-15.
  __m512i toBG[2], toRA[2];
  for (int half = 0; half < 2; ++half) {
    toBG[half] = WordIndices([half](int i) {
      const int pixel = i / 4 + 8 * half, c = i % 4;
      return c == 0 ? 2 * pixel : c == 1 ? 32 + 2 * pixel : 0;
    });
    toRA[half] = WordIndices([half](int i) {
      const int pixel = i / 4 + 8 * half, c = i % 4;
      return c == 2 ? 2 * pixel : c == 3 ? 32 + i : 0;
    });
  }
  constexpr __mmask32 kEven = 0x55555555u, kRedAlpha = 0xCCCCCCCCu;
  const __m512i vRound = _mm512_set1_epi32(static_cast<int>(kFromSRGBRound));
  const __m512i vLimit = _mm512_set1_epi32(static_cast<int>(nLimit));
  __m512i m[3][3];
  for (int c = 0; c < 3; ++c)
    for (int k = 0; k < 3; ++k) m[c][k] = _mm512_set1_epi32(static_cast<int>(kFromSRGB[c][k]));
  int64_t x = 0;
  for (; x + 16 <= nPixels; x += 16, src += 64, dst += 64) {
    const __m512i s0 = _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src)));
    const __m512i s1 = _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 32)));
    const __m512i lin0 = lookup(s0), lin1 = lookup(s1);
    const __m512i b = _mm512_maskz_permutex2var_epi16(kEven, lin0, channel[0], lin1);
    const __m512i g = _mm512_maskz_permutex2var_epi16(kEven, lin0, channel[1], lin1);
    const __m512i r = _mm512_maskz_permutex2var_epi16(kEven, lin0, channel[2], lin1);
    __m512i out[3];
    for (int c = 0; c < 3; ++c) {
      const __m512i sum = _mm512_add_epi32(
          _mm512_add_epi32(_mm512_mullo_epi32(r, m[c][0]), _mm512_mullo_epi32(g, m[c][1])),
          _mm512_add_epi32(_mm512_mullo_epi32(b, m[c][2]), vRound));
      out[c] = _mm512_min_epu32(_mm512_srli_epi32(sum, kFromSRGBShift), vLimit);
    }
    // out[0] is red, out[2] blue; alpha is the source byte widened.
    const __m512i* halves[2] = {&s0, &s1};
    for (int half = 0; half < 2; ++half) {
      const __m512i bg = _mm512_permutex2var_epi16(out[2], toBG[half], out[1]);
      const __m512i ra = _mm512_permutex2var_epi16(out[0], toRA[half], *halves[half]);
      _mm512_storeu_si512(dst + 32 * half, _mm512_mask_blend_epi16(kRedAlpha, bg, ra));
    }
  }
  return x;
}

}  // namespace rommrgb
