#include <algorithm>

#include "engutil/smoothing/FastBilateralFilter.h"
#include "engutil/smoothing/SmoothingBuffers.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

namespace {

// Window sums of radius r along one line of n samples `step` apart, from
// `in` into `out` (distinct lines): sample r summed directly over 0 ... 2r,
// r + 1 ... n - r - 1 by a running sum (lines of at least 2r + 2 samples),
// the first min(r, n) and the last samples from max(n - r, 0) directly with
// clamped indices; a line shorter than 2r + 1 entirely with clamped indices.
void WindowSums(const float* in, float* out, int64_t n, int64_t step, int64_t r) {
  const auto clamped = [&](int64_t i) {
    float s = 0.0f;
    for (int64_t k = i - r; k <= i + r; ++k) s += in[std::clamp<int64_t>(k, 0, n - 1) * step];
    return s;
  };
  if (n < 2 * r + 1) {
    for (int64_t i = 0; i < n; ++i) out[i * step] = clamped(i);
    return;
  }
  float s = 0.0f;
  for (int64_t k = 0; k <= 2 * r; ++k) s += in[k * step];
  out[r * step] = s;
  for (int64_t i = r + 1; i < n - r; ++i) {
    s = s + in[(i + r) * step] - in[(i - r - 1) * step];
    out[i * step] = s;
  }
  for (int64_t i = 0; i < std::min(r, n); ++i) out[i * step] = clamped(i);
  for (int64_t i = std::max(n - r, int64_t{0}); i < n; ++i) out[i * step] = clamped(i);
}

}  // namespace

AverageFilter::~AverageFilter() { Uninitialize(); }

void AverageFilter::Initialize(int32_t width_, int32_t height_, int32_t stride_, int32_t radius_) {
  width = width_;
  height = height_;
  stride = stride_;
  radius = radius_;
  ReleaseSmoothingBuffer(tempImage);
  tempImage = AllocateSmoothingFloats(int64_t(height) * stride);
}

void AverageFilter::Process(float* image) {
  if (!image || !tempImage || radius < 1 || width < 1 || height < 1) return;
  for (int64_t y = 0; y < height; ++y) WindowSums(image + y * stride, tempImage + y * stride, width, 1, radius);
  // Down the columns: one column at a time reads across rows, so run the
  // same sums row-major over every column together.
  const int64_t r = radius, n = height;
  const auto row = [&](float* plane, int64_t y) { return plane + y * stride; };
  const auto clampedRow = [&](int64_t y) {
    float* out = row(image, y);
    std::fill_n(out, width, 0.0f);
    for (int64_t k = y - r; k <= y + r; ++k) {
      const float* in = row(tempImage, std::clamp<int64_t>(k, 0, n - 1));
      for (int32_t x = 0; x < width; ++x) out[x] += in[x];
    }
  };
  if (n < 2 * r + 1) {
    for (int64_t y = 0; y < n; ++y) clampedRow(y);
  } else {
    float* centre = row(image, r);
    std::fill_n(centre, width, 0.0f);
    for (int64_t k = 0; k <= 2 * r; ++k) {
      const float* in = row(tempImage, k);
      for (int32_t x = 0; x < width; ++x) centre[x] += in[x];
    }
    for (int64_t y = r + 1; y < n - r; ++y) {
      const float* above = row(image, y - 1);
      const float* entering = row(tempImage, y + r);
      const float* leaving = row(tempImage, y - r - 1);
      float* out = row(image, y);
      for (int32_t x = 0; x < width; ++x) out[x] = above[x] + entering[x] - leaving[x];
    }
    for (int64_t y = 0; y < std::min(r, n); ++y) clampedRow(y);
    for (int64_t y = std::max(n - r, int64_t{0}); y < n; ++y) clampedRow(y);
  }
  const float area = float((2 * r + 1) * (2 * r + 1));
  for (int64_t y = 0; y < n; ++y) {
    float* out = row(image, y);
    for (int32_t x = 0; x < width; ++x) out[x] /= area;
  }
}

void AverageFilter::Uninitialize() { ReleaseSmoothingBuffer(tempImage); }

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
