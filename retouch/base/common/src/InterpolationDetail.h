// Position arithmetic shared by the plain and the SSE4.1 samplers, so that
// the two forms agree on where they read.
#pragma once

#include <cstdint>

namespace vxinterp {

// Integer part toward zero and the 8-bit fraction; a negative fraction
// (positions between -1 and 0) counts as 0.
struct Split {
  int i;
  int f;
};

template <typename Coord>
inline Split SplitCoord(Coord v) {
  const int i = int(v);
  const Coord fraction = v - Coord(i);
  return {i, fraction > 0 ? int(fraction * 256) : 0};
}

// The outside test of the single-channel and two-sample forms; NaN is outside.
template <typename Coord>
inline bool Inside(Coord x, Coord y, int w, int h) {
  return x > Coord(-1) && x < Coord(w) && y > Coord(-1) && y < Coord(h);
}

// The cubic domain: integer parts within 1 .. size - 3.
template <typename Coord>
inline bool InCubicDomain(Coord x, Coord y, int w, int h) {
  return x >= Coord(1) && x < Coord(w - 2) && y >= Coord(1) && y < Coord(h - 2);
}

// Offsets of the four bilinear neighbours of (ix, iy), the right and lower
// ones clamped to the last column and row.
struct Quad {
  int64_t p00, dx, dy;
};

inline Quad QuadAt(int ix, int iy, int w, int h, int64_t step, int64_t stride) {
  return {int64_t(iy) * stride + int64_t(ix) * step, ix + 1 > w - 1 ? 0 : step,
          iy + 1 > h - 1 ? 0 : stride};
}

// The exact weighted sum of the four neighbours, scaled by 65536.
template <typename T>
inline int64_t BilinearSum(const T* p, const Quad& q, int fx, int fy) {
  const int64_t a = p[q.p00], b = p[q.p00 + q.dx], c = p[q.p00 + q.dy], d = p[q.p00 + q.dx + q.dy];
  return (a * (256 - fx) + b * fx) * (256 - fy) + (c * (256 - fx) + d * fx) * fy;
}

}  // namespace vxinterp
