// The grab-cut quality picture: a textured disc on a textured background
// with its true mask, the brush's stroke maps over it, and the overlap of a
// result with the mask. Shared by the run tests and the benchmark.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "GrabcutFixture.h"

namespace grabcuttest {

// A W x H stroke map: `fill` everywhere, `value` inside circles.
struct Strokes {
  Strokes(int w, int h) : width(w), bytes(size_t(w) * size_t(h), 3) {}
  void Disc(int cx, int cy, int r, unsigned char v) {
    for (int y = 0; y < int(bytes.size()) / width; ++y)
      for (int x = 0; x < width; ++x)
        if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) bytes[size_t(y) * size_t(width) + size_t(x)] = v;
  }
  kelto::StrokeMap View() const { return kelto::StrokeMap{bytes.data(), width, false}; }
  int width;
  std::vector<unsigned char> bytes;
};

// A textured disc on a textured background whose colour ranges overlap a
// little (or of one colour), with a dark outline when `outline`, the disc's
// mask beside it.
struct DiscPicture {
  DiscPicture(int w, int h, bool sameColour, bool outline, int texture = 18)
      : image(w, h, Bgr{0, 0, 0}), mask(size_t(w) * h) {
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> noise(-texture, texture);
    const int cx = w / 2, cy = h / 2, r = h / 3;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const double d = std::hypot(x - cx, y - cy);
        const bool inside = d <= r;
        mask[size_t(y) * w + x] = inside;
        int b = 70, g = 150, rr = 80;  // background
        if (inside && !sameColour) b = 160, g = 70, rr = 150;
        if (outline && std::fabs(d - r) < 1.5) b = g = rr = 20;
        auto ch = [&](int v) { return (unsigned char)std::min(std::max(v + noise(rng), 0), 255); };
        image.Set(x, y, Bgr{ch(b), ch(g), ch(rr)});
      }
  }
  Image image;
  std::vector<unsigned char> mask;
};

// Intersection over union of the 255 pixels of `result` and the mask.
inline double IoU(const std::vector<unsigned char>& result, const std::vector<unsigned char>& mask) {
  size_t both = 0, either = 0;
  for (size_t i = 0; i < mask.size(); ++i) {
    const bool a = result[i] == 255, b = mask[i] != 0;
    both += a && b;
    either += a || b;
  }
  return either ? double(both) / double(either) : 0.0;
}

}  // namespace grabcuttest
