// Integral images: the upright ones in one pass of running row sums, the
// tilted one in its (w + 2) x (h + 2) layout, which OpenCV does not give.
#include <opencv2/core.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <type_traits>
#include <vector>

#include "platform/ImagePrimitives.h"
#include "RowAt.h"
#include "platform/VxEntryGuard.h"

namespace {

// Integer tables are summed unsigned, so that a table of any size wraps
// modulo 2^32 (defined) and keeps the bit patterns of the true sums;
// float tables are summed in their own type.
template <class T, bool = std::is_integral_v<T>>
struct AccumulatorOf {
  using type = T;
};
template <class T>
struct AccumulatorOf<T, true> {
  using type = std::make_unsigned_t<T>;
};
template <class T>
using Accumulator = typename AccumulatorOf<T>::type;

// Entry (X, Y + 1) = entry (X, Y) + the sum of row Y's first X pixels (of
// their squares), each in its table's accumulator type, the order
// cv::integral sums in; the start values are added to every entry last, so
// a float table rounds as OpenCV's does. pSqr may be null (no square table).
// Arguments are checked by the callers.
template <class Sum, class Sqr>
void UprightIntegral(const Ipp8u* pSrc, int srcStep, Sum* pDst, int dstStep, Sqr* pSqr, int sqrStep,
                     IppiSize roiSize, Sum val, Sqr valSqr) {
  using SumAcc = Accumulator<Sum>;
  using SqrAcc = Accumulator<Sqr>;
  const int w = roiSize.width, h = roiSize.height;
  auto* sums = reinterpret_cast<SumAcc*>(pDst);
  auto* squares = reinterpret_cast<SqrAcc*>(pSqr);
  std::fill(sums, sums + w + 1, SumAcc(0));
  if (squares) std::fill(squares, squares + w + 1, SqrAcc(0));
  for (int y = 0; y < h; ++y) {
    const Ipp8u* src = imageprims::RowAt(pSrc, srcStep, y);
    const SumAcc* above = imageprims::RowAt(sums, dstStep, y);
    SumAcc* out = imageprims::RowAt(sums, dstStep, y + 1);
    SumAcc run = 0;
    out[0] = 0;
    for (int x = 0; x < w; ++x) {
      run += SumAcc(src[x]);
      out[x + 1] = above[x + 1] + run;
    }
    if (!squares) continue;
    const SqrAcc* sqAbove = imageprims::RowAt(squares, sqrStep, y);
    SqrAcc* sqOut = imageprims::RowAt(squares, sqrStep, y + 1);
    SqrAcc sqRun = 0;
    sqOut[0] = 0;
    for (int x = 0; x < w; ++x) {
      sqRun += SqrAcc(src[x]) * SqrAcc(src[x]);
      sqOut[x + 1] = sqAbove[x + 1] + sqRun;
    }
  }
  const auto addStart = [h, w](auto* table, int step, auto start) {
    if (start == 0) return;
    for (int y = 0; y <= h; ++y) {
      auto* row = imageprims::RowAt(table, step, y);
      for (int x = 0; x <= w; ++x) row[x] += start;
    }
  };
  addStart(sums, dstStep, static_cast<SumAcc>(val));
  if (squares) addStart(squares, sqrStep, static_cast<SqrAcc>(valSqr));
}

IppStatus CheckArgs(const void* src, int srcStep, const void* dst, int dstStep, IppiSize size,
                    int dstElement, int dstColumns) {
  if (!src || !dst) return ippStsNullPtrErr;
  if (size.width <= 0 || size.height <= 0) return ippStsSizeErr;
  if (srcStep < size.width || dstStep < dstColumns * dstElement || dstStep % dstElement != 0)
    return ippStsStepErr;
  return ippStsNoErr;
}

// The tilted table, its arguments checked. Float tables are formed in
// double, so the recurrence's differences stay exact; integer ones in 64-bit
// and stored modulo 2^32 (the bit pattern of the true sum), as the upright
// integer tables are.
template <class Out>
IppStatus TiltedIntegral(const Ipp8u* pSrc, int srcStep, Out* pDst, int dstStep, IppiSize roiSize, Out val) {
  using Acc = std::conditional_t<std::is_integral_v<Out>, int64_t, double>;
  const int w = roiSize.width, h = roiSize.height;
  // T(X, Y) = T(X - 1, Y - 1) + T(X + 1, Y - 1) - T(X, Y - 2)
  //         + src(X - 1, Y - 1) + src(X - 1, Y - 2),
  // over columns wide enough that the triangles of columns outside the
  // buffer never reach the image; three rows are kept.
  const int margin = h + 2;
  const int cols = w + 2 + 2 * margin;
  std::vector<Acc> rows(3 * static_cast<size_t>(cols), Acc(0));
  auto row = [&](int y) { return rows.data() + static_cast<size_t>((y + 3) % 3) * cols; };
  auto out = [&](int y) {
    return reinterpret_cast<Out*>(reinterpret_cast<Ipp8u*>(pDst) + static_cast<size_t>(y) * dstStep);
  };
  auto store = [&](Acc v) {
    if constexpr (std::is_integral_v<Out>)
      return static_cast<Out>(static_cast<uint32_t>(static_cast<uint64_t>(v) + static_cast<uint32_t>(val)));
    else
      return static_cast<Out>(v + val);
  };
  for (int X = 0; X < w + 2; ++X) out(0)[X] = val;
  for (int Y = 1; Y <= h + 1; ++Y) {
    Acc* cur = row(Y);
    const Acc* up = row(Y - 1);
    const Acc* up2 = Y >= 2 ? row(Y - 2) : nullptr;
    cur[0] = up[1] - (up2 ? up2[0] : Acc(0));
    for (int c = 1; c + 1 < cols; ++c) cur[c] = up[c - 1] + up[c + 1] - (up2 ? up2[c] : Acc(0));
    cur[cols - 1] = up[cols - 2] - (up2 ? up2[cols - 1] : Acc(0));
    // The pixels of rows Y - 1 and Y - 2 below column X = x + 1.
    Acc* at = cur + margin + 1;
    for (int r = Y - 2; r <= Y - 1; ++r) {
      if (r < 0 || r >= h) continue;
      const Ipp8u* src = pSrc + static_cast<size_t>(r) * srcStep;
      for (int x = 0; x < w; ++x) at[x] += src[x];
    }
    for (int X = 0; X < w + 2; ++X) out(Y)[X] = store(cur[X + margin]);
  }
  return ippStsNoErr;
}

// Both tables of the square forms, their arguments checked.
template <class Sum, class Sqr>
IppStatus SqrIntegral(const Ipp8u* pSrc, int srcStep, Sum* pDst, int dstStep, Sqr* pSqr, int sqrStep,
                      IppiSize roiSize, Sum val, Sqr valSqr) {
  IppStatus st = CheckArgs(pSrc, srcStep, pDst, dstStep, roiSize, int(sizeof(Sum)), roiSize.width + 1);
  if (st == ippStsNoErr)
    st = CheckArgs(pSrc, srcStep, pSqr, sqrStep, roiSize, int(sizeof(Sqr)), roiSize.width + 1);
  if (st != ippStsNoErr) return st;
  UprightIntegral(pSrc, srcStep, pDst, dstStep, pSqr, sqrStep, roiSize, val, valSqr);
  return ippStsNoErr;
}

// What the library throws becomes a status: nothing is thrown across the C
// interface. The destination may then hold part of the result. The library's
// own exception that reports a failed allocation answers as one.
const vxplatform::GuardAnswers<IppStatus> kIntegralAnswers{ippStsMemAllocErr, ippStsBadArgErr};

IppStatus IntegralStatusOf(const std::exception* thrown, IppStatus answer) noexcept {
  const auto* library = dynamic_cast<const cv::Exception*>(thrown);
  if (library && library->code == cv::Error::StsNoMem) return ippStsMemAllocErr;
  return answer;
}

}  // namespace

