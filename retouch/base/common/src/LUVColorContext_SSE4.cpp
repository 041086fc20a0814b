// SSE4.1 forms of the LUV context: integer index arithmetic as in the plain
// forms, single-precision chroma and inverse; table reads one lane at a time.
#include <smmintrin.h>

#include "imaging/common/BGRA_SSE41.h"
#include "retouch/common/LUVColorContext.h"
#include "LUVFixedPoint.h"
#include "imaging/common/RetouchAssert.h"

using namespace luvfixed;
using namespace sse41;

// Takes four pixels per call and writes four values to each of L, U and V. The table indices come
// from the same integer sums as in FastRGB48toLUV and only the chroma step moves to float, so u
// and v may differ slightly from the plain form.
void CLUVColorContext::FastRGB48toLUV_SSE41(const PIXEL* pSrc, int32_t* L, int32_t* U, int32_t* V) const {
  _ChkPtrRtnVoid_(L);
  _ChkPtrRtnVoid_(U);
  _ChkPtrRtnVoid_(V);
  _ChkPtrRtnVoid_(pSrc);
  _ChkPtrRtnVoid_(m_pnY2LTable);
  const int32_t* T = m_pnY2LTable.get();
  const __m128i LUV_rgb0xConst = Splat(kX[0]), LUV_rgb1xConst = Splat(kX[1]), LUV_rgb2xConst = Splat(kX[2]);
  // kY[2] is 1, so Y adds blue directly and has no constant for it; Z depends on blue alone.
  const __m128i LUV_rgb0yConst = Splat(kY[0]), LUV_rgb1yConst = Splat(kY[1]), LUV_rgb2zConst = Splat(kZB);
  const __m128i LUV_xyzConst = Splat(kRound);
  const __m128i LUV_nTempYConst = Splat(15), LUV_nTempZConst = Splat(3);
  const __m128 LUV_dDeltaUXConst = _mm_set1_ps(4.0f), LUV_dDeltaVYConst = _mm_set1_ps(9.0f);
  const __m128 LUV_luvConst = _mm_set1_ps(13.0f), LUV_half = _mm_set1_ps(0.5f);
  const __m128 whiteU = _mm_set1_ps(static_cast<float>(m_dWhiteU));
  const __m128 whiteV = _mm_set1_ps(static_cast<float>(m_dWhiteV));

  __m128i b, g, r;
  LoadBGR(pSrc, b, g, r);
  // The kX weights add up to 15798, so the sums stay below 2^31 and the logical shift equals the
  // signed shift of the plain form. White gives X = 63191.
  const __m128i X = _mm_srli_epi32(
      _mm_add_epi32(_mm_add_epi32(_mm_mullo_epi32(r, LUV_rgb0xConst), _mm_mullo_epi32(g, LUV_rgb1xConst)),
                    _mm_add_epi32(_mm_mullo_epi32(b, LUV_rgb2xConst), LUV_xyzConst)),
      kShift);
  const __m128i Y = _mm_srli_epi32(
      _mm_add_epi32(_mm_add_epi32(_mm_mullo_epi32(r, LUV_rgb0yConst), _mm_mullo_epi32(g, LUV_rgb1yConst)),
                    _mm_add_epi32(b, LUV_xyzConst)),
      kShift);
  const __m128i Zs = _mm_srli_epi32(_mm_add_epi32(_mm_mullo_epi32(b, LUV_rgb2zConst), LUV_xyzConst), kShift);
  // White gives 63191 + 3 * 54079 + 15 * 65531 = 1208393, far below 2^24, so d converts to float
  // without rounding.
  const __m128i d = _mm_add_epi32(_mm_add_epi32(X, _mm_mullo_epi32(Zs, LUV_nTempZConst)),
                                  _mm_mullo_epi32(Y, LUV_nTempYConst));
  const __m128 fd = _mm_cvtepi32_ps(d);
  // d is 0 only when X, Y and Zs are all 0. The division then gives 0 / 0, which is NaN, and
  // clearing the lane's bits through this mask turns it into 0.
  const __m128 black = _mm_castsi128_ps(_mm_cmpeq_epi32(d, _mm_setzero_si128()));
  // Black lanes: the ratios are 0, leaving -u'n and -v'n.
  const __m128 ratioU = _mm_andnot_ps(black, _mm_div_ps(_mm_mul_ps(LUV_dDeltaUXConst, _mm_cvtepi32_ps(X)), fd));
  const __m128 ratioV = _mm_andnot_ps(black, _mm_div_ps(_mm_mul_ps(LUV_dDeltaVYConst, _mm_cvtepi32_ps(Y)), fd));
  const __m128 du = _mm_sub_ps(ratioU, whiteU), dv = _mm_sub_ps(ratioV, whiteV);

  alignas(16) int32_t y[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(y), Y);
  const __m128i Li = _mm_setr_epi32(T[y[0]], T[y[1]], T[y[2]], T[y[3]]);
  // At most 65535 * 13 = 851955, which float also holds exactly. A black lane has L = 0, so its U
  // and V become trunc(0.5) = 0.
  const __m128 L13 = _mm_mul_ps(_mm_cvtepi32_ps(Li), LUV_luvConst);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(L), Li);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(U), _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(L13, du), LUV_half)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(V), _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(L13, dv), LUV_half)));
}

