// Grey, YCbCr (4:2:2 studio range and full-range JPEG) and HSV conversions
// of 8-bit images, written from the formulas in the header (OpenCV's forms
// differ: full-range YCbCr with other rounding, hue in 0 ... 180).
#include <emmintrin.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "ColourRows.h"
#include "platform/HostInfo.h"
#include "platform/ImagePrimitives.h"

namespace {

// Converts 8-bit images between BGR or RGB and grey, YCbCr, HSV, HLS and Lab behind a flat C
// interface whose functions are mostly one-line calls into the templates here. Each conversion
// validates its pointers, size and steps before the first write, then walks the rows from 64-bit
// offsets and returns a status. Grey and HLS rows go to SSE4.1 routines when HasSSE41 allows it;
// the plain code finishes or replaces them and has to give the same bytes. The only state kept
// between calls is two function-local statics: the processor check and the JPEG inverse tables.
IppStatus CheckImages(const void* pSrc, int srcStep, int64_t srcRow, const void* pDst, int dstStep,
                      int64_t dstRow, IppiSize size) {
  if (!pSrc || !pDst) return ippStsNullPtrErr;
  if (size.width <= 0 || size.height <= 0) return ippStsSizeErr;
  // srcRow and dstRow are bytes per pixel. Being int64_t, they make the product with the width
  // 64-bit, so a huge width can't wrap and pass. A step equal to the row length is accepted; a
  // negative one is refused, since the product is at least 1 here.
  if (srcStep < srcRow * size.width || dstStep < dstRow * size.width) return ippStsStepErr;
  return ippStsNoErr;
}

// Rounded to nearest (ties to even, the current rounding mode) like lrint,
// by the processor's conversion rather than a library call.
inline Ipp8u Saturate(float v) {
  return Ipp8u(_mm_cvtss_si32(_mm_set_ss(std::min(std::max(v, 0.0f), 255.0f))));
}

// Grey in fixed point: weights of 14 fraction bits, rounded to nearest, as
// the primitives' own integer paths do. Coefficients beyond what 16-bit
// weights hold take the float path.
constexpr int kGreyShift = 14;

// Weights 0.299, 0.587 and 0.114 become 4899, 9617 and 1868, which add up to 16384, so a pixel of
// three 255s gives (255 * 16384 + 8192) >> 14 = 255. Negative weights can push the sum below 0 and
// large ones above 255, hence the clamp.
inline Ipp8u GreyOf(const Ipp8u* p, const int w[3]) {
  const int v = (w[0] * p[0] + w[1] * p[1] + w[2] * p[2] + (1 << (kGreyShift - 1))) >> kGreyShift;
  return Ipp8u(std::min(std::max(v, 0), 255));
}

// Four four-channel pixels: the weighted sums of their first three bytes.
inline __m128i GreySums4(__m128i pixels, __m128i weights) {
  const __m128i z = _mm_setzero_si128();
  // The multiply-add joins neighbouring products: a pixel gives one lane w0 p0 + w1 p1 and one
  // lane w2 p2 + 0. The fourth weight must be 0, or the fourth byte would leak into the grey.
  const __m128i lo = _mm_madd_epi16(_mm_unpacklo_epi8(pixels, z), weights);
  const __m128i hi = _mm_madd_epi16(_mm_unpackhi_epi8(pixels, z), weights);
  // Pixel k's sum is the pair of lanes 2k, 2k + 1 of lo:hi.
  const __m128 a = _mm_castsi128_ps(lo), b = _mm_castsi128_ps(hi);
  // Collects the first lanes of all four pixels in one vector and the second lanes in another, so
  // a single addition completes four sums in pixel order.
  const __m128i even = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
  const __m128i odd = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
  const __m128i sum = _mm_add_epi32(_mm_add_epi32(even, odd), _mm_set1_epi32(1 << (kGreyShift - 1)));
  // The arithmetic shift keeps the sign, as in GreyOf; clamping is left to the caller's saturating
  // packs.
  return _mm_srai_epi32(sum, kGreyShift);
}

// coeffs[0] belongs to the first byte in memory, coeffs[1] to the second and coeffs[2] to the
// third, so the caller decides whether the pixels are BGR or RGB by the order of the weights.
template <int SrcChannels>
IppStatus ColorToGray(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize size,
                      const float coeffs[3]) {
  if (!coeffs) return ippStsNullPtrErr;
  const IppStatus status = CheckImages(pSrc, srcStep, SrcChannels, pDst, dstStep, 1, size);
  if (status != ippStsNoErr) return status;
  bool fixed = true;
  int w[3];
  for (int c = 0; c < 3; ++c) {
    // 1.9 * 16384 is about 31130 and fits a signed 16-bit lane, while 2.0 would need 32768 and
    // wrap. One coefficient out of range, or a NaN, which fails the comparison, sends the whole
    // image to the float path; the weights in w are then unused.
    fixed = fixed && std::fabs(coeffs[c]) < 1.9f;
    w[c] = fixed ? int(std::lrint(coeffs[c] * float(1 << kGreyShift))) : 0;
  }
  for (int y = 0; y < size.height; ++y) {
    const Ipp8u* s = pSrc + int64_t(y) * srcStep;
    Ipp8u* d = pDst + int64_t(y) * dstStep;
    if (!fixed) {
      for (int x = 0; x < size.width; ++x, s += SrcChannels)
        d[x] = Saturate(coeffs[0] * float(s[0]) + coeffs[1] * float(s[1]) + coeffs[2] * float(s[2]));
      continue;
    }
    int64_t x = 0;
    if constexpr (SrcChannels == 3) {
      // The row routine does whole groups of 16 pixels and returns how many it finished. Without
      // SSE4.1 x stays 0 and the scalar loop below does the full row. s has to move on by the same
      // count, because that loop reads from s but writes at d[x].
      if (imageprims_colour::HasSSE41()) x = imageprims_colour::GreyRowSSE41(s, d, size.width, w);
      s += 3 * x;
    } else {
      const __m128i weights = _mm_setr_epi16(short(w[0]), short(w[1]), short(w[2]), 0, short(w[0]), short(w[1]),
                                             short(w[2]), 0);
      // A step reads 64 source bytes and writes 16, so the bound keeps both accesses inside the
      // row. s advances here along with x and needs no correction afterwards.
      for (; x + 16 <= size.width; x += 16, s += 64) {
        const __m128i* p = reinterpret_cast<const __m128i*>(s);
        const __m128i g0 = GreySums4(_mm_loadu_si128(p), weights);
        const __m128i g1 = GreySums4(_mm_loadu_si128(p + 1), weights);
        const __m128i g2 = GreySums4(_mm_loadu_si128(p + 2), weights);
        const __m128i g3 = GreySums4(_mm_loadu_si128(p + 3), weights);
        // The first packs narrow to signed 16 bits, where the sums fit, and the last one clamps to
        // 0 ... 255, which matches the clamp in GreyOf.
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(g0, g1), _mm_packs_epi32(g2, g3));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), bytes);
      }
    }
    for (; x < size.width; ++x, s += SrcChannels) d[x] = GreyOf(s, w);
  }
  return ippStsNoErr;
}

