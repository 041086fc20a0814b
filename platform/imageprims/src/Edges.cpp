// Canny edges from given derivatives (over OpenCV's Canny, which takes them
// as they are), the cross-shaped median, and the box mean of 8-bit planes
// and of interleaved three-channel pixels.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "platform/ImagePrimitives.h"
#include "PlaneLoops.h"
#include "RowAt.h"

namespace {

// The median of the centre and `Arm` samples on each side along its row and
// its column.
template <int Arm>
void MedianCross(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roi) {
  constexpr int kCount = 4 * Arm + 1;
  for (int y = 0; y < roi.height; ++y) {
    const Ipp8u* s = imageprims::RowAt(pSrc, srcStep, y);
    Ipp8u* d = imageprims::RowAt(pDst, dstStep, y);
    for (int x = 0; x < roi.width; ++x) {
      Ipp8u w[kCount];
      int n = 0;
      for (int k = -Arm; k <= Arm; ++k) w[n++] = s[x + k];
      for (int k = 1; k <= Arm; ++k) {
        w[n++] = imageprims::RowAt(pSrc, srcStep, int64_t(y) - k)[x];
        w[n++] = imageprims::RowAt(pSrc, srcStep, int64_t(y) + k)[x];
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


// sum / count rounded to nearest, halves up, for 0 <= sum <= 255 count. Where
// the numerators fit 31 bits the quotient is a multiply and a shift: with
// every numerator below 2^N and count <= 2^l, m = floor(2^(N+l) / count) + 1
// gives floor(n / count) = (n m) >> (N + l) for all of them (Granlund and
// Montgomery), and n m stays below 2^64.
class RoundedMean {
 public:
  explicit RoundedMean(int64_t count) : m_count(count), m_half(count / 2) {
    // Below 2^23 samples every numerator is below 2^31.
    m_exact = count < (int64_t(1) << 23);
    if (m_exact) {
      const int64_t top = 255 * count + m_half;
      int n = 1;
      while ((int64_t(1) << n) <= top) ++n;
      int l = 0;
      while ((int64_t(1) << l) < count) ++l;
      m_shift = n + l;
      m_multiplier = (uint64_t(1) << m_shift) / uint64_t(count) + 1;
    }
  }
  bool Exact() const { return m_exact; }
  Ipp8u operator()(int64_t sum) const {
    const uint64_t n = uint64_t(sum + m_half);
    return Ipp8u(m_exact ? (n * m_multiplier) >> m_shift : n / uint64_t(m_count));
  }

 private:
  int64_t m_count, m_half;
  bool m_exact = false;
  int m_shift = 0;
  uint64_t m_multiplier = 0;
};

// Column sums over the mask's rows, moved down one row at a time, then each
// output row's windows as a running sum of them, per channel of Channels
// interleaved ones. A column holds 255 x the mask's height (int32_t where
// the means are exact, which bounds the whole window's sum).
template <typename Column, int Channels>
void BoxMeans(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roi, IppiSize mask,
              IppiPoint anchor, const RoundedMean& mean) {
  const int64_t span = (int64_t(roi.width) + mask.width - 1) * Channels;
  std::vector<Column> columns(size_t(span), 0);
  Column* col = columns.data();
  const auto sourceRow = [&](int64_t y) { return imageprims::RowAt(pSrc, srcStep, y) - int64_t(anchor.x) * Channels; };
  for (int j = 0; j < mask.height; ++j) {
    const Ipp8u* s = sourceRow(int64_t(j) - anchor.y);
    for (int64_t i = 0; i < span; ++i) col[i] += s[i];
  }
  for (int y = 0; y < roi.height; ++y) {
    if (y > 0) {
      const Ipp8u* leaving = sourceRow(int64_t(y) - 1 - anchor.y);
      const Ipp8u* entering = sourceRow(int64_t(y) - 1 - anchor.y + mask.height);
      for (int64_t i = 0; i < span; ++i) col[i] += Column(entering[i]) - Column(leaving[i]);
    }
    Column sum[Channels] = {};
    for (int i = 0; i < mask.width - 1; ++i)
      for (int c = 0; c < Channels; ++c) sum[c] += col[i * Channels + c];
    Ipp8u* d = imageprims::RowAt(pDst, dstStep, y);
    const Column* adding = col + int64_t(mask.width - 1) * Channels;
    for (int x = 0; x < roi.width; ++x) {
      for (int c = 0; c < Channels; ++c) {
        sum[c] += adding[x * Channels + c];
        d[x * Channels + c] = mean(sum[c]);
        sum[c] -= col[x * Channels + c];
      }
    }
  }
}

template <int Channels>
IppStatus FilterBox(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roi, IppiSize maskSize,
                    IppiPoint anchor) {
  if (const IppStatus st = imageprims::CheckRegion(pSrc, srcStep, pDst, dstStep, int64_t(roi.width) * Channels, roi);
      st != ippStsNoErr)
    return st;
  if (const IppStatus st = CheckMask(maskSize, anchor); st != ippStsNoErr) return st;
  const RoundedMean mean(int64_t(maskSize.width) * maskSize.height);
  try {
    if (mean.Exact())
      BoxMeans<int32_t, Channels>(pSrc, srcStep, pDst, dstStep, roi, maskSize, anchor, mean);
    else
      BoxMeans<int64_t, Channels>(pSrc, srcStep, pDst, dstStep, roi, maskSize, anchor, mean);
  } catch (const std::exception&) {
    return ippStsNoMemErr;
  }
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
  if (const IppStatus st = imageprims::CheckRegion(pSrcDx, srcDxStep, pDstEdges, dstEdgeStep, roiSize.width, roiSize);
      st != ippStsNoErr)
    return st;
  if (const IppStatus st =
          imageprims::CheckRegion(pSrcDy, srcDyStep, pSrcDx, srcDxStep, 2 * int64_t(roiSize.width), roiSize);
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
  if (const IppStatus st = imageprims::CheckRegion(pSrc, srcStep, pDst, dstStep, dstRoiSize.width, dstRoiSize);
      st != ippStsNoErr)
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
  return FilterBox<1>(pSrc, srcStep, pDst, dstStep, dstRoiSize, maskSize, anchor);
}

IppStatus ippiFilterBox_8u_C3R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize dstRoiSize,
                               IppiSize maskSize, IppiPoint anchor) {
  return FilterBox<3>(pSrc, srcStep, pDst, dstStep, dstRoiSize, maskSize, anchor);
}

IppStatus ippiFilterBox_8u_C1IR(Ipp8u* pSrcDst, int srcDstStep, IppiSize roiSize, IppiSize maskSize,
                                IppiPoint anchor) {
  if (const IppStatus st = imageprims::CheckRegion(pSrcDst, srcDstStep, pSrcDst, srcDstStep, roiSize.width, roiSize);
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
    std::memcpy(copy.get() + j * spanW, imageprims::RowAt(pSrcDst, srcDstStep, j - anchor.y) - anchor.x, size_t(spanW));
  return ippiFilterBox_8u_C1R(copy.get() + int64_t(anchor.y) * spanW + anchor.x, int(spanW), pSrcDst, srcDstStep,
                              roiSize, maskSize, anchor);
}

}  // extern "C"
