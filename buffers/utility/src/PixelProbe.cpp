/*
 * Fills regions, scales a picture's alpha by a mask, and answers questions about pixels: the
 * bounds of the marked ones, the values around a point, and whether a point is opaque enough to be
 * hit. Fills and alpha scaling write in bands of rows that may run on several threads. The
 * searches for bounds share FindBounds, which takes the test for a marked pixel as a parameter and
 * runs on the calling thread. The region functions do not clip, so their callers must pass
 * rectangles that lie inside the views.
 */
#include "buffers/PixelProbe.h"

#include <algorithm>
#include <cstring>

#include "pixels/RowBands.h"

namespace vxbu {

// The value goes into every byte of a pixel, not into each sample: 1 makes a two-byte sample 257.
void FillBytes(const PixelView& view, int64_t x, int64_t y, int64_t cols, int64_t rows,
               uint8_t value) {
  if (cols <= 0 || rows <= 0) return;
  const size_t bytes = size_t(cols) * size_t(view.bpp);
  vxpx::ForEachRowBand(rows, int64_t(bytes), [&](int64_t r0, int64_t r1) {
    // Rows that are one run of memory take one fill a band.
    if (vxpx::RowsAreOneRun(view, y + r0, r1 - r0, cols)) {
      std::memset(view.Row(y + r0) + x * view.bpp, value, size_t(r1 - r0) * bytes);
      return;
    }
    for (int64_t r = r0; r < r1; ++r) std::memset(view.Row(y + r) + x * view.bpp, value, bytes);
  });
}

void FillColour(const PixelView& view, uint8_t blue, uint8_t green, uint8_t red, uint8_t alpha) {
  if (view.bpp != 4 || view.Empty()) return;
  const uint8_t pixel[4] = {blue, green, red, alpha};
  uint32_t v;
  // Copying the bytes keeps their order in memory as blue, green, red, alpha, while the loop below
  // writes each pixel as one 32-bit value.
  std::memcpy(&v, pixel, 4);
  vxpx::ForEachRowBand(view.height, view.width * 4, [&](int64_t y0, int64_t y1) {
    for (int64_t y = y0; y < y1; ++y) {
      uint8_t* row = view.Row(y);
      for (int64_t x = 0; x < view.width; ++x) std::memcpy(row + 4 * x, &v, 4);
    }
  });
}

namespace {

// Multiplies alpha by mask/255, or by (255 - mask)/255 when inverse, rounding down. Alpha 200
// under mask 128 becomes 100, and 99 when inverse. Colour channels stay as they are, so they are
// not rescaled to the new alpha.
template <typename Alpha>
void ScaleAlpha(const PixelView& picture, int64_t px, int64_t py, const PixelView& mask,
                int64_t mx, int64_t my, int64_t cols, int64_t rows, bool inverse) {
  constexpr int kAlphaOffset = 3 * sizeof(Alpha);
  vxpx::ForEachRowBand(rows, cols * picture.bpp, [&](int64_t r0, int64_t r1) {
    for (int64_t r = r0; r < r1; ++r) {
      uint8_t* p = picture.Row(py + r) + px * picture.bpp + kAlphaOffset;
      const uint8_t* m = mask.Row(my + r) + mx * mask.bpp;
      for (int64_t i = 0; i < cols; ++i, p += picture.bpp, m += mask.bpp) {
        // Only the first byte of a mask pixel counts, whatever its size.
        const uint32_t e = *m;
        Alpha a;
        std::memcpy(&a, p, sizeof a);
        if (inverse) {
          // A zero mask leaves alpha unchanged here. The product fits 32 bits even for two-byte
          // alpha: 65535 × 255 is about 16.7 million.
          if (e) a = Alpha(uint32_t(a) * (255 - e) / 255);
        } else if (a) {
          a = Alpha(uint32_t(a) * e / 255);
        }
        std::memcpy(p, &a, sizeof a);
      }
    }
  });
}

// Finds the smallest rectangle holding all marked pixels by scanning every row. Columns 3 to 7 in
// rows 2 to 4 give left 3, top 2, width 5 and height 3.
template <typename Marked>
bool FindBounds(const PixelView& v, Bounds& b, Marked marked) {
  // These starting values are inverted on purpose: if no pixel is marked, right stays below left,
  // and the test after the loop reports nothing found. That covers a view of zero size too.
  int64_t left = v.width, top = v.height, right = -1, bottom = -1;
  for (int64_t y = 0; y < v.height; ++y) {
    const uint8_t* row = v.Row(y);
    int64_t first = -1, last = -1;
    for (int64_t x = 0; x < v.width; ++x)
      if (marked(row + x * v.bpp)) {
        if (first < 0) first = x;
        last = x;
      }
    if (first < 0) continue;
    left = std::min(left, first);
    right = std::max(right, last);
    top = std::min(top, y);
    // Rows are visited from the top down, so the latest marked row is the lowest one and no
    // comparison is needed.
    bottom = y;
  }
  if (right < left || bottom < top) {
    // Clears the result so that the caller does not read bounds left from an earlier search.
    b = Bounds();
    return false;
  }
  b.left = left;
  b.top = top;
  b.width = right - left + 1;
  b.height = bottom - top + 1;
  return true;
}

}  // namespace

void ScaleAlphaByMask(const PixelView& picture, int64_t px, int64_t py, const PixelView& mask,
                      int64_t mx, int64_t my, int64_t cols, int64_t rows, bool inverse) {
  if (cols <= 0 || rows <= 0 || mask.bpp < 1) return;
  if (picture.bpp == 4) ScaleAlpha<uint8_t>(picture, px, py, mask, mx, my, cols, rows, inverse);
  if (picture.bpp == 8) ScaleAlpha<uint16_t>(picture, px, py, mask, mx, my, cols, rows, inverse);
}

bool MaskBounds(const PixelView& mask, Bounds& bounds) {
  if (mask.bpp < 1) return false;
  return FindBounds(mask, bounds, [](const uint8_t* p) { return *p != 0; });
}

// Each pixel's first 32 bits, also in a map of 8-byte pixels: reading the
// rows as 32-bit values one after another would take the first half of
// each row for the whole of it and give columns of half-pixels.
bool UVMapBounds(const PixelView& map, Bounds& bounds) {
  // The test reads four bytes from each pixel, which smaller pixels do not have.
  if (map.bpp < 4) return false;
  return FindBounds(map, bounds, [](const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    // All 32 bits set means an unmarked pixel; zero counts as marked, unlike in MaskBounds.
    return v != 0xFFFFFFFFu;
  });
}

// Lists the cells around (x, y) row by row from the top left. For n = 5, h is 2 and each axis runs
// from -2 to +2 about the centre.
std::vector<std::array<int, 4>> PixelGrid(const PixelView& view, int64_t x, int64_t y, int n) {
  std::vector<std::array<int, 4>> cells;
  if ((view.bpp != 4 && view.bpp != 8) || n <= 0) return cells;
  const bool wide = view.bpp == 8;
  // Positions off the picture still get a cell, full alpha with half-scale colour, so a cell's
  // place in the list always matches its place in the grid.
  const std::array<int, 4> outside = wide ? std::array<int, 4>{65535, 32768, 32768, 32768}
                                          : std::array<int, 4>{255, 128, 128, 128};
  const int h = n / 2;
  cells.reserve(size_t(n) * size_t(n));
  for (int64_t cy = y - h; cy <= y + h; ++cy)
    for (int64_t cx = x - h; cx <= x + h; ++cx) {
      if (cx < 0 || cy < 0 || cx >= view.width || cy >= view.height) {
        cells.push_back(outside);
        continue;
      }
      const uint8_t* p = view.Row(cy) + cx * view.bpp;
      int c[4];
      for (int k = 0; k < 4; ++k) {
        if (wide) {
          uint16_t v;
          std::memcpy(&v, p + 2 * k, 2);
          c[k] = v;
        } else {
          c[k] = p[k];
        }
      }
      // Memory holds alpha last, while a cell lists it first, followed by channels 2, 1 and 0.
      cells.push_back({c[3], c[2], c[1], c[0]});
    }
  return cells;
}

// A hit needs alpha above the half-way mark: 128 misses and 129 hits, or 0x8000 and 0x8001 in wide
// pixels. Points outside the view and pixel sizes other than 4 and 8 give no hit.
bool HitTestAlpha(const PixelView& view, int64_t x, int64_t y) {
  if (x < 0 || y < 0 || x >= view.width || y >= view.height || !view.HasPixels()) return false;
  const uint8_t* p = view.Row(y) + x * view.bpp;
  if (view.bpp == 8) {
    uint16_t a;
    std::memcpy(&a, p + 6, 2);
    return a > 0x8000;
  }
  if (view.bpp == 4) return p[3] > 128;
  return false;
}

}  // namespace vxbu