template <int DstChannels>
IppStatus Dup(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize size) {
  const IppStatus status = CheckImages(pSrc, srcStep, 1, pDst, dstStep, DstChannels, size);
  if (status != ippStsNoErr) return status;
  for (int y = 0; y < size.height; ++y) {
    const Ipp8u* s = pSrc + int64_t(y) * srcStep;
    Ipp8u* d = pDst + int64_t(y) * dstStep;
    // With four destination channels the fourth byte receives the grey value as well, not a fixed
    // alpha.
    for (int x = 0; x < size.width; ++x, d += DstChannels)
      for (int c = 0; c < DstChannels; ++c) d[c] = s[x];
  }
  return ippStsNoErr;
}

struct YCbCr {
  float y, cb, cr;
};

inline YCbCr FromBGR(const Ipp8u* p) {
  const float b = p[0], g = p[1], r = p[2];
  return {0.257f * r + 0.504f * g + 0.098f * b + 16.0f, -0.148f * r - 0.291f * g + 0.439f * b + 128.0f,
          0.439f * r - 0.368f * g - 0.071f * b + 128.0f};
}

// Walks the pixel pairs of every row: fn(row, source pair, pair index).
template <int SrcChannels, typename Fn>
IppStatus ForEachPair(const Ipp8u* pSrc, int srcStep, IppiSize size, Fn&& fn) {
  // Two pixels share one chroma sample, so an odd width is refused as a size error before fn runs
  // for the first time.
  if (size.width % 2 != 0) return ippStsSizeErr;
  for (int y = 0; y < size.height; ++y) {
    const Ipp8u* s = pSrc + int64_t(y) * srcStep;
    for (int i = 0; i < size.width / 2; ++i, s += 2 * SrcChannels) {
      const YCbCr a = FromBGR(s), b = FromBGR(s + SrcChannels);
      // The chroma is averaged in float and rounded once. Values 100.4 and 101.4 average to 100.9
      // and give 101; rounding them first would give 100 and 101, whose mean of 100.5 goes to the
      // even 100.
      fn(y, i, a, b, Saturate(0.5f * (a.cb + b.cb)), Saturate(0.5f * (a.cr + b.cr)));
    }
  }
  return ippStsNoErr;
}

