/*
 * Runs a four-tree complex wavelet transform over 16-bit first-level planes and float planes for
 * the later levels, and smooths the low-low bands on the way back. The forward driver filters tree
 * 0 into all four trees, repeats on the low-low bands, then mixes trees 0 with 3 and 1 with 2 by
 * sum and difference; the inverse undoes the mixing first, then synthesises each tree and
 * accumulates the result in tree 0. A pass leaves its planes, filters and size in members, and Run
 * hands a stage code to the workers, whose RunShare picks the kernel and the rows. Those members
 * must therefore be set before Run and stay unchanged during it.
 */
#include "photo/multiscale/MultiScaleTransform.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "photo/denoise/HaarDenoiserV4.h"
#include "engutil/host/CpuCount.h"
#include "photo/multiscale/MultiScaleTransformPads.h"
#include "platform/VxBandSplit.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

// rint(float(t x size) / float(parts)), halves to even.
inline int Share(int t, int size, int parts) { return vxplatform::NearestEdge(t, size, parts); }
// Under the default rounding mode halves go to the even neighbour: 11.5 gives 12 and so does 12.5.
inline int Rint(float v) { return int(std::nearbyint(v)); }

// Bit 1 of the tree index picks the row bank: trees 2 and 3 use the flipped one, trees 0 and 1 the
// plain one. Together with ColumnBank the four trees cover the four combinations, and the forward
// and inverse loops must ask with the same index.
MultiScaleFilterSetV4::Filter RowBank(int tree) {
  return (tree & 2) ? MultiScaleFilterSetV4::KingsburyFlip : MultiScaleFilterSetV4::Kingsbury;
}
MultiScaleFilterSetV4::Filter ColumnBank(int tree) {
  return (tree & 1) ? MultiScaleFilterSetV4::KingsburyFlip : MultiScaleFilterSetV4::Kingsbury;
}

// Row r of the four trees' float planes (f) and 16-bit planes (s).
struct TreeRows {
  // The row offset is widened to ptrdiff_t before the multiplication, so it isn't computed in int.
  // Strides count elements, not bytes, and the two planes have separate ones.
  TreeRows(DualTreeCoefficientSet* set, int r) {
    for (int i = 0; i < 4; ++i) {
      MultiScaleCoefficient& t = set->m_tree[i];
      f[i] = t.m_pRmLvData + ptrdiff_t(r) * set->m_nRmLvStride;
      s[i] = t.m_p1LvData + ptrdiff_t(r) * set->m_n1LvStride;
    }
  }
  float* f[4];
  int16_t* s[4];
};

// Keeps the low 16 bits, so a sum out of range wraps rather than saturates: 40000 becomes -25536.
inline int16_t Wrap(int v) { return int16_t(uint16_t(v)); }

// Half of a + b: the eight-lane form adds in 16 bits and shifts (rounding
// down), the other adds in 32 bits and divides (toward zero).
inline int16_t HalfLane(int16_t a, int16_t b) { return int16_t(Wrap(a + b) >> 1); }
inline int16_t HalfExact(int16_t a, int16_t b) { return int16_t((int(a) + int(b)) / 2); }

}  // namespace

MultiScaleTransform::MultiScaleTransform() {
  // m_pFilter stays on the float set for the later-level kernels; SetPass replaces only
  // m_pFilterSet.
  m_pFilterSet = &m_filterSet;
  m_pFilter = &m_laterFilterSet;
  InitializeThread();
}

void MultiScaleTransform::InitializeThread() {
  // A nonzero count marks the workers as made. Later calls return here, so a changed suggestion
  // for the thread number has no effect on this object.
  if (m_nThreadNumber != 0) return;
  const int n = engutil::g_cpu_count.GetSuggestedThreadNumber();
  MakeWorkers<ThreadParameter>(
      n, MultiScaleTransformMultiCore,
      [this](ThreadParameter& record, int i) {
        record.nThreadIndex = i;
        record.pOwner = this;
      },
      m_pThreadParameter, m_pThreadShell);
  m_nThreadNumber = n;
  if (m_pThreadPool)
    for (int i = 0; i < n; ++i) m_pThreadShell[i].SetThreadPool(m_pThreadPool);
}

