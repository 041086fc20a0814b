// A Gaussian-mixture colour model of the pixels a mask selects, learned by
// hard-assignment expectation-maximisation from a seeding on a coarse colour
// histogram, and its value for any colour. Features are a pixel's first
// three bytes divided by 255, in their stored order (B, G, R for the
// engine's images). One model serves one thread at a time.
//
// Nothing operates on this model yet; it is a part of the engine's library
// that the panorama engine compiles as well.
#pragma once

#include <cstdint>

#include "engutil/image/QvImage.h"
#include "selection/graphcut/GaussianMixture.h"

namespace kelto {

using engutil::QvImage;

// exp(x) for x <= 0 from the models' shared table: 5600 entries
// exp(-i x 0.0025), 400 per unit, indexed by truncation.
using MattingExpTableLookup = ExpTableLookup;

// One component of dimension d. The arrays are requested without throwing;
// HasStorage tells whether all five were had.
class MattingGaussian {
 public:
  // Count 0, mean and sums 0, covariance and inverse the identity, weight
  // 1 / d, determinant 1.
  explicit MattingGaussian(int32_t dimension);
  ~MattingGaussian();
  MattingGaussian(const MattingGaussian&) = delete;
  MattingGaussian& operator=(const MattingGaussian&) = delete;

  bool HasStorage() const { return m_pMean && m_pCov && m_pInvCov && m_pSum && m_pSumSq; }
  void AddFeature(const float* x);
  // The count and both sums to 0; the estimates stay.
  void CleanSum();
  // Mean and covariance (+0.001 on the diagonal) from the sums, the
  // determinant, its root and log root, and for d <= 3 the inverse; the
  // distance the mean moved over its first three coordinates. Without
  // samples only the weight changes, to 0, and the result is 0.
  float Update();
  // The determinant for n = 1, 2, 3; 0 for any other n.
  static float GetDeterminant(const float* m, int n);
  static float GetDeterminant3D(const float* m);
  // The adjugate times 1 / m_fDet (the stored determinant, not the
  // source's) for n = 1, 2, 3; nothing written for any other n.
  void GetInverse(const float* src, float* dst, int n) const;
  void GetInverse3D(const float* src, float* dst) const;

  int32_t m_nDim;
  int32_t m_nCount = 0;
  float* m_pMean = nullptr;
  float* m_pCov = nullptr;     // d x d, row-major
  float* m_pInvCov = nullptr;  // d x d, row-major
  float m_fWeight;
  float m_fDet = 1.0f;
  float m_fSqrtDet = 1.0f;
  float m_fLogSqrtDet = 0.0f;
  float* m_pSum = nullptr;
  float* m_pSumSq = nullptr;  // d x d sums of the features' outer products
};

class MattingGMM {
 public:
  // The table, then K components of dimension d, then the zeroed mean
  // shifts; std::bad_alloc when any of them cannot be had, with what was
  // built released.
  MattingGMM(int32_t components, int32_t dimension);
  ~MattingGMM();
  MattingGMM(const MattingGMM&) = delete;
  MattingGMM& operator=(const MattingGMM&) = delete;

  // About exp(-q / 2) / sqrt(det) for q the quadratic form of x - mean in
  // the inverse covariance; 0 for a weight not above 0 (or no such
  // component, or no feature). A determinant not
  // above 0 gives the table's last entry: such a component explains
  // nothing, and its root is never divided by.
  float GetDifference(int k, const float* x) const;
  // The mixture's value of a three-dimensional feature: the sum of
  // weight x GetDifference over the components of positive weight and
  // determinant.
  float GetDifference(float c0, float c1, float c2) const;
  // Every component updated (weight 0 and shift 0 without samples); weights
  // by sample share, 1 / K when no component has samples; the weighted
  // mean shift.
  float UpdateGmm();

  int32_t m_nComponents;
  MattingGaussian** m_ppGaussians = nullptr;
  float* m_pMeanShift = nullptr;
  MattingExpTableLookup m_ExpTable;

 private:
  void Release();
};

class MattingColorModel {
 public:
  MattingColorModel() = default;
  ~MattingColorModel();
  MattingColorModel(const MattingColorModel&) = delete;
  MattingColorModel& operator=(const MattingColorModel&) = delete;

  // A fresh mixture of m_nComponents three-dimensional components (weights
  // one third); false, and no mixture, when it cannot be had. The
  // initialised mark stays as it was.
  bool AllocateGMMModel();
  bool IsInitialized() const { return m_bInitialized; }
  // Each selected pixel (mask's first byte not 0) to the component of the
  // highest score -(q + log sqrt det), the lowest index among equals (and
  // component 0 when none may take it). False for a missing mixture, a
  // missing image, different sizes, an image of fewer than three channels,
  // or a mask selecting nothing.
  bool E_Step(const QvImage* image, const QvImage* mask);
  // The mixture update on an initialised model: whether the weighted mean
  // shift passes the convergence threshold.
  bool M_Step();
  // Iterations started (at most m_nMaxIterations): -1 when not initialised,
  // 0 when m_nMaxIterations <= 0.
  int32_t EM_Optimize(const QvImage* image, const QvImage* mask);
  // EM_Optimize's loop: whether it started an iteration.
  bool Learning(const QvImage* image, const QvImage* mask);
  // On the allocated mixture: seeding from the colour histogram, the model
  // marked initialised, then the iterations; whether one started. False,
  // nothing changed, without a mixture or for images Seed refuses.
  bool InitializeGMM(const QvImage* image, const QvImage* mask);
  // A fresh mixture, seeded and iterated; initialised and true when an
  // iteration started. Refused images: false, not initialised.
  bool Initialize(const QvImage* image, const QvImage* mask);
  // The mixture's value of the pixel's three bytes / 255, an unnormalised
  // density; 0 without a mixture.
  float Predict(const uint8_t* pixel) const;
  bool Release();
  bool ReleaseGMMModel();

  bool m_bInitialized = false;
  int32_t m_nMaxIterations = 2;
  float m_fConvergeThreshold = 0.1f;
  MattingGMM* m_pGMM = nullptr;
  int32_t m_nComponents = 5;
  int32_t m_nDimension = 3;  // read by nothing: the components are three-dimensional

 private:
  // Images the model reads: both present, of one size, the image of three
  // channels or more.
  static bool Usable(const QvImage* image, const QvImage* mask);
  // The means from the 8 x 8 x 8 histogram of the selected colours.
  void SeedFromHistogram(const QvImage* image, const QvImage* mask);
  // The iterations, capped at m_nMaxIterations (at least one started).
  int32_t Iterate(const QvImage* image, const QvImage* mask);
};

}  // namespace kelto