template <int SrcChannels>
IppStatus ToYCbCr422(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize size) {
  const IppStatus status = CheckImages(pSrc, srcStep, SrcChannels, pDst, dstStep, 2, size);
  if (status != ippStsNoErr) return status;
  return ForEachPair<SrcChannels>(pSrc, srcStep, size,
                                  [&](int y, int i, const YCbCr& a, const YCbCr& b, Ipp8u cb, Ipp8u cr) {
                                    // A pair takes four bytes, Y0 Cb Y1 Cr, the order that
                                    // FromYCbCr422 and EightPixelsToBGR read back.
                                    Ipp8u* d = pDst + int64_t(y) * dstStep + 4 * int64_t(i);
                                    d[0] = Saturate(a.y);
                                    d[1] = cb;
                                    d[2] = Saturate(b.y);
                                    d[3] = cr;
                                  });
}

template <int SrcChannels>
IppStatus ToYCbCr422Planes(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst[3], int dstStep[3], IppiSize size) {
  // The chroma planes are tested here because CheckImages below sees just the luma plane.
  if (!pDst || !dstStep || !pDst[0] || !pDst[1] || !pDst[2]) return ippStsNullPtrErr;
  IppStatus status = CheckImages(pSrc, srcStep, SrcChannels, pDst[0], dstStep[0], 1, size);
  if (status != ippStsNoErr) return status;
  // The chroma planes hold one byte per pair, so half the width is enough for their steps. An odd
  // width gets past this line and is turned down in ForEachPair.
  if (dstStep[1] < size.width / 2 || dstStep[2] < size.width / 2) return ippStsStepErr;
  return ForEachPair<SrcChannels>(pSrc, srcStep, size,
                                  [&](int y, int i, const YCbCr& a, const YCbCr& b, Ipp8u cb, Ipp8u cr) {
                                    Ipp8u* py = pDst[0] + int64_t(y) * dstStep[0] + 2 * int64_t(i);
                                    py[0] = Saturate(a.y);
                                    py[1] = Saturate(b.y);
                                    pDst[1][int64_t(y) * dstStep[1] + i] = cb;
                                    pDst[2][int64_t(y) * dstStep[2] + i] = cr;
                                  });
}

// Blue, green and red of one pixel from its luminance and its pair's
// chroma (less 128), in float as the header writes them; the SSE form below
// does the same operations in the same order, lane by lane, so both give
// the same bytes.
inline void PixelFromYCbCr(float luma, float cb, float cr, float* out) {
  // Stretches studio luma to the full range: 235 gives 1.164 * 219, about 254.9, which rounds to
  // 255, and 16 gives 0. Results may fall outside 0 ... 255; the caller saturates them.
  const float l = 1.164f * (luma - 16.0f);
  out[0] = l + 2.017f * cb;
  out[1] = l - 0.813f * cr - 0.392f * cb;
  out[2] = l + 1.596f * cr;
}

// Eight pixels (four Y0 Cb Y1 Cr pairs) into 24 BGR bytes.
inline void EightPixelsToBGR(const Ipp8u* s, Ipp8u* d) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
  const __m128i lo = _mm_unpacklo_epi8(raw, zero), hi = _mm_unpackhi_epi8(raw, zero);
  // Until the transpose the names don't fit: y0 holds all four samples of pair 0, cb those of pair
  // 1, y1 of pair 2 and cr of pair 3. Turning the 4 x 4 block gives each name its own component,
  // one lane per pair.
  __m128 y0 = _mm_cvtepi32_ps(_mm_unpacklo_epi16(lo, zero));
  __m128 cb = _mm_cvtepi32_ps(_mm_unpackhi_epi16(lo, zero));
  __m128 y1 = _mm_cvtepi32_ps(_mm_unpacklo_epi16(hi, zero));
  __m128 cr = _mm_cvtepi32_ps(_mm_unpackhi_epi16(hi, zero));
  _MM_TRANSPOSE4_PS(y0, cb, y1, cr);  // lanes: the four pairs
  const __m128 half = _mm_set1_ps(128.0f);
  cb = _mm_sub_ps(cb, half);
  cr = _mm_sub_ps(cr, half);
  const __m128 low = _mm_setzero_ps(), high = _mm_set1_ps(255.0f);
  // Clamps before converting, like the scalar Saturate, and rounds by the same current mode.
  auto bytes = [&](__m128 v) { return _mm_cvtps_epi32(_mm_min_ps(_mm_max_ps(v, low), high)); };
  // Indexed by pixel within the pair, then channel, then pair; the aligned stores below need the
  // 16-byte alignment.
  alignas(16) int32_t out[2][3][4];
  const __m128 lumas[2] = {y0, y1};
  for (int k = 0; k < 2; ++k) {
    const __m128 l = _mm_mul_ps(_mm_set1_ps(1.164f), _mm_sub_ps(lumas[k], _mm_set1_ps(16.0f)));
    const __m128 b = _mm_add_ps(l, _mm_mul_ps(_mm_set1_ps(2.017f), cb));
    // Cr is subtracted before Cb, as in PixelFromYCbCr. Float subtraction isn't associative, so
    // another order could change a rounded byte and make pixels differ between the vector part of
    // a row and its tail.
    const __m128 g = _mm_sub_ps(_mm_sub_ps(l, _mm_mul_ps(_mm_set1_ps(0.813f), cr)),
                                _mm_mul_ps(_mm_set1_ps(0.392f), cb));
    const __m128 r = _mm_add_ps(l, _mm_mul_ps(_mm_set1_ps(1.596f), cr));
    _mm_store_si128(reinterpret_cast<__m128i*>(out[k][0]), bytes(b));
    _mm_store_si128(reinterpret_cast<__m128i*>(out[k][1]), bytes(g));
    _mm_store_si128(reinterpret_cast<__m128i*>(out[k][2]), bytes(r));
  }
  // Interleaves the lanes back into pixel order. Pair i = 2, pixel k = 1, channel c = 0 goes to
  // byte 15, the blue of pixel 5.
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 2; ++k)
      for (int c = 0; c < 3; ++c) d[6 * i + 3 * k + c] = Ipp8u(out[k][c][i]);
}

