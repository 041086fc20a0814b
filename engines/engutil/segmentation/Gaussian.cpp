/*
 * Collects samples into running sums and turns them into a mean, a regularised covariance and the
 * inverse and determinant terms that scoring needs. One round is CleanSum, then AddFeature or
 * MergeFeature, then Update; the estimates of the last round stay readable while new sums build
 * up. The determinant and inverse exist for one to three dimensions.
 */
#include "engutil/segmentation/Gaussian.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <initializer_list>

namespace engutil {
inline namespace VX_ENGUTIL_NS {

namespace {

// Added to the diagonal of every re-estimated covariance.
constexpr float kRegularisation = 0.001f;

float* NewZeroed(int count) {
  float* values = new float[count > 0 ? count : 1];
  std::memset(values, 0, sizeof(float) * static_cast<size_t>(count > 0 ? count : 1));
  return values;
}

void SetIdentity(float* m, int n) {
  for (int i = 0; i < n; ++i) m[i * n + i] = 1.0f;
}

}  // namespace

Gaussian::Gaussian(int dimension)
    : m_nDimension(dimension), m_fWeight(1.0f / static_cast<float>(dimension)) {
  const int squared = dimension * dimension;
  try {
    m_pfMean = NewZeroed(dimension);
    m_pfCovariance = NewZeroed(squared);
    m_pfInverse = NewZeroed(squared);
    m_pfSum = NewZeroed(dimension);
    m_pfProductSum = NewZeroed(squared);
  } catch (...) {
    // Arrays not reached yet are still null from their member initialisers, and delete[] on null
    // does nothing.
    Release();
    throw;
  }
  SetIdentity(m_pfCovariance, dimension);
  SetIdentity(m_pfInverse, dimension);
}

Gaussian::~Gaussian() { Release(); }

void Gaussian::Release() {
  for (float** array : {&m_pfMean, &m_pfCovariance, &m_pfInverse, &m_pfSum, &m_pfProductSum}) {
    delete[] *array;
    *array = nullptr;
  }
}

void Gaussian::AddFeature(const float* x) {
  const int n = m_nDimension;
  for (int i = 0; i < n; ++i) {
    m_pfSum[i] += x[i];
    for (int j = 0; j < n; ++j) m_pfProductSum[i * n + j] += x[i] * x[j];
  }
  ++m_nCount;
}

// Leaves m_fWeight alone when there are samples, so a component zeroed by an empty round needs its
// weight set again from outside.
float Gaussian::Update() {
  if (m_nCount == 0) {
    m_fWeight = 0.0f;
    return 0.0f;
  }
  const int n = m_nDimension;
  float old[3] = {0.0f, 0.0f, 0.0f};
  // The shift is over three channels; a mean of fewer would be read past.
  const int shiftChannels = n < 3 ? n : 3;
  for (int i = 0; i < shiftChannels; ++i) old[i] = m_pfMean[i];

  const float r = 1.0f / static_cast<float>(m_nCount);
  for (int i = 0; i < n; ++i) m_pfMean[i] = m_pfSum[i] * r;
  // All means must be done before this loop, which uses two per entry. One channel with samples 1
  // and 3 has sum 4, product sum 10 and mean 2, so its covariance is 10 / 2 - 2 * 2 = 1, stored as
  // 1.001.
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) m_pfCovariance[i * n + j] = m_pfProductSum[i * n + j] * r - m_pfMean[i] * m_pfMean[j];
    m_pfCovariance[i * n + i] += kRegularisation;
  }

  float det = GetDeterminant(m_pfCovariance, n);
  // A covariance without a positive determinant gets a huge one instead, so the root and its
  // logarithm stay finite and the component scores close to nothing.
  if (det <= 0.0f) det = FLT_MAX;
  m_fDeterminant = det;
  m_fRootDeterminant = sqrtf(det);
  m_fLogRootDeterminant = logf(sqrtf(det));
  // Divides by m_fDeterminant, so it has to follow the assignment above.
  GetInverse(m_pfCovariance, m_pfInverse, n);

  float squared = 0.0f;
  for (int i = 0; i < shiftChannels; ++i) {
    const float d = old[i] - m_pfMean[i];
    squared += d * d;
  }
  return sqrtf(squared);
}

void Gaussian::CleanSum() {
  const int n = m_nDimension;
  m_nCount = 0;
  std::memset(m_pfSum, 0, sizeof(float) * static_cast<size_t>(n));
  std::memset(m_pfProductSum, 0, sizeof(float) * static_cast<size_t>(n * n));
}

// Both components must have the same dimension; the estimates do not change until the next Update.
void Gaussian::MergeFeature(const Gaussian* other) {
  const int n = m_nDimension;
  for (int i = 0; i < n; ++i) m_pfSum[i] += other->m_pfSum[i];
  for (int i = 0; i < n * n; ++i) m_pfProductSum[i] += other->m_pfProductSum[i];
  m_nCount += other->m_nCount;
}

float Gaussian::GetDeterminant3D(const float* m) {
  const float c00 = m[0], c01 = m[1], c02 = m[2];
  const float c10 = m[3], c11 = m[4], c12 = m[5];
  const float c20 = m[6], c21 = m[7], c22 = m[8];
  // Expansion along the first row; the middle minor takes its negative sign from the subtraction.
  return (c11 * c22 - c12 * c21) * c00 - (c22 * c10 - c12 * c20) * c01 + (c10 * c21 - c11 * c20) * c02;
}

float Gaussian::GetDeterminant(const float* m, int n) {
  switch (n) {
    case 1:
      return m[0];
    case 2:
      return m[0] * m[3] - m[1] * m[2];
    case 3:
      return GetDeterminant3D(m);
    default:
      return 0.0f;
  }
}

// The source is read into locals first, so dst may be the same array; the two-dimensional case in
// GetInverse makes no such copy.
void Gaussian::GetInverse3D(const float* src, float* dst) const {
  const float c00 = src[0], c01 = src[1], c02 = src[2];
  const float c10 = src[3], c11 = src[4], c12 = src[5];
  const float c20 = src[6], c21 = src[7], c22 = src[8];
  const float s = 1.0f / m_fDeterminant;
  dst[0] = (c11 * c22 - c12 * c21) * s;
  dst[1] = (c21 * c02 - c22 * c01) * s;
  dst[2] = (c01 * c12 - c02 * c11) * s;
  dst[3] = (c12 * c20 - c10 * c22) * s;
  dst[4] = (c22 * c00 - c20 * c02) * s;
  dst[5] = (c02 * c10 - c00 * c12) * s;
  dst[6] = (c10 * c21 - c11 * c20) * s;
  dst[7] = (c20 * c01 - c21 * c00) * s;
  dst[8] = (c00 * c11 - c01 * c10) * s;
}

void Gaussian::GetInverse(const float* src, float* dst, int n) const {
  const float s = 1.0f / m_fDeterminant;
  switch (n) {
    case 1:
      dst[0] = s;
      break;
    case 2:
      dst[0] = src[3] * s;
      dst[1] = -src[1] * s;
      dst[2] = -src[2] * s;
      dst[3] = src[0] * s;
      break;
    case 3:
      GetInverse3D(src, dst);
      break;
    default:
      break;
  }
}

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
