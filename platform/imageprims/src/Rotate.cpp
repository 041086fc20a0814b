// Rotation over OpenCV's affine warp. The warp is asked for the inverse map
// (destination to source), which is what it evaluates per pixel anyway.
#include <cmath>
#include <exception>
#include <cstddef>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/ImagePrimitives.h"

namespace {

// Sine and cosine of `angle` degrees, exact for whole multiples of 90 so
// that quarter turns land on pixel centres.
void SinCosDegrees(double angle, double& s, double& c) {
  // fmod keeps the sign of its first argument, so a negative remainder is lifted by one turn: -90
  // becomes 270, which gives q = 3, s = -1 and c = 0 below.
  double turns = std::fmod(angle, 360.0);
  if (turns < 0) turns += 360.0;
  // The comparisons are exact on purpose of the table: q is then 0 to 3. A tiny negative angle can
  // round up to 360.0 above; it matches none of these and takes the general path, so q never
  // reaches 4.
  if (turns == 0.0 || turns == 90.0 || turns == 180.0 || turns == 270.0) {
    static const double kSin[] = {0, 1, 0, -1};
    static const double kCos[] = {1, 0, -1, 0};
    const int q = int(turns / 90.0);
    s = kSin[q];
    c = kCos[q];
    return;
  }
  const double r = angle * (M_PI / 180.0);
  s = std::sin(r);
  c = std::cos(r);
}

// The smooth-edge bit is masked off because it selects the border handling in RotatePlane, not the
// filter. Modes without a case give -1 rather than 0, since cv::INTER_NEAREST is itself 0.
int CvInterpolation(int mode) {
  switch (mode & ~IPPI_SMOOTH_EDGE) {
    case IPPI_INTER_NN: return cv::INTER_NEAREST;
    case IPPI_INTER_LINEAR: return cv::INTER_LINEAR;
    case IPPI_INTER_CUBIC: return cv::INTER_CUBIC;
    default: return -1;
  }
}

// One plane or one interleaved image. `cvType` gives depth and channels.
IppStatus RotatePlane(const void* pSrc, IppiSize srcSize, int srcStep, IppiRect srcROI,
                      void* pDst, int dstStep, IppiRect dstROI, double angle, double xShift,
                      double yShift, int interpolation, int cvType) {
  if (!pSrc || !pDst) return ippStsNullPtrErr;
  if (srcSize.width <= 0 || srcSize.height <= 0 || dstROI.width <= 0 || dstROI.height <= 0)
    return ippStsSizeErr;
  // The source region is clipped further down, but the destination region is not: its origin moves
  // the destination pointer, so a negative one is refused.
  if (dstROI.x < 0 || dstROI.y < 0) return ippStsRectErr;
  const int flags = CvInterpolation(interpolation);
  if (flags < 0) return ippStsInterpolationErr;
  const int64_t pixelBytes = CV_ELEM_SIZE(cvType);
  // The source step must span a whole image row, the destination step only the right edge of its
  // region. The destination height is not passed in, so the caller answers for the rows below the
  // region's top.
  if (srcStep < int64_t(srcSize.width) * pixelBytes ||
      dstStep < (int64_t(dstROI.x) + dstROI.width) * pixelBytes)
    return ippStsStepErr;

  // The part of the source region inside the image.
  const int64_t x0 = std::max<int64_t>(srcROI.x, 0), y0 = std::max<int64_t>(srcROI.y, 0);
  // The sums are taken in 64 bits so that origin plus extent cannot overflow. A region at x = -5
  // of width 20 in an image 100 wide gives x0 = 0 and x1 = 15.
  const int64_t x1 = std::min<int64_t>(int64_t(srcROI.x) + srcROI.width, srcSize.width);
  const int64_t y1 = std::min<int64_t>(int64_t(srcROI.y) + srcROI.height, srcSize.height);
  if (x1 <= x0 || y1 <= y0) return ippStsNoOperation;

  const auto* src = static_cast<const uint8_t*>(pSrc) + y0 * srcStep + x0 * pixelBytes;
  auto* dst = static_cast<uint8_t*>(pDst) + int64_t(dstROI.y) * dstStep + dstROI.x * pixelBytes;
  // cv::Mat takes no const data, hence the cast; the warp only reads this matrix. Both headers
  // wrap the caller's memory without copying, and as dstMat already has the requested size and
  // type, the warp writes straight into it.
  const cv::Mat srcMat(int(y1 - y0), int(x1 - x0), cvType, const_cast<uint8_t*>(src),
                       size_t(srcStep));
  cv::Mat dstMat(dstROI.height, dstROI.width, cvType, dst, size_t(dstStep));

  // Destination region (u, v) -> source region, inverting the rotation
  // [c s; -s c] and both region offsets.
  double s, c;
  SinCosDegrees(angle, s, c);
  const double X = dstROI.x - xShift, Y = dstROI.y - yShift;
  // The last column carries the offsets: X and Y undo the shift for the region's first pixel, and
  // x0, y0 are the clipped origin because srcMat starts there. At 90 degrees with shifts 0 and 4
  // and both regions at the origin, X = 0 and Y = -4, so the rows are (0, -1, 4) and (1, 0, 0),
  // and destination (2, 2) reads source (2, 2).
  const cv::Matx23d inverse(c, -s, c * X - s * Y - double(x0),
                            s, c, s * X + c * Y - double(y0));
  // With the bit set, samples outside the clipped region count as zero and destination pixels
  // mapping there are overwritten with zero; without it those pixels keep their old contents.
  const bool smooth = (interpolation & IPPI_SMOOTH_EDGE) != 0;
  try {
    // Without WARP_INVERSE_MAP OpenCV would invert the matrix once more and turn the image the
    // other way.
    cv::warpAffine(srcMat, dstMat, inverse, dstMat.size(), flags | cv::WARP_INVERSE_MAP,
                   smooth ? cv::BORDER_CONSTANT : cv::BORDER_TRANSPARENT, cv::Scalar::all(0));
  } catch (const cv::Exception&) {
    // cv::Exception derives from std::exception, so its handler has to come first to keep its own
    // status.
    return ippStsBadArgErr;
  } catch (const std::exception&) {
    // Memory, or the threads OpenCV's parallel loop could not have: the
    // primitive fails like any other, it never throws.
    return ippStsNoMemErr;
  }
  return ippStsNoErr;
}

template <typename T>
IppStatus RotatePlanes(const T* const pSrc[4], IppiSize srcSize, int srcStep, IppiRect srcROI,
                       T* const pDst[4], int dstStep, IppiRect dstROI, double angle,
                       double xShift, double yShift, int interpolation, int cvType) {
  if (!pSrc || !pDst) return ippStsNullPtrErr;
  // All eight pointers are checked before the first warp, so a null plane leaves every destination
  // untouched.
  for (int p = 0; p < 4; ++p)
    if (!pSrc[p] || !pDst[p]) return ippStsNullPtrErr;
  IppStatus status = ippStsNoErr;
  // A negative status ends the loop and is returned; planes already rotated stay written.
  for (int p = 0; p < 4 && status >= 0; ++p)
    status = RotatePlane(pSrc[p], srcSize, srcStep, srcROI, pDst[p], dstStep, dstROI, angle,
                         xShift, yShift, interpolation, cvType);
  return status;
}

}  // namespace