template <int DstChannels>
IppStatus FromYCbCr422(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize size, Ipp8u alpha) {
  const IppStatus status = CheckImages(pSrc, srcStep, 2, pDst, dstStep, DstChannels, size);
  if (status != ippStsNoErr) return status;
  if (size.width % 2 != 0) return ippStsSizeErr;
  for (int y = 0; y < size.height; ++y) {
    const Ipp8u* s = pSrc + int64_t(y) * srcStep;
    Ipp8u* d = pDst + int64_t(y) * dstStep;
    int x = 0;
    // The vector step reads 16 bytes and writes exactly 24, so it stays within the row. Eight is
    // even, so the scalar loop after it still starts on a pair boundary. Four-channel output goes
    // through the scalar loop alone.
    if constexpr (DstChannels == 3)
      for (; x + 8 <= size.width; x += 8, s += 16, d += 24) EightPixelsToBGR(s, d);
    for (; x < size.width; x += 2, s += 4) {
      const float cb = float(s[1]) - 128.0f, cr = float(s[3]) - 128.0f;
      for (int k = 0; k < 2; ++k, d += DstChannels) {
        float v[3];
        PixelFromYCbCr(float(s[2 * k]), cb, cr, v);
        for (int c = 0; c < 3; ++c) d[c] = Saturate(v[c]);
        // The alpha argument is used just for four-channel output; the three-channel entry point
        // passes 0, which has no effect.
        if constexpr (DstChannels == 4) d[3] = alpha;
      }
    }
  }
  return ippStsNoErr;
}

// Hue in degrees [0, 360) of the samples (r, g, b) with largest v and
// smallest m; 0 for a grey.
float HueDegrees(int r, int g, int b, int v, int m) {
  // A grey has no span, so returning here also prevents the division by zero below.
  if (v <= m) return 0.0f;
  const float span = float(v - m);
  // Each term is a sample's distance from the largest one, scaled to 0 ... 1; the largest sample
  // has 0.
  const float cr = (v - r) / span, cg = (v - g) / span, cb = (v - b) / span;
  float h;
  // On a tie red goes before green and green before blue, an order the SSE4.1 form repeats. Yellow
  // (255, 255, 0) takes the red branch with cb = 1 and cg = 0, which gives 60 degrees.
  if (r == v)
    h = cb - cg;
  else if (g == v)
    h = 2 + cr - cb;
  else
    h = 4 + cg - cr;
  h *= 60;
  // Only the red branch can go negative. Magenta (255, 0, 255) has cb - cg = -1, so -60 degrees,
  // and becomes 300.
  if (h < 0) h += 360;
  return h;
}

void PixelToHSV(const Ipp8u* p, Ipp8u* d) {
  const int r = p[0], g = p[1], b = p[2];
  const int v = std::max(r, std::max(g, b));
  const int m = std::min(r, std::min(g, b));
  float s = 0;
  // Black has v = 0 and keeps saturation 0 instead of dividing by zero.
  if (v > 0) s = float(v - m) / float(v);
  // A byte spans 360 / 255 degrees: 120 degrees is stored as 85 and 240 as 170. Hues just under
  // 360 round up to 255, which PixelToRGB turns back into 0.
  d[0] = Saturate(HueDegrees(r, g, b, v, m) * 255.0f / 360.0f);
  d[1] = Saturate(s * 255.0f);
  d[2] = Ipp8u(v);
}

