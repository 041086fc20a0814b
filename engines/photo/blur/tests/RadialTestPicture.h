// Pictures of the radial blur tests: four 16-bit channels a pixel, packed
// rows, with whole and chunked records; a Get's tile with a buffer of its
// own.
#pragma once

#include <cstdint>
#include <vector>

#include "photo/include/IBlur.h"
#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

struct Picture {
  Picture(int32_t w, int32_t h, uint16_t c = 0, uint16_t a = 65535) : width(w), height(h), px(size_t(w) * h * 4) {
    for (size_t i = 0; i < px.size(); i += 4) px[i] = px[i + 1] = px[i + 2] = c, px[i + 3] = a;
    for (int32_t y = 0; y < h; ++y) rows.push_back(reinterpret_cast<uint8_t*>(&px[size_t(y) * w * 4]));
  }
  uint16_t* at(int32_t x, int32_t y) { return &px[(size_t(y) * width + x) * 4]; }
  RadialBlurImage Whole() { return {width, height, width * 8, 0, rows[0], 0, 0, width, height}; }
  RadialBlurImageChunk Chunk() { return {width, height, width * 8, 0, rows.data(), 0, 0, width, height}; }
  int32_t width, height;
  std::vector<uint16_t> px;
  std::vector<uint8_t*> rows;
};

// A channel value that looks like noise: neighbouring pixels differ
// widely, so a band read from the wrong rows shows.
inline uint16_t HashSample(int32_t x, int32_t y, int ch) {
  return uint16_t((uint32_t(x) * 7919u + uint32_t(y) * 104729u + uint32_t(ch) * 31337u) * 2654435761u >> 16);
}

// A Get of the rectangle [x0, x1) x [y0, y1) of a picture of the given size
// into a buffer of its own.
struct Tile {
  Tile(int32_t w, int32_t h, int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint16_t fill = 0x1234)
      : pic(int32_t(x1 - x0), int32_t(y1 - y0), fill, fill), record{w, h, pic.width * 8, 0, pic.rows[0], x0, y0, x1, y1} {}
  Picture pic;
  RadialBlurImage record;
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
