// Canny edges from given derivatives (over OpenCV's Canny, which takes them
// as they are), the cross-shaped median and the box mean of 8-bit planes.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "ImagePrimitives.h"
#include "RowAt.h"

namespace {

using imageprims::RowAt;

IppStatus CheckRegion(const void* pSrc, int64_t srcStep, const void* pDst, int64_t dstStep, int64_t rowBytes,
                      IppiSize roi) {
  if (!pSrc || !pDst) return ippStsNullPtrErr;
  if (roi.width <= 0 || roi.height <= 0) return ippStsSizeErr;
  if (srcStep < rowBytes || dstStep < rowBytes) return ippStsStepErr;
  return ippStsNoErr;
}

// The median of the centre and `Arm` samples on each side along its row and
// its column.
template <int Arm>
void MedianCross(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roi) {
  constexpr int kCount = 4 * Arm + 1;
  for (int y = 0; y < roi.height; ++y) {
    const Ipp8u* s = RowAt(pSrc, srcStep, y);
    Ipp8u* d = RowAt(pDst, dstStep, y);
    for (int x = 0; x < roi.width; ++x) {
      Ipp8u w[kCount];
      int n = 0;
      for (int k = -Arm; k <= Arm; ++k) w[n++] = s[x + k];
      for (int k = 1; k <= Arm; ++k) {
        w[n++] = RowAt(pSrc, srcStep, int64_t(y) - k)[x];
        w[n++] = RowAt(pSrc, srcStep, int64_t(y) + k)[x];
      }
      std::nth_element(w, w + kCount / 2, w + kCount);
      d[x] = w[kCount / 2];
    }
  }
}

// A mask of at least one sample with its anchor inside it.
IppStatus CheckMask(IppiSize maskSize, IppiPoint anchor) {
  if (maskSize.width <= 0 || maskSize.height <= 0) return ippStsMaskSizeErr;
  if (anchor.x < 0 || anchor.y < 0 || anchor.x >= maskSize.width || anchor.y >= maskSize.height)
    return ippStsAnchorErr;
  return ippStsNoErr;
}

}  // namespace

extern "C" {

IppStatus ippiCannyGetSize(IppiSize roiSize, int* bufferSize) {
  if (!bufferSize) return ippStsNullPtrErr;
  if (roiSize.width <= 0 || roiSize.height <= 0) return ippStsSizeErr;
  // The work happens in OpenCV's own memory; callers still pass a buffer.
  *bufferSize = 16;
  return ippStsNoErr;
}

IppStatus ippiCanny_16s8u_C1R(const Ipp16s* pSrcDx, int srcDxStep, const Ipp16s* pSrcDy, int srcDyStep,
                              Ipp8u* pDstEdges, int dstEdgeStep, IppiSize roiSize, Ipp32f lowThresh,
                              Ipp32f highThresh, Ipp8u* pBuffer) {
  if (!pBuffer) return ippStsNullPtrErr;
  if (const IppStatus st = CheckRegion(pSrcDx, srcDxStep, pDstEdges, dstEdgeStep, roiSize.width, roiSize);
      st != ippStsNoErr)
    return st;
  if (const IppStatus st = CheckRegion(pSrcDy, srcDyStep, pSrcDx, srcDxStep, 2 * int64_t(roiSize.width), roiSize);
      st != ippStsNoErr)
    return st;
  if (!(lowThresh >= 0) || !(highThresh >= 0)) return ippStsBadArgErr;
  const cv::Mat dx(roiSize.height, roiSize.width, CV_16SC1, const_cast<Ipp16s*>(pSrcDx), size_t(srcDxStep));
  const cv::Mat dy(roiSize.height, roiSize.width, CV_16SC1, const_cast<Ipp16s*>(pSrcDy), size_t(srcDyStep));
  cv::Mat edges(roiSize.height, roiSize.width, CV_8UC1, pDstEdges, size_t(dstEdgeStep));
  try {
    cv::Canny(dx, dy, edges, double(lowThresh), double(highThresh), false);
  } catch (const std::exception&) {
    // Callers are C code; only memory can run out here.
    return ippStsNoMemErr;
  }
  return ippStsNoErr;
}

IppStatus ippiFilterMedianCross_8u_C1R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep,
                                       IppiSize dstRoiSize, IppiMaskSize mask) {
  if (const IppStatus st = CheckRegion(pSrc, srcStep, pDst, dstStep, dstRoiSize.width, dstRoiSize); st != ippStsNoErr)
    return st;
  switch (mask) {
    case ippMskSize3x3:
      MedianCross<1>(pSrc, srcStep, pDst, dstStep, dstRoiSize);
      return ippStsNoErr;
    case ippMskSize5x5:
      MedianCross<2>(pSrc, srcStep, pDst, dstStep, dstRoiSize);
      return ippStsNoErr;
  }
  return ippStsMaskSizeErr;
}

