// The guided filter's steps in double precision, with the quantisation the
// filter's tables use (values and squares at the engine's scale, 10 or
// 1000 (settings::kHdrGuidedSourceScale), the slope at 1000,
// the offset at 10, each rounded half to even from single precision) and
// 64-bit window sums over windows clipped to the plane.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "photo/hdr/single/HdrSettings.h"

namespace guidedmodel {

// An inclusive summed table with a zero row and column in front.
struct Table {
  int w, h;
  std::vector<int64_t> t;
  Table(int w_, int h_) : w(w_), h(h_), t(size_t(w_ + 1) * (h_ + 1), 0) {}
  int64_t& at(int x, int y) { return t[size_t(y + 1) * (w + 1) + (x + 1)]; }
  void Integrate() {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) at(x, y) += at(x - 1, y) + at(x, y - 1) - at(x - 1, y - 1);
  }
  int64_t Window(int left, int top, int right, int bottom) {
    return at(right, bottom) - at(left - 1, bottom) - at(right, top - 1) + at(left - 1, top - 1);
  }
};

inline std::vector<double> Filter(const std::vector<float>& source, int width, int height, int stride, int r,
                                  float epsilon) {
  Table sum(width, height), squares(width, height), sumA(width, height), sumB(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const float v = source[size_t(y) * stride + x];
      constexpr float scale = photo::settings::kHdrGuidedSourceScale;
      sum.at(x, y) = std::llrint(scale * v);
      squares.at(x, y) = std::llrint((v * scale) * v);
    }
  sum.Integrate();
  squares.Integrate();
  struct Window {
    int l, t, r, b;
    double n;
  };
  const auto window = [&](int x, int y) {
    Window w{std::max(x - r, 0), std::max(y - r, 0), std::min(x + r, width - 1), std::min(y + r, height - 1), 0};
    w.n = double(w.r - w.l + 1) * (w.b - w.t + 1);
    return w;
  };
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const Window w = window(x, y);
      constexpr double scale = photo::settings::kHdrGuidedSourceScale;
      const double mean = double(sum.Window(w.l, w.t, w.r, w.b)) / w.n / scale;
      const double variance = std::max(double(squares.Window(w.l, w.t, w.r, w.b)) / w.n / scale - mean * mean, 0.0);
      const float a = float(variance / (epsilon + variance)), b = float((1.0 - a) * mean);
      sumA.at(x, y) = std::llrint(1000.0f * a);
      sumB.at(x, y) = std::llrint(10.0f * b);
    }
  sumA.Integrate();
  sumB.Integrate();
  std::vector<double> out(size_t(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const Window w = window(x, y);
      out[size_t(y) * width + x] = double(sumA.Window(w.l, w.t, w.r, w.b)) / w.n / 1000.0 * source[size_t(y) * stride + x] +
                                   double(sumB.Window(w.l, w.t, w.r, w.b)) / w.n / 10.0;
    }
  return out;
}

}  // namespace guidedmodel