void MultiScaleTransform::SetThreadPool(PThreadPool* pool) {
  // The pool is kept as well as passed on, because invTF_remainLevels builds its Haar denoiser
  // locally and gives it this pointer.
  m_pThreadPool = pool;
  m_wienerMaskRefine.SetThreadPool(pool);
  for (int i = 0; i < m_nThreadNumber; ++i) m_pThreadShell[i].SetThreadPool(pool);
}

// Stores what the kernels of one pass read. The output range, the second source and the second
// destination are not touched here, so a stage that uses them needs them set separately before
// Run.
void MultiScaleTransform::SetPass(MultiScaleCoefficient* src, MultiScaleCoefficient* dst,
                                  FirstLevelFilterSet* filters, int H, int W) {
  m_pSrc = src;
  m_pDst = dst;
  m_pFilterSet = filters;
  m_nHeight = H;
  m_nWidth = W;
}

void MultiScaleTransform::SelectLaterBank(MultiScaleFilterSetV4::Filter filter) {
  m_filterSet.setFilterSet(filter);
  // The bank is carried over by its number, so the enumerators of both filter classes must agree
  // in value for the banks chosen here.
  m_laterFilterSet.setFloatFilterSet(MultiScaleFilterSet::Filter(int(filter)));
}

void MultiScaleTransform::Run(TransformStage stage) {
  // The stage is stored before the fork because RunShare reads it from the member, not from an
  // argument.
  m_eJobKind = stage;
  ForkJoinShares(m_pThreadShell.get(), m_nThreadNumber,
                 [this](int i) { RunShare(m_pThreadParameter[size_t(i)]); });
}

float MultiScaleTransform::LevelStrength(float sigma, int lev, bool isLuma) const {
  if (isLuma) return sigma;
  // Chroma blends between full strength and a factor that grows with the level. A detail of 0
  // gives sigma everywhere; 180 and above use the level factor alone.
  const float w = std::min(float(m_param.nChromaDetail) / 180.0f, 1.0f);
  // Level 1 gives 0.1^0.75, about 0.178, and level 5 reaches 0.4 x 2.25 + 0.1 = 1, where the clamp
  // holds it for coarser levels. With detail 90 and sigma 20, level 1 gets 20 x (0.5 x 0.178 +
  // 0.5), about 11.8. The level must be at least 1: a smaller one makes the base of the power
  // negative.
  const float f = std::pow(float(std::min(lev - 1, 4)) * 0.225f + 0.1f, 0.75f);
  return sigma * (w * f + 1.0f - w);
}

// ---- drivers ----

