// libFuzzer target of the encoders: decodes an input of any format, encodes
// what was decoded in a format and with settings picked from the input's
// last byte, and decodes the result again. The codec's own output must
// decode; anything else is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "ByteIO.h"
#include "CodecCore.h"
#include "Containers.h"

namespace {

// Keeps each run small: larger images are legal, only not worth fuzzing.
constexpr int64_t kFuzzMaxPixels = int64_t(1) << 20;

HRESULT Decode(vxcodec::ByteSpan bytes, int32_t format, int w, int h, int bpp,
               std::vector<uint8_t>* pixels) {
  pixels->assign(size_t(w) * size_t(h) * size_t(bpp), 0);
  tagDecodeParam request;
  request.nFormat = format;
  request.stBaseInfo.nWidth = w;
  request.stBaseInfo.nHeight = h;
  request.stBaseInfo.nBytesPerPixel = bpp;
  request.stBaseInfo.nStride = w * bpp;
  tagImageData target;
  target.pData = pixels->data();
  target.nSize = int64_t(pixels->size());
  return vxcodec::DecodeBytes(bytes, &request, &target, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const vxcodec::ByteSpan bytes{data, size};
  const int32_t format = vxcodec::DetectFormat(bytes);
  if (format == Vx_IMAGE_FORMAT_UNKNOWN || format == Vx_IMAGE_FORMAT_RAW) return 0;
  int32_t w = 0, h = 0;
  // The size the file states, read by a decode into nothing.
  {
    std::unique_ptr<vxcodec::ImageReader> reader;
    switch (format) {
      case Vx_IMAGE_FORMAT_JPEG: reader = vxcodec::MakeJpegReader(bytes); break;
      case Vx_IMAGE_FORMAT_PNG: reader = vxcodec::MakePngReader(bytes); break;
      case Vx_IMAGE_FORMAT_TIFF: reader = vxcodec::MakeTiffReader(bytes); break;
      default: reader = vxcodec::MakeBmpReader(bytes); break;
    }
    vxcodec::ImageHeader header;
    if (reader->ReadHeader(&header) != 0) return 0;
    w = header.width;
    h = header.height;
  }
  if (int64_t(w) * h > kFuzzMaxPixels) return 0;

  // Settings from the last byte, so that mutations explore them.
  const uint8_t pick = data[size - 1];
  static const int kLayouts[] = {1, 3, 4, 6, 8};
  static const int32_t kFormats[] = {Vx_IMAGE_FORMAT_JPEG, Vx_IMAGE_FORMAT_PNG,
                                     Vx_IMAGE_FORMAT_TIFF, Vx_IMAGE_FORMAT_BMP};
  const int decodedBpp = kLayouts[pick % 5];
  std::vector<uint8_t> pixels;
  if (Decode(bytes, format, w, h, decodedBpp, &pixels) != 0) return 0;

  tagImageData source;
  source.pData = pixels.data();
  source.nSize = int64_t(pixels.size());
  source.stBaseInfo.nWidth = w;
  source.stBaseInfo.nHeight = h;
  source.stBaseInfo.nBytesPerPixel = decodedBpp;
  source.stBaseInfo.nStride = w * decodedBpp;
  tagEncodeParam request;
  request.nFormat = kFormats[(pick / 5) % 4];
  request.nBytesPerPixel = (pick & 0x80) ? 0 : kLayouts[(pick / 3) % 5];
  request.nQuality = 1 + pick % 100;
  request.nTiffCompression = (pick / 7) % 3;
  request.nEncodeOption = 1 + (pick / 11) % 3;
  request.nOutputColorSpace = 1 + (pick / 13) % 4;
  request.nOrientation = 1 + (pick / 17) % 8;
  vxcodec::OutBuffer out;
  if (vxcodec::EncodeRecord(&source, &request, &out) != 0) return 0;

  const int outBpp = request.nBytesPerPixel ? request.nBytesPerPixel : decodedBpp;
  std::vector<uint8_t> again;
  const HRESULT result =
      Decode(vxcodec::ByteSpan{out.data(), out.size()}, 0, w, h, outBpp, &again);
  // JPEG keeps 8 bits per sample, so a 16-bit layout is written as 8-bit;
  // any layout must still decode.
  if (result != 0) std::abort();
  return 0;
}
