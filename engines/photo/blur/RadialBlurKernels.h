// The per-pixel read of the motion blur's resampling: a bilinear blend of
// four 16-bit channels, each rounded half to even and mapped through a
// 65,536-entry table. The SSE2 form gives the plain form's values.
#pragma once

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

// At (sx, sy) with 0 <= sx < width - 1 and 0 <= sy < height - 1.
inline void BilinearRead4(uint8_t* const* rows, float sx, float sy, const uint16_t* table, uint16_t* out) {
  const int32_t x0 = int32_t(sx), y0 = int32_t(sy);
  const float fx = sx - float(x0), fy = sy - float(y0);
  const uint16_t* p0 = reinterpret_cast<const uint16_t*>(rows[y0]) + size_t(x0) * 4;
  const uint16_t* p1 = reinterpret_cast<const uint16_t*>(rows[y0 + 1]) + size_t(x0) * 4;
  for (int ch = 0; ch < 4; ++ch) {
    const float top = float(p0[ch]) + fx * (float(p0[ch + 4]) - float(p0[ch]));
    const float bottom = float(p1[ch]) + fx * (float(p1[ch + 4]) - float(p1[ch]));
    const long v = std::lrint(top + fy * (bottom - top));
    out[ch] = table[std::clamp<long>(v, 0, 65535)];
  }
}

inline void BilinearRead4Sse2(uint8_t* const* rows, float sx, float sy, const uint16_t* table, uint16_t* out) {
  const int32_t x0 = int32_t(sx), y0 = int32_t(sy);
  const __m128 fx = _mm_set1_ps(sx - float(x0)), fy = _mm_set1_ps(sy - float(y0));
  // Each load holds the pixel and its right neighbour.
  const __m128i r0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[y0] + size_t(x0) * 8));
  const __m128i r1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[y0 + 1] + size_t(x0) * 8));
  const __m128i zero = _mm_setzero_si128();
  const __m128 p00 = _mm_cvtepi32_ps(_mm_unpacklo_epi16(r0, zero)), p10 = _mm_cvtepi32_ps(_mm_unpackhi_epi16(r0, zero));
  const __m128 p01 = _mm_cvtepi32_ps(_mm_unpacklo_epi16(r1, zero)), p11 = _mm_cvtepi32_ps(_mm_unpackhi_epi16(r1, zero));
  const __m128 top = _mm_add_ps(p00, _mm_mul_ps(fx, _mm_sub_ps(p10, p00)));
  const __m128 bottom = _mm_add_ps(p01, _mm_mul_ps(fx, _mm_sub_ps(p11, p01)));
  const __m128i v = _mm_cvtps_epi32(_mm_add_ps(top, _mm_mul_ps(fy, _mm_sub_ps(bottom, top))));
  alignas(16) int32_t lanes[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), v);
  for (int ch = 0; ch < 4; ++ch) out[ch] = table[std::clamp<int32_t>(lanes[ch], 0, 65535)];
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
