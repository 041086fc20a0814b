// Three single-threaded smoothers of float planes (height rows, `stride`
// floats apart, `width` of them processed):
//  - FastBilateralFilter: the piecewise-linear bilateral filter for values in
//    0 ... 100. The range is cut into evenly spaced levels; at each level the
//    plane is weighted by a Gaussian of its distance to the level, plane and
//    weights are smoothed spatially, their quotient is the level's response,
//    and each pixel interpolates between the responses of the two levels
//    around its value.
//  - AverageFilter: the in-place (2r + 1)-square box mean, edges replicated.
//  - GaussianRecursive: the in-place recursive Gaussian (second-order,
//    separable, alpha = 1.695 / sigma) and its first and second derivatives.
//
// Buffers come from the engine's allocator for this library
// (settings::kSmoothingMalloc, VariantSettings.h): the photo engines' pooled
// allocator, which throws std::bad_alloc, or the system heap, which reports
// "memory alloc fail" and leaves the buffer null; a filter missing a buffer
// does not process.
#pragma once

#include <cstdint>

#include "engutil/core/VariantSettings.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

class AverageFilter {
 public:
  AverageFilter() = default;
  virtual ~AverageFilter();
  AverageFilter(const AverageFilter&) = delete;
  AverageFilter& operator=(const AverageFilter&) = delete;

  void Initialize(int32_t width, int32_t height, int32_t stride, int32_t radius);
  // The box mean in place: every sample the sum of its window, indices
  // clamped to the plane, over (2r + 1)^2. Nothing for a null image, no
  // buffer or a radius below 1.
  void Process(float* image);
  // Whether Initialize got the temporary plane.
  bool HasBuffer() const { return tempImage != nullptr; }
  void Uninitialize();

 private:
  int32_t width = 0;
  int32_t height = 0;
  int32_t stride = 0;
  int32_t radius = 0;
  float* tempImage = nullptr;
};

class GaussianRecursive {
 public:
  GaussianRecursive() = default;
  virtual ~GaussianRecursive();
  GaussianRecursive(const GaussianRecursive&) = delete;
  GaussianRecursive& operator=(const GaussianRecursive&) = delete;

  // `order` 0 smooths, 1 and 2 give the derivatives, any other yields
  // zeros. A sigma below 0.1 counts as 0.1.
  void Initialize(float sigma, int32_t order, int32_t width, int32_t height, int32_t stride);
  // Horizontal pass into the temporary plane, vertical pass back.
  void Process(float* image);
  // One pass from `source` into `destination` (distinct planes). The
  // vertical pass of a single-row plane copies it (a constant column keeps
  // its value).
  void GaussianRecursiveX(float* destination, const float* source) const;
  void GaussianRecursiveY(float* destination, const float* source);
  void Uninitialize();

  float* TempImage() const { return tempImage; }

 private:
  int32_t width = 0;
  int32_t height = 0;
  int32_t stride = 0;
  float* tempImage = nullptr;
  float* rowBufferA = nullptr;  // the backward vertical pass's two previous rows
  float* rowBufferB = nullptr;
  float alpha = 0.0f;
  float ema = 0.0f;
  float ema2 = 0.0f;
  float b1 = 0.0f;
  float b2 = 0.0f;
  float a0 = 0.0f;
  float a1 = 0.0f;
  float a2 = 0.0f;
  float a3 = 0.0f;
  float coefp = 0.0f;
  float coefn = 0.0f;
};

class FastBilateralFilter {
 public:
  FastBilateralFilter() = default;
  virtual ~FastBilateralFilter();
  FastBilateralFilter(const FastBilateralFilter&) = delete;
  FastBilateralFilter& operator=(const FastBilateralFilter&) = delete;

  // The geometry, the Gaussian's sigma as a fraction of the shorter side and
  // the range sigma as a fraction of 100; the box radius stays.
  void Initialize(int32_t width, int32_t height, int32_t stride, float spatialFactor, float rangeSigma);
  // The geometry, the box radius, and the range sigma as the square root of
  // `rangeVariance`, over 100.
  void Initialize(int32_t width, int32_t height, int32_t stride, int32_t radius, float rangeVariance);
  // table[i] = max(1e-6, exp(-i^2 / (2 sigma^2))) for i < count.
  static void InitializeIntensityWeightedTable(float* table, int32_t count, float sigma);
  // Input and output are distinct planes. Values at or below -spacing, or
  // at or above levels x spacing, leave their output sample as it was; the
  // others come out within 0 ... 100. False, the output untouched, when a
  // buffer (the filter's own or its spatial smoother's) is missing or an
  // argument is null.
  bool Process(const float* input, float* output);
  void Uninitialize();

  int32_t GetBoxRadius() const { return boxRadius; }
  float GetSpatialFactor() const { return spatialFactor; }
  float GetRangeSigma() const { return rangeSigma; }
  int32_t GetLevelCount() const { return levelCount; }
  float GetLevelSpacing() const { return levelSpacing; }
  const float* GetRangeWeights() const { return rangeWeights; }
  const float* GetLevelValues() const { return levelValues; }

  static constexpr int32_t kRangeWeightCount = 100;

 private:
  void SetUp();
  // The range kernel at a rounded difference of k (the table below 100).
  float RangeWeight(double difference) const;

  int32_t width = 0;
  int32_t height = 0;
  int32_t stride = 0;
  int32_t spatialMode = 0;  // 0 box, 1 recursive Gaussian, else none
  int32_t boxRadius = 0;
  float spatialFactor = 0.0f;
  float rangeSigma = 0.0f;
  int32_t levelCount = 5;
  float levelSpacing = 1.0f;
  float* levelBufferA = nullptr;
  float* levelBufferB = nullptr;
  float* weightBuffer = nullptr;
  float* rangeWeights = nullptr;
  float* levelValues = nullptr;
};

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
