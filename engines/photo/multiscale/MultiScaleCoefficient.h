// One real tree of the dual-tree wavelet transform: a 16-bit plane for the
// first level and a float plane for every later level, each with a border of
// kBorder samples on every side, so that the filter kernels read their
// support past the plane edges without bounds tests. Padding is written into
// those borders in place; the four save areas keep the kBorder samples (or
// rows) that a pad inside the plane would overwrite.
//
// Sizes: the first-level plane is height x width; the float plane is
// height/2 x width/2 (integer halves), or height x width when built float
// only. Pitches are width + 2 kBorder samples; sample (0, 0) lies kBorder rows
// and kBorder samples into its allocation. All six buffers come from the
// engine's memory manager, 32-byte aligned, and are owned here.
//
// Padding (padRows, padCols and their whole-plane forms). A segment of n
// samples starts at edge e (side 0: the pad goes before it, at e-1, e-2 ...)
// or ends at e (side 1: the segment is e-n .. e-1 and the pad goes at e,
// e+1 ...). For k = 1 .. pad:
//   periodic (mode 0):     side 0  x[e-k] = x[e-k+n]    side 1  x[e-1+k] = x[e-1+k-n]
//   mirror type 0 (mode 1): side 0 x[e-k] = x[e+k]      side 1  x[e-1+k] = x[e-k]
//   mirror type 1 (mode 1): side 0 x[e-k] = x[e+k-1]    side 1  x[e-1+k] = x[e-1-k]
// i.e. whole-sample reflection (edge sample not repeated) or half-sample
// reflection (repeated); a one-sample segment repeats its sample. The float
// forms continue the extension when the pad is longer than the segment
// (period n, 2n - 2 for whole-sample, 2n for half-sample); the 16-bit forms
// apply the formulas once per k, so their callers keep the pad at most n - 1
// (whole-sample) or n. Other modes or types write nothing, and so does an
// empty segment. A pad never exceeds the border (asserted).
#pragma once

#include <cstdint>

#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

class MultiScaleCoefficient {
 public:
  static constexpr int kBorder = 16;

  MultiScaleCoefficient() = default;
  // As a default construction followed by init; throws std::bad_alloc.
  MultiScaleCoefficient(int height, int width, bool bFloatOnly);
  ~MultiScaleCoefficient();
  MultiScaleCoefficient(const MultiScaleCoefficient&) = delete;
  MultiScaleCoefficient& operator=(const MultiScaleCoefficient&) = delete;

  // Sets the sizes and (re)allocates, each old buffer freed just before its
  // replacement is made: the float plane and its two save areas, then, unless
  // bFloatOnly, the 16-bit plane and its two save areas (bFloatOnly leaves
  // the 16-bit buffers as they are). Throws std::bad_alloc; the buffers made
  // before the failure stay, the failing one is null.
  void init(int height, int width, bool bFloatOnly);
  // Frees all six buffers; the sizes stay.
  void Uninitialize();

  // Save or restore the 16 float samples left of `column` (side 0) or from
  // it on (side 1) in rows 0 .. rows-1.
  void saveSrcForPadRows(int column, int side, int rows);
  void storeSrcFromPadRows(int column, int side, int rows);
  // Save or restore the 16 float rows above `row` (side 0) or from it down
  // (side 1), `columns` samples each from column 0.
  void saveSrcForPadCols(int row, int side, int columns);
  void storeSrcFromPadCols(int row, int side, int columns);
  void saveSrcForPadRows_firstLv(int column, int side, int rows);
  void storeSrcFromPadRows_firstLv(int column, int side, int rows);
  void saveSrcForPadCols_firstLv(int row, int side, int columns);
  void storeSrcFromPadCols_firstLv(int row, int side, int columns);

  // Pads rows 0 .. rows-1 beyond one end of the segment of `length` samples
  // at `edge` (see above); padCols pads whole rows of `columns` samples
  // from column 0 above or below the segment of `length` rows.
  void padRows(int mode, int rows, int pad, int length, int edge, int side, int type);
  void padCols(int mode, int columns, int pad, int length, int edge, int side, int type);
  void padRows_firstLv(int mode, int rows, int pad, int length, int edge, int side, int type);
  void padCols_firstLv(int mode, int columns, int pad, int length, int edge, int side, int type);

  // The whole plane outward by `pad`: along rows (both row ends) when `rows`
  // is set, along columns (above and below, over the row pads too) when
  // `columns` is. Mirror mode 0: type 0 at both ends; 1: type 1 at both
  // ends; 2: type 0 at the start and type 1 at the end (whole-sample at
  // both). Periodic wraps with the plane's width or height as period.
  void padByMirror(int pad, int mirrorMode, bool rows, bool columns);
  void padByPeriodic(int pad, bool rows, bool columns);
  void padByMirror_firstLv(int pad, int mirrorMode, bool rows, bool columns);
  void padByPeriodic_firstLv(int pad, bool rows, bool columns);

  // This plane's size worth of samples from src's plane, from its (0, 0) or
  // from (row, column).
  void copyFrom(const MultiScaleCoefficient* src);
  void copyFrom(const MultiScaleCoefficient* src, int row, int column);
  void copyFrom_firstLv(const MultiScaleCoefficient* src);
  void copyFrom_firstLv(const MultiScaleCoefficient* src, int row, int column);

  // Rows [rowBegin, rowEnd) of the first-level top-left quadrant (width/2
  // columns) to the float plane, times 1/16; and back, times 16 truncated
  // toward zero and saturated to 16 bits (NaN gives -32768).
  void move1LvBufToRmLvBuf(int rowBegin, int rowEnd);
  void moveRmLvBufTo1LvBuf(int rowBegin, int rowEnd);

  int16_t* m_p1LvBuf = nullptr;
  int16_t* m_p1LvData = nullptr;
  float* m_pRmLvBuf = nullptr;
  float* m_pRmLvData = nullptr;
  int m_n1LvWidth = 0;
  int m_n1LvHeight = 0;
  int m_n1LvStride = 0;
  int m_n1LvRows = 0;
  int m_nRmLvWidth = 0;
  int m_nRmLvHeight = 0;
  int m_nRmLvStride = 0;
  int m_nRmLvRows = 0;
  int16_t* m_p1LvRowPadSave = nullptr;
  int16_t* m_p1LvColPadSave = nullptr;
  float* m_pRmLvRowPadSave = nullptr;
  float* m_pRmLvColPadSave = nullptr;
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
