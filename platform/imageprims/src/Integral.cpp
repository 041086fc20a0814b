// Integral images: the upright ones over OpenCV, the tilted one in its
// (w + 2) x (h + 2) layout, which OpenCV does not give.
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstring>
#include <new>
#include <vector>

#include "ImagePrimitives.h"

namespace {

IppStatus CheckArgs(const void* src, int srcStep, const void* dst, int dstStep, IppiSize size,
                    int dstElement, int dstColumns) {
  if (!src || !dst) return ippStsNullPtrErr;
  if (size.width <= 0 || size.height <= 0) return ippStsSizeErr;
  if (srcStep < size.width || dstStep < dstColumns * dstElement || dstStep % dstElement != 0)
    return ippStsStepErr;
  return ippStsNoErr;
}

// The tilted table, its arguments checked.
IppStatus TiltedIntegral(const Ipp8u* pSrc, int srcStep, Ipp32f* pDst, int dstStep, IppiSize roiSize,
                         Ipp32f val) {
  const int w = roiSize.width, h = roiSize.height;
  // T(X, Y) = T(X - 1, Y - 1) + T(X + 1, Y - 1) - T(X, Y - 2)
  //         + src(X - 1, Y - 1) + src(X - 1, Y - 2),
  // over columns wide enough that the triangles of columns outside the
  // buffer never reach the image, in double so the recurrence's
  // differences stay exact; three rows are kept.
  const int margin = h + 2;
  const int cols = w + 2 + 2 * margin;
  std::vector<double> rows(3 * static_cast<size_t>(cols), 0.0);
  auto row = [&](int y) { return rows.data() + static_cast<size_t>((y + 3) % 3) * cols; };
  auto pixel = [&](int x, int y) -> double {
    if (x < 0 || x >= w || y < 0 || y >= h) return 0.0;
    return pSrc[static_cast<size_t>(y) * srcStep + x];
  };
  auto out = [&](int y) {
    return reinterpret_cast<Ipp32f*>(reinterpret_cast<Ipp8u*>(pDst) +
                                     static_cast<size_t>(y) * dstStep);
  };
  for (int X = 0; X < w + 2; ++X) out(0)[X] = val;
  for (int Y = 1; Y <= h + 1; ++Y) {
    double* cur = row(Y);
    const double* up = row(Y - 1);
    const double* up2 = Y >= 2 ? row(Y - 2) : nullptr;
    for (int c = 0; c < cols; ++c) {
      const int X = c - margin;
      double v = pixel(X - 1, Y - 1) + pixel(X - 1, Y - 2);
      if (c > 0) v += up[c - 1];
      if (c + 1 < cols) v += up[c + 1];
      if (up2) v -= up2[c];
      cur[c] = v;
    }
    for (int X = 0; X < w + 2; ++X) out(Y)[X] = static_cast<Ipp32f>(cur[X + margin] + val);
  }
  return ippStsNoErr;
}

// What the library throws becomes a status: nothing is thrown across the C
// interface. The destination may then hold part of the result.
template <typename Work>
IppStatus Guarded(Work work) {
  try {
    return work();
  } catch (const std::bad_alloc&) {
    return ippStsMemAllocErr;
  } catch (const cv::Exception& e) {
    if (e.code == cv::Error::StsNoMem) return ippStsMemAllocErr;
    return ippStsBadArgErr;
  } catch (...) {
    return ippStsBadArgErr;
  }
}

}  // namespace

extern "C" IppStatus ippiSqrIntegral_8u32f64f_C1R(const Ipp8u* pSrc, int srcStep, Ipp32f* pDst,
                                                  int dstStep, Ipp64f* pSqr, int sqrStep,
                                                  IppiSize roiSize, Ipp32f val, Ipp64f valSqr) {
  IppStatus st = CheckArgs(pSrc, srcStep, pDst, dstStep, roiSize, 4, roiSize.width + 1);
  if (st == ippStsNoErr)
    st = CheckArgs(pSrc, srcStep, pSqr, sqrStep, roiSize, 8, roiSize.width + 1);
  if (st != ippStsNoErr) return st;
  return Guarded([&] {
    const cv::Mat src(roiSize.height, roiSize.width, CV_8UC1, const_cast<Ipp8u*>(pSrc), srcStep);
    cv::Mat sum(roiSize.height + 1, roiSize.width + 1, CV_32FC1, pDst, dstStep);
    cv::Mat sqsum(roiSize.height + 1, roiSize.width + 1, CV_64FC1, pSqr, sqrStep);
    cv::Mat s, q;
    cv::integral(src, s, q, CV_32F, CV_64F);
    s.copyTo(sum);
    q.copyTo(sqsum);
    if (val != 0) sum += cv::Scalar(val);
    if (valSqr != 0) sqsum += cv::Scalar(valSqr);
    return ippStsNoErr;
  });
}

extern "C" IppStatus ippiTiltedIntegral_8u32f_C1R(const Ipp8u* pSrc, int srcStep, Ipp32f* pDst,
                                                  int dstStep, IppiSize roiSize, Ipp32f val) {
  const IppStatus st = CheckArgs(pSrc, srcStep, pDst, dstStep, roiSize, 4, roiSize.width + 2);
  if (st != ippStsNoErr) return st;
  return Guarded([&] { return TiltedIntegral(pSrc, srcStep, pDst, dstStep, roiSize, val); });
}
