// Pixel-layout conversion, written once for every deliverable: one kernel
// template over sample type and channel count, instantiated into a table,
// with the rules in which deliverables differ (how 8 bits widen to 16, how
// 16 narrow to 8, how colour folds to grey, where a grey source goes in a
// target with alpha) as a parameter.
#pragma once

#include <cstdint>

#include "pixels/PixelView.h"

namespace vxpx {

// Channels in memory order: 1 grey, 2 grey + alpha, 3 B G R, 4 B G R A, of
// 1- or 2-byte samples (native-endian). `grey12` marks a 2-byte grey that
// holds 12 bits (grey of 8 bits × 16).
struct PixelFormat {
  int channels = 3;
  int sampleBytes = 1;
  bool grey12 = false;
  int BytesPerPixel() const { return channels * sampleBytes; }
  bool operator==(const PixelFormat& o) const {
    return channels == o.channels && sampleBytes == o.sampleBytes && grey12 == o.grey12;
  }
  bool operator!=(const PixelFormat& o) const { return !(*this == o); }
};

enum class ConvertRules {
  // The image buffers': 8 to 16 bits as v × 256, 16 to 8 the high byte;
  // colour to grey takes the first channel (blue); a grey source fills the
  // alpha of a target that has one (colour 0).
  kBuffers,
  // The codec's: 8 to 16 bits as v × 257, 16 to 8 rounded; colour to grey by
  // Rec. 601 weights; a grey source fills all three colours.
  kCodec,
};
// In both, a target alpha with no source alpha is opaque, and equal formats
// copy.

// Converts `n` pixels. With `swapRB` a colour source is R G B (A) in place of
// B G R (A).
using RowConverter = void (*)(const uint8_t* src, uint8_t* dst, int64_t n, bool swapRB);

// The converter between two formats under `rules`; null for a format of
// another shape.
RowConverter FindRowConverter(ConvertRules rules, const PixelFormat& from, const PixelFormat& to);

namespace detail {
// The plain kernel alone, without the faster forms the converters above
// take where they can: what the tests hold those forms to.
RowConverter FindPlainRowConverter(ConvertRules rules, const PixelFormat& from,
                                   const PixelFormat& to);
}  // namespace detail

// The buffers' formats by bytes per pixel: 1 grey, 2 grey of 12 bits in 16,
// 3 and 4 B G R (A) of 8 bits, 6 and 8 the same of 16. False for another size.
bool BufferFormat(int bytesPerPixel, PixelFormat* format);

// Converts every pixel of `src` into `dst` (same width and height) between
// buffer formats by the buffers' rules, in row bands. False, writing
// nothing, for another pixel size or differing dimensions.
bool ConvertPixels(const PixelView& src, const PixelView& dst);

}  // namespace vxpx
