// Wavelet denoising of one plane at a time of a 4:2:0 image: the plane goes
// through the dual-tree transform, every detail coefficient pair is shrunk by
// bivariate shrinkage against its parent, and the inverse transform rebuilds
// the plane, smoothing its low band on the way (not for chroma when the
// pyramid chroma stage takes that part).
//
// At every position of a detail subband the four trees' samples a, b, c, d
// form two complex coefficients of opposite orientation,
//   z1 = (a + d) + i (b - c),   z2 = (b + c) + i (a - d),
// and each is scaled by a gain G(|z|^4, P^2) in 0 .. 1, P being the stored
// |z|^2 of its parent (half the coordinates, one level coarser): 0 inside the
// inner ellipse X / l + P / m < 1, 1 outside the outer one X / h + P / o >= 1,
// linear along the ray through (X, P) in between. The bounds are the fourth
// powers of the four thresholds (inner-child, outer-child, inner-parent,
// outer-parent), derived from the plane's strength T and the parent and
// outer factors unless the parameter carries its own (bCustomBandSettings).
// The coarsest level is never shrunk; its magnitudes only serve as parents.
//
// Levels 2 and up lie in the trees' float planes, level 1 in their 16-bit
// planes (value = stored / 16); the set's two work planes hold the
// magnitudes |z1|^2 and |z2|^2 of the level above, taken before shrinking.
// Rows of each level are dealt round robin over the used workers; each
// command completes on all rows before the next level starts.
//
// Not provided: the older per-tree shrinkage (ThresholdComplexBivariate,
// BivariateFirstLevelThresolding, BivariateRemainLevelThresolding,
// ComputeCtrfMag and its SSSE3 form, worker commands 1 to 3), which nothing
// calls.
#pragma once

#include <cstdint>
#include <memory>

#include "photo/denoise/DenoisePipelineRecords.h"
#include "photo/multiscale/DualTreeCoefficientSet.h"
#include "photo/multiscale/MultiScaleTransform.h"
#include "photo/base/AmbrelThreads.h"
#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

class MultiScaleDenoiser;

struct DenoiserThreadParameter {
  int32_t nThreadIndex = 0;
  MultiScaleDenoiser* pOwner = nullptr;
  DualTreeCoefficientSet* pCoefficientSet = nullptr;
  int32_t nWidth = 0;
  int32_t nHeight = 0;
  bool bLuma = false;
};

enum DenoiserThreadCommand : int32_t {
  DENOISER_MAGNITUDE = 4,
  DENOISER_SHRINK_LEVEL = 5,
  DENOISER_SHRINK_FIRST_LEVEL = 6,
};

// The four shrinkage bounds of one plane kind, from its thresholds and a
// floor eps: l = max(t0^4, eps), h = max(t1^4, l), m = max(t2^4, eps),
// o = max(t3^4, m).
struct BivariateBounds {
  float l, h, m, o, eps;
  BivariateBounds(const float* thresholds, float eps);
  // The gain of a child with |z|^4 = X under a parent with |z|^4 = P.
  float Gain(float X, float P) const;
};

class MultiScaleDenoiser {
 public:
  // Default settings and enhance scales 1; makes the workers (std::bad_alloc).
  MultiScaleDenoiser();
  ~MultiScaleDenoiser();
  MultiScaleDenoiser(const MultiScaleDenoiser&) = delete;
  MultiScaleDenoiser& operator=(const MultiScaleDenoiser&) = delete;

  int32_t InitializeThread();
  void SetThreadPool(PThreadPool* pool);
  // 1 .. the workers made.
  void SetUsedThreadNumber(int n);
  // Stores the settings and derives the six plane strengths from them.
  void SetDenoiseParameter(DenoiseParameter parameter);
  // Unchanged scales do nothing; new ones redo the derivation.
  void SetChromaEnhanceScale(float fU, float fV);
  // The luma size and pitch; the padded transform sizes.
  void SetDenoiseImage(DenoiseImageYUV image);

  // Each denoises its plane in place; always 1.
  int32_t GetDenoiseImageOnlyY(DenoiseImageYUV& image);
  int32_t GetDenoiseImageOnlyU(DenoiseImageYUV& image);
  int32_t GetDenoiseImageOnlyV(DenoiseImageYUV& image);
  void GetAdjustedUVLowerbandStrength(float& fU, float& fV) const;