IppStatus ippiFilterBox_8u_C1R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize dstRoiSize,
                               IppiSize maskSize, IppiPoint anchor) {
  if (const IppStatus st = CheckRegion(pSrc, srcStep, pDst, dstStep, dstRoiSize.width, dstRoiSize); st != ippStsNoErr)
    return st;
  if (const IppStatus st = CheckMask(maskSize, anchor); st != ippStsNoErr) return st;
  const int64_t count = int64_t(maskSize.width) * maskSize.height;
  const int64_t span = int64_t(dstRoiSize.width) + maskSize.width - 1;
  // Column sums over the mask's rows, moved down one row at a time.
  std::vector<int64_t> columns;
  try {
    columns.assign(size_t(span), 0);
  } catch (const std::exception&) {
    return ippStsNoMemErr;
  }
  const auto sourceRow = [&](int64_t y) { return RowAt(pSrc, srcStep, y) - anchor.x; };
  for (int j = 0; j < maskSize.height; ++j) {
    const Ipp8u* s = sourceRow(int64_t(j) - anchor.y);
    for (int64_t i = 0; i < span; ++i) columns[size_t(i)] += s[i];
  }
  for (int y = 0; y < dstRoiSize.height; ++y) {
    if (y > 0) {
      const Ipp8u* leaving = sourceRow(int64_t(y) - 1 - anchor.y);
      const Ipp8u* entering = sourceRow(int64_t(y) - 1 - anchor.y + maskSize.height);
      for (int64_t i = 0; i < span; ++i) columns[size_t(i)] += int64_t(entering[i]) - leaving[i];
    }
    int64_t sum = 0;
    for (int i = 0; i < maskSize.width - 1; ++i) sum += columns[size_t(i)];
    Ipp8u* d = RowAt(pDst, dstStep, y);
    for (int x = 0; x < dstRoiSize.width; ++x) {
      sum += columns[size_t(x) + size_t(maskSize.width) - 1];
      d[x] = Ipp8u((sum + count / 2) / count);
      sum -= columns[size_t(x)];
    }
  }
  return ippStsNoErr;
}

IppStatus ippiFilterBox_8u_C1IR(Ipp8u* pSrcDst, int srcDstStep, IppiSize roiSize, IppiSize maskSize,
                                IppiPoint anchor) {
  if (const IppStatus st = CheckRegion(pSrcDst, srcDstStep, pSrcDst, srcDstStep, roiSize.width, roiSize);
      st != ippStsNoErr)
    return st;
  if (const IppStatus st = CheckMask(maskSize, anchor); st != ippStsNoErr) return st;
  // The windows of the region cover its samples and those around it that
  // the mask reaches: a (w + mask w - 1) x (h + mask h - 1) block, whose
  // copy the out-of-place form reads while the region is written.
  const int64_t spanW = int64_t(roiSize.width) + maskSize.width - 1;
  const int64_t spanH = int64_t(roiSize.height) + maskSize.height - 1;
  if (spanW > std::numeric_limits<int>::max()) return ippStsMemAllocErr;
  void* block = nullptr;
  if (posix_memalign(&block, 64, size_t(spanW) * size_t(spanH)) != 0) return ippStsMemAllocErr;
  const std::unique_ptr<Ipp8u, decltype(&std::free)> copy(static_cast<Ipp8u*>(block), &std::free);
  for (int64_t j = 0; j < spanH; ++j)
    std::memcpy(copy.get() + j * spanW, RowAt(pSrcDst, srcDstStep, j - anchor.y) - anchor.x, size_t(spanW));
  return ippiFilterBox_8u_C1R(copy.get() + int64_t(anchor.y) * spanW + anchor.x, int(spanW), pSrcDst, srcDstStep,
                              roiSize, maskSize, anchor);
}

}  // extern "C"
