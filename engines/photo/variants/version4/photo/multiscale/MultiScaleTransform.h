// The two-dimensional dual-tree complex wavelet transform of this engine, on
// one plane loaded into tree 0 of a DualTreeCoefficientSet. Four real trees:
// the first level in 16-bit 12.4 fixed point by one-sample phase offsets of
// the Q15 9/7 bank (MultiScaleFilterSetV4, MultiScaleFunctionSetV4), the
// later levels in float by the quarter-shift banks (bit 1 of a tree's index
// picks the row bank, bit 0 the column bank: KingsburyFlip when set). After
// the forward transform the trees are mixed into t0 + t3, t0 - t3, t1 + t2,
// t1 - t2 (no normalisation): complex pair m has its real parts in tree m
// and its imaginary parts in tree m + 2. The inverse halves the sums back,
// smooths each tree's low-low band with the Haar denoiser before every
// level is rebuilt (and once at level 1, then, with bLevelWienerRefine,
// refines it with the Wiener mask), and leaves the average of the four
// reconstructions in tree 0's 16-bit plane.
//
// Sizes: width and height multiples of 2^levels and at least 36; levels at
// least 1. Every pass is one task code run by all N workers on the slices
// the dispatcher deals; passes never overlap, one caller at a time.
//
// It differs from the shared photo/multiscale/MultiScaleTransform.h in its
// fixed-point first level, its banks, the mixing of the trees and the
// numbering of its task codes (TransformStage below); the padded passes both
// run, and the construction, run records, workers and private passes are
// declared once (photo/multiscale/MultiScaleTransformPasses.inc,
// MultiScaleTransformRuns.inc).
#pragma once

#include <memory>

#include "photo/denoise/DenoiseRecordsV4.h"
#include "photo/denoise/MultiScaleFilterSetV4.h"
#include "photo/denoise/MultiScaleFunctionSetV4.h"
#include "photo/denoise/WienerMaskRefine.h"
#include "photo/multiscale/DualTreeCoefficientSet.h"
#include "photo/multiscale/MultiScaleCoefficient.h"
#include "photo/multiscale/MultiScaleFilterSet.h"
#include "photo/multiscale/MultiScaleFunctionSet.h"
#include "photo/multiscale/ReferenceStructure.h"
#include "photo/base/AmbrelThreads.h"
#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

class MultiScaleTransform {
 public:
  // The task codes of this transform's passes, the value each worker's
  // share switches on.
  enum TransformStage {
    FwdColsFirstLevel = 1,
    FwdRowsFirstLevel = 2,
    FwdCols = 3,
    FwdRows = 4,
    DecomposeFirstLevel = 5,
    DecomposeRemainLevels = 6,
    InvRowsFirstLevel = 7,
    InvColsFirstLevel = 8,
    InvColsFirstLevelAdd = 9,
    InvColsFirstLevelFinal = 10,
    InvRowsTwoSource = 11,
    InvRows = 12,
    InvColsTwoSource = 13,
    InvCols = 14,
    RecomposeFirstLevel = 15,
    RecomposeRemainLevels = 16,
    // The names the shared padded passes post for the same passes.
    InvRowsLastLevel = InvRowsFirstLevel,
    InvColsLastLevel = InvColsFirstLevel,
    InvColsLastLevelAdd = InvColsFirstLevelAdd,
    InvColsLastLevelFinal = InvColsFirstLevelFinal,
    InvRowsSplit = InvRowsTwoSource,
    InvColsSplit = InvColsTwoSource,
  };

  using FirstLevelFilterSet = MultiScaleFilterSetV4;

  struct ThreadParameter {
    int nThreadIndex = 0;
    MultiScaleTransform* pOwner = nullptr;
    MultiScaleFunctionSetV4 functionSet;   // first level
    MultiScaleFunctionSet laterFunctionSet;  // float levels
  };

  // Construction (default parameter) and the workers: the run declarations
  // below. InitializeThread makes one record and shell per suggested
  // thread, only while there are none; the Wiener mask refiner and the
  // inverse's Haar denoiser run on the pool SetThreadPool hands down too.

  void SetDenoiseParameter(DenoiseParameter parameter) { m_param = parameter; }
  const DenoiseParameter& GetDenoiseParameter() const { return m_param; }
  int GetThreadNumber() const { return m_nThreadNumber; }

  // Tree 0's 16-bit plane (height x width) to the mixed four trees. isLuma
  // and ref are not read.
  void cplxWaveletFwdTrsf(DualTreeCoefficientSet* set, int levels, int height, int width, bool isLuma,
                          ReferenceStructure* ref);
  // Back to tree 0's 16-bit plane, smoothing the low-low bands with Haar
  // strength sigma (the chroma rule when isLuma is false, see
  // LevelStrength). ref is not read.
  void cplxWaveletInvTrsf(DualTreeCoefficientSet* set, int levels, int height, int width, float sigma, bool isLuma,
                          ReferenceStructure* ref);
  // Only the per-tree float levels of the inverse (unmixed trees in, each
  // tree's level-1 low-low band in its float plane out).
  void invTF_remainLevels(DualTreeCoefficientSet* set, int levels, int height, int width, float sigma, bool isLuma,
                          ReferenceStructure* ref);

  // The mixing and unmixing of the rows [rowBegin, rowEnd) of the upper
  // half (the first-level lower half takes the rows H/2 further down).
  void DecomposeToComplex(DualTreeCoefficientSet* set, int height, int width, int rowBegin, int rowEnd,
                          bool remainLevels, bool firstLevel);
  void RecomposeFromComplex(DualTreeCoefficientSet* set, int height, int width, int rowBegin, int rowEnd,
                            bool remainLevels, bool firstLevel);

  // The Haar strength of level lev: sigma for luma; for chroma sigma (w f +
  // 1 - w), w = min(nChromaDetail / 180, 1), f = (min(lev - 1, 4) 0.225 +
  // 0.1)^0.75.
  float LevelStrength(float sigma, int lev, bool isLuma) const;

  // The shared padded passes (their task codes above).
#include "photo/multiscale/MultiScaleTransformPasses.inc"

  // The first-level bank and, loaded alongside it for the shared float
  // kernels, the same quarter-shift bank in the shared set's form.
  MultiScaleFilterSetV4 m_filterSet;
  MultiScaleFilterSet m_laterFilterSet;
  MultiScaleFunctionSetV4 m_functionSet;
  WienerMaskRefine m_wienerMaskRefine;  // level 1 of the inverse
  DenoiseParameter m_param;
  int m_nThreadNumber = 0;
  TransformStage m_eJobKind = TransformStage(0);
  MultiScaleFilterSetV4* m_pFilterSet = nullptr;
#include "photo/multiscale/MultiScaleTransformRuns.inc"
  void SetPass(MultiScaleCoefficient* src, MultiScaleCoefficient* dst, FirstLevelFilterSet* filters, int H, int W);
  // Loads a quarter-shift bank into both filter sets.
  void SelectLaterBank(MultiScaleFilterSetV4::Filter filter);
  void InverseLevels(DualTreeCoefficientSet* set, int levels, int height, int width, float sigma, bool isLuma);
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
