// Decoding the first image of a PNG or JPEG file, through the shared PNG and
// JPEG code over the file's bytes.
#include "platform/ImageRecords.h"

#include <algorithm>
#include <memory>

#include "platform/FileRead.h"
#include "platform/PngJpeg.h"

namespace vximageio {
namespace {

// An image has at most 2 GiB of pixels (IsSupportedLayout); damage after the
// image data fails the decode.
vxpngjpeg::DecodeLimits FileLimits() {
  vxpngjpeg::DecodeLimits limits;
  limits.maxSide = 1u << 20;
  limits.maxBytes = uint64_t(1) << 31;
  limits.readEnd = true;
  return limits;
}

ImageRef ImageOf(vxpngjpeg::RgbaImage& decoded, uint32_t bitmapInfo) {
  auto image = std::make_shared<Image>();
  PixelLayout& l = image->layout;
  l.width = int32_t(decoded.width);
  l.height = int32_t(decoded.height);
  l.bitsPerComponent = decoded.bitsPerComponent;
  l.bitsPerPixel = decoded.bitsPerComponent * 4;
  l.bytesPerRow = int32_t(decoded.RowBytes());
  l.bitmapInfo = bitmapInfo;
  if (!IsSupportedLayout(l)) return nullptr;
  image->pixels = std::move(decoded.pixels);
  return image;
}

ImageRef Decode(const std::vector<uint8_t>& bytes, const DrawnSize* drawnSize, PixelLayout* whole) {
  const vxpngjpeg::DecodeLimits limits = FileLimits();
  vxpngjpeg::RgbaImage decoded;
  uint32_t alpha = kAlphaNoneSkipLast;
  uint32_t width = 0, height = 0;  // the whole picture's, where the decode gave fewer pixels
  if (vxpngjpeg::IsPng(bytes.data(), bytes.size())) {
    if (!vxpngjpeg::DecodePng(bytes.data(), bytes.size(), limits, &decoded)) return nullptr;
    alpha = kAlphaLast;
  } else if (vxpngjpeg::IsJpeg(bytes.data(), bytes.size()) && drawnSize) {
    const vxpngjpeg::DrawnSize drawn = [drawnSize](uint32_t w, uint32_t h, uint32_t* dw, uint32_t* dh) {
      int32_t sw = int32_t(w), sh = int32_t(h);
      (*drawnSize)(int32_t(w), int32_t(h), &sw, &sh);
      *dw = uint32_t(std::max(sw, 0));
      *dh = uint32_t(std::max(sh, 0));
    };
    bool bgra = false;
    if (!vxpngjpeg::DecodeJpegForDrawing(bytes.data(), bytes.size(), limits, drawn, &decoded, &width, &height, &bgra))
      return nullptr;
    if (bgra) alpha = kAlphaPremultipliedFirst | kByteOrder32Little;
    else width = height = 0;
  } else if (vxpngjpeg::IsJpeg(bytes.data(), bytes.size())) {
    if (!vxpngjpeg::DecodeJpeg(bytes.data(), bytes.size(), limits, &decoded)) return nullptr;
  } else {
    return nullptr;
  }
  ImageRef image = ImageOf(decoded, alpha);
  if (!image) return nullptr;
  PixelLayout layout = image->layout;
  if (width) {
    // What the whole JPEG decodes to: R G B x rows of its own width.
    layout.width = int32_t(width);
    layout.height = int32_t(height);
    layout.bytesPerRow = int32_t(uint64_t(width) * 4);
    layout.bitmapInfo = kAlphaNoneSkipLast;
    if (!IsSupportedLayout(layout)) return nullptr;
  }
  if (whole) *whole = layout;
  return image;
}

}  // namespace

// A file larger than this holds more than an image of 2 GiB of pixels
// stored without compression.
bool ReadImageFile(const std::string& path, std::vector<uint8_t>* bytes) {
  return vxfiles::ReadRegularFile(path.c_str(), kMaxImageFileBytes, bytes);
}

ImageRef DecodeImageBytesForDrawing(const std::vector<uint8_t>& bytes, const DrawnSize& drawnSize,
                                    PixelLayout* whole) {
  return Decode(bytes, drawnSize ? &drawnSize : nullptr, whole);
}

ImageRef DecodeImageFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  return ReadImageFile(path, &bytes) ? Decode(bytes, nullptr, nullptr) : nullptr;
}

ImageRef DecodeImageFileForDrawing(const std::string& path, const DrawnSize& drawnSize, PixelLayout* whole) {
  std::vector<uint8_t> bytes;
  return ReadImageFile(path, &bytes) ? DecodeImageBytesForDrawing(bytes, drawnSize, whole) : nullptr;
}

}  // namespace vximageio
