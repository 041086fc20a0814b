/*
 * Forwards 8-bit image resizing and mask erosion and dilation to the engutil calls. The four
 * resizes differ only in the primitive and the bytes per pixel they hand to ResizeWith, whose
 * status goes back unchanged. Erosion and dilation pass through Refused first, so a bad size
 * reaches neither DiskMask nor the primitives, and a non-zero result or a failed allocation
 * becomes -1. No state is kept between calls.
 */
#include "layer/geometry/DorvikIpp.h"

#include <cmath>
#include <new>
#include <vector>

#include "engutil/image/ImagePrimitiveCalls.h"

namespace Dorvik {
inline namespace VX_LAYER_NS {
namespace {

// An empty or negative region needs no test of its own: the size is at least 1, so it already
// exceeds such a width or height. Even sizes are refused because they have no centre element to
// anchor on.
bool Refused(const Ipp8u* pSrc, const Ipp8u* pDst, IppiSize roi, int maskSize) {
  return !pSrc || !pDst || maskSize <= 0 || maskSize % 2 != 1 || maskSize > roi.width || maskSize > roi.height;
}

// All ones but the corners: row i (and its mirror) loses
// e - floor(sqrt(i (2e - i))) bytes at each end, e = size / 2.
std::vector<Ipp8u> DiskMask(int size) {
  std::vector<Ipp8u> mask(static_cast<size_t>(size) * size, 1);
  const int e = size / 2;
  for (int i = 0; i <= e; ++i) {
    // For size 5, e is 2: row 0 cuts 2 bytes at each end, row 1 cuts 2 - floor(1.73) = 1 and row 2
    // cuts none, which leaves 1, 3, 5, 3 and 1 ones. The product is taken in double so that a
    // large size cannot overflow int.
    const int cut = e - static_cast<int>(std::sqrt(static_cast<double>(i) * (2 * e - i)));
    if (cut <= 0) continue;
    for (int row : {i, size - 1 - i})
      for (int k = 0; k < cut; ++k) {
        mask[static_cast<size_t>(row) * size + k] = 0;
        mask[static_cast<size_t>(row) * size + size - 1 - k] = 0;
      }
  }
  return mask;
}

}  // namespace

IppStatus ippiResize_8u_C1R(const Ipp8u* pSrc, IppiSize srcSize, int srcStep, IppiRect srcRect, Ipp8u* pDst,
                            int dstStep, IppiSize dstSize, double xFactor, double yFactor, int interpolation) {
  return engutil::ResizeWith(::ippiResizeSqrPixel_8u_C1R, 1, pSrc, srcSize, srcStep, srcRect, pDst, dstStep,
                             dstSize, xFactor, yFactor, interpolation);
}

IppStatus ippiResize_8u_C3R(const Ipp8u* pSrc, IppiSize srcSize, int srcStep, IppiRect srcRect, Ipp8u* pDst,
                            int dstStep, IppiSize dstSize, double xFactor, double yFactor, int interpolation) {
  return engutil::ResizeWith(::ippiResizeSqrPixel_8u_C3R, 3, pSrc, srcSize, srcStep, srcRect, pDst, dstStep,
                             dstSize, xFactor, yFactor, interpolation);
}

IppStatus ippiResize_8u_C4R(const Ipp8u* pSrc, IppiSize srcSize, int srcStep, IppiRect srcRect, Ipp8u* pDst,
                            int dstStep, IppiSize dstSize, double xFactor, double yFactor, int interpolation) {
  return engutil::ResizeWith(::ippiResizeSqrPixel_8u_C4R, 4, pSrc, srcSize, srcStep, srcRect, pDst, dstStep,
                             dstSize, xFactor, yFactor, interpolation);
}

IppStatus ippiResize_8u_AC4R(const Ipp8u* pSrc, IppiSize srcSize, int srcStep, IppiRect srcRect, Ipp8u* pDst,
                             int dstStep, IppiSize dstSize, double xFactor, double yFactor, int interpolation) {
  // The count stays 4 although the fourth channel is left alone, since each pixel still takes four
  // bytes.
  return engutil::ResizeWith(::ippiResizeSqrPixel_8u_AC4R, 4, pSrc, srcSize, srcStep, srcRect, pDst, dstStep,
                             dstSize, xFactor, yFactor, interpolation);
}

// A mask or morphology state that cannot be allocated is one more failure
// of the primitives: -1, nothing written.
int ippiSafeErode(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roi, int maskSize) {
  if (Refused(pSrc, pDst, roi, maskSize)) return -1;
  try {
    // The engutil qualifier is needed: unqualified, this call would find this very function and
    // recurse.
    return engutil::ippiSafeErode(pSrc, srcStep, pDst, dstStep, roi, maskSize) == 0 ? 0 : -1;
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

int ippiSafeDilate(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roi, int maskSize) {
  if (Refused(pSrc, pDst, roi, maskSize)) return -1;
  try {
    // Built inside the try block, so that a failed allocation of the mask also ends as -1.
    const std::vector<Ipp8u> disk = DiskMask(maskSize);
    const int anchor = (maskSize - 1) / 2;
    return engutil::ippiSafeDilate(pSrc, srcStep, pDst, dstStep, roi, disk.data(), IppiSize{maskSize, maskSize},
                                   IppiPoint{anchor, anchor}) == 0
               ? 0
               : -1;
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
