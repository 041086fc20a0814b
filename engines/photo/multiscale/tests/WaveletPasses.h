// One padded synthesis pass over a whole plane, as the transform runs them,
// for the tests: the two bands of a direction share one plane, so each half
// of the outputs is computed with the padding its bands need written in
// place, the samples the padding covers saved before and restored after.
// The float forms also have a split variant with the bands copied into
// padded planes of their own.
#pragma once

#include <memory>

#include "photo/multiscale/MultiScaleCoefficient.h"
#include "photo/multiscale/MultiScaleFilterSet.h"
#include "photo/multiscale/MultiScaleFunctionSet.h"

namespace wavelet_passes {

using photo::MultiScaleCoefficient;
using photo::MultiScaleFilterSet;
using photo::MultiScaleFunctionSet;

enum class ColumnStage { Write, Add, Final };

// 16-bit rows, phase p: the low band extended with mirror type p, the high
// band with type 1 - p, pad 9.
inline void InvRowsFirstLevel(const MultiScaleFilterSet& fs, MultiScaleCoefficient* src, MultiScaleCoefficient* dst,
                              int p, int H, int W) {
  const MultiScaleFunctionSet kernels;
  const int half = W / 2, split = half & ~1;
  src->saveSrcForPadRows_firstLv(half, 0, H);
  src->padRows_firstLv(1, H, 9, half, 0, 0, p);
  src->padRows_firstLv(1, H, 9, half, half, 0, 1 - p);
  kernels.invWT_rows_lastLevel(src, dst, &fs, H, W, 0, split, 0, H);
  src->storeSrcFromPadRows_firstLv(half, 0, H);
  src->saveSrcForPadRows_firstLv(half, 1, H);
  src->padRows_firstLv(1, H, 9, half, W, 1, 1 - p);
  src->padRows_firstLv(1, H, 9, half, half, 1, p);
  kernels.invWT_rows_lastLevel(src, dst, &fs, H, W, split, W, 0, H);
  src->storeSrcFromPadRows_firstLv(half, 1, H);
}

inline void InvColsFirstLevel(const MultiScaleFilterSet& fs, MultiScaleCoefficient* src, MultiScaleCoefficient* dst,
                              int p, int H, int W, ColumnStage stage) {
  const MultiScaleFunctionSet kernels;
  const auto run = [&](int begin, int end) {
    switch (stage) {
      case ColumnStage::Write: kernels.invWT_cols_lastLevel(src, dst, &fs, H, W, begin, end, 0, 0, 0); break;
      case ColumnStage::Add: kernels.invWT_cols_lastLevel_AddStage(src, dst, &fs, H, W, begin, end, 0, 0, 0); break;
      case ColumnStage::Final:
        kernels.invWT_cols_lastLevel_FinalStage(src, dst, &fs, H, W, begin, end, 0, 0, 0);
        break;
    }
  };
  const int half = H / 2, split = half & ~1;
  src->saveSrcForPadCols_firstLv(half, 0, W);
  src->padCols_firstLv(1, W, 9, half, 0, 0, p);
  src->padCols_firstLv(1, W, 9, half, half, 0, 1 - p);
  run(0, split);
  src->storeSrcFromPadCols_firstLv(half, 0, W);
  src->saveSrcForPadCols_firstLv(half, 1, W);
  src->padCols_firstLv(1, W, 9, half, H, 1, 1 - p);
  src->padCols_firstLv(1, W, 9, half, half, 1, p);
  run(split, H);
  src->storeSrcFromPadCols_firstLv(half, 1, W);
}

// Float, pad 8: periodic for the 8-tap sets, mirror (low type p, high type
// 1 - p) for a symmetric set.
inline void InvRowsFloat(const MultiScaleFilterSet& fs, MultiScaleCoefficient* src, MultiScaleCoefficient* dst, int p,
                         int H, int W) {
  const MultiScaleFunctionSet kernels;
  const int mode = fs.m_bSymmetric ? 1 : 0, pad = 9;
  const int half = W / 2, split = half & ~1;
  src->saveSrcForPadRows(half, 0, H);
  src->padRows(mode, H, pad, half, 0, 0, p);
  src->padRows(mode, H, pad, half, half, 0, 1 - p);
  kernels.invWT_rows(src, dst, &fs, H, W, 0, split, 0, H);
  src->storeSrcFromPadRows(half, 0, H);
  src->saveSrcForPadRows(half, 1, H);
  src->padRows(mode, H, pad, half, W, 1, 1 - p);
  src->padRows(mode, H, pad, half, half, 1, p);
  kernels.invWT_rows(src, dst, &fs, H, W, split, W, 0, H);
  src->storeSrcFromPadRows(half, 1, H);
}

inline void InvColsFloat(const MultiScaleFilterSet& fs, MultiScaleCoefficient* src, MultiScaleCoefficient* dst, int p,
                         int H, int W) {
  const MultiScaleFunctionSet kernels;
  const int mode = fs.m_bSymmetric ? 1 : 0, pad = 9;
  const int half = H / 2, split = half & ~1;
  src->saveSrcForPadCols(half, 0, W);
  src->padCols(mode, W, pad, half, 0, 0, p);
  src->padCols(mode, W, pad, half, half, 0, 1 - p);
  kernels.invWT_cols(src, dst, &fs, H, W, 0, split);
  src->storeSrcFromPadCols(half, 0, W);
  src->saveSrcForPadCols(half, 1, W);
  src->padCols(mode, W, pad, half, H, 1, 1 - p);
  src->padCols(mode, W, pad, half, half, 1, p);
  kernels.invWT_cols(src, dst, &fs, H, W, split, H);
  src->storeSrcFromPadCols(half, 1, W);
}

// The split forms: both bands copied into float-only planes and padded whole.
inline void PadBand(const MultiScaleFilterSet& fs, MultiScaleCoefficient& band, int mirrorMode, bool rows) {
  if (fs.m_bSymmetric)
    band.padByMirror(9, mirrorMode, rows, !rows);
  else
    band.padByPeriodic(9, rows, !rows);
}

inline void InvRowsFloatSplit(const MultiScaleFilterSet& fs, const MultiScaleCoefficient* src,
                              MultiScaleCoefficient* dst, int p, int H, int W) {
  MultiScaleCoefficient low(H, W / 2, true), high(H, W / 2, true);
  low.copyFrom(src);
  high.copyFrom(src, 0, W / 2);
  // Mirror mode p: type p at both ends of the low band, 1 - p of the high.
  PadBand(fs, low, p, true);
  PadBand(fs, high, 1 - p, true);
  MultiScaleFunctionSet().invWT_rows(&low, &high, dst, &fs, H, W, 0, W, 0, H);
}

inline void InvColsFloatSplit(const MultiScaleFilterSet& fs, const MultiScaleCoefficient* src,
                              MultiScaleCoefficient* dst, int p, int H, int W) {
  MultiScaleCoefficient low(H / 2, W, true), high(H / 2, W, true);
  low.copyFrom(src);
  high.copyFrom(src, H / 2, 0);
  PadBand(fs, low, p, false);
  PadBand(fs, high, 1 - p, false);
  MultiScaleFunctionSet().invWT_cols(&low, &high, dst, &fs, H, W, 0, H);
}

}  // namespace wavelet_passes
