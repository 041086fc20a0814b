// One full-covariance component of a colour mixture over D-dimensional
// features: sums of the samples and of their outer products, and the mean,
// covariance, inverse and determinants re-estimated from them. The users
// seed m_pfMean and fill m_nCount, m_pfSum and m_pfProductSum directly.
#pragma once

#include <cstdint>

#include "engutil/core/VariantSettings.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

class Gaussian {
 public:
  // Zeroed arrays, identity covariance and inverse, weight 1/D,
  // determinants 1. Throws std::bad_alloc.
  explicit Gaussian(int dimension);
  ~Gaussian();
  Gaussian(const Gaussian&) = delete;
  Gaussian& operator=(const Gaussian&) = delete;

  void AddFeature(const float* x);
  // Re-estimates the component from its sums; returns how far the mean
  // moved (over the first three channels, fewer when D is smaller). With no
  // samples the weight becomes 0, everything else stays, and 0 is returned.
  float Update();
  void CleanSum();
  void MergeFeature(const Gaussian* other);

  // n = 1, 2 or 3; 0 for any other n.
  static float GetDeterminant(const float* m, int n);
  static float GetDeterminant3D(const float* m);
  // The adjugate of src scaled by 1 / m_fDeterminant; nothing written for
  // n other than 1, 2 or 3.
  void GetInverse(const float* src, float* dst, int n) const;
  void GetInverse3D(const float* src, float* dst) const;

  int32_t m_nDimension;
  int32_t m_nCount = 0;
  float* m_pfMean = nullptr;
  float* m_pfCovariance = nullptr;  // row-major D x D
  float* m_pfInverse = nullptr;     // row-major D x D
  float* m_pfSum = nullptr;
  float* m_pfProductSum = nullptr;  // row-major D x D, both triangles
  float m_fWeight;
  float m_fDeterminant = 1.0f;
  float m_fRootDeterminant = 1.0f;
  float m_fLogRootDeterminant = 0.0f;

 private:
  void Release();
};

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
