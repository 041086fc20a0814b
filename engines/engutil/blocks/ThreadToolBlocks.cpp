/*
 * Measures texture within a block and the difference between two blocks on 8-bit planes. Sizes 16
 * and 8 have SSE2 templates that gather byte differences in two 64-bit halves and join them at the
 * end; the plain loops give the same sums for other sizes.
 */
#include "engutil/blocks/ThreadToolBlocks.h"

#include <emmintrin.h>

#include <cstddef>
#include <cstdlib>

namespace engutil {
inline namespace VX_ENGUTIL_NS {
namespace {

// Rows are loaded unaligned: the results are those of the plain forms
// whatever the block's address or step.
inline __m128i Load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
// The upper 8 bytes come out zero, so an 8-byte row adds nothing to the upper half of the sums.
inline __m128i Load8(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }

// Per-byte |a - b|, summed in the two 64-bit halves.
inline __m128i SumAbsDiff(__m128i a, __m128i b) { return _mm_sad_epu8(a, b); }

// The low 32 bits of each half are enough: a row adds at most 8 * 255 = 2040 per term, so 15 rows
// of two terms reach 61200.
inline int Total(__m128i sums) {
  return _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8));
}

// One row of a 16- or 8-byte-wide block.
template <int kN>
inline __m128i LoadRow(const uint8_t* p) {
  static_assert(kN == 16 || kN == 8, "16 or 8 bytes a row");
  return kN == 16 ? Load16(p) : Load8(p);
}

template <int kN>
int BlockDetailSimd(const uint8_t* block, int step) {
  __m128i sums = _mm_setzero_si128();
  // The last row is read only as the lower neighbour of the row above it, hence kN - 1 rounds.
  for (int r = 0; r < kN - 1; ++r) {
    const uint8_t* row = block + static_cast<std::ptrdiff_t>(r) * step;
    const __m128i x = LoadRow<kN>(row);
    sums = _mm_add_epi64(sums, SumAbsDiff(x, LoadRow<kN>(row + 1)));
    sums = _mm_add_epi64(sums, SumAbsDiff(x, LoadRow<kN>(row + step)));
  }
  return Total(sums);
}

template <int kN>
int BlockSadSimd(const uint8_t* a, const uint8_t* b, int step) {
  __m128i sums = _mm_setzero_si128();
  for (int r = 0; r < kN; ++r) {
    const std::ptrdiff_t offset = static_cast<std::ptrdiff_t>(r) * step;
    sums = _mm_add_epi64(sums, SumAbsDiff(LoadRow<kN>(a + offset), LoadRow<kN>(b + offset)));
  }
  return Total(sums);
}

int BlockDetailPlain(const uint8_t* block, int step, int n) {
  int sum = 0;
  for (int r = 0; r < n - 1; ++r) {
    const uint8_t* row = block + static_cast<std::ptrdiff_t>(r) * step;
    // With n = 2, a row 5, 9 followed by 9 and lying over 6, 9 adds 4 + 1 for the first column and
    // 0 for the second.
    for (int c = 0; c < n; ++c) sum += std::abs(row[c] - row[c + 1]) + std::abs(row[c] - row[c + step]);
  }
  return sum;
}

}  // namespace

int get_block_detail(const uint8_t* block, int step, int n) {
  if (n < 2) return 0;
  if (n == 16) return BlockDetailSimd<16>(block, step);
  if (n == 8) return BlockDetailSimd<8>(block, step);
  return BlockDetailPlain(block, step, n);
}

int block_sad_16x16_sse2(const uint8_t* a, const uint8_t* b, int step) { return BlockSadSimd<16>(a, b, step); }
int block_sad_8x8_sse2(const uint8_t* a, const uint8_t* b, int step) { return BlockSadSimd<8>(a, b, step); }

int block_sad_c(const uint8_t* a, const uint8_t* b, int step, int n) {
  int sum = 0;
  for (int r = 0; r < n; ++r) {
    const std::ptrdiff_t offset = static_cast<std::ptrdiff_t>(r) * step;
    for (int c = 0; c < n; ++c) sum += std::abs(a[offset + c] - b[offset + c]);
  }
  return sum;
}

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
