// The padded passes of the dual-tree transform: each fills the margins its
// kernels read (in place, the covered samples saved and restored), stores
// the pass's planes and sizes and runs the pass's task on the workers; and
// the workers' entry and the destructor. Every engine form of
// MultiScaleTransform compiles these against its own class.
#include <cstdint>

#include "photo/multiscale/MultiScaleTransform.h"
#include "photo/multiscale/MultiScaleTransformPads.h"

namespace photo {
inline namespace VX_PHOTO_NS {

// The shells go first: a shell's private pool stops before the records its
// runs read go away.
MultiScaleTransform::~MultiScaleTransform() {
  m_pThreadShell.reset();
  m_pThreadParameter.reset();
}

// A worker's entry: its record's share of the current pass.
void* MultiScaleTransform::MultiScaleTransformMultiCore(void* record) {
  if (!record) return nullptr;
  auto* param = static_cast<ThreadParameter*>(record);
  param->pOwner->RunShare(*param);
  return nullptr;
}

void MultiScaleTransform::SetPass(MultiScaleCoefficient* src, MultiScaleCoefficient* dst,
                                  MultiScaleFilterSet* filters, int H, int W) {
  m_pSrc = src;
  m_pDst = dst;
  m_pFilter = filters;
  m_nHeight = H;
  m_nWidth = W;
}

void MultiScaleTransform::fwdTF_cols_firstLevel(MultiScaleCoefficient* src, MultiScaleCoefficient* dst,
                                                FirstLevelFilterSet* filters, int H, int W) {
  SetPass(src, dst, filters, H, W);
  Run(FwdColsFirstLevel);
}

void MultiScaleTransform::fwdTF_rows_firstLevel(MultiScaleCoefficient* src, MultiScaleCoefficient* dstRowTreeA,
                                                MultiScaleCoefficient* dstRowTreeB, FirstLevelFilterSet* filters,
                                                int H, int W) {
  src->padRows_firstLv(transform_pads::kMirror, H, transform_pads::kFirstLevelPad, W, 0, transform_pads::kBefore, 0);
  src->padRows_firstLv(transform_pads::kMirror, H, transform_pads::kFirstLevelPad, W, W, transform_pads::kAfter, 1);
  SetPass(src, dstRowTreeA, filters, H, W);  // low band on odd samples
  m_pDst2 = dstRowTreeB;
  Run(FwdRowsFirstLevel);
}

void MultiScaleTransform::fwdTF_rows(MultiScaleCoefficient* src, MultiScaleCoefficient* dst,
                                     MultiScaleFilterSet* filters, int H, int W) {
  src->saveSrcForPadRows(W, transform_pads::kAfter, H);
  src->padRows(transform_pads::kPeriodic, H, transform_pads::kFloatPad, W, 0, transform_pads::kBefore, 0);
  src->padRows(transform_pads::kPeriodic, H, transform_pads::kFloatPad, W, W, transform_pads::kAfter, 1);
  SetPass(src, dst, filters, H, W);
  Run(FwdRows);
  src->storeSrcFromPadRows(W, transform_pads::kAfter, H);
}

void MultiScaleTransform::fwdTF_cols(MultiScaleCoefficient* src, MultiScaleCoefficient* dst,
                                     MultiScaleFilterSet* filters, int H, int W) {
  src->saveSrcForPadCols(H, transform_pads::kAfter, W);
  src->padCols(transform_pads::kPeriodic, W, transform_pads::kFloatPad, H, 0, transform_pads::kBefore, 0);
  src->padCols(transform_pads::kPeriodic, W, transform_pads::kFloatPad, H, H, transform_pads::kAfter, 1);
  SetPass(src, dst, filters, H, W);
  Run(FwdCols);
  src->storeSrcFromPadCols(H, transform_pads::kAfter, W);
}

// The two passes of an in-place synthesis along one direction of `size`
// outputs whose bands meet at `half`: the first half of the outputs with
// the pads before both bands, the second with the pads after them (the
// high band's first, since a periodic low-band pad covers its start). The
// low band is extended with mirror type `phase`, the high band with 1 -
// phase; `laterSave` is where the second pass saves (and restores) what its
// pads cover. `save`, `store` and `pad` are the source's operations along
// the direction.
template <class Save, class Store, class Pad>
void MultiScaleTransform::InPlaceSynthesis(int phase, int half, int size, int laterSave, Save save, Store store,
                                           Pad pad, TransformStage stage) {
  const int split = half & ~1;
  save(half, transform_pads::kBefore);
  pad(half, 0, transform_pads::kBefore, phase);
  pad(half, half, transform_pads::kBefore, 1 - phase);
  m_nRangeBegin = 0;
  m_nRangeEnd = split;
  Run(stage);
  store(half, transform_pads::kBefore);
  save(laterSave, transform_pads::kAfter);
  pad(half, size, transform_pads::kAfter, 1 - phase);
  pad(half, half, transform_pads::kAfter, phase);
  m_nRangeBegin = split;
  m_nRangeEnd = size;
  Run(stage);
  store(laterSave, transform_pads::kAfter);
}

void MultiScaleTransform::FirstLevelSynthesis(MultiScaleCoefficient* src, MultiScaleCoefficient* dst,
                                              FirstLevelFilterSet* filters, int phase, int H, int W, bool rows,
                                              TransformStage stage) {
  const int mode = filters->m_bSymmetric ? transform_pads::kMirror : transform_pads::kPeriodic;
  SetPass(src, dst, filters, H, W);
  const int size = rows ? W : H, across = rows ? H : W;
  auto save = [&](int at, int side) {
    rows ? src->saveSrcForPadRows_firstLv(at, side, across) : src->saveSrcForPadCols_firstLv(at, side, across);
  };
  auto store = [&](int at, int side) {
    rows ? src->storeSrcFromPadRows_firstLv(at, side, across) : src->storeSrcFromPadCols_firstLv(at, side, across);
  };
  auto pad = [&](int length, int edge, int side, int type) {
    rows ? src->padRows_firstLv(mode, across, transform_pads::kFirstLevelPad, length, edge, side, type)
         : src->padCols_firstLv(mode, across, transform_pads::kFirstLevelPad, length, edge, side, type);
  };
  InPlaceSynthesis(phase, size / 2, size, size / 2, save, store, pad, stage);
}

void MultiScaleTransform::FloatSynthesis(MultiScaleCoefficient* src, MultiScaleCoefficient* dst,
                                         MultiScaleFilterSet* filters, int H, int W, bool rows) {
  const int size = rows ? W : H, across = rows ? H : W, half = size / 2;
  SetPass(src, dst, filters, H, W);
  if ((half & ~1) >= transform_pads::kInPlaceHalf) {
    auto save = [&](int at, int side) {
      rows ? src->saveSrcForPadRows(at, side, across) : src->saveSrcForPadCols(at, side, across);
    };
    auto store = [&](int at, int side) {
      rows ? src->storeSrcFromPadRows(at, side, across) : src->storeSrcFromPadCols(at, side, across);
    };
    auto pad = [&](int length, int edge, int side, int type) {
      rows ? src->padRows(transform_pads::kPeriodic, across, transform_pads::kFloatPad, length, edge, side, type)
           : src->padCols(transform_pads::kPeriodic, across, transform_pads::kFloatPad, length, edge, side, type);
    };
    InPlaceSynthesis(0, half, size, size, save, store, pad, rows ? InvRows : InvCols);
    return;
  }
  // Each band in a padded plane of its own.
  MultiScaleCoefficient low(rows ? H : half, rows ? half : W, true), high(rows ? H : half, rows ? half : W, true);
  low.copyFrom(src);
  high.copyFrom(src, rows ? 0 : half, rows ? half : 0);
  low.padByPeriodic(transform_pads::kFloatPad, rows, !rows);
  high.padByPeriodic(transform_pads::kFloatPad, rows, !rows);
  m_pSrc = &low;
  m_pSrc2 = &high;
  m_nRangeBegin = 0;
  m_nRangeEnd = size;
  Run(rows ? InvRowsSplit : InvColsSplit);
  m_pSrc2 = nullptr;
}

void MultiScaleTransform::invTF_rows_firstLevel(MultiScaleCoefficient* src, MultiScaleCoefficient* dst,
                                                FirstLevelFilterSet* filters, int phase, int H, int W) {
  FirstLevelSynthesis(src, dst, filters, phase, H, W, true, InvRowsLastLevel);
}

void MultiScaleTransform::invTF_cols_firstLevel(MultiScaleCoefficient* src, MultiScaleCoefficient* dst,
                                                FirstLevelFilterSet* filters, int phase, int H, int W,
                                                TransformStage stage) {
  FirstLevelSynthesis(src, dst, filters, phase, H, W, false, stage);
}

void MultiScaleTransform::invTF_rows(MultiScaleCoefficient* src, MultiScaleCoefficient* dst,
                                     MultiScaleFilterSet* filters, int H, int W) {
  FloatSynthesis(src, dst, filters, H, W, true);
}

void MultiScaleTransform::invTF_cols(MultiScaleCoefficient* src, MultiScaleCoefficient* dst,
                                     MultiScaleFilterSet* filters, int H, int W) {
  FloatSynthesis(src, dst, filters, H, W, false);
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
