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

// The two passes over one direction of `size` outputs whose bands meet at
// `half`: the first half of the outputs with the pads before both bands, the
// second with the pads after them (the high band's first, since a periodic
// low-band pad after `half` covers the high band's start). `save`, `store`,
// `pad` and `run` are the plane's operations along that direction.
template <class Save, class Store, class Pad, class Run>
void TwoPasses(int p, int half, int size, Save save, Store store, Pad pad, Run run) {
  const int split = half & ~1;
  save(half, 0);
  pad(half, 0, 0, p);
  pad(half, half, 0, 1 - p);
  run(0, split);
  store(half, 0);
  save(half, 1);
  pad(half, size, 1, 1 - p);
  pad(half, half, 1, p);
  run(split, size);
  store(half, 1);
}

// 16-bit rows and columns, phase p: the low band extended with mirror type
// p, the high band with type 1 - p, pad 9.
inline void InvRowsFirstLevel(const MultiScaleFilterSet& fs, MultiScaleCoefficient* src, MultiScaleCoefficient* dst,
                              int p, int H, int W) {
  TwoPasses(
      p, W / 2, W, [&](int at, int side) { src->saveSrcForPadRows_firstLv(at, side, H); },
      [&](int at, int side) { src->storeSrcFromPadRows_firstLv(at, side, H); },
      [&](int length, int edge, int side, int type) { src->padRows_firstLv(1, H, 9, length, edge, side, type); },
      [&](int begin, int end) { MultiScaleFunctionSet().invWT_rows_lastLevel(src, dst, &fs, H, W, begin, end, 0, H); });
}

inline void InvColsFirstLevel(const MultiScaleFilterSet& fs, MultiScaleCoefficient* src, MultiScaleCoefficient* dst,
                              int p, int H, int W, ColumnStage stage) {
  const MultiScaleFunctionSet kernels;
  TwoPasses(
      p, H / 2, H, [&](int at, int side) { src->saveSrcForPadCols_firstLv(at, side, W); },
      [&](int at, int side) { src->storeSrcFromPadCols_firstLv(at, side, W); },
      [&](int length, int edge, int side, int type) { src->padCols_firstLv(1, W, 9, length, edge, side, type); },
      [&](int begin, int end) {
        switch (stage) {
          case ColumnStage::Write: kernels.invWT_cols_lastLevel(src, dst, &fs, H, W, begin, end, 0, 0, 0); break;
          case ColumnStage::Add:
            kernels.invWT_cols_lastLevel_AddStage(src, dst, &fs, H, W, begin, end, 0, 0, 0);
            break;
          case ColumnStage::Final:
            kernels.invWT_cols_lastLevel_FinalStage(src, dst, &fs, H, W, begin, end, 0, 0, 0);
            break;
        }
      });
}

// Float: periodic pads for the 8-tap sets, mirror (low type p, high type
// 1 - p) for a symmetric set.
inline void InvRowsFloat(const MultiScaleFilterSet& fs, MultiScaleCoefficient* src, MultiScaleCoefficient* dst, int p,
                         int H, int W) {
  const int mode = fs.m_bSymmetric ? 1 : 0;
  TwoPasses(
      p, W / 2, W, [&](int at, int side) { src->saveSrcForPadRows(at, side, H); },
      [&](int at, int side) { src->storeSrcFromPadRows(at, side, H); },
      [&](int length, int edge, int side, int type) { src->padRows(mode, H, 9, length, edge, side, type); },
      [&](int begin, int end) { MultiScaleFunctionSet().invWT_rows(src, dst, &fs, H, W, begin, end, 0, H); });
}

inline void InvColsFloat(const MultiScaleFilterSet& fs, MultiScaleCoefficient* src, MultiScaleCoefficient* dst, int p,
                         int H, int W) {
  const int mode = fs.m_bSymmetric ? 1 : 0;
  TwoPasses(
      p, H / 2, H, [&](int at, int side) { src->saveSrcForPadCols(at, side, W); },
      [&](int at, int side) { src->storeSrcFromPadCols(at, side, W); },
      [&](int length, int edge, int side, int type) { src->padCols(mode, W, 9, length, edge, side, type); },
      [&](int begin, int end) { MultiScaleFunctionSet().invWT_cols(src, dst, &fs, H, W, begin, end); });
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
