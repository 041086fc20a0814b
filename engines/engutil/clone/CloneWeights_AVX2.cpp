// The approximate contour weights of CloneShared.cpp eight points a step in
// 256-bit registers: the same integer offsets, conversions, approximations
// refined by the same Newton steps and products, each group of four then
// added into its four lanes in turn, so the sums are the four-lane form's
// to the bit. Reached only through CloneShared.cpp, after its processor
// check.
#include <immintrin.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "engutil/clone/CloneWeightsLanes.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

namespace {

inline __m256 Abs8(__m256 v) { return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), v); }
inline __m256 ReciprocalSqrt8(__m256 v) {
  const __m256 r = _mm256_rsqrt_ps(v);
  return _mm256_mul_ps(_mm256_mul_ps(_mm256_set1_ps(0.5f), r),
                       _mm256_sub_ps(_mm256_set1_ps(3.0f), _mm256_mul_ps(v, _mm256_mul_ps(r, r))));
}
inline __m256 Reciprocal8(__m256 v) {
  const __m256 r = _mm256_rcp_ps(v);
  return _mm256_mul_ps(r, _mm256_sub_ps(_mm256_set1_ps(2.0f), _mm256_mul_ps(v, r)));
}

struct Lanes {
  __m128 weight, blue, green, red;
  void Add(__m128 w, __m128 d0, __m128 d1, __m128 d2) {
    weight = _mm_add_ps(weight, w);
    blue = _mm_add_ps(blue, d0);
    green = _mm_add_ps(green, d1);
    red = _mm_add_ps(red, d2);
  }
};

}  // namespace

int32_t ApproximateWeightLanesAvx2(const ContourInfo& c, int32_t groups, int32_t px, int32_t py, float lanes[16]) {
  const __m256i pixel = _mm256_set1_epi32(int32_t(PackedPosition(px, py)));
  const __m256i negateY = _mm256_set1_epi32(int32_t(0xFFFF0001u));
  Lanes sums{_mm_loadu_ps(lanes), _mm_loadu_ps(lanes + 4), _mm_loadu_ps(lanes + 8), _mm_loadu_ps(lanes + 12)};
  int32_t g = 0;
  for (; g + 2 <= groups; g += 2) {
    const int32_t i = 4 * g;
    const __m256i a =
        _mm256_subs_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(c.pPoints + 2 * i)), pixel);
    const __m256i b =
        _mm256_subs_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(c.pNextPoints + 2 * i)), pixel);
    const __m256i bSwapped = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(b, 0xB1), 0xB1);
    const __m256 lengthSquared = _mm256_cvtepi32_ps(_mm256_madd_epi16(a, a));
    const __m256 cross = _mm256_cvtepi32_ps(_mm256_madd_epi16(_mm256_mullo_epi16(a, negateY), bSwapped));
    const __m256 w = _mm256_mul_ps(
        _mm256_mul_ps(_mm256_mul_ps(Abs8(cross), Reciprocal8(lengthSquared)), ReciprocalSqrt8(lengthSquared)),
        _mm256_loadu_ps(c.pConfidence + i));
    const __m256 d0 = _mm256_mul_ps(w, _mm256_loadu_ps(c.pDiffBlue + i));
    const __m256 d1 = _mm256_mul_ps(w, _mm256_loadu_ps(c.pDiffGreen + i));
    const __m256 d2 = _mm256_mul_ps(w, _mm256_loadu_ps(c.pDiffRed + i));
    sums.Add(_mm256_castps256_ps128(w), _mm256_castps256_ps128(d0), _mm256_castps256_ps128(d1),
             _mm256_castps256_ps128(d2));
    sums.Add(_mm256_extractf128_ps(w, 1), _mm256_extractf128_ps(d0, 1), _mm256_extractf128_ps(d1, 1),
             _mm256_extractf128_ps(d2, 1));
  }
  _mm_storeu_ps(lanes, sums.weight);
  _mm_storeu_ps(lanes + 4, sums.blue);
  _mm_storeu_ps(lanes + 8, sums.green);
  _mm_storeu_ps(lanes + 12, sums.red);
  return g;
}

bool WideApproximationsAgreeAvx2() {
  // Every leading 13-bit pattern of the significand at every exponent of
  // the lengths the weights see, 2^0 up to 2^31 (the approximations' tables
  // differ between even and odd exponents).
  for (int e = 0; e <= 31; ++e) {
    const float scale = std::ldexp(1.0f, e);
    for (uint32_t top = 0; top < 8192; top += 8) {
      alignas(32) float v[8];
      for (uint32_t k = 0; k < 8; ++k) {
        const uint32_t bits = 0x3F800000u | ((top + k) << 10) | 0x155u;
        std::memcpy(&v[k], &bits, sizeof bits);
        v[k] *= scale;
      }
      alignas(32) float wide[16], narrow[16];
      const __m256 x = _mm256_load_ps(v);
      _mm256_store_ps(wide, _mm256_rcp_ps(x));
      _mm256_store_ps(wide + 8, _mm256_rsqrt_ps(x));
      for (int h = 0; h < 2; ++h) {
        const __m128 y = _mm_load_ps(v + 4 * h);
        _mm_store_ps(narrow + 4 * h, _mm_rcp_ps(y));
        _mm_store_ps(narrow + 8 + 4 * h, _mm_rsqrt_ps(y));
      }
      if (std::memcmp(wide, narrow, sizeof wide) != 0) return false;
    }
  }
  return true;
}

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
