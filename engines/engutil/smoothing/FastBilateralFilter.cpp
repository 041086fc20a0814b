/*
 * Runs the bilateral filter one intensity level at a time, keeping only two level responses in
 * memory. Both Initialize overloads store their settings and end in SetUp, which replaces the
 * buffers and fills the range table and level values that Process reads. Process makes its spatial
 * smoother anew for each call and applies it alike to the weighted plane and to the weights.
 * Without a prior Initialize the buffers are null and Process returns false.
 */
#include "engutil/smoothing/FastBilateralFilter.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "engutil/smoothing/SmoothingBuffers.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

namespace {

// The floor keeps weights above zero, since Process divides by their smoothed values. With sigma
// 10, a difference of 10 gives about 0.607, while 60 would give about 1.5e-8 and is raised to
// 1e-6.
inline float Kernel(double i, float sigma) {
  const float w = std::exp(-float(i * i) / (2.0f * sigma * sigma));
  // NaN (no sigma at all) falls to the floor too.
  return w > 1e-6f ? w : 1e-6f;
}

}  // namespace

FastBilateralFilter::~FastBilateralFilter() { Uninitialize(); }

void FastBilateralFilter::Initialize(int32_t width_, int32_t height_, int32_t stride_, float spatialFactor_,
                                     float rangeSigma_) {
  width = width_;
  height = height_;
  stride = stride_;
  spatialFactor = spatialFactor_;
  rangeSigma = rangeSigma_;
  SetUp();
}

void FastBilateralFilter::Initialize(int32_t width_, int32_t height_, int32_t stride_, int32_t radius,
                                     float rangeVariance) {
  width = width_;
  height = height_;
  stride = stride_;
  boxRadius = radius;
  // Half the radius as the Gaussian's sigma; a plane without a side has none.
  const int32_t shorter = std::min(width, height);
  // Process multiplies this by the shorter side again. A radius of 8 on a shorter side of 400
  // gives 0.01 here and a sigma of 4 there.
  spatialFactor = shorter > 0 ? float(radius) / float(shorter) * 0.5f : 0.0f;
  // SetUp scales this back by 100, so a variance of 100 is stored as 0.1 and used as a sigma of
  // 10.
  rangeSigma = std::sqrt(rangeVariance) / 100.0f;
  SetUp();
}

void FastBilateralFilter::InitializeIntensityWeightedTable(float* table, int32_t count, float sigma) {
  if (!table) return;
  for (int32_t i = 0; i < count; ++i) table[i] = Kernel(i, sigma);
}

void FastBilateralFilter::SetUp() {
  const int64_t plane = int64_t(height) * stride;
  // The old buffers must go first, because the allocations below overwrite their pointers.
  Uninitialize();
  levelBufferA = AllocateSmoothingFloats(plane);
  levelBufferB = AllocateSmoothingFloats(plane);
  weightBuffer = AllocateSmoothingFloats(plane);
  rangeWeights = AllocateSmoothingFloats(kRangeWeightCount);
  levelValues = AllocateSmoothingFloats(levelCount);
  InitializeIntensityWeightedTable(rangeWeights, kRangeWeightCount, 100.0f * rangeSigma);
  // Five levels lie 25 apart: 0, 25, 50, 75 and 100.
  levelSpacing = 100.0f / float(levelCount - 1);
  if (levelValues) {
    for (int32_t j = 0; j < levelCount; ++j) levelValues[j] = float(j) * levelSpacing;
    // The end levels are set outright so that rounding in the product cannot move them off 0 and
    // 100.
    levelValues[0] = 0.0f;
    levelValues[levelCount - 1] = 100.0f;
  }
}

float FastBilateralFilter::RangeWeight(double difference) const {
  // The range test also turns NaN away before the cast to int; the kernel then gives it the floor
  // weight.
  const double k = std::nearbyint(difference);
  // The table ends at 99; past it the kernel itself (floored alike).
  if (k >= 0.0 && k < kRangeWeightCount) return rangeWeights[int(k)];
  return Kernel(k, 100.0f * rangeSigma);
}