  void Denoise_Y(int16_t* pSrc, int16_t* pDst);
  void Denoise_UV(int16_t* pSrc, int16_t* pDst, float fHigh, float fLower);
  // Samples (v + 4) >> 3, each row mirrored about its end out to
  // nPaddedCols and the rows mirrored out to nPaddedRows (periods 2 nCols
  // and 2 nRows).
  static void load_pixel(int16_t* pDst, const int16_t* pSrc, int nRows, int nCols, int nSrcStride, int nDstStride,
                         int nPaddedRows, int nPaddedCols);
  void ThresholdComplexBivariate2(DualTreeCoefficientSet* set, int nWidth, int nHeight, float fStrength, int nLevel,
                                  bool bLuma);

  // Rows nRowBegin, + nRowStep ... below nRowEnd, columns [nColBegin,
  // nColEnd): |z1|^2 and |z2|^2 of the float planes into the work planes.
  static void DecomposeAndMagnitude(DualTreeCoefficientSet* set, int nRowBegin, int nRowEnd, int nColBegin,
                                    int nColEnd, int nRowStep);
  // The shrink step of one subband rectangle on the float planes (storing
  // the unshrunk magnitudes first) or on the 16-bit first level.
  void DecomposeThresholdingAndRecompose(DualTreeCoefficientSet* set, int nRowBegin, int nRowEnd, int nColBegin,
                                         int nColEnd, bool bLuma, int nRowStep) const;
  void DecomposeThresholdingAndRecomposeFirstLevel(DualTreeCoefficientSet* set, int nRowBegin, int nRowEnd,
                                                   int nColBegin, int nColEnd, bool bLuma, int nRowStep) const;
  // The scalar forms of the two steps above, one column at a time (what the
  // four-column forms must agree with to float rounding).
  void ShrinkLevelScalar(DualTreeCoefficientSet* set, int nRowBegin, int nRowEnd, int nColBegin, int nColEnd,
                         bool bLuma, int nRowStep) const;
  void ShrinkFirstLevelScalar(DualTreeCoefficientSet* set, int nRowBegin, int nRowEnd, int nColBegin, int nColEnd,
                              bool bLuma, int nRowStep) const;

  static void* MultiScaleDenoiserMultiCore(void* record);

  float m_fUHighbandStrength = 0.0f;
  float m_fVHighbandStrength = 0.0f;
  float m_fYHighbandStrength = 0.0f;
  float m_fYLowerbandStrength = 0.0f;
  float m_fULowerbandStrength = 0.0f;
  float m_fVLowerbandStrength = 0.0f;
  int32_t m_nWidth = 0;
  int32_t m_nHeight = 0;
  int32_t m_nStride = 0;
  int32_t m_nPaddedWidth = 0;
  int32_t m_nPaddedHeight = 0;
  int32_t m_nPaddedHalfWidth = 0;
  int32_t m_nPaddedHalfHeight = 0;
  int32_t m_nLumaLevel = 7;
  int32_t m_nChromaLevel = 6;
  DualTreeCoefficientSet m_lumaCoefficientSet;
  DualTreeCoefficientSet m_chromaCoefficientSet;
  MultiScaleTransform m_transform;
  DenoiseParameter m_denoiseParameter;
  float m_fChromaEnhanceScaleU = 1.0f;
  float m_fChromaEnhanceScaleV = 1.0f;
  int32_t m_nUsedThreadNumber = 0;
  int32_t m_nThreadCommand = 0;
  std::unique_ptr<DenoiserThreadParameter[]> m_pThreadParam;
  PThreadPool* m_pThreadPool = nullptr;
  // Declared last, so destroyed first.
  std::unique_ptr<PThreadControlShell[]> m_pThreadShell;

 private:
  void Dispatch(int32_t command, DualTreeCoefficientSet* set, int width, int height, bool bLuma);
  void RunShare(const DenoiserThreadParameter& record);
  void DenoisePlane(DualTreeCoefficientSet& set, int16_t* pSrc, int16_t* pDst, int rows, int cols, int stride,
                    int paddedRows, int paddedCols, int levels, float fHigh, float fLower, bool bLuma);
  int m_nShellCount = 0;
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
