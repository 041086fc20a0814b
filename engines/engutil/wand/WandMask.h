// The magic wand's work mask and its per-pixel rules, shared by the plain
// loops and by the row remainders of the vectorised ones, so that both give
// the same bytes. The mask has 16 columns on the left and one row on top
// outside the image: source pixel (x, y) is at column x + 16, row y + 1.
// The vector file is compiled for SSE4.1: the rules here have internal
// linkage, so that no copy made for that file can stand in for the plain one.
#pragma once

#include <cstddef>
#include <cstdlib>

#include "platform/VxResult.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {
namespace wand {

// A rectangle of source pixels (the layout of KT_Rect).
struct Block {
  int x, y, width, height;
};

// The SSE4.1 loops (MagicWand_SIMD.cpp), called only when the processor has
// SSE4.1; each works inside `block` of the work mask.
void ColourTestSimd(const unsigned char* pixels, ptrdiff_t rowStride, const unsigned char* seed, int t,
                    unsigned char* mask, int maskWidth, const Block& block);
void ExtractSimd(unsigned char* mask, int maskWidth, const Block& block);
void RingSimd(unsigned char* mask, int maskWidth, const Block& block);

// The 4-connected area of cells equal to the seed cell's value around
// source pixel seed (x, y) of the whole maskWidth x maskRows mask set to 1:
// S_OK, E_OUTOFMEMORY, or E_FAIL for a flood fill's error status.
HRESULT FloodFromSeed(unsigned char* mask, int maskWidth, int maskRows, int seedX, int seedY);

namespace {


// Byte of source pixel (x, y) in the work mask (see MagicWand.h).
inline unsigned char* MaskAt(unsigned char* mask, int maskWidth, int x, int y) {
  return mask + ptrdiff_t(y + 1) * maskWidth + 16 + x;
}

// 1 at tolerance 0, 256 at tolerance 1: a difference passes when below it.
inline int ToleranceBound(float fTolerance) { return int(255.0f * fTolerance) + 1; }

// Source pixels [x0, x1) of one row against the seed's B, G, R, A. A
// transparent seed takes exactly the transparent pixels; otherwise an opaque
// pixel passes when its three differences and their three pairwise
// differences all stay below t.
inline void ColourTestSpan(const unsigned char* srcRow, unsigned char* maskRow, int x0, int x1,
                           const unsigned char* seed, int t) {
  if (seed[3] == 0) {
    for (int x = x0; x < x1; ++x) maskRow[x] = srcRow[4 * x + 3] == 0 ? 255 : 0;
    return;
  }
  for (int x = x0; x < x1; ++x) {
    const unsigned char* p = srcRow + 4 * x;
    const int dB = p[0] - seed[0], dG = p[1] - seed[1], dR = p[2] - seed[2];
    const bool pass = p[3] != 0 && std::abs(dB) < t && std::abs(dG) < t && std::abs(dR) < t &&
                      std::abs(dG - dR) < t && std::abs(dR - dB) < t && std::abs(dB - dG) < t;
    maskRow[x] = pass ? 255 : 0;
  }
}

inline void ExtractSpan(unsigned char* maskRow, int x0, int x1) {
  for (int x = x0; x < x1; ++x) maskRow[x] = maskRow[x] == 1 ? 255 : 0;
}

// In band mode a band's first and last rows are ringed by its neighbours
// too, and it rings the rows just outside it, while the neighbour works
// there: those four rows are read and written with relaxed atomic bytes.
// The ring only turns 0 into 127, so any order gives the same bytes.
inline bool SharedRow(const Block& block, int y) { return y <= block.y || y >= block.y + block.height - 1; }

inline unsigned char LoadByte(const unsigned char* p, bool shared) {
  return shared ? __atomic_load_n(p, __ATOMIC_RELAXED) : *p;
}

inline void RingByte(unsigned char* p, bool shared) {
  if (shared)
    __atomic_fetch_or(p, static_cast<unsigned char>(127), __ATOMIC_RELAXED);
  else
    *p |= 127;
}

// The ring around every 255 of source rows [ra, rb) of the block: each of
// the eight neighbours is ORed with 127, border and neighbouring bands
// included.
inline void RingSourceRows(unsigned char* mask, int maskWidth, const Block& block, int ra, int rb) {
  for (int y = ra; y < rb; ++y) {
    const bool shared = SharedRow(block, y);
    const unsigned char* row = MaskAt(mask, maskWidth, 0, y);
    for (int x = block.x; x < block.x + block.width; ++x) {
      if (LoadByte(row + x, shared) != 255) continue;
      for (int r = y - 1; r <= y + 1; ++r) {
        const bool sharedR = SharedRow(block, r);
        unsigned char* q = MaskAt(mask, maskWidth, x - 1, r);
        for (int dx = 0; dx < 3; ++dx)
          if (r != y || dx != 1) RingByte(q + dx, sharedR);
      }
    }
  }
}

}  // namespace
}  // namespace wand
}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
