/*
 * Runs the forward and inverse dual-tree wavelet transform over four coefficient trees, dividing
 * the filter passes into row bands among worker threads. The forward driver filters the first
 * level on 16-bit planes, moves the result to the float planes and goes down the remaining levels
 * there. The inverse driver climbs back the other way, can smooth the low bands as it goes, and
 * sums the four trees into the destination. Run publishes a stage in m_nCommand and starts the
 * workers; RunShare then derives its band from the worker's index and calls the kernel. Stage,
 * planes, region, range and filters are members the workers share, so they must be set before Run
 * and stay unchanged while the workers run.
 */
#include "photo/multiscale/MultiScaleTransform.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>

#include "photo/denoise/HaarDenoiser.h"
#include "photo/denoise/ShareCount.h"
#include "engutil/host/CpuCount.h"
#include "photo/multiscale/MultiScaleTransformPads.h"
#include "platform/VxBandSplit.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

// rint(float(t x size) / float(parts)), halves to even: the product in
// integers, the quotient in single precision.
inline int Share(int t, int size, int parts) { return vxplatform::NearestEdge(t, size, parts); }

// Rows [2 Share(t, size, 2N), 2 Share(t + 1, size, 2N)).
inline void EvenBand(int t, int n, int size, int& begin, int& end) {
  // Edges fall on even rows because the column analysis kernels write to row rowBegin/2 + i: an
  // odd edge would make two neighbours write the same row. With size 10 and n = 4 the edges are 0,
  // 2, 4, 8, 10 (2.5 rounds to 2, 3.75 to 4). A band's end is computed exactly as the next one's
  // begin, so there are no gaps or overlaps.
  begin = 2 * Share(t, size, 2 * n);
  end = 2 * Share(t + 1, size, 2 * n);
}

// Bit 1 of the tree index picks the row filters and bit 0 the column filters: tree 2 has flipped
// rows and plain columns, tree 1 the reverse. Analysis and synthesis both go through these two
// helpers, which keeps their filters matched.
MultiScaleFilterSet::Filter RowTreeSet(int tree) {
  return (tree >> 1) ? MultiScaleFilterSet::KingsburyFlip : MultiScaleFilterSet::Kingsbury;
}
MultiScaleFilterSet::Filter ColumnTreeSet(int tree) {
  return (tree & 1) ? MultiScaleFilterSet::KingsburyFlip : MultiScaleFilterSet::Kingsbury;
}

// p(f) = (0.1 + 0.225 min(f - 1, 4))^0.75.
float LevelFactor(int f) { return std::pow(0.1f + 0.225f * float(std::min(f - 1, 4)), 0.75f); }

}  // namespace

MultiScaleTransform::MultiScaleTransform() {
  m_pFilter = &m_filterSet;
  InitializeThread();
}

// Makes one shell and one record per suggested thread. A pool that is already known is handed on
// here; one that arrives later comes through SetThreadPool.
void MultiScaleTransform::InitializeThread() {
  const int n = engutil::g_cpu_count.GetSuggestedThreadNumber();
  MakeWorkers<ThreadParameter>(
      n, MultiScaleTransformMultiCore,
      [this](ThreadParameter& record, int i) {
        record.nThreadIndex = i;
        record.pOwner = this;
      },
      m_pThreadParameter, m_pThreadShell);
  m_nShellCount = n;
  m_nUsedThreadNumber = n;
  if (m_pThreadPool)
    for (int i = 0; i < n; ++i) m_pThreadShell[i].SetThreadPool(m_pThreadPool);
}

void MultiScaleTransform::SetThreadPool(PThreadPool* pool) {
  m_pThreadPool = pool;
  const int n = engutil::g_cpu_count.GetSuggestedThreadNumber();
  // The suggested count is asked for afresh, so the second bound keeps the index inside the shells
  // that were made.
  for (int i = 0; i < n && i < m_nShellCount; ++i) m_pThreadShell[i].SetThreadPool(pool);
}

