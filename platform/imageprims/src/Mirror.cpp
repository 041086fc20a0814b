// Mirroring: the shared pixel set's, behind the primitives' call shape.
#include <cstdint>

#include "platform/ImagePrimitives.h"
#include "pixels/PixelGeometry.h"

namespace {

// Checks pointers, size and steps, turns the flip axis into a mirror state and lets MirrorPixels
// work on two strided views of the caller's memory. The exported functions come from two macros:
// one binds a sample type and a pixel size in bytes, the other calls such a function with one
// image as both source and destination.
IppStatus MirrorImage(const void* pSrc, int srcStep, void* pDst, int dstStep, IppiSize size,
                      IppiAxis flip, int bytesPerPixel) {
  if (!pSrc || !pDst) return ippStsNullPtrErr;
  if (size.width <= 0 || size.height <= 0) return ippStsSizeErr;
  // Formed in 64 bits, since a width of 2^29 at 8 bytes is already 2^32. It is positive here, so
  // the step test also refuses zero and negative steps.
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

// One entry point per sample type and channel count.
#define VX_MIRROR_ENTRY(Name, Sample, BytesPerPixel)                                       \
  IppStatus Name(const Sample* pSrc, int srcStep, Sample* pDst, int dstStep,             \
                 IppiSize roiSize, IppiAxis flip) {                                      \
    return MirrorImage(pSrc, srcStep, pDst, dstStep, roiSize, flip, BytesPerPixel);       \
  }

extern "C" {

// The last argument is channels times bytes per sample: three 16-bit channels give 6. MirrorImage
// sees untyped pointers and cannot check it.
VX_MIRROR_ENTRY(ippiMirror_8u_C1R, Ipp8u, 1)
VX_MIRROR_ENTRY(ippiMirror_8u_C3R, Ipp8u, 3)
VX_MIRROR_ENTRY(ippiMirror_8u_C4R, Ipp8u, 4)
VX_MIRROR_ENTRY(ippiMirror_16u_C1R, Ipp16u, 2)
VX_MIRROR_ENTRY(ippiMirror_16u_C3R, Ipp16u, 6)
VX_MIRROR_ENTRY(ippiMirror_16u_C4R, Ipp16u, 8)

}  // extern "C"

// In place: the same image as source and destination.
#define VX_MIRROR_IN_PLACE_ENTRY(Name, Whole)                                     \
  IppStatus Name(Ipp8u* pSrcDst, int srcDstStep, IppiSize roiSize, IppiAxis flip) { \
    return Whole(pSrcDst, srcDstStep, pSrcDst, srcDstStep, roiSize, flip);          \
  }

extern "C" {

// MirrorPixels gets two views of the same rows here, so it must keep supporting that.
VX_MIRROR_IN_PLACE_ENTRY(ippiMirror_8u_C1IR, ippiMirror_8u_C1R)
VX_MIRROR_IN_PLACE_ENTRY(ippiMirror_8u_C3IR, ippiMirror_8u_C3R)
VX_MIRROR_IN_PLACE_ENTRY(ippiMirror_8u_C4IR, ippiMirror_8u_C4R)

}  // extern "C"
