// A view of pixel memory that the buffer kernels work on: rows of `width`
// pixels of `bpp` bytes, found through a row table when there is one and at
// `stride`-byte steps from `data` otherwise. Views never own memory.
//
// Pixel layouts by bytes per pixel: 1 grey or mask; 2 grey of 16 bits;
// 3 B G R and 4 B G R A of 8 bits; 6 and 8 the same of 16 bits, low byte
// first.
#pragma once

#include <cstdint>

namespace vxbu {

struct PixelView {
  uint8_t* data = nullptr;
  uint8_t* const* rows = nullptr;  // one entry per row; overrides data/stride
  int64_t width = 0;
  int64_t height = 0;
  int64_t stride = 0;  // bytes between row starts when there is no row table
  int bpp = 0;

  uint8_t* Row(int64_t y) const { return rows ? rows[y] : data + y * stride; }
  bool Empty() const { return width <= 0 || height <= 0; }
  bool HasPixels() const { return rows || data; }

  // Rows packed one after another, as in one-block buffers.
  static PixelView Packed(void* pData, int64_t w, int64_t h, int bytesPerPixel) {
    PixelView v;
    v.data = static_cast<uint8_t*>(pData);
    v.width = w;
    v.height = h;
    v.stride = w * bytesPerPixel;
    v.bpp = bytesPerPixel;
    return v;
  }
};

// 1, 2, 3, 4, 6 or 8.
inline bool IsPixelSize(int bpp) {
  return bpp == 1 || bpp == 2 || bpp == 3 || bpp == 4 || bpp == 6 || bpp == 8;
}

}  // namespace vxbu
