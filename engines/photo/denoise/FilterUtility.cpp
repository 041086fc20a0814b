#include "photo/denoise/FilterUtility.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

template <class T>
void DualPad(T* buffer, int width, int height, int stride, int pad) {
  if (width <= 0 || height <= 0 || pad <= 0 || int64_t(stride) < int64_t(width) + 2 * int64_t(pad)) return;
  const auto row = [&](int64_t y) { return buffer + y * stride; };
  for (int64_t y = pad; y < int64_t(pad) + height; ++y) {
    T* r = row(y);
    std::fill(r, r + pad, r[pad]);
    std::fill(r + pad + width, r + 2 * pad + width, r[pad + width - 1]);
  }
  const size_t bytes = size_t(stride) * sizeof(T);
  for (int64_t y = 0; y < pad; ++y) std::memcpy(row(y), row(pad), bytes);
  for (int64_t y = int64_t(pad) + height; y < int64_t(height) + 2 * int64_t(pad); ++y)
    std::memcpy(row(y), row(int64_t(pad) + height - 1), bytes);
}

// The shock step of one sample, in the order the vector form keeps: each
// comparison is written as the vector instruction decides it, so NaN
// inputs come out the same (and clamped) in both.
inline float ShockSample(float G, float L, float gv, float gh, float s) {
  const float g = std::sqrt(gv * gv + gh * gh);
  const float eighth = g * 0.125f;
  const float E = eighth > 0.001f ? eighth : 0.001f;
  const float a = std::fabs(L);
  const float m = a < E ? a : E;
  const float step = s * g * m / E;
  const float signedStep = L > 0.0f ? step : L < 0.0f ? -step : 0.0f;
  float v = G + signedStep;
  v = v > 0.0f ? v : 0.0f;
  return v < 255.0f ? v : 255.0f;
}

}  // namespace

void FilterUtility::DualPadImageFloat(float* buffer, int width, int height, int stride, int pad) {
  DualPad(buffer, width, height, stride, pad);
}

void FilterUtility::DualPadImageShort(int16_t* buffer, int width, int height, int stride, int pad) {
  DualPad(buffer, width, height, stride, pad);
}

void FilterUtility::ShockFilterGenerateResult(const float* G, const float* laplacian, const float* firstGradient,
                                              const float* secondGradient, float* destination, int width,
                                              int height, int sourceStride, int destinationStride, float strength,
                                              int firstRow, int rowStep) {
  if (width <= 0) return;
  const __m128 s = _mm_set1_ps(strength), eighth = _mm_set1_ps(0.125f), least = _mm_set1_ps(0.001f);
  const __m128 zero = _mm_setzero_ps(), top = _mm_set1_ps(255.0f), sign = _mm_set1_ps(-0.0f);
  // Without a step the sequence is firstRow alone; rows above the plane
  // are passed over.
  const int64_t step = rowStep >= 1 ? rowStep : int64_t(height) + 1;
  int64_t y = firstRow;
  if (y < 0) y = rowStep >= 1 ? y + (-y + step - 1) / step * step : height;
  for (; y < height; y += step) {
    const int64_t in = y * sourceStride;
    const float* g = G + in;
    const float* l = laplacian + in;
    const float* gv = firstGradient + in;
    const float* gh = secondGradient + in;
    float* d = destination + y * destinationStride;
    int x = 0;
    for (; x + 4 <= width; x += 4) {
      const __m128 v = _mm_loadu_ps(gv + x), h = _mm_loadu_ps(gh + x), L = _mm_loadu_ps(l + x);
      const __m128 mag = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(v, v), _mm_mul_ps(h, h)));
      const __m128 E = _mm_max_ps(_mm_mul_ps(mag, eighth), least);
      const __m128 m = _mm_min_ps(_mm_andnot_ps(sign, L), E);
      const __m128 amount = _mm_div_ps(_mm_mul_ps(_mm_mul_ps(s, mag), m), E);
      const __m128 up = _mm_and_ps(_mm_cmpgt_ps(L, zero), amount);
      const __m128 down = _mm_and_ps(_mm_cmplt_ps(L, zero), _mm_xor_ps(amount, sign));
      const __m128 r = _mm_add_ps(_mm_loadu_ps(g + x), _mm_or_ps(up, down));
      _mm_storeu_ps(d + x, _mm_min_ps(_mm_max_ps(r, zero), top));
    }
    for (; x < width; ++x) d[x] = ShockSample(g[x], l[x], gv[x], gh[x], strength);
  }
}

float FilterUtility::NonLocalMeanProcessPixel(const float* values, const float* guide, float centre, int windowSize,
                                              int stride, float sigma) {
  if (windowSize <= 0) return 0.0f;
  const float middle = values[int64_t(windowSize / 2) * stride + windowSize / 2];
  if (!(sigma > 0.0f)) return middle;
  const float scale = -0.5f / (sigma * sigma);
  float weights = 0.0f, sum = 0.0f;
  for (int64_t j = 0; j < windowSize; ++j) {
    const float* g = guide + j * stride;
    const float* v = values + j * stride;
    for (int i = 0; i < windowSize; ++i) {
      const float d = centre - g[i];
      const float w = std::exp(scale * d * d);
      weights += w;
      sum += w * v[i];
    }
  }
  return weights > 0.0f ? sum / weights : middle;
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
