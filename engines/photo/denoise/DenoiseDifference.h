// The per-sample rules of the denoise debuggers, one form for every engine:
// the difference of two planes and the mean change per level.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

// A scale below 2 counts as 1. Past 255 every non-zero difference already
// saturates, so the scale is held there and the products stay in range.
inline int DifferenceScale(int scale) { return std::clamp(scale, 1, 255); }

// With d = first - second: min(255, scale |d|), or the signed form
// scale d + 128 within 0 ... 255. The scale is a DifferenceScale.
inline uint8_t DifferenceSample(int first, int second, bool signedForm, int scale) {
  const int d = first - second;
  const int v = signedForm ? std::clamp(d, -128, 127) * scale + 128 : std::abs(d) * scale;
  return uint8_t(std::clamp(v, 0, 255));
}

// height rows of width samples, all three planes stepping by stride.
inline void DifferenceRows(unsigned char* output, const unsigned char* first, const unsigned char* second, int width,
                           int height, int stride, bool signedForm, int scale) {
  scale = DifferenceScale(scale);
  for (int y = 0; y < height; ++y) {
    const int64_t o = int64_t(y) * stride;
    for (int x = 0; x < width; ++x) output[o + x] = DifferenceSample(first[o + x], second[o + x], signedForm, scale);
  }
}

// 256 entries: per level v of the second plane, the mean |first - second|
// over the changed samples of [left, right) x [top, bottom), both planes
// stepping by stride. The caller has checked the rectangle.
inline void ChangeHistogram(float* histogram, int left, int top, int right, int bottom, const uint8_t* first,
                            const uint8_t* second, int stride) {
  int64_t sum[256] = {}, count[256] = {};
  for (int y = top; y < bottom; ++y) {
    const int64_t o = int64_t(y) * stride;
    for (int x = left; x < right; ++x) {
      const int v = second[o + x];
      const int d = std::abs(int(first[o + x]) - v);
      if (d > 0) {
        sum[v] += d;
        ++count[v];
      }
    }
  }
  for (int v = 0; v < 256; ++v)
    if (count[v] > 0) histogram[v] = float(sum[v]) / float(count[v]);
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
