// The ProPhoto row conversions of ColorConverter.cpp eight pixels a step in
// 256-bit registers: the tables read by gathers, the matrices in 32-bit
// integer lanes by the one-pixel formulas' own products, sums and shifts, so
// the same bytes. Reached only through the dispatcher there, after its
// processor check.
#include <immintrin.h>

#include <cstdint>

#include "engutil/colour/ColorConverter.h"
#include "engutil/colour/ColorConverterProPhotoRows.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

namespace {

// The masked gather with every lane set: the plain one starts from an
// undefined register, which GCC 12 takes for an uninitialised read.
inline __m256i Gather(const void* table, __m256i index, int scale1) {
  const int* base = static_cast<const int*>(table);
  return scale1 ? _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), base, index, _mm256_set1_epi32(-1), 1)
                : _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), base, index, _mm256_set1_epi32(-1), 4);
}

inline __m256i Times(int32_t k, __m256i v) { return _mm256_mullo_epi32(_mm256_set1_epi32(k), v); }

}  // namespace

void SRGBGroupsToProPhotoAvx2(const uint8_t* src, uint16_t* dst, int groups) {
  // The blue, green and red bytes of eight pixels from the first 16 and the
  // last 8 of their 24 bytes (-1: none).
  const __m128i blueA = _mm_setr_epi8(0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i blueC = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 2, 5, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i greenA = _mm_setr_epi8(1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i greenC = _mm_setr_epi8(-1, -1, -1, -1, -1, 0, 3, 6, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i redA = _mm_setr_epi8(2, 5, 8, 11, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i redC = _mm_setr_epi8(-1, -1, -1, -1, -1, 1, 4, 7, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m256i round = _mm256_set1_epi32(32768);
  const __m256i alpha = _mm256_set1_epi32(static_cast<int32_t>(0xFFFF0000u));
  const int32_t* decode = ColorConverter::SRGBGammaDecodeTable;
  for (int g = 0; g < groups; ++g) {
    const uint8_t* s = src + 24 * int64_t{g};
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const __m128i c = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + 16));
    const auto channel = [&](__m128i fromA, __m128i fromC) {
      const __m128i bytes = _mm_or_si128(_mm_shuffle_epi8(a, fromA), _mm_shuffle_epi8(c, fromC));
      return Gather(decode, _mm256_cvtepu8_epi32(bytes), 0);
    };
    const __m256i b = channel(blueA, blueC), gr = channel(greenA, greenC), r = channel(redA, redC);
    // Unsigned sums below 2^32 (each row of the matrix sums to 4.0).
    const __m256i o0 = _mm256_srli_epi32(
        _mm256_add_epi32(_mm256_add_epi32(_mm256_add_epi32(Times(228793, b), Times(28696, gr)), Times(4655, r)), round),
        16);
    const __m256i o1 = _mm256_srli_epi32(
        _mm256_add_epi32(_mm256_add_epi32(_mm256_add_epi32(Times(12588, b), Times(226152, gr)), Times(23404, r)), round),
        16);
    const __m256i o2 = _mm256_srli_epi32(
        _mm256_add_epi32(_mm256_add_epi32(_mm256_add_epi32(Times(34154, b), Times(90883, gr)), Times(137107, r)), round),
        16);
    // Blue and green in one 32-bit word, red and alpha in the next.
    const __m256i bg = _mm256_or_si256(o0, _mm256_slli_epi32(o1, 16));
    const __m256i ra = _mm256_or_si256(o2, alpha);
    const __m256i lo = _mm256_unpacklo_epi32(bg, ra);  // pixels 0, 1 | 4, 5
    const __m256i hi = _mm256_unpackhi_epi32(bg, ra);  // pixels 2, 3 | 6, 7
    __m256i* d = reinterpret_cast<__m256i*>(dst + 32 * int64_t{g});
    _mm256_storeu_si256(d, _mm256_permute2x128_si256(lo, hi, 0x20));
    _mm256_storeu_si256(d + 1, _mm256_permute2x128_si256(lo, hi, 0x31));
  }
}

void ProPhotoGroupsToSRGBAvx2(const uint16_t* src, uint8_t* dst, int groups) {
  const __m256i low = _mm256_set1_epi32(0xFFFF);
  const __m256i bytes = _mm256_set1_epi32(0xFF);
  const __m256i round = _mm256_set1_epi32(4096 + ColorConverter::kSRGBEncodeOffset * 8192);
  // The three bytes of each pixel's word, four words to twelve bytes.
  const __m128i pack = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  const uint8_t* encode = ColorConverter::SRGBGammaEncodeTable;
  for (int g = 0; g < groups; ++g) {
    const __m256i* s = reinterpret_cast<const __m256i*>(src + 32 * int64_t{g});
    const __m256 v0 = _mm256_castsi256_ps(_mm256_loadu_si256(s));
    const __m256 v1 = _mm256_castsi256_ps(_mm256_loadu_si256(s + 1));
    // Pixels 0, 1, 4, 5 | 2, 3, 6, 7, then in order.
    const auto ordered = [](__m256 v) {
      return _mm256_permute4x64_epi64(_mm256_castps_si256(v), _MM_SHUFFLE(3, 1, 2, 0));
    };
    const __m256i bg = ordered(_mm256_shuffle_ps(v0, v1, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m256i ra = ordered(_mm256_shuffle_ps(v0, v1, _MM_SHUFFLE(3, 1, 3, 1)));
    const __m256i b = _mm256_and_si256(bg, low), gr = _mm256_srli_epi32(bg, 16), r = _mm256_and_si256(ra, low);
    // The signed sums and the flooring shift; the offset added before the
    // shift is a multiple of 2^13, so the index is the formula's plus the
    // offset. Every index lies at least four bytes before the table's end.
    const auto index = [&](int32_t kb, int32_t kg, int32_t kr) {
      return _mm256_srai_epi32(
          _mm256_add_epi32(_mm256_add_epi32(_mm256_add_epi32(Times(kb, b), Times(kg, gr)), Times(kr, r)), round), 13);
    };
    const __m256i e0 = _mm256_and_si256(Gather(encode, index(9468, -1151, -125), 1), bytes);
    const __m256i e1 = _mm256_and_si256(Gather(encode, index(-304, 10232, -1736), 1), bytes);
    const __m256i e2 = _mm256_and_si256(Gather(encode, index(-2157, -6496, 16845), 1), bytes);
    const __m256i words = _mm256_or_si256(e0, _mm256_or_si256(_mm256_slli_epi32(e1, 8), _mm256_slli_epi32(e2, 16)));
    const __m128i first = _mm_shuffle_epi8(_mm256_castsi256_si128(words), pack);
    const __m128i second = _mm_shuffle_epi8(_mm256_extracti128_si256(words, 1), pack);
    uint8_t* d = dst + 24 * int64_t{g};
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_or_si128(first, _mm_slli_si128(second, 12)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 16), _mm_srli_si128(second, 4));
  }
}

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
