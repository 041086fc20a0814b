// A 16-bit BGRA test image for the picked-colour passes, its rows padded by
// `pad` pixels, and a pixel set from hue, saturation and value.
#pragma once

#include <vector>

#include "definitions/BufferDescriptors.h"
#include "imaging/common/FastHSV.h"

struct Buf {
  int w, h, stride;
  std::vector<PIXEL> px;
  Buf(int width, int height, int pad = 0)
      : w(width), h(height), stride((width + pad) * 4), px(static_cast<size_t>(stride) * height, 0) {}
  PIXEL* at(int x, int y) { return px.data() + static_cast<size_t>(y) * stride + 4 * static_cast<size_t>(x); }
  tagPixelBuffer View() {
    tagPixelBuffer b;
    b.pBuffer = px.data();
    b.nWidth = w, b.nHeight = h, b.nStride = stride, b.nChannelNumber = 4;
    b.nChannelBoundary = 65535;
    return b;
  }
};

inline void SetHSV(PIXEL* p, uint32_t h, uint32_t s, uint32_t v) {
  PIXEL r, g, b;
  FastHSVtoRGB48(h, s, v, r, g, b);
  p[0] = b, p[1] = g, p[2] = r, p[3] = 65535;
}
