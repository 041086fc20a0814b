// The detail strategy's row form a group of pixels (four samples each) a
// step, for the HDR code's instruction-set files only
// (MappingStrategy_SSE4.cpp, MappingStrategy_AVX2.cpp): the lanes'
// arithmetic in the compiler's vector types, which each file turns into its
// own instructions, and the step over them. Each file adds, file-local,
// for its width N: Select(Lanes<N> mask, a, b) for lanes and for
// Pair<N / 2> (b where set), ToDouble(Lanes<N>), Truncate(Pair<N / 2>)
// (towards zero), Positive(Pair<N / 2>)
// (a > 0 as a lane mask), LoadMaskLanes(const PIXEL*, Lanes<N>),
// Lookup(const int*, Lanes<N>), LookupDouble(const double*, Lanes<N>),
// LoadPixels(const PIXEL*, Lanes<N>*, Lanes<N>*, Lanes<N>*) (the three
// channels of N pixels) and StorePixels(PIXEL*, Lanes<N>, Lanes<N>,
// Lanes<N>) (samples held to 0 ... 65535, the fourth samples kept).
// Every step is the plain form's in the same precision and order (double
// where it is double, the same truncations); the middle's integer quotient
// is taken in double, exact for its operands (numerator below 2^34, divisor
// below 2^16). Internal linkage on purpose: no copy built for one
// instruction set may stand in for another's.
#pragma once

#include <cstdint>

#include "definitions/VxBaseTypes.h"
#include "panorama/hdr/effect/DetailRowInputs.h"

