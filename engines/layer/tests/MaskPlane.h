// A one-sample test mask that owns its samples, and the box blur's model:
// each output the rounded mean of the 2r + 1 samples around it (outside
// samples count 0, the divisor stays 2r + 1), summed directly, rows then
// columns.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "layer/include/DorvikTypes.h"

namespace maskplane {

using Dorvik::BufferData;
using Dorvik::COLOR_16BIT;
using Dorvik::COLOR_8BIT;

// A one-sample mask of T that owns its samples; `pad` extra samples a row.
template <class T>
struct Plane {
  int w, h, rowSamples;
  std::vector<T> v;
  BufferData data;
  Plane(int width, int height, T value = 0, int pad = 0)
      : w(width), h(height), rowSamples(width + pad), v(size_t(width + pad) * height, value) {
    data.pBuffer = reinterpret_cast<unsigned char*>(v.data());
    data.nWidth = w;
    data.nHeight = h;
    data.nStride = rowSamples * int(sizeof(T));
    data.nChannelNumber = 1;
    data.nColorDepth = sizeof(T) == 1 ? COLOR_8BIT : COLOR_16BIT;
    data.rectROI = {0, 0, w, h};
  }
  Plane(const Plane& o) : Plane(o.w, o.h, 0, o.rowSamples - o.w) { v = o.v; }
  Plane& operator=(const Plane& o) {
    w = o.w;
    h = o.h;
    rowSamples = o.rowSamples;
    v = o.v;
    data = o.data;
    data.pBuffer = reinterpret_cast<unsigned char*>(v.data());
    return *this;
  }
  T& at(int x, int y) { return v[size_t(y) * rowSamples + x]; }
  T at(int x, int y) const { return v[size_t(y) * rowSamples + x]; }
};

// Every sample random, the padding's too.
template <class T>
Plane<T> Random(int w, int h, uint32_t seed, int pad = 0) {
  Plane<T> p(w, h, 0, pad);
  std::mt19937 random(seed);
  for (T& s : p.v) s = T(random());
  return p;
}

// The model: each output the rounded mean of the 2r + 1 samples around it
// (outside samples 0), rows then columns, summed directly; `single` takes
// the single-precision product for the middle outputs.
template <class T>
void ModelLine(std::vector<int64_t>& line, int r, bool single) {
  const int L = int(line.size());
  const double k = 1.0 / (2 * r + 1);
  std::vector<int64_t> out(L);
  for (int x = 0; x < L; ++x) {
    int64_t S = 0;
    for (int j = x - r; j <= x + r; ++j)
      if (j >= 0 && j < L) S += line[j];
    const bool middle = x > r && x <= L - r - 1;
    if (single && middle)
      out[x] = int64_t(std::nearbyint(float(S) * float(k))) & (sizeof(T) == 1 ? 0xFF : 0xFFFF);
    else
      out[x] = int64_t(double(S) * k + 0.5);
  }
  line = out;
}

template <class T>
Plane<T> ModelBlur(const Plane<T>& in, int r) {
  Plane<T> out(in);
  std::vector<int64_t> line;
  for (int y = 0; y < in.h; ++y) {
    line.assign(in.w, 0);
    for (int x = 0; x < in.w; ++x) line[x] = in.at(x, y);
    ModelLine<T>(line, r, false);
    for (int x = 0; x < in.w; ++x) out.at(x, y) = T(line[x]);
  }
  for (int x = 0; x < in.w; ++x) {
    line.assign(in.h, 0);
    for (int y = 0; y < in.h; ++y) line[y] = out.at(x, y);
    ModelLine<T>(line, r, false);
    for (int y = 0; y < in.h; ++y) out.at(x, y) = T(line[y]);
  }
  return out;
}

}  // namespace maskplane
