// A 16-bit four-sample picture of one colour for the red-eye tests.
#pragma once

#include <vector>

#include "definitions/BufferDescriptors.h"

// Owns the samples and a buffer descriptor that points into them, so a change made through either
// shows in both.
struct RedEyePicture {
  // The vector is filled with a, and Set writes only the three colours, so alpha stays a.
  RedEyePicture(int w, int h, PIXEL b, PIXEL g, PIXEL r, PIXEL a = 777) : samples(static_cast<size_t>(w) * h * 4, a) {
    buffer.pBuffer = samples.data();
    buffer.nWidth = w;
    buffer.nHeight = h;
    buffer.nStride = w * 4;
    buffer.nColorDepth = 16;
    buffer.nChannelBoundary = 65535;
    buffer.nChannelNumber = 4;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) Set(x, y, b, g, r);
  }
  // The copied descriptor still points at o's samples, so it is aimed at this picture's own.
  RedEyePicture(const RedEyePicture& o) : samples(o.samples), buffer(o.buffer) { buffer.pBuffer = samples.data(); }
  RedEyePicture& operator=(const RedEyePicture&) = delete;
  void Set(int x, int y, PIXEL b, PIXEL g, PIXEL r) {
    PIXEL* p = &samples[(static_cast<size_t>(y) * buffer.nWidth + x) * 4];
    p[0] = b;
    p[1] = g;
    p[2] = r;
  }
  const PIXEL* At(int x, int y) const { return &samples[(static_cast<size_t>(y) * buffer.nWidth + x) * 4]; }

  std::vector<PIXEL> samples;
  tagPixelBuffer buffer;
};
