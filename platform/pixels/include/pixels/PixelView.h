// The one view of pixel memory every deliverable's pixel work runs on: rows
// of `width` pixels of `bpp` bytes, found through a row table when there is
// one and at `stride`-byte steps from `data` otherwise. Views never own
// memory; each image type of the tree (buffers, codec frames, platform
// images, primitive pointers with a step) turns itself into one.
//
// Pixel layouts by bytes per pixel: 1 grey or mask; 2 grey of 16 bits;
// 3 B G R and 4 B G R A of 8 bits; 6 and 8 the same of 16 bits, low byte
// first.
#pragma once

#include <cstdint>

namespace vxpx {

struct PixelView {
  uint8_t* data = nullptr;
  uint8_t* const* rows = nullptr;  // one entry per row; overrides data/stride
  int64_t width = 0;
  int64_t height = 0;
  int64_t stride = 0;     // bytes between row starts when there is no row table
  int64_t rowOffset = 0;  // bytes from a row-table entry to the view's first pixel
  int bpp = 0;

  uint8_t* Row(int64_t y) const { return rows ? rows[y] + rowOffset : data + y * stride; }
  bool Empty() const { return width <= 0 || height <= 0; }
  bool HasPixels() const { return rows || data; }
  int64_t RowBytes() const { return width * bpp; }
  // The same memory as `other`, row for row (a region moved within it must
  // not be split over threads).
  bool SameMemory(const PixelView& other) const {
    return rows ? rows == other.rows : (!other.rows && data == other.data);
  }

  // The `w` × `h` pixels from (x, y); the caller has checked that they lie
  // inside.
  PixelView Sub(int64_t x, int64_t y, int64_t w, int64_t h) const {
    PixelView v = *this;
    if (rows) {
      v.rows = rows + y;
      v.rowOffset = rowOffset + x * bpp;
    } else if (data) {
      v.data = data + y * stride + x * bpp;
    }
    v.width = w;
    v.height = h;
    return v;
  }

  // Rows `stride` bytes apart.
  static PixelView Strided(void* pData, int64_t w, int64_t h, int bytesPerPixel, int64_t stride) {
    PixelView v;
    v.data = static_cast<uint8_t*>(pData);
    v.width = w;
    v.height = h;
    v.stride = stride;
    v.bpp = bytesPerPixel;
    return v;
  }
  // Rows packed one after another, as in one-block buffers.
  static PixelView Packed(void* pData, int64_t w, int64_t h, int bytesPerPixel) {
    return Strided(pData, w, h, bytesPerPixel, w * bytesPerPixel);
  }
};

// True when `count` rows of `v` from row y0, `cols` pixels each, follow one
// another without a gap, so that they are one run of memory: packed rows
// without a row table, or a row table whose entries step by exactly a row.
inline bool RowsAreOneRun(const PixelView& v, int64_t y0, int64_t count, int64_t cols) {
  const uintptr_t bytes = uintptr_t(cols * v.bpp);
  if (!v.rows) return v.data && v.stride == cols * v.bpp;
  for (int64_t i = 1; i < count; ++i)
    if (uintptr_t(v.rows[y0 + i]) - uintptr_t(v.rows[y0 + i - 1]) != bytes) return false;
  return true;
}

// 1, 2, 3, 4, 6 or 8.
inline bool IsPixelSize(int bpp) {
  return bpp == 1 || bpp == 2 || bpp == 3 || bpp == 4 || bpp == 6 || bpp == 8;
}

}  // namespace vxpx