void MultiScaleTransform::SetUsedThreadNumber(int n) {
  // A pass posts the first used-number shells and records: past the shells
  // made it would reach past both arrays, below 1 its rows could not be
  // shared out (a band of rows / 0).
  assert(n >= 1 && n <= m_nShellCount);
  // The clamp still holds where NDEBUG removes the assert: with 8 shells, a request for 12 becomes
  // 8 and 0 becomes 1.
  m_nUsedThreadNumber = std::clamp(n, 1, m_nShellCount);
}

void MultiScaleTransform::Run(TransformStage command) {
  m_nCommand = command;
  // The area is widened to 64 bits before the multiplication, so large planes do not overflow int.
  // The scope object lives until Run returns and so encloses the whole RunShares call.
  const ShareCountScope shares(m_nUsedThreadNumber,
                               SharesFor(int64_t(m_nHeight) * m_nWidth, m_nUsedThreadNumber));
  RunShares(m_pThreadShell.get(), m_nUsedThreadNumber, [this](int i) { RunShare(m_pThreadParameter[size_t(i)]); });
}

// Blends between the plain threshold (s = 0) and the level-weighted one (s = 1, reached at
// nChromaDetail 180). LevelFactor is 1 from level 5 on, so the setting changes finer levels only:
// at 90, level 1 gets 0.5 x 0.178 + 0.5 = 0.589 of the threshold.
float MultiScaleTransform::LevelThreshold(float threshold, int f, bool uniform) const {
  if (uniform) return threshold;
  const float s = std::min(float(m_denoiseParameter.nChromaDetail) / 180.0f, 1.0f);
  return threshold * (s * LevelFactor(f) + 1.0f - s);
}

// ---- drivers ----

void MultiScaleTransform::cplxWaveletFwdTrsf(DualTreeCoefficientSet* set, int L, int H, int W) {
  fwdTF_firstLevel(set, H, W);
  // The remaining levels read the float planes, so the 16-bit result has to be moved between the
  // two calls.
  set->move1LvBufToRmLvBuf();
  fwdTF_remainLevels(set, L, H, W);
  m_pCoefficientSet = set;
  // RunShare hands these same members to the kernels as the region of a step, so the full size is
  // stored once the levels are done.
  m_nHeight = H;
  m_nWidth = W;
}

void MultiScaleTransform::cplxWaveletInvTrsf(DualTreeCoefficientSet* set, int L, int H, int W, float threshold,
                                             bool uniform) {
  m_pCoefficientSet = set;
  m_nHeight = H;
  m_nWidth = W;
  invTF_remainLevels(set, L, H, W, threshold, uniform);
  set->moveRmLvBufTo1LvBuf();
  invTF_firstLevel(set, H, W);
}

void MultiScaleTransform::fwdTF_firstLevel(DualTreeCoefficientSet* set, int H, int W) {
  MultiScaleCoefficient* source = &set->m_tree[0];
  m_filterSet.setShortFilterSet(MultiScaleFilterSet::Antonini);
  // Mirrors rows before row 0 and after row H, which the column kernels read when a filter reaches
  // over the edge.
  auto padColumns = [&] {
    source->padCols_firstLv(transform_pads::kMirror, W, transform_pads::kFirstLevelPad, H, 0, transform_pads::kBefore,
                            0);
    source->padCols_firstLv(transform_pads::kMirror, W, transform_pads::kFirstLevelPad, H, H, transform_pads::kAfter,
                            1);
  };
  // Column tree a (low band on odd rows) to the first work plane.
  m_filterSet.shiftAnaFiltZZPos(1, -1);
  padColumns();
  fwdTF_cols_firstLevel(source, set->m_pAuxCoef1, &m_filterSet, H, W);
  // Column tree b, for the moment in tree 2.
  m_filterSet.shiftAnaFiltZZPos(0, 0);
  padColumns();
  // The input lies in tree 0, so both column passes must finish before any row pass writes that
  // tree.
  fwdTF_cols_firstLevel(source, &set->m_tree[2], &m_filterSet, H, W);
  // Rows of column tree b: trees 1 (rows a) and 3 (rows b).
  m_filterSet.shiftAnaFiltZZPos(0, -1);
  // This has to come before the next row pass, which overwrites the column result parked in tree
  // 2. One undecimated row pass fills both row trees, whereas the columns needed a pass for each.
  fwdTF_rows_firstLevel(&set->m_tree[2], &set->m_tree[1], &set->m_tree[3], &m_filterSet, H, W);
  // Rows of column tree a: trees 0 (rows a) and 2 (rows b).
  m_filterSet.shiftAnaFiltZZPos(0, -1);
  fwdTF_rows_firstLevel(set->m_pAuxCoef1, &set->m_tree[0], &set->m_tree[2], &m_filterSet, H, W);
}

