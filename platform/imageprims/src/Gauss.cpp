// The single-precision Gaussian filter over OpenCV's separable filter, the
// float image memory and the conversions to and from floats.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <type_traits>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/ImagePrimitives.h"

namespace {

IppStatus CheckRegion(const void* pSrc, const void* pDst, IppiSize roi) {
  if (!pSrc || !pDst) return ippStsNullPtrErr;
  return roi.width <= 0 || roi.height <= 0 ? ippStsSizeErr : ippStsNoErr;
}

template <class T>
T* Row(T* p, int step, int y) {
  using Byte = std::conditional_t<std::is_const_v<T>, const uint8_t, uint8_t>;
  return reinterpret_cast<T*>(reinterpret_cast<Byte*>(p) + static_cast<ptrdiff_t>(step) * y);
}

// Rounding without the library calls: a float's value plus one half is
// exact in double precision, so truncating it rounds halves away from zero.
double Rounded(double v, IppRoundMode mode) {
  constexpr double kExact = 4611686018427387904.0;  // 2^62: larger values are whole already
  const double a = std::fabs(v);
  if (!(a < kExact)) return v;
  switch (mode) {
    case ippRndZero:
      return std::copysign(static_cast<double>(static_cast<int64_t>(a)), v);
    case ippRndNear:
      return std::nearbyint(v);
    default:
      return std::copysign(static_cast<double>(static_cast<int64_t>(a + 0.5)), v);
  }
}

template <class TSrc>
IppStatus ToFloat(const TSrc* pSrc, int srcStep, Ipp32f* pDst, int dstStep, IppiSize roi) {
  if (const IppStatus st = CheckRegion(pSrc, pDst, roi); st != ippStsNoErr) return st;
  for (int y = 0; y < roi.height; ++y) {
    const TSrc* s = Row(pSrc, srcStep, y);
    Ipp32f* d = Row(pDst, dstStep, y);
    for (int x = 0; x < roi.width; ++x) d[x] = static_cast<Ipp32f>(s[x]);
  }
  return ippStsNoErr;
}

template <class TDst>
IppStatus FromFloat(const Ipp32f* pSrc, int srcStep, TDst* pDst, int dstStep, IppiSize roi, IppRoundMode mode,
                    int scaleFactor) {
  if (const IppStatus st = CheckRegion(pSrc, pDst, roi); st != ippStsNoErr) return st;
  const double scale = std::ldexp(1.0, -scaleFactor);
  const double lo = static_cast<double>(std::numeric_limits<TDst>::min());
  const double hi = static_cast<double>(std::numeric_limits<TDst>::max());
  if constexpr (std::is_unsigned_v<TDst> && sizeof(TDst) <= 2) {
    if (mode == ippRndFinancial && scaleFactor == 0) {
      // The same answers in single precision, twice the lanes. From one half
      // up, a float plus one half rounds (where it does) only to a value of
      // the same whole part, or past 2^23 where it saturates anyway; below
      // one half every answer is 0 (the largest float below one half plus
      // one half would round up to 1).
      const float fhi = static_cast<float>(hi);
      for (int y = 0; y < roi.height; ++y) {
        const Ipp32f* s = Row(pSrc, srcStep, y);
        TDst* d = Row(pDst, dstStep, y);
        for (int x = 0; x < roi.width; ++x) {
          const float v = s[x];
          float t = v + 0.5f;
          t = v >= 0.5f ? t : 0.0f;
          t = t < fhi ? t : fhi;
          d[x] = static_cast<TDst>(static_cast<int32_t>(t));
        }
      }
      return ippStsNoErr;
    }
    if (mode == ippRndFinancial) {
      // The same answers without branches, so that the loop vectorises:
      // anything not above zero (NaN included) is 0, and a float plus one
      // half is exact in double precision.
      for (int y = 0; y < roi.height; ++y) {
        const Ipp32f* s = Row(pSrc, srcStep, y);
        TDst* d = Row(pDst, dstStep, y);
        for (int x = 0; x < roi.width; ++x) {
          double v = static_cast<double>(s[x]) * scale;
          v = v > 0.0 ? v + 0.5 : 0.0;
          v = v < hi ? v : hi;
          d[x] = static_cast<TDst>(static_cast<int32_t>(v));
        }
      }
      return ippStsNoErr;
    }
  }
  for (int y = 0; y < roi.height; ++y) {
    const Ipp32f* s = Row(pSrc, srcStep, y);
    TDst* d = Row(pDst, dstStep, y);
    for (int x = 0; x < roi.width; ++x) {
      const double v = Rounded(static_cast<double>(s[x]) * scale, mode);
      d[x] = std::isnan(v) ? TDst(0) : static_cast<TDst>(std::clamp(v, lo, hi));
    }
  }
  return ippStsNoErr;
}

}  // namespace

