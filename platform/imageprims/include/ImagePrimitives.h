// Image and signal primitives used across the system. One library serves
// every deliverable; the call shapes are the ones the callers were written for.
//
// Geometry conventions: sizes and rectangles count pixels, steps count bytes
// between the starts of two rows, and every image is addressed from its
// first pixel. Channels are interleaved (C1, C3, C4) or held in separate
// planes (P4: an array of four plane pointers sharing one step).
#pragma once

#include <cstdint>

extern "C" {

typedef int IppStatus;
// Errors are negative, warnings positive.
enum {
  ippStsNoErr = 0,
  ippStsNoOperation = 1,       // warning: nothing to do (no pixel in reach)
  ippStsBadArgErr = -5,
  ippStsSizeErr = -6,
  ippStsNullPtrErr = -8,
  ippStsStepErr = -14,
  ippStsInterpolationErr = -22,
  ippStsRectErr = -25,
};

typedef uint8_t Ipp8u;
typedef uint16_t Ipp16u;

typedef struct {
  int width;
  int height;
} IppiSize;

typedef struct {
  int x;
  int y;
  int width;
  int height;
} IppiRect;

typedef struct {
  int x;
  int y;
} IppiPoint;

// Mirror axes: horizontal exchanges top and bottom, vertical left and right.
typedef enum { ippAxsHorizontal = 0, ippAxsVertical = 1, ippAxsBoth = 2 } IppiAxis;

// Interpolation modes of the rotation; IPPI_SMOOTH_EDGE may be or-ed in.
enum {
  IPPI_INTER_NN = 1,
  IPPI_INTER_LINEAR = 2,
  IPPI_INTER_CUBIC = 4,
  IPPI_SMOOTH_EDGE = (int)0x80000000,
};

// Chooses the best code path for this processor. Dispatch here happens per
// call, inside OpenCV and the compiler's own multiversioning, so there is
// nothing to choose up front.
IppStatus ippInit(void);

// Rotation by `angle` degrees about the origin followed by a shift: a source
// point (x, y) lands at
//     x' =  x cos a + y sin a + xShift,   y' = -x sin a + y cos a + yShift,
// so with rows running downwards a positive angle turns the picture
// counter-clockwise as seen on screen. Only source pixels inside `srcROI`
// (clipped to `srcSize`) are read; only destination pixels inside `dstROI`
// are written. Samples are interpolated as `interpolation` says. With
// IPPI_SMOOTH_EDGE every pixel of the destination region is written: the
// source is taken as lying on a zero background, so the outline of the
// turned picture fades into 0 over one pixel and uncovered pixels become 0.
// Without it, destination pixels whose source point falls outside the
// region are left as they were. Whole multiples of 90 degrees use exact
// sines and cosines, so quarter turns move pixels without resampling.
IppStatus ippiRotate_8u_C1R(const Ipp8u* pSrc, IppiSize srcSize, int srcStep, IppiRect srcROI,
                            Ipp8u* pDst, int dstStep, IppiRect dstROI, double angle,
                            double xShift, double yShift, int interpolation);
IppStatus ippiRotate_8u_C4R(const Ipp8u* pSrc, IppiSize srcSize, int srcStep, IppiRect srcROI,
                            Ipp8u* pDst, int dstStep, IppiRect dstROI, double angle,
                            double xShift, double yShift, int interpolation);
IppStatus ippiRotate_16u_C4R(const Ipp16u* pSrc, IppiSize srcSize, int srcStep,
                             IppiRect srcROI, Ipp16u* pDst, int dstStep, IppiRect dstROI,
                             double angle, double xShift, double yShift, int interpolation);
IppStatus ippiRotate_8u_P4R(const Ipp8u* const pSrc[4], IppiSize srcSize, int srcStep,
                            IppiRect srcROI, Ipp8u* const pDst[4], int dstStep, IppiRect dstROI,
                            double angle, double xShift, double yShift, int interpolation);
IppStatus ippiRotate_16u_P4R(const Ipp16u* const pSrc[4], IppiSize srcSize, int srcStep,
                             IppiRect srcROI, Ipp16u* const pDst[4], int dstStep,
                             IppiRect dstROI, double angle, double xShift, double yShift,
                             int interpolation);

// The shifts that make the rotation above turn about (xCenter, yCenter).
IppStatus ippiGetRotateShift(double xCenter, double yCenter, double angle, double* xShift,
                             double* yShift);

// Mirrors a `roiSize` image from pSrc into pDst about `flip`. pSrc and pDst
// are either the same image (in place) or do not overlap.
IppStatus ippiMirror_8u_C1R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep,
                            IppiSize roiSize, IppiAxis flip);
IppStatus ippiMirror_8u_C3R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep,
                            IppiSize roiSize, IppiAxis flip);
IppStatus ippiMirror_8u_C4R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep,
                            IppiSize roiSize, IppiAxis flip);
IppStatus ippiMirror_16u_C1R(const Ipp16u* pSrc, int srcStep, Ipp16u* pDst, int dstStep,
                             IppiSize roiSize, IppiAxis flip);
