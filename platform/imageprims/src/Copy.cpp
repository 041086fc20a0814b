// Region copies, masked copies and the exclusive or of 8-bit images.
#include <cstdint>
#include <cstring>

#include "ImagePrimitives.h"

namespace {

IppStatus CheckRegion(const void* pSrc, int srcStep, const void* pDst, int dstStep, int64_t rowBytes,
                      IppiSize size) {
  if (!pSrc || !pDst) return ippStsNullPtrErr;
  if (size.width <= 0 || size.height <= 0) return ippStsSizeErr;
  if (srcStep < rowBytes || dstStep < rowBytes) return ippStsStepErr;
  return ippStsNoErr;
}

template <int Channels>
IppStatus Copy(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize size) {
  const int64_t rowBytes = int64_t(size.width) * Channels;
  const IppStatus status = CheckRegion(pSrc, srcStep, pDst, dstStep, rowBytes, size);
  if (status != ippStsNoErr) return status;
  for (int y = 0; y < size.height; ++y)
    std::memmove(pDst + int64_t(y) * dstStep, pSrc + int64_t(y) * srcStep, size_t(rowBytes));
  return ippStsNoErr;
}

template <int Channels>
IppStatus MaskedCopy(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize size, const Ipp8u* pMask,
                     int maskStep) {
  const IppStatus status = CheckRegion(pSrc, srcStep, pDst, dstStep, int64_t(size.width) * Channels, size);
  if (status != ippStsNoErr) return status;
  if (!pMask) return ippStsNullPtrErr;
  if (maskStep < size.width) return ippStsStepErr;
  for (int y = 0; y < size.height; ++y) {
    const Ipp8u* s = pSrc + int64_t(y) * srcStep;
    const Ipp8u* m = pMask + int64_t(y) * maskStep;
    Ipp8u* d = pDst + int64_t(y) * dstStep;
    for (int x = 0; x < size.width; ++x)
      if (m[x])
        for (int c = 0; c < Channels; ++c) d[x * Channels + c] = s[x * Channels + c];
  }
  return ippStsNoErr;
}

}  // namespace

extern "C" {

IppStatus ippiCopy_8u_C1R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize) {
  return Copy<1>(pSrc, srcStep, pDst, dstStep, roiSize);
}
IppStatus ippiCopy_8u_C3R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize) {
  return Copy<3>(pSrc, srcStep, pDst, dstStep, roiSize);
}
IppStatus ippiCopy_8u_C4R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize) {
  return Copy<4>(pSrc, srcStep, pDst, dstStep, roiSize);
}
IppStatus ippiCopy_8u_C1MR(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize,
                           const Ipp8u* pMask, int maskStep) {
  return MaskedCopy<1>(pSrc, srcStep, pDst, dstStep, roiSize, pMask, maskStep);
}
IppStatus ippiCopy_8u_C3MR(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize,
                           const Ipp8u* pMask, int maskStep) {
  return MaskedCopy<3>(pSrc, srcStep, pDst, dstStep, roiSize, pMask, maskStep);
}
IppStatus ippiCopy_8u_C4MR(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize,
                           const Ipp8u* pMask, int maskStep) {
  return MaskedCopy<4>(pSrc, srcStep, pDst, dstStep, roiSize, pMask, maskStep);
}

IppStatus ippiXor_8u_C1IR(const Ipp8u* pSrc, int srcStep, Ipp8u* pSrcDst, int srcDstStep, IppiSize roiSize) {
  const IppStatus status = CheckRegion(pSrc, srcStep, pSrcDst, srcDstStep, roiSize.width, roiSize);
  if (status != ippStsNoErr) return status;
  for (int y = 0; y < roiSize.height; ++y) {
    const Ipp8u* s = pSrc + int64_t(y) * srcStep;
    Ipp8u* d = pSrcDst + int64_t(y) * srcDstStep;
    for (int x = 0; x < roiSize.width; ++x) d[x] ^= s[x];
  }
  return ippStsNoErr;
}

}  // extern "C"
