#include "Png.h"

#include "platform/PngJpeg.h"

namespace vxclipboard {
namespace {

// Pictures above this many pixels per side, or this many bytes, are refused
// before any memory is taken for them.
constexpr uint32_t kMaxSide = 1u << 16;
constexpr uint64_t kMaxBytes = uint64_t(1) << 31;

}  // namespace

bool EncodePng(const Picture& p, std::vector<uint8_t>& png) {
  if (p.width <= 0 || p.height <= 0 || (p.bitsPerComponent != 8 && p.bitsPerComponent != 16) ||
      uint32_t(p.width) > kMaxSide || uint32_t(p.height) > kMaxSide ||
      int64_t(p.bytesPerRow) < int64_t(p.width) * p.bitsPerComponent / 2 ||
      uint64_t(p.pixels.size()) < uint64_t(p.height) * uint64_t(p.bytesPerRow))
    return false;
  std::vector<const uint8_t*> rows(size_t(p.height));
  for (int32_t y = 0; y < p.height; ++y)
    rows[size_t(y)] = p.pixels.data() + size_t(y) * size_t(p.bytesPerRow);
  png.clear();
  // Quick compression: the clipboard is for the next paste, not archiving.
  return vxpngjpeg::EncodePng(rows.data(), uint32_t(p.width), uint32_t(p.height),
                              p.bitsPerComponent, 1, [&](const uint8_t* bytes, size_t n) {
                                png.insert(png.end(), bytes, bytes + n);
                                return true;
                              });
}

bool DecodePng(const uint8_t* data, size_t size, Picture& picture) {
  vxpngjpeg::DecodeLimits limits;
  limits.maxSide = kMaxSide;
  limits.maxBytes = kMaxBytes;
  vxpngjpeg::RgbaImage image;
  if (!vxpngjpeg::DecodePng(data, size, limits, &image)) return false;
  picture.width = int32_t(image.width);
  picture.height = int32_t(image.height);
  picture.bitsPerComponent = image.bitsPerComponent;
  picture.bytesPerRow = int32_t(image.RowBytes());
  picture.pixels = std::move(image.pixels);
  return true;
}

}  // namespace vxclipboard
