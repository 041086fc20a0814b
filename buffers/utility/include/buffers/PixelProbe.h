// Fills, masks and probes over raw memory.
#pragma once

#include <array>
#include <vector>

#include "buffers/UtilityPixelView.h"

namespace vxbu {

// Sets every byte of `cols` × `rows` pixels from (x, y) to `value`; the
// caller has clipped the rectangle.
void FillBytes(const PixelView& view, int64_t x, int64_t y, int64_t cols, int64_t rows,
               uint8_t value);

// Every pixel of a 4-byte view becomes (blue, green, red, alpha).
void FillColour(const PixelView& view, uint8_t blue, uint8_t green, uint8_t red, uint8_t alpha);

// Scales the alpha of `cols` × `rows` picture pixels from (px, py) by the
// first byte E of the mask pixels from (mx, my): A × E / 255, or with
// `inverse` A × (255 - E) / 255, truncated. Without `inverse` a zero alpha
// is left alone, with it a zero mask value is. Pictures of 4 or 8 bytes per
// pixel only; others are left unchanged.
void ScaleAlphaByMask(const PixelView& picture, int64_t px, int64_t py, const PixelView& mask,
                      int64_t mx, int64_t my, int64_t cols, int64_t rows, bool inverse);

// The smallest rectangle holding every pixel that `marked` accepts;
// false when there is none.
struct Bounds {
  int64_t left = 0, top = 0, width = 0, height = 0;
};
// Pixels whose first byte is not 0.
bool MaskBounds(const PixelView& mask, Bounds& bounds);
// Pixels of a 4-byte-or-wider view whose first 32-bit value (little-endian)
// is not 0xFFFFFFFF.
bool UVMapBounds(const PixelView& map, Bounds& bounds);

// The n × n cells around (x, y), row by row from (x - n/2, y - n/2), as
// (alpha, red, green, blue); cells outside give half grey, opaque. 4- and
// 8-byte views only.
std::vector<std::array<int, 4>> PixelGrid(const PixelView& view, int64_t x, int64_t y, int n);

// True when (x, y) is inside and its alpha is above half (128 of 255,
// 32768 of 65535). 4- and 8-byte views only.
bool HitTestAlpha(const PixelView& view, int64_t x, int64_t y);

}  // namespace vxbu
