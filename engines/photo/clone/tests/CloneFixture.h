// Small pictures and masks for the clone tests: caller-owned buffers with
// rows padded past the patch, filled with a seeded pattern, and the records
// that name them.
#pragma once

#include <cstdint>
#include <vector>

#include "photo/include/IClone.h"

namespace clonefix {

inline RECT Rect(int64_t left, int64_t top, int64_t right, int64_t bottom) { return RECT{left, top, right, bottom}; }

inline void Pattern(std::vector<uint8_t>& bytes, uint32_t seed) {
  uint32_t v = seed * 2654435761u + 1;
  for (uint8_t& b : bytes) {
    v = v * 1664525u + 1013904223u;
    b = uint8_t(v >> 24);
  }
}

// A packed picture of w x h pixels over `patch` (its size must match).
struct Packed {
  Packed(int w, int h, ClonePixelFormat format, uint32_t seed, int padBytes = 12)
      : stride(w * (format == PIXEL_FORMAT_16U ? 8 : 4) + padBytes), bytes(size_t(stride) * size_t(h)) {
    Pattern(bytes, seed);
    this->format = format;
  }
  CloneImage Record(RECT patch, RECT image = {}) { return CloneImage{patch, image, stride, format, bytes.data()}; }
  uint8_t* At(int x, int y) { return bytes.data() + size_t(y) * size_t(stride) + size_t(x) * (format ? 8 : 4); }
  int stride;
  ClonePixelFormat format{};
  std::vector<uint8_t> bytes;
};

// Three planes of one geometry.
struct Planar {
  Planar(int w, int h, ClonePixelFormat format, uint32_t seed, int padBytes = 6)
      : stride(w * (format == PIXEL_FORMAT_16U ? 2 : 1) + padBytes), format(format) {
    for (int p = 0; p < 3; ++p) {
      planes[p].resize(size_t(stride) * size_t(h));
      Pattern(planes[p], seed + uint32_t(p) * 101);
    }
  }
  CloneImagePlanarRGB Record(RECT patch, RECT image = {}) {
    return CloneImagePlanarRGB{patch,           image, stride, format, planes[0].data(), planes[1].data(),
                               planes[2].data()};
  }
  int stride;
  ClonePixelFormat format;
  std::vector<uint8_t> planes[3];
};

// One byte a pixel; `fill` everywhere unless set.
struct Mask {
  Mask(int w, int h, uint8_t fill = 0, int padBytes = 3) : stride(w + padBytes), bytes(size_t(stride) * h, fill) {}
  CloneMask Record(RECT rect) { return CloneMask{rect, stride, 0, bytes.data()}; }
  uint8_t& At(int x, int y) { return bytes[size_t(y) * size_t(stride) + size_t(x)]; }
  int stride;
  std::vector<uint8_t> bytes;
};

}  // namespace clonefix