// HLS (ImagePrimitives.h). The lightness is the integer mean of the outer
// samples, truncated, so that callers reading only it get (max + min) / 2.
void PixelToHLS(const Ipp8u* p, Ipp8u* d) {
  const int r = p[0], g = p[1], b = p[2];
  const int v = std::max(r, std::max(g, b));
  const int m = std::min(r, std::min(g, b));
  const int sum = v + m;
  float s = 0;
  // The divisor is the largest span possible at this lightness. It can't be 0: v > m makes the sum
  // at least 1 and keeps it below 510. For (200, 100, 50) the sum is 250 and the span 150, so s is
  // 0.6, stored as 153, with lightness 125.
  if (v > m) s = float(v - m) / float(sum <= 255 ? sum : 510 - sum);
  d[0] = Saturate(HueDegrees(r, g, b, v, m) * 255.0f / 360.0f);
  d[1] = Ipp8u(sum / 2);
  d[2] = Saturate(s * 255.0f);
}

// The HLS inverse by sextant of the hue (h in sixths of the circle): the
// largest sample m2, the smallest m1, the middle one rising or falling
// between them.
void HLSToPixel(const Ipp8u* p, Ipp8u* d) {
  // Without saturation the hue has no meaning and the lightness is copied exactly, with no float
  // rounding.
  if (p[2] == 0) {
    d[0] = d[1] = d[2] = p[1];
    return;
  }
  using imageprims_colour::kSixths;
  using imageprims_colour::kUnit;
  const float l = p[1] * kUnit, s = p[2] * kUnit;
  // The byte test separates the two halves of the lightness range, matching the forward split at a
  // sum of 255: 127 / 255 lies just below one half and 128 / 255 just above.
  const float m2 = p[1] <= 127 ? l * (1 + s) : l + s - l * s;
  const float m1 = 2 * l - m2;
  const float h = p[0] * kSixths;
  // Hue 255 comes out at about 6, which would index past the table. Held in sextant 5 its fraction
  // is about 1, so down falls to m1 and the colour meets that of hue 0.
  const int i = std::min(int(h), 5);
  const float f = h - float(i);
  const float up = m1 + (m2 - m1) * f, down = m2 - (m2 - m1) * f;
  const float rgb[6][3] = {{m2, up, m1}, {down, m2, m1}, {m1, m2, up},
                           {m1, down, m2}, {up, m1, m2}, {m2, m1, down}};
  for (int c = 0; c < 3; ++c) d[c] = Saturate(rgb[i][c] * 255.0f);
}

void PixelToRGB(const Ipp8u* p, Ipp8u* d) {
  const float v = p[2] / 255.0f, s = p[1] / 255.0f;
  if (p[1] == 0) {
    d[0] = d[1] = d[2] = p[2];
    return;
  }
  float h = p[0] * 360.0f / 255.0f;
  // Byte 255 is exactly 360 degrees and wraps to 0; other hues end up below 6 after the division,
  // in sixths of the circle.
  h = h >= 360.0f ? 0.0f : h / 60.0f;
  const int i = std::min(int(std::floor(h)), 5);
  const float f = h - float(i);
  // m is the smallest sample, n the one falling through the sextant and k the one rising. Hue 85
  // is 120 degrees, so h = 2 and f = 0; k then equals m and row 2 gives pure green at full
  // saturation.
  const float m = v * (1 - s), n = v * (1 - s * f), k = v * (1 - s * (1 - f));
  const float rgb[6][3] = {{v, k, m}, {n, v, m}, {m, v, k}, {m, n, v}, {k, m, v}, {v, m, n}};
  for (int c = 0; c < 3; ++c) d[c] = Saturate(rgb[i][c] * 255.0f);
}

// The Pixel functions used here read their three samples before writing, so source and destination
// may be the same image with equal steps. With four channels the fourth destination byte is never
// written.
template <int Channels, void (*Pixel)(const Ipp8u*, Ipp8u*)>
IppStatus EachPixel(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize size) {
  const IppStatus status = CheckImages(pSrc, srcStep, Channels, pDst, dstStep, Channels, size);
  if (status != ippStsNoErr) return status;
  for (int y = 0; y < size.height; ++y) {
    const Ipp8u* s = pSrc + int64_t(y) * srcStep;
    Ipp8u* d = pDst + int64_t(y) * dstStep;
    for (int x = 0; x < size.width; ++x, s += Channels, d += Channels) Pixel(s, d);
  }
  return ippStsNoErr;
}

using HLSRow = void (*)(const Ipp8u*, Ipp8u*, int64_t);

// The row routine is chosen once per call by the entry point and has to handle every width,
// including those below 16.
IppStatus EachHLSRow(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize size, HLSRow row) {
  const IppStatus status = CheckImages(pSrc, srcStep, 3, pDst, dstStep, 3, size);
  if (status != ippStsNoErr) return status;
  for (int y = 0; y < size.height; ++y) row(pSrc + int64_t(y) * srcStep, pDst + int64_t(y) * dstStep, size.width);
  return ippStsNoErr;
}

}  // namespace

