// Filling a region of three- or four-channel pixels with one colour.
#include <cstdint>
#include <cstring>

#include "ImagePrimitives.h"

namespace {

// Writes the first `kFilled` samples of each `kPixelBytes`-byte pixel; with
// kFilled < kPixelBytes the remaining samples (the alpha of AC4) stay as
// they were.
template <int kPixelBytes, int kFilled>
IppStatus SetPixels(const Ipp8u* value, Ipp8u* pDst, int dstStep, IppiSize roiSize) {
  if (!value || !pDst) return ippStsNullPtrErr;
  if (roiSize.width <= 0 || roiSize.height <= 0) return ippStsSizeErr;
  if (dstStep < int64_t(roiSize.width) * kPixelBytes) return ippStsStepErr;
  Ipp8u pixel[kFilled];
  std::memcpy(pixel, value, kFilled);
  for (int y = 0; y < roiSize.height; ++y) {
    Ipp8u* p = pDst + int64_t(y) * dstStep;
    for (int x = 0; x < roiSize.width; ++x, p += kPixelBytes) std::memcpy(p, pixel, kFilled);
  }
  return ippStsNoErr;
}

}  // namespace

extern "C" {

IppStatus ippiSet_8u_C3R(const Ipp8u value[3], Ipp8u* pDst, int dstStep, IppiSize roiSize) {
  return SetPixels<3, 3>(value, pDst, dstStep, roiSize);
}

IppStatus ippiSet_8u_AC4R(const Ipp8u value[3], Ipp8u* pDst, int dstStep, IppiSize roiSize) {
  return SetPixels<4, 3>(value, pDst, dstStep, roiSize);
}

}  // extern "C"
