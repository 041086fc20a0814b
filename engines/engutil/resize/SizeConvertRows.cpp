/*
 * Works out single output rows for exact 8-bit halving and for mask reduction, and holds the size
 * tests and row shares that go with them. The row functions keep no state, and a caller picks the
 * source rows, so separate output rows can be computed in any order. For a mask that is not
 * halved, FillMaskPairs must first build the column table that MaskPairsRow reads.
 */
#include "engutil/resize/SizeConvertRows.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/VxBandSplit.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {
namespace {

inline int32_t AvgU(int32_t a, int32_t b) { return (a + b + 1) >> 1; }

#if defined(__SSE2__)
// Sixteen outputs from 32 samples of each row: the even and odd bytes of a
// row sit in 16-bit lanes, where avg_epu16 is avgU exactly.
int32_t BilinearHalfRowSSE2(const uint8_t* upper, const uint8_t* lower, uint8_t* out, int32_t width) {
  // The mask keeps the even bytes and the shift by 8 brings down the odd ones, so each 16-bit lane
  // pair is two horizontal neighbours.
  const __m128i low = _mm_set1_epi16(0x00FF);
  const auto pairs = [&](const uint8_t* row) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row));
    return _mm_avg_epu16(_mm_and_si128(v, low), _mm_srli_epi16(v, 8));
  };
  int32_t x = 0;
  // Sixteen outputs read 32 bytes of each row, so this bound keeps the loads within the 2 * width
  // samples.
  for (; x + 16 <= width; x += 16) {
    const uint8_t* u = upper + 2 * int64_t{x};
    const uint8_t* l = lower + 2 * int64_t{x};
    const __m128i first = _mm_avg_epu16(pairs(u), pairs(l));
    const __m128i second = _mm_avg_epu16(pairs(u + 16), pairs(l + 16));
    // The averages never exceed 255, so the saturating pack changes no value.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(first, second));
  }
  // The count already written, a multiple of 16, tells the plain loop where to go on.
  return x;
}
#endif

}  // namespace

void SizeConvertSizes::Initialize(int32_t srcWidth, int32_t srcHeight, int32_t srcStep, int32_t dstWidth,
                                  int32_t dstHeight, int32_t dstStep) {
  m_nSrcWidth = srcWidth;
  m_nSrcHeight = srcHeight;
  m_nSrcStep = srcStep;
  m_nDstWidth = dstWidth;
  m_nDstHeight = dstHeight;
  m_nDstStep = dstStep;
}

bool SizeConvertSizes::HasEmptySide() const {
  return m_nSrcWidth <= 0 || m_nSrcHeight <= 0 || m_nDstWidth <= 0 || m_nDstHeight <= 0;
}

bool SizeConvertSizes::IsExactHalf() const {
  // Doubling in 64 bits cannot overflow. An odd source side never matches: 5 is not 2 * 2.
  return int64_t{m_nSrcWidth} == 2 * int64_t{m_nDstWidth} && int64_t{m_nSrcHeight} == 2 * int64_t{m_nDstHeight};
}

bool SizeConvertSizes::IsExactDouble() const {
  return int64_t{m_nDstWidth} == 2 * int64_t{m_nSrcWidth} && int64_t{m_nDstHeight} == 2 * int64_t{m_nSrcHeight};
}

RowSlice ShareRows(int32_t index, int32_t threads, int32_t rows, bool pairs) {
  const vxplatform::Band<int64_t> band = vxplatform::SquareRuleBand(rows, threads, index, pairs);
  return {static_cast<int32_t>(band.first), static_cast<int32_t>(band.end)};
}

void BilinearHalfRow(const uint8_t* upper, const uint8_t* lower, uint8_t* out, int32_t width, RowForm form) {
  int32_t x = 0;
#if defined(__SSE2__)
  if (form == RowForm::kVector) x = BilinearHalfRowSSE2(upper, lower, out, width);
#endif
  for (; x < width; ++x) {
    const int64_t s = 2 * int64_t{x};
    // Rounding happens at both levels, so the nesting matters: upper 0, 1 and lower 0, 0 give 1,
    // while (sum + 2) >> 2 would give 0.
    out[x] = static_cast<uint8_t>(AvgU(AvgU(upper[s], upper[s + 1]), AvgU(lower[s], lower[s + 1])));
  }
}

void MaskHalfRow(const uint8_t* upper, const uint8_t* lower, uint8_t* out, int32_t width) {
  for (int32_t x = 0; x < width; ++x) {
    const int64_t s = 2 * int64_t{x};
    out[x] = static_cast<uint8_t>(upper[s] | upper[s + 1] | lower[s] | lower[s + 1]);
  }
}

void FillMaskPairs(int32_t* pairs, int32_t dstSize, int32_t srcSize) {
  const float scale = static_cast<float>(srcSize) / static_cast<float>(dstSize);
  for (int32_t d = 0; d < dstSize; ++d) {
    // For 5 source and 2 destination samples the scale is 2.5 and the centres are 0.75 and 3.25,
    // giving pairs (0, 1) and (3, 4). A whole centre gives the same index twice.
    const float centre = (static_cast<float>(d) + 0.5f) * scale - 0.5f;
    pairs[2 * int64_t{d}] = std::clamp(static_cast<int32_t>(std::floor(centre)), 0, srcSize - 1);
    pairs[2 * int64_t{d} + 1] = std::clamp(static_cast<int32_t>(std::ceil(centre)), 0, srcSize - 1);
  }
}

void MaskPairsRow(const uint8_t* upper, const uint8_t* lower, const int32_t* columnPairs, uint8_t* out,
                  int32_t width) {
  for (int32_t x = 0; x < width; ++x) {
    const int32_t l = columnPairs[2 * int64_t{x}], r = columnPairs[2 * int64_t{x} + 1];
    // The indices are used unchecked, so the table must have been filled for these rows' source
    // width.
    out[x] = static_cast<uint8_t>(upper[l] | upper[r] | lower[l] | lower[r]);
  }
}

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
