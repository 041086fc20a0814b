// Thin wrappers that run the image primitives on QvImage regions: they check
// the channel counts, turn the images' rois into pointer, stride and size
// arguments, pick the primitive for the channel count, and answer 0 for
// success and -1 for refusal. Unless a comment says the primitive's status
// is passed on, a wrapper answers 0 once its own checks pass, and a channel
// count that no branch serves then does nothing. All images hold 8-bit
// samples except where a form says otherwise; steps are bytes.
//
// A region's pixels start at imageData + roi.y * rowStride + roi.x * channels.
// qvSetImageROI stores rois unclamped, so a wrapper refuses (-1) a region it
// reads or writes that reaches past its image or has no pixels behind it,
// and a copy whose size comes from the source must fit in the destination
// from the destination region's origin. The resize and the rotation read
// the whole source image within its bounds and check only the destination.
#pragma once

#include "platform/ImagePrimitives.h"
#include "engutil/image/QvImage.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

// grey = 0.114 blue + 0.587 green + 0.299 red.
extern const float ipp_bgr_to_gray_coeff[3];
// The same weights for red, green, blue in channels 0, 1, 2.
extern const float ipp_rgb_to_gray_coeff[3];

// Whole images from imageData, at the source's width x height; -1 also when
// the destination is smaller than that. Pass on the primitive's status.
int ippiBGRToGray(const QvImage* src, QvImage* dst);
int ippiBGRAToGray(const QvImage* src, QvImage* dst);  // the fourth channel is ignored
int ippiRGBAToGray(const QvImage* src, QvImage* dst);  // red first; the fourth channel is ignored
// Regions of equal size. The grey value goes into every channel.
int ippiGrayToBGR(const QvImage* src, QvImage* dst);
int ippiGrayToBGRA(const QvImage* src, QvImage* dst);
// Three or four channels into two (Y0 Cb Y1 Cr) or three planes; regions of
// equal size, the chroma planes half as wide.
int ippiBGRToYCbCr422(const QvImage* src, QvImage* dst);
int ippiBGRToYCbCr422_P3(const QvImage* src, QvImage* y, QvImage* cb, QvImage* cr);
// Two channels into three, or four with alpha 255.
int ippiYCbCr422ToBGR(const QvImage* src, QvImage* dst);
// Equal channel counts, 3 or 4; the size is the destination region's, which
// the source region must cover.
int ippiRGBToHSV(const QvImage* src, QvImage* dst);
int ippiHSVToRGB(const QvImage* src, QvImage* dst);

// The source region scaled onto the destination region (its top-left pixel
// onto the destination's) with the factors of the two region sizes.
// `interpolation` is passed as given (1 nearest, 2 linear, 8 super-sampling).
// A four-channel destination keeps its fourth channel where the engine's
// settings say so (VariantSettings.h). 0, or -1 for differing channel
// counts, a destination region outside its image, or a resize that fails
// inside (its work buffer not had, a region it cannot map).
int ippiResize(const QvImage* src, QvImage* dst, int interpolation);
// The bilinear mode of these resizes, the one the smile detector and the
// smile shutter scale their faces and frames with.
inline constexpr int kResizeLinear = IPPI_INTER_LINEAR;
// The same on raw buffers: `srcRect` of a `srcSize` image onto a `dstSize`
// destination, with the factors given. Pass on the resize's status.
int ippiResize_8u_C1R(const Ipp8u* pSrc, IppiSize srcSize, int srcStep, IppiRect srcRect, Ipp8u* pDst,
                      int dstStep, IppiSize dstSize, double xFactor, double yFactor, int interpolation);
int ippiResize_8u_C3R(const Ipp8u* pSrc, IppiSize srcSize, int srcStep, IppiRect srcRect, Ipp8u* pDst,
                      int dstStep, IppiSize dstSize, double xFactor, double yFactor, int interpolation);
int ippiResize_8u_C4R(const Ipp8u* pSrc, IppiSize srcSize, int srcStep, IppiRect srcRect, Ipp8u* pDst,
                      int dstStep, IppiSize dstSize, double xFactor, double yFactor, int interpolation);
// The steps of those: `fn` (one of ippiResizeSqrPixel_8u_C1R, _C3R, _C4R,
// _AC4R) with a work buffer sized for `channels`, the region's top-left
// shifted onto the destination's origin; the resize's status unchanged.
using ResizeFn = IppStatus (*)(const Ipp8u*, IppiSize, int, IppiRect, Ipp8u*, int, IppiRect, double, double, double,
                               double, int, Ipp8u*);
