// Planes for the resizer's tests: interleaved samples with a row step of
// their own (wider than the row, so that a write past a row shows), the
// buffer sized to the last sample so that the address sanitizer sees any
// read or write beyond it.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engutil/resize/SizeConvert.h"

namespace resizefix {

template <typename T>
struct Plane {
  int32_t w = 0, h = 0, channels = 1, step = 0;
  std::vector<T> data;

  Plane() = default;
  Plane(int32_t width, int32_t height, int32_t ch, int32_t pad, T fill)
      : w(width), h(height), channels(ch), step(width * ch + pad) {
    const int64_t samples = h > 0 ? int64_t{h - 1} * step + int64_t{w} * ch : 0;
    data.assign(static_cast<size_t>(samples), fill);
  }
  T& at(int32_t x, int32_t y, int32_t q = 0) { return data[size_t(int64_t{y} * step + x * channels + q)]; }
  T at(int32_t x, int32_t y, int32_t q = 0) const { return data[size_t(int64_t{y} * step + x * channels + q)]; }
};

using Plane8 = Plane<uint8_t>;
using Plane16 = Plane<int16_t>;

template <typename T>
Plane<T> RandomPlane(int32_t w, int32_t h, int32_t ch, int32_t pad, uint32_t seed, int lo = 0, int hi = 255) {
  Plane<T> p(w, h, ch, pad, T(0));
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> value(lo, hi);
  for (T& v : p.data) v = static_cast<T>(value(rng));
  return p;
}

// A resizer set to the two planes' sizes.
template <typename T>
void SetSizes(engutil::SizeConvert& sc, const Plane<T>& src, const Plane<T>& dst) {
  sc.Initialize(src.w, src.h, src.step, dst.w, dst.h, dst.step);
}

// The first sample where two planes differ, or "".
template <typename T>
std::string Diff(const Plane<T>& a, const Plane<T>& b) {
  if (a.data.size() != b.data.size()) return "sizes differ";
  for (size_t i = 0; i < a.data.size(); ++i) {
    if (a.data[i] != b.data[i]) {
      const int32_t step = a.step > 0 ? a.step : 1;
      return "sample " + std::to_string(i % step) + " of row " + std::to_string(i / step) + ": " +
             std::to_string(a.data[i]) + " against " + std::to_string(b.data[i]);
    }
  }
  return "";
}

}  // namespace resizefix
