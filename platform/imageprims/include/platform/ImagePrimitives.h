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
  ippStsNoMemErr = -4,
  ippStsBadArgErr = -5,
  ippStsSizeErr = -6,
  ippStsNullPtrErr = -8,
  ippStsStepErr = -14,
  ippStsInterpolationErr = -22,
  ippStsRectErr = -25,
  ippStsCoeffErr = -29,        // coefficients that describe no transform
  ippStsSingularErr = -195,    // a matrix that has no inverse
};

typedef uint8_t Ipp8u;
typedef uint16_t Ipp16u;
typedef int16_t Ipp16s;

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
IppStatus ippiRotate_8u_C3R(const Ipp8u* pSrc, IppiSize srcSize, int srcStep, IppiRect srcROI,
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

// The bounding box of the corner pixels of `srcROI`, (x, y) to
// (x + width - 1, y + height - 1), under the rotation's map above:
// bound[0] = {x min, y min}, bound[1] = {x max, y max}.
IppStatus ippiGetRotateBound(IppiRect srcROI, double bound[2][2], double angle, double xShift,
                             double yShift);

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
// The same in place.
IppStatus ippiMirror_8u_C1IR(Ipp8u* pSrcDst, int srcDstStep, IppiSize roiSize, IppiAxis flip);
IppStatus ippiMirror_8u_C3IR(Ipp8u* pSrcDst, int srcDstStep, IppiSize roiSize, IppiAxis flip);
IppStatus ippiMirror_8u_C4IR(Ipp8u* pSrcDst, int srcDstStep, IppiSize roiSize, IppiAxis flip);

// Colour conversion, copies and logic of 8-bit images, each as the
// primitives' reference describes it. "AC4" images carry an alpha channel
// that is neither read nor written. Results are rounded to nearest and
// saturated to 0 ... 255.
//
// Grey: gray = coeffs[0] c0 + coeffs[1] c1 + coeffs[2] c2 of the first three
// channels, formed in fixed point with 14 fraction bits (coefficients below
// 1.9 in size; larger ones in float).
IppStatus ippiColorToGray_8u_C3C1R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep,
                                   IppiSize roiSize, const float coeffs[3]);
IppStatus ippiColorToGray_8u_AC4C1R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep,
                                    IppiSize roiSize, const float coeffs[3]);
// Every channel of the destination takes the grey value (the fourth too).
IppStatus ippiDup_8u_C1C3R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep,
                           IppiSize roiSize);
IppStatus ippiDup_8u_C1C4R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep,
                           IppiSize roiSize);

// YCbCr of BT.601 studio range from blue, green, red (in that memory order):
//     Y  =  0.257 R + 0.504 G + 0.098 B + 16
//     Cb = -0.148 R - 0.291 G + 0.439 B + 128
//     Cr =  0.439 R - 0.368 G - 0.071 B + 128
// and back:
//     R = 1.164 (Y - 16) + 1.596 (Cr - 128)
//     G = 1.164 (Y - 16) - 0.813 (Cr - 128) - 0.392 (Cb - 128)
//     B = 1.164 (Y - 16) + 2.017 (Cb - 128)
// 4:2:2 keeps one Cb and one Cr per pair of pixels, the mean of the pair's
// values; the two-channel form stores a pair as Y0 Cb Y1 Cr, the planar form
// Y at full width and Cb, Cr at half width. The width must be even (an odd
// last column has no pair: ippStsSizeErr).
IppStatus ippiBGRToYCbCr422_8u_C3C2R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep,
                                     IppiSize roiSize);
IppStatus ippiBGRToYCbCr422_8u_AC4C2R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep,
                                      IppiSize roiSize);
IppStatus ippiBGRToYCbCr422_8u_C3P3R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst[3],
                                     int dstStep[3], IppiSize roiSize);
IppStatus ippiBGRToYCbCr422_8u_AC4P3R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst[3],
                                      int dstStep[3], IppiSize roiSize);
IppStatus ippiYCbCr422ToBGR_8u_C2C3R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep,
                                     IppiSize roiSize);
// The fourth channel of every pixel is set to `aval`.
IppStatus ippiYCbCr422ToBGR_8u_C2C4R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep,
                                     IppiSize roiSize, Ipp8u aval);

// Full-range (JPEG) YCbCr of blue, green, red (in that memory order), into
// three planes with one step, in fixed point with 16 fraction bits:
//     Y  = (19595 R + 38470 G +  7471 B           + 32768) >> 16
//     Cb = (-11059 R - 21709 G + 32768 B + 8388608 + 32768) >> 16
//     Cr = (32768 R - 27439 G -  5329 B + 8388608 + 32768) >> 16
// (0.299, 0.587, 0.114; -0.168736, -0.331264, 0.5; 0.5, -0.418688,
// -0.081312 times 65536, rounded; 8388608 is 128 << 16), saturated to
// 0 ... 255. cv::cvtColor rounds its YCrCb otherwise.
IppStatus ippiBGRToYCbCr_JPEG_8u_C3P3R(const Ipp8u* pSrcBGR, int srcStep, Ipp8u* pDstYCbCr[3], int dstStep,
                                       IppiSize roiSize);
// Its inverse, from three planes with one step into blue, green, red:
//     R = Y + 1.402 (Cr - 128)
//     G = Y - 0.344136 (Cb - 128) - 0.714136 (Cr - 128)
//     B = Y + 1.772 (Cb - 128)
// each evaluated exactly (the coefficients are these decimals, so a sum can
// fall on a half, e.g. G of (111, 78, 178) is 111 - 18.5), rounded to
// nearest with halves up (floor(v + 1/2)) and saturated to 0 ... 255.
IppStatus ippiYCbCrToBGR_JPEG_8u_P3C3R(const Ipp8u* const pSrcYCbCr[3], int srcStep, Ipp8u* pDstBGR, int dstStep,
                                       IppiSize roiSize);

// CIE Lab of blue, green, red (in that memory order), the bytes taken as
// they are (no sRGB decoding), over the D65 white:
//     (X, Y, Z) = M (R, G, B) / 255, M = [0.412453 0.357580 0.180423;
//         0.212671 0.715160 0.072169; 0.019334 0.119193 0.950227]
//     L = 116 Y^(1/3) - 16 (903.3 Y for Y <= 0.008856)
//     a = 500 (f(X / 0.950455) - f(Y)), b = 200 (f(Y) - f(Z / 1.088754)),
//         f(t) = t^(1/3), or 7.787 t + 16/116 for t <= 0.008856
// stored as L 255 / 100, a + 128 and b + 128, rounded to nearest and
// saturated to 0 ... 255. The inverse takes L = L' 100 / 255, a = a' - 128,
// b = b' - 128, P = (L + 16) / 116, Y = P^3, X = 0.950455 (P + a / 500)^3,
// Z = 1.088754 (P - b / 200)^3 and (R, G, B) = M^-1 (X, Y, Z) x 255, with
// M^-1 = [3.240479 -1.53715 -0.498535; -0.969256 1.875991 0.041556;
// 0.055648 -0.204043 1.057311], rounded and saturated. Against
// cv::cvtColor's COLOR_LBGR2Lab and COLOR_Lab2LBGR (the same model in fixed
// point of its own): forward, every byte of every 8-bit triple is within 2,
// and only 31 differ by 2; back, within 2 over the Lab triples of every BGR
// one. Lab triples outside that set differ by up to 16 back, as OpenCV
// inverts the cube root piecewise near black where this takes P^3.
IppStatus ippiBGRToLab_8u_C3R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize);
IppStatus ippiLabToBGR_8u_C3R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize);