void MultiScaleTransform::fwdTF_remainLevels(DualTreeCoefficientSet* set, int L, int H, int W) {
  for (int i = 0; i < 4; ++i) {
    MultiScaleCoefficient* tree = &set->m_tree[i];
    for (int j = 1; j < L; ++j) {
      // Each level refilters only the low-low corner left by the one before, leaving the high
      // bands around it in place. For 640 x 480 and L = 3 the regions are 320 x 240 and 160 x 120.
      // As the kernels take even sizes, W and H should be multiples of 2^L. With L = 1 nothing
      // runs.
      const int C = W >> j, D = H >> j;
      m_filterSet.setFloatFilterSet(RowTreeSet(i));
      fwdTF_rows(tree, set->m_pAuxCoef1, &m_filterSet, D, C);
      m_filterSet.setFloatFilterSet(ColumnTreeSet(i));
      fwdTF_cols(set->m_pAuxCoef1, tree, &m_filterSet, D, C);
    }
  }
}

void MultiScaleTransform::invTF_remainLevels(DualTreeCoefficientSet* set, int L, int H, int W, float threshold,
                                             bool uniform) {
  HaarDenoiser haar;
  haar.SetThreadPool(m_pThreadPool);
  haar.SetUsedThreadNumber(m_nUsedThreadNumber);
  haar.SetDenoiseParameter(m_denoiseParameter);
  const bool smooth = uniform || !m_denoiseParameter.internalParameter.bPyramidChromaPass;
  // The denoiser's scratch is the plane that also carries the row results to the column pass.
  // Smoothing must therefore stay outside the stretch between invTF_rows and invTF_cols.
  float* scratch = set->m_pAuxCoef1->m_pRmLvData;
  const int pitch = set->m_nRmLvStride;
  for (int t = 0; t < 4; ++t) {
    MultiScaleCoefficient* tree = &set->m_tree[t];
    auto smoothLowBand = [&](int f) {
      // The level-f low band rounded up to even.
      const int w = ((W >> f) + 1) & ~1, h = ((H >> f) + 1) & ~1;
      haar.ProcessImage(tree->m_pRmLvData, tree->m_pRmLvData, w, h, pitch, LevelThreshold(threshold, f, uniform),
                        scratch);
    };
    // Level f is smoothed first, then merged with its high bands into the low band of level f - 1,
    // so each smoothing acts on already smoothed coarser data.
    for (int f = L; f >= 2; --f) {
      if (smooth) smoothLowBand(f);
      const int h = H >> (f - 1), w = W >> (f - 1);
      m_filterSet.setFloatFilterSet(RowTreeSet(t));
      invTF_rows(tree, set->m_pAuxCoef1, &m_filterSet, h, w);
      m_filterSet.setFloatFilterSet(ColumnTreeSet(t));
      invTF_cols(set->m_pAuxCoef1, tree, &m_filterSet, h, w);
    }
    // The loop stops after rebuilding the level-1 low band, which is smoothed here before the
    // first-level synthesis uses it.
    if (smooth) smoothLowBand(1);
  }
}