namespace imageprims_colour {

void RGBToHLSRowPlain(const Ipp8u* src, Ipp8u* dst, int64_t width) {
  for (int64_t x = 0; x < width; ++x, src += 3, dst += 3) PixelToHLS(src, dst);
}

void HLSToRGBRowPlain(const Ipp8u* src, Ipp8u* dst, int64_t width) {
  for (int64_t x = 0; x < width; ++x, src += 3, dst += 3) HLSToPixel(src, dst);
}

bool HasSSE41() {
  // The processor is asked on the first call and the answer kept for the life of the process.
  // Callers test this before using an SSE4.1 row, which would otherwise hit an illegal instruction
  // on an older processor.
  static const bool has = vxsys::CpuAllows(vxsys::CpuFeature::kSSE41);
  return has;
}

}  // namespace imageprims_colour

namespace {

// CIE Lab over D65 (ImagePrimitives.h), in double precision.
constexpr double kWhiteX = 0.950455, kWhiteZ = 1.088754, kLabEdge = 0.008856;

// The straight part replaces the cube root near 0, where its slope grows without bound. Both parts
// give about 0.2069 at the edge, so the curve has no visible step there.
double LabF(double t) { return t > kLabEdge ? std::cbrt(t) : 7.787 * t + 16.0 / 116.0; }

Ipp8u LabByte(double v) { return Ipp8u(std::lrint(std::min(std::max(v, 0.0), 255.0))); }

void PixelToLab(const Ipp8u* s, Ipp8u* d) {
  // Samples are taken in B, G, R order and used as linear light, with no gamma step; LabToPixel
  // leaves it out too.
  const double b = s[0] / 255.0, g = s[1] / 255.0, r = s[2] / 255.0;
  const double X = 0.412453 * r + 0.357580 * g + 0.180423 * b;
  const double Y = 0.212671 * r + 0.715160 * g + 0.072169 * b;
  const double Z = 0.019334 * r + 0.119193 * g + 0.950227 * b;
  const double fy = LabF(Y);
  const double L = Y > kLabEdge ? 116.0 * std::cbrt(Y) - 16.0 : 903.3 * Y;
  // L runs from 0 to 100 and is stretched to a byte, while a and b are shifted by 128. The weights
  // of each row add up to the white point, so white is stored as 255, 128, 128.
  d[0] = LabByte(L * 255.0 / 100.0);
  d[1] = LabByte(500.0 * (LabF(X / kWhiteX) - fy) + 128.0);
  d[2] = LabByte(200.0 * (fy - LabF(Z / kWhiteZ)) + 128.0);
}

void LabToPixel(const Ipp8u* s, Ipp8u* d) {
  const double L = s[0] * 100.0 / 255.0, a = s[1] - 128.0, b = s[2] - 128.0;
  // P recovers the forward fy, since L = 116 fy - 16. a and b are scaled differences from fy, so
  // adding a / 500 and subtracting b / 200 recovers the X and Z terms.
  const double P = (L + 16.0) / 116.0;
  const double px = P + a / 500.0, pz = P - b / 200.0;
  const double Y = P * P * P, X = kWhiteX * px * px * px, Z = kWhiteZ * pz * pz * pz;
  d[2] = LabByte(255.0 * (3.240479 * X - 1.53715 * Y - 0.498535 * Z));
  d[1] = LabByte(255.0 * (-0.969256 * X + 1.875991 * Y + 0.041556 * Z));
  d[0] = LabByte(255.0 * (0.055648 * X - 0.204043 * Y + 1.057311 * Z));
}

// Full-range luma in 16 fraction bits, rounded and saturated.
inline Ipp8u JpegLevel(int32_t sum) { return Ipp8u(std::min(std::max((sum + 32768) >> 16, 0), 255)); }
// The weights add up to 65536, so a grey keeps its value exactly, and the largest sum, 255 *
// 65536, fits easily in 32 bits.
inline Ipp8u JpegLuma(int32_t r, int32_t g, int32_t b) { return JpegLevel(19595 * r + 38470 * g + 7471 * b); }

// The chroma terms of the JPEG inverse in millionths, exact, rounded once:
// for an integer Y, floor(Y + t + 1/2) is Y + floor(t + 1/2).
struct JpegInverseTerms {
  // Indexed by Cr, blue by Cb. The terms are signed and reach beyond a byte: red runs from -179 to
  // 178 and blue from -227 to 225.
  int16_t red[256];
  int16_t blue[256];
  int16_t green[65536];  // at (Cb << 8) | Cr
};

int16_t RoundMillionths(int64_t t) {
  const int64_t v = t + 500000;
  // C++ division truncates towards zero, so the negative side is written out to get a floor. For
  // Cr = 0, t is -179456000 and v is -178956000, and the result is -179, where plain division
  // would give -178.
  return int16_t(v >= 0 ? v / 1000000 : -((-v + 999999) / 1000000));
}

const JpegInverseTerms& JpegInverse() {
  // Filled on the first call and only read afterwards. The language runs this initialisation once
  // even when several threads arrive together, and the reference returned stays valid for the rest
  // of the program.
  static const JpegInverseTerms terms = [] {
    JpegInverseTerms t{};
    for (int c = 0; c < 256; ++c) {
      t.red[c] = RoundMillionths(1402000LL * (c - 128));
      t.blue[c] = RoundMillionths(1772000LL * (c - 128));
      // r is the Cr sample here, not red. Both chroma terms are added before rounding, which is
      // why green needs a table over all pairs of samples.
      for (int r = 0; r < 256; ++r)
        t.green[(c << 8) | r] = RoundMillionths(-344136LL * (c - 128) - 714136LL * (r - 128));
    }
    return t;
  }();
  return terms;
}

}  // namespace