// HSV of red, green, blue (in that memory order), all scaled to 0 ... 255,
// hue H' = 255 H / 360 for H in degrees:
//     V = max(R, G, B), m = min(R, G, B), S = (V - m) / V (0 when V = 0)
//     H = 60 (B' - G') when R = V, 60 (2 + R' - B') when G = V,
//         60 (4 + G' - R') when B = V, X' = (V - X) / (V - m); + 360 when
//         negative; 0 when V = m
// and back, with H = 360 H' / 255, S and V in [0, 1]: H = 360 counts as 0;
// i = floor(H / 60), f = H / 60 - i, M = V (1 - S), N = V (1 - S f),
// K = V (1 - S (1 - f)); (R, G, B) = (V, K, M), (N, V, M), (M, V, K),
// (M, N, V), (K, M, V), (V, M, N) for i = 0 ... 5; S = 0 gives R = G = B = V.
IppStatus ippiRGBToHSV_8u_C3R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep,
                              IppiSize roiSize);
IppStatus ippiRGBToHSV_8u_AC4R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep,
                               IppiSize roiSize);
IppStatus ippiHSVToRGB_8u_C3R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep,
                              IppiSize roiSize);
IppStatus ippiHSVToRGB_8u_AC4R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep,
                               IppiSize roiSize);

// HLS of red, green, blue (in that memory order; stored order in, stored
// order out, so a BGR image round-trips too), channels hue, lightness,
// saturation, each 0 ... 255, the hue as in HSV above:
//     L = (max + min) / 2 in integer division (truncated, exactly),
//     S = (max - min) / (max + min) when max + min <= 255, else
//         (max - min) / (510 - max - min); 0 for a grey.
// and back, with l = L / 255, s = S / 255, h = 6 H / 255:
// m2 = l (1 + s) when l <= 0.5, else l + s - l s; m1 = 2 l - m2; each
// sample is m1 + (m2 - m1) t by its hue distance (h + 2, h, h - 2 for the
// three); S = 0 gives the three samples L. An 8-bit hue carries 256 steps
// of the circle, so a round trip moves the middle sample of a saturated
// colour by up to 4 (3 of the hue, 1 of the lightness).
IppStatus ippiRGBToHLS_8u_C3R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep,
                              IppiSize roiSize);
IppStatus ippiHLSToRGB_8u_C3R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep,
                              IppiSize roiSize);

// Copies of a region; the M forms copy only the pixels whose mask byte is
// not zero and leave the others as they were.
IppStatus ippiCopy_8u_C1R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep,
                          IppiSize roiSize);
IppStatus ippiCopy_8u_C3R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep,
                          IppiSize roiSize);
IppStatus ippiCopy_8u_C4R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep,
                          IppiSize roiSize);
IppStatus ippiCopy_16u_C1R(const Ipp16u* pSrc, int srcStep, Ipp16u* pDst, int dstStep,
                           IppiSize roiSize);
IppStatus ippiCopy_16u_C3R(const Ipp16u* pSrc, int srcStep, Ipp16u* pDst, int dstStep,
                           IppiSize roiSize);
IppStatus ippiCopy_16u_C4R(const Ipp16u* pSrc, int srcStep, Ipp16u* pDst, int dstStep,
                           IppiSize roiSize);
// The first three channels of four-channel pixels (AC4), or three-channel
// pixels into the first three channels of four-channel ones (C3AC4); the
// fourth destination channel is left as it was. P4C4 interleaves four planes.
IppStatus ippiCopy_8u_AC4R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep,
                           IppiSize roiSize);
IppStatus ippiCopy_8u_C3AC4R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep,
                             IppiSize roiSize);
IppStatus ippiCopy_8u_P4C4R(const Ipp8u* const pSrc[4], int srcStep, Ipp8u* pDst, int dstStep,
                            IppiSize roiSize);
// Channel c of each result pixel is channel dstOrder[c] of the source pixel:
// all three or four in place (C3I, C4I), or the first three into another
// image with the fourth destination channel left as it was (AC4). Orders
// name channels 0 ... 3 (0 ... 2 for C3I and AC4).
IppStatus ippiSwapChannels_8u_C3IR(Ipp8u* pSrcDst, int srcDstStep, IppiSize roiSize,
                                   const int dstOrder[3]);
IppStatus ippiSwapChannels_8u_C4IR(Ipp8u* pSrcDst, int srcDstStep, IppiSize roiSize,
                                   const int dstOrder[4]);
IppStatus ippiSwapChannels_8u_AC4R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep,
                                   IppiSize roiSize, const int dstOrder[3]);
IppStatus ippiCopy_8u_C1MR(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep,
                           IppiSize roiSize, const Ipp8u* pMask, int maskStep);
IppStatus ippiCopy_8u_C3MR(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep,
                           IppiSize roiSize, const Ipp8u* pMask, int maskStep);
IppStatus ippiCopy_8u_C4MR(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep,
                           IppiSize roiSize, const Ipp8u* pMask, int maskStep);
// pSrcDst = pSrc XOR pSrcDst.
IppStatus ippiXor_8u_C1IR(const Ipp8u* pSrc, int srcStep, Ipp8u* pSrcDst, int srcDstStep,
                          IppiSize roiSize);

// Erosion and dilation from a source into a destination region with a
// structuring element (non-zero cells count) placed with `anchor` on each
// pixel. The plain form reads the neighbourhood around the region, which the
// caller provides (as the in-place forms below); the border forms read only
// the region and stand its edge pixels in for anything beyond (replicated
// border). Their state is made for regions up to `roiWidth` wide.
// ippBorderMirror reflects about the edge pixel without repeating it
// (dcb|abcd|cba), ippBorderMirrorR repeats it (dcba|abcd|dcba).
typedef enum {
  ippBorderConst = 0,
  ippBorderRepl = 1,
  ippBorderWrap = 2,
  ippBorderMirror = 3,
  ippBorderMirrorR = 4,
  // Flags ORed onto a border type: the rows above (below) the region are in
  // memory at the same step, and the filter reads them instead of making a
  // border there, so that horizontal bands filter as the whole plane does.
  ippBorderInMemTop = 0x10,
  ippBorderInMemBottom = 0x20,
} IppiBorderType;
typedef struct IppiMorphState IppiMorphState;
IppStatus ippiErode_8u_C1R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep,
                           IppiSize roiSize, const Ipp8u* pMask, IppiSize maskSize,
                           IppiPoint anchor);
IppStatus ippiMorphologyInitAlloc_8u_C1R(int roiWidth, const Ipp8u* pMask, IppiSize maskSize,
                                         IppiPoint anchor, IppiMorphState** ppState);
IppStatus ippiMorphologyInitAlloc_32f_C1R(int roiWidth, const Ipp8u* pMask, IppiSize maskSize,
                                          IppiPoint anchor, IppiMorphState** ppState);
IppStatus ippiMorphologyFree(IppiMorphState* pState);
IppStatus ippiErodeBorderReplicate_8u_C1R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst,
                                          int dstStep, IppiSize roiSize,
                                          IppiBorderType borderType, IppiMorphState* pState);
IppStatus ippiDilateBorderReplicate_8u_C1R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst,
                                           int dstStep, IppiSize roiSize,
                                           IppiBorderType borderType, IppiMorphState* pState);
IppStatus ippiDilateBorderReplicate_32f_C1R(const float* pSrc, int srcStep, float* pDst,
                                            int dstStep, IppiSize roiSize,
                                            IppiBorderType borderType, IppiMorphState* pState);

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
// The source rectangle (inside srcROI clipped to srcSize) that the pixels of
// `dstROI` read under the resize above; ippStsNoOperation when srcROI has no
// pixels, the resize's own refusals for bad sizes, factors or kernels.
IppStatus ippiResizeSqrPixelReads(IppiSize srcSize, IppiRect srcROI, IppiRect dstROI, double xFactor,
                                  double yFactor, double xShift, double yShift, int interpolation,
                                  IppiRect* pRead);
