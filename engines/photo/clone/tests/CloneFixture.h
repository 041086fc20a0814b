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

namespace clonefix {

// The object clone's form of an object removal: 16-bit planar planes of a
// 160 x 120 smooth gradient (gently curved), a 40 x 40 object of one value
// at (60, 40), a 48 x 48 destination patch around it at (56, 36) with the
// object's mask (the object and two pixels around it), and the source patch
// at (6, 6) of an untouched copy of the gradient.
struct GradientRemoval {
  static constexpr int kW = 160, kH = 120;
  static uint16_t Gradient(int p, int x, int y) {
    const double base[3] = {8000, 20000, 30000}, dx[3] = {60, 30, -50}, dy[3] = {40, 80, 20};
    const double curve[3] = {0.6, -0.4, 0.3};
    return uint16_t(base[p] + dx[p] * x + dy[p] * y + curve[p] * (x - 80) * (y - 60) / 4);
  }
  GradientRemoval() : object(48, 48), handed(48, 48) {
    for (int p = 0; p < 3; ++p) {
      image[p].resize(size_t(kW * kH));
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) image[p][size_t(y * kW + x)] = Gradient(p, x, y);
      original[p] = image[p];
      for (int y = 40; y < 80; ++y)
        for (int x = 60; x < 100; ++x) image[p][size_t(y * kW + x)] = 60000;
    }
    for (int y = 2; y < 46; ++y)
      for (int x = 2; x < 46; ++x) object.At(x, y) = 255;
  }
  static CloneImagePlanarRGB Planes(std::vector<uint16_t>* planes, RECT patch) {
    const auto at = [&](int p) {
      return reinterpret_cast<uint8_t*>(planes[p].data() + patch.top * kW + patch.left);
    };
    return CloneImagePlanarRGB{patch, Rect(0, 0, kW, kH), kW * 2, PIXEL_FORMAT_16U, at(0), at(1), at(2)};
  }
  CloneImagePlanarRGB Source() { return Planes(original, Rect(6, 6, 54, 54)); }
  CloneImagePlanarRGB Destination() { return Planes(image, Rect(56, 36, 104, 84)); }
  CloneMask Object() { return object.Record(Rect(56, 36, 104, 84)); }
  CloneMask Back() { return handed.Record(Rect(6, 6, 54, 54)); }
  // The largest difference of any sample from the gradient.
  int WorstDifference() const {
    int worst = 0;
    for (int p = 0; p < 3; ++p)
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
          const int d = int(image[p][size_t(y * kW + x)]) - Gradient(p, x, y);
          worst = d > worst ? d : -d > worst ? -d : worst;
        }
    return worst;
  }
  std::vector<uint16_t> image[3], original[3];
  Mask object, handed;
};

}  // namespace clonefix
