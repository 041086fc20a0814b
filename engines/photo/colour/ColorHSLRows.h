// The HSL model of the engines' colour converters: its per-pixel steps, its
// four-wide kernels and its row loops, and the two ProPhoto BGRA64 forms,
// which take the class whose tables they read (ProPhotoRGBGammaEncodeTable,
// ProPhotoRGBGammaDecodeTable) as a type, so that each engine's converter
// reads its own curves. Hue in sixths of the circle, saturation and
// lightness 0 ... 100; each body takes rows index, index + count, ...
#pragma once

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "photo/colour/ColorPixels.h"
#include "photo/colour/ColorRows.h"

namespace photo {
inline namespace VX_PHOTO_NS {
namespace color_hsl {

using color_pixels::RoundToInt;
using color_rows::Rows;

struct Model {
  float h, s, l;  // hue, saturation, lightness or value
};

// Blue, green, red on 0 ... 1.
inline Model ToHSL(float blue, float green, float red) {
  float maximum, minimum, hue;
  if (blue > green && blue > red) {
    maximum = blue;
    minimum = red < green ? red : green;
    hue = maximum - minimum < 0.001f ? 0.0f : 4.0f + (red - green) / (maximum - minimum);
  } else if (green >= blue && green > red) {
    maximum = green;
    minimum = blue > red ? red : blue;
    hue = maximum - minimum < 0.001f ? 0.0f : 2.0f + (blue - red) / (maximum - minimum);
  } else if (green < blue) {
    maximum = red;
    minimum = green;
    hue = maximum - minimum < 0.001f ? 0.0f : 6.0f + (green - blue) / (red - green);
  } else {
    maximum = red;
    minimum = blue;
    hue = maximum - minimum < 0.001f ? 0.0f : (green - blue) / (red - blue);
  }
  const float spread = maximum - minimum;
  const float saturation = spread < 0.001f ? 0.0f : 100.0f * spread / (1.0f - std::fabs(maximum + minimum - 1.0f));
  return {hue, saturation, 50.0f * (maximum + minimum)};
}

inline float Lightness(float blue, float green, float red) {
  return 50.0f * (std::max({blue, green, red}) + std::min({blue, green, red}));
}

// What each component of a sector is: the largest component V, the
// smallest (low), or the rising or falling edge between them.
enum SectorPart { kV, kUp, kLow, kDown };
// Red, green, blue of the sectors -1 (the same as 5) to 6 (the same as 0).
inline constexpr SectorPart kSectors[8][3] = {{kV, kLow, kDown}, {kV, kUp, kLow}, {kDown, kV, kLow}, {kLow, kV, kUp},
                                       {kLow, kDown, kV}, {kUp, kLow, kV}, {kV, kLow, kDown}, {kV, kUp, kLow}};

// The components red, green, blue of hue `hue` with the largest component
// V and the spread C: the sector is the hue truncated toward zero, and
// hues outside -1 ... 6 (or NaN) give black.
inline void FromSector(float hue, float V, float C, float* rgb) {
  const float low = V - C;
  const int k = _mm_cvttss_si32(_mm_set_ss(hue));
  const float f = hue - static_cast<float>(k);
  const float parts[4] = {V, low + f * C, low, V - f * C};  // in SectorPart order
  for (int c = 0; c < 3; ++c) rgb[c] = k < -1 || k > 6 ? 0.0f : parts[kSectors[k + 1][c]];
}

// s and l on 0 ... 1.
inline void FromHSL(float hue, float s, float l, float* rgb) {
  const float V = l + std::min(l * s, s - l * s);
  const float C = 2.0f * (V - l) / std::max(V, 0.001f) * V;
  FromSector(hue, V, C, rgb);
}

// FromSector and FromHSL in four lanes: the components red, green, blue of
// four pixels. The sectors are disjoint masks.
inline void FromHSL4(__m128 hue, __m128 s, __m128 l, __m128* rgb) {
  const __m128 ls = _mm_mul_ps(l, s);
  const __m128 V = _mm_add_ps(l, _mm_min_ps(ls, _mm_sub_ps(s, ls)));
  const __m128 C =
      _mm_mul_ps(_mm_div_ps(_mm_mul_ps(_mm_set1_ps(2.0f), _mm_sub_ps(V, l)), _mm_max_ps(V, _mm_set1_ps(0.001f))), V);
  const __m128 low = _mm_sub_ps(V, C);
  const __m128i k = _mm_cvttps_epi32(hue);
  const __m128 f = _mm_sub_ps(hue, _mm_cvtepi32_ps(k));
  const __m128 up = _mm_add_ps(low, _mm_mul_ps(f, C)), down = _mm_sub_ps(V, _mm_mul_ps(f, C));
  auto is = [k](int a, int b) {
    return _mm_castsi128_ps(_mm_or_si128(_mm_cmpeq_epi32(k, _mm_set1_epi32(a)), _mm_cmpeq_epi32(k, _mm_set1_epi32(b))));
  };
  const __m128 k0 = is(0, 6), k1 = is(1, 1), k2 = is(2, 2), k3 = is(3, 3), k4 = is(4, 4), k5 = is(5, -1);
  auto pick = [](__m128 mask, __m128 v) { return _mm_and_ps(mask, v); };
  rgb[0] = _mm_or_ps(_mm_or_ps(pick(_mm_or_ps(k0, k5), V), pick(k1, down)),
                     _mm_or_ps(pick(_mm_or_ps(k2, k3), low), pick(k4, up)));
  rgb[1] = _mm_or_ps(_mm_or_ps(pick(k0, up), pick(_mm_or_ps(k1, k2), V)),
                     _mm_or_ps(pick(k3, down), pick(_mm_or_ps(k4, k5), low)));
  rgb[2] = _mm_or_ps(_mm_or_ps(pick(_mm_or_ps(k0, k1), low), pick(k2, up)),
                     _mm_or_ps(pick(_mm_or_ps(k3, k4), V), pick(k5, down)));
}

// Four lanes' rint(x x 65535), and clamp(x, 0, 1) x 131071 truncated (NaN
// gives 131071).
inline __m128i Rounded65535(__m128 x) { return _mm_cvtps_epi32(_mm_mul_ps(x, _mm_set1_ps(65535.0f))); }
inline __m128i TruncatedDecodeIndex4(__m128 x) {
  const __m128 clamped = _mm_max_ps(_mm_min_ps(x, _mm_set1_ps(1.0f)), _mm_setzero_ps());
  return _mm_cvttps_epi32(_mm_mul_ps(clamped, _mm_set1_ps(131071.0f)));
}

inline int32_t RoundedDecodeIndex(float x) { return std::clamp(RoundToInt(x * 131071.0f), 0, 131071); }

// The first pixel of a row that the one-pixel tail converts.
inline int TailStart(int width) { return width - width % 4; }

template <typename Read>
void ForwardHSL(Read read, float* H, float* S, float* L, int planeStride, int width, int height, int index, int count) {
  // A count below 1 would step no row forward: the row loop would not end.
  if (count < 1) return;
  const auto hRows = Rows(H, planeStride), sRows = Rows(S, planeStride), lRows = Rows(L, planeStride);
  for (int y = index; y < height; y += count) {
    float *h = hRows(y), *s = sRows(y), *l = lRows(y);
    for (int x = 0; x < width; ++x) {
      float bgr[3];
      read(y, x, bgr);
      const Model m = ToHSL(bgr[0], bgr[1], bgr[2]);
      h[x] = m.h, s[x] = m.s, l[x] = m.l;
    }
  }
}

template <typename Read>
void ForwardLightness(Read read, float* L, int planeStride, int width, int height, int index, int count) {
  // A count below 1 would step no row forward: the row loop would not end.
  if (count < 1) return;
  const auto lRows = Rows(L, planeStride);
  for (int y = index; y < height; y += count) {
    float* l = lRows(y);
    for (int x = 0; x < width; ++x) {
      float bgr[3];
      read(y, x, bgr);
      l[x] = Lightness(bgr[0], bgr[1], bgr[2]);
    }
  }
}

// `write`(y, x, red, green, blue) stores one pixel; `percent` turns S and L
// into fractions (a division by 100, or the sRGB forms' product with 0.01).
template <typename Percent, typename Write>
void InverseHSL(const float* H, const float* S, const float* L, int planeStride, int width, int height, int index,
                int count, Percent percent, Write write) {
  // A count below 1 would step no row forward: the row loop would not end.
  if (count < 1) return;
  const auto hRows = Rows(H, planeStride), sRows = Rows(S, planeStride), lRows = Rows(L, planeStride);
  for (int y = index; y < height; y += count) {
    const float *h = hRows(y), *s = sRows(y), *l = lRows(y);
    for (int x = 0; x < width; ++x) {
      float rgb[3];
      FromHSL(h[x], percent(s[x]), percent(l[x]), rgb);
      write(y, x, rgb);
    }
  }
}

inline float Hundredth(float v) { return v / 100.0f; }
inline float TimesHundredth(float v) { return v * 0.01f; }

// BGRA64 channels as the HSL model's inputs: through the ProPhoto curve
// with `gamma`, else linear / 65535.
template <typename Tables>
auto ProPhotoReader(const uint16_t* src, int srcStride, bool gamma) {
  return [rows = Rows(src, srcStride), gamma](int y, int x, float* bgr) {
    const uint16_t* p = rows(y) + 4 * x;
    for (int c = 0; c < 3; ++c)
      bgr[c] = gamma ? Tables::ProPhotoRGBGammaEncodeTable[p[c]] : static_cast<float>(p[c]) / 65535.0f;
  };
}

template <typename Tables>
void ProPhotoToPlanarHSL(const uint16_t* src, int srcStride, float* H, float* S, float* L, int planeStride, int width,
                         int height, bool gamma, int index, int count) {
  ForwardHSL(ProPhotoReader<Tables>(src, srcStride, gamma), H, S, L, planeStride, width, height, index, count);
}

template <typename Tables>
void ProPhotoToLightness(const uint16_t* src, int srcStride, float* L, int planeStride, int width, int height,
                         bool gamma, int index, int count) {
  ForwardLightness(ProPhotoReader<Tables>(src, srcStride, gamma), L, planeStride, width, height, index, count);
}

// The gamma form reads the decode table at clamp(x, 0, 1) x 131071
// truncated for the pixels of a row taken four at a time, and at
// clamp(rint(x x 131071), 0, 131071) for the last width mod 4; alpha is not
// written.
template <typename Tables>
void PlanarHSLToProPhoto(const float* H, const float* S, const float* L, int planeStride, uint16_t* dst,
                         int dstStride, int width, int height, bool gamma, int index, int count) {
  // A count below 1 would step no row forward: the row loop would not end.
  if (count < 1) return;
  const auto out = Rows(dst, dstStride);
  const auto hRows = Rows(H, planeStride), sRows = Rows(S, planeStride), lRows = Rows(L, planeStride);
  const int tail = TailStart(width);
  const uint16_t* decode = Tables::ProPhotoRGBGammaDecodeTable;
  const __m128 hundred = _mm_set1_ps(100.0f);
  for (int y = index; y < height; y += count) {
    const float *h = hRows(y), *s = sRows(y), *l = lRows(y);
    uint16_t* d = out(y);
    int x = 0;
    for (; x < tail; x += 4) {
      __m128 rgb[3];
      FromHSL4(_mm_loadu_ps(h + x), _mm_div_ps(_mm_loadu_ps(s + x), hundred), _mm_div_ps(_mm_loadu_ps(l + x), hundred),
               rgb);
      for (int c = 0; c < 3; ++c) {
        alignas(16) int32_t v[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(v),
                        gamma ? TruncatedDecodeIndex4(rgb[2 - c]) : Rounded65535(rgb[2 - c]));
        for (int i = 0; i < 4; ++i) d[4 * (x + i) + c] = gamma ? decode[v[i]] : static_cast<uint16_t>(v[i]);
      }
    }
    for (; x < width; ++x) {
      float rgb[3];
      FromHSL(h[x], Hundredth(s[x]), Hundredth(l[x]), rgb);
      for (int c = 0; c < 3; ++c) {
        const float v = rgb[2 - c];  // channel 0 is blue
        // Without the curve not clamped: the low 16 bits.
        d[4 * x + c] = gamma ? decode[RoundedDecodeIndex(v)] : static_cast<uint16_t>(RoundToInt(v * 65535.0f));
      }
    }
  }
}

}  // namespace color_hsl
}  // namespace VX_PHOTO_NS
}  // namespace photo
