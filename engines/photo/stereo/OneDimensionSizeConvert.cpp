/*
 * Enlarges one row of samples, either through precomputed position and weight tables or by a fixed
 * factor of four without tables. The table path needs Initialize first, because BilinearUpscaling
 * reads what it built. The four-times paths read just the stored source length, so SetLengths is
 * enough for them. They round to nearest, while the table path truncates its Q14 sum.
 */
#include "photo/stereo/OneDimensionSizeConvert.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>

#include "engutil/memory/MemoryManager.h"

namespace photo {
inline namespace VX_PHOTO_NS {

OneDimensionSizeConvert::~OneDimensionSizeConvert() { FreeTables(); }

// Clears the pointers after freeing, because Initialize and BilinearUpscaling both take a null
// m_pPositions to mean that no tables exist.
void OneDimensionSizeConvert::FreeTables() {
  engutil::AlignedFreeByManager(m_pPositions);
  engutil::AlignedFreeByManager(m_pWeights);
  m_pPositions = nullptr;
  m_pWeights = nullptr;
}

void OneDimensionSizeConvert::Initialize(int32_t srcLength, int32_t dstLength) {
  // SetLengths can have stored these same lengths without building anything, so equal lengths
  // alone do not prove that tables exist. An empty output needs none.
  if (srcLength == m_nSrcLength && dstLength == m_nDstLength && (m_pPositions || dstLength <= 0)) return;
  FreeTables();
  m_nSrcLength = srcLength;
  m_nDstLength = dstLength;
  if (dstLength <= 0) return;
  m_pPositions = static_cast<int32_t*>(engutil::AlignedMallocByManager(uint64_t(dstLength) * sizeof(int32_t)));
  m_pWeights = static_cast<int16_t*>(engutil::AlignedMallocByManager(uint64_t(dstLength) * 2 * sizeof(int16_t)));
  for (int32_t i = 0; i < dstLength; ++i) {
    // With 4 samples enlarged to 8, output 3 falls at x = 1.5: position 1 and weights 8192 and
    // 8192.
    const float x = float(i) * float(srcLength) / float(dstLength);
    const int32_t f = int32_t(x);
    // Sources of one sample read position 0 twice.
    m_pPositions[i] = std::max(0, std::min(srcLength - 2, f));
    // At the last source sample the position is held one lower, so all weight moves to the second
    // sample. For 4 to 8, output 7 has x = 3.5, position 2 and weights 0 and 16384, which reads
    // sample 3.
    const float frac = f < srcLength - 1 ? x - float(f) : 1.0f;
    const int32_t second = int32_t(std::nearbyint(frac * 16384.0f));
    // Taking the first weight as the remainder keeps the pair's sum at exactly 16384, so a flat
    // row keeps its value.
    m_pWeights[2 * i] = int16_t(16384 - second);
    m_pWeights[2 * i + 1] = int16_t(second);
  }
}

void OneDimensionSizeConvert::BilinearUpscaling(const uint8_t* src, uint8_t* dst) const {
  if (!m_pPositions) return;
  const int32_t last = std::max(0, m_nSrcLength - 1);
  for (int32_t i = 0; i < m_nDstLength; ++i) {
    const int32_t p = m_pPositions[i];
    const int32_t v =
        (int32_t(m_pWeights[2 * i]) * src[p] + int32_t(m_pWeights[2 * i + 1]) * src[std::min(p + 1, last)]) >> 14;
    dst[i] = uint8_t(std::min(255, std::max(0, v)));
  }
}

void OneDimensionSizeConvert::BilinearUpscaling4X(const uint8_t* src, uint8_t* dst) const {
  const int32_t n = m_nSrcLength;
  if (n <= 0) return;
  // Neighbours 10 and 20 give 10, 13, 15, 18; the 20 itself starts the next group.
  for (int32_t k = 0; k + 1 < n; ++k) {
    const int32_t p = src[k], q = src[k + 1];
    dst[4 * k] = uint8_t(p);
    dst[4 * k + 1] = uint8_t((3 * p + q + 2) >> 2);
    dst[4 * k + 2] = uint8_t((p + q + 1) >> 1);
    dst[4 * k + 3] = uint8_t((p + 3 * q + 2) >> 2);
  }
  const uint8_t l = src[n - 1];
  for (int32_t j = 0; j < 4; ++j) dst[4 * (n - 1) + j] = l;
}

void OneDimensionSizeConvert::BilinearUpscaling4XRGB32(const uint8_t* src, uint8_t* dst) const {
  const int32_t pixels = m_nSrcLength / 4;
  if (pixels <= 0) return;
  int32_t k = 0;
  // Two source pixels a step: P(k), P(k + 1) against P(k + 1), P(k + 2).
  const __m128i zero = _mm_setzero_si128();
  const __m128i two = _mm_set1_epi16(2);
  // A step reads pixels k to k + 2, so it stops while that third pixel still exists. The plain
  // loop takes a remaining pair.
  for (; k + 2 < pixels; k += 2) {
    const __m128i a = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + 4 * k)), zero);
    const __m128i b =
        _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + 4 * k + 4)), zero);
    const __m128i sum = _mm_add_epi16(a, b);
    // Computes 3a + b + 2 as (a + b) + 2a + 2; the largest value, 1022, fits 16 bits.
    const __m128i q1 = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(sum, _mm_add_epi16(a, a)), two), 2);
    const __m128i q3 = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(sum, _mm_add_epi16(b, b)), two), 2);
    const __m128i a8 = _mm_packus_epi16(a, a);
    const __m128i b8 = _mm_packus_epi16(b, b);
    // The byte average is (p + q + 1) >> 1, the same rounding as in the plain loop.
    const __m128i half = _mm_avg_epu8(a8, b8);
    const __m128i q18 = _mm_packus_epi16(q1, q1);
    const __m128i q38 = _mm_packus_epi16(q3, q3);
    // Per source pixel j (0, 1): P, q1, half, q3 as four 32-bit lanes.
    const __m128i lo01 = _mm_unpacklo_epi32(a8, q18);      // P0 q1_0 P1 q1_1
    const __m128i lo23 = _mm_unpacklo_epi32(half, q38);    // h0 q3_0 h1 q3_1
    const __m128i first = _mm_unpacklo_epi64(lo01, lo23);  // P0 q1_0 h0 q3_0
    const __m128i second = _mm_unpackhi_epi64(lo01, lo23);  // P1 q1_1 h1 q3_1
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16 * k), first);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16 * k + 16), second);
  }
  for (; k + 1 < pixels; ++k) {
    for (int32_t c = 0; c < 4; ++c) {
      const int32_t p = src[4 * k + c], q = src[4 * k + 4 + c];
      dst[16 * k + c] = uint8_t(p);
      dst[16 * k + 4 + c] = uint8_t((3 * p + q + 2) >> 2);
      dst[16 * k + 8 + c] = uint8_t((p + q + 1) >> 1);
      dst[16 * k + 12 + c] = uint8_t((p + 3 * q + 2) >> 2);
    }
  }
  const uint8_t* l = src + 4 * (pixels - 1);
  for (int32_t j = 0; j < 4; ++j)
    for (int32_t c = 0; c < 4; ++c) dst[16 * (pixels - 1) + 4 * j + c] = l[c];
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
