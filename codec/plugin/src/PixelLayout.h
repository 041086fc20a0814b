// Pixel layouts the codec reads and writes, and row conversion between them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pixels/PixelConvert.h"
#include "pixels/PixelView.h"

namespace vxcodec {

// Channels in memory order: 1 grey, 2 grey + alpha, 3 B G R, 4 B G R A.
// Samples are 1 or 2 bytes; 2-byte samples are native-endian.
using PixelLayout = vxpx::PixelFormat;

// The layout of a buffer's bytes per pixel; false for values other than
// 1, 3, 4, 6 and 8.
bool LayoutForBytesPerPixel(int bytesPerPixel, PixelLayout* layout);

// A block of pixels the codec writes or reads. Rows are `stride` bytes apart.
struct Frame {
  uint8_t* data = nullptr;
  ptrdiff_t stride = 0;
  int width = 0;
  int height = 0;
  PixelLayout layout;
  uint8_t* Row(int y) const { return data + static_cast<ptrdiff_t>(y) * stride; }
  vxpx::PixelView View() const {
    return vxpx::PixelView::Strided(data, width, height, layout.BytesPerPixel(), stride);
  }
};

// Converts `width` pixels. Grey from colour uses Rec. 601 weights; a missing
// alpha becomes opaque; 8 to 16 bits multiplies by 257, 16 to 8 rounds.
// When `swapRB` is set the colour source is R G B (A) instead of B G R (A).
void ConvertRow(const void* src, const PixelLayout& from, void* dst, const PixelLayout& to,
                int width, bool swapRB = false);

}  // namespace vxcodec
