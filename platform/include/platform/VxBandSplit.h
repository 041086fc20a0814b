// The bands of a fixed set of workers: how rows (or any run of items) are
// shared out by code that hands each worker its own band, where
// ForEachRowBand (pixels/RowBands.h) does not choose the bands itself. Each rule is
// written once here; the worker code of every deliverable names the one it
// has always used. Header-only.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace vxplatform {

// Items [first, end).
template <typename T>
struct Band {
  T first;
  T end;
};

// Band `index` of `count` (count >= 1) over `n` items: nearly equal bands in
// order, the first n mod count of them one item longer.
template <typename T>
constexpr Band<T> EvenBand(T n, T count, T index) {
  const T q = n / count, r = n % count;
  const T first = index < r ? index * (q + 1) : r + index * q;
  return {first, first + (index < r ? q + 1 : q)};
}

// n / count items a band, the rest to the last band (index count - 1).
template <typename T>
constexpr Band<T> RestToLastBand(T n, T count, T index) {
  const T per = n / count;
  const T first = index * per;
  return {first, index == count - 1 ? n : first + per};
}

// Bands of n / count items below count * count items, of n / count rounded
// up from there (taken down to an even number when `evenItems`); the last
// band (index count - 1) runs to the end.
constexpr Band<int64_t> SquareRuleBand(int64_t n, int64_t count, int64_t index, bool evenItems = false) {
  int64_t per = n < count * count ? n / count : (n + count - 1) / count;
  if (evenItems) per &= ~int64_t{1};
  const int64_t first = index * per;
  return {first, index == count - 1 ? n : first + per};
}

// Bands of n / count items rounded up, the quotient in single precision;
// a band past the end is empty at n.
inline Band<int64_t> CeilBand(int32_t n, int32_t count, int32_t index) {
  const int64_t band = int64_t(std::ceil(float(n) / float(count)));
  return {std::min<int64_t>(int64_t(index) * band, n), std::min<int64_t>(int64_t(index + 1) * band, n)};
}

// Edge k of n bands over `extent` items: k * extent / n rounded down, in 64
// bits.
constexpr int64_t FloorEdge(int64_t k, int64_t extent, int64_t n) { return k * extent / n; }

// Edge k of n bands over `extent` items: k * extent / n rounded up, in 64
// bits.
constexpr int64_t CeilEdge(int64_t k, int64_t extent, int64_t n) { return (k * extent + n - 1) / n; }

// Edge k of n bands over `extent` items: k * extent / n in single precision
// (the product exact below 2^24), rounded to nearest with halves to even.
inline int NearestEdge(int k, int extent, int n) {
  return int(std::nearbyint(float(int64_t(k) * extent) / float(n)));
}

// The same single-precision edge rounded half away from zero.
inline int HalfAwayEdge(int k, int extent, int n) {
  const float v = float(k) * float(extent) / float(n);
  return int(v < 0.0f ? v - 0.5f : v + 0.5f);
}

}  // namespace vxplatform
