// A small 16-bit working picture for the white-balance tests: rows of blue,
// green, red, alpha with a stride of its own, ProPhoto, boundary 65535.
#pragma once

#include <cstdint>
#include <vector>

#include "definitions/BufferDescriptors.h"

struct Image {
  Image(int w, int h, int stride) : pixels(static_cast<size_t>(stride) * h, 0) {
    buf.pBuffer = pixels.data();
    buf.nWidth = w;
    buf.nHeight = h;
    buf.nStride = stride;
    buf.nChannelBoundary = 65535;
    buf.eColorSpace = ROMMRGB_SPACE;
  }
  // A copy owns its own pixels.
  Image(const Image& other) : pixels(other.pixels), buf(other.buf) { buf.pBuffer = pixels.data(); }
  Image& operator=(const Image&) = delete;

  PIXEL* At(int x, int y) { return pixels.data() + static_cast<size_t>(y) * buf.nStride + 4 * x; }
  void Set(int x, int y, int r, int g, int b, int a = 7) {
    PIXEL* p = At(x, y);
    p[0] = b;
    p[1] = g;
    p[2] = r;
    p[3] = a;
  }
  void Fill(int r, int g, int b) {
    for (int y = 0; y < buf.nHeight; ++y)
      for (int x = 0; x < buf.nWidth; ++x) Set(x, y, r, g, b);
  }
  void Noise(uint32_t seed) {
    for (PIXEL& v : pixels) v = static_cast<PIXEL>((seed = seed * 1664525u + 1013904223u) >> 16);
  }

  std::vector<PIXEL> pixels;
  tagPixelBuffer buf;
};