// The one-channel 8-bit resize with both planes held in part: `pSrc` holds
// the pixels of `srcHeld` of the source plane (its first pixel that
// rectangle's top-left; srcSize and srcROI stay those of the whole plane,
// whose edges the taps clamp to), and `pDst` receives `dstROI` at its first
// pixel. Every written pixel equals the whole-plane resize's. ippStsRectErr,
// nothing written, when a pixel of dstROI reads outside srcHeld.
IppStatus ippiResizeSqrPixelHeld_8u_C1R(const Ipp8u* pSrc, IppiRect srcHeld, int srcStep, IppiSize srcSize,
                                        IppiRect srcROI, Ipp8u* pDst, int dstStep, IppiRect dstROI,
                                        double xFactor, double yFactor, double xShift, double yShift,
                                        int interpolation);
IppStatus ippiResizeSqrPixel_8u_C3R(const Ipp8u* pSrc, IppiSize srcSize, int srcStep,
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
IppStatus ippiResizeSqrPixel_16u_C3R(const Ipp16u* pSrc, IppiSize srcSize, int srcStep,
                                     IppiRect srcROI, Ipp16u* pDst, int dstStep, IppiRect dstROI,
                                     double xFactor, double yFactor, double xShift, double yShift,
                                     int interpolation, Ipp8u* pBuffer);
// Signed samples are clamped to -32768 ... 32767.
IppStatus ippiResizeSqrPixel_16s_C1R(const Ipp16s* pSrc, IppiSize srcSize, int srcStep,
                                     IppiRect srcROI, Ipp16s* pDst, int dstStep, IppiRect dstROI,
                                     double xFactor, double yFactor, double xShift, double yShift,
                                     int interpolation, Ipp8u* pBuffer);
IppStatus ippiResizeSqrPixel_16s_C3R(const Ipp16s* pSrc, IppiSize srcSize, int srcStep,
                                     IppiRect srcROI, Ipp16s* pDst, int dstStep, IppiRect dstROI,
                                     double xFactor, double yFactor, double xShift, double yShift,
                                     int interpolation, Ipp8u* pBuffer);
// Float samples are neither rounded nor clamped.
IppStatus ippiResizeSqrPixel_32f_C1R(const float* pSrc, IppiSize srcSize, int srcStep,
                                     IppiRect srcROI, float* pDst, int dstStep, IppiRect dstROI,
                                     double xFactor, double yFactor, double xShift, double yShift,
                                     int interpolation, Ipp8u* pBuffer);
IppStatus ippiResizeSqrPixel_32f_C3R(const float* pSrc, IppiSize srcSize, int srcStep,
                                     IppiRect srcROI, float* pDst, int dstStep, IppiRect dstROI,
                                     double xFactor, double yFactor, double xShift, double yShift,
                                     int interpolation, Ipp8u* pBuffer);
IppStatus ippiResizeSqrPixel_32f_C4R(const float* pSrc, IppiSize srcSize, int srcStep,
                                     IppiRect srcROI, float* pDst, int dstStep, IppiRect dstROI,
                                     double xFactor, double yFactor, double xShift, double yShift,
                                     int interpolation, Ipp8u* pBuffer);
// Four-channel pixels of which the first three are resized; the fourth
// sample of every destination pixel is neither read nor written.
IppStatus ippiResizeSqrPixel_8u_AC4R(const Ipp8u* pSrc, IppiSize srcSize, int srcStep,
                                     IppiRect srcROI, Ipp8u* pDst, int dstStep, IppiRect dstROI,
                                     double xFactor, double yFactor, double xShift, double yShift,
                                     int interpolation, Ipp8u* pBuffer);
IppStatus ippiResizeSqrPixel_16u_AC4R(const Ipp16u* pSrc, IppiSize srcSize, int srcStep,
                                      IppiRect srcROI, Ipp16u* pDst, int dstStep, IppiRect dstROI,
                                      double xFactor, double yFactor, double xShift, double yShift,
                                      int interpolation, Ipp8u* pBuffer);
IppStatus ippiResizeSqrPixel_16s_AC4R(const Ipp16s* pSrc, IppiSize srcSize, int srcStep,
                                      IppiRect srcROI, Ipp16s* pDst, int dstStep, IppiRect dstROI,
                                      double xFactor, double yFactor, double xShift, double yShift,
                                      int interpolation, Ipp8u* pBuffer);
IppStatus ippiResizeSqrPixel_32f_AC4R(const float* pSrc, IppiSize srcSize, int srcStep,
                                      IppiRect srcROI, float* pDst, int dstStep, IppiRect dstROI,
                                      double xFactor, double yFactor, double xShift, double yShift,
                                      int interpolation, Ipp8u* pBuffer);
// Three planes sharing one step, each resized as the one-channel form does.
IppStatus ippiResizeSqrPixel_8u_P3R(const Ipp8u* const pSrc[3], IppiSize srcSize, int srcStep,
                                    IppiRect srcROI, Ipp8u* const pDst[3], int dstStep, IppiRect dstROI,
                                    double xFactor, double yFactor, double xShift, double yShift,
                                    int interpolation, Ipp8u* pBuffer);
IppStatus ippiResizeSqrPixel_16u_P3R(const Ipp16u* const pSrc[3], IppiSize srcSize, int srcStep,
                                     IppiRect srcROI, Ipp16u* const pDst[3], int dstStep,
                                     IppiRect dstROI, double xFactor, double yFactor, double xShift,
                                     double yShift, int interpolation, Ipp8u* pBuffer);

// The library's allocator: 64-byte aligned blocks, null on failure or for a
// length that is not positive. ippFree takes null.
void* ippMalloc(int length);
void ippFree(void* ptr);
// The signal library's names for the same allocator.
Ipp8u* ippsMalloc_8u(int len);
void ippsFree(void* ptr);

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


// Summed-area table, corner response, maximum and threshold.
typedef int32_t Ipp32s;
typedef float Ipp32f;
typedef enum { ippKernelSobel = 0, ippKernelScharr = 1 } IppiKernelType;
// The (width + 1) x (height + 1) summed-area table of a region: row 0 and
// column 0 hold `val`, entry (y, x) is `val` plus the sum of the samples above
// and left of (y, x). The sums are formed modulo 2^32 and stored as their
// bit patterns, so a table of any size is defined and the difference of two
// entries, taken modulo 2^32, is the exact sum of a window below 2^32.
IppStatus ippiIntegral_8u32s_C1R(const Ipp8u* pSrc, int srcStep, Ipp32s* pDst, int dstStep,
                                 IppiSize roiSize, Ipp32s val);
// The smaller eigenvalue, per pixel, of the 2 x 2 matrix of summed products of
// the image derivatives over an avgWndSize square block, with the image's
// edge pixels replicated. Sobel kernels with apertures 3 and 5 and odd block
// sizes are served. The derivatives are scaled by
// 1 / (2^(apertureSize - 1) x avgWndSize x 255), which makes every value
// 1/255 of the one the Intel library documents for an 8-bit source: callers
// compare the values with a fraction of their maximum only, so the factor
// changes no decision. The work buffer that the size query names is accepted
// and not written.
IppStatus ippiMinEigenValGetBufferSize_8u32f_C1R(IppiSize roiSize, int apertureSize, int avgWndSize,
                                                 int* pBufferSize);
IppStatus ippiMinEigenVal_8u32f_C1R(const Ipp8u* pSrc, int srcStep, Ipp32f* pMinEigenVal, int minValStep,
                                    IppiSize roiSize, IppiKernelType kernType, int apertureSize,
                                    int avgWndSize, Ipp8u* pBuffer);
typedef double Ipp64f;
// The mean of the region's samples, in double precision.
IppStatus ippiMean_8u_C1R(const Ipp8u* pSrc, int srcStep, IppiSize roiSize, Ipp64f* pMean);
// The smallest sample of the region, and the sum of its samples.
IppStatus ippiMin_8u_C1R(const Ipp8u* pSrc, int srcStep, IppiSize roiSize, Ipp8u* pMin);
IppStatus ippiSum_8u_C1R(const Ipp8u* pSrc, int srcStep, IppiSize roiSize, Ipp64f* pSum);
// |pSrc1 - pSrc2| sample by sample.
IppStatus ippiAbsDiff_8u_C1R(const Ipp8u* pSrc1, int src1Step, const Ipp8u* pSrc2, int src2Step, Ipp8u* pDst,
                             int dstStep, IppiSize roiSize);
// The largest value of the region; NaN samples are passed over (all NaN: NaN).
IppStatus ippiMax_32f_C1R(const Ipp32f* pSrc, int srcStep, IppiSize roiSize, Ipp32f* pMax);
// Every sample below `threshold` becomes `value`; NaN samples stay.
IppStatus ippiThreshold_LTVal_32f_C1IR(Ipp32f* pSrcDst, int srcDstStep, IppiSize roiSize, Ipp32f threshold,
                                       Ipp32f value);
// Perspective transform coefficients c that take the corner pixels of
// `srcRoi`, (x, y), (x + width - 1, y), (x + width - 1, y + height - 1) and
// (x, y + height - 1), onto quad[0] ... quad[3] (top-left, top-right,
// bottom-right, bottom-left):
//     X = (c00 x + c01 y + c02) / (c20 x + c21 y + c22),
//     Y = (c10 x + c11 y + c12) / (c20 x + c21 y + c22),   c22 = 1.
// ippStsSizeErr for a width or height below 1, ippStsRectErr for one of 1
// (the corners coincide), ippStsCoeffErr when the quadrangle is not finite
// or no transform takes the corners onto it (three collinear vertices).
// coeffs is written only on success.
IppStatus ippiGetPerspectiveTransform(IppiRect srcRoi, const double quad[4][2], double coeffs[3][3]);
// The bounding box of the corner pixels of `srcRoi`, (x, y), (x + width - 1,
// y), (x + width - 1, y + height - 1) and (x, y + height - 1), under the
// perspective transform c (the rule above, no normalisation of c22):
// bound[0] = (smallest X, smallest Y), bound[1] = (largest X, largest Y).
// ippStsSizeErr for a width or height below 1; ippStsCoeffErr, bound not
// written, when a corner's denominator c20 x + c21 y + c22 is 0 or less or
// a mapped corner is not finite.
IppStatus ippiGetPerspectiveBound(IppiRect srcRoi, double bound[2][2], const double coeffs[3][3]);
// Backward perspective warps of planar images: destination pixel (X, Y) of
// `dstRoi` (positions in the whole destination image) takes the source at
// c (X, Y) (the rule above), read from `srcRoi` of the source with
// nearest-neighbour or linear interpolation (IPPI_INTER_NN, IPPI_INTER_LINEAR).
// A destination pixel whose source position, or a neighbour the
// interpolation needs, lies outside the source rectangle is not written:
// the destination is never cleared. Steps are in bytes.
IppStatus ippiWarpPerspectiveBack_8u_P3R(const Ipp8u* const pSrc[3], IppiSize srcSize, int srcStep, IppiRect srcRoi,
                                         Ipp8u* const pDst[3], int dstStep, IppiRect dstRoi, const double coeffs[3][3],
                                         int interpolation);
IppStatus ippiWarpPerspectiveBack_8u_P4R(const Ipp8u* const pSrc[4], IppiSize srcSize, int srcStep, IppiRect srcRoi,
                                         Ipp8u* const pDst[4], int dstStep, IppiRect dstRoi, const double coeffs[3][3],
                                         int interpolation);
IppStatus ippiWarpPerspectiveBack_16u_P3R(const Ipp16u* const pSrc[3], IppiSize srcSize, int srcStep,
                                          IppiRect srcRoi, Ipp16u* const pDst[3], int dstStep, IppiRect dstRoi,
                                          const double coeffs[3][3], int interpolation);
IppStatus ippiWarpPerspectiveBack_16u_P4R(const Ipp16u* const pSrc[4], IppiSize srcSize, int srcStep,
                                          IppiRect srcRoi, Ipp16u* const pDst[4], int dstStep, IppiRect dstRoi,
                                          const double coeffs[3][3], int interpolation);

// Bilinear warp of one quadrangle onto another. Vertices run top-left,
// top-right, bottom-right, bottom-left. Destination pixel (X, Y) of `dstRoi`
// (positions in the whole destination image) that lies inside dstQuad has
// the parameters (u, v) in [0, 1] x [0, 1] with
//     (X, Y) = (1-u)(1-v) D0 + u(1-v) D1 + uv D2 + (1-u)v D3,
// and takes the source at the same combination of srcQuad's vertices, read
// from `srcRoi` of the source (clipped to srcSize) with nearest-neighbour or
// linear interpolation (neighbours past the rectangle's last column or row
// are that column or row). Pixels outside dstQuad, or whose source position
// lies outside the rectangle, are left as they were. ippStsCoeffErr for a
// vertex that is not finite; ippStsNoOperation when the source rectangle
// holds no pixel. Steps are in bytes; C4R warps all four channels.
IppStatus ippiWarpBilinearQuad_8u_C1R(const Ipp8u* pSrc, IppiSize srcSize, int srcStep, IppiRect srcRoi,
                                      const double srcQuad[4][2], Ipp8u* pDst, int dstStep, IppiRect dstRoi,
                                      const double dstQuad[4][2], int interpolation);
IppStatus ippiWarpBilinearQuad_8u_C3R(const Ipp8u* pSrc, IppiSize srcSize, int srcStep, IppiRect srcRoi,
                                      const double srcQuad[4][2], Ipp8u* pDst, int dstStep, IppiRect dstRoi,
                                      const double dstQuad[4][2], int interpolation);
IppStatus ippiWarpBilinearQuad_8u_C4R(const Ipp8u* pSrc, IppiSize srcSize, int srcStep, IppiRect srcRoi,
                                      const double srcQuad[4][2], Ipp8u* pDst, int dstStep, IppiRect dstRoi,
                                      const double dstQuad[4][2], int interpolation);

// Single-precision Gaussian filter and the conversions around it.
typedef uint32_t Ipp32u;
// Rounding of float-to-integer conversions: toward zero, to nearest (ties
// to even), to nearest with halves away from zero.
typedef enum { ippRndZero = 0, ippRndNear = 1, ippRndFinancial = 2 } IppRoundMode;
// Image memory of one float channel, as ippiMalloc_8u_C1.
Ipp32f* ippiMalloc_32f_C1(int widthPixels, int heightPixels, int* pStepBytes);
// The work buffer the Gaussian filter of this region and odd kernel size
// needs (kernel sizes below 3 or even: ippStsBadArgErr).
IppStatus ippiFilterGaussGetBufferSize_32f_C1R(IppiSize roiSize, Ipp32u kernelSize, int* pBufferSize);
// The separable Gaussian of that kernel size and sigma (a sigma of 0 or less
// takes 0.3 ((k - 1) / 2 - 1) + 0.8), normalised to sum 1. Borders:
// ippBorderRepl, ippBorderMirror, ippBorderMirrorR, or ippBorderConst with
// borderValue. The region must be at least as wide and high as half the
// kernel for the mirrored borders (rows in memory count to its height).
// ippBorderInMemTop/Bottom, not with ippBorderConst, need half the kernel's
// rows there.
IppStatus ippiFilterGaussBorder_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep,
                                        IppiSize roiSize, Ipp32u kernelSize, Ipp32f sigma,
                                        IppiBorderType borderType, Ipp32f borderValue, Ipp8u* pBuffer);
