// The SSE4.1 form of the detail strategy's row form; only this file is
// compiled for SSE4.1, and the row form reaches it when the prepared tables
// say the processor has it. Every step is the plain form's in the same
// precision and order (double where it is double, the same truncations);
// the middle's integer quotient is taken in double, exact for its operands
// (numerator below 2^34, divisor below 2^16). The rows end in the plain
// form of MappingStrategy.cpp.
#include <smmintrin.h>

#include <cstdint>

#include "panorama/HDR/Effect/MappingStrategy.h"
#include "panorama/HDR/Effect/Pixels4_SSE4.h"
#include "imaging/common/RetouchAssert.h"

namespace panorama {

namespace {

// Four doubles as two halves.
struct Double4 {
  __m128d lo, hi;
};

inline Double4 ToDouble(__m128i v) { return {_mm_cvtepi32_pd(v), _mm_cvtepi32_pd(_mm_srli_si128(v, 8))}; }
inline Double4 Splat(double d) { return {_mm_set1_pd(d), _mm_set1_pd(d)}; }
inline Double4 operator+(Double4 a, Double4 b) { return {_mm_add_pd(a.lo, b.lo), _mm_add_pd(a.hi, b.hi)}; }
inline Double4 operator-(Double4 a, Double4 b) { return {_mm_sub_pd(a.lo, b.lo), _mm_sub_pd(a.hi, b.hi)}; }
inline Double4 operator*(Double4 a, Double4 b) { return {_mm_mul_pd(a.lo, b.lo), _mm_mul_pd(a.hi, b.hi)}; }
inline Double4 operator/(Double4 a, Double4 b) { return {_mm_div_pd(a.lo, b.lo), _mm_div_pd(a.hi, b.hi)}; }
// a > b ? a : b lane by lane: std::max(b, a) with b first, NaN giving b.
inline Double4 MaxOf(Double4 a, Double4 b) { return {_mm_max_pd(a.lo, b.lo), _mm_max_pd(a.hi, b.hi)}; }
inline Double4 MinOf(Double4 a, Double4 b) { return {_mm_min_pd(a.lo, b.lo), _mm_min_pd(a.hi, b.hi)}; }
// Truncated towards zero into 32-bit lanes; the values fit.
inline __m128i Truncate(Double4 a) { return _mm_unpacklo_epi64(_mm_cvttpd_epi32(a.lo), _mm_cvttpd_epi32(a.hi)); }
// A 32-bit lane mask widened to the doubles' lanes.
inline Double4 Widen(__m128i m) {
  return {_mm_castsi128_pd(_mm_cvtepi32_epi64(m)), _mm_castsi128_pd(_mm_cvtepi32_epi64(_mm_srli_si128(m, 8)))};
}
inline Double4 Select(__m128i mask, Double4 a, Double4 b) {
  const Double4 m = Widen(mask);
  return {_mm_blendv_pd(a.lo, b.lo, m.lo), _mm_blendv_pd(a.hi, b.hi, m.hi)};
}
// a > 0 lane by lane, as a 32-bit lane mask.
inline __m128i Positive(Double4 a) {
  const __m128d z = _mm_setzero_pd();
  return _mm_castps_si128(_mm_shuffle_ps(_mm_castpd_ps(_mm_cmpgt_pd(a.lo, z)), _mm_castpd_ps(_mm_cmpgt_pd(a.hi, z)),
                                         _MM_SHUFFLE(2, 0, 2, 0)));
}

inline Double4 LookupDouble(const double* pTable, __m128i vIndex) {
  alignas(16) int32_t n[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(n), vIndex);
  return {_mm_setr_pd(pTable[n[0]], pTable[n[1]]), _mm_setr_pd(pTable[n[2]], pTable[n[3]])};
}

}  // namespace

HRESULT CRGBDetailMappingStrategy::MapRow_SSE4(const RowTables& tables, const PIXEL* pSrc, PIXEL* pDst,
                                               const PIXEL* pMask, int nCount, double dBoundary,
                                               double dFactor) const {
  // The tables were checked by the row form.
  const int* W = SatWeightingTable();
  const double* LT = tables.pdLogCurve.get();
  const int32_t* EB = tables.pnExp.get();
  const int* T = m_pnMappingTable;
  const double* pdSatShare = tables.pdSatShare.get();
  // The gain table holds the same quotients where it was made for this
  // boundary and factor (compared bit for bit: NaN never matches).
  const double* pdGain =
      tables.bGain && tables.dGainBoundary == dBoundary && tables.dGainFactor == dFactor ? tables.pdGain.get() : nullptr;
  const __m128i vOnes = _mm_set1_epi32(-1);
  const __m128i vZero = _mm_setzero_si128();
  const __m128i vBoundary = _mm_set1_epi32(m_nBoundary);
  const Double4 dZero = Splat(0.0), dHalf = Splat(0.5), dOne = Splat(1.0);
  const Double4 dLevels = Splat(65535.0), dN = Splat(static_cast<double>(m_nBoundary));
  const Double4 dScale = Splat(5909.0), dDivisor = Splat(dBoundary), dGain = Splat(dFactor);
  const int64_t nVector = nCount > 0 ? nCount & ~int64_t{3} : 0;
  for (int64_t x = 0; x < nVector; x += 4) {
    const Channels4 src = LoadChannels4(pSrc + 4 * x);
    const Order4 o = OrderOf4(src);
    const __m128i vmax = o.Max(src.c0, src.c1, src.c2);
    const __m128i srcA = o.A(src.c0, src.c1), srcB = o.B(src.c1, src.c2);
    const __m128i vmin = Select(o.aMin, srcB, srcA), vmid = Select(o.aMin, srcA, srcB);

    // The gains and the curve's values multiplied by e^w.
    const __m128i vMask = _mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pMask + x)));
    const Double4 w = pdGain ? LookupDouble(pdGain, vMask) : ToDouble(vMask) / dDivisor * dGain;
    const auto scaled = [&](__m128i v) {
      const Double4 a = MaxOf(LookupDouble(LT, v) + w, dZero);
      const __m128i nIndex = Truncate(MinOf(a * dScale + dHalf, dLevels));
      return _mm_and_si128(Lookup(EB, nIndex), Positive(a));
    };
    __m128i nNewMax = scaled(vmax), nNewMid = scaled(vmid);

    // FinishDetailPixel.
    const __m128i bBrightened = _mm_cmpgt_epi32(Lookup(T, vmax), vmax);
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
      const Double4 dSatShare = LookupDouble(pdSatShare, nSatIndex);
      const Double4 dWeight = ToDouble(Lookup(W, vmax));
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
  if (nVector < nCount)
    return MapRowPlain(tables, pSrc + 4 * nVector, pDst + 4 * nVector, 4, pMask + nVector, nCount - nVector,
                       dBoundary, dFactor);
  return S_OK;
}

}  // namespace panorama
