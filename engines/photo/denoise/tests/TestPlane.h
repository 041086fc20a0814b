// A plane of the denoise tests: width x height samples of T, rows `stride`
// samples apart.
#pragma once

#include <cstddef>
#include <vector>

template <class T>
struct TestPlane {
  int width, height, stride;
  std::vector<T> px;
  TestPlane(int w, int h, int rowStride, T fill)
      : width(w), height(h), stride(rowStride), px(size_t(rowStride) * size_t(h), fill) {}
  T& at(int x, int y) { return px[size_t(y) * stride + x]; }
  T at(int x, int y) const { return px[size_t(y) * stride + x]; }
  T* data() { return px.data(); }
};