// Converts four LUV triples per call. Where the plain form branches, every lane here runs the
// general formula and masks then replace the results that do not apply.
void CLUVColorContext::FastLUVtoRGB48_SSE41(const int32_t* L, const int32_t* U, const int32_t* V, PIXEL* pDst) const {
  _ChkPtrRtnVoid_(L);
  _ChkPtrRtnVoid_(U);
  _ChkPtrRtnVoid_(V);
  _ChkPtrRtnVoid_(pDst);
  _ChkPtrRtnVoid_(m_pdL2YTable);
  const double* Y2 = m_pdL2YTable.get();
  const __m128 LUV_XYZ0Const = _mm_set1_ps(9.0f), LUV_XYZ1Const = _mm_set1_ps(4.0f);
  const __m128 LUV_XYZ2Const = _mm_set1_ps(15.0f), LUV_XYZ3Const = _mm_set1_ps(3.0f);
  const __m128 LUV_varUVConst = _mm_set1_ps(13.0f), LUV_XZConst = _mm_set1_ps(100.0f);
  // These are the kInverse rows times 65535, for example 1.3459433 * 65535 = 88206.39, so the
  // channels come out in sample scale with no further multiplication. The products are written
  // out, so a change to kInverse must be carried over here for the two forms to agree.
  const __m128 LUV_xyz0rConst = _mm_set1_ps(88206.3906f), LUV_xyz1rConst = _mm_set1_ps(-16751.2383f),
               LUV_xyz2rConst = _mm_set1_ps(-3349.61182f);
  const __m128 LUV_xyz0gConst = _mm_set1_ps(-35690.2891f), LUV_xyz1gConst = _mm_set1_ps(98837.7422f),
               LUV_xyz2gConst = _mm_set1_ps(1345.76782f);
  const __m128 LUV_xyz2bConst = _mm_set1_ps(79416.1484f);
  const __m128 LUV_RGBConst = _mm_set1_ps(65535.0f), LUV_half = _mm_set1_ps(0.5f);
  const __m128 LUV_zeros = _mm_setzero_ps();
  const __m128 whiteU = _mm_set1_ps(static_cast<float>(m_dWhiteU));
  const __m128 whiteV = _mm_set1_ps(static_cast<float>(m_dWhiteV));
  const __m128 whiteX = _mm_set1_ps(static_cast<float>(m_dWhiteXYZ[0])), whiteZ = _mm_set1_ps(static_cast<float>(m_dWhiteXYZ[2]));

  const __m128i Li = _mm_loadu_si128(reinterpret_cast<const __m128i*>(L));
  const __m128i ui = _mm_loadu_si128(reinterpret_cast<const __m128i*>(U));
  const __m128i vi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(V));
  // TableIndex limits only the table index; the chroma division below uses L as it was given.
  const __m128 Y = _mm_setr_ps(static_cast<float>(Y2[TableIndex(L[0])]), static_cast<float>(Y2[TableIndex(L[1])]),
                               static_cast<float>(Y2[TableIndex(L[2])]), static_cast<float>(Y2[TableIndex(L[3])]));
  const __m128 fL13 = _mm_mul_ps(_mm_cvtepi32_ps(Li), LUV_varUVConst);
  // A zero L would make the chroma division a division by zero. Clearing those lanes leaves up and
  // vp at the white's values, and since Y is 0 there the pixel ends black.
  const __m128 zeroL = _mm_castsi128_ps(_mm_cmpeq_epi32(Li, _mm_setzero_si128()));
  const __m128 up = _mm_add_ps(_mm_andnot_ps(zeroL, _mm_div_ps(_mm_cvtepi32_ps(ui), fL13)), whiteU);
  const __m128 vp = _mm_add_ps(_mm_andnot_ps(zeroL, _mm_div_ps(_mm_cvtepi32_ps(vi), fL13)), whiteV);
  // The minus sign on 9 cancels the one in the divisor, which reduces to -4 * vp.
  __m128 X = _mm_div_ps(_mm_mul_ps(_mm_mul_ps(_mm_sub_ps(LUV_zeros, LUV_XYZ0Const), Y), up),
                        _mm_sub_ps(_mm_mul_ps(_mm_sub_ps(up, LUV_XYZ1Const), vp), _mm_mul_ps(up, vp)));
  __m128 Z = _mm_div_ps(_mm_sub_ps(_mm_sub_ps(_mm_mul_ps(LUV_XYZ0Const, Y), _mm_mul_ps(_mm_mul_ps(LUV_XYZ2Const, vp), Y)),
                                   _mm_mul_ps(vp, X)),
                        _mm_mul_ps(LUV_XYZ3Const, vp));
  // Neutral lanes (u = v = 0): the white's own ratios.
  const __m128 neutral = _mm_castsi128_ps(
      _mm_cmpeq_epi32(_mm_or_si128(ui, vi), _mm_setzero_si128()));
  // The mask tests an OR, which is 0 only when u and v are both 0; a sum would also be 0 for u =
  // 5, v = -5. Lanes outside the mask keep the general result.
  X = _mm_blendv_ps(X, _mm_mul_ps(_mm_div_ps(whiteX, LUV_XZConst), Y), neutral);
  Z = _mm_blendv_ps(Z, _mm_mul_ps(_mm_div_ps(whiteZ, LUV_XZConst), Y), neutral);

  // _mm_max_ps returns its second operand when either one is NaN, so LUV_zeros must stay second
  // for the rule below to hold.
  auto channel = [&](__m128 v) {
    // max first: a lane that is not a number becomes 0, as in the plain form.
    v = _mm_min_ps(_mm_max_ps(_mm_add_ps(v, LUV_half), LUV_zeros), LUV_RGBConst);
    return _mm_cvttps_epi32(v);
  };
  const __m128i R = channel(_mm_add_ps(_mm_add_ps(_mm_mul_ps(X, LUV_xyz0rConst), _mm_mul_ps(Y, LUV_xyz1rConst)),
                                       _mm_mul_ps(Z, LUV_xyz2rConst)));
  const __m128i G = channel(_mm_add_ps(_mm_add_ps(_mm_mul_ps(X, LUV_xyz0gConst), _mm_mul_ps(Y, LUV_xyz1gConst)),
                                       _mm_mul_ps(Z, LUV_xyz2gConst)));
  // The third kInverse row is zero for X and Y, so blue needs Z alone.
  const __m128i B = channel(_mm_mul_ps(Z, LUV_xyz2bConst));
  StoreBGR0(pDst, B, G, R);
}
