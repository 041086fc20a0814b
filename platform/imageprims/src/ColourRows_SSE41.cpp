// The SSE4.1 forms of the HLS rows and the three-channel grey, sixteen
// pixels a step. Only this file is
// compiled for SSE4.1 and it defines no inline function or template that a
// plain source could share (the linker may keep either build of such a
// copy): the tails go to the plain rows of Colour.cpp. Every lane runs the
// plain forms' float operations in their order (IEEE division, no
// contraction, rounding by the current mode), so the bytes are the same.
#include <smmintrin.h>

#include <cstdint>

#include "ColourRows.h"

namespace imageprims_colour {

namespace {

// Byte shuffles between 48 bytes of 16 interleaved three-byte pixels (three
// vectors) and one vector per channel. split[c][j] takes channel c's bytes
// held in vector j to their pixel positions; join[j][c] puts channel c's
// bytes where vector j holds them. -128 clears a byte.
struct ShuffleTables {
  int8_t split[3][3][16];
  int8_t join[3][3][16];
};

constexpr ShuffleTables MakeShuffleTables() {
  ShuffleTables t{};
  for (int c = 0; c < 3; ++c)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 16; ++k) {
        const int at = 3 * k + c;
        t.split[c][j][k] = static_cast<int8_t>(at / 16 == j ? at % 16 : -128);
        const int byte = 16 * j + k;
        t.join[j][c][k] = static_cast<int8_t>(byte % 3 == c ? byte / 3 : -128);
      }
  return t;
}

alignas(16) constexpr ShuffleTables kShuffles = MakeShuffleTables();

__m128i Mask(const int8_t* m) { return _mm_load_si128(reinterpret_cast<const __m128i*>(m)); }

void Split(const Ipp8u* src, __m128i planes[3]) {
  const __m128i v[3] = {_mm_loadu_si128(reinterpret_cast<const __m128i*>(src)),
                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16)),
                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 32))};
  for (int c = 0; c < 3; ++c)
    planes[c] = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(v[0], Mask(kShuffles.split[c][0])),
                                          _mm_shuffle_epi8(v[1], Mask(kShuffles.split[c][1]))),
                             _mm_shuffle_epi8(v[2], Mask(kShuffles.split[c][2])));
}

void Join(const __m128i planes[3], Ipp8u* dst) {
  for (int j = 0; j < 3; ++j) {
    const __m128i v = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(planes[0], Mask(kShuffles.join[j][0])),
                                                _mm_shuffle_epi8(planes[1], Mask(kShuffles.join[j][1]))),
                                   _mm_shuffle_epi8(planes[2], Mask(kShuffles.join[j][2])));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16 * j), v);
  }
}

// Pixels 4q ... 4q + 3 of a channel vector as 32-bit lanes.
__m128i Quarter(__m128i plane, int q) {
  switch (q) {
    case 0:
      return _mm_cvtepu8_epi32(plane);
    case 1:
      return _mm_cvtepu8_epi32(_mm_srli_si128(plane, 4));
    case 2:
      return _mm_cvtepu8_epi32(_mm_srli_si128(plane, 8));
    default:
      return _mm_cvtepu8_epi32(_mm_srli_si128(plane, 12));
  }
}

// Four 32-bit lanes of each quarter (each 0 ... 255) back into one vector.
__m128i Pack(const __m128i q[4]) {
  return _mm_packus_epi16(_mm_packus_epi32(q[0], q[1]), _mm_packus_epi32(q[2], q[3]));
}

// The plain Saturate: clamped to 0 ... 255, rounded by the current mode.
__m128i Saturate(__m128 v) {
  return _mm_cvtps_epi32(_mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(255.0f)));
}

__m128 Select(__m128 mask, __m128 yes, __m128 no) { return _mm_blendv_ps(no, yes, mask); }

