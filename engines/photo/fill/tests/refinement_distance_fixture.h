// A small padded level for the refinement's distance and cost tests: three
// planes and two masks (hole, reference) with a border of kPad pixels, the
// plane and map strides kept distinct (w + 24 and w + 32), and a block at
// every pixel.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "photo/fill/MultiScaleRefinement.h"

namespace refinement_test {

constexpr int kW = 40, kH = 40, kPad = 8, kPS = 64, kMS = 72;

struct Level {
  int W, H, PS, MS;
  std::vector<uint8_t> plane[3];
  std::vector<uint8_t> hole, ref, all;
  photo::MultiScaleRefinement r;

  explicit Level(int w = kW, int h = kH)
      : W(w), H(h), PS(w + 24), MS(w + 32), hole(size_t((h + 2 * kPad) * MS), 255),
        ref(size_t((h + 2 * kPad) * MS), 255), all(size_t(h * w), 255) {
    for (auto& p : plane) p.assign(size_t((h + 2 * kPad) * PS), 0);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) Hole(x, y) = Ref(x, y) = 0;
  }
  ~Level() { r.m_BlockSet.ReleaseBlockSet(); }

  uint8_t& Px(int c, int x, int y) { return plane[c][size_t((y + kPad) * PS + x + kPad)]; }
  uint8_t& Hole(int x, int y) { return hole[size_t((y + kPad) * MS + x + kPad)]; }
  uint8_t& Ref(int x, int y) { return ref[size_t((y + kPad) * MS + x + kPad)]; }
  uint8_t* Origin(int c) { return &Px(c, 0, 0); }

  // Binds the refinement to the level: its masks, sizes and a block set
  // with a block at every pixel.
  void Bind() {
    uint8_t* planes[3] = {Origin(0), Origin(1), Origin(2)};
    r.m_BlockSet.ReleaseBlockSet();
    r.m_BlockSet.CreateBlockSet(planes, W, H, PS, all.data(), W);
    r.m_nWidth = W, r.m_nHeight = H, r.m_nStride = MS;
    r.m_pMask = &Hole(0, 0);
    r.m_pReferenceMask = &Ref(0, 0);
  }
  photo::Block* At(int x, int y) { return r.m_BlockSet.GetBlock(x, y); }

  // Plane pointers at the top-left pixel of the patch of (x, y).
  struct Patch {
    uint8_t* p[3];
  };
  Patch PatchOf(int x, int y) { return Patch{{&Px(0, x - 8, y - 8), &Px(1, x - 8, y - 8), &Px(2, x - 8, y - 8)}}; }
  const uint8_t* HoleAt(int x, int y) { return &Hole(x - 8, y - 8); }
  const uint8_t* RefAt(int x, int y) { return &Ref(x - 8, y - 8); }

  // Random texture over the whole padded planes.
  void Noise(std::mt19937& rng, int spread) {
    std::uniform_int_distribution<int> d(0, spread);
    for (int c = 0; c < 3; ++c)
      for (int y = -kPad; y < H + kPad; ++y)
        for (int x = -kPad; x < W + kPad; ++x) Px(c, x, y) = uint8_t((x * 5 + y * 3 + c * 70 + d(rng)) & 255);
  }
  // Copies the patch of (sx, sy) over the patch of (x, y).
  void CopyPatch(int sx, int sy, int x, int y) {
    for (int c = 0; c < 3; ++c)
      for (int j = -8; j < 8; ++j)
        for (int i = -8; i < 8; ++i) Px(c, x + i, y + j) = Px(c, sx + i, sy + j);
  }
  // Fills the patch of (x, y) of plane c with `value`, or with rows
  // alternating 0 and `value`.
  void FillPatch(int c, int x, int y, int value, bool stripes = false) {
    for (int j = -8; j < 8; ++j)
      for (int i = -8; i < 8; ++i) Px(c, x + i, y + j) = uint8_t(stripes && (j & 1) ? 0 : value);
  }
};

}  // namespace refinement_test
