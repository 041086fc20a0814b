// Decoded images and bitmap drawing contexts, in the role of the designed-for
// platform's image and 2D drawing services: decode the first image of a PNG
// or JPEG file, wrap pixel memory as an image, draw an image into a context,
// snapshot a context, and write an image as a PNG file.
//
// Pixels always have four components (red, green, blue and alpha or an
// unused slot) of 8 or 16 bits. `bitmapInfo` combines an alpha kind with a
// byte order:
//   kAlphaPremultipliedLast  R G B A, colour multiplied by alpha
//   kAlphaPremultipliedFirst A R G B, premultiplied
//   kAlphaLast / kAlphaFirst the same orders, straight (not premultiplied)
//   kAlphaNoneSkipLast / kAlphaNoneSkipFirst  R G B x / x R G B, opaque
//   kByteOrder32Little  (8-bit components only) the four bytes of each pixel
//                       in reverse memory order, so kAlphaPremultipliedFirst |
//                       kByteOrder32Little keeps B G R A in memory
// 16-bit components are host-order (little-endian) 16-bit values.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vximageio {

enum : uint32_t {
  kAlphaNone = 0,
  kAlphaPremultipliedLast = 1,
  kAlphaPremultipliedFirst = 2,
  kAlphaLast = 3,
  kAlphaFirst = 4,
  kAlphaNoneSkipLast = 5,
  kAlphaNoneSkipFirst = 6,
  kAlphaInfoMask = 0x1F,
  kByteOrderDefault = 0,
  kByteOrder32Little = 0x2000,
  kByteOrderMask = 0x7000,
};

// Layout shared by images and contexts. Sizes are in pixels and bytes.
struct PixelLayout {
  int32_t width = 0;
  int32_t height = 0;
  int32_t bitsPerComponent = 0;
  int32_t bitsPerPixel = 0;
  int32_t bytesPerRow = 0;
  uint32_t bitmapInfo = 0;
};

// True for the layouts described above with positive sizes whose rows hold
// at least `width` pixels and whose total size fits in memory limits.
bool IsSupportedLayout(const PixelLayout& layout);

struct Image {
  PixelLayout layout;
  std::vector<uint8_t> pixels;  // height × bytesPerRow bytes
};
using ImageRef = std::shared_ptr<const Image>;

struct BitmapContext {
  PixelLayout layout;
  std::vector<uint8_t> pixels;  // height × bytesPerRow bytes, zeroed at creation
};
using ContextRef = std::shared_ptr<BitmapContext>;

// The first image of a PNG or JPEG file, or null when the file is missing,
// is not a regular file, is larger than kMaxImageFileBytes, is of another
// kind or cannot be decoded. PNG images come as 8- or 16-bit
// kAlphaLast (straight alpha), JPEG images as 8-bit kAlphaNoneSkipLast.
ImageRef DecodeImageFile(const std::string& path);

// The size an image is to be drawn at, given its own.
using DrawnSize = std::function<void(int32_t width, int32_t height, int32_t* drawnWidth, int32_t* drawnHeight)>;
// The first image of the file for drawing at the size `drawnSize` gives;
// `whole` receives the layout DecodeImageFile would give it. A JPEG drawn
// smaller than its own size comes from libjpeg's scaled decoding, at the
// smallest of its scales (n/8) that still covers that size, as 8-bit
// kAlphaPremultipliedFirst | kByteOrder32Little (B G R A in memory, opaque);
// anything else as DecodeImageFile gives it. Null where DecodeImageFile
// gives null.
ImageRef DecodeImageFileForDrawing(const std::string& path, const DrawnSize& drawnSize, PixelLayout* whole);

// The two halves of DecodeImageFileForDrawing, for a caller that reads
// files side by side but decodes one at a time: the file's bytes (false as
// DecodeImageFile fails to read it), then their decode.
constexpr uint64_t kMaxImageFileBytes = uint64_t(1) << 32;
bool ReadImageFile(const std::string& path, std::vector<uint8_t>* bytes);
ImageRef DecodeImageBytesForDrawing(const std::vector<uint8_t>& bytes, const DrawnSize& drawnSize,
                                    PixelLayout* whole);

// An image over a copy of `layout.height × layout.bytesPerRow` bytes at
// `pixels`; null for a null pointer or an unsupported layout.
ImageRef CreateImage(const PixelLayout& layout, const void* pixels);

// A zeroed context with memory of its own; null when the layout is refused.
// Contexts take the premultiplied and skip kinds only, as drawing needs.
ContextRef CreateBitmapContext(int32_t width, int32_t height, int32_t bitsPerComponent,
                               int32_t bytesPerRow, uint32_t bitmapInfo);

// Draws `image` at (0, 0) in its own size, converting components and alpha
// (source over an empty context: the context takes the image's pixels).
void DrawImage(BitmapContext& context, const Image& image);

// A copy of the context's current content.
ImageRef CreateImageFromContext(const BitmapContext& context);

// Writes `image` as one 8- or 16-bit PNG at `path`: R G B A (straight alpha),
// or R G B for an image whose fourth component is unused (the skip kinds).
// False when the file cannot be created or written; a partial file is removed.
bool WritePNG(const Image& image, const std::string& path);

}  // namespace vximageio