void MultiScaleTransform::cplxWaveletFwdTrsf(DualTreeCoefficientSet* set, int levels, int height, int width, bool,
                                             ReferenceStructure*) {
  const int H = height, W = width;
  // The picture comes in through tree 0's 16-bit plane. It is the source of both column passes, so
  // tree 0 may be written only by the last row pass.
  MultiScaleCoefficient* source = &set->m_tree[0];
  MultiScaleCoefficient* temp = set->m_pAuxCoef1;
  auto padColumns = [&] {
    source->padCols_firstLv(transform_pads::kMirror, W, transform_pads::kFirstLevelPad, H, 0, transform_pads::kBefore,
                            0);
    source->padCols_firstLv(transform_pads::kMirror, W, transform_pads::kFirstLevelPad, H, H, transform_pads::kAfter,
                            1);
  };
  m_filterSet.set1LvFilterSet(MultiScaleFilterSetV4::Antonini);
  // Columns, odd phase, to the temporary coefficient; even phase to tree 2.
  m_filterSet.shiftAnaFiltZZPos(1, -1);
  padColumns();
  fwdTF_cols_firstLevel(source, temp, &m_filterSet, H, W);
  m_filterSet.shiftAnaFiltZZPos(0, 0);
  padColumns();
  fwdTF_cols_firstLevel(source, &set->m_tree[2], &m_filterSet, H, W);
  // Rows of each: odd phase to trees 1 and 0, even phase to trees 3 and 2.
  m_filterSet.shiftAnaFiltZZPos(0, -1);
  // This pass has to come first: it consumes the even-phase columns parked in tree 2, which the
  // next row pass overwrites with its own output.
  fwdTF_rows_firstLevel(&set->m_tree[2], &set->m_tree[1], &set->m_tree[3], &m_filterSet, H, W);
  m_filterSet.shiftAnaFiltZZPos(0, -1);
  fwdTF_rows_firstLevel(temp, &set->m_tree[0], &set->m_tree[2], &m_filterSet, H, W);

  set->move1LvBufToRmLvBuf();
  for (int i = 0; i < 4; ++i) {
    MultiScaleCoefficient* tree = &set->m_tree[i];
    // Level 1 is already done, so a one-level transform skips this loop. Each round halves the
    // low-low band of the one before: 48 x 56 with three levels filters 24 x 28, then 12 x 14.
    for (int j = 1; j < levels; ++j) {
      const int w = W >> j, h = H >> j;
      // Both directions read the one m_laterFilterSet, so the bank is chosen anew before each
      // pass; trees 1 and 2 use different banks for rows and columns.
      SelectLaterBank(RowBank(i));
      fwdTF_rows(tree, temp, &m_laterFilterSet, h, w);
      SelectLaterBank(ColumnBank(i));
      fwdTF_cols(temp, tree, &m_laterFilterSet, h, w);
    }
  }

  m_pCoefficientSet = set;
  // The full size goes back in, since SetPass replaces it with the size of a pass and the mixing
  // shares are cut from it.
  m_nHeight = H;
  m_nWidth = W;
  Run(DecomposeRemainLevels);
  Run(DecomposeFirstLevel);
}

void MultiScaleTransform::cplxWaveletInvTrsf(DualTreeCoefficientSet* set, int levels, int height, int width,
                                             float sigma, bool isLuma, ReferenceStructure* ref) {
  const int H = height, W = width;
  m_pCoefficientSet = set;
  m_nHeight = H;
  m_nWidth = W;
  // Unmixing comes before any synthesis, because the filters of a tree apply to that tree's own
  // coefficients, not to sums and differences of two trees.
  Run(RecomposeRemainLevels);
  Run(RecomposeFirstLevel);

  invTF_remainLevels(set, levels, H, W, sigma, isLuma, ref);
  set->moveRmLvBufTo1LvBuf();

  m_filterSet.set1LvFilterSet(MultiScaleFilterSetV4::Antonini);
  // The first tree starts the result in tree 0, the next two add to it and the last one finishes
  // it. Tree 0 must go first: its bands are read by its row pass before the column pass writes
  // over them.
  static constexpr TransformStage kStage[4] = {InvColsFirstLevel, InvColsFirstLevelAdd, InvColsFirstLevelAdd,
                                               InvColsFirstLevelFinal};
  for (int t = 0; t < 4; ++t) {
    // The shifts follow the forward phases: trees 0 and 1 took the odd row phase, trees 0 and 2
    // the odd column phase. The same number goes to the pass as the start of its range.
    const int r = (t & 2) ? 0 : 1;
    m_filterSet.shiftSynFiltZZPos(r, -r);
    invTF_rows_firstLevel(&set->m_tree[t], set->m_pAuxCoef1, &m_filterSet, r, H, W);
    const int c = (t & 1) ? 0 : 1;
    m_filterSet.shiftSynFiltZZPos(c, -c);
    invTF_cols_firstLevel(set->m_pAuxCoef1, &set->m_tree[0], &m_filterSet, c, H, W, kStage[t]);
  }
}

