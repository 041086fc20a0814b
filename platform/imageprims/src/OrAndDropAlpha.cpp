// The bitwise OR of two 8-bit planes and the four-to-three-channel copy,
// over OpenCV's matrix operations on headers of the callers' rows (the
// destination headers already have the size and type, so OpenCV writes
// into them and allocates nothing).
#include <cstdint>
#include <new>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/ImagePrimitives.h"

namespace {

IppStatus Check(const void* a, int aStep, int64_t aRow, const void* b, int bStep, int64_t bRow, IppiSize roi) {
  if (!a || !b) return ippStsNullPtrErr;
  if (roi.width <= 0 || roi.height <= 0) return ippStsSizeErr;
  if (aStep < aRow || bStep < bRow) return ippStsStepErr;
  return ippStsNoErr;
}

cv::Mat Header(const Ipp8u* p, int step, IppiSize roi, int type) {
  return cv::Mat(roi.height, roi.width, type, const_cast<Ipp8u*>(p), size_t(step));
}

// Nothing OpenCV throws crosses the C interface; the destination may then
// hold part of the result.
template <class Work>
IppStatus RunGuarded(Work work) {
  try {
    work();
  } catch (const std::bad_alloc&) {
    return ippStsMemAllocErr;
  } catch (...) {
    return ippStsBadArgErr;
  }
  return ippStsNoErr;
}

}  // namespace

extern "C" {

IppStatus ippiOr_8u_C1IR(const Ipp8u* pSrc, int srcStep, Ipp8u* pSrcDst, int srcDstStep, IppiSize roiSize) {
  const IppStatus status = Check(pSrc, srcStep, roiSize.width, pSrcDst, srcDstStep, roiSize.width, roiSize);
  if (status != ippStsNoErr) return status;
  return RunGuarded([&] {
    cv::Mat dst = Header(pSrcDst, srcDstStep, roiSize, CV_8UC1);
    cv::bitwise_or(Header(pSrc, srcStep, roiSize, CV_8UC1), dst, dst);
  });
}

IppStatus ippiCopy_8u_AC4C3R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize) {
  const IppStatus status =
      Check(pSrc, srcStep, int64_t(roiSize.width) * 4, pDst, dstStep, int64_t(roiSize.width) * 3, roiSize);
  if (status != ippStsNoErr) return status;
  return RunGuarded([&] {
    cv::Mat dst = Header(pDst, dstStep, roiSize, CV_8UC3);
    cv::cvtColor(Header(pSrc, srcStep, roiSize, CV_8UC4), dst, cv::COLOR_BGRA2BGR);
  });
}

}  // extern "C"