IppStatus ippiConvert_16u32f_C1R(const Ipp16u* pSrc, int srcStep, Ipp32f* pDst, int dstStep, IppiSize roiSize);
IppStatus ippiConvert_8u32f_C1R(const Ipp8u* pSrc, int srcStep, Ipp32f* pDst, int dstStep, IppiSize roiSize);
// Float to integer: rounded as asked, then saturated to the target type (NaN
// becomes 0); the Sfs forms first multiply by 2^-scaleFactor.
IppStatus ippiConvert_32f16u_C1R(const Ipp32f* pSrc, int srcStep, Ipp16u* pDst, int dstStep, IppiSize roiSize,
                                 IppRoundMode roundMode);
IppStatus ippiConvert_32f32s_C1RSfs(const Ipp32f* pSrc, int srcStep, Ipp32s* pDst, int dstStep, IppiSize roiSize,
                                    IppRoundMode roundMode, int scaleFactor);
IppStatus ippiConvert_32f8u_C1RSfs(const Ipp32f* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize,
                                   IppRoundMode roundMode, int scaleFactor);
// Every sample times value, in place.
IppStatus ippiMulC_32f_C1IR(Ipp32f value, Ipp32f* pSrcDst, int srcDstStep, IppiSize roiSize);
}  // extern "C"