// Hue, lightness and saturation of four pixels.
void ToHLS4(__m128i r, __m128i g, __m128i b, __m128i out[3]) {
  const __m128i v = _mm_max_epi32(_mm_max_epi32(r, g), b);
  const __m128i m = _mm_min_epi32(_mm_min_epi32(r, g), b);
  const __m128i span = _mm_sub_epi32(v, m);
  const __m128i sum = _mm_add_epi32(v, m);
  const __m128i grey = _mm_cmpeq_epi32(span, _mm_setzero_si128());
  // A grey's lanes divide by 1 and are cleared afterwards.
  const __m128 spanf = _mm_cvtepi32_ps(_mm_max_epi32(span, _mm_set1_epi32(1)));
  const __m128 cr = _mm_div_ps(_mm_cvtepi32_ps(_mm_sub_epi32(v, r)), spanf);
  const __m128 cg = _mm_div_ps(_mm_cvtepi32_ps(_mm_sub_epi32(v, g)), spanf);
  const __m128 cb = _mm_div_ps(_mm_cvtepi32_ps(_mm_sub_epi32(v, b)), spanf);
  const __m128 hr = _mm_sub_ps(cb, cg);
  const __m128 hg = _mm_sub_ps(_mm_add_ps(_mm_set1_ps(2.0f), cr), cb);
  const __m128 hb = _mm_sub_ps(_mm_add_ps(_mm_set1_ps(4.0f), cg), cr);
  __m128 h = Select(_mm_castsi128_ps(_mm_cmpeq_epi32(r, v)), hr,
                    Select(_mm_castsi128_ps(_mm_cmpeq_epi32(g, v)), hg, hb));
  h = _mm_mul_ps(h, _mm_set1_ps(60.0f));
  h = Select(_mm_cmplt_ps(h, _mm_setzero_ps()), _mm_add_ps(h, _mm_set1_ps(360.0f)), h);
  const __m128i hue = Saturate(_mm_div_ps(_mm_mul_ps(h, _mm_set1_ps(255.0f)), _mm_set1_ps(360.0f)));
  out[0] = _mm_andnot_si128(grey, hue);
  out[1] = _mm_srli_epi32(sum, 1);
  const __m128i upper = _mm_cmpgt_epi32(sum, _mm_set1_epi32(255));
  const __m128i denom = _mm_blendv_epi8(sum, _mm_sub_epi32(_mm_set1_epi32(510), sum), upper);
  const __m128 s = _mm_div_ps(_mm_cvtepi32_ps(span), _mm_cvtepi32_ps(_mm_max_epi32(denom, _mm_set1_epi32(1))));
  out[2] = _mm_andnot_si128(grey, Saturate(_mm_mul_ps(s, _mm_set1_ps(255.0f))));
}

// Red, green and blue of four HLS pixels.
void ToRGB4(__m128i hue, __m128i light, __m128i sat, __m128i out[3]) {
  const __m128 one = _mm_set1_ps(1.0f);
  const __m128 l = _mm_mul_ps(_mm_cvtepi32_ps(light), _mm_set1_ps(kUnit));
  const __m128 s = _mm_mul_ps(_mm_cvtepi32_ps(sat), _mm_set1_ps(kUnit));
  const __m128 dark = _mm_castsi128_ps(_mm_cmplt_epi32(light, _mm_set1_epi32(128)));
  const __m128 m2 = Select(dark, _mm_mul_ps(l, _mm_add_ps(one, s)), _mm_sub_ps(_mm_add_ps(l, s), _mm_mul_ps(l, s)));
  const __m128 m1 = _mm_sub_ps(_mm_mul_ps(_mm_set1_ps(2.0f), l), m2);
  const __m128 h = _mm_mul_ps(_mm_cvtepi32_ps(hue), _mm_set1_ps(kSixths));
  const __m128i i = _mm_min_epi32(_mm_cvttps_epi32(h), _mm_set1_epi32(5));
  const __m128 f = _mm_sub_ps(h, _mm_cvtepi32_ps(i));
  const __m128 spread = _mm_sub_ps(m2, m1);
  const __m128 up = _mm_add_ps(m1, _mm_mul_ps(spread, f));
  const __m128 down = _mm_sub_ps(m2, _mm_mul_ps(spread, f));
  __m128 in[6];
  for (int k = 0; k < 6; ++k) in[k] = _mm_castsi128_ps(_mm_cmpeq_epi32(i, _mm_set1_epi32(k)));
  // By sextant 0 ... 5: {m2, up, m1}, {down, m2, m1}, {m1, m2, up},
  // {m1, down, m2}, {up, m1, m2}, {m2, m1, down}.
  const __m128 c0 = Select(in[1], down, Select(in[2], m1, Select(in[3], m1, Select(in[4], up, m2))));
  const __m128 c1 = Select(in[0], up, Select(in[3], down, Select(_mm_or_ps(in[4], in[5]), m1, m2)));
  const __m128 c2 = Select(in[2], up, Select(_mm_or_ps(in[3], in[4]), m2, Select(in[5], down, m1)));
  const __m128i grey = _mm_cmpeq_epi32(sat, _mm_setzero_si128());
  const __m128 scale = _mm_set1_ps(255.0f);
  out[0] = _mm_blendv_epi8(Saturate(_mm_mul_ps(c0, scale)), light, grey);
  out[1] = _mm_blendv_epi8(Saturate(_mm_mul_ps(c1, scale)), light, grey);
  out[2] = _mm_blendv_epi8(Saturate(_mm_mul_ps(c2, scale)), light, grey);
}

