/*
 * Carries samples from an 8-bit plane to 16-bit values with four fraction bits and back, and
 * supplies buffers and row ranges for the work in between. Loading fills the padding from samples
 * already written, so columns come before rows. Restoring adds a four-bit dither and drops the
 * fraction, with vector and scalar paths that give the same bytes. The row splits only compute
 * ranges and touch no samples.
 */
#include "photo/denoise/MultiScaleDenoiserPixels.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>

#include "engutil/memory/MemoryManager.h"
#include "platform/VxBandSplit.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

// Position p past the end n of a mirrored run: block b = p / n mirrors the
// block before it, so p takes the sample b n - 1 - (p mod n) of that block,
// itself already filled.
inline int MirrorSource(int p, int n) { return (p / n) * n - 1 - p % n; }

// Widening to int keeps the sum from wrapping. For v = 100 (6.25 x 16) nibbles 0 to 11 give 6 and
// 12 to 15 give 7, while an unchanged 255 (4080) stays 255 even with nibble 15.
inline uint8_t RestoreSample(int16_t v, uint32_t nibble) {
  return uint8_t(std::clamp((int(v) + int(nibble)) >> 4, 0, 255));
}

}  // namespace

void LoadPlaneTimes16(int16_t* dst, const uint8_t* src, int rows, int cols, int srcStride, int dstStride,
                      int paddedRows, int paddedCols) {
  paddedCols = std::max(paddedCols, cols);
  paddedRows = std::max(paddedRows, rows);
  if (rows <= 0 || cols <= 0) {
    for (int r = 0; r < paddedRows; ++r) std::fill_n(dst + ptrdiff_t(r) * dstStride, std::max(paddedCols, 0), int16_t(0));
    return;
  }
  for (int r = 0; r < rows; ++r) {
    const uint8_t* s = src + ptrdiff_t(r) * srcStride;
    int16_t* d = dst + ptrdiff_t(r) * dstStride;
    for (int c = 0; c < cols; ++c) d[c] = int16_t(s[c] << 4);
    // Reads back from d, so it must run left to right. With cols = 3, positions 3, 4, 5 copy 2, 1,
    // 0, and position 6 copies 5.
    for (int c = cols; c < paddedCols; ++c) d[c] = d[MirrorSource(c, cols)];
  }
  // Copies whole padded rows of dst, which is why the column padding must be finished first.
  for (int r = rows; r < paddedRows; ++r)
    std::memcpy(dst + ptrdiff_t(r) * dstStride, dst + ptrdiff_t(MirrorSource(r, rows)) * dstStride,
                size_t(paddedCols) * sizeof(int16_t));
}

void RestorePlaneDithered(const int16_t* src, uint8_t* dst, int cols, int dstStride, int srcStride, int firstRow,
                          int rowCount) {
  RestoreDither dither;
  for (int r = firstRow; r < firstRow + rowCount; ++r) {
    const int16_t* s = src + ptrdiff_t(r) * srcStride;
    uint8_t* d = dst + ptrdiff_t(r) * dstStride;
    for (int x = 0; x < cols; x += 8) {
      const uint32_t D = dither.Next();
      // The vector store writes eight bytes, so it is used only when all eight lie within cols.
      if (x + 8 <= cols) {
        // The eight nibbles of D as 16-bit lanes, sample k from bit 4 k.
        const __m128i nibbles = _mm_setr_epi16(int16_t(D & 15), int16_t((D >> 4) & 15), int16_t((D >> 8) & 15),
                                               int16_t((D >> 12) & 15), int16_t((D >> 16) & 15),
                                               int16_t((D >> 20) & 15), int16_t((D >> 24) & 15), int16_t(D >> 28));
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x));
        // The saturating add matters near the top: 32767 + 15 would wrap negative and restore as
        // 0, whereas saturated it packs to 255 as in RestoreSample.
        const __m128i out = _mm_srai_epi16(_mm_adds_epi16(v, nibbles), 4);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d + x), _mm_packus_epi16(out, out));
      } else {
        for (int k = 0; x + k < cols; ++k) d[x + k] = RestoreSample(s[x + k], (D >> (4 * k)) & 15u);
      }
    }
  }
}

float** Allocate2dFloat(int rows, int cols) {
  rows = std::max(rows, 0);
  // Sizes are raised to at least one byte, so zero rows or columns do not become a zero-size
  // request.
  const size_t rowBytes = std::max<size_t>(size_t(std::max(cols, 0)) * sizeof(float), 1);
  auto** array = static_cast<float**>(engutil::g_memory_manager.AlignedMalloc(std::max<size_t>(size_t(rows) * sizeof(float*), 1), 32));
  if (!array) throw std::bad_alloc();
  std::fill_n(array, rows, nullptr);
  for (int r = 0; r < rows; ++r) {
    void* row = nullptr;
    try {
      row = engutil::g_memory_manager.AlignedMalloc(rowBytes, 32);
    } catch (...) {
      // Rows 0 to r - 1 exist at this point, so passing r frees exactly those and then the array.
      Free2dFloat(array, r);
      throw;
    }
    if (!row) {
      Free2dFloat(array, r);
      throw std::bad_alloc();
    }
    std::memset(row, 0, rowBytes);
    array[r] = static_cast<float*>(row);
  }
  return array;
}

// The count must match the one allocated: a smaller one leaks rows, a larger one reads past the
// pointer array.
void Free2dFloat(float** array, int rows) {
  if (!array) return;
  for (int r = 0; r < rows; ++r) engutil::g_memory_manager.AlignedFree(array[r]);
  engutil::g_memory_manager.AlignedFree(array);
}

void SplitShrinkRows(int rows, int n, int t, int& start, int& count) {
  if (n <= 0 || rows <= 0) {
    start = count = 0;
    return;
  }
  const vxplatform::Band<int> band = vxplatform::EvenBand(rows, n, t);
  start = band.first;
  count = band.end - band.first;
}

void SplitRoundedRows(int rows, int n, int t, int& start, int& count) {
  if (n <= 0 || rows <= 0) {
    start = count = 0;
    return;
  }
  start = vxplatform::NearestEdge(t, rows, n);
  // The end is the same edge the next worker starts from, so neighbouring ranges neither overlap
  // nor leave a gap.
  count = vxplatform::NearestEdge(t + 1, rows, n) - start;
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
