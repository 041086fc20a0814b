// Mirroring: the shared pixel set's, behind the primitives' call shape.
#include <cstdint>

#include "ImagePrimitives.h"
#include "buffers/PixelGeometry.h"

namespace {

IppStatus MirrorImage(const void* pSrc, int srcStep, void* pDst, int dstStep, IppiSize size,
                      IppiAxis flip, int bytesPerPixel) {
  if (!pSrc || !pDst) return ippStsNullPtrErr;
  if (size.width <= 0 || size.height <= 0) return ippStsSizeErr;
  const int64_t rowBytes = int64_t(size.width) * bytesPerPixel;
  if (srcStep < rowBytes || dstStep < rowBytes) return ippStsStepErr;
  int state;
  switch (flip) {
    case ippAxsHorizontal: state = 2; break;
    case ippAxsVertical: state = 1; break;
    case ippAxsBoth: state = 3; break;
    default: return ippStsBadArgErr;
  }
  const auto src = vxpx::PixelView::Strided(const_cast<void*>(pSrc), size.width, size.height,
                                            bytesPerPixel, srcStep);
  const auto dst = vxpx::PixelView::Strided(pDst, size.width, size.height, bytesPerPixel, dstStep);
  return vxpx::MirrorPixels(src, dst, state) ? ippStsNoErr : ippStsBadArgErr;
}

}  // namespace

extern "C" {

IppStatus ippiMirror_8u_C1R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep,
                            IppiSize roiSize, IppiAxis flip) {
  return MirrorImage(pSrc, srcStep, pDst, dstStep, roiSize, flip, 1);
}
IppStatus ippiMirror_8u_C3R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep,
                            IppiSize roiSize, IppiAxis flip) {
  return MirrorImage(pSrc, srcStep, pDst, dstStep, roiSize, flip, 3);
}
IppStatus ippiMirror_8u_C4R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep,
                            IppiSize roiSize, IppiAxis flip) {
  return MirrorImage(pSrc, srcStep, pDst, dstStep, roiSize, flip, 4);
}
IppStatus ippiMirror_16u_C1R(const Ipp16u* pSrc, int srcStep, Ipp16u* pDst, int dstStep,
                             IppiSize roiSize, IppiAxis flip) {
  return MirrorImage(pSrc, srcStep, pDst, dstStep, roiSize, flip, 2);
}
IppStatus ippiMirror_16u_C3R(const Ipp16u* pSrc, int srcStep, Ipp16u* pDst, int dstStep,
                             IppiSize roiSize, IppiAxis flip) {
  return MirrorImage(pSrc, srcStep, pDst, dstStep, roiSize, flip, 6);
}
IppStatus ippiMirror_16u_C4R(const Ipp16u* pSrc, int srcStep, Ipp16u* pDst, int dstStep,
                             IppiSize roiSize, IppiAxis flip) {
  return MirrorImage(pSrc, srcStep, pDst, dstStep, roiSize, flip, 8);
}

}  // extern "C"
