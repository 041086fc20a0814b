// A test plane of the Wiener tests: width x height samples in rows of a
// stride a few samples wider, so that a write past the width shows.
#pragma once

#include <algorithm>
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
  // Outside the plane, the sample mirrored about the edge (the edge sample
  // where the plane is narrower than the distance).
  double read(int x, int y) const { return double(at(Mirror(x, width), Mirror(y, height))); }
  static int Mirror(int i, int n) { return i < 0 ? std::min(-i, n - 1) : i >= n ? std::max(2 * (n - 1) - i, 0) : i; }
};

}  // namespace photo