void MultiScaleTransform::invTF_remainLevels(DualTreeCoefficientSet* set, int levels, int height, int width,
                                             float sigma, bool isLuma, ReferenceStructure*) {
  const int H = height, W = width;
  HaarDenoiserV4 haar;
  const int stride = set->m_nRmLvStride;
  // Scratch for the denoisers and the target of the row synthesis are the same plane, so nothing
  // in it survives from one step to the next.
  float* scratch = set->m_pAuxCoef1->m_pRmLvData;
  for (int t = 0; t < 4; ++t) {
    MultiScaleCoefficient* tree = &set->m_tree[t];
    // The low-low band of level lev, each side rounded up to even.
    auto bandWidth = [&](int lev) { return ((W >> lev) + 1) & ~1; };
    auto bandHeight = [&](int lev) { return ((H >> lev) + 1) & ~1; };
    auto smooth = [&](int lev) {
      haar.SetThreadPool(m_pThreadPool);
      haar.SetDenoiseParameter(m_param);
      haar.ProcessImage(tree->m_pRmLvData, bandWidth(lev), bandHeight(lev), stride, LevelStrength(sigma, lev, isLuma),
                        scratch);
    };
    // Coarsest first: each band is smoothed before it is synthesised into the low-low band of the
    // next finer level, which is then smoothed in turn. The pass size is that of the finer band,
    // hence the shift by lev - 1.
    for (int lev = levels; lev >= 2; --lev) {
      smooth(lev);
      const int h = H >> (lev - 1), w = W >> (lev - 1);
      SelectLaterBank(RowBank(t));
      invTF_rows(tree, set->m_pAuxCoef1, &m_laterFilterSet, h, w);
      SelectLaterBank(ColumnBank(t));
      invTF_cols(set->m_pAuxCoef1, tree, &m_laterFilterSet, h, w);
    }
    // The level-1 band is smoothed here without a synthesis after it; the first-level passes of
    // the caller take it from there.
    smooth(1);
    const DenoiseInternalParameter& internal = m_param.internalParameter;
    if (internal.bLevelWienerRefine) {
      WienerMaskRefineParameter refine;
      refine.nRadius = internal.nLevelWienerRadius;
      refine.nStrength = isLuma ? internal.nLumaWienerStrength : internal.nChromaWienerStrength;
      refine.fNoise = internal.fWienerNoise;
      m_wienerMaskRefine.SetDenoiseParameter(refine);
      // Ratio 0.5: the level-1 low-low band is at twice the pixel scale.
      m_wienerMaskRefine.GetDenoiseImage(tree->m_pRmLvData, bandWidth(1), bandHeight(1), stride, 0.5f, scratch);
    }
  }
}

// ---- mixing ----

void MultiScaleTransform::DecomposeToComplex(DualTreeCoefficientSet* set, int height, int width, int rowBegin,
                                             int rowEnd, bool remainLevels, bool firstLevel) {
  if (remainLevels) {
    // Rows index the float plane, whose used part is height / 2 by width / 2, so callers pass
    // ranges within the upper half. All four values are read before any is written, since the
    // mixing is in place.
    for (int r = rowBegin; r < rowEnd; ++r) {
      const TreeRows rows(set, r);
      float* const* p = rows.f;
      for (int x = 0; x < width / 2; ++x) {
        const float a0 = p[0][x], a1 = p[1][x], a2 = p[2][x], a3 = p[3][x];
        p[0][x] = a0 + a3;
        p[3][x] = a0 - a3;
        p[1][x] = a1 + a2;
        p[2][x] = a1 - a2;
      }
    }
  }
  if (!firstLevel) return;
  auto mixRow = [&](int r, int x0) {
    const TreeRows rows(set, r);
    int16_t* const* p = rows.s;
    for (int x = x0; x < width; ++x) {
      const int a0 = p[0][x], a1 = p[1][x], a2 = p[2][x], a3 = p[3][x];
      p[0][x] = Wrap(a0 + a3);
      p[3][x] = Wrap(a0 - a3);
      p[1][x] = Wrap(a1 + a2);
      p[2][x] = Wrap(a1 - a2);
    }
  };
  // The upper half skips its left quadrant: the first-level low-low band is not mixed in the
  // 16-bit plane, as its float copy carries it on. The lower half is mixed across the full width.
  for (int r = rowBegin; r < rowEnd; ++r) mixRow(r, width / 2);
  for (int r = rowBegin; r < rowEnd; ++r) mixRow(r + height / 2, 0);
}

