// Reads and writes single pixels of any supported layout as premultiplied
// RGBA in [0, 1]. Private to the image stand-in.
#pragma once

#include "platform/ImageRecords.h"

namespace vximageio {

struct Rgba {
  double r, g, b, a;
};

class PixelAccess {
 public:
  explicit PixelAccess(const PixelLayout& layout);
  Rgba Read(const uint8_t* rows, int32_t x, int32_t y) const;
  void Write(uint8_t* rows, int32_t x, int32_t y, const Rgba& value) const;
  // Where component c (0 R, 1 G, 2 B, 3 A) lies within a pixel, in
  // components.
  int Slot(int c) const { return slot_[c]; }

 private:
  double Component(const uint8_t* pixel, int c) const;
  void SetComponent(uint8_t* pixel, int c, double v) const;

  PixelLayout layout_;
  int slot_[4];  // memory slot of R, G, B, A within a pixel
  bool wide_;
  bool premultiplied_;
  bool opaque_;
  double max_;
};

// Converts the overlapping area of two supported layouts. Between 8-bit
// layouts the bytes come from tables of what ConvertPixelsEach gives.
void ConvertPixels(const PixelLayout& from, const uint8_t* src, const PixelLayout& to, uint8_t* dst);
// The same, every pixel through Read and Write.
void ConvertPixelsEach(const PixelLayout& from, const uint8_t* src, const PixelLayout& to, uint8_t* dst);

}  // namespace vximageio
