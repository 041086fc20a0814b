// libFuzzer target for one decoder (VX_FUZZ_FORMAT): header, full decode in
// a layout picked from the input's size, and a reduced decode.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "CodecCore.h"
#include "Containers.h"

namespace {

// Keeps each run small: larger images are legal, only not worth fuzzing.
constexpr int64_t kFuzzMaxPixels = int64_t(1) << 22;

std::unique_ptr<vxcodec::ImageReader> Reader(vxcodec::ByteSpan bytes) {
  // The format is fixed when the target is built, so each build exercises one reader; values
  // without a case fall to the raw reader with default settings.
  switch (VX_FUZZ_FORMAT) {
    case Vx_IMAGE_FORMAT_JPEG: return vxcodec::MakeJpegReader(bytes);
    case Vx_IMAGE_FORMAT_PNG: return vxcodec::MakePngReader(bytes);
    case Vx_IMAGE_FORMAT_TIFF: return vxcodec::MakeTiffReader(bytes);
    case Vx_IMAGE_FORMAT_BMP: return vxcodec::MakeBmpReader(bytes);
    default: return vxcodec::MakeRawReader(bytes, vxcodec::RawSettings());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const vxcodec::ByteSpan bytes{data, size};
  vxcodec::ImageHeader header;
  if (Reader(bytes)->ReadHeader(&header) != 0) return 0;
  // Widening before the multiplication keeps the product of two 32-bit sides from overflowing
  // ahead of the comparison.
  if (int64_t(header.width) * header.height > kFuzzMaxPixels) return 0;
  static const int kLayouts[] = {1, 3, 4, 6, 8};
  // An input of 1002 bytes gives 1002 % 5 = 2, hence 4 bytes per pixel.
  const int bpp = kLayouts[size % 5];
  for (bool reduced : {false, true}) {
    // Halves round up, so a side of 5 becomes 3 and a side of 1 stays 1 instead of vanishing.
    const int w = reduced ? (header.width + 1) / 2 : header.width;
    const int h = reduced ? (header.height + 1) / 2 : header.height;
    std::vector<uint8_t> pixels(size_t(w) * size_t(h) * size_t(bpp));
    tagDecodeParam request;
    request.nFormat = VX_FUZZ_FORMAT;
    request.bResize = reduced;
    request.stBaseInfo.nWidth = w;
    request.stBaseInfo.nHeight = h;
    request.stBaseInfo.nBytesPerPixel = bpp;
    request.stBaseInfo.nStride = w * bpp;
    // The record embeds three curve tables of 4096 doubles, about 98 KB, so it is kept off the
    // stack.
    auto target = std::make_unique<tagImageData>();
    target->pData = pixels.data();
    target->nSize = int64_t(pixels.size());
    // The result is ignored because a rejected input is a normal outcome here.
    vxcodec::DecodeBytes(bytes, &request, target.get(), nullptr);
  }
  return 0;
}
