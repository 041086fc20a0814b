// A 16-bit BGRA picture of the denoise tests, 8 bytes a pixel, `stride`
// bytes a row; new pixels hold kFill in every sample.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "photo/include/DenoiseRecords.h"

template <uint16_t kFill>
struct TestPictureOf {
  int width, height, stride;
  std::vector<uint16_t> px;
  TestPictureOf(int w, int h, uint16_t fill = kFill)
      : width(w), height(h), stride(8 * w), px(size_t(4) * w * h, fill) {}
  uint16_t* at(int x, int y) { return &px[(size_t(y) * width + x) * 4]; }
  const uint16_t* at(int x, int y) const { return &px[(size_t(y) * width + x) * 4]; }
  uint8_t* bytes() { return reinterpret_cast<uint8_t*>(px.data()); }
  // The whole picture as a record, its origin at (startX, startY).
  DenoiseImage Image(int startX = 0, int startY = 0) {
    DenoiseImage d;
    d.width = width;
    d.height = height;
    d.stride = stride;
    d.buffer = bytes();
    d.start_x = startX;
    d.start_y = startY;
    return d;
  }
};
