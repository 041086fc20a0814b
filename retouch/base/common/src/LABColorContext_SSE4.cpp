// SSE4.1 forms of the LAB context: integer index arithmetic as in the plain
// forms, the rest in single precision; table reads one lane at a time.
#include <smmintrin.h>

#include <cmath>

#include "imaging/common/BGRA_SSE41.h"
#include "retouch/common/LABColorContext.h"
#include "LABFixedPoint.h"
#include "imaging/common/RetouchAssert.h"

using namespace labfixed;
using namespace sse41;

namespace {

// X', Y' or Z' in single precision: the table, or the linear branch for an
// index below it (as the vector form computes it), or the table's rule past
// its end.
inline float InverseEntry_SSE41(const int32_t* table, int32_t j) {
  // The same straight line as in InverseRule with its constants multiplied out: 8415.949659 /
  // 65535 is the slope and 0.137931 * 8415.949659 the offset. For j = -100 it gives trunc(-12.84 -
  // 1160.82 + 0.5) = -1173. Negative results go into the matrix as they are;
  // m_fnNormalizeLAB_SSE41 limits the channels afterwards.
  if (j < 0) return std::trunc(j * 0.128419161f - 1160.82031f + 0.5f);
  return static_cast<float>(InverseEntry(table, j));
}

}  // namespace

// Converts four pixels per call: weighted integer sums give the table indices, and differences of
// the table values give the two colour planes. Each output pointer needs room for four values,
// with no alignment demand because the stores are unaligned.
HRESULT CLABColorContext::FastRGB48toLAB_SSE41(const PIXEL* pSrcBuffer, PIXEL* pLBufferDst,
                                               int32_t* pC1BufferDst, int32_t* pC2BufferDst) const {
  _ChkPtrRtn_(pSrcBuffer);
  _ChkPtrRtn_(pLBufferDst);
  _ChkPtrRtn_(pC1BufferDst);
  _ChkPtrRtn_(pC2BufferDst);
  _ChkPtrRtn_(m_pnXYZtoLABTable);
  const int32_t* T = m_pnXYZtoLABTable.get();
  const __m128i LAB_rgb0xConst = Splat(kX[0]), LAB_rgb1xConst = Splat(kX[1]), LAB_rgb2xConst = Splat(kX[2]);
  const __m128i LAB_rgb0yConst = Splat(kY[0]), LAB_rgb1yConst = Splat(kY[1]);
  const __m128i LAB_xyzConst = Splat(kRound);
  // 10485.1 is the offset 0.16 * 65535 = 10485.6 less the 0.5 that makes the later truncation
  // round. An fy of 65535 gives 76020.6 - 10485.1 = 65535.5, stored as 65535.
  const __m128 LAB_lab0Const1 = _mm_set1_ps(1.16f), LAB_lab0Const2 = _mm_set1_ps(10485.1f);
  const __m128i LAB_lab1Const = Splat(5);

  __m128i b, g, r;
  LoadBGR(pSrcBuffer, b, g, r);
  // The kX weights add up to 16384, so the largest sum is 65535 * 16384 + 8192, below 2^31. No
  // lane turns negative, and the logical shift gives the same index as a signed one; white gives
  // 65535.
  const __m128i ix = _mm_srli_epi32(
      _mm_add_epi32(_mm_add_epi32(_mm_mullo_epi32(r, LAB_rgb0xConst), _mm_mullo_epi32(g, LAB_rgb1xConst)),
                    _mm_add_epi32(_mm_mullo_epi32(b, LAB_rgb2xConst), LAB_xyzConst)),
      kShift);
  // kY[2] is 1, so blue is added without a multiplication; another weight there would need one.
  // White gives (65535 * 16383 + 8192) >> 14 = 65531.
  const __m128i iy = _mm_srli_epi32(
      _mm_add_epi32(_mm_add_epi32(_mm_mullo_epi32(r, LAB_rgb0yConst), _mm_mullo_epi32(g, LAB_rgb1yConst)),
                    _mm_add_epi32(b, LAB_xyzConst)),
      kShift);
  alignas(16) int32_t x[4], y[4], z[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(x), ix);
  _mm_store_si128(reinterpret_cast<__m128i*>(y), iy);
  _mm_store_si128(reinterpret_cast<__m128i*>(z), b);
  const __m128i fx = _mm_setr_epi32(T[x[0]], T[x[1]], T[x[2]], T[x[3]]);
  const __m128i fy = _mm_setr_epi32(T[y[0]], T[y[1]], T[y[2]], T[y[3]]);
  const __m128i fz = _mm_setr_epi32(T[z[0]], T[z[1]], T[z[2]], T[z[3]]);

  const __m128i L = _mm_cvttps_epi32(_mm_sub_ps(_mm_mul_ps(_mm_cvtepi32_ps(fy), LAB_lab0Const1), LAB_lab0Const2));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(pLBufferDst), _mm_packus_epi32(L, L));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(pC1BufferDst), _mm_mullo_epi32(_mm_sub_epi32(fx, fy), LAB_lab1Const));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(pC2BufferDst), _mm_slli_epi32(_mm_sub_epi32(fy, fz), 1));
  return S_OK;
}

