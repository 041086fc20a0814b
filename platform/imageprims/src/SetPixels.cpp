// Filling a region of three- or four-channel pixels, or the pixels of a
// mask, with one colour.
#include <cstdint>
#include <cstring>

#include "platform/ImagePrimitives.h"

namespace {

// Writes the first `kFilled` samples of each `kPixelBytes`-byte pixel whose
// mask byte is not zero (every pixel without a mask); with kFilled <
// kPixelBytes the remaining samples (the alpha of AC4) stay as they were.
template <int kPixelBytes, int kFilled>
IppStatus SetPixels(const Ipp8u* value, Ipp8u* pDst, int dstStep, IppiSize roiSize, const Ipp8u* pMask = nullptr,
                    int maskStep = 0) {
  if (!value || !pDst) return ippStsNullPtrErr;
  if (roiSize.width <= 0 || roiSize.height <= 0) return ippStsSizeErr;
  if (dstStep < int64_t(roiSize.width) * kPixelBytes) return ippStsStepErr;
  if (pMask && maskStep < roiSize.width) return ippStsStepErr;
  Ipp8u pixel[kFilled];
  std::memcpy(pixel, value, kFilled);
  for (int y = 0; y < roiSize.height; ++y) {
    Ipp8u* p = pDst + int64_t(y) * dstStep;
    const Ipp8u* m = pMask ? pMask + int64_t(y) * maskStep : nullptr;
    for (int x = 0; x < roiSize.width; ++x, p += kPixelBytes)
      if (!m || m[x]) std::memcpy(p, pixel, kFilled);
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

IppStatus ippiSet_8u_C3MR(const Ipp8u value[3], Ipp8u* pDst, int dstStep, IppiSize roiSize, const Ipp8u* pMask,
                          int maskStep) {
  if (!pMask) return ippStsNullPtrErr;
  return SetPixels<3, 3>(value, pDst, dstStep, roiSize, pMask, maskStep);
}

}  // extern "C"
