// Aligned one-channel image memory, filling, and in-place dilation and
// erosion over cv::dilate / cv::erode on a view that takes in the
// neighbourhood the caller leaves around the region.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "ImagePrimitives.h"

extern "C" {

Ipp8u* ippiMalloc_8u_C1(int widthPixels, int heightPixels, int* pStepBytes) {
  if (widthPixels <= 0 || heightPixels <= 0 || !pStepBytes) return nullptr;
  const int64_t step = (int64_t(widthPixels) + 63) / 64 * 64;
  if (step > INT32_MAX) return nullptr;
  void* p = nullptr;
  if (posix_memalign(&p, 64, size_t(step) * size_t(heightPixels)) != 0) return nullptr;
  *pStepBytes = int(step);
  return static_cast<Ipp8u*>(p);
}

void ippiFree(void* ptr) { std::free(ptr); }

IppStatus ippiSet_8u_C1R(Ipp8u value, Ipp8u* pDst, int dstStep, IppiSize roiSize) {
  if (!pDst) return ippStsNullPtrErr;
  if (roiSize.width <= 0 || roiSize.height <= 0) return ippStsSizeErr;
  if (dstStep < roiSize.width) return ippStsStepErr;
  for (int y = 0; y < roiSize.height; ++y) std::memset(pDst + int64_t(y) * dstStep, value, size_t(roiSize.width));
  return ippStsNoErr;
}

}  // extern "C"

namespace {

IppStatus Morph(bool bDilate, Ipp8u* pSrcDst, int step, IppiSize roi, const Ipp8u* pMask, IppiSize maskSize,
                IppiPoint anchor) {
  if (!pSrcDst || !pMask) return ippStsNullPtrErr;
  if (roi.width <= 0 || roi.height <= 0 || maskSize.width <= 0 || maskSize.height <= 0) return ippStsSizeErr;
  if (anchor.x < 0 || anchor.y < 0 || anchor.x >= maskSize.width || anchor.y >= maskSize.height)
    return ippStsBadArgErr;
  const int left = anchor.x, top = anchor.y;
  const int right = maskSize.width - 1 - anchor.x, bottom = maskSize.height - 1 - anchor.y;
  if (step < roi.width + left + right) return ippStsStepErr;
  try {
    // The region with its neighbourhood; the result replaces only the region.
    Ipp8u* pOrigin = pSrcDst - int64_t(top) * step - left;
    const cv::Mat whole(roi.height + top + bottom, roi.width + left + right, CV_8UC1, pOrigin, size_t(step));
    const cv::Mat element(maskSize.height, maskSize.width, CV_8UC1, const_cast<Ipp8u*>(pMask));
    cv::Mat kernel = element != 0;
    kernel.convertTo(kernel, CV_8U, 1.0 / 255);
    cv::Mat out;
    if (bDilate)
      cv::dilate(whole, out, kernel, cv::Point(anchor.x, anchor.y), 1, cv::BORDER_REPLICATE);
    else
      cv::erode(whole, out, kernel, cv::Point(anchor.x, anchor.y), 1, cv::BORDER_REPLICATE);
    out(cv::Rect(left, top, roi.width, roi.height)).copyTo(whole(cv::Rect(left, top, roi.width, roi.height)));
  } catch (const cv::Exception&) {
    return ippStsBadArgErr;
  } catch (const std::bad_alloc&) {
    return ippStsMemAllocErr;
  }
  return ippStsNoErr;
}

}  // namespace

extern "C" {

IppStatus ippiDilate_8u_C1IR(Ipp8u* pSrcDst, int srcDstStep, IppiSize roiSize, const Ipp8u* pMask,
                             IppiSize maskSize, IppiPoint anchor) {
  return Morph(true, pSrcDst, srcDstStep, roiSize, pMask, maskSize, anchor);
}

IppStatus ippiErode_8u_C1IR(Ipp8u* pSrcDst, int srcDstStep, IppiSize roiSize, const Ipp8u* pMask,
                            IppiSize maskSize, IppiPoint anchor) {
  return Morph(false, pSrcDst, srcDstStep, roiSize, pMask, maskSize, anchor);
}

}  // extern "C"
