// The forward and inverse 2-D dual-tree complex wavelet transform of one
// 16-bit plane held in a DualTreeCoefficientSet: four real trees over L
// levels, the first in Q15 with the 9/7-tap biorthogonal set, the others in
// float with the 8-tap quarter-shift sets. The inverse smooths each tree's
// low band with a Haar denoiser on the way up and averages the four
// reconstructions inside the first-level column stages, so the result is
// clamp(2 (y0 + y1 + y2 + y3), 0, 32767) in the 16-bit plane of m_pDstCoef.
//
// Tree a of a direction has its level-1 low band on odd samples and uses
// Kingsbury further down; tree b has it on even samples and uses
// KingsburyFlip. Tree i of the set is rows (i >> 1), columns (i & 1).
//
// Sizes: H and W divisible by 2^L and at least 44: the first-level
// syntheses pad the two bands of a direction in place, where one band's pad
// covers the other's first or last nine samples, which the outputs next to
// the middle still read when a band is shorter than 22 (the denoiser's
// planes are at least 64). Padding is written in
// place in the planes' borders, the 16 samples (or rows) it covers inside a
// plane saved and restored around the pass; only float syntheses whose half
// size (rounded down to even) is below 32 copy the two bands into padded
// temporaries.
//
// Every filtering pass is one command run by the first N workers on
// disjoint bands of output rows; the driver waits for all of them before it
// touches filters, padding or command fields again. A worker whose turn the
// pool refused has its band run on the caller's thread, so every command is
// whole when it returns.
#pragma once

#include <memory>

#include "photo/denoise/DenoisePipelineRecords.h"
#include "photo/multiscale/DualTreeCoefficientSet.h"
#include "photo/multiscale/MultiScaleCoefficient.h"
#include "photo/multiscale/MultiScaleFilterSet.h"
#include "photo/multiscale/MultiScaleFunctionSet.h"
#include "photo/multiscale/MultiScaleTransformStages.h"
#include "photo/base/AmbrelThreads.h"
#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

class MultiScaleTransform : public MultiScaleTransformStages {
 public:
  // The bank of the first-level passes (the padded passes are shared with
  // engine forms whose first level has a bank of its own).
  using FirstLevelFilterSet = MultiScaleFilterSet;

  struct ThreadParameter {
    int nThreadIndex = 0;
    MultiScaleTransform* pOwner = nullptr;
    MultiScaleFunctionSet functionSet;
  };

  // Construction (default settings) and the workers: the run declarations
  // below. InitializeThread makes one record and shell per suggested
  // thread, all used.

  // 1 .. the shells made.
  void SetUsedThreadNumber(int n);
  int GetUsedThreadNumber() const { return m_nUsedThreadNumber; }
  // Reads nChromaDetail and the pyramid chroma flag.
  void SetDenoiseParameter(DenoiseParameter parameter) { m_denoiseParameter = parameter; }
  const DenoiseParameter& GetDenoiseParameter() const { return m_denoiseParameter; }

  // The plane in set->m_pSrcCoef's 16-bit plane to the four trees: level 1
  // in the 16-bit planes, its low band / 16 and levels 2 .. L in the float
  // planes.
  void cplxWaveletFwdTrsf(DualTreeCoefficientSet* set, int L, int H, int W);
  // Back to set->m_pDstCoef's 16-bit plane. `threshold` is the low-band
  // smoothing strength; uniform (luma) smooths every level with it, else
  // (chroma) each level f with threshold (s p(f) + 1 - s), s =
  // min(nChromaDetail / 180, 1), and not at all with the pyramid chroma
  // flag set.
  void cplxWaveletInvTrsf(DualTreeCoefficientSet* set, int L, int H, int W, float threshold, bool uniform);

  void fwdTF_firstLevel(DualTreeCoefficientSet* set, int H, int W);
  void fwdTF_remainLevels(DualTreeCoefficientSet* set, int L, int H, int W);
  void invTF_remainLevels(DualTreeCoefficientSet* set, int L, int H, int W, float threshold, bool uniform);
  void invTF_firstLevel(DualTreeCoefficientSet* set, int H, int W);

#include "photo/multiscale/MultiScaleTransformPasses.inc"

  // Rows [rowBegin, rowEnd), columns [0, width) of m_pDstCoef's 16-bit
  // plane = (t0 + t1 + t2 + t3 + 2) >> 2 of the four trees' 16-bit planes.
  static void InversePostProcessing(DualTreeCoefficientSet* set, int ignored, int width, int rowBegin, int rowEnd);

  // The level-f low-band strength of a chroma plane, as described above.
  float LevelThreshold(float threshold, int f, bool uniform) const;

  MultiScaleFilterSet m_filterSet;
  MultiScaleFunctionSet m_functionSet;
  DenoiseParameter m_denoiseParameter;
  int m_nUsedThreadNumber = 0;
  TransformStage m_nCommand = TransformStage(0);
#include "photo/multiscale/MultiScaleTransformRuns.inc"
  int m_nShellCount = 0;
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
