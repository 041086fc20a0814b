// Decoding the first image of a PNG or JPEG file, through the shared PNG and
// JPEG code over the file's bytes.
#include "platform/ImageRecords.h"

#include <cstdio>
#include <memory>

#include "platform/PngJpeg.h"

namespace vximageio {
namespace {

struct FileCloser {
  void operator()(FILE* f) const { fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Every byte of the file, or false when it cannot be read.
bool ReadAll(const std::string& path, std::vector<uint8_t>* bytes) {
  File file(fopen(path.c_str(), "rb"));
  if (!file) return false;
  uint8_t chunk[1 << 16];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, file.get())) > 0)
    bytes->insert(bytes->end(), chunk, chunk + got);
  return !ferror(file.get());
}

}  // namespace

ImageRef DecodeImageFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (!ReadAll(path, &bytes)) return nullptr;
  // An image holds at most 2 GiB of pixels (IsSupportedLayout); damage after
  // the image data fails the decode.
  vxpngjpeg::DecodeLimits limits;
  limits.maxSide = 1u << 20;
  limits.maxBytes = uint64_t(1) << 31;
  limits.readEnd = true;
  vxpngjpeg::RgbaImage decoded;
  uint32_t alpha;
  if (vxpngjpeg::IsPng(bytes.data(), bytes.size())) {
    if (!vxpngjpeg::DecodePng(bytes.data(), bytes.size(), limits, &decoded)) return nullptr;
    alpha = kAlphaLast;
  } else if (vxpngjpeg::IsJpeg(bytes.data(), bytes.size())) {
    if (!vxpngjpeg::DecodeJpeg(bytes.data(), bytes.size(), limits, &decoded)) return nullptr;
    alpha = kAlphaNoneSkipLast;
  } else {
    return nullptr;
  }
  auto image = std::make_shared<Image>();
  PixelLayout& l = image->layout;
  l.width = int32_t(decoded.width);
  l.height = int32_t(decoded.height);
  l.bitsPerComponent = decoded.bitsPerComponent;
  l.bitsPerPixel = decoded.bitsPerComponent * 4;
  l.bytesPerRow = int32_t(decoded.RowBytes());
  l.bitmapInfo = alpha;
  if (!IsSupportedLayout(l)) return nullptr;
  image->pixels = std::move(decoded.pixels);
  return image;
}

}  // namespace vximageio
