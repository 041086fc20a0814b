// What the utility library's resizer and the photo engines' resizer both
// use: their sizes, the exact 8-bit halving, the mask halving and the mask
// table, and how rows are shared out over workers.
#pragma once

#include <cstdint>

#include "engutil/core/VariantSettings.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

// The six sizes a resizer is fixed to, counted in samples of the plane's
// type; stored unchecked.
struct SizeConvertSizes {
  void Initialize(int32_t srcWidth, int32_t srcHeight, int32_t srcStep, int32_t dstWidth, int32_t dstHeight,
                  int32_t dstStep);
  bool HasEmptySide() const;  // a side at or below 0
  bool SameSize() const { return m_nSrcWidth == m_nDstWidth && m_nSrcHeight == m_nDstHeight; }
  // The source exactly twice the destination in both directions, or half.
  bool IsExactHalf() const;
  bool IsExactDouble() const;

  int32_t m_nSrcWidth = 0;
  int32_t m_nSrcHeight = 0;
  int32_t m_nSrcStep = 0;
  int32_t m_nDstWidth = 0;
  int32_t m_nDstHeight = 0;
  int32_t m_nDstStep = 0;
};

// Which form of a row kernel runs: the plain loop, or its SSE2 form, which
// gives the same samples (the plain loop where SSE2 is not compiled).
enum class RowForm { kPlain, kVector };

// Rows [first, end) of one worker.
struct RowSlice {
  int32_t first;
  int32_t end;
};

// Worker `index` of `threads` over `rows` rows: per = rows / threads when
// rows < threads^2, otherwise rows / threads rounded up; with `pairs` per is
// then rounded down to even. Worker i takes [i per, i per + per), the last
// one [(threads - 1) per, rows), so all rows when per is 0.
RowSlice ShareRows(int32_t index, int32_t threads, int32_t rows, bool pairs);

// One row of the exact 8-bit halving: out(x) = avgU(avgU(u(2x), u(2x + 1)),
// avgU(l(2x), l(2x + 1))) with avgU(a, b) = (a + b + 1) >> 1; reads 2 width
// samples of the upper and the lower source row.
void BilinearHalfRow(const uint8_t* upper, const uint8_t* lower, uint8_t* out, int32_t width,
                     RowForm form = RowForm::kVector);

// One row of a mask halved: each output byte the OR of its 2 x 2 block.
void MaskHalfRow(const uint8_t* upper, const uint8_t* lower, uint8_t* out, int32_t width);

// The mask table of one axis: for each destination index d, the source
// indices floor(c) and ceil(c) of c = (d + 0.5) srcSize / dstSize - 0.5
// (single precision) at pairs[2d] and pairs[2d + 1], clamped into
// 0 ... srcSize - 1 (an enlargement would reach -1 and srcSize). srcSize and
// dstSize are at least 1.
void FillMaskPairs(int32_t* pairs, int32_t dstSize, int32_t srcSize);

// One destination row of the table form: out(x) = the OR of the upper and
// lower rows at the two columns of the pair of x.
void MaskPairsRow(const uint8_t* upper, const uint8_t* lower, const int32_t* columnPairs, uint8_t* out,
                  int32_t width);

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
