// Mirroring over cv::flip, split into row bands so that large images use
// every core: each band of the destination reads one band of the source.
#include <cstdint>

#include <opencv2/core.hpp>

#include "ImagePrimitives.h"
#include "buffers/RowBands.h"

namespace {

IppStatus MirrorImage(const void* pSrc, int srcStep, void* pDst, int dstStep, IppiSize size,
                      IppiAxis flip, int cvType) {
  if (!pSrc || !pDst) return ippStsNullPtrErr;
  if (size.width <= 0 || size.height <= 0) return ippStsSizeErr;
  const int64_t rowBytes = int64_t(size.width) * CV_ELEM_SIZE(cvType);
  if (srcStep < rowBytes || dstStep < rowBytes) return ippStsStepErr;
  int code;
  switch (flip) {
    case ippAxsHorizontal: code = 0; break;
    case ippAxsVertical: code = 1; break;
    case ippAxsBoth: code = -1; break;
    default: return ippStsBadArgErr;
  }
  const cv::Mat src(size.height, size.width, cvType, const_cast<void*>(pSrc), size_t(srcStep));
  cv::Mat dst(size.height, size.width, cvType, pDst, size_t(dstStep));
  const int h = size.height;
  // In place, bands would overwrite rows other bands still read.
  if (pSrc == pDst) {
    cv::flip(src, dst, code);
    return ippStsNoErr;
  }
  const bool upsideDown = code <= 0;
  vxpx::ForEachRowBand(h, rowBytes, [&](int64_t y0, int64_t y1) {
    const cv::Range rows{int(y0), int(y1)};
    const cv::Range from = upsideDown ? cv::Range(h - rows.end, h - rows.start) : rows;
    cv::Mat band = dst.rowRange(rows);
    cv::flip(src.rowRange(from), band, code);
  });
  return ippStsNoErr;
}

}  // namespace

extern "C" {

IppStatus ippiMirror_8u_C1R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep,
                            IppiSize roiSize, IppiAxis flip) {
  return MirrorImage(pSrc, srcStep, pDst, dstStep, roiSize, flip, CV_8UC1);
}
IppStatus ippiMirror_8u_C3R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep,
                            IppiSize roiSize, IppiAxis flip) {
  return MirrorImage(pSrc, srcStep, pDst, dstStep, roiSize, flip, CV_8UC3);
}
IppStatus ippiMirror_8u_C4R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep,
                            IppiSize roiSize, IppiAxis flip) {
  return MirrorImage(pSrc, srcStep, pDst, dstStep, roiSize, flip, CV_8UC4);
}
IppStatus ippiMirror_16u_C1R(const Ipp16u* pSrc, int srcStep, Ipp16u* pDst, int dstStep,
                             IppiSize roiSize, IppiAxis flip) {
  return MirrorImage(pSrc, srcStep, pDst, dstStep, roiSize, flip, CV_16UC1);
}
IppStatus ippiMirror_16u_C3R(const Ipp16u* pSrc, int srcStep, Ipp16u* pDst, int dstStep,
                             IppiSize roiSize, IppiAxis flip) {
  return MirrorImage(pSrc, srcStep, pDst, dstStep, roiSize, flip, CV_16UC3);
}
IppStatus ippiMirror_16u_C4R(const Ipp16u* pSrc, int srcStep, Ipp16u* pDst, int dstStep,
                             IppiSize roiSize, IppiAxis flip) {
  return MirrorImage(pSrc, srcStep, pDst, dstStep, roiSize, flip, CV_16UC4);
}

}  // extern "C"
