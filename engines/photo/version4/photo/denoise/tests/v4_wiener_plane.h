// A test plane of the Wiener tests: width x height samples in rows of a
// stride a few samples wider, so that a write past the width shows.
#pragma once

#include <vector>

namespace photo {

template <typename T>
struct WienerTestPlane {
  int width, height, stride;
  std::vector<T> px;
  WienerTestPlane(int w, int h, T fill = T(0), int margin = 5)
      : width(w), height(h), stride(w + margin), px(size_t(stride) * h, fill) {}
  T& at(int x, int y) { return px[size_t(y) * stride + x]; }
  T at(int x, int y) const { return px[size_t(y) * stride + x]; }
  // Zero outside the plane.
  double read(int x, int y) const { return x < 0 || y < 0 || x >= width || y >= height ? 0.0 : double(at(x, y)); }
};

}  // namespace photo
