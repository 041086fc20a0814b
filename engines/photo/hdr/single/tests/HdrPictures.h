// BGRA64 pictures for the HDR tests: a buffer with slack at each row's
// end, and a photo-like picture of smooth colour fields with detail.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "photo/include/IHdr.h"

namespace hdrtest {

// A BGRA64 picture: rows of width pixels, `pad` pixels of slack at each
// row's end.
struct Picture {
  int width = 0, height = 0, stride = 0;  // stride in bytes
  std::vector<uint16_t> data;

  Picture(int w, int h, int pad = 0) : width(w), height(h), stride((w + pad) * 8), data(size_t(w + pad) * 4 * h) {}
  uint16_t* Row(int y) { return data.data() + size_t(y) * (stride / 2); }
  const uint16_t* Row(int y) const { return data.data() + size_t(y) * (stride / 2); }
  uint16_t* At(int x, int y) { return Row(y) + 4 * x; }
  const uint16_t* At(int x, int y) const { return Row(y) + 4 * x; }
  HDRImage Image() {
    HDRImage image;
    image.nWidth = width;
    image.nHeight = height;
    image.nStride = stride;
    image.pBuffer = reinterpret_cast<uint8_t*>(data.data());
    return image;
  }
  // The w x h window at (x0, y0).
  Picture Crop(int x0, int y0, int w, int h) const {
    Picture out(w, h);
    for (int y = 0; y < h; ++y) std::memcpy(out.Row(y), At(x0, y0 + y), size_t(w) * 8);
    return out;
  }
};

// Smooth colour fields with fine detail and grain, alpha varying: what a
// photo looks like to the effect.
inline Picture PhotoPicture(int w, int h, unsigned seed) {
  Picture p(w, h, 3);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> grain(-0.03f, 0.03f);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const float base = 0.3f + 0.25f * std::sin(x * 0.013f + seed) * std::cos(y * 0.017f);
      const float detail = 0.08f * std::sin(x * 0.9f) * std::sin(y * 0.7f);
      uint16_t* px = p.At(x, y);
      for (int c = 0; c < 3; ++c) {
        const float tint = 0.12f * std::sin(x * 0.004f * (c + 1) + y * 0.006f + c);
        const float v = std::clamp(base + detail + tint + grain(rng), 0.0f, 1.0f);
        px[c] = uint16_t(std::lround(v * v * 65535.0f));  // linear values, darker than the curve
      }
      px[3] = uint16_t((x * 37 + y * 11) & 0xffff);
    }
  return p;
}

}  // namespace hdrtest