void MultiScaleTransform::RecomposeFromComplex(DualTreeCoefficientSet* set, int height, int width, int rowBegin,
                                               int rowEnd, bool remainLevels, bool firstLevel) {
  if (remainLevels) {
    for (int r = rowBegin; r < rowEnd; ++r) {
      const TreeRows rows(set, r);
      float* const* p = rows.f;
      for (int x = 0; x < width / 2; ++x) {
        // With the sum a0 + a3 and the difference a0 - a3 stored, the mean gives a0, and a0 less
        // the difference gives a3. The second line needs the new p[0], so the order matters.
        p[0][x] = (p[0][x] + p[3][x]) * 0.5f;
        p[3][x] = p[0][x] - p[3][x];
        p[1][x] = (p[1][x] + p[2][x]) * 0.5f;
        p[2][x] = p[1][x] - p[2][x];
      }
    }
  }
  if (!firstLevel) return;
  // Columns [x0, laneEnd) halve in the eight-lane form, [laneEnd, width)
  // in the exact one.
  auto unmixRow = [&](int r, int x0, int laneEnd) {
    const TreeRows rows(set, r);
    int16_t* const* p = rows.s;
    for (int x = x0; x < width; ++x) {
      const bool lane = x < laneEnd;
      p[0][x] = lane ? HalfLane(p[0][x], p[3][x]) : HalfExact(p[0][x], p[3][x]);
      p[3][x] = Wrap(p[0][x] - p[3][x]);
      p[1][x] = lane ? HalfLane(p[1][x], p[2][x]) : HalfExact(p[1][x], p[2][x]);
      p[2][x] = Wrap(p[1][x] - p[2][x]);
    }
  };
  const int half = width / 2;
  // Groups of eight start at column width / 2, and one is started while its first column lies
  // below width rounded down to a multiple of 8. Width 36 gives (32 - 18 + 7) / 8 = 2 groups and
  // an end of 34; width 44 gives 3 groups, whose end of 46 is cut to 44.
  const int upperGroups = std::max(0, ((width & ~7) - half + 7) / 8);
  const int upperEnd = std::min(width, half + 8 * upperGroups);
  const int lowerEnd = width & ~7;
  for (int r = rowBegin; r < rowEnd; ++r) unmixRow(r, half, upperEnd);
  for (int r = rowBegin; r < rowEnd; ++r) unmixRow(r + height / 2, 0, lowerEnd);
}

// ---- workers ----

