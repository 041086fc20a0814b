#include "selection/image/KeltoShare.h"

#include <algorithm>
#include <cstdint>

#include "platform/HostInfo.h"
#include "engutil/colour/ColorConverter.h"
#include "engutil/core/RecordChecks.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#endif

namespace VX_SELECTION_NS {

void ReadTSC(uint64_t& ticks) {
#if defined(__x86_64__) || defined(__i386__)
  unsigned a, b, c, d;
  __cpuid(0, a, b, c, d);  // serialises: earlier instructions retire first
  (void)a, (void)b, (void)c, (void)d;
  ticks = __rdtsc();
#else
  ticks = vxsys::AbsoluteTime();
#endif
}

using engutil::ColorConverter;
using engutil::QvSize;

namespace {

// The stride holds one row of the source, counted by its channel field and
// by its format (a channel count below the format's would let the
// converters read past the rows). 64-bit: width x channels x 2 can pass 2^31.
bool StrideHoldsRow(const KT_Image& src) {
  const int64_t pixelBytes = FormatPixelBytes(src.format);
  if (pixelBytes == 0) return false;
  const int64_t sampleBytes = src.format == 2 ? 2 : 1;
  const int64_t row = int64_t(src.width) * std::max<int64_t>(int64_t(src.channels) * sampleBytes, pixelBytes);
  return int64_t(src.stride) >= row;
}

bool UsableSource(const KT_Image& src) {
  return src.pixels && src.width > 0 && src.height > 0 && StrideHoldsRow(src);
}

const uint16_t* Samples16(const KT_Image& src) { return reinterpret_cast<const uint16_t*>(src.pixels); }

}  // namespace

QvImage* CreateAnalysisQvImage(const KT_Image& src) {
  const QvSize size{src.width, src.height};
  switch (src.format) {
    case 0: return engutil::qvCreateImageHeader(size, 8, 3);
    case 1:
    case 2: return engutil::qvCreateImage(size, 8, 3);
    default: return nullptr;
  }
}

bool InputKTImageToAnalysisQvImage(const KT_Image& src, QvImage* dst) {
  // A size of 0 or less is the bad input the engines refuse; an image of
  // another size or layout than the source's would be written past its rows.
  if (!dst || !UsableSource(src)) return false;
  if (dst->width != src.width || dst->height != src.height || dst->depth != 8 || dst->channels != 3) return false;
  if (src.format == 0) {
    // Pixels of the image's own would be lost under the caller's.
    if (dst->imageData && !dst->externalData) return false;
    return engutil::qvSetImageData(dst, src.pixels, src.stride) == 0;
  }
  // The converted pixels need pixels of the image's own: a header without
  // them, or one over someone else's, has none to write into.
  if (!dst->imageData || dst->externalData) return false;
  if (src.format == 1)
    ColorConverter::BGRA32ToBGR24(src.pixels, src.stride, dst->imageData, dst->rowStride, src.width, src.height);
  else
    ColorConverter::BGRA64ToBGR24(Samples16(src), src.stride, dst->imageData, dst->rowStride, src.width,
                                  src.height);
  return true;
}

bool InputKTImageTo8BitQvImage(const KT_Image& src, QvImage*& out, bool alphaPlane) {
  out = nullptr;
  if (!UsableSource(src)) return false;
  const QvSize size{src.width, src.height};
  if (src.format == 0 || src.format == 1) {
    QvImage* header = engutil::qvCreateImageHeader(size, 8, src.format == 0 ? 3 : 4);
    if (!header) return false;
    if (engutil::qvSetImageData(header, src.pixels, src.stride) != 0) {
      engutil::qvReleaseImageHeader(&header);
      return false;
    }
    out = header;
    return true;
  }
  QvImage* image = engutil::qvCreateImage(size, 8, alphaPlane ? 1 : 3);
  if (!image) return false;
  if (alphaPlane)
    ColorConverter::BGRA64ToAlpha8(Samples16(src), src.stride, image->imageData, image->rowStride, src.width,
                                   src.height);
  else
    ColorConverter::BGRA64ToBGR24(Samples16(src), src.stride, image->imageData, image->rowStride, src.width,
                                  src.height);
  out = image;
  return true;
}

int64_t FormatPixelBytes(int format) {
  switch (format) {
    case 0:
      return 3;
    case 1:
      return 4;
    case 2:
      return 8;
    default:
      return 0;
  }
}

bool PictureFits(int64_t width, int64_t height, uint64_t callerBytes, uint64_t ownBytes) {
  return engutil::WorkingSetFits(width, height, callerBytes + ownBytes);
}

}  // namespace VX_SELECTION_NS