HRESULT CLABColorContext::FastLABtoRGB48_SSE41(const PIXEL* pLBufferSrc, const int32_t* pC1BufferSrc,
                                               const int32_t* pC2BufferSrc, PIXEL* pDestBuffer) const {
  _ChkPtrRtn_(pLBufferSrc);
  _ChkPtrRtn_(pC1BufferSrc);
  _ChkPtrRtn_(pC2BufferSrc);
  _ChkPtrRtn_(pDestBuffer);
  _ChkPtrRtn_(m_pnLAB2XYZTable);
  const int32_t* U = m_pnLAB2XYZTable.get();
  const __m128 LAB_var_Yconst1 = _mm_set1_ps(10485.6f), LAB_var_Yconst2 = _mm_set1_ps(0.862069011f);
  const __m128 LAB_var_half = _mm_set1_ps(0.5f), LAB_var_Xconst = _mm_set1_ps(0.2f);
  // These are kR and kG in single precision. Each row adds up to about 1, so equal X, Y and Z come
  // out as a grey.
  const __m128 LAB_RXconst = _mm_set1_ps(1.2977854f), LAB_RYconst = _mm_set1_ps(-0.2556075f),
               LAB_RZconst = _mm_set1_ps(-0.0421779f);
  const __m128 LAB_GXconst = _mm_set1_ps(-0.5251131f), LAB_GYconst = _mm_set1_ps(1.5081673f),
               LAB_GZconst = _mm_set1_ps(0.0169457f);

  const __m128 L = _mm_cvtepi32_ps(
      _mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pLBufferSrc))));
  const __m128 a = _mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pC1BufferSrc)));
  const __m128 bb = _mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pC2BufferSrc)));
  // Undoes the L formula as (L + 10485.6) / 1.16, rounded. L = 0 gives 9039 and L = 65535 gives
  // 65535, so iy cannot be negative, unlike ix and iz.
  const __m128i iy = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(_mm_add_ps(L, LAB_var_Yconst1), LAB_var_Yconst2), LAB_var_half));
  // Takes back the factor 5 of the forward form: a C1 of 35 moves the index by 7. With L = 0 and
  // C1 = -327675 the index is 9039 - 65535 = -56496, which is why the reads go through
  // InverseEntry_SSE41.
  const __m128i ix = _mm_add_epi32(iy, _mm_cvttps_epi32(_mm_mul_ps(a, LAB_var_Xconst)));
  const __m128i iz = _mm_sub_epi32(iy, _mm_cvttps_epi32(_mm_mul_ps(bb, LAB_var_half)));
  alignas(16) int32_t jx[4], jy[4], jz[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(jx), ix);
  _mm_store_si128(reinterpret_cast<__m128i*>(jy), iy);
  _mm_store_si128(reinterpret_cast<__m128i*>(jz), iz);
  auto gather = [U](const int32_t* j) {
    return _mm_setr_ps(InverseEntry_SSE41(U, j[0]), InverseEntry_SSE41(U, j[1]), InverseEntry_SSE41(U, j[2]),
                       InverseEntry_SSE41(U, j[3]));
  };
  const __m128 X = gather(jx), Y = gather(jy), Z = gather(jz);
  __m128 r = _mm_add_ps(_mm_add_ps(_mm_mul_ps(X, LAB_RXconst), _mm_mul_ps(Y, LAB_RYconst)), _mm_mul_ps(Z, LAB_RZconst));
  __m128 g = _mm_add_ps(_mm_add_ps(_mm_mul_ps(X, LAB_GXconst), _mm_mul_ps(Y, LAB_GYconst)), _mm_mul_ps(Z, LAB_GZconst));
  __m128 b = Z;
  m_fnNormalizeLAB_SSE41(r, g, b);
  StoreBGR0(pDestBuffer, _mm_cvttps_epi32(b), _mm_cvttps_epi32(g), _mm_cvttps_epi32(r));
  return S_OK;
}

// Treats each pixel lane by itself. Scaling all three channels by one factor keeps their ratios,
// which clamping alone would change: 131070, 65535, 0 gets the factor 0.5 and becomes 65535,
// 32767.5, 0.
void CLABColorContext::m_fnNormalizeLAB_SSE41(__m128& r, __m128& g, __m128& b) const {
  const __m128 top = _mm_set1_ps(65535.0f);
  const __m128 largest = _mm_max_ps(_mm_max_ps(r, g), b);
  // Only a colour brighter than the maximum is scaled down (as the plain
  // form does); a non-positive largest channel must not flip the signs.
  const __m128 over = _mm_cmpgt_ps(largest, top);
  // The division runs in every lane, even where largest is 0; the blend drops its result wherever
  // the mask is clear.
  const __m128 factor = _mm_blendv_ps(_mm_set1_ps(1.0f), _mm_div_ps(top, largest), over);
  const __m128 zero = _mm_setzero_ps();
  // Scaling comes before the limits, so the ratios are settled first; negative channels then end
  // at 0.
  r = _mm_min_ps(_mm_max_ps(_mm_mul_ps(r, factor), zero), top);
  g = _mm_min_ps(_mm_max_ps(_mm_mul_ps(g, factor), zero), top);
  b = _mm_min_ps(_mm_max_ps(_mm_mul_ps(b, factor), zero), top);
}