IppStatus ResizeWith(ResizeFn fn, int channels, const Ipp8u* pSrc, IppiSize srcSize, int srcStep, IppiRect srcRect,
                     Ipp8u* pDst, int dstStep, IppiSize dstSize, double xFactor, double yFactor, int interpolation);

// The source region, at its own size, to the destination region's origin.
int ippiCopy(const QvImage* src, QvImage* dst);
// `rect` (inside both images) to the same place; the rois are ignored.
int ippiROICopy(const QvImage* src, QvImage* dst, const QvRect& rect);
// The record's block to the destination region's origin.
int ippiCopyROIInfo(const QvROIInfo& info, QvImage* dst);
// Source region pixels whose byte in the one-channel mask region (of the
// same size) is not zero, to the same offsets from the destination region's
// origin.
int ippiMaskCopy(const QvImage* src, const QvImage* mask, QvImage* dst);
int ippiMirrorI(QvImage* image, IppiAxis axis);
// The source region, flipped, to the destination region's origin.
int ippiMirror(const QvImage* src, QvImage* dst, IppiAxis axis);
// Linear interpolation; see the primitives for the map of angle and shifts.
int ippiRotate(const QvImage* src, QvImage* dst, double angle, double xShift, double yShift);
// The same turn about (centerX, centerY) of the source.
int ippiRotateCenter(const QvImage* src, QvImage* dst, double angle, double centerX, double centerY);
// The canvas that holds `rect` turned by `angle` about (centerX, centerY),
// and the shifts for ippiRotate that put the centre in the canvas's middle.
void ippiGetEnlargeRotateCenterInfo(QvSize& canvas, double& xShift, double& yShift, const QvRect& rect,
                                    double angle, double centerX, double centerY);
// The whole source warped onto the whole destination so that srcQuad lands
// on dstQuad (vertices top-left, top-right, bottom-right, bottom-left),
// linear interpolation; destination pixels outside dstQuad are left alone.
// -1 for a null image, unequal channel counts or other than 1, 3 or 4.
int ippiWarpBilinearQuad(const QvImage* src, const double srcQuad[4][2], QvImage* dst, const double dstQuad[4][2]);

// Histogram equalisation of a one-channel image in place, over its whole
// width x height (the roi is not read): value k becomes
// trunc(count(<= k) * (255 / (width * height)) + 0.5) in floats, and black
// stays black. 1, or 0 for a null image, another channel count or no
// pixels.
int ippiImageEqualization(QvImage* image);

// One-channel erosion and dilation with replicated borders, from the source
// into the destination region. The size forms use a size x size square
// anchored at ((size - 1) / 2, (size - 1) / 2); the 8-bit ones take odd sizes
// only, the float one any positive size up to the region's sides. 0 when the
// operation reports no error.
int ippiSafeErode(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roi, const Ipp8u* pMask,
                  IppiSize maskSize, IppiPoint anchor);
int ippiSafeErode(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roi, int size);
int ippiSafeDilate(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roi, const Ipp8u* pMask,
                   IppiSize maskSize, IppiPoint anchor);
int ippiSafeDilate(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roi, int size);
int ippiSafeDilate(const float* pSrc, int srcStep, float* pDst, int dstStep, IppiSize roi, int size);
int ippiSafeDilate(const float* pSrc, int srcStep, float* pDst, int dstStep, IppiSize roi, const Ipp8u* pMask,
                   IppiSize maskSize, IppiPoint anchor);

// The set pixels of a 0 / non-zero mask that lie on the image's frame or
// next to a 0: any of the eight neighbours for connectivity 4 (a 4-connected
// line), any of the four direct ones otherwise (an 8-connected line).
int ippiMaskToBoundary(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize size,
                       int connectivity);
// The whole images as one-channel (rois and channel counts not consulted).
int ippiMaskToBoundary(const QvImage* src, QvImage* dst, int connectivity);

// A new image of the two regions side by side or one above the other, with
// the same channel count; the part neither covers is not written. Null when
// refused. The caller releases it with qvReleaseImage.
QvImage* qvCreateHorizontalConcatenateImage(const QvImage* left, const QvImage* right);
QvImage* qvCreateVerticalConcatenateImage(const QvImage* upper, const QvImage* lower);

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