extern "C" {

// Solves the forward map used by ippiGetRotateBound for the shift that keeps the centre fixed.
// Centre (2, 2) at 90 degrees gives xShift = 2 - 2 = 0 and yShift = 2 - (-2) = 4.
IppStatus ippiGetRotateShift(double xCenter, double yCenter, double angle, double* xShift,
                             double* yShift) {
  if (!xShift || !yShift) return ippStsNullPtrErr;
  double s, c;
  SinCosDegrees(angle, s, c);
  // The centre must land on itself: xc = xc c + yc s + xShift, and so on.
  *xShift = xCenter - (xCenter * c + yCenter * s);
  *yShift = yCenter - (-xCenter * s + yCenter * c);
  return ippStsNoErr;
}

// bound[0] receives the smallest u and v, bound[1] the largest. A 4 x 3 region at the origin,
// turned 90 degrees without shift, gives (0, -3) and (2, 0).
IppStatus ippiGetRotateBound(IppiRect srcROI, double bound[2][2], double angle, double xShift,
                             double yShift) {
  if (!bound) return ippStsNullPtrErr;
  if (srcROI.width <= 0 || srcROI.height <= 0) return ippStsSizeErr;
  double s, c;
  SinCosDegrees(angle, s, c);
  // The corners are the first and last pixel positions, hence the - 1; adding in double avoids
  // integer overflow.
  const double xs[2] = {double(srcROI.x), double(srcROI.x) + srcROI.width - 1};
  const double ys[2] = {double(srcROI.y), double(srcROI.y) + srcROI.height - 1};
  // Bit 0 of k picks the x side and bit 1 the y side. The first corner seeds all four values, so
  // the caller's old contents are never read.
  for (int k = 0; k < 4; ++k) {
    const double x = xs[k & 1], y = ys[k >> 1];
    // This is the forward map whose inverse RotatePlane builds; a change of sign here must be made
    // there and in ippiGetRotateShift too.
    const double u = x * c + y * s + xShift, v = -x * s + y * c + yShift;
    if (k == 0 || u < bound[0][0]) bound[0][0] = u;
    if (k == 0 || v < bound[0][1]) bound[0][1] = v;
    if (k == 0 || u > bound[1][0]) bound[1][0] = u;
    if (k == 0 || v > bound[1][1]) bound[1][1] = v;
  }
  return ippStsNoErr;
}

// RotatePlane takes untyped pointers, so in these forms the OpenCV type alone sets sample size and
// channel count and has to agree with the pointer type.
IppStatus ippiRotate_8u_C1R(const Ipp8u* pSrc, IppiSize srcSize, int srcStep, IppiRect srcROI,
                            Ipp8u* pDst, int dstStep, IppiRect dstROI, double angle,
                            double xShift, double yShift, int interpolation) {
  return RotatePlane(pSrc, srcSize, srcStep, srcROI, pDst, dstStep, dstROI, angle, xShift,
                     yShift, interpolation, CV_8UC1);
}

IppStatus ippiRotate_8u_C3R(const Ipp8u* pSrc, IppiSize srcSize, int srcStep, IppiRect srcROI,
                            Ipp8u* pDst, int dstStep, IppiRect dstROI, double angle,
                            double xShift, double yShift, int interpolation) {
  return RotatePlane(pSrc, srcSize, srcStep, srcROI, pDst, dstStep, dstROI, angle, xShift,
                     yShift, interpolation, CV_8UC3);
}

IppStatus ippiRotate_8u_C4R(const Ipp8u* pSrc, IppiSize srcSize, int srcStep, IppiRect srcROI,
                            Ipp8u* pDst, int dstStep, IppiRect dstROI, double angle,
                            double xShift, double yShift, int interpolation) {
  return RotatePlane(pSrc, srcSize, srcStep, srcROI, pDst, dstStep, dstROI, angle, xShift,
                     yShift, interpolation, CV_8UC4);
}

IppStatus ippiRotate_16u_C4R(const Ipp16u* pSrc, IppiSize srcSize, int srcStep,
                             IppiRect srcROI, Ipp16u* pDst, int dstStep, IppiRect dstROI,
                             double angle, double xShift, double yShift, int interpolation) {
  return RotatePlane(pSrc, srcSize, srcStep, srcROI, pDst, dstStep, dstROI, angle, xShift,
                     yShift, interpolation, CV_16UC4);
}

// The type describes a single plane, hence one channel; all four planes share the steps, regions
// and shifts.
IppStatus ippiRotate_8u_P4R(const Ipp8u* const pSrc[4], IppiSize srcSize, int srcStep,
                            IppiRect srcROI, Ipp8u* const pDst[4], int dstStep, IppiRect dstROI,
                            double angle, double xShift, double yShift, int interpolation) {
  return RotatePlanes(pSrc, srcSize, srcStep, srcROI, pDst, dstStep, dstROI, angle, xShift,
                      yShift, interpolation, CV_8UC1);
}

IppStatus ippiRotate_16u_P4R(const Ipp16u* const pSrc[4], IppiSize srcSize, int srcStep,
                             IppiRect srcROI, Ipp16u* const pDst[4], int dstStep,
                             IppiRect dstROI, double angle, double xShift, double yShift,
                             int interpolation) {
  return RotatePlanes(pSrc, srcSize, srcStep, srcROI, pDst, dstStep, dstROI, angle, xShift,
                      yShift, interpolation, CV_16UC1);
}

IppStatus ippiRotate_32f_C3R(const Ipp32f* pSrc, IppiSize srcSize, int srcStep, IppiRect srcROI, Ipp32f* pDst,
                             int dstStep, IppiRect dstROI, double angle, double xShift, double yShift,
                             int interpolation) {
  return RotatePlane(pSrc, srcSize, srcStep, srcROI, pDst, dstStep, dstROI, angle, xShift, yShift, interpolation,
                     CV_32FC3);
}

}  // extern "C"
