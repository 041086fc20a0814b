// The inner loops of the dual-tree wavelet transform: one analysis or
// synthesis pass along rows or columns of a coefficient plane with the filters
// loaded in a filter set. First-level kernels work on the 16-bit planes in Q15;
// all others on the float planes. The caller has written the padding the
// kernels read past the plane edges.
//
// With h, L, z an analysis filter, its length and current origin, and g, M, y
// a synthesis one (index 0 low-pass, 1 high-pass):
//   A(x, p) = sum over t < L of h[t] x[p + z - t]
//   S(n)    = sum over t of g0[t] u0[n + M0 - 1 - y0 - t]
//           + sum over t of g1[t] u1[n + M1 - 1 - y1 - t]
// where u0 and u1 hold the low and the high band at even positions and zero
// at odd ones. A band index below 0 or past the band reads the padding.
// 16-bit results are R(v) = (v + 2^14) >> 15, saturated to 16 bits, over
// products summed in 32 bits (wrapping as the vector instructions do); float
// results are not rounded. W and H are the width and height of the region of
// the step; the kernels take even sizes.
//
// Each kernel writes only the rows its band names, so that workers may run
// it on disjoint bands of one destination at once. Eight (16-bit) or four
// (float) outputs go at a time; the vector forms give the bits of the scalar
// sums, taps of value 0 (taps 1 and 6 of the 8-tap sets) left out of both.
#pragma once

#include "photo/multiscale/MultiScaleCoefficient.h"
#include "photo/multiscale/MultiScaleFilterSet.h"
#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

class MultiScaleFunctionSet {
 public:
  // ---- analysis ----

  // Destination rows rowBegin/2 + i (LP) or H/2 + rowBegin/2 + i (HP), for
  // i < (rowCount + 1) / 2, all W columns: R(A(column, rowBegin + 2i)).
  void fwdWT_cols_LP_firstLevel(const MultiScaleCoefficient* src, MultiScaleCoefficient* dst,
                                const MultiScaleFilterSet* filters, int H, int W, int rowBegin, int rowCount) const;
  void fwdWT_cols_HP_firstLevel(const MultiScaleCoefficient* src, MultiScaleCoefficient* dst,
                                const MultiScaleFilterSet* filters, int H, int W, int rowBegin, int rowCount) const;
  // Rows rowBegin .. rowBegin+rowCount-1, undecimated: lo(k) = R(A(row, k))
  // with h0 and hi(k) with h1 for every k < W, split by parity: dstEven's row
  // holds lo of even k then hi of odd k, dstOdd's lo of odd k then hi of
  // even k, each half W/2 wide.
  void fwdWT_rows_firstLevel(const MultiScaleCoefficient* src, MultiScaleCoefficient* dstEven,
                             MultiScaleCoefficient* dstOdd, const MultiScaleFilterSet* filters, int H, int W,
                             int rowBegin, int rowCount) const;
  // The float forms: columns as above without rounding; rows: column m < W/2
  // gets A(row, 2m) with h0 and column W/2 + m with h1.
  void fwdWT_cols_LP(const MultiScaleCoefficient* src, MultiScaleCoefficient* dst, const MultiScaleFilterSet* filters,
                     int H, int W, int rowBegin, int rowCount) const;
  void fwdWT_cols_HP(const MultiScaleCoefficient* src, MultiScaleCoefficient* dst, const MultiScaleFilterSet* filters,
                     int H, int W, int rowBegin, int rowCount) const;
  void fwdWT_rows(const MultiScaleCoefficient* src, MultiScaleCoefficient* dst, const MultiScaleFilterSet* filters,
                  int H, int W, int rowBegin, int rowCount) const;

  // ---- synthesis ----

  // Rows rowBegin .. rowBegin+rowCount-1: low band columns 0 .. W/2-1, high
  // band W/2 .. W-1; dst[r][n] = R(S(n)) for n in [colBegin, colEnd).
  void invWT_rows_lastLevel(const MultiScaleCoefficient* src, MultiScaleCoefficient* dst,
                            const MultiScaleFilterSet* filters, int H, int W, int colBegin, int colEnd, int rowBegin,
                            int rowCount) const;
  // Columns: low band rows 0 .. H/2-1, high band H/2 .. H-1; every output
  // row n in [rowBegin, rowEnd) over all W columns gets R(S(n)) (written),
  // dst + R(S(n)) (the add stage, a 16-bit wrapping sum) or
  // clamp(2 (dst + R(S(n))), 0, 32767) (the final stage, exact). firstAlone,
  // lowRow and highRow tell how the band lines up with band-row pairs; every
  // row is computed from S(n) itself, so they change nothing.
  void invWT_cols_lastLevel(const MultiScaleCoefficient* src, MultiScaleCoefficient* dst,
                            const MultiScaleFilterSet* filters, int H, int W, int rowBegin, int rowEnd,
                            int firstAlone, int lowRow, int highRow) const;
  void invWT_cols_lastLevel_AddStage(const MultiScaleCoefficient* src, MultiScaleCoefficient* dst,
                                     const MultiScaleFilterSet* filters, int H, int W, int rowBegin, int rowEnd,
                                     int firstAlone, int lowRow, int highRow) const;
  void invWT_cols_lastLevel_FinalStage(const MultiScaleCoefficient* src, MultiScaleCoefficient* dst,
                                       const MultiScaleFilterSet* filters, int H, int W, int rowBegin, int rowEnd,
                                       int firstAlone, int lowRow, int highRow) const;
  // The float forms, S(n) unrounded; the split forms read the low band from
  // row r (or column c) of srcLow and the high band from srcHigh, each from
  // index 0.
  void invWT_rows(const MultiScaleCoefficient* src, MultiScaleCoefficient* dst, const MultiScaleFilterSet* filters,
                  int H, int W, int colBegin, int colEnd, int rowBegin, int rowCount) const;
  void invWT_rows(const MultiScaleCoefficient* srcLow, const MultiScaleCoefficient* srcHigh,
                  MultiScaleCoefficient* dst, const MultiScaleFilterSet* filters, int H, int W, int colBegin,
                  int colEnd, int rowBegin, int rowCount) const;
  void invWT_cols(const MultiScaleCoefficient* src, MultiScaleCoefficient* dst, const MultiScaleFilterSet* filters,
                  int H, int W, int rowBegin, int rowEnd) const;
  void invWT_cols(const MultiScaleCoefficient* srcLow, const MultiScaleCoefficient* srcHigh,
                  MultiScaleCoefficient* dst, const MultiScaleFilterSet* filters, int H, int W, int rowBegin,
                  int rowEnd) const;
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
