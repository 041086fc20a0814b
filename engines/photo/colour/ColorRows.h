// Row access for the converter's sources and destinations: a packed image
// (base and stride in bytes; 16-bit images round an odd stride down) or a
// table of row pointers, behind one call, so that each conversion is one
// loop over either form.
#pragma once

#include <cstdint>
#include <type_traits>

#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {
namespace color_rows {

template <typename T>
struct Packed {
  using Byte = std::conditional_t<std::is_const_v<T>, const uint8_t, uint8_t>;
  T* base;
  int64_t stride;  // bytes
  T* operator()(int y) const { return reinterpret_cast<T*>(reinterpret_cast<Byte*>(base) + stride * y); }
};

template <typename T>
struct Table {
  T* const* rows;
  T* operator()(int y) const { return rows[y]; }
};

inline Packed<const uint8_t> Rows(const uint8_t* base, int stride) { return {base, stride}; }
inline Packed<uint8_t> Rows(uint8_t* base, int stride) { return {base, stride}; }
inline Packed<const uint16_t> Rows(const uint16_t* base, int stride) { return {base, stride & ~1}; }
inline Packed<uint16_t> Rows(uint16_t* base, int stride) { return {base, stride & ~1}; }
inline Packed<const float> Rows(const float* base, int stride) { return {base, stride}; }
inline Packed<float> Rows(float* base, int stride) { return {base, stride}; }
template <typename T>
Table<T> Rows(T* const* rows) {
  return {rows};
}

// The pixel walker: fn(source pixel, destination pixel) for the first
// `width` pixels of rows first <= y < end, pixels kSrc and kDst elements
// apart.
template <int kSrc, int kDst, typename Source, typename Destination, typename Fn>
void EachPixel(Source src, Destination dst, int width, int first, int end, Fn&& fn) {
  for (int y = first; y < end; ++y) {
    auto* s = src(y);
    auto* d = dst(y);
    for (int x = 0; x < width; ++x) fn(s + kSrc * x, d + kDst * x);
  }
}

}  // namespace color_rows
}  // namespace VX_PHOTO_NS
}  // namespace photo