// ---- Medians of 8-bit, 16-bit and float planes; fixed-mask filters ----
//
// The forms without "Border" read the neighbourhood around the destination
// region from the source, which the caller provides (a padded copy, or a
// region that lies inside its plane far enough): for a mask of w x h with
// `anchor` (ax, ay), destination (x, y) reads source columns x - ax ...
// x - ax + w - 1 and rows y - ay ... y - ay + h - 1; a fixed mask has its
// anchor at its centre. Source and destination must not overlap.
extern "C" {

enum {
  ippStsMaskSizeErr = -33,
  ippStsAnchorErr = -34,
};
// The square fixed masks.
typedef enum {
  ippMskSize3x3 = 33,
  ippMskSize5x5 = 55,
} IppiMaskSize;

// The median of the mask's samples (odd sizes only, square or not; an even
// or empty mask: ippStsMaskSizeErr, an anchor outside it: ippStsAnchorErr).
// Float samples are ordered as their bit patterns order them, so every
// value has its place: -0 below +0, and NaN above +infinity (below
// -infinity with its sign bit set).
// 8-bit planes: OpenCV's median where the mask is a centred square.
IppStatus ippiFilterMedian_8u_C1R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize dstRoiSize,
                                  IppiSize maskSize, IppiPoint anchor);
IppStatus ippiFilterMedian_16s_C1R(const Ipp16s* pSrc, int srcStep, Ipp16s* pDst, int dstStep,
                                   IppiSize dstRoiSize, IppiSize maskSize, IppiPoint anchor);
IppStatus ippiFilterMedian_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep,
                                   IppiSize dstRoiSize, IppiSize maskSize, IppiPoint anchor);

// Laplacian, 3x3: 8 times the centre minus its eight neighbours, so the
// value is positive where a sample is brighter than its surroundings. 5x5:
//     -1 -3 -4 -3 -1
//     -3  0  6  0 -3
//     -4  6 20  6 -4
//     -3  0  6  0 -3
//     -1 -3 -4 -3 -1
// Both sum to 0. The 16-bit form sums exactly and saturates to -32768 ...
// 32767. Other masks: ippStsMaskSizeErr.
IppStatus ippiFilterLaplace_16s_C1R(const Ipp16s* pSrc, int srcStep, Ipp16s* pDst, int dstStep,
                                    IppiSize dstRoiSize, IppiMaskSize mask);
IppStatus ippiFilterLaplace_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep,
                                    IppiSize dstRoiSize, IppiMaskSize mask);
// The same 3x3 and 5x5 Laplacians of 8-bit samples into 16 bits, reading
// only the region: samples beyond it are mirrored about the edge sample
// (ippBorderMirror, dcb|abcd) or repeat it (ippBorderRepl); other borders
// are ippStsBadArgErr. borderValue is not read and pBuffer may be null.
IppStatus ippiFilterLaplacianBorder_8u16s_C1R(const Ipp8u* pSrc, int srcStep, Ipp16s* pDst, int dstStep,
                                              IppiSize roiSize, IppiMaskSize mask, IppiBorderType borderType,
                                              Ipp8u borderValue, Ipp8u* pBuffer);

// Gaussian of a fixed mask, summing to 1: 3x3 is (1 2 1) x (1 2 1) / 16;
// 5x5 is
//      2   7  12   7   2
//      7  31  52  31   7
//     12  52 127  52  12
//      7  31  52  31   7
//      2   7  12   7   2
// over 571. Other masks: ippStsMaskSizeErr.
IppStatus ippiFilterGauss_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep,
                                  IppiSize dstRoiSize, IppiMaskSize mask);
// The same masks on 8-bit samples, and the box mean over the 3 x 3 or 5 x 5
// window (the low-pass filter): the weighted sum in integers, divided by
// the mask's sum and rounded to the nearest 8-bit value (halves up).
IppStatus ippiFilterGauss_8u_C1R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize dstRoiSize,
                                 IppiMaskSize mask);
IppStatus ippiFilterLowpass_8u_C1R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize dstRoiSize,
                                   IppiMaskSize mask);

// The 3x3 Sobel derivatives with a border of their own: they read only the
// region, and samples beyond it are its edge samples (ippBorderRepl) or
// borderValue (ippBorderConst); other borders are ippStsBadArgErr, other
// masks ippStsMaskSizeErr. Weights, each laid over the neighbourhood as
// written (the top left weight on the sample above and to the left):
//     NegVert   1  0 -1        Horiz   1  2  1
//               2  0 -2                0  0  0
//               1  0 -1               -1 -2 -1
// pBuffer holds at least the bytes that the size query for the same region
// and mask answers.
IppStatus ippiFilterSobelNegVertGetBufferSize_32f_C1R(IppiSize dstRoiSize, IppiMaskSize mask, int* pBufferSize);
IppStatus ippiFilterSobelHorizGetBufferSize_32f_C1R(IppiSize dstRoiSize, IppiMaskSize mask, int* pBufferSize);
IppStatus ippiFilterSobelNegVertBorder_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep,
                                               IppiSize dstRoiSize, IppiMaskSize mask, IppiBorderType borderType,
                                               Ipp32f borderValue, Ipp8u* pBuffer);
IppStatus ippiFilterSobelHorizBorder_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep,
                                             IppiSize dstRoiSize, IppiMaskSize mask, IppiBorderType borderType,
                                             Ipp32f borderValue, Ipp8u* pBuffer);

// Float copies (as the 8-bit ones above).
IppStatus ippiCopy_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep, IppiSize roiSize);
// Fills the border of an image in place from the region inside it: pSrc is
// the region's first pixel, srcRoiSize its size; the image is dstRoiSize and
// starts topBorderHeight rows above and leftBorderWidth columns left of
// pSrc. Every sample outside the region takes the nearest edge sample of
// the region (its corner sample in the corners). The image must hold the
// region: ippStsSizeErr otherwise.
IppStatus ippiCopyReplicateBorder_32f_C1IR(const Ipp32f* pSrc, int srcDstStep, IppiSize srcRoiSize,
                                           IppiSize dstRoiSize, int topBorderHeight, int leftBorderWidth);
// The same for four-channel pixels (a border sample takes the nearest edge
// pixel's four samples).
IppStatus ippiCopy_32f_C4R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep, IppiSize roiSize);
IppStatus ippiCopyReplicateBorder_32f_C4IR(const Ipp32f* pSrc, int srcDstStep, IppiSize srcRoiSize,
                                           IppiSize dstRoiSize, int topBorderHeight, int leftBorderWidth);
}  // extern "C"