bool FastBilateralFilter::Process(const float* input, float* output) {
  if (!input || !output || !levelBufferA || !levelBufferB || !weightBuffer || !rangeWeights || !levelValues)
    return false;
  if (width < 1 || height < 1) return true;
  std::unique_ptr<AverageFilter> box;
  std::unique_ptr<GaussianRecursive> gaussian;
  if (spatialMode == 0) {
    box = std::make_unique<AverageFilter>();
    box->Initialize(width, height, stride, boxRadius);
  } else if (spatialMode == 1) {
    gaussian = std::make_unique<GaussianRecursive>();
    gaussian->Initialize(float(std::min(height, width)) * spatialFactor, 0, width, height, stride);
  }
  // Without its plane the spatial pass would be skipped, leaving the range
  // weighting alone: nothing is written instead.
  if ((box && !box->HasBuffer()) || (gaussian && !gaussian->TempImage())) return false;
  // Either way the result ends up in the plane passed in. A box radius below 1 leaves both planes
  // as they are, and the quotient then gives back the input.
  const auto smooth = [&](float* plane) {
    if (box) {
      box->Process(plane);
    } else if (gaussian && gaussian->TempImage()) {
      gaussian->GaussianRecursiveX(gaussian->TempImage(), plane);
      gaussian->GaussianRecursiveY(plane, gaussian->TempImage());
    }
  };

  const float s = levelSpacing;
  float* current = levelBufferA;
  float* previous = levelBufferB;
  for (int32_t j = 0; j < levelCount; ++j) {
    const float level = levelValues[j];
    for (int64_t y = 0; y < height; ++y) {
      const float* in = input + y * stride;
      float* c = current + y * stride;
      float* w = weightBuffer + y * stride;
      for (int32_t x = 0; x < width; ++x) {
        const float weight = RangeWeight(std::fabs(double(level - in[x])));
        c[x] = weight * in[x];
        w[x] = weight;
      }
    }
    smooth(current);
    smooth(weightBuffer);
    for (int64_t y = 0; y < height; ++y) {
      float* c = current + y * stride;
      const float* w = weightBuffer + y * stride;
      // Dividing by the smoothed weights makes this a weighted mean of nearby samples, whatever
      // the weights add up to.
      for (int32_t x = 0; x < width; ++x) c[x] = c[x] / w[x];
    }
    // Level 0 only supplies the first lower response; output starts once a pair of levels exists.
    if (j >= 1) {
      const float below = float(j - 1), at = float(j);
      const bool last = j == levelCount - 1;
      for (int64_t y = 0; y < height; ++y) {
        const float* in = input + y * stride;
        const float* c = current + y * stride;
        const float* p = previous + y * stride;
        float* o = output + y * stride;
        for (int32_t x = 0; x < width; ++x) {
          // With spacing 25, a value of 60 gives 2.4 and t = 2, so it is written at j = 3 as 0.6
          // of level 50's response plus 0.4 of level 75's. A value of 100 gives t = 4, has no
          // level above it and takes the last response alone.
          const float t = std::trunc(in[x] / s);
          float v;
          if (t == below) {
            const float f = (t + 1.0f) - in[x] / s;
            v = p[x] * f + c[x] * (1.0f - f);
          } else if (t == at && last) {
            v = c[x];
          } else {
            continue;
          }
          // Values slightly below 0 truncate to 0 and extrapolate with f above 1, so the result
          // can leave the range and is clamped.
          o[x] = v > 100.0f ? 100.0f : v < 0.0f ? 0.0f : v;
        }
      }
    }
    // This level's response is the next one's previous.
    std::swap(current, previous);
  }
  return true;
}

// Each release clears its pointer, so a repeated call, such as the destructor's, finds nothing
// left to free.
void FastBilateralFilter::Uninitialize() {
  ReleaseSmoothingBuffer(levelBufferA);
  ReleaseSmoothingBuffer(levelBufferB);
  ReleaseSmoothingBuffer(weightBuffer);
  ReleaseSmoothingBuffer(rangeWeights);
  ReleaseSmoothingBuffer(levelValues);
}

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
