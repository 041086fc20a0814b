// A padded level for the version-4 pyramid and level-fill tests: three
// planes and two masks in the fill's layout (border `pad`, rows
// align16(align16(w) + 2 pad) bytes, align16(h) + 2 pad rows).
#pragma once

#include <cstdint>
#include <vector>

namespace v4_pass_test {

inline int Align16(int v) { return (v + 15) & ~15; }

struct Level {
  int w, h, pad, stride;
  std::vector<uint8_t> plane[3], hole, allHole;
  Level(int width, int height, int border = 16)
      : w(width), h(height), pad(border), stride(Align16(Align16(width) + 2 * border)) {
    for (auto& p : plane) p.assign(Bytes(), 0);
    hole.assign(Bytes(), 0);
    allHole.assign(Bytes(), 0);
  }
  size_t Bytes() const { return size_t(Align16(h) + 2 * pad) * size_t(stride); }
  size_t At(int x, int y) const { return size_t((y + pad) * stride + x + pad); }
  uint8_t& Px(int c, int x, int y) { return plane[c][At(x, y)]; }
  uint8_t& Hole(int x, int y) { return hole[At(x, y)]; }
  std::vector<uint8_t*> Planes() { return {plane[0].data(), plane[1].data(), plane[2].data()}; }
  std::vector<uint8_t*> Inner() { return {&Px(0, 0, 0), &Px(1, 0, 0), &Px(2, 0, 0)}; }
  // Every pixel (border included) from f(c, x, y).
  template <typename F>
  void Paint(F&& f) {
    for (int c = 0; c < 3; ++c)
      for (int y = -pad; y < h + pad; ++y)
        for (int x = -pad; x < w + pad; ++x) Px(c, x, y) = uint8_t(f(c, x, y));
  }
  void Cut(int x0, int y0, int x1, int y1) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) Hole(x, y) = allHole[At(x, y)] = 255;
  }
};

}  // namespace v4_pass_test