// ---- Flood fill ----
extern "C" {

// What a fill reached: its pixel count, the new value (value[0]) and the
// bounding rectangle of the filled pixels.
typedef struct {
  double area;
  double value[3];
  IppiRect rect;
} IppiConnectedComp;

// Bytes of work buffer the fills need for roiSize (the fills themselves
// work without it; a caller still allocates what this answers).
IppStatus ippiFloodFillGetSize(IppiSize roiSize, int* pBufSize);
// Gives every pixel that equals the seed's value and is joined to the seed
// through such pixels (4- or 8-connected) the value newVal. ippStsNoMemErr
// (-4) when the fill's own memory runs out.
IppStatus ippiFloodFill_4Con_8u_C1IR(Ipp8u* pImage, int imageStep, IppiSize roiSize, IppiPoint seed,
                                     Ipp8u newVal, IppiConnectedComp* pRegion, Ipp8u* pBuffer);
IppStatus ippiFloodFill_8Con_8u_C1IR(Ipp8u* pImage, int imageStep, IppiSize roiSize, IppiPoint seed,
                                     Ipp8u newVal, IppiConnectedComp* pRegion, Ipp8u* pBuffer);
// Integral images (summed-area tables) of an 8-bit image of `roiSize`
// (w x h); steps count bytes.
//
// Upright: pDst and pSqr hold (w + 1) x (h + 1) values; the value at (X, Y)
// is val (valSqr) plus the sum of the pixels (of their squares) above and to
// the left: src(x, y) for x < X and y < Y. Row 0 and column 0 hold val and
// valSqr.
typedef double Ipp64f;
IppStatus ippiSqrIntegral_8u32f64f_C1R(const Ipp8u* pSrc, int srcStep, Ipp32f* pDst, int dstStep,
                                       Ipp64f* pSqr, int sqrStep, IppiSize roiSize, Ipp32f val,
                                       Ipp64f valSqr);
// The same in 32-bit integers, both tables formed modulo 2^32 as the
// summed-area table above (ippiIntegral_8u32s_C1R), so the difference of
// two entries, taken modulo 2^32, is the exact sum over a window below 2^32.
IppStatus ippiSqrIntegral_8u32s_C1R(const Ipp8u* pSrc, int srcStep, Ipp32s* pDst, int dstStep, Ipp32s* pSqr,
                                    int sqrStep, IppiSize roiSize, Ipp32s val, Ipp32s valSqr);
// Tilted by 45 degrees: pDst holds (w + 2) x (h + 2) values; the value at
// (X, Y), X = 0 ... w + 1 and Y = 0 ... h + 1, is val plus the sum of the
// pixels src(x, y) with y < Y and |x - (X - 1)| <= Y - 1 - y (a triangle
// widening upwards from the pixel above and to the left of (X, Y), pixels
// outside the image counting 0). Row 0 holds val. A rectangle turned by 45
// degrees with its top corner at (x, y), side w running down-right and side
// h down-left, then sums to T(x, y) + T(x + w - h, y + w + h)
// - T(x - h, y + h) - T(x + w, y + w): the pixels (px, py) with
// x + y - 1 <= px + py <= x + y + 2w - 2 and y - x + 1 <= py - px <= y - x + 2h.
// The adaptive (local Wiener) filter. Over the mask of each destination
// pixel, with n = w h samples, mean m = sum / n and variance
// v = sum of squares / n - m^2 (at least 0), and x the source sample at the
// pixel itself:
//     out = m + max(v - nu, 0) / max(v, nu) (x - m)     (out = m when v = nu = 0)
// The noise power nu is noise[0] 255^2 in the plane's own units, for every
// sample type: the noise argument is a fraction of the squared 8-bit range,
// so 0.0006 is a power of about 39 (a deviation of about 6 levels) and 0
// leaves every sample as it is. A negative or NaN noise is
// ippStsBadArgErr. The sums are exact for 8-bit and 16-bit samples and in
// double precision for float ones; 8-bit and 16-bit results are rounded to
// the nearest value (halves to even) and saturated. pBuffer holds at least
// the bytes that ippiFilterWienerGetBufferSize answers for the region and
// the mask (one channel).
IppStatus ippiFilterWienerGetBufferSize(IppiSize dstRoiSize, IppiSize maskSize, int channels, int* pBufferSize);
IppStatus ippiFilterWiener_8u_C1R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize dstRoiSize,
                                  IppiSize maskSize, IppiPoint anchor, Ipp32f noise[1], Ipp8u* pBuffer);
IppStatus ippiFilterWiener_16s_C1R(const Ipp16s* pSrc, int srcStep, Ipp16s* pDst, int dstStep,
                                   IppiSize dstRoiSize, IppiSize maskSize, IppiPoint anchor, Ipp32f noise[1],
                                   Ipp8u* pBuffer);
IppStatus ippiFilterWiener_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep,
                                   IppiSize dstRoiSize, IppiSize maskSize, IppiPoint anchor, Ipp32f noise[1],
                                   Ipp8u* pBuffer);

IppStatus ippiTiltedIntegral_8u32f_C1R(const Ipp8u* pSrc, int srcStep, Ipp32f* pDst, int dstStep,
                                       IppiSize roiSize, Ipp32f val);
// The same tilted table in 32-bit integers, formed modulo 2^32 as the
// upright integer tables are.
IppStatus ippiTiltedIntegral_8u32s_C1R(const Ipp8u* pSrc, int srcStep, Ipp32s* pDst, int dstStep,
                                       IppiSize roiSize, Ipp32s val);

// Standard CRC-32 (the zlib polynomial) of `len` bytes, continuing the value
// in *pCRC32: start from 0 and pass the result on to chain several blocks.
IppStatus ippsCRC32_8u(const Ipp8u* pSrc, int len, Ipp32u* pCRC32);

// Inverse of the widthHeight x widthHeight single-precision matrix pSrc into
// pDst, by Gauss-Jordan elimination with partial pivoting. Element (i, j)
// is read at byte offset i * srcStride1 + j * srcStride2 of pSrc and written
// at i * dstStride1 + j * dstStride2 of pDst, so strides (4, 12) on both
// sides of a row-major 3 x 3 array read the matrix transposed and write the
// inverse of that transposed, which is the array's own inverse. pBuffer
// holds widthHeight * widthHeight floats of work space; pSrc and pDst may be
// the same. ippStsSingularErr, pDst untouched, when a pivot is 0 or not
// finite; ippStsNullPtrErr, and ippStsSizeErr for a size outside 1 .. 16.
IppStatus ippmInvert_m_32f(const Ipp32f* pSrc, int srcStride1, int srcStride2, Ipp32f* pBuffer, Ipp32f* pDst,
                           int dstStride1, int dstStride2, int widthHeight);

}  // extern "C"

// ---- Comparisons, thresholds, logic and integer arithmetic of 8-bit planes ----
extern "C" {

typedef enum { ippCmpLess = 0, ippCmpLessEq = 1, ippCmpEq = 2, ippCmpGreaterEq = 3, ippCmpGreater = 4 } IppCmpOp;

// Destination samples are 255 where `src op value` (or `src1 op src2`)
// holds and 0 elsewhere; an operation outside IppCmpOp is ippStsBadArgErr.
IppStatus ippiCompareC_8u_C1R(const Ipp8u* pSrc, int srcStep, Ipp8u value, Ipp8u* pDst, int dstStep,
                              IppiSize roiSize, IppCmpOp ippCmpOp);
IppStatus ippiCompare_8u_C1R(const Ipp8u* pSrc1, int src1Step, const Ipp8u* pSrc2, int src2Step, Ipp8u* pDst,
                             int dstStep, IppiSize roiSize, IppCmpOp ippCmpOp);
// In place: every sample below (LT) or above (GT) `threshold` becomes `value`.
IppStatus ippiThreshold_LTVal_8u_C1IR(Ipp8u* pSrcDst, int srcDstStep, IppiSize roiSize, Ipp8u threshold,
                                      Ipp8u value);
// The same from pSrc into pDst; the others are copied. pDst is pSrc (with
// the same step) or does not overlap it.
IppStatus ippiThreshold_LTVal_8u_C1R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize,
                                     Ipp8u threshold, Ipp8u value);
