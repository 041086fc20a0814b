// The detail strategy's row form four pixels of four samples a step, for
// the HDR code's instruction-set files only (MappingStrategy_SSE4.cpp and
// MappingStrategy_AVX2.cpp). Each includes it after defining, file-local,
// `Double4` (four doubles) and its operations: ToDouble (four 32-bit lanes
// widened), Splat, + - * /, MaxOf and MinOf (the second operand where
// either is NaN), Truncate (towards zero into 32-bit lanes), Select (a
// 32-bit lane mask choosing b over a), Positive (a > 0 as a 32-bit lane
// mask) and LookupDouble (four table entries). Every step is the plain
// form's in the same precision and order (double where it is double, the
// same truncations); the middle's integer quotient is taken in double,
// exact for its operands (numerator below 2^34, divisor below 2^16).
// Internal linkage on purpose: no copy built for one instruction set may
// stand in for another's.
#pragma once

#include <cstdint>

#include "definitions/VxBaseTypes.h"
#include "panorama/HDR/Effect/DetailRowInputs.h"
#include "panorama/HDR/Effect/Pixels4_SSE4.h"

namespace panorama {
namespace {

// The whole groups of four of a row's nCount pixels; how many it mapped.
inline int64_t MapDetailPixels4(const DetailRowInputs& in, const PIXEL* pSrc, PIXEL* pDst, const PIXEL* pMask,
                                int64_t nCount) {
  const int64_t nVector = nCount > 0 ? nCount & ~int64_t{3} : 0;
  const __m128i vOnes = _mm_set1_epi32(-1);
  const __m128i vZero = _mm_setzero_si128();
  const __m128i vBoundary = _mm_set1_epi32(in.nBoundary);
  const Double4 dZero = Splat(0.0), dHalf = Splat(0.5), dOne = Splat(1.0);
  const Double4 dLevels = Splat(65535.0), dN = Splat(static_cast<double>(in.nBoundary));
  const Double4 dScale = Splat(5909.0), dDivisor = Splat(in.dBoundary), dGain = Splat(in.dFactor);
  for (int64_t x = 0; x < nVector; x += 4) {
    const Channels4 src = LoadChannels4(pSrc + 4 * x);
    const Order4 o = OrderOf4(src);
    const __m128i vmax = o.Max(src.c0, src.c1, src.c2);
    const __m128i srcA = o.A(src.c0, src.c1), srcB = o.B(src.c1, src.c2);
    const __m128i vmin = Select(o.aMin, srcB, srcA), vmid = Select(o.aMin, srcA, srcB);

    // The gains and the curve's values multiplied by e^w.
    const __m128i vMask = _mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pMask + x)));
    const Double4 w = in.Gain ? LookupDouble(in.Gain, vMask) : ToDouble(vMask) / dDivisor * dGain;
    const auto scaled = [&](__m128i v) {
      const Double4 a = MaxOf(LookupDouble(in.LT, v) + w, dZero);
      const __m128i nIndex = Truncate(MinOf(a * dScale + dHalf, dLevels));
      return _mm_and_si128(Lookup(in.EB, nIndex), Positive(a));
    };
    __m128i nNewMax = scaled(vmax), nNewMid = scaled(vmid);

    // FinishDetailPixel.
    const __m128i bBrightened = _mm_cmpgt_epi32(Lookup(in.T, vmax), vmax);
    nNewMax = Select(bBrightened, nNewMax, _mm_max_epi32(nNewMax, vmax));
    nNewMid = Select(bBrightened, nNewMid, _mm_max_epi32(nNewMid, vmid));
    const __m128i bBlack = _mm_cmpeq_epi32(vmax, vZero);
    const Double4 dMax = ToDouble(vmax);
    Double4 sat = Select(bBlack, ToDouble(_mm_sub_epi32(vmax, vmin)) / Select(bBlack, dMax, dOne), dZero);
    {
      const Double4 dNewMax = ToDouble(nNewMax);
      const __m128i bNone = _mm_cmplt_epi32(nNewMax, _mm_set1_epi32(1));
      const Double4 dLift = Select(bNone, dOne - dMax / Select(bNone, dNewMax, dOne), dZero);
      const __m128i nSatIndex = Truncate(MinOf(dN * sat + dHalf, dLevels));
      const Double4 dSatShare = LookupDouble(in.SatShare, nSatIndex);
      const Double4 dWeight = ToDouble(Lookup(in.W, vmax));
      const Double4 lifted = sat + (dSatShare - sat) * dLift * dWeight / dLevels;
      sat = Select(bBrightened, sat, lifted);
    }
    const __m128i nBracket = Truncate(MaxOf(ToDouble(nNewMax) * (dOne - sat) + dHalf, dZero));
    const __m128i nNewMin = _mm_min_epi32(nBracket, nNewMid);
    {
      const __m128i nRange = _mm_sub_epi32(vmax, vmin);
      const __m128i bFlat = _mm_cmpeq_epi32(nRange, vZero);
      const Double4 dNumerator = ToDouble(_mm_sub_epi32(vmid, vmin)) * ToDouble(_mm_sub_epi32(nNewMax, nNewMin)) +
                                 ToDouble(_mm_srli_epi32(nRange, 1));
      const __m128i nShare = Truncate(dNumerator / ToDouble(Select(bFlat, nRange, _mm_set1_epi32(1))));
      nNewMid = Select(bFlat, _mm_add_epi32(nNewMin, nShare), nNewMid);
    }
    const auto sample = [&](__m128i v) { return _mm_min_epi32(_mm_max_epi32(v, vZero), vBoundary); };
    const __m128i outMax = sample(nNewMax), outMin = sample(nNewMin), outMid = sample(nNewMid);
    // Back into channel places: the smallest is a where a is, else b.
    const __m128i bMin0 = _mm_andnot_si128(o.bFirst, o.aMin);
    const __m128i bMin2 = _mm_andnot_si128(_mm_or_si128(o.aMin, o.bLast), vOnes);
    const __m128i bMin1 = _mm_andnot_si128(_mm_or_si128(_mm_or_si128(bMin0, bMin2), o.bSecond), vOnes);
    StoreChannels4(pDst + 4 * x, Select(o.bFirst, Select(bMin0, outMid, outMin), outMax),
                   Select(o.bSecond, Select(bMin1, outMid, outMin), outMax),
                   Select(o.bLast, Select(bMin2, outMid, outMin), outMax));
  }
  return nVector;
}

}  // namespace
}  // namespace panorama
