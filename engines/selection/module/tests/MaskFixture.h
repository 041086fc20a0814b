// A 1-byte mask of the native tests, with its select data.
#pragma once

#include <vector>

#include "SelectData.h"

struct TestMask {
  int w, h;
  std::vector<unsigned char> bytes;
  TestMask(int width, int height, unsigned char fill = 0) : w(width), h(height), bytes(size_t(width) * height, fill) {}
  TestMask(int width, int height, unsigned char (*value)(int, int)) : TestMask(width, height) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) at(x, y) = value(x, y);
  }
  // The returned data points into `bytes` without owning it, so the mask must outlive it and
  // `bytes` must not be resized meanwhile.
  selkit::tagSelectData Data() {
    selkit::tagSelectData d;
    selkit::m_fnImageBufferToSelectData(w, h, 1, false, d);
    d.pBuffer = bytes.data();
    return d;
  }
  // No bounds check: x equal to w lands on the next row's first pixel.
  unsigned char& at(int x, int y) { return bytes[size_t(y) * w + x]; }
};
