// Pictures and masks of the seamless clone's tests: interleaved B, G, R of
// 8 or 16 bits (the panorama's format codes) and one byte a mask pixel.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "panorama/geometry/MeanValueClonePanorama.h"

namespace clonefixture {

using engutil::ClonePixelFormat;
using engutil::RECT;
using panorama::CloneImage;
using panorama::CloneMask;

// B, G, R per pixel; format code 0 or 2: 8-bit samples, 1 or 3: 16-bit.
struct Picture {
  int w, h, code;
  std::vector<uint8_t> bytes;
  Picture(int width, int height, int format)
      : w(width), h(height), code(format), bytes(size_t(width) * size_t(height) * Bpp(), 0) {}
  bool Wide() const { return code == 1 || code == 3; }
  size_t Bpp() const { return Wide() ? 6 : 3; }
  int Stride() const { return int(size_t(w) * Bpp()); }
  int Get(int x, int y, int c) const {
    const size_t i = size_t(y) * size_t(w) * 3 + size_t(x) * 3 + size_t(c);
    if (!Wide()) return bytes[i];
    uint16_t v;
    memcpy(&v, bytes.data() + 2 * i, 2);
    return v;
  }
  void Set(int x, int y, int c, int v) {
    const size_t i = size_t(y) * size_t(w) * 3 + size_t(x) * 3 + size_t(c);
    if (!Wide()) {
      bytes[i] = uint8_t(v);
      return;
    }
    const uint16_t s = uint16_t(v);
    memcpy(bytes.data() + 2 * i, &s, 2);
  }
  CloneImage Image() {
    const RECT all{0, 0, w, h};
    return CloneImage{all, all, Stride(), ClonePixelFormat(code), bytes.data()};
  }
};

struct Mask {
  int w, h, stride;
  std::vector<uint8_t> px;
  Mask(int width, int height, uint8_t fill = 0, int rowBytes = 0)
      : w(width), h(height), stride(rowBytes ? rowBytes : width), px(size_t(stride) * size_t(height), fill) {}
  uint8_t& At(int x, int y) { return px[size_t(y) * size_t(stride) + size_t(x)]; }
  void Box(int x0, int y0, int x1, int y1, uint8_t v = 255) {  // inclusive
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) At(x, y) = v;
  }
  CloneMask Get() { return CloneMask{RECT{0, 0, w, h}, stride, px.data()}; }
};

}  // namespace clonefixture