namespace panorama {
namespace {

// N 32-bit integer lanes; masks are all ones or all zeros a lane.
template <int N>
struct Lanes {
  typedef int32_t Vec __attribute__((vector_size(4 * N)));
  typedef uint32_t Unsigned __attribute__((vector_size(4 * N)));
  static constexpr int64_t kLanes = N;
  Vec v;
  static Lanes Splat(int k) { return {Vec{} + k}; }
};
template <int N> inline Lanes<N> operator+(Lanes<N> a, Lanes<N> b) { return {a.v + b.v}; }
template <int N> inline Lanes<N> operator-(Lanes<N> a, Lanes<N> b) { return {a.v - b.v}; }
template <int N> inline Lanes<N> operator&(Lanes<N> a, Lanes<N> b) { return {a.v & b.v}; }
template <int N> inline Lanes<N> operator|(Lanes<N> a, Lanes<N> b) { return {a.v | b.v}; }
// ~a & b.
template <int N> inline Lanes<N> AndNot(Lanes<N> a, Lanes<N> b) { return {~a.v & b.v}; }
template <int N> inline Lanes<N> Greater(Lanes<N> a, Lanes<N> b) { return {a.v > b.v}; }
template <int N> inline Lanes<N> Equal(Lanes<N> a, Lanes<N> b) { return {a.v == b.v}; }
template <int N> inline Lanes<N> Max(Lanes<N> a, Lanes<N> b) { return {a.v > b.v ? a.v : b.v}; }
template <int N> inline Lanes<N> Min(Lanes<N> a, Lanes<N> b) { return {a.v < b.v ? a.v : b.v}; }
// A logical shift by one.
template <int N> inline Lanes<N> HalfOf(Lanes<N> a) {
  return {reinterpret_cast<typename Lanes<N>::Vec>(reinterpret_cast<typename Lanes<N>::Unsigned>(a.v) >> 1)};
}
// Two hardware vectors of K doubles each (K = 2: __m128d, 4: __m256d),
// lanes 0 ... K - 1 and K ... 2K - 1.
template <int K>
struct Pair {
  typedef double H __attribute__((vector_size(8 * K)));
  H lo, hi;
  static Pair Splat(double d) { return {H{} + d, H{} + d}; }
};
template <int K> inline Pair<K> operator+(Pair<K> a, Pair<K> b) { return {a.lo + b.lo, a.hi + b.hi}; }
template <int K> inline Pair<K> operator-(Pair<K> a, Pair<K> b) { return {a.lo - b.lo, a.hi - b.hi}; }
template <int K> inline Pair<K> operator*(Pair<K> a, Pair<K> b) { return {a.lo * b.lo, a.hi * b.hi}; }
template <int K> inline Pair<K> operator/(Pair<K> a, Pair<K> b) { return {a.lo / b.lo, a.hi / b.hi}; }
// a > b ? a : b, NaN giving b (the processor's max); a < b ? a : b likewise.
template <int K> inline Pair<K> MaxOf(Pair<K> a, Pair<K> b) {
  return {a.lo > b.lo ? a.lo : b.lo, a.hi > b.hi ? a.hi : b.hi};
}
template <int K> inline Pair<K> MinOf(Pair<K> a, Pair<K> b) {
  return {a.lo < b.lo ? a.lo : b.lo, a.hi < b.hi ? a.hi : b.hi};
}

// The whole groups of a row's nCount pixels; how many it mapped.
template <int N>
inline int64_t MapDetailPixels(const DetailRowInputs& in, const PIXEL* pSrc, PIXEL* pDst, const PIXEL* pMask,
                               int64_t nCount) {
  using I = Lanes<N>;
  using D = Pair<N / 2>;
  constexpr int64_t kLanes = N;
  const int64_t nVector = nCount > 0 ? nCount - nCount % kLanes : 0;
  const I vOnes = I::Splat(-1), vZero = I::Splat(0), vOne = I::Splat(1), vBoundary = I::Splat(in.nBoundary);
  const D dZero = D::Splat(0.0), dHalf = D::Splat(0.5), dOne = D::Splat(1.0);
  const D dLevels = D::Splat(65535.0), dN = D::Splat(static_cast<double>(in.nBoundary));
  const D dScale = D::Splat(5909.0), dDivisor = D::Splat(in.dBoundary), dGain = D::Splat(in.dFactor);
  for (int64_t x = 0; x < nVector; x += kLanes) {
    I c0, c1, c2;
    LoadPixels(pSrc + 4 * x, &c0, &c1, &c2);
    // The channel order of SelectedOrderOfChannels: which channel is the
    // largest, and whether a, the first of the other two, is the smallest
    // (b, the second, is otherwise).
    const I bFirst = AndNot(Greater(c1, c0) | Greater(c2, c0), vOnes);
    const I bLast = AndNot(bFirst, Greater(c2, c1));
    const I bSecond = AndNot(bFirst | bLast, vOnes);
    const I srcA = Select(bFirst, c0, c1), srcB = Select(bLast, c2, c1);
    const I aMin = AndNot(Greater(srcA, srcB), vOnes);
    const I vmax = Select(bFirst, Select(bSecond, c2, c1), c0);
    const I vmin = Select(aMin, srcB, srcA), vmid = Select(aMin, srcA, srcB);

    // The gains and the curve's values multiplied by e^w. The gain is
    // worked out rather than read from the plain form's table: the
    // division costs less than that table's misses in the cache.
    const D w = ToDouble(LoadMaskLanes(pMask + x, vZero)) / dDivisor * dGain;
    const auto scaled = [&](I v) {
      const D a = MaxOf(LookupDouble(in.LT, v) + w, dZero);
      const I nIndex = Truncate(MinOf(a * dScale + dHalf, dLevels));
      return Lookup(in.EB, nIndex) & Positive(a);
    };
    I nNewMax = scaled(vmax), nNewMid = scaled(vmid);

    // FinishDetailPixel.
    const I bBrightened = Greater(Lookup(in.T, vmax), vmax);
    nNewMax = Select(bBrightened, nNewMax, Max(nNewMax, vmax));
    nNewMid = Select(bBrightened, nNewMid, Max(nNewMid, vmid));
    const I bBlack = Equal(vmax, vZero);
    const D dMax = ToDouble(vmax);
    D sat = Select(bBlack, ToDouble(vmax - vmin) / Select(bBlack, dMax, dOne), dZero);
    {
      const D dNewMax = ToDouble(nNewMax);
      const I bNone = Greater(vOne, nNewMax);
      const D dLift = Select(bNone, dOne - dMax / Select(bNone, dNewMax, dOne), dZero);
      const I nSatIndex = Truncate(MinOf(dN * sat + dHalf, dLevels));
      const D dSatShare = LookupDouble(in.SatShare, nSatIndex);
      const D dWeight = ToDouble(Lookup(in.W, vmax));
      const D lifted = sat + (dSatShare - sat) * dLift * dWeight / dLevels;
      sat = Select(bBrightened, sat, lifted);
    }
    const I nBracket = Truncate(MaxOf(ToDouble(nNewMax) * (dOne - sat) + dHalf, dZero));
    const I nNewMin = Min(nBracket, nNewMid);
    {
      const I nRange = vmax - vmin;
      const I bFlat = Equal(nRange, vZero);
      const D dNumerator = ToDouble(vmid - vmin) * ToDouble(nNewMax - nNewMin) + ToDouble(HalfOf(nRange));
      const I nShare = Truncate(dNumerator / ToDouble(Select(bFlat, nRange, vOne)));
      nNewMid = Select(bFlat, nNewMin + nShare, nNewMid);
    }
    const auto sample = [&](I v) { return Min(Max(v, vZero), vBoundary); };
    const I outMax = sample(nNewMax), outMin = sample(nNewMin), outMid = sample(nNewMid);
    // Back into channel places: the smallest is a where a is, else b.
    const I bMin0 = AndNot(bFirst, aMin);
    const I bMin2 = AndNot(aMin | bLast, vOnes);
    const I bMin1 = AndNot(bMin0 | bMin2 | bSecond, vOnes);
    StorePixels(pDst + 4 * x, Select(bFirst, Select(bMin0, outMid, outMin), outMax),
                Select(bSecond, Select(bMin1, outMid, outMin), outMax),
                Select(bLast, Select(bMin2, outMid, outMin), outMax));
  }
  return nVector;
}

}  // namespace
}  // namespace panorama
