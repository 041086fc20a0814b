/*
 * Measures and modifies single-channel images held as rows a byte step apart. The corner measure
 * and the mean wrap the caller's memory in OpenCV matrices without copying it, while minimum, sum,
 * maximum, absolute difference and threshold run their own loops over rows found by Row. Each
 * pixel function tests pointers first, then the size, and the steps last, and returns the first
 * failure before touching a pixel. No state is kept between calls; a caller of the corner measure
 * first asks the size function how large a buffer to pass.
 */
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include <opencv2/imgproc.hpp>

#include "platform/ImagePrimitives.h"

namespace {

bool Positive(IppiSize size) { return size.width > 0 && size.height > 0; }

// Steps to row y in bytes, whatever T is, and keeps the constness of the base pointer. The offset
// is computed as ptrdiff_t, so y * step does not overflow int on large images.
template <typename T>
T* Row(T* base, int step, int y) {
  using Byte = std::conditional_t<std::is_const_v<T>, const unsigned char, unsigned char>;
  return reinterpret_cast<T*>(reinterpret_cast<Byte*>(base) + ptrdiff_t(y) * step);
}

}  // namespace

extern "C" {

IppStatus ippiMinEigenValGetBufferSize_8u32f_C1R(IppiSize roiSize, int apertureSize, int avgWndSize,
                                                 int* pBufferSize) {
  if (!pBufferSize) return ippStsNullPtrErr;
  if (!Positive(roiSize)) return ippStsSizeErr;
  // The same aperture and window rules as in ippiMinEigenVal_8u32f_C1R, so parameters refused
  // there get no buffer size here. The window must be odd to have a centre pixel.
  if ((apertureSize != 3 && apertureSize != 5) || avgWndSize <= 0 || avgWndSize % 2 == 0) return ippStsBadArgErr;
  *pBufferSize = roiSize.width * int(sizeof(Ipp32f));
  return ippStsNoErr;
}

IppStatus ippiMinEigenVal_8u32f_C1R(const Ipp8u* pSrc, int srcStep, Ipp32f* pMinEigenVal, int minValStep,
                                    IppiSize roiSize, IppiKernelType kernType, int apertureSize,
                                    int avgWndSize, Ipp8u* pBuffer) {
  if (!pSrc || !pMinEigenVal || !pBuffer) return ippStsNullPtrErr;
  if (!Positive(roiSize)) return ippStsSizeErr;
  if (kernType != ippKernelSobel || (apertureSize != 3 && apertureSize != 5) || avgWndSize <= 0 ||
      avgWndSize % 2 == 0)
    return ippStsBadArgErr;
  if (srcStep < roiSize.width || minValStep < roiSize.width * int(sizeof(Ipp32f))) return ippStsStepErr;
  const cv::Mat src(roiSize.height, roiSize.width, CV_8UC1, const_cast<Ipp8u*>(pSrc), size_t(srcStep));
  // This header already has the size and type OpenCV needs for the result, so the values are
  // written straight into pMinEigenVal instead of a new allocation.
  cv::Mat dst(roiSize.height, roiSize.width, CV_32FC1, pMinEigenVal, size_t(minValStep));
  // Neighbours outside the image repeat the nearest edge pixel, so nothing beyond the region is
  // read.
  cv::cornerMinEigenVal(src, dst, avgWndSize, apertureSize, cv::BORDER_REPLICATE);
  return ippStsNoErr;
}

IppStatus ippiMean_8u_C1R(const Ipp8u* pSrc, int srcStep, IppiSize roiSize, Ipp64f* pMean) {
  if (!pSrc || !pMean) return ippStsNullPtrErr;
  if (!Positive(roiSize)) return ippStsSizeErr;
  if (srcStep < roiSize.width) return ippStsStepErr;
  const cv::Mat src(roiSize.height, roiSize.width, CV_8UC1, const_cast<Ipp8u*>(pSrc), size_t(srcStep));
  *pMean = cv::mean(src)[0];
  return ippStsNoErr;
}

IppStatus ippiMin_8u_C1R(const Ipp8u* pSrc, int srcStep, IppiSize roiSize, Ipp8u* pMin) {
  if (!pSrc || !pMin) return ippStsNullPtrErr;
  if (!Positive(roiSize)) return ippStsSizeErr;
  if (srcStep < roiSize.width) return ippStsStepErr;
  // 255 is the largest 8-bit value, so the first pixel can only keep or lower it.
  Ipp8u least = 255;
  for (int y = 0; y < roiSize.height; ++y) {
    const Ipp8u* row = Row(pSrc, srcStep, y);
    for (int x = 0; x < roiSize.width; ++x) least = std::min(least, row[x]);
  }
  *pMin = least;
  return ippStsNoErr;
}

IppStatus ippiSum_8u_C1R(const Ipp8u* pSrc, int srcStep, IppiSize roiSize, Ipp64f* pSum) {
  if (!pSrc || !pSum) return ippStsNullPtrErr;
  if (!Positive(roiSize)) return ippStsSizeErr;
  if (srcStep < roiSize.width) return ippStsStepErr;
  // Added up in 64-bit integers and converted once at the end. A 32-bit total would overflow
  // beyond 16,843,009 pixels of value 255.
  uint64_t sum = 0;
  for (int y = 0; y < roiSize.height; ++y) {
    const Ipp8u* row = Row(pSrc, srcStep, y);
    for (int x = 0; x < roiSize.width; ++x) sum += row[x];
  }
  *pSum = Ipp64f(sum);
  return ippStsNoErr;
}

IppStatus ippiAbsDiff_8u_C1R(const Ipp8u* pSrc1, int src1Step, const Ipp8u* pSrc2, int src2Step, Ipp8u* pDst,
                             int dstStep, IppiSize roiSize) {
  if (!pSrc1 || !pSrc2 || !pDst) return ippStsNullPtrErr;
  if (!Positive(roiSize)) return ippStsSizeErr;
  if (src1Step < roiSize.width || src2Step < roiSize.width || dstStep < roiSize.width) return ippStsStepErr;
  for (int y = 0; y < roiSize.height; ++y) {
    const Ipp8u* a = Row(pSrc1, src1Step, y);
    const Ipp8u* b = Row(pSrc2, src2Step, y);
    Ipp8u* d = Row(pDst, dstStep, y);
    // The smaller value is taken from the larger, so the result stays within 0 to 255: 10 and 250
    // give 240 in either order.
    for (int x = 0; x < roiSize.width; ++x) d[x] = Ipp8u(a[x] > b[x] ? a[x] - b[x] : b[x] - a[x]);
  }
  return ippStsNoErr;
}

IppStatus ippiMax_32f_C1R(const Ipp32f* pSrc, int srcStep, IppiSize roiSize, Ipp32f* pMax) {
  if (!pSrc || !pMax) return ippStsNullPtrErr;
  if (!Positive(roiSize)) return ippStsSizeErr;
  if (srcStep < roiSize.width * int(sizeof(Ipp32f))) return ippStsStepErr;
  // Starting from NaN marks that no number has been seen yet, so images of negative values work
  // without a special start value.
  float best = NAN;
  for (int y = 0; y < roiSize.height; ++y) {
    const Ipp32f* row = Row(pSrc, srcStep, y);
    // Comparisons with NaN are false, so the second condition admits the first real number and NaN
    // pixels are skipped afterwards. NaN, -3, 2 gives -3 and then 2; an image of NaN alone yields
    // NaN.
    for (int x = 0; x < roiSize.width; ++x)
      if (row[x] > best || (std::isnan(best) && !std::isnan(row[x]))) best = row[x];
  }
  *pMax = best;
  return ippStsNoErr;
}

IppStatus ippiThreshold_LTVal_32f_C1IR(Ipp32f* pSrcDst, int srcDstStep, IppiSize roiSize, Ipp32f threshold,
                                       Ipp32f value) {
  if (!pSrcDst) return ippStsNullPtrErr;
  if (!Positive(roiSize)) return ippStsSizeErr;
  if (srcDstStep < roiSize.width * int(sizeof(Ipp32f))) return ippStsStepErr;
  for (int y = 0; y < roiSize.height; ++y) {
    Ipp32f* row = Row(pSrcDst, srcDstStep, y);
    // Strictly below: a pixel equal to the threshold stays, and so does a NaN pixel, since its
    // comparison is false.
    for (int x = 0; x < roiSize.width; ++x)
      if (row[x] < threshold) row[x] = value;
  }
  return ippStsNoErr;
}

}  // extern "C"
