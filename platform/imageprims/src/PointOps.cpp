// Sample-by-sample operations of one-channel planes: comparisons,
// thresholds, counts, bitwise logic, masked sets and the scaled integer and
// float arithmetic. Plain loops, which the compiler vectorises.
#include <algorithm>
#include <cstdint>
#include <limits>

#include "platform/ImagePrimitives.h"
#include "PlaneLoops.h"
#include "RowAt.h"

namespace {

// Applies one small function per sample to one-channel planes, mostly through the shared Unary and
// Binary loops, which check size, pointers and steps before touching a pixel. Comparisons first
// pass through Comparing, which picks the operator once, outside the loop, and hands it over as a
// lambda of its own type. Integer arithmetic is done exactly in 64 bits, then scaled by Scaled and
// clamped by Saturated, in that order. Many functions name the destination as an input as well,
// which works because each sample is read before the same position is written.
template <class Cmp>
IppStatus Comparing(IppCmpOp op, Cmp cmp) {
  switch (op) {
    case ippCmpLess: return cmp([](int a, int b) { return a < b; });
    case ippCmpLessEq: return cmp([](int a, int b) { return a <= b; });
    case ippCmpEq: return cmp([](int a, int b) { return a == b; });
    case ippCmpGreaterEq: return cmp([](int a, int b) { return a >= b; });
    case ippCmpGreater: return cmp([](int a, int b) { return a > b; });
  }
  // Reached for an unknown operator before any plane is checked, so this status wins over a null
  // pointer or a bad size.
  return ippStsBadArgErr;
}

// v x 2^-scaleFactor, rounded to nearest with halves to even, for the
// exact integer v of a sum or product.
int64_t Scaled(int64_t v, int scaleFactor) {
  if (scaleFactor <= 0) {
    // Beyond 2^31 every sample saturates anyway.
    const int shift = std::min(-scaleFactor, 31);
    // The inputs are sums, differences and products of 8-bit or 16-bit samples, at most 2^16 in
    // size, so the result stays within 2^47. A factor of 0 returns v itself.
    return v * (int64_t(1) << shift);
  }
  // Values up to 2^16 are far below half of 2^41 and would round to 0 anyway. Returning early also
  // keeps the shift below the width of the type.
  if (scaleFactor > 40) return 0;
  const int64_t unit = int64_t(1) << scaleFactor;
  const int64_t half = unit >> 1;
  int64_t q = v >> scaleFactor;  // floor
  // Because q is the floor, r runs from 0 to unit - 1 for negative v too.
  const int64_t r = v - q * unit;
  // With a factor of 1, 5 gives q 2 and r 1, a tie on an even q, and stays 2; 7 gives q 3 and
  // becomes 4; -5 gives q -3 and becomes -2.
  if (r > half || (r == half && (q & 1))) ++q;
  return q;
}

template <class T>
T Saturated(int64_t v) {
  // Clamped while still 64 bits wide, since a bare cast would wrap: for Ipp8u, 300 becomes 255 and
  // -20 becomes 0.
  return T(std::clamp<int64_t>(v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
}

// op over every pixel of one plane in place. One pointer and constants
// taken by value: byte stores can alias neither, so the loop vectorizes.
template <class Op>
IppStatus PointOpInPlace(Ipp8u* pSrcDst, int srcDstStep, IppiSize roiSize, Op op) {
  // Size is checked before the pointer, as in Unary and Binary, so an empty region on a null plane
  // reports the size.
  if (const IppStatus st = imageprims::CheckSize(roiSize); st != ippStsNoErr) return st;
  if (const IppStatus st = imageprims::CheckPlane(pSrcDst, srcDstStep, roiSize.width); st != ippStsNoErr) return st;
  for (int y = 0; y < roiSize.height; ++y) {
    Ipp8u* row = imageprims::RowAt(pSrcDst, srcDstStep, y);
    for (int x = 0; x < roiSize.width; ++x) row[x] = op(row[x]);
  }
  return ippStsNoErr;
}

}  // namespace

extern "C" {

IppStatus ippiCompareC_8u_C1R(const Ipp8u* pSrc, int srcStep, Ipp8u value, Ipp8u* pDst, int dstStep,
                              IppiSize roiSize, IppCmpOp ippCmpOp) {
  // The sample is the left operand and the constant the right, so ippCmpLess marks samples below
  // `value`. The 255 or 0 result can serve as the mask of ippiSet_8u_C1MR.
  return Comparing(ippCmpOp, [&](auto holds) {
    return imageprims::Unary(pSrc, srcStep, pDst, dstStep, roiSize,
                             [&](Ipp8u v) { return Ipp8u(holds(v, value) ? 255 : 0); });
  });
}

IppStatus ippiCompare_8u_C1R(const Ipp8u* pSrc1, int src1Step, const Ipp8u* pSrc2, int src2Step, Ipp8u* pDst,
                             int dstStep, IppiSize roiSize, IppCmpOp ippCmpOp) {
  // Samples of pSrc1 stand on the left of the operator; swapping the sources would reverse the
  // ordered comparisons.
  return Comparing(ippCmpOp, [&](auto holds) {
    return imageprims::Binary(pSrc1, src1Step, pSrc2, src2Step, pDst, dstStep, roiSize,
                  [&](Ipp8u a, Ipp8u b) { return Ipp8u(holds(a, b) ? 255 : 0); });
  });
}

IppStatus ippiThreshold_LTVal_8u_C1R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize,
                                     Ipp8u threshold, Ipp8u value) {
  // Strictly below: with threshold 10 and value 0, a 9 becomes 0 and a 10 stays.
  return imageprims::Unary(pSrc, srcStep, pDst, dstStep, roiSize,
                           [threshold, value](Ipp8u v) { return v < threshold ? value : v; });
}

IppStatus ippiThreshold_LTVal_8u_C1IR(Ipp8u* pSrcDst, int srcDstStep, IppiSize roiSize, Ipp8u threshold,
                                      Ipp8u value) {
  return PointOpInPlace(pSrcDst, srcDstStep, roiSize, [threshold, value](Ipp8u v) { return v < threshold ? value : v; });
}

IppStatus ippiThreshold_GTVal_8u_C1IR(Ipp8u* pSrcDst, int srcDstStep, IppiSize roiSize, Ipp8u threshold,
                                      Ipp8u value) {
  return PointOpInPlace(pSrcDst, srcDstStep, roiSize, [threshold, value](Ipp8u v) { return v > threshold ? value : v; });
}

IppStatus ippiThreshold_LTValGTVal_8u_C1IR(Ipp8u* pSrcDst, int srcDstStep, IppiSize roiSize, Ipp8u thresholdLT,
                                           Ipp8u valueLT, Ipp8u thresholdGT, Ipp8u valueGT) {
  // Crossed thresholds would let one sample meet both tests, as 100 does with 150 and 50. Equal
  // ones are allowed and keep just that value.
  if (thresholdLT > thresholdGT) return ippStsBadArgErr;
  return PointOpInPlace(pSrcDst, srcDstStep, roiSize, [thresholdLT, valueLT, thresholdGT, valueGT](Ipp8u v) {
    return v < thresholdLT ? valueLT : v > thresholdGT ? valueGT : v;
  });
}

IppStatus ippiCountInRange_8u_C1R(const Ipp8u* pSrc, int srcStep, IppiSize roiSize, int* counts, Ipp8u lowerBound,
                                  Ipp8u upperBound) {
  if (!counts) return ippStsNullPtrErr;
  if (const IppStatus st = imageprims::CheckSize(roiSize); st != ippStsNoErr) return st;
  if (const IppStatus st = imageprims::CheckPlane(pSrc, srcStep, roiSize.width); st != ippStsNoErr) return st;
  int64_t n = 0;
  for (int y = 0; y < roiSize.height; ++y) {
    const Ipp8u* s = imageprims::RowAt(pSrc, srcStep, y);
    int row = 0;
    // Both bounds count as inside, and a lower bound above the upper one counts nothing. The
    // single & evaluates both tests without a branch, which helps vectorising.
    for (int x = 0; x < roiSize.width; ++x) row += (s[x] >= lowerBound) & (s[x] <= upperBound);
    // A row's count cannot exceed its width and so fits an int; only the total over the rows needs
    // 64 bits.
    n += row;
  }
  // A total too large for the int result is refused, and *counts keeps its old value.
  if (n > std::numeric_limits<int>::max()) return ippStsSizeErr;
  *counts = int(n);
  return ippStsNoErr;
}

IppStatus ippiNot_8u_C1IR(Ipp8u* pSrcDst, int srcDstStep, IppiSize roiSize) {
  // The operand is promoted to int before ~, so 5 becomes -6, and the cast brings it back to 250.
  return imageprims::Unary(pSrcDst, srcDstStep, pSrcDst, srcDstStep, roiSize, [](Ipp8u v) { return Ipp8u(~v); });
}

IppStatus ippiAnd_8u_C1IR(const Ipp8u* pSrc, int srcStep, Ipp8u* pSrcDst, int srcDstStep, IppiSize roiSize) {
  return imageprims::Binary(pSrc, srcStep, pSrcDst, srcDstStep, pSrcDst, srcDstStep, roiSize,
                [](Ipp8u a, Ipp8u b) { return Ipp8u(a & b); });
}

IppStatus ippiXor_8u_C1R(const Ipp8u* pSrc1, int src1Step, const Ipp8u* pSrc2, int src2Step, Ipp8u* pDst,
                         int dstStep, IppiSize roiSize) {
  return imageprims::Binary(pSrc1, src1Step, pSrc2, src2Step, pDst, dstStep, roiSize,
                [](Ipp8u a, Ipp8u b) { return Ipp8u(a ^ b); });
}

IppStatus ippiSet_8u_C1MR(Ipp8u value, Ipp8u* pDst, int dstStep, IppiSize roiSize, const Ipp8u* pMask,
                          int maskStep) {
  // The mask is the first operand and the destination both the second and the output. A pixel
  // under a zero mask is written back with its own value, and any nonzero mask value selects.
  return imageprims::Binary(pMask, maskStep, pDst, dstStep, pDst, dstStep, roiSize,
                [value](Ipp8u m, Ipp8u v) { return m ? value : v; });
}

IppStatus ippiAdd_16s_C1RSfs(const Ipp16s* pSrc1, int src1Step, const Ipp16s* pSrc2, int src2Step, Ipp16s* pDst,
                             int dstStep, IppiSize roiSize, int scaleFactor) {
  // Scaling comes before saturation: 30000 + 10000 gives 20000 with a factor of 1, but 32767 with
  // 0.
  return imageprims::Binary(pSrc1, src1Step, pSrc2, src2Step, pDst, dstStep, roiSize, [&](Ipp16s a, Ipp16s b) {
    return Saturated<Ipp16s>(Scaled(int64_t(a) + b, scaleFactor));
  });
}

IppStatus ippiAdd_8u_C1IRSfs(const Ipp8u* pSrc, int srcStep, Ipp8u* pSrcDst, int srcDstStep, IppiSize roiSize,
                             int scaleFactor) {
  return imageprims::Binary(pSrc, srcStep, pSrcDst, srcDstStep, pSrcDst, srcDstStep, roiSize, [&](Ipp8u a, Ipp8u b) {
    return Saturated<Ipp8u>(Scaled(int64_t(a) + b, scaleFactor));
  });
}

IppStatus ippiSub_8u_C1RSfs(const Ipp8u* pSrc1, int src1Step, const Ipp8u* pSrc2, int src2Step, Ipp8u* pDst,
                            int dstStep, IppiSize roiSize, int scaleFactor) {
  // Unscaled, the difference saturates at 0 only: a form the compiler
  // vectorises, with the same results.
  if (scaleFactor == 0)
    return imageprims::Binary(pSrc1, src1Step, pSrc2, src2Step, pDst, dstStep, roiSize,
                  [](Ipp8u a, Ipp8u b) { return Ipp8u(b > a ? b - a : 0); });
  // The first source is subtracted from the second, here as in the branch above: 10 in pSrc1 and
  // 30 in pSrc2 give 20. A negative factor multiplies, so the upper limit matters on this path as
  // well.
  return imageprims::Binary(pSrc1, src1Step, pSrc2, src2Step, pDst, dstStep, roiSize, [&](Ipp8u a, Ipp8u b) {
    return Saturated<Ipp8u>(Scaled(int64_t(b) - a, scaleFactor));
  });
}

IppStatus ippiMul_8u_C1IRSfs(const Ipp8u* pSrc, int srcStep, Ipp8u* pSrcDst, int srcDstStep, IppiSize roiSize,
                             int scaleFactor) {
  // 200 x 100 = 20000 saturates to 255 with a factor of 0; with 7 it is 156.25 and gives 156.
  return imageprims::Binary(pSrc, srcStep, pSrcDst, srcDstStep, pSrcDst, srcDstStep, roiSize, [&](Ipp8u a, Ipp8u b) {
    return Saturated<Ipp8u>(Scaled(int64_t(a) * b, scaleFactor));
  });
}

IppStatus ippiSub_8u_C1IRSfs(const Ipp8u* pSrc, int srcStep, Ipp8u* pSrcDst, int srcDstStep, IppiSize roiSize,
                             int scaleFactor) {
  // Passing pSrc first makes the result pSrcDst minus pSrc.
  return ippiSub_8u_C1RSfs(pSrc, srcStep, pSrcDst, srcDstStep, pSrcDst, srcDstStep, roiSize, scaleFactor);
}

IppStatus ippiMulScale_8u_C1IR(const Ipp8u* pSrc, int srcStep, Ipp8u* pSrcDst, int srcDstStep, IppiSize roiSize) {
  // (p + 127) / 255 is p / 255 rounded to nearest for p = a x b: p / 255
  // never has a fraction of exactly one half.
  return imageprims::Binary(pSrc, srcStep, pSrcDst, srcDstStep, pSrcDst, srcDstStep, roiSize,
                [](Ipp8u a, Ipp8u b) { return Ipp8u((unsigned(a) * b + 127u) / 255u); });
}

IppStatus ippiMulC_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f value, Ipp32f* pDst, int dstStep,
                           IppiSize roiSize) {
  // Steps are in bytes for float planes too, so a row needs at least four times its width. Nothing
  // is clamped or rounded to integers.
  return imageprims::Unary(pSrc, srcStep, pDst, dstStep, roiSize, [&](Ipp32f v) { return v * value; });
}

IppStatus ippiAddC_32f_C1IR(Ipp32f value, Ipp32f* pSrcDst, int srcDstStep, IppiSize roiSize) {
  return imageprims::Unary(pSrcDst, srcDstStep, pSrcDst, srcDstStep, roiSize, [&](Ipp32f v) { return v + value; });
}

IppStatus ippiConvert_32f8u_C1R(const Ipp32f* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize,
                                IppRoundMode roundMode) {
  // Scale factor 0 is passed on, and the checks are left to the scaled function, whose status is
  // returned unchanged.
  return ippiConvert_32f8u_C1RSfs(pSrc, srcStep, pDst, dstStep, roiSize, roundMode, 0);
}

}  // extern "C"