IppStatus ippiMirror_16u_C3R(const Ipp16u* pSrc, int srcStep, Ipp16u* pDst, int dstStep,
                             IppiSize roiSize, IppiAxis flip);
IppStatus ippiMirror_16u_C4R(const Ipp16u* pSrc, int srcStep, Ipp16u* pDst, int dstStep,
                             IppiSize roiSize, IppiAxis flip);

// Square-pixel resize. A source pixel (x, y) is the square [x, x+1) x [y, y+1)
// of the source plane, which is mapped onto the destination plane by
//     x' = xFactor x + xShift,   y' = yFactor y + yShift,
// both planes addressed from their first pixel. Every destination pixel of
// `dstROI` is written with the source sampled where its centre maps back to;
// only source pixels inside `srcROI` (clipped to `srcSize`) are read, its edge
// pixels standing in for anything beyond. With zero shifts and the factors
// of the two sizes, the source rectangle covers the destination rectangle
// exactly. Linear interpolation at factor 1 and zero shift copies.
enum {
  IPPI_INTER_SUPER = 8,      // area average when shrinking; linear when enlarging
  IPPI_INTER_LANCZOS = 16,   // three-lobe Lanczos
};
enum {
  ippStsMemAllocErr = -9,
  ippStsResizeFactorErr = -23,   // a factor that is not finite and positive
};

// The size of the work buffer that a resize of these regions needs.
IppStatus ippiResizeGetBufSize(IppiRect srcROI, IppiRect dstROI, int nChannel, int interpolation,
                               int* pBufferSize);
IppStatus ippiResizeSqrPixel_8u_C1R(const Ipp8u* pSrc, IppiSize srcSize, int srcStep,
                                    IppiRect srcROI, Ipp8u* pDst, int dstStep, IppiRect dstROI,
                                    double xFactor, double yFactor, double xShift, double yShift,
                                    int interpolation, Ipp8u* pBuffer);
IppStatus ippiResizeSqrPixel_8u_C4R(const Ipp8u* pSrc, IppiSize srcSize, int srcStep,
                                    IppiRect srcROI, Ipp8u* pDst, int dstStep, IppiRect dstROI,
                                    double xFactor, double yFactor, double xShift, double yShift,
                                    int interpolation, Ipp8u* pBuffer);
IppStatus ippiResizeSqrPixel_16u_C1R(const Ipp16u* pSrc, IppiSize srcSize, int srcStep,
                                     IppiRect srcROI, Ipp16u* pDst, int dstStep, IppiRect dstROI,
                                     double xFactor, double yFactor, double xShift, double yShift,
                                     int interpolation, Ipp8u* pBuffer);
IppStatus ippiResizeSqrPixel_16u_C4R(const Ipp16u* pSrc, IppiSize srcSize, int srcStep,
                                     IppiRect srcROI, Ipp16u* pDst, int dstStep, IppiRect dstROI,
                                     double xFactor, double yFactor, double xShift, double yShift,
                                     int interpolation, Ipp8u* pBuffer);

// The library's allocator: 64-byte aligned blocks, null on failure or for a
// length that is not positive. ippFree takes null.
void* ippMalloc(int length);
void ippFree(void* ptr);

// Image memory of one 8-bit channel: rows start 64-byte aligned, *pStepBytes
// receives the bytes between rows. Null for a size that is not positive or
// when memory runs out. Freed with ippiFree (which accepts null).
Ipp8u* ippiMalloc_8u_C1(int widthPixels, int heightPixels, int* pStepBytes);
void ippiFree(void* ptr);
IppStatus ippiSet_8u_C1R(Ipp8u value, Ipp8u* pDst, int dstStep, IppiSize roiSize);

// Sets every pixel of a roiSize region to the three samples of `value`; AC4
// leaves each pixel's fourth sample as it was. A region without pixels (a
// width or height of 0 or less) is refused and nothing is written.
IppStatus ippiSet_8u_C3R(const Ipp8u value[3], Ipp8u* pDst, int dstStep, IppiSize roiSize);
IppStatus ippiSet_8u_AC4R(const Ipp8u value[3], Ipp8u* pDst, int dstStep, IppiSize roiSize);

// Morphology in place with a structuring element (non-zero cells count):
// each pixel of the region becomes the largest (dilation) or smallest
// (erosion) of the pixels under the element placed with `anchor` on it. The
// element reads pixels around the region, which the caller provides: the
// region must lie at least anchor.x columns and anchor.y rows inside its
// image and leave maskSize - anchor - 1 beyond its right and bottom edges.
IppStatus ippiDilate_8u_C1IR(Ipp8u* pSrcDst, int srcDstStep, IppiSize roiSize, const Ipp8u* pMask,
                             IppiSize maskSize, IppiPoint anchor);
IppStatus ippiErode_8u_C1IR(Ipp8u* pSrcDst, int srcDstStep, IppiSize roiSize, const Ipp8u* pMask,
                            IppiSize maskSize, IppiPoint anchor);

}  // extern "C"