IppStatus ippiThreshold_GTVal_8u_C1IR(Ipp8u* pSrcDst, int srcDstStep, IppiSize roiSize, Ipp8u threshold,
                                      Ipp8u value);
// Both in one pass: below thresholdLT becomes valueLT, above thresholdGT
// becomes valueGT, the rest is kept. thresholdLT > thresholdGT is
// ippStsBadArgErr (the two ranges would overlap).
IppStatus ippiThreshold_LTValGTVal_8u_C1IR(Ipp8u* pSrcDst, int srcDstStep, IppiSize roiSize, Ipp8u thresholdLT,
                                           Ipp8u valueLT, Ipp8u thresholdGT, Ipp8u valueGT);
// *counts = the number of samples v with lowerBound <= v <= upperBound (0
// when lowerBound > upperBound). A region of more than 2^31 - 1 samples in
// range is ippStsSizeErr, counts untouched.
IppStatus ippiCountInRange_8u_C1R(const Ipp8u* pSrc, int srcStep, IppiSize roiSize, int* counts, Ipp8u lowerBound,
                                  Ipp8u upperBound);
// Bitwise operations: NOT in place, pSrcDst = pSrc AND pSrcDst, and
// pDst = pSrc1 XOR pSrc2.
IppStatus ippiNot_8u_C1IR(Ipp8u* pSrcDst, int srcDstStep, IppiSize roiSize);
IppStatus ippiAnd_8u_C1IR(const Ipp8u* pSrc, int srcStep, Ipp8u* pSrcDst, int srcDstStep, IppiSize roiSize);
// pSrcDst = pSrc OR pSrcDst.
IppStatus ippiOr_8u_C1IR(const Ipp8u* pSrc, int srcStep, Ipp8u* pSrcDst, int srcDstStep, IppiSize roiSize);
IppStatus ippiXor_8u_C1R(const Ipp8u* pSrc1, int src1Step, const Ipp8u* pSrc2, int src2Step, Ipp8u* pDst,
                         int dstStep, IppiSize roiSize);
// Sets the samples whose mask byte is not zero to `value`; the others stay.
IppStatus ippiSet_8u_C1MR(Ipp8u value, Ipp8u* pDst, int dstStep, IppiSize roiSize, const Ipp8u* pMask,
                          int maskStep);
// Sets the three samples of each pixel whose mask byte is not zero to
// `value`; the others stay. Refused as ippiSet_8u_C3R, and for a null mask or
// a mask step below the width.
IppStatus ippiSet_8u_C3MR(const Ipp8u value[3], Ipp8u* pDst, int dstStep, IppiSize roiSize, const Ipp8u* pMask,
                          int maskStep);
// Integer sums, differences and products scaled by 2^-scaleFactor (a
// negative factor multiplies by 2^-scaleFactor), rounded to nearest with
// halves to even and saturated to the sample type. The I forms write
// pSrcDst = pSrc op pSrcDst.
IppStatus ippiAdd_16s_C1RSfs(const Ipp16s* pSrc1, int src1Step, const Ipp16s* pSrc2, int src2Step, Ipp16s* pDst,
                             int dstStep, IppiSize roiSize, int scaleFactor);
IppStatus ippiAdd_8u_C1IRSfs(const Ipp8u* pSrc, int srcStep, Ipp8u* pSrcDst, int srcDstStep, IppiSize roiSize,
                             int scaleFactor);
// pDst = pSrc2 - pSrc1 (the first source is the one subtracted), so a
// difference below 0 saturates to 0.
IppStatus ippiSub_8u_C1RSfs(const Ipp8u* pSrc1, int src1Step, const Ipp8u* pSrc2, int src2Step, Ipp8u* pDst,
                            int dstStep, IppiSize roiSize, int scaleFactor);
IppStatus ippiMul_8u_C1IRSfs(const Ipp8u* pSrc, int srcStep, Ipp8u* pSrcDst, int srcDstStep, IppiSize roiSize,
                             int scaleFactor);
// pSrcDst = pSrcDst - pSrc, saturated at 0 (the subtraction above with the
// destination as its second source).
IppStatus ippiSub_8u_C1IRSfs(const Ipp8u* pSrc, int srcStep, Ipp8u* pSrcDst, int srcDstStep, IppiSize roiSize,
                             int scaleFactor);
// pSrcDst = pSrc x pSrcDst / 255, rounded to nearest (halves up).
IppStatus ippiMulScale_8u_C1IR(const Ipp8u* pSrc, int srcStep, Ipp8u* pSrcDst, int srcDstStep, IppiSize roiSize);
// Float products and sums with a constant, in single precision.
IppStatus ippiMulC_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f value, Ipp32f* pDst, int dstStep,
                           IppiSize roiSize);
IppStatus ippiAddC_32f_C1IR(Ipp32f value, Ipp32f* pSrcDst, int srcDstStep, IppiSize roiSize);
// Float to 8 bits as ippiConvert_32f8u_C1RSfs with a scale factor of 0.
IppStatus ippiConvert_32f8u_C1R(const Ipp32f* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize,
                                IppRoundMode roundMode);

}  // extern "C"

// ---- Geometry copies, planes and luma of 8-bit images ----
extern "C" {

// pDst(x, y) = pSrc(y, x); roiSize is the source's size, the destination
// is roiSize.height wide and roiSize.width high.
IppStatus ippiTranspose_8u_C1R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize);
// Copies the srcRoiSize source into a dstRoiSize destination at
// (leftBorderWidth, topBorderHeight) and fills the rest of the destination
// from the nearest edge sample of the copy (as the in-place float form).
IppStatus ippiCopyReplicateBorder_8u_C1R(const Ipp8u* pSrc, int srcStep, IppiSize srcRoiSize, Ipp8u* pDst,
                                         int dstStep, IppiSize dstRoiSize, int topBorderHeight,
                                         int leftBorderWidth);
// The same for three-channel pixels, each channel by the one-channel rule.
IppStatus ippiCopyReplicateBorder_8u_C3R(const Ipp8u* pSrc, int srcStep, IppiSize srcRoiSize, Ipp8u* pDst,
                                         int dstStep, IppiSize dstRoiSize, int topBorderHeight,
                                         int leftBorderWidth);
// In place, as the float form ippiCopyReplicateBorder_32f_C1IR: pSrc is the
// region's first pixel inside the dstRoiSize image.
IppStatus ippiCopyReplicateBorder_8u_C1IR(const Ipp8u* pSrc, int srcDstStep, IppiSize srcRoiSize,
                                          IppiSize dstRoiSize, int topBorderHeight, int leftBorderWidth);
// Three-channel pixels into three planes and back; the planes share a step.
IppStatus ippiCopy_8u_C3P3R(const Ipp8u* pSrc, int srcStep, Ipp8u* const pDst[3], int dstStep, IppiSize roiSize);
IppStatus ippiCopy_8u_P3C3R(const Ipp8u* const pSrc[3], int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize);
// Four-channel pixels into three, the fourth sample of each dropped.
IppStatus ippiCopy_8u_AC4C3R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize);
// Full-range (JPEG) luma of red, green and blue planes (in that order), the
// Y of ippiBGRToYCbCr_JPEG_8u_C3P3R: (19595 R + 38470 G + 7471 B + 32768) >> 16.
IppStatus ippiRGBToY_JPEG_8u_P3C1R(const Ipp8u* const pSrcRGB[3], int srcStep, Ipp8u* pDstY, int dstStep,
                                   IppiSize roiSize);

}  // extern "C"