extern "C" {

Ipp32f* ippiMalloc_32f_C1(int widthPixels, int heightPixels, int* pStepBytes) {
  if (widthPixels <= 0 || heightPixels <= 0 || !pStepBytes) return nullptr;
  const int64_t step = (int64_t(widthPixels) * int64_t(sizeof(Ipp32f)) + 63) / 64 * 64;
  if (step > INT32_MAX) return nullptr;
  void* p = nullptr;
  if (posix_memalign(&p, 64, size_t(step) * size_t(heightPixels)) != 0) return nullptr;
  *pStepBytes = int(step);
  return static_cast<Ipp32f*>(p);
}

IppStatus ippiFilterGaussGetBufferSize_32f_C1R(IppiSize roiSize, Ipp32u kernelSize, int* pBufferSize) {
  if (!pBufferSize) return ippStsNullPtrErr;
  if (roiSize.width <= 0 || roiSize.height <= 0) return ippStsSizeErr;
  if (kernelSize < 1 || kernelSize % 2 == 0) return ippStsBadArgErr;
  // OpenCV keeps its own rows; a token buffer keeps the callers' allocate-and-free shape.
  *pBufferSize = 64;
  return ippStsNoErr;
}

IppStatus ippiFilterGaussBorder_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep,
                                        IppiSize roiSize, Ipp32u kernelSize, Ipp32f sigma,
                                        IppiBorderType borderType, Ipp32f borderValue, Ipp8u*) {
  if (!pSrc || !pDst) return ippStsNullPtrErr;
  if (roiSize.width <= 0 || roiSize.height <= 0) return ippStsSizeErr;
  if (srcStep < roiSize.width * int(sizeof(Ipp32f)) || dstStep < roiSize.width * int(sizeof(Ipp32f)))
    return ippStsStepErr;
  if (kernelSize < 1 || kernelSize % 2 == 0) return ippStsBadArgErr;
  const int half = int(kernelSize / 2);
  const int inMem = int(borderType) & (ippBorderInMemTop | ippBorderInMemBottom);
  const int above = inMem & ippBorderInMemTop ? half : 0;
  const int below = inMem & ippBorderInMemBottom ? half : 0;
  const int height = roiSize.height + above + below;
  int border = cv::BORDER_REFLECT_101;
  switch (int(borderType) & ~inMem) {
    case ippBorderConst:
      if (inMem) return ippStsBadArgErr;
      border = cv::BORDER_CONSTANT;
      break;
    case ippBorderRepl:
      border = cv::BORDER_REPLICATE;
      break;
    case ippBorderMirror:
      if (half > 0 && (roiSize.width <= half || height <= half)) return ippStsSizeErr;
      break;
    case ippBorderMirrorR:
      border = cv::BORDER_REFLECT;
      if (roiSize.width < half || height < half) return ippStsSizeErr;
      break;
    default:
      return ippStsBadArgErr;
  }
  // The rows in memory make the region a part of a taller plane, which the
  // filter reads across the region's edge.
  auto* first = reinterpret_cast<Ipp8u*>(const_cast<Ipp32f*>(pSrc)) - ptrdiff_t(above) * srcStep;
  const cv::Mat plane(height, roiSize.width, CV_32F, first, size_t(srcStep));
  const cv::Mat src = plane(cv::Rect(0, above, roiSize.width, roiSize.height));
  cv::Mat dst(roiSize.height, roiSize.width, CV_32F, pDst, size_t(dstStep));
  const cv::Mat kernel = cv::getGaussianKernel(int(kernelSize), sigma > 0.0f ? double(sigma) : 0.0, CV_32F);
  if (border == cv::BORDER_CONSTANT) {
    cv::Mat padded;
    cv::copyMakeBorder(src, padded, half, half, half, half, cv::BORDER_CONSTANT, cv::Scalar(borderValue));
    cv::Mat full;
    cv::sepFilter2D(padded, full, CV_32F, kernel, kernel, cv::Point(-1, -1), 0.0, cv::BORDER_CONSTANT);
    full(cv::Rect(half, half, roiSize.width, roiSize.height)).copyTo(dst);
  } else {
    cv::sepFilter2D(src, dst, CV_32F, kernel, kernel, cv::Point(-1, -1), 0.0, border);
  }
  return ippStsNoErr;
}

IppStatus ippiConvert_16u32f_C1R(const Ipp16u* pSrc, int srcStep, Ipp32f* pDst, int dstStep, IppiSize roiSize) {
  return ToFloat(pSrc, srcStep, pDst, dstStep, roiSize);
}

IppStatus ippiConvert_8u32f_C1R(const Ipp8u* pSrc, int srcStep, Ipp32f* pDst, int dstStep, IppiSize roiSize) {
  return ToFloat(pSrc, srcStep, pDst, dstStep, roiSize);
}

IppStatus ippiConvert_32f16u_C1R(const Ipp32f* pSrc, int srcStep, Ipp16u* pDst, int dstStep, IppiSize roiSize,
                                 IppRoundMode roundMode) {
  return FromFloat(pSrc, srcStep, pDst, dstStep, roiSize, roundMode, 0);
}

IppStatus ippiConvert_32f32s_C1RSfs(const Ipp32f* pSrc, int srcStep, Ipp32s* pDst, int dstStep, IppiSize roiSize,
                                    IppRoundMode roundMode, int scaleFactor) {
  return FromFloat(pSrc, srcStep, pDst, dstStep, roiSize, roundMode, scaleFactor);
}

IppStatus ippiConvert_32f8u_C1RSfs(const Ipp32f* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize,
                                   IppRoundMode roundMode, int scaleFactor) {
  return FromFloat(pSrc, srcStep, pDst, dstStep, roiSize, roundMode, scaleFactor);
}

IppStatus ippiMulC_32f_C1IR(Ipp32f value, Ipp32f* pSrcDst, int srcDstStep, IppiSize roiSize) {
  if (!pSrcDst) return ippStsNullPtrErr;
  if (roiSize.width <= 0 || roiSize.height <= 0) return ippStsSizeErr;
  for (int y = 0; y < roiSize.height; ++y) {
    Ipp32f* p = Row(pSrcDst, srcDstStep, y);
    for (int x = 0; x < roiSize.width; ++x) p[x] *= value;
  }
  return ippStsNoErr;
}

}  // extern "C"
