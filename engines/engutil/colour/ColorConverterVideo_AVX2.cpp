// The YUY2 into BGR24 row step of ColorConverterVideo.cpp in 256-bit
// registers: sixteen pixels a step, each 128-bit half taking the eight
// pixels the SSE2 step takes, by the same float operations lane for lane
// (no fused multiply-add), so the same bytes. Reached only through the
// dispatcher there, after its processor check.
#include <immintrin.h>

#include <cstdint>

#include "engutil/colour/ColorConverterVideoRows.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

// A count of 0 or less writes nothing, and neither pointer needs alignment. Source and target must
// not overlap: each step reads 32 bytes but writes 48 and more, so the output would overrun pixels
// not yet read.
void Yuy2GroupsToBgrAvx2(const uint8_t* src, uint8_t* dst, int groups) {
  const __m256i low = _mm256_set1_epi32(0xFF);
  const __m256 half = _mm256_set1_ps(128.0f);
  const __m256 blueScale = _mm256_set1_ps(2.017f), greenCrScale = _mm256_set1_ps(0.813f);
  const __m256 greenCbScale = _mm256_set1_ps(0.392f), redScale = _mm256_set1_ps(1.596f);
  const __m256 lumaScale = _mm256_set1_ps(1.164f), black = _mm256_set1_ps(16.0f);
  const __m256i zero = _mm256_setzero_si256();
  const int top = static_cast<int>(0xFF000000u);
  // Masks for a 64-bit lane holding two pixels as B G R 0 B G R 0: `first` keeps bytes 0 to 2,
  // `second` bytes 3 to 5 once the lane is shifted down a byte. Arguments run from the highest
  // dword down.
  const __m256i first = _mm256_set_epi32(0, 0x00FFFFFF, 0, 0x00FFFFFF, 0, 0x00FFFFFF, 0, 0x00FFFFFF);
  const __m256i second = _mm256_set_epi32(0x0000FFFF, top, 0x0000FFFF, top, 0x0000FFFF, top, 0x0000FFFF, top);
  for (int g = 0; g < groups; ++g) {
    const __m256i raw = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 32 * g));
    const __m256 y0 = _mm256_cvtepi32_ps(_mm256_and_si256(raw, low));
    const __m256 y1 = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(raw, 16), low));
    const __m256 cb = _mm256_sub_ps(_mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(raw, 8), low)), half);
    // Cr is the top byte, so the logical shift alone isolates it.
    const __m256 cr = _mm256_sub_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(raw, 24)), half);
    const __m256 blue = _mm256_mul_ps(blueScale, cb);
    const __m256 greenCr = _mm256_mul_ps(greenCrScale, cr);
    const __m256 greenCb = _mm256_mul_ps(greenCbScale, cb);
    const __m256 red = _mm256_mul_ps(redScale, cr);
    const __m256 l0 = _mm256_mul_ps(lumaScale, _mm256_sub_ps(y0, black));
    const __m256 l1 = _mm256_mul_ps(lumaScale, _mm256_sub_ps(y1, black));
    // May leave the byte range: Y 255 with Cb 255 gives 278.196 + 256.159, rounded to 534, which
    // the packs cut to 255.
    const __m256i b0 = _mm256_cvtps_epi32(_mm256_add_ps(l0, blue));
    const __m256i g0 = _mm256_cvtps_epi32(_mm256_sub_ps(_mm256_sub_ps(l0, greenCr), greenCb));
    const __m256i r0 = _mm256_cvtps_epi32(_mm256_add_ps(l0, red));
    const __m256i b1 = _mm256_cvtps_epi32(_mm256_add_ps(l1, blue));
    const __m256i g1 = _mm256_cvtps_epi32(_mm256_sub_ps(_mm256_sub_ps(l1, greenCr), greenCb));
    const __m256i r1 = _mm256_cvtps_epi32(_mm256_add_ps(l1, red));
    // Saturated by the packs, interleaved by unpacks, all within each half.
    const __m256i blueGreen = _mm256_packus_epi16(_mm256_packs_epi32(b0, b1), _mm256_packs_epi32(g0, g1));
    const __m256i reds = _mm256_packus_epi16(_mm256_packs_epi32(r0, r1), zero);
    // Each half of blueGreen holds B0 B2 B4 B6 B1 B3 B5 B7, then the greens likewise, so even
    // pixels fill the lower eight bytes of pairs and odd ones the upper.
    const __m256i pairs = _mm256_unpacklo_epi8(blueGreen, _mm256_srli_si256(blueGreen, 8));
    const __m256i redWords = _mm256_unpacklo_epi8(reds, zero);
    const __m256i firsts = _mm256_unpacklo_epi16(pairs, redWords);
    const __m256i seconds = _mm256_unpackhi_epi16(pairs, redWords);
    // Restores pixel order within each half: lo gets pixels 0 to 3, hi 4 to 7, each as B G R 0.
    const __m256i lo = _mm256_unpacklo_epi32(firsts, seconds);
    const __m256i hi = _mm256_unpackhi_epi32(firsts, seconds);
    const __m256i a = _mm256_or_si256(_mm256_and_si256(lo, first), _mm256_and_si256(_mm256_srli_epi64(lo, 8), second));
    const __m256i c = _mm256_or_si256(_mm256_and_si256(hi, first), _mm256_and_si256(_mm256_srli_epi64(hi, 8), second));
    uint8_t* d = dst + 48 * g;
    // Pixels 8 to 15 sit in the upper halves, so both lower halves go first.
    const __m128i parts[4] = {_mm256_castsi256_si128(a), _mm256_castsi256_si128(c), _mm256_extracti128_si256(a, 1),
                              _mm256_extracti128_si256(c, 1)};
    for (int k = 0; k < 4; ++k) {
      // Six pixel bytes and two zeros; the next store covers the zeros, so stores must run upward.
      // The last covers bytes 42 to 49.
      _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 12 * k), parts[k]);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 12 * k + 6), _mm_unpackhi_epi64(parts[k], parts[k]));
    }
  }
}

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
