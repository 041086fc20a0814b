// PNG and JPEG over memory for the platform stand-ins: decoding to R G B A
// rows and PNG encoding, with libpng's and libjpeg's error jumps kept inside
// and size caps checked before any pixel memory is taken.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace vxpngjpeg {

// R G B A (or R G B and an opaque fourth byte, for JPEG), 8 or 16 bits per
// component, 16-bit components in host order, rows packed.
struct RgbaImage {
  uint32_t width = 0;
  uint32_t height = 0;
  int bitsPerComponent = 0;
  std::vector<uint8_t> pixels;
  uint64_t RowBytes() const { return uint64_t(width) * 4 * uint64_t(bitsPerComponent / 8); }
};

// What a decode accepts. `readEnd` also reads what follows the image data,
// so that damage there fails the decode.
struct DecodeLimits {
  uint32_t maxSide = 1u << 16;
  uint64_t maxBytes = uint64_t(1) << 31;
  bool readEnd = false;
};

bool IsPng(const uint8_t* data, size_t size);
bool IsJpeg(const uint8_t* data, size_t size);

// Any PNG: palette, grey and low depths expand to R G B A of 8 bits (16 for
// 16-bit files); a missing alpha becomes opaque. False for damaged data or
// an image beyond the limits.
bool DecodePng(const uint8_t* data, size_t size, const DecodeLimits& limits, RgbaImage* image);
// Any JPEG as 8-bit R G B with an opaque fourth byte.
bool DecodeJpeg(const uint8_t* data, size_t size, const DecodeLimits& limits, RgbaImage* image);

// The size an image is to be drawn at, given its own.
using DrawnSize = std::function<void(uint32_t width, uint32_t height, uint32_t* drawnWidth, uint32_t* drawnHeight)>;
// A JPEG for drawing at the size `drawnSize` gives. Drawn smaller than its
// own size (on either side), it is decoded by libjpeg's scaled decoding at
// the smallest of the scales n/8 (n from 1 to 8) that still covers that
// size, as 8-bit B G R with the fourth byte 0xFF, and `*bgra` is true;
// otherwise as DecodeJpeg gives it. `width` and `height` receive the JPEG's
// own size, which the limits apply to as they do in DecodeJpeg.
bool DecodeJpegForDrawing(const uint8_t* data, size_t size, const DecodeLimits& limits, const DrawnSize& drawnSize,
                          RgbaImage* image, uint32_t* width, uint32_t* height, bool* bgra);

// A JPEG decoded straight into the caller's memory as 8-bit blue, green,
// red pixels, rows top to bottom, each row padded to
// JpegBgrStride(width) bytes.
inline uint64_t JpegBgrStride(uint32_t width) { return (uint64_t(width) * 3 + 3) & ~uint64_t(3); }
// Gives memory for `height` rows of `stride` bytes; null when it cannot.
using JpegRowMemory = std::function<uint8_t*(uint32_t width, uint32_t height, uint64_t stride)>;
enum class JpegBgrResult {
  kDecoded,
  kUnreadable,     // not a JPEG, a damaged header, or sizes beyond the limits
  kOtherColour,    // four-channel (CMYK, YCCK) or unknown colour space
  kNoMemory,       // `memory` gave null; nothing was decoded
  kDecodeFailed,   // the pixels could not all be decoded (the rows are partly written)
};
// `width` and `height` receive the JPEG's size once its header was read.
JpegBgrResult DecodeJpegBgr(const uint8_t* data, size_t size, const DecodeLimits& limits,
                            const JpegRowMemory& memory, uint32_t* width, uint32_t* height);

// Receives the encoded bytes in order; false stops the encode.
using ByteSink = std::function<bool(const uint8_t* bytes, size_t count)>;

// `height` rows of `width` R G B A pixels of 8 or 16 bits as one PNG;
// `level` is zlib's compression level (-1 its default). False when libpng
// refuses or the sink fails.
bool EncodePng(const uint8_t* const* rows, uint32_t width, uint32_t height, int bitsPerComponent,
               int level, const ByteSink& sink);

// How a PNG is written besides its pixels' size and depth.
struct PngEncoding {
  bool alpha = true;      // rows of R G B A pixels, else R G B (a file without alpha)
  int level = -1;         // zlib's compression level, -1 its default
  bool upFilter = false;  // each row filtered against the one above, else libpng's choice
};
bool EncodePng(const uint8_t* const* rows, uint32_t width, uint32_t height, int bitsPerComponent,
               const PngEncoding& encoding, const ByteSink& sink);

// Row y of the picture, asked for once each from the top down and read
// before the next is asked for; null stops the encode.
using PngRowSource = std::function<const uint8_t*(uint32_t y)>;
// The same encode with rows made as they are written.
bool EncodePngRows(const PngRowSource& rows, uint32_t width, uint32_t height, int bitsPerComponent,
                   const PngEncoding& encoding, const ByteSink& sink);

}  // namespace vxpngjpeg
