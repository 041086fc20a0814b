// Backward perspective warps of planar 8- and 16-bit images over OpenCV's
// warpPerspective (inverse map, transparent border), one plane at a time.
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdint>

#include "platform/ImagePrimitives.h"

namespace {

// Every plane shares one size, step, rectangle pair and map. The arguments are checked before the
// first plane is warped, so an error status from here leaves all destinations untouched.
template <typename T>
IppStatus WarpBack(const T* const* src, int planes, IppiSize srcSize, int srcStep, IppiRect srcRoi, T* const* dst,
                   int dstStep, IppiRect dstRoi, const double coeffs[3][3], int interpolation) {
  if (!src || !dst || !coeffs) return ippStsNullPtrErr;
  for (int p = 0; p < planes; ++p)
    if (!src[p] || !dst[p]) return ippStsNullPtrErr;
  if (srcSize.width < 1 || srcSize.height < 1 || dstRoi.width < 1 || dstRoi.height < 1) return ippStsSizeErr;
  // Steps are in bytes: a 16-bit plane 100 pixels wide needs at least 200.
  if (srcStep < srcSize.width * int(sizeof(T)) || dstStep < dstRoi.width * int(sizeof(T))) return ippStsStepErr;
  int flags;
  if (interpolation == IPPI_INTER_NN)
    flags = cv::INTER_NEAREST;
  else if (interpolation == IPPI_INTER_LINEAR)
    flags = cv::INTER_LINEAR;
  else
    return ippStsInterpolationErr;
  // The source rectangle inside the image; positions outside it count as
  // outside the source.
  const int x0 = std::max(srcRoi.x, 0), y0 = std::max(srcRoi.y, 0);
  // x1 and y1 are exclusive. A srcRoi that is empty or misses the image ends in ippStsRectErr
  // below.
  const int x1 = std::min(srcRoi.x + srcRoi.width, srcSize.width);
  const int y1 = std::min(srcRoi.y + srcRoi.height, srcSize.height);
  if (x1 <= x0 || y1 <= y0) return ippStsRectErr;
  if (dstRoi.x < 0 || dstRoi.y < 0) return ippStsRectErr;
  // coeffs maps destination image positions to source image positions; the
  // band's own map starts at the band's corner and ends in the rectangle's.
  const cv::Matx33d map(coeffs[0][0], coeffs[0][1], coeffs[0][2], coeffs[1][0], coeffs[1][1], coeffs[1][2],
                        coeffs[2][0], coeffs[2][1], coeffs[2][2]);
  const cv::Matx33d toBand(1, 0, double(dstRoi.x), 0, 1, double(dstRoi.y), 0, 0, 1);
  const cv::Matx33d fromRect(1, 0, -double(x0), 0, 1, -double(y0), 0, 0, 1);
  // Applied right to left: band to image, through coeffs, then into the rectangle. With an
  // identity map, dstRoi.x = 10 and x0 = 4, band column 0 reads rectangle column 6. The shifts are
  // matrices because fromRect acts before the perspective division and must scale with the third
  // coordinate.
  const cv::Matx33d local = fromRect * map * toBand;
  const int type = sizeof(T) == 1 ? CV_8UC1 : CV_16UC1;
  for (int p = 0; p < planes; ++p) {
    // The offsets are taken on byte pointers because the steps count bytes. The const_cast below
    // is there only because cv::Mat takes a mutable pointer; source is only read.
    const auto* s = reinterpret_cast<const uint8_t*>(src[p]) + int64_t(y0) * srcStep + int64_t(x0) * int64_t(sizeof(T));
    auto* d = reinterpret_cast<uint8_t*>(dst[p]) + int64_t(dstRoi.y) * dstStep + int64_t(dstRoi.x) * int64_t(sizeof(T));
    const cv::Mat source(y1 - y0, x1 - x0, type, const_cast<uint8_t*>(s), size_t(srcStep));
    // A header over the caller's memory, without a copy. Its size and type must match what
    // warpPerspective produces, or OpenCV would allocate a new buffer and the result would not
    // reach dst.
    cv::Mat band(dstRoi.height, dstRoi.width, type, d, size_t(dstStep));
    // WARP_INVERSE_MAP tells OpenCV that local already runs from destination to source; without it
    // the matrix would be inverted first. BORDER_TRANSPARENT leaves band pixels that map outside
    // the rectangle as they were.
    cv::warpPerspective(source, band, cv::Mat(local), band.size(), flags | cv::WARP_INVERSE_MAP,
                        cv::BORDER_TRANSPARENT);
  }
  return ippStsNoErr;
}

}  // namespace

// T is deduced from the plane pointers, and the plane count must match the array length because
// WarpBack reads that many entries.
IppStatus ippiWarpPerspectiveBack_8u_P3R(const Ipp8u* const pSrc[3], IppiSize srcSize, int srcStep, IppiRect srcRoi,
                                         Ipp8u* const pDst[3], int dstStep, IppiRect dstRoi, const double coeffs[3][3],
                                         int interpolation) {
  return WarpBack(pSrc, 3, srcSize, srcStep, srcRoi, pDst, dstStep, dstRoi, coeffs, interpolation);
}

IppStatus ippiWarpPerspectiveBack_8u_P4R(const Ipp8u* const pSrc[4], IppiSize srcSize, int srcStep, IppiRect srcRoi,
                                         Ipp8u* const pDst[4], int dstStep, IppiRect dstRoi, const double coeffs[3][3],
                                         int interpolation) {
  return WarpBack(pSrc, 4, srcSize, srcStep, srcRoi, pDst, dstStep, dstRoi, coeffs, interpolation);
}

IppStatus ippiWarpPerspectiveBack_16u_P3R(const Ipp16u* const pSrc[3], IppiSize srcSize, int srcStep,
                                          IppiRect srcRoi, Ipp16u* const pDst[3], int dstStep, IppiRect dstRoi,
                                          const double coeffs[3][3], int interpolation) {
  return WarpBack(pSrc, 3, srcSize, srcStep, srcRoi, pDst, dstStep, dstRoi, coeffs, interpolation);
}

// The fourth plane goes through the same map and interpolation as the other three.
IppStatus ippiWarpPerspectiveBack_16u_P4R(const Ipp16u* const pSrc[4], IppiSize srcSize, int srcStep,
                                          IppiRect srcRoi, Ipp16u* const pDst[4], int dstStep, IppiRect dstRoi,
                                          const double coeffs[3][3], int interpolation) {
  return WarpBack(pSrc, 4, srcSize, srcStep, srcRoi, pDst, dstStep, dstRoi, coeffs, interpolation);
}