// The whole 16-pixel steps of a row by Four; the pixels done.
template <void (*Four)(__m128i, __m128i, __m128i, __m128i*)>
int64_t EachSixteen(const Ipp8u* src, Ipp8u* dst, int64_t width) {
  int64_t x = 0;
  for (; x + 16 <= width; x += 16, src += 48, dst += 48) {
    __m128i in[3], out[3], q[3][4];
    Split(src, in);
    for (int k = 0; k < 4; ++k) {
      __m128i four[3];
      Four(Quarter(in[0], k), Quarter(in[1], k), Quarter(in[2], k), four);
      for (int c = 0; c < 3; ++c) q[c][k] = four[c];
    }
    for (int c = 0; c < 3; ++c) out[c] = Pack(q[c]);
    Join(out, dst);
  }
  return x;
}

}  // namespace

void RGBToHLSRowSSE41(const Ipp8u* src, Ipp8u* dst, int64_t width) {
  const int64_t x = EachSixteen<ToHLS4>(src, dst, width);
  RGBToHLSRowPlain(src + 3 * x, dst + 3 * x, width - x);
}

void HLSToRGBRowSSE41(const Ipp8u* src, Ipp8u* dst, int64_t width) {
  const int64_t x = EachSixteen<ToRGB4>(src, dst, width);
  HLSToRGBRowPlain(src + 3 * x, dst + 3 * x, width - x);
}

int64_t GreyRowSSE41(const Ipp8u* src, Ipp8u* dst, int64_t width, const int weights[3]) {
  // Pairs (s0, s1) and (s2, 1) against (w0, w1) and (w2, rounding half).
  const __m128i w01 = _mm_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(weights[1]) << 16) |
                                                          (static_cast<uint32_t>(weights[0]) & 0xffffu)));
  const __m128i w2h = _mm_set1_epi32(static_cast<int32_t>((uint32_t{1} << 29) |
                                                          (static_cast<uint32_t>(weights[2]) & 0xffffu)));
  const __m128i z = _mm_setzero_si128();
  const __m128i ones = _mm_set1_epi16(1);
  int64_t x = 0;
  for (; x + 16 <= width; x += 16, src += 48, dst += 16) {
    __m128i in[3];
    Split(src, in);
    __m128i sums[4];
    for (int half = 0; half < 2; ++half) {
      const __m128i c0 = half ? _mm_unpackhi_epi8(in[0], z) : _mm_unpacklo_epi8(in[0], z);
      const __m128i c1 = half ? _mm_unpackhi_epi8(in[1], z) : _mm_unpacklo_epi8(in[1], z);
      const __m128i c2 = half ? _mm_unpackhi_epi8(in[2], z) : _mm_unpacklo_epi8(in[2], z);
      for (int k = 0; k < 2; ++k) {
        const __m128i p01 = k ? _mm_unpackhi_epi16(c0, c1) : _mm_unpacklo_epi16(c0, c1);
        const __m128i p2h = k ? _mm_unpackhi_epi16(c2, ones) : _mm_unpacklo_epi16(c2, ones);
        const __m128i sum = _mm_add_epi32(_mm_madd_epi16(p01, w01), _mm_madd_epi16(p2h, w2h));
        sums[2 * half + k] = _mm_srai_epi32(sum, 14);
      }
    }
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(sums[0], sums[1]), _mm_packs_epi32(sums[2], sums[3]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), bytes);
  }
  return x;
}

}  // namespace imageprims_colour
