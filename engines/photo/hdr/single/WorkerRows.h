// How the single-image HDR workers share the pixel rows of a step: the one
// place the guided filter (also the edge filter's), the edge processor and
// the glow processor take their rows from, in the engine's form
// (settings::kHdrInterleavedRows, HdrSettings.h). Either form covers every
// row once and the per-row work is the same, so the results are too. (The
// block adjuster shares block rows, interleaved in every version.)
#pragma once

#include <cstdint>

#include "photo/hdr/single/HdrSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

// Calls run(first, end) on the half-open row ranges of worker `index` of
// `count` among the `rows` rows from `firstRow`: rows firstRow + index,
// + index + count, ... one at a time (interleaved), or the contiguous band
// ceil(index rows / count) .. ceil((index + 1) rows / count). A worker that
// finds no row calls nothing.
template <typename Run>
void ForWorkerRows(int32_t index, int32_t count, int32_t firstRow, int32_t rows, Run&& run) {
  if (rows <= 0 || count <= 0 || index < 0 || index >= count) return;
  if constexpr (settings::kHdrInterleavedRows) {
    for (int64_t y = int64_t(firstRow) + index; y < int64_t(firstRow) + rows; y += count)
      run(int32_t(y), int32_t(y + 1));
  } else {
    const int64_t n = count, k = index, r = rows;
    const int32_t first = int32_t(firstRow + (n - 1 + k * r) / n);
    const int32_t end = int32_t(firstRow + (n - 1 + (k + 1) * r) / n);
    if (end > first) run(first, end);
  }
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
