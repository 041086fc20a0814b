#include "platform/ImageRecords.h"
#include "PixelAccess.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/FileReplacement.h"
#include "platform/PngJpeg.h"

namespace vximageio {

namespace {

// The file's compression: zlib's fastest level, each row filtered against the
// one above. On photos and video frames this writes files within a few
// percent of libpng's default (level 6, a filter chosen per row) in a small
// part of its time.
constexpr int kLevel = 1;

// About this many pixels are made ready for the encoder at a time (256 KB
// of 8-bit R G B A rows), so that a strip is large enough for the
// conversion's tables yet stays in cache.
constexpr int64_t kStripPixels = 65536;

// The R G B components of an image without alpha, packed; components of
// `N` bytes.
template <int N>
void PackColour(const PixelLayout& in, const uint8_t* src, const PixelAccess& access, uint8_t* dst,
                int64_t dstRowBytes) {
  const int r = access.Slot(0) * N, g = access.Slot(1) * N, b = access.Slot(2) * N;
  for (int32_t y = 0; y < in.height; ++y) {
    const uint8_t* from = src + int64_t(y) * in.bytesPerRow;
    uint8_t* to = dst + int64_t(y) * dstRowBytes;
    for (int32_t x = 0; x < in.width; ++x, from += 4 * N, to += 3 * N) {
      std::memcpy(to, from + r, N);
      std::memcpy(to + N, from + g, N);
      std::memcpy(to + 2 * N, from + b, N);
    }
  }
}

}  // namespace

bool WritePNG(const Image& image, const std::string& path) {
  if (!IsSupportedLayout(image.layout)) return false;
  const PixelLayout& in = image.layout;
  const uint32_t alpha = in.bitmapInfo & kAlphaInfoMask;
  vxpngjpeg::PngEncoding encoding;
  // An image whose fourth component is unused is written without alpha.
  encoding.alpha = alpha != kAlphaNoneSkipLast && alpha != kAlphaNoneSkipFirst;
  encoding.level = kLevel;
  encoding.upFilter = true;
  const int64_t bytes = in.bitsPerComponent / 8;
  const int64_t rowBytes = int64_t(in.width) * bytes * (encoding.alpha ? 4 : 3);
  // The file's rows made a strip at a time as the encoder takes them, into
  // memory that stays in cache (not a second copy of the whole picture).
  const int64_t stripRows = std::min<int64_t>(in.height, std::max<int64_t>(1, kStripPixels / in.width));
  std::vector<uint8_t> strip(uint64_t(rowBytes) * uint64_t(stripRows));
  const PixelAccess access(in);
  auto rowAt = [&](uint32_t y) -> const uint8_t* {
    const int64_t k = int64_t(y) % stripRows;
    if (k == 0) {
      PixelLayout part = in;
      part.height = int32_t(std::min<int64_t>(stripRows, in.height - int64_t(y)));
      const uint8_t* from = image.pixels.data() + int64_t(y) * in.bytesPerRow;
      if (encoding.alpha) {
        PixelLayout out = part;
        out.bytesPerRow = int32_t(rowBytes);
        out.bitmapInfo = kAlphaLast;
        ConvertPixels(part, from, out, strip.data());
      } else if (bytes == 1) {
        PackColour<1>(part, from, access, strip.data(), rowBytes);
      } else {
        PackColour<2>(part, from, access, strip.data(), rowBytes);
      }
    }
    return strip.data() + k * rowBytes;
  };

  // Written whole: a failure or a kill leaves the old file as it was.
  vxfiles::FileReplacement file;
  if (file.Open(path) != vxfiles::Replaced::kDone) return false;
  const bool ok = vxpngjpeg::EncodePngRows(rowAt, uint32_t(in.width), uint32_t(in.height), in.bitsPerComponent,
                                           encoding, [&](const uint8_t* bytes, size_t n) {
                                             return file.Write(bytes, n);
                                           });
  return ok && file.Commit() == vxfiles::Replaced::kDone;
}

}  // namespace vximageio