void MultiScaleTransform::invTF_firstLevel(DualTreeCoefficientSet* set, int H, int W) {
  m_filterSet.setShortFilterSet(MultiScaleFilterSet::Antonini);
  // Indexed by tree, and the order matters: the first stage overwrites the old destination, the
  // next two add, and the last adds, doubles and clamps. A sum of 100 plus 28 from tree 3 ends as
  // 256; a negative total ends as 0.
  static constexpr TransformStage kStage[4] = {InvColsLastLevel, InvColsLastLevelAdd, InvColsLastLevelAdd,
                                               InvColsLastLevelFinal};
  for (int t = 0; t < 4; ++t) {
    // p is 1 for trees 0 and 1 and q is 1 for trees 0 and 2, the trees made with the shifted row
    // and column phase in fwdTF_firstLevel.
    const int p = (t >> 1) ? 0 : 1;
    m_filterSet.shiftSynFiltZZPos(p, -p);
    invTF_rows_firstLevel(&set->m_tree[t], set->m_pAuxCoef1, &m_filterSet, p, H, W);
    const int q = (t & 1) ? 0 : 1;
    m_filterSet.shiftSynFiltZZPos(q, -q);
    invTF_cols_firstLevel(set->m_pAuxCoef1, set->m_pDstCoef, &m_filterSet, q, H, W, kStage[t]);
  }
}

void MultiScaleTransform::InversePostProcessing(DualTreeCoefficientSet* set, int, int width, int rowBegin,
                                                int rowEnd) {
  const int pitch = set->m_n1LvStride;
  int16_t* dst = set->m_pDstCoef->m_p1LvData;
  const int16_t* t0 = set->m_tree[0].m_p1LvData;
  const int16_t* t1 = set->m_tree[1].m_p1LvData;
  const int16_t* t2 = set->m_tree[2].m_p1LvData;
  const int16_t* t3 = set->m_tree[3].m_p1LvData;
  for (int r = rowBegin; r < rowEnd; ++r) {
    const ptrdiff_t o = ptrdiff_t(r) * pitch;
    for (int c = 0; c < width; ++c) {
      // Summed in int, as four 16-bit values can exceed 16 bits. Adding 2 before the shift rounds
      // to nearest with halves upward: 1, 2, 2, 2 gives 9 >> 2 = 2. The average fits 16 bits
      // again.
      const int sum = int(t0[o + c]) + int(t1[o + c]) + int(t2[o + c]) + int(t3[o + c]);
      dst[o + c] = int16_t((sum + 2) >> 2);
    }
  }
}

// ---- workers ----

