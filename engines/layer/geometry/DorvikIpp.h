// Thin wrappers over the image primitives beside the interpolator: resizing
// of 8-bit images with 1, 3 or 4 channels (AC4: the fourth left alone), and
// erosion and dilation of 8-bit masks that never read outside the region.
#pragma once

#include "platform/ImagePrimitives.h"

namespace Dorvik {
inline namespace VX_LAYER_NS {

// `srcRect` of a `srcSize` image scaled by the factors onto the origin of a
// `dstSize` destination; the resize's own status (0 for success).
IppStatus ippiResize_8u_C1R(const Ipp8u* pSrc, IppiSize srcSize, int srcStep, IppiRect srcRect, Ipp8u* pDst,
                            int dstStep, IppiSize dstSize, double xFactor, double yFactor, int interpolation);
IppStatus ippiResize_8u_C3R(const Ipp8u* pSrc, IppiSize srcSize, int srcStep, IppiRect srcRect, Ipp8u* pDst,
                            int dstStep, IppiSize dstSize, double xFactor, double yFactor, int interpolation);
IppStatus ippiResize_8u_C4R(const Ipp8u* pSrc, IppiSize srcSize, int srcStep, IppiRect srcRect, Ipp8u* pDst,
                            int dstStep, IppiSize dstSize, double xFactor, double yFactor, int interpolation);
IppStatus ippiResize_8u_AC4R(const Ipp8u* pSrc, IppiSize srcSize, int srcStep, IppiRect srcRect, Ipp8u* pDst,
                             int dstStep, IppiSize dstSize, double xFactor, double yFactor, int interpolation);

// Erosion by the size x size square, dilation by the disk of that size,
// borders replicated. -1, the destination untouched, for a null pointer, a
// size that is not positive and odd or that exceeds the region's width or
// height; -1 for any error of the primitives; 0 otherwise.
int ippiSafeErode(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roi, int maskSize);
int ippiSafeDilate(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roi, int maskSize);

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
