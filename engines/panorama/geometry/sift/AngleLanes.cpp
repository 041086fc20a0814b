#include "panorama/geometry/sift/AngleLanes.h"

#include <cmath>
#include <cstdint>

namespace panorama {

namespace {

// The odd polynomial's coefficients: the even-indexed half positive, the
// odd-indexed half subtracted.
constexpr float kP10 = 0x1.0ad3aep-6f, kP8 = 0x1.97b4b2p-5f, kP6 = 0x1.10d66ap-4f, kP4 = 0x1.745cdcp-4f,
                kP2 = 0x1.24924ap-3f, kP0 = 0x1.555556p-2f;
constexpr float kQ9 = -0x1.2b4442p-5f, kQ7 = 0x1.dde2d6p-5f, kQ5 = 0x1.3b0f2ap-4f, kQ3 = 0x1.c71c70p-4f,
                kQ1 = 0x1.99999ap-3f;
// atan(0.5), atan(1), atan(1.5) and atan(inf) as high and low parts.
constexpr float kHigh[4] = {0x1.dac670p-2f, 0x1.921fb4p-1f, 0x1.f730bcp-1f, 0x1.921fb4p+0f};
constexpr float kLow[4] = {0x1.586ed2p-28f, 0x1.4442d0p-25f, 0x1.281f68p-25f, 0x1.4442d0p-24f};
constexpr float kPi = 0x1.921fb6p+1f;
constexpr float kPiLowNegated = 0x1.777a5cp-24f;

__m128 Splat(float v) { return _mm_set1_ps(v); }

// The arctangent of four non-negative finite values a.
__m128 AtanOfNonNegative(__m128 a) {
  const __m128i bits = _mm_castps_si128(a);
  auto below = [&bits](int32_t limit) {  // a's bits <= limit
    return _mm_castsi128_ps(_mm_cmplt_epi32(bits, _mm_set1_epi32(limit + 1)));
  };
  const __m128 tiny = below(0x30ffffff);
  const __m128 plain = below(0x3edfffff);  // no reduction
  const __m128 r0 = below(0x3f2fffff);
  const __m128 r1 = below(0x3f97ffff);
  const __m128 r2 = below(0x401bffff);
  const __m128 huge = _mm_castsi128_ps(_mm_cmpgt_epi32(bits, _mm_set1_epi32(0x4bffffff)));
  const __m128 one = Splat(1.0f), two = Splat(2.0f), threeHalves = Splat(1.5f);

  // The reduced argument of each range: its numerator and denominator
  // chosen lane by lane, then one division (a / 1 is a itself).
  auto byLane = [&](__m128 none, __m128 v0, __m128 v1, __m128 v2, __m128 v3) {
    return SelectLanes(plain, none, SelectLanes(r0, v0, SelectLanes(r1, v1, SelectLanes(r2, v2, v3))));
  };
  const __m128 numerator = byLane(a, _mm_sub_ps(_mm_add_ps(a, a), one), _mm_sub_ps(a, one),
                                  _mm_sub_ps(a, threeHalves), Splat(-1.0f));
  const __m128 denominator =
      byLane(one, _mm_add_ps(a, two), _mm_add_ps(a, one), _mm_add_ps(_mm_mul_ps(a, threeHalves), one), a);
  const __m128 x = _mm_div_ps(numerator, denominator);
  auto byRange = [&](const float (&table)[4]) {
    return SelectLanes(r0, Splat(table[0]),
                       SelectLanes(r1, Splat(table[1]), SelectLanes(r2, Splat(table[2]), Splat(table[3]))));
  };
  const __m128 high = byRange(kHigh);
  const __m128 low = byRange(kLow);

  const __m128 z = _mm_mul_ps(x, x);
  const __m128 w = _mm_mul_ps(z, z);
  __m128 s1 = _mm_add_ps(_mm_mul_ps(Splat(kP10), w), Splat(kP8));
  s1 = _mm_add_ps(_mm_mul_ps(s1, w), Splat(kP6));
  s1 = _mm_add_ps(_mm_mul_ps(s1, w), Splat(kP4));
  s1 = _mm_add_ps(_mm_mul_ps(s1, w), Splat(kP2));
  s1 = _mm_add_ps(_mm_mul_ps(s1, w), Splat(kP0));
  s1 = _mm_mul_ps(s1, z);
  __m128 s2 = _mm_sub_ps(_mm_mul_ps(Splat(kQ9), w), Splat(kQ7));
  s2 = _mm_sub_ps(_mm_mul_ps(s2, w), Splat(kQ5));
  s2 = _mm_sub_ps(_mm_mul_ps(s2, w), Splat(kQ3));
  s2 = _mm_sub_ps(_mm_mul_ps(s2, w), Splat(kQ1));
  s2 = _mm_mul_ps(s2, w);
  const __m128 t = _mm_mul_ps(_mm_add_ps(s1, s2), x);

  const __m128 unreduced = _mm_sub_ps(x, t);
  const __m128 reduced = _mm_sub_ps(high, _mm_sub_ps(_mm_sub_ps(t, low), x));
  const __m128 limit = Splat(kHigh[3] + kLow[3]);
  return SelectLanes(tiny, a, SelectLanes(plain, unreduced, SelectLanes(huge, limit, reduced)));
}

}  // namespace

void Atan2Lanes(const float y[4], const float x[4], float out[4]) {
  const __m128 vy = _mm_loadu_ps(y), vx = _mm_loadu_ps(x);
  const __m128i signBit = _mm_set1_epi32(int32_t(0x80000000u));
  const __m128i magnitudeBits = _mm_set1_epi32(0x7fffffff);
  const __m128i iy = _mm_and_si128(_mm_castps_si128(vy), magnitudeBits);
  const __m128i ix = _mm_and_si128(_mm_castps_si128(vx), magnitudeBits);
  // The lanes for the scalar call: a zero or a non-finite side, exponents
  // 60 or more apart, or x = 1.
  const __m128i zero = _mm_setzero_si128();
  const __m128i apart = _mm_sub_epi32(iy, ix);
  __m128i special = _mm_or_si128(_mm_cmpeq_epi32(iy, zero), _mm_cmpeq_epi32(ix, zero));
  special = _mm_or_si128(special, _mm_cmpgt_epi32(iy, _mm_set1_epi32(0x7f7fffff)));
  special = _mm_or_si128(special, _mm_cmpgt_epi32(ix, _mm_set1_epi32(0x7f7fffff)));
  special = _mm_or_si128(special, _mm_cmpgt_epi32(apart, _mm_set1_epi32(0x1dffffff)));
  special = _mm_or_si128(special, _mm_cmplt_epi32(apart, _mm_set1_epi32(-0x1dffffff)));
  // x = 1 takes the arctangent of y itself there.
  special = _mm_or_si128(special, _mm_cmpeq_epi32(_mm_castps_si128(vx), _mm_set1_epi32(0x3f800000)));

  // With the special lanes given |y / x| = 1, the plain lanes are all finite.
  const __m128 ratio = _mm_castsi128_ps(_mm_andnot_si128(signBit, _mm_castps_si128(_mm_div_ps(vy, vx))));
  const __m128 safe = SelectLanes(_mm_castsi128_ps(special), _mm_set1_ps(1.0f), ratio);
  const __m128 z = AtanOfNonNegative(safe);
  // The quadrant: y's sign and x's sign.
  const __m128 yNegative = _mm_castsi128_ps(_mm_and_si128(_mm_castps_si128(vy), signBit));
  const __m128 xNegative = _mm_castsi128_ps(_mm_cmplt_epi32(_mm_castps_si128(vx), zero));
  const __m128 shifted = _mm_add_ps(z, Splat(kPiLowNegated));
  const __m128 left = SelectLanes(_mm_castsi128_ps(_mm_cmpeq_epi32(_mm_castps_si128(yNegative), zero)),
                             _mm_sub_ps(Splat(kPi), shifted), _mm_sub_ps(shifted, Splat(kPi)));
  const __m128 right = _mm_xor_ps(z, yNegative);
  _mm_storeu_ps(out, SelectLanes(xNegative, left, right));

  const int lanes = _mm_movemask_ps(_mm_castsi128_ps(special));
  if (lanes)
    for (int i = 0; i < 4; ++i)
      if (lanes & (1 << i)) out[i] = std::atan2(y[i], x[i]);
}

}  // namespace panorama