void MultiScaleTransform::RunShare(const ThreadParameter& record) {
  const int t = record.nThreadIndex, n = m_nThreadNumber;
  const MultiScaleFunctionSetV4& k = record.functionSet;
  const MultiScaleFunctionSet& kf = record.laterFunctionSet;
  const MultiScaleFilterSetV4* f = m_pFilterSet;
  const MultiScaleFilterSet* ff = m_pFilter;
  const int H = m_nHeight, W = m_nWidth;
  const int a = m_nRangeBegin, b = m_nRangeEnd;
  // The forward stages and the inverse's row stages: even rows [s, e).
  const int s = 2 * Share(t, H, 2 * n), e = 2 * Share(t + 1, H, 2 * n);
  // Decompose and recompose: rows of the upper half.
  const int u0 = Share(t, H / 2, n), u1 = Share(t + 1, H / 2, n);
  switch (m_eJobKind) {
    case FwdColsFirstLevel:
      if (s < e) {
        k.fwdWT_cols_LP_firstLevel(m_pSrc, m_pDst, f, H, W, s, e - s);
        k.fwdWT_cols_HP_firstLevel(m_pSrc, m_pDst, f, H, W, s, e - s);
      }
      break;
    case FwdRowsFirstLevel:
      if (s < e) k.fwdWT_rows_firstLevel(m_pSrc, m_pDst2, m_pDst, f, H, W, s, e - s);
      break;
    case FwdCols:
      if (s < e) {
        kf.fwdWT_cols_LP(m_pSrc, m_pDst, ff, H, W, s, e - s);
        kf.fwdWT_cols_HP(m_pSrc, m_pDst, ff, H, W, s, e - s);
      }
      break;
    case FwdRows:
      if (s < e) kf.fwdWT_rows(m_pSrc, m_pDst, ff, H, W, s, e - s);
      break;
    case DecomposeFirstLevel:
    case DecomposeRemainLevels:
      if (u0 < u1)
        DecomposeToComplex(m_pCoefficientSet, H, W, u0, u1, m_eJobKind == DecomposeRemainLevels,
                           m_eJobKind == DecomposeFirstLevel);
      break;
    case RecomposeFirstLevel:
    case RecomposeRemainLevels:
      if (u0 < u1)
        RecomposeFromComplex(m_pCoefficientSet, H, W, u0, u1, m_eJobKind == RecomposeRemainLevels,
                             m_eJobKind == RecomposeFirstLevel);
      break;
    case InvRowsFirstLevel:
      if (s < e) k.invWT_rows_lastLevel(m_pSrc, m_pDst, f, H, W, a, b, s, e - s);
      break;
    case InvRowsTwoSource:
      if (s < e) kf.invWT_rows(m_pSrc, m_pSrc2, m_pDst, ff, H, W, a, b, s, e - s);
      break;
    case InvRows:
      if (s < e) kf.invWT_rows(m_pSrc, m_pDst, ff, H, W, a, b, s, e - s);
      break;
    case InvColsTwoSource:
    case InvCols: {
      // The shares are measured from a, so each starts at an even distance from the first output
      // row.
      const int begin = a + 2 * Share(t, b - a, 2 * n), end = a + 2 * Share(t + 1, b - a, 2 * n);
      if (begin >= end) break;
      if (m_eJobKind == InvCols)
        kf.invWT_cols(m_pSrc, m_pDst, ff, H, W, begin, end);
      else
        kf.invWT_cols(m_pSrc, m_pSrc2, m_pDst, ff, H, W, begin, end);
      break;
    }
    case InvColsFirstLevel:
    case InvColsFirstLevelAdd:
    case InvColsFirstLevelFinal: {
      // The distances from the filter centres to their ends decide the phase. When both are even,
      // the range opens and closes with a single row and only the rows between them go in pairs,
      // so p takes two rows off the span.
      const int d0 = f->m_nSynLowpassLength - f->m_nSynLowpassZZPos;
      const int d1 = f->m_nSynHighpassLength - f->m_nSynHighpassZZPos;
      const bool odd = (d0 % 2 == 0) && (d1 % 2 == 0);
      const int p = odd ? 1 : 0;
      const int span = b - a - 2 * p;
      const int g = Rint(float(t) * float(span) / float(2 * n));
      const int g1 = Rint(float(t + 1) * float(span) / float(2 * n));
      // The first source rows of the low and high bands for output row a. A pair of output rows
      // moves both on by one, so a share that starts g pairs in adds g.
      int lowRow = (a + d0 - 1) / 2, highRow = (a + d1 - 1) / 2;
      int begin = 0, end = 0, firstAlone = 0;
      if (!odd) {
        begin = a + 2 * g;
        end = a + 2 * g1;
        lowRow += g;
        highRow += g;
      } else if (t == 0) {
        begin = a;
        // The first worker takes the single opening row and, when it is alone, the closing one
        // too. For rows 0 to 48 and 2 workers the span is 46 and g1 = rint(11.5) = 12, so it
        // covers [0, 25).
        end = a + 1 + 2 * g1 + (n == 1 ? 1 : 0);
        firstAlone = 1;
      } else {
        // In the same example the second worker starts at 1 + 24 = 25 and ends at 1 + 46 + 1 = 48.
        // Its source rows move on by 13: twelve pairs and the opening row, which also uses one
        // step.
        begin = a + 1 + 2 * g;
        end = a + 1 + 2 * g1 + (t == n - 1 ? 1 : 0);
        lowRow += g + 1;
        highRow += g + 1;
      }
      if (begin >= end) break;
      if (m_eJobKind == InvColsFirstLevel)
        k.invWT_cols_lastLevel(m_pSrc, m_pDst, f, H, W, begin, end, firstAlone, lowRow, highRow);
      else if (m_eJobKind == InvColsFirstLevelAdd)
        k.invWT_cols_lastLevel_AddStage(m_pSrc, m_pDst, f, H, W, begin, end, firstAlone, lowRow, highRow);
      else
        k.invWT_cols_lastLevel_FinalStage(m_pSrc, m_pDst, f, H, W, begin, end, firstAlone, lowRow, highRow);
      break;
    }
  }
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