extern "C" {

IppStatus ippiColorToGray_8u_C3C1R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep,
                                   IppiSize roiSize, const float coeffs[3]) {
  return ColorToGray<3>(pSrc, srcStep, pDst, dstStep, roiSize, coeffs);
}
IppStatus ippiColorToGray_8u_AC4C1R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep,
                                    IppiSize roiSize, const float coeffs[3]) {
  return ColorToGray<4>(pSrc, srcStep, pDst, dstStep, roiSize, coeffs);
}
IppStatus ippiDup_8u_C1C3R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize) {
  return Dup<3>(pSrc, srcStep, pDst, dstStep, roiSize);
}
IppStatus ippiDup_8u_C1C4R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize) {
  return Dup<4>(pSrc, srcStep, pDst, dstStep, roiSize);
}
IppStatus ippiBGRToYCbCr422_8u_C3C2R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep,
                                     IppiSize roiSize) {
  return ToYCbCr422<3>(pSrc, srcStep, pDst, dstStep, roiSize);
}
IppStatus ippiBGRToYCbCr422_8u_AC4C2R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep,
                                      IppiSize roiSize) {
  return ToYCbCr422<4>(pSrc, srcStep, pDst, dstStep, roiSize);
}
IppStatus ippiBGRToYCbCr422_8u_C3P3R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst[3], int dstStep[3],
                                     IppiSize roiSize) {
  return ToYCbCr422Planes<3>(pSrc, srcStep, pDst, dstStep, roiSize);
}
IppStatus ippiBGRToYCbCr422_8u_AC4P3R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst[3], int dstStep[3],
                                      IppiSize roiSize) {
  return ToYCbCr422Planes<4>(pSrc, srcStep, pDst, dstStep, roiSize);
}
IppStatus ippiYCbCr422ToBGR_8u_C2C3R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep,
                                     IppiSize roiSize) {
  return FromYCbCr422<3>(pSrc, srcStep, pDst, dstStep, roiSize, 0);
}
IppStatus ippiYCbCr422ToBGR_8u_C2C4R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep,
                                     IppiSize roiSize, Ipp8u aval) {
  return FromYCbCr422<4>(pSrc, srcStep, pDst, dstStep, roiSize, aval);
}
IppStatus ippiBGRToYCbCr_JPEG_8u_C3P3R(const Ipp8u* pSrcBGR, int srcStep, Ipp8u* pDstYCbCr[3], int dstStep,
                                       IppiSize roiSize) {
  // The three planes share one step, so checking the first with CheckImages covers the sizes; the
  // other two need just this null test.
  if (!pDstYCbCr || !pDstYCbCr[0] || !pDstYCbCr[1] || !pDstYCbCr[2]) return ippStsNullPtrErr;
  const IppStatus status = CheckImages(pSrcBGR, srcStep, 3, pDstYCbCr[0], dstStep, 1, roiSize);
  if (status != ippStsNoErr) return status;
  for (int y = 0; y < roiSize.height; ++y) {
    const Ipp8u* s = pSrcBGR + int64_t(y) * srcStep;
    const int64_t row = int64_t(y) * dstStep;
    for (int x = 0; x < roiSize.width; ++x, s += 3) {
      const int32_t b = s[0], g = s[1], r = s[2];
      pDstYCbCr[0][row + x] = JpegLuma(r, g, b);
      // 8388608 is 128 * 65536, the chroma centre. The weights cancel for a grey, which gives 128.
      // Pure blue reaches 256 after rounding, so the clamp in JpegLevel is needed to keep it at
      // 255.
      pDstYCbCr[1][row + x] = JpegLevel(-11059 * r - 21709 * g + 32768 * b + 8388608);
      pDstYCbCr[2][row + x] = JpegLevel(32768 * r - 27439 * g - 5329 * b + 8388608);
    }
  }
  return ippStsNoErr;
}
IppStatus ippiRGBToY_JPEG_8u_P3C1R(const Ipp8u* const pSrcRGB[3], int srcStep, Ipp8u* pDstY, int dstStep,
                                   IppiSize roiSize) {
  if (!pSrcRGB) return ippStsNullPtrErr;
  // Every source plane is checked against the destination before any row is written, so a null
  // third plane leaves the output untouched.
  for (int c = 0; c < 3; ++c)
    if (const IppStatus status = CheckImages(pSrcRGB[c], srcStep, 1, pDstY, dstStep, 1, roiSize);
        status != ippStsNoErr)
      return status;
  for (int y = 0; y < roiSize.height; ++y) {
    const int64_t s = int64_t(y) * srcStep;
    Ipp8u* d = pDstY + int64_t(y) * dstStep;
    for (int x = 0; x < roiSize.width; ++x) d[x] = JpegLuma(pSrcRGB[0][s + x], pSrcRGB[1][s + x], pSrcRGB[2][s + x]);
  }
  return ippStsNoErr;
}
IppStatus ippiYCbCrToBGR_JPEG_8u_P3C3R(const Ipp8u* const pSrcYCbCr[3], int srcStep, Ipp8u* pDstBGR, int dstStep,
                                       IppiSize roiSize) {
  if (!pSrcYCbCr || !pSrcYCbCr[0] || !pSrcYCbCr[1] || !pSrcYCbCr[2]) return ippStsNullPtrErr;
  const IppStatus status = CheckImages(pSrcYCbCr[0], srcStep, 1, pDstBGR, dstStep, 3, roiSize);
  if (status != ippStsNoErr) return status;
  const JpegInverseTerms& terms = JpegInverse();
  auto level = [](int v) { return Ipp8u(std::min(std::max(v, 0), 255)); };
  for (int y = 0; y < roiSize.height; ++y) {
    const int64_t row = int64_t(y) * srcStep;
    const Ipp8u* Y = pSrcYCbCr[0] + row;
    const Ipp8u* Cb = pSrcYCbCr[1] + row;
    const Ipp8u* Cr = pSrcYCbCr[2] + row;
    Ipp8u* d = pDstBGR + int64_t(y) * dstStep;
    for (int x = 0; x < roiSize.width; ++x, d += 3) {
      const int l = Y[x], cb = Cb[x], cr = Cr[x];
      // The terms are already rounded, so integer additions and a clamp suffice. Y = 100, Cb =
      // 128, Cr = 228 adds 140 to red and -71 to green, giving blue 100, green 29 and red 240.
      d[0] = level(l + terms.blue[cb]);
      d[1] = level(l + terms.green[(cb << 8) | cr]);
      d[2] = level(l + terms.red[cr]);
    }
  }
  return ippStsNoErr;
}
IppStatus ippiBGRToLab_8u_C3R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize) {
  return EachPixel<3, PixelToLab>(pSrc, srcStep, pDst, dstStep, roiSize);
}
IppStatus ippiLabToBGR_8u_C3R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize) {
  return EachPixel<3, LabToPixel>(pSrc, srcStep, pDst, dstStep, roiSize);
}
IppStatus ippiRGBToHSV_8u_C3R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize) {
  return EachPixel<3, PixelToHSV>(pSrc, srcStep, pDst, dstStep, roiSize);
}
// The fourth source byte is skipped rather than copied, so the destination keeps whatever alpha it
// held.
IppStatus ippiRGBToHSV_8u_AC4R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize) {
  return EachPixel<4, PixelToHSV>(pSrc, srcStep, pDst, dstStep, roiSize);
}
IppStatus ippiHSVToRGB_8u_C3R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize) {
  return EachPixel<3, PixelToRGB>(pSrc, srcStep, pDst, dstStep, roiSize);
}
IppStatus ippiHSVToRGB_8u_AC4R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize) {
  return EachPixel<4, PixelToRGB>(pSrc, srcStep, pDst, dstStep, roiSize);
}
IppStatus ippiRGBToHLS_8u_C3R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize) {
  return EachHLSRow(pSrc, srcStep, pDst, dstStep, roiSize,
                    imageprims_colour::HasSSE41() ? &imageprims_colour::RGBToHLSRowSSE41 : &imageprims_colour::RGBToHLSRowPlain);
}
IppStatus ippiHLSToRGB_8u_C3R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize) {
  return EachHLSRow(pSrc, srcStep, pDst, dstStep, roiSize,
                    imageprims_colour::HasSSE41() ? &imageprims_colour::HLSToRGBRowSSE41 : &imageprims_colour::HLSToRGBRowPlain);
}

}  // extern "C"
