// Row y of a plane whose rows are `step` bytes apart, for the primitives'
// own sources.
#pragma once

#include <cstdint>

#include "platform/ImagePrimitives.h"

namespace imageprims {

template <class T>
const T* RowAt(const T* p, int step, int64_t y) {
  return reinterpret_cast<const T*>(reinterpret_cast<const Ipp8u*>(p) + y * step);
}
template <class T>
T* RowAt(T* p, int step, int64_t y) {
  return reinterpret_cast<T*>(reinterpret_cast<Ipp8u*>(p) + y * step);
}

}  // namespace imageprims
