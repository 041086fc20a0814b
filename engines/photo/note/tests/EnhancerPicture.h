// A BGRA picture in a vector for the enhancer's tests.
#pragma once

#include <cstdint>
#include <vector>

#include "photo/include/INote.h"

// Rows are packed, with a stride of exactly 4 x width. image points into the buffer of bytes, so
// it is usable only while this object lives and bytes is not reallocated.
struct EnhancerPicture {
  EnhancerPicture(int w, int h, uint8_t b = 0, uint8_t g = 0, uint8_t r = 0, uint8_t a = 255)
      : bytes(size_t(w) * 4 * size_t(h)) {
    image.nWidth = w;
    image.nHeight = h;
    image.nStride = w * 4;
    image.pData = bytes.data();
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) Set(x, y, b, g, r, a);
  }
  // Coordinates are not range-checked.
  uint8_t* at(int x, int y) { return bytes.data() + size_t(y) * image.nStride + size_t(x) * 4; }
  void Set(int x, int y, uint8_t b, uint8_t g, uint8_t r, uint8_t a = 255) {
    uint8_t* p = at(x, y);
    p[0] = b, p[1] = g, p[2] = r, p[3] = a;
  }
  std::vector<uint8_t> bytes;
  AutoNoteImage image;
};