extern "C" IppStatus ippiSqrIntegral_8u32f64f_C1R(const Ipp8u* pSrc, int srcStep, Ipp32f* pDst,
                                                  int dstStep, Ipp64f* pSqr, int sqrStep,
                                                  IppiSize roiSize, Ipp32f val, Ipp64f valSqr) {
  return SqrIntegral(pSrc, srcStep, pDst, dstStep, pSqr, sqrStep, roiSize, val, valSqr);
}

extern "C" IppStatus ippiSqrIntegral_8u32s_C1R(const Ipp8u* pSrc, int srcStep, Ipp32s* pDst, int dstStep,
                                               Ipp32s* pSqr, int sqrStep, IppiSize roiSize, Ipp32s val,
                                               Ipp32s valSqr) {
  return SqrIntegral(pSrc, srcStep, pDst, dstStep, pSqr, sqrStep, roiSize, val, valSqr);
}

extern "C" IppStatus ippiIntegral_8u32s_C1R(const Ipp8u* pSrc, int srcStep, Ipp32s* pDst, int dstStep,
                                            IppiSize roiSize, Ipp32s val) {
  if (!pSrc || !pDst) return ippStsNullPtrErr;
  if (roiSize.width <= 0 || roiSize.height <= 0) return ippStsSizeErr;
  if (srcStep < roiSize.width || dstStep < (roiSize.width + 1) * int(sizeof(Ipp32s))) return ippStsStepErr;
  UprightIntegral(pSrc, srcStep, pDst, dstStep, static_cast<Ipp32s*>(nullptr), 0, roiSize, val, 0);
  return ippStsNoErr;
}

extern "C" IppStatus ippiTiltedIntegral_8u32f_C1R(const Ipp8u* pSrc, int srcStep, Ipp32f* pDst,
                                                  int dstStep, IppiSize roiSize, Ipp32f val) {
  const IppStatus st = CheckArgs(pSrc, srcStep, pDst, dstStep, roiSize, 4, roiSize.width + 2);
  if (st != ippStsNoErr) return st;
  return vxplatform::GuardCall(
      kIntegralAnswers, [&] { return TiltedIntegral(pSrc, srcStep, pDst, dstStep, roiSize, val); }, IntegralStatusOf);
}

extern "C" IppStatus ippiTiltedIntegral_8u32s_C1R(const Ipp8u* pSrc, int srcStep, Ipp32s* pDst,
                                                  int dstStep, IppiSize roiSize, Ipp32s val) {
  const IppStatus st = CheckArgs(pSrc, srcStep, pDst, dstStep, roiSize, 4, roiSize.width + 2);
  if (st != ippStsNoErr) return st;
  return vxplatform::GuardCall(
      kIntegralAnswers, [&] { return TiltedIntegral(pSrc, srcStep, pDst, dstStep, roiSize, val); }, IntegralStatusOf);
}