void MultiScaleTransform::RunShare(const ThreadParameter& record) {
  // With more workers than row pairs some bands are empty, hence the begin < end tests: 2 rows
  // among 4 workers all go to worker 2.
  const int t = record.nThreadIndex, n = m_nUsedThreadNumber;
  const MultiScaleFunctionSet& k = record.functionSet;
  const MultiScaleFilterSet* f = m_pFilter;
  const int H = m_nHeight, W = m_nWidth;
  int begin = 0, end = 0;
  switch (m_nCommand) {
    case FwdColsFirstLevel:
      EvenBand(t, n, H, begin, end);
      if (begin < end) {
        k.fwdWT_cols_LP_firstLevel(m_pSrc, m_pDst, f, H, W, begin, end - begin);
        k.fwdWT_cols_HP_firstLevel(m_pSrc, m_pDst, f, H, W, begin, end - begin);
      }
      break;
    case FwdRowsFirstLevel:
      EvenBand(t, n, H, begin, end);
      // The kernel's even-phase destination is row tree b.
      if (begin < end) k.fwdWT_rows_firstLevel(m_pSrc, m_pDst2, m_pDst, f, H, W, begin, end - begin);
      break;
    case FwdCols:
      EvenBand(t, n, H, begin, end);
      if (begin < end) {
        k.fwdWT_cols_LP(m_pSrc, m_pDst, f, H, W, begin, end - begin);
        k.fwdWT_cols_HP(m_pSrc, m_pDst, f, H, W, begin, end - begin);
      }
      break;
    case FwdRows:
      EvenBand(t, n, H, begin, end);
      if (begin < end) k.fwdWT_rows(m_pSrc, m_pDst, f, H, W, begin, end - begin);
      break;
    case InvRowsLastLevel:
      EvenBand(t, n, H, begin, end);
      // For the row stages the range members bound the output columns, while the band divides the
      // rows; in the column stages they bound the output rows, which are themselves divided.
      if (begin < end) k.invWT_rows_lastLevel(m_pSrc, m_pDst, f, H, W, m_nRangeBegin, m_nRangeEnd, begin, end - begin);
      break;
    case InvRowsSplit:
      EvenBand(t, n, H, begin, end);
      if (begin < end)
        k.invWT_rows(m_pSrc, m_pSrc2, m_pDst, f, H, W, m_nRangeBegin, m_nRangeEnd, begin, end - begin);
      break;
    case InvRows:
      EvenBand(t, n, H, begin, end);
      if (begin < end) k.invWT_rows(m_pSrc, m_pDst, f, H, W, m_nRangeBegin, m_nRangeEnd, begin, end - begin);
      break;
    case InvCols:
    case InvColsSplit: {
      const int b = m_nRangeBegin, e = m_nRangeEnd;
      begin = b + 2 * Share(t, e - b, 2 * n);
      end = b + 2 * Share(t + 1, e - b, 2 * n);
      if (begin >= end) break;
      if (m_nCommand == InvCols)
        k.invWT_cols(m_pSrc, m_pDst, f, H, W, begin, end);
      else
        k.invWT_cols(m_pSrc, m_pSrc2, m_pDst, f, H, W, begin, end);
      break;
    }
    case InvColsLastLevel:
    case InvColsLastLevelAdd:
    case InvColsLastLevelFinal: {
      const int b = m_nRangeBegin, e = m_nRangeEnd;
      // A lead is how far past n the synthesis sum starts reading, so n + lead even means that tap
      // 0 meets a band row, number (n + lead) / 2.
      const int lowLead = f->m_nSynLowpassLength - f->m_nSynLowpassZZPos - 1;
      const int highLead = f->m_nSynHighpassLength - f->m_nSynHighpassZZPos - 1;
      // Output rows pair up with band rows from an even offset; when both
      // leads are odd the first row of the range stands alone.
      const int alone = ((lowLead & 1) && (highLead & 1) && e - b >= 2) ? 1 : 0;
      // Leaves out the lone first row and a matching one at the end; the requirement of two rows
      // above keeps this from going negative. With leads 3 and 5, range 0 to 16 and two workers,
      // pairs is 14 and the bands are rows 0-8 and 9-15.
      const int pairs = (e - b - 2 * alone) & ~1;
      begin = b + alone + 2 * Share(t, pairs, 2 * n);
      end = b + alone + 2 * Share(t + 1, pairs, 2 * n);
      const int firstAlone = (t == 0) ? alone : 0;
      // The outer workers take the rows left out of the pairs. The bands must tile the range
      // exactly, because a row done twice would be added twice in the add stage.
      if (t == 0) begin = b;
      if (t == n - 1) end = e;
      if (begin >= end) break;
      const int first = begin + firstAlone;
      const int lowRow = (first + lowLead) >> 1;
      const int highRow = (first + highLead) >> 1;
      if (m_nCommand == InvColsLastLevel)
        k.invWT_cols_lastLevel(m_pSrc, m_pDst, f, H, W, begin, end, firstAlone, lowRow, highRow);
      else if (m_nCommand == InvColsLastLevelAdd)
        k.invWT_cols_lastLevel_AddStage(m_pSrc, m_pDst, f, H, W, begin, end, firstAlone, lowRow, highRow);
      else
        k.invWT_cols_lastLevel_FinalStage(m_pSrc, m_pDst, f, H, W, begin, end, firstAlone, lowRow, highRow);
      break;
    }
    case InvAverageTrees:
      // Averaging works pixel by pixel, so bands may start on odd rows here.
      begin = Share(t, m_nHeight, n);
      end = Share(t + 1, m_nHeight, n);
      if (begin < end && m_pCoefficientSet) InversePostProcessing(m_pCoefficientSet, 0, m_nWidth, begin, end);
      break;
  }
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
