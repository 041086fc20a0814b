#include "platform/ImageRecords.h"
#include "PixelAccess.h"

#include "platform/FileReplacement.h"
#include "platform/PngJpeg.h"

namespace vximageio {

bool WritePNG(const Image& image, const std::string& path) {
  if (!IsSupportedLayout(image.layout)) return false;
  const PixelLayout& in = image.layout;
  PixelLayout out = in;
  out.bytesPerRow = in.width * (in.bitsPerPixel / 8);
  out.bitmapInfo = kAlphaLast;
  std::vector<uint8_t> pixels(uint64_t(out.bytesPerRow) * uint64_t(out.height));
  ConvertPixels(in, image.pixels.data(), out, pixels.data());
  std::vector<const uint8_t*> rows(size_t(out.height));
  for (int32_t y = 0; y < out.height; ++y) rows[size_t(y)] = pixels.data() + int64_t(y) * out.bytesPerRow;

  // Written whole: a failure or a kill leaves the old file as it was.
  vxfiles::FileReplacement file;
  if (file.Open(path) != vxfiles::Replaced::kDone) return false;
  const bool ok = vxpngjpeg::EncodePng(rows.data(), uint32_t(out.width), uint32_t(out.height),
                                       out.bitsPerComponent, -1, [&](const uint8_t* bytes, size_t n) {
                                         return file.Write(bytes, n);
                                       });
  return ok && file.Commit() == vxfiles::Replaced::kDone;
}

}  // namespace vximageio