// ---- 8-bit filters, edges and the gradient flood fill ----
extern "C" {

// The 3x3 Sobel derivatives of the 32f forms above, from 8-bit samples into
// 16-bit sums (exact: at most 4 x 255 in size), with their buffer sizes.
IppStatus ippiFilterSobelNegVertGetBufferSize_8u16s_C1R(IppiSize dstRoiSize, IppiMaskSize mask, int* pBufferSize);
IppStatus ippiFilterSobelHorizGetBufferSize_8u16s_C1R(IppiSize dstRoiSize, IppiMaskSize mask, int* pBufferSize);
IppStatus ippiFilterSobelNegVertBorder_8u16s_C1R(const Ipp8u* pSrc, int srcStep, Ipp16s* pDst, int dstStep,
                                                 IppiSize dstRoiSize, IppiMaskSize mask, IppiBorderType borderType,
                                                 Ipp8u borderValue, Ipp8u* pBuffer);
IppStatus ippiFilterSobelHorizBorder_8u16s_C1R(const Ipp8u* pSrc, int srcStep, Ipp16s* pDst, int dstStep,
                                               IppiSize dstRoiSize, IppiMaskSize mask, IppiBorderType borderType,
                                               Ipp8u borderValue, Ipp8u* pBuffer);

// Canny edges from given derivatives: gradient size |dx| + |dy|, thinning
// across the gradient direction, hysteresis between lowThresh and
// highThresh (pixels above highThresh start edges, those above lowThresh
// continue them). Edge pixels are 255, others 0. The signs of dx and dy
// may both be flipped (as the NegVert and Horiz Sobel forms give them)
// without changing the edges. pBuffer holds the bytes ippiCannyGetSize
// answers.
IppStatus ippiCannyGetSize(IppiSize roiSize, int* bufferSize);
IppStatus ippiCanny_16s8u_C1R(const Ipp16s* pSrcDx, int srcDxStep, const Ipp16s* pSrcDy, int srcDyStep,
                              Ipp8u* pDstEdges, int dstEdgeStep, IppiSize roiSize, Ipp32f lowThresh,
                              Ipp32f highThresh, Ipp8u* pBuffer);

// The median of the cross-shaped mask's samples: the centre and its four
// (3x3: 1 each side) or eight (5x5: 2 each side) neighbours in its row and
// column. Reads the neighbourhood around the region as the median above.
IppStatus ippiFilterMedianCross_8u_C1R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep,
                                       IppiSize dstRoiSize, IppiMaskSize mask);
// The mean of the maskSize window placed with `anchor` on each pixel,
// rounded to nearest with halves up; reads the neighbourhood around the
// region. An empty mask is ippStsMaskSizeErr, an anchor outside it
// ippStsAnchorErr.
IppStatus ippiFilterBox_8u_C1R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize dstRoiSize,
                               IppiSize maskSize, IppiPoint anchor);
// The same for each channel of interleaved three-channel pixels.
IppStatus ippiFilterBox_8u_C3R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize dstRoiSize,
                               IppiSize maskSize, IppiPoint anchor);
// In place: the region takes the means of the samples as they were before
// the call, so it reads (and leaves as they are) the same neighbourhood
// around the region as the form above. The samples the windows cover are
// copied first; ippStsMemAllocErr when that copy cannot be had, the region
// untouched.
IppStatus ippiFilterBox_8u_C1IR(Ipp8u* pSrcDst, int srcDstStep, IppiSize roiSize, IppiSize maskSize,
                                IppiPoint anchor);

// Gradient fill of three-channel pixels, 4-connected: a pixel joins the
// seed's region when, for every channel, its value v and the value n of an
// already joined neighbour satisfy n - minDelta <= v <= n + maxDelta (the
// values before the fill). Joined pixels take newVal.
IppStatus ippiFloodFill_Grad4Con_8u_C3IR(Ipp8u* pImage, int imageStep, IppiSize roiSize, IppiPoint seed,
                                         const Ipp8u newVal[3], const Ipp8u minDelta[3], const Ipp8u maxDelta[3],
                                         IppiConnectedComp* pRegion, Ipp8u* pBuffer);

}  // extern "C"

// ---- float rotation ----
extern "C" {

// Three-channel 32-bit float pixels turned as ippiRotate_8u_C3R (the same
// map of angle and shifts, the same regions and interpolation modes).
IppStatus ippiRotate_32f_C3R(const Ipp32f* pSrc, IppiSize srcSize, int srcStep, IppiRect srcROI, Ipp32f* pDst,
                             int dstStep, IppiRect dstROI, double angle, double xShift, double yShift,
                             int interpolation);

}  // extern "C"

// ---- float planes: fill, difference and valid convolution ----
extern "C" {

// Sets every sample of a roiSize region to `value`.
IppStatus ippiSet_32f_C1R(Ipp32f value, Ipp32f* pDst, int dstStep, IppiSize roiSize);
// pDst = pSrc2 - pSrc1 (the first source is the one subtracted), in single
// precision.
IppStatus ippiSub_32f_C1R(const Ipp32f* pSrc1, int src1Step, const Ipp32f* pSrc2, int src2Step, Ipp32f* pDst,
                          int dstStep, IppiSize roiSize);
// The valid part of the two-dimensional convolution of the src1Size image
// pSrc1 with the src2Size kernel pSrc2 (the kernel turned half a turn, as
// convolution does): only positions where the kernel lies wholly inside the
// image, so pDst is (W1 - W2 + 1) x (H1 - H2 + 1) with
//     pDst(x, y) = sum over j < H2, k < W2 of
//                  pSrc1(x + k, y + j) * pSrc2(W2 - 1 - k, H2 - 1 - j),
// the products added from a zero start in that order (rows j, then k), so
// every output sums its taps identically whatever its column. A kernel wider
// or higher than the image is ippStsSizeErr, nothing written.
IppStatus ippiConvValid_32f_C1R(const Ipp32f* pSrc1, int src1Step, IppiSize src1Size, const Ipp32f* pSrc2,
                                int src2Step, IppiSize src2Size, Ipp32f* pDst, int dstStep);

}  // extern "C"

extern "C" {

// Connectivity of the marker labelling: ippiNormInf 8-connected, ippiNormL1
// 4-connected.
typedef enum { ippiNormInf = 0, ippiNormL1 = 1, ippiNormL2 = 2 } IppiNorm;

// The scratch bytes ippiLabelMarkers_8u_C1IR needs for a region of that
// size: ippStsSizeErr for a side below 1 or a size whose buffer does not fit
// an int.
IppStatus ippiLabelMarkersGetBufferSize_8u_C1R(IppiSize roiSize, int* pBufSize);
// Labels in place every connected set of nonzero samples of the region
// (`norm`: ippiNormInf 8-connected, ippiNormL1 4-connected; other norms
// ippStsBadArgErr); zeros stay 0. Sets are numbered in the order of their
// first sample in row order, from minLabel; the sets found after maxLabel
// was given all take maxLabel, so the labels below it keep their meaning.
// *pNumber receives the number of labels used, at most maxLabel - minLabel
// + 1. 1 <= minLabel <= maxLabel <= 255, else ippStsBadArgErr, the region
// untouched. pBuffer holds the bytes the size query gives.
IppStatus ippiLabelMarkers_8u_C1IR(Ipp8u* pMarker, int markerStep, IppiSize roiSize, int minLabel, int maxLabel,
                                   IppiNorm norm, int* pNumber, Ipp8u* pBuffer);

}  // extern "C"
