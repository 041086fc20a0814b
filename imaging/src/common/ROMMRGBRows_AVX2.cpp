// Compiled for AVX2 (integer work only); reached after RowsHaveAVX2(),
// which checks the processor in ROMMRGBColorContext.cpp.
// The matrices run on eight pixels a vector; the table reads stay one
// sample at a time (gathers are slower than scalar reads on the processors
// measured). Tried for the 8-bit input: one table a channel of the decoded
// sample's products with its matrix column (four 16-byte lanes a pixel,
// summed, the same integers): no faster (1.4 ns a pixel either way, bound
// by the writes into the working-space block).
#include "imaging/common/ROMMRGBRows_AVX2.h"

#include <immintrin.h>

#include "imaging/common/BGRA_SSE41.h"
#include "imaging/common/ROMMRGBColorMatrices.h"

namespace rommrgb {
namespace {

inline void Load8(const PIXEL* p, __m256i& b, __m256i& g, __m256i& r) {
  __m128i b0, g0, r0, b1, g1, r1;
  sse41::LoadBGR(p, b0, g0, r0);
  sse41::LoadBGR(p + 16, b1, g1, r1);
  b = _mm256_set_m128i(b1, b0);
  g = _mm256_set_m128i(g1, g0);
  r = _mm256_set_m128i(r1, r0);
}

// Four pixels' blue, green, red and alpha from 32-bit lanes (each at most
// 65535) into interleaved samples.
inline void Store4(PIXEL* p, __m128i b, __m128i g, __m128i r, __m128i a) {
  const __m128i bg = _mm_packus_epi32(b, g);  // B0..B3 G0..G3
  const __m128i ra = _mm_packus_epi32(r, a);  // R0..R3 A0..A3
  const __m128i br = _mm_unpacklo_epi16(bg, ra);  // B0 R0 B1 R1 ...
  const __m128i ga = _mm_unpackhi_epi16(bg, ra);  // G0 A0 G1 A1 ...
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_unpacklo_epi16(br, ga));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 8), _mm_unpackhi_epi16(br, ga));
}

inline void Store8Alpha(PIXEL* p, __m256i b, __m256i g, __m256i r, __m128i a0, __m128i a1) {
  Store4(p, _mm256_castsi256_si128(b), _mm256_castsi256_si128(g), _mm256_castsi256_si128(r), a0);
  Store4(p + 16, _mm256_extracti128_si256(b, 1), _mm256_extracti128_si256(g, 1), _mm256_extracti128_si256(r, 1),
         a1);
}

inline void Store8KeepAlpha(PIXEL* p, __m256i b, __m256i g, __m256i r) {
  sse41::StoreBGRKeepAlpha(p, _mm256_castsi256_si128(b), _mm256_castsi256_si128(g), _mm256_castsi256_si128(r));
  sse41::StoreBGRKeepAlpha(p + 16, _mm256_extracti128_si256(b, 1), _mm256_extracti128_si256(g, 1),
                           _mm256_extracti128_si256(r, 1));
}

}  // namespace

int64_t ProPhotoToSRGBRowAVX2(PIXEL* p, int64_t nPixels, const PIXEL* encode) {
  const __m256i vMax = _mm256_set1_epi32(65535), vRound8 = _mm256_set1_epi32(8);
  const __m256i vRound = _mm256_set1_epi32(kToSRGBRound), vZero = _mm256_setzero_si256();
  __m256i m[3][3];
  for (int c = 0; c < 3; ++c)
    for (int k = 0; k < 3; ++k) m[c][k] = _mm256_set1_epi32(kToSRGB[c][k]);
  const auto indices = [&](const PIXEL* q, int32_t (*idx)[8]) {
    __m256i b, g, r;
    Load8(q, b, g, r);
    for (int c = 0; c < 3; ++c) {
      const __m256i sum = _mm256_add_epi32(
          _mm256_add_epi32(_mm256_mullo_epi32(r, m[c][0]), _mm256_mullo_epi32(g, m[c][1])),
          _mm256_add_epi32(_mm256_mullo_epi32(b, m[c][2]), vRound));
      __m256i v = _mm256_srai_epi32(sum, kToSRGBShift);
      v = _mm256_min_epi32(_mm256_max_epi32(v, vZero), vMax);
      _mm256_store_si256(reinterpret_cast<__m256i*>(idx[c]), _mm256_srli_epi32(_mm256_add_epi32(v, vRound8), 4));
    }
  };
  const int64_t n = nPixels / 8 * 8;
  if (n == 0) return 0;
  // The next group's table indices are found before this group's table
  // reads, so that the two groups' chains overlap.
  alignas(32) int32_t idx[2][3][8];
  indices(p, idx[0]);
  for (int64_t x = 0; x < n; x += 8, p += 32) {
    const int32_t (*cur)[8] = idx[(x >> 3) & 1];
    if (x + 8 < n) indices(p + 32, idx[((x >> 3) + 1) & 1]);
    for (int i = 0; i < 8; ++i) {
      p[4 * i + 2] = encode[cur[0][i]];
      p[4 * i + 1] = encode[cur[1][i]];
      p[4 * i + 0] = encode[cur[2][i]];
    }
  }
  return n;
}

int64_t SRGB8ToProPhotoRowAVX2(const BYTE* src, PIXEL* dst, int64_t nPixels, const PIXEL* decode,
                               uint32_t nLimit) {
  const __m256i vRound = _mm256_set1_epi32(static_cast<int>(kFromSRGBRound));
  const __m256i vLimit = _mm256_set1_epi32(static_cast<int>(nLimit));
  __m256i m[3][3];
  for (int c = 0; c < 3; ++c)
    for (int k = 0; k < 3; ++k) m[c][k] = _mm256_set1_epi32(static_cast<int>(kFromSRGB[c][k]));
  int64_t x = 0;
  for (; x + 8 <= nPixels; x += 8, src += 32, dst += 32) {
    auto lin = [&](int c) {
      auto at = [&](int i) { return static_cast<int>(decode[src[4 * i + c]]); };
      return _mm256_setr_epi32(at(0), at(1), at(2), at(3), at(4), at(5), at(6), at(7));
    };
    const __m256i b = lin(0), g = lin(1), r = lin(2);
    __m256i out[3];
    for (int c = 0; c < 3; ++c) {
      const __m256i sum = _mm256_add_epi32(
          _mm256_add_epi32(_mm256_mullo_epi32(r, m[c][0]), _mm256_mullo_epi32(g, m[c][1])),
          _mm256_add_epi32(_mm256_mullo_epi32(b, m[c][2]), vRound));
      out[c] = _mm256_min_epu32(_mm256_srli_epi32(sum, kFromSRGBShift), vLimit);
    }
    // The alpha bytes widened as they are, in the fourth sample.
    const __m256i alpha = _mm256_srli_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src)), 24);
    __m128i a0 = _mm256_castsi256_si128(alpha), a1 = _mm256_extracti128_si256(alpha, 1);
    Store8Alpha(dst, out[2], out[1], out[0], a0, a1);
  }
  return x;
}

}  // namespace rommrgb
