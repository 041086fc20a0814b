// The first-level kernels of the version-4 wavelet transform, on the 16-bit
// planes of MultiScaleCoefficient (12.4 fixed point, stride width + 32, 16
// margin rows and columns the caller fills) with the Q15 taps and zero
// positions in use of a MultiScaleFilterSetV4. The later levels' float
// kernels are the shared ones.
//
// With h, z an analysis filter and g, n, y a synthesis one (0 low-pass, 1
// high-pass), c = n - y - 1, and L, H the bands up-sampled (L[2j] = band
// sample j, odd positions zero):
//   A(x, p) = sum over k of h[k] x[p + z - k]
//   S(p)    = sum over m of g0[m] L[p + c0 - m] + sum over m of g1[m] H[p + c1 - m]
//
// Arithmetic. Each output takes one of two forms, fixed per output:
//   exact:      the 32-bit sum of the 16-bit products plus 2^14, >> 15
//               (arithmetic), that is rounded to nearest;
//   eight-lane: taps are symmetric, so the two samples of a tap pair are
//               added in 16 bits (wrapping), each sum (and the centre sample)
//               times its tap as a 32-bit product, the products summed in
//               32 bits and rounded as in the exact form, saturated to 16
//               bits: the exact form's value wherever no sum wraps.
// Both round to nearest: a floor in either form darkens a flat picture.
// Forward column kernels: columns in whole groups of 8 from 0 take the
// eight-lane form, the rest exact. Forward row kernel: positions likewise.
// Inverse row kernel: groups of 16 outputs from the first paired column up
// to colEnd rounded down to 16 (the last group may run up to 15 columns
// past it, into the next range or the margin), the rest exact. Inverse
// column kernels: paired rows in groups of 8 columns, the remaining
// columns, the row computed alone and a last unpaired row exact.
// Phase rule: when n0 - y0 and n1 - y1 are both even, the first output of
// an inverse row pass (and the first output row of a column pass with
// firstAlone) is computed on its own in the exact form.
//
// The kernels keep no state and allocate nothing; workers run them on
// disjoint slices of one destination at once.
#pragma once

#include "photo/denoise/MultiScaleFilterSetV4.h"
#include "photo/multiscale/MultiScaleCoefficient.h"
#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

class MultiScaleFunctionSetV4 {
 public:
  // Input rows [rowStart, rowStart + rowCount) (both even): output rows
  // m = rowStart/2 + i, i < (rowCount + 1)/2: dst[m] = A(column, 2m) with
  // h0 (LP), dst[height/2 + m] with h1 (HP), every column of [0, width).
  void fwdWT_cols_LP_firstLevel(const MultiScaleCoefficient* src, MultiScaleCoefficient* dst,
                                const MultiScaleFilterSetV4* filters, int height, int width, int rowStart,
                                int rowCount) const;
  void fwdWT_cols_HP_firstLevel(const MultiScaleCoefficient* src, MultiScaleCoefficient* dst,
                                const MultiScaleFilterSetV4* filters, int height, int width, int rowStart,
                                int rowCount) const;
  // Rows [rowStart, rowStart + rowCount), every position p of [0, width):
  // out1 gets A(row, p) with h0 at even p in column p/2 and with h1 at odd p
  // in column width/2 + (p - 1)/2; out2 gets h0 at odd p in column (p - 1)/2
  // and h1 at even p in column width/2 + p/2.
  void fwdWT_rows_firstLevel(const MultiScaleCoefficient* src, MultiScaleCoefficient* out1,
                             MultiScaleCoefficient* out2, const MultiScaleFilterSetV4* filters, int height,
                             int width, int rowStart, int rowCount) const;
  // Rows [rowStart, rowStart + rowCount): dst[r][p] = S(p) for p in
  // [colStart, colEnd), L the row's columns [0, width/2) and H its columns
  // [width/2, width) (indices outside a half read the samples beside it).
  void invWT_rows_lastLevel(const MultiScaleCoefficient* src, MultiScaleCoefficient* dst,
                            const MultiScaleFilterSetV4* filters, int height, int width, int colStart, int colEnd,
                            int rowStart, int rowCount) const;
  // Output rows [rowBegin, rowEnd), every column: S(n) along columns, L the
  // rows [0, height/2) and H the rows [height/2, height). The write stage
  // stores y, the add stage dst + y (16 bits), the final stage
  // (dst + y + 2) >> 2. lowRow and highRow (the band rows of the first
  // pair) follow from rowBegin and the filters; each row is computed from
  // its own formula.
  void invWT_cols_lastLevel(const MultiScaleCoefficient* src, MultiScaleCoefficient* dst,
                            const MultiScaleFilterSetV4* filters, int height, int width, int rowBegin, int rowEnd,
                            int firstAlone, int lowRow, int highRow) const;
  void invWT_cols_lastLevel_AddStage(const MultiScaleCoefficient* src, MultiScaleCoefficient* dst,
                                     const MultiScaleFilterSetV4* filters, int height, int width, int rowBegin,
                                     int rowEnd, int firstAlone, int lowRow, int highRow) const;
  void invWT_cols_lastLevel_FinalStage(const MultiScaleCoefficient* src, MultiScaleCoefficient* dst,
                                       const MultiScaleFilterSetV4* filters, int height, int width, int rowBegin,
                                       int rowEnd, int firstAlone, int lowRow, int highRow) const;
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
