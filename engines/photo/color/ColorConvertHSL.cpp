// HSL and HSV float planes from and to ProPhoto BGRA64, sRGB RGBA32 (through
// linear ProPhoto), sRGB BGRA32 and float planes, in single precision.
//
// Four at a time. Where the conversions' four-wide kernels and their
// one-pixel tail differ (the truncated decode index of the HSL gamma
// inverse, the reciprocal estimate of the HSV forward form), the pixels of a
// row below width - width mod 4 take the four-wide rule and the rest the
// one-pixel rule; every other step is the same in both.
#include <emmintrin.h>

#include <algorithm>
#include <cmath>

#include "photo/color/ColorConvert.h"
#include "photo/color/ColorPixels.h"
#include "photo/color/ColorRows.h"

namespace photo {
// Being inline, the namespace lets callers write photo::ColorConvert whatever VX_PHOTO_NS expands
// to, while builds with different values get distinct symbols and can share one program.
inline namespace VX_PHOTO_NS {

namespace {

using color_pixels::LinearToSRGB;
using color_pixels::RoundToInt;
using color_pixels::SRGBToLinear16;
using color_rows::Rows;
using T = ColorTables;

// Hue counts sixths of the circle, 0 ... 6, not degrees; saturation and lightness are percentages.
// The HSV functions keep their value in l.
struct Model {
  float h, s, l;  // hue, saturation, lightness or value
};

// Blue, green, red on 0 ... 1.
Model ToHSL(float blue, float green, float red) {
  float maximum, minimum, hue;
  // Blue must be strictly largest here, so ties fall through in a fixed way: blue and green
  // together take the green branch and give hue 3, blue and red the red branch and 5, red and
  // green the last branch and 1. In the branches a spread below 0.001 gives hue 0 instead of a
  // division by almost nothing.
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
    // With red largest and green below blue the quotient is negative, and the 6 brings it to the
    // top of the range: red 1, green 0, blue 0.25 gives 5.75.
    hue = maximum - minimum < 0.001f ? 0.0f : 6.0f + (green - blue) / (red - green);
  } else {
    maximum = red;
    minimum = blue;
    hue = maximum - minimum < 0.001f ? 0.0f : (green - blue) / (red - blue);
  }
  const float spread = maximum - minimum;
  // For components on 0 ... 1 the divisor is never smaller than the spread, so the result stays
  // within 100 and the spread test is enough to avoid dividing by 0. Maximum 0.8 and minimum 0.4
  // give 100 x 0.4 / 0.8 = 50, with lightness 60.
  const float saturation = spread < 0.001f ? 0.0f : 100.0f * spread / (1.0f - std::fabs(maximum + minimum - 1.0f));
  return {hue, saturation, 50.0f * (maximum + minimum)};
}

// Must remain the same formula as the lightness in ToHSL, so that the L-only conversions agree
// with the full ones.
float Lightness(float blue, float green, float red) {
  return 50.0f * (std::max({blue, green, red}) + std::min({blue, green, red}));
}

// What each component of a sector is: the largest component V, the
// smallest (low), or the rising or falling edge between them.
enum SectorPart { kV, kUp, kLow, kDown };
// Red, green, blue of the sectors -1 (the same as 5) to 6 (the same as 0).
constexpr SectorPart kSectors[8][3] = {{kV, kLow, kDown}, {kV, kUp, kLow}, {kDown, kV, kLow}, {kLow, kV, kUp},
                                       {kLow, kDown, kV}, {kUp, kLow, kV}, {kV, kLow, kDown}, {kV, kUp, kLow}};

// The components red, green, blue of hue `hue` with the largest component
// V and the spread C: the sector is the hue truncated toward zero, and
// hues outside -1 ... 6 (or NaN) give black.
void FromSector(float hue, float V, float C, float* rgb) {
  const float low = V - C;
  // The SSE conversion gives the smallest int for NaN and for values too large for an int, which
  // the range test below turns into black. A plain C++ cast would be undefined for them.
  const int k = _mm_cvttss_si32(_mm_set_ss(hue));
  const float f = hue - static_cast<float>(k);
  // For hue 1.25, V 0.8 and C 0.4 the sector is 1, f is 0.25 and low is 0.4; the falling edge is
  // 0.8 - 0.1 = 0.7, so red, green and blue are 0.7, 0.8 and 0.4.
  const float parts[4] = {V, low + f * C, low, V - f * C};  // in SectorPart order
  // The range test comes before the table is indexed. The table starts at sector -1, hence k + 1.
  for (int c = 0; c < 3; ++c) rgb[c] = k < -1 || k > 6 ? 0.0f : parts[kSectors[k + 1][c]];
}

// s and l on 0 ... 1.
void FromHSL(float hue, float s, float l, float* rgb) {
  // This is l + s x min(l, 1 - l) written with one product. For s 0.5 and l 0.6 the smaller term
  // is 0.2, so V is 0.8 and C is 0.4, the spread from which ToHSL gets saturation 50 and lightness
  // 60.
  const float V = l + std::min(l * s, s - l * s);
  // The lower bound on the divisor makes black give 0 instead of 0 / 0. Dividing by V and
  // multiplying by it again is not quite neutral in single precision, and FromHSL4 does the same
  // steps in the same order, so the two have to be changed together.
  const float C = 2.0f * (V - l) / std::max(V, 0.001f) * V;
  FromSector(hue, V, C, rgb);
}

// FromSector and FromHSL in four lanes: the components red, green, blue of
// four pixels. The sectors are disjoint masks.
void FromHSL4(__m128 hue, __m128 s, __m128 l, __m128* rgb) {
  const __m128 ls = _mm_mul_ps(l, s);
  const __m128 V = _mm_add_ps(l, _mm_min_ps(ls, _mm_sub_ps(s, ls)));
  const __m128 C =
      _mm_mul_ps(_mm_div_ps(_mm_mul_ps(_mm_set1_ps(2.0f), _mm_sub_ps(V, l)), _mm_max_ps(V, _mm_set1_ps(0.001f))), V);
  const __m128 low = _mm_sub_ps(V, C);
  const __m128i k = _mm_cvttps_epi32(hue);
  const __m128 f = _mm_sub_ps(hue, _mm_cvtepi32_ps(k));
  const __m128 up = _mm_add_ps(low, _mm_mul_ps(f, C)), down = _mm_sub_ps(V, _mm_mul_ps(f, C));
  // Compares with two sector numbers because 0 and 6 share one rule, as do 5 and -1. Sectors with
  // a single number pass it twice.
  auto is = [k](int a, int b) {
    return _mm_castsi128_ps(_mm_or_si128(_mm_cmpeq_epi32(k, _mm_set1_epi32(a)), _mm_cmpeq_epi32(k, _mm_set1_epi32(b))));
  };
  const __m128 k0 = is(0, 6), k1 = is(1, 1), k2 = is(2, 2), k3 = is(3, 3), k4 = is(4, 4), k5 = is(5, -1);
  auto pick = [](__m128 mask, __m128 v) { return _mm_and_ps(mask, v); };
  // At most one of the six masks is set in a lane, so the ORs act as a selection. A hue outside
  // the sectors sets none and the lane stays 0, the same black as in FromSector.
  rgb[0] = _mm_or_ps(_mm_or_ps(pick(_mm_or_ps(k0, k5), V), pick(k1, down)),
                     _mm_or_ps(pick(_mm_or_ps(k2, k3), low), pick(k4, up)));
  rgb[1] = _mm_or_ps(_mm_or_ps(pick(k0, up), pick(_mm_or_ps(k1, k2), V)),
                     _mm_or_ps(pick(k3, down), pick(_mm_or_ps(k4, k5), low)));
  rgb[2] = _mm_or_ps(_mm_or_ps(pick(_mm_or_ps(k0, k1), low), pick(k2, up)),
                     _mm_or_ps(pick(_mm_or_ps(k3, k4), V), pick(k5, down)));
}

// Four lanes' rint(x x 65535), and clamp(x, 0, 1) x 131071 truncated (NaN
// gives 131071).
__m128i Rounded65535(__m128 x) { return _mm_cvtps_epi32(_mm_mul_ps(x, _mm_set1_ps(65535.0f))); }
__m128i TruncatedDecodeIndex4(__m128 x) {
  // The operand order matters: _mm_min_ps returns its second operand when either is NaN, so NaN
  // becomes 1 here. With the operands swapped NaN would pass on to the maximum and end as 0.
  const __m128 clamped = _mm_max_ps(_mm_min_ps(x, _mm_set1_ps(1.0f)), _mm_setzero_ps());
  return _mm_cvttps_epi32(_mm_mul_ps(clamped, _mm_set1_ps(131071.0f)));
}

// Rounds where the four-wide form truncates: 0.7 x 131071 is 91749.7, index 91750 here and 91749
// there. Clamping after rounding keeps the index inside the table.
int32_t RoundedDecodeIndex(float x) { return std::clamp(RoundToInt(x * 131071.0f), 0, 131071); }

// The first pixel of a row that the one-pixel tail converts.
int TailStart(int width) { return width - width % 4; }

// Reads pixels through `read`, which fills in blue, green, red, and writes the three planes. The
// rows taken are index, index + count, and so on: index 1 of count 4 handles rows 1, 5, 9. Calls
// with the same count and the indices 0 to count - 1 together cover the picture without sharing a
// row.
template <typename Read>
void ForwardHSL(Read read, float* H, float* S, float* L, int planeStride, int width, int height, int index, int count) {
  // A count of 0 would never move the row loop forward, and a negative one would walk backwards.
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

// Takes the same readers and row steps as ForwardHSL but skips hue and saturation, so callers need
// no planes for them.
template <typename Read>
void ForwardLightness(Read read, float* L, int planeStride, int width, int height, int index, int count) {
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
  if (count < 1) return;
  const auto hRows = Rows(H, planeStride), sRows = Rows(S, planeStride), lRows = Rows(L, planeStride);
  for (int y = index; y < height; y += count) {
    const float *h = hRows(y), *s = sRows(y), *l = lRows(y);
    for (int x = 0; x < width; ++x) {
      float rgb[3];
      // Hue goes in unscaled because it is already in sectors; saturation and lightness are
      // percentages and are turned into fractions first.
      FromHSL(h[x], percent(s[x]), percent(l[x]), rgb);
      write(y, x, rgb);
    }
  }
}

// The two scalings are not interchangeable: 0.01 has no exact float, so the product can differ
// from the quotient in the last bit and move a rounded output value.
float Hundredth(float v) { return v / 100.0f; }
float TimesHundredth(float v) { return v * 0.01f; }

// BGRA64 channels as the HSL model's inputs.
auto ProPhotoReader(const uint16_t* src, int srcStride, bool gamma) {
  // The row accessor is captured by value, so the returned reader does not depend on this
  // function's parameters. Alpha is not read. With gamma the 16-bit value itself is the table
  // index; without it the value is divided onto 0 ... 1.
  return [rows = Rows(src, srcStride), gamma](int y, int x, float* bgr) {
    const uint16_t* p = rows(y) + 4 * x;
    for (int c = 0; c < 3; ++c)
      bgr[c] = gamma ? T::ProPhotoRGBGammaEncodeTable[p[c]] : static_cast<float>(p[c]) / 65535.0f;
  };
}

// RGBA32 sRGB bytes through linear ProPhoto and the ProPhoto curve.
auto SRGBThroughProPhotoReader(const uint8_t* src, int srcStride) {
  return [rows = Rows(src, srcStride)](int y, int x, float* bgr) {
    const uint8_t* p = rows(y) + 4 * x;
    uint16_t linear[3];
    // The source bytes are red first, so they are passed in reverse to give blue, green, red. The
    // linear results stay in that order and index the encode table directly.
    SRGBToLinear16(p[2], p[1], p[0], linear);
    for (int c = 0; c < 3; ++c) bgr[c] = T::ProPhotoRGBGammaEncodeTable[linear[c]];
  };
}

// For bytes stored blue first. The sRGB values are used as they are, without undoing their curve,
// so this HSL is that of the encoded colour.
auto SRGBReader(const uint8_t* src, int srcStride) {
  return [rows = Rows(src, srcStride)](int y, int x, float* bgr) {
    const uint8_t* p = rows(y) + 4 * x;
    for (int c = 0; c < 3; ++c) bgr[c] = static_cast<float>(p[c]) / 255.0f;
  };
}

// HSV of one BGRA32 pixel, dividing exactly.
Model ToHSV(const uint8_t* p) {
  const float B = p[0], G = p[1], R = p[2];
  // Greys leave here, black included, so the largest component and the spread are both at least 1
  // in the divisions that follow. The factor 0.39215687 is 100 / 255.
  if (R == G && G == B) return {0.0f, 0.0f, R * 0.39215687f};
  float maximum, minimum, hue;
  if (G < B && R < B) {
    maximum = B;
    minimum = std::min(R, G);
    hue = 4.0f + (R - G) / (B - minimum);
  } else if (R < G) {
    maximum = G;
    minimum = std::min(R, B);
    hue = 2.0f + (B - R) / (G - minimum);
  } else {
    // Red 200, green 50, blue 100 comes here: the quotient is -50 / 150, and adding 6 gives hue
    // 5.667. Saturation is 100 x 150 / 200 = 75 and the value 78.4. Red and blue tied as largest
    // also take this branch and give 5.
    maximum = R;
    minimum = std::min(G, B);
    hue = (G - B) / (R - minimum);
    if (G < B) hue += 6.0f;
  }
  return {hue, 100.0f * (maximum - minimum) / maximum, maximum * 0.39215687f};
}

// Picks whole lanes bit by bit, so the mask must be all ones or all zeros in each lane, as the SSE
// comparisons produce.
__m128 Select(__m128 mask, __m128 a, __m128 b) { return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b)); }

// HSV of four BGRA32 pixels, the rules of ToHSV in every lane with both
// divisions replaced by the reciprocal estimate of max(divisor, 1).
void ToHSV4(const uint8_t* p, float* h, float* s, float* v) {
  const __m128i zero = _mm_setzero_si128();
  // Reads 16 bytes, so four whole pixels must remain at p; no alignment is needed.
  const __m128i packed = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i first = _mm_unpacklo_epi8(packed, zero), second = _mm_unpackhi_epi8(packed, zero);
  // One pixel's blue, green, red, alpha in each, then one channel in each.
  __m128 p0 = _mm_cvtepi32_ps(_mm_unpacklo_epi16(first, zero)), p1 = _mm_cvtepi32_ps(_mm_unpackhi_epi16(first, zero));
  __m128 p2 = _mm_cvtepi32_ps(_mm_unpacklo_epi16(second, zero)), p3 = _mm_cvtepi32_ps(_mm_unpackhi_epi16(second, zero));
  // Turns four pixels of four channels into four channels of four pixels: p0 becomes the blues, p1
  // the greens, p2 the reds. The alphas in p3 go unused.
  _MM_TRANSPOSE4_PS(p0, p1, p2, p3);
  const __m128 B = p0, G = p1, R = p2, one = _mm_set1_ps(1.0f);
  const __m128 blueMax = _mm_and_ps(_mm_cmplt_ps(G, B), _mm_cmplt_ps(R, B));
  // Lanes where blue is largest are taken out first, just as the else-if in ToHSV does; otherwise
  // a pixel with red < green < blue would count for both.
  const __m128 greenMax = _mm_andnot_ps(blueMax, _mm_cmplt_ps(R, G));
  const __m128 maximum = Select(blueMax, B, Select(greenMax, G, R));
  const __m128 minimum = Select(blueMax, _mm_min_ps(R, G), Select(greenMax, _mm_min_ps(R, B), _mm_min_ps(G, B)));
  const __m128 numerator = Select(blueMax, _mm_sub_ps(R, G), Select(greenMax, _mm_sub_ps(B, R), _mm_sub_ps(G, B)));
  const __m128 redBase = _mm_and_ps(_mm_cmplt_ps(G, B), _mm_set1_ps(6.0f));
  const __m128 base = Select(blueMax, _mm_set1_ps(4.0f), Select(greenMax, _mm_set1_ps(2.0f), redBase));
  const __m128 spread = _mm_sub_ps(maximum, minimum);
  // The channels are whole numbers, so a lane that is not grey has a spread of at least 1 and the
  // lower bound changes nothing there. In grey lanes it prevents 0 times infinity, which is NaN.
  // The estimate has about 12 good bits, so hue and saturation can differ slightly from ToHSV.
  const __m128 hue = _mm_add_ps(base, _mm_mul_ps(numerator, _mm_rcp_ps(_mm_max_ps(spread, one))));
  const __m128 saturation = _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(100.0f), spread), _mm_rcp_ps(_mm_max_ps(maximum, one)));
  const __m128 grey = _mm_and_ps(_mm_cmpeq_ps(R, G), _mm_cmpeq_ps(G, B));
  // Grey lanes get hue and saturation 0, like the early return in ToHSV. The value is stored
  // unmasked because a grey keeps its brightness.
  _mm_storeu_ps(h, _mm_andnot_ps(grey, hue));
  _mm_storeu_ps(s, _mm_andnot_ps(grey, saturation));
  _mm_storeu_ps(v, _mm_mul_ps(maximum, _mm_set1_ps(0.39215687f)));
}

}  // namespace

// ---- forward HSL ----

void ColorConvert::ConvertProPhotoRGBBGRA64ToPlanarHSLFloat(const uint16_t* src, int srcStride, float* H, float* S,
                                                            float* L, int planeStride, int width, int height,
                                                            bool gamma, int index, int count) {
  ForwardHSL(ProPhotoReader(src, srcStride, gamma), H, S, L, planeStride, width, height, index, count);
}

void ColorConvert::ConvertProPhotoRGBBGRA64ToHSLsLFloat(const uint16_t* src, int srcStride, float* L, int planeStride,
                                                        int width, int height, bool gamma, int index, int count) {
  ForwardLightness(ProPhotoReader(src, srcStride, gamma), L, planeStride, width, height, index, count);
}

void ColorConvert::ConvertFloatPlanarProPhotoRGBToPlanarHSLFloat(const float* red, const float* green,
                                                                 const float* blue, int srcStride, float* H, float* S,
                                                                 float* L, int dstStride, int width, int height,
                                                                 bool gamma, int index, int count) {
  const auto r = Rows(red, srcStride), g = Rows(green, srcStride), b = Rows(blue, srcStride);
  auto read = [&](int y, int x, float* bgr) {
    const float in[3] = {b(y)[x], g(y)[x], r(y)[x]};
    // The exponent is 1 / 1.8, the ProPhoto curve. It is computed because float samples cannot
    // index the 16-bit table. Inputs are not clamped, and a negative one gives NaN.
    for (int c = 0; c < 3; ++c) bgr[c] = gamma ? std::pow(in[c], 0.5555556f) : in[c];
  };
  ForwardHSL(read, H, S, L, dstStride, width, height, index, count);
}

void ColorConvert::ConvertSRGBRGBA32ToProPhtoRGBToHSLsLFloat(const uint8_t* src, int srcStride, float* L,
                                                             int planeStride, int width, int height, int index,
                                                             int count) {
  ForwardLightness(SRGBThroughProPhotoReader(src, srcStride), L, planeStride, width, height, index, count);
}

void ColorConvert::ConvertSRGBRGBA32ToProPhotoRGBToPlanarHSLFloat(const uint8_t* src, int srcStride, float* H, float* S,
                                                                  float* L, int planeStride, int width, int height,
                                                                  int index, int count) {
  ForwardHSL(SRGBThroughProPhotoReader(src, srcStride), H, S, L, planeStride, width, height, index, count);
}

void ColorConvert::ConvertSRGBBGRA32ToPlanarHSLFloat(const uint8_t* src, int srcStride, float* H, float* S, float* L,
                                                     int planeStride, int width, int height, int index, int count) {
  ForwardHSL(SRGBReader(src, srcStride), H, S, L, planeStride, width, height, index, count);
}

// ---- inverse HSL ----

void ColorConvert::ConvertPlanarHSLFloatToProPhotoRGBBGRA64(const float* H, const float* S, const float* L,
                                                            int planeStride, uint16_t* dst, int dstStride, int width,
                                                            int height, bool gamma, int index, int count) {
  if (count < 1) return;
  const auto out = Rows(dst, dstStride);
  const auto hRows = Rows(H, planeStride), sRows = Rows(S, planeStride), lRows = Rows(L, planeStride);
  // This function has its own loops instead of InverseHSL because its two kernels round
  // differently with gamma. The same HSL values at columns 7 and 8 of a row 10 wide may therefore
  // land one table entry apart, and moving the boundary changes output.
  const int tail = TailStart(width);
  const uint16_t* decode = T::ProPhotoRGBGammaDecodeTable;
  const __m128 hundred = _mm_set1_ps(100.0f);
  for (int y = index; y < height; y += count) {
    const float *h = hRows(y), *s = sRows(y), *l = lRows(y);
    uint16_t* d = out(y);
    int x = 0;
    for (; x < tail; x += 4) {
      __m128 rgb[3];
      // Divides by 100, as Hundredth does in the tail, so both kernels start from the same
      // fractions.
      FromHSL4(_mm_loadu_ps(h + x), _mm_div_ps(_mm_loadu_ps(s + x), hundred), _mm_div_ps(_mm_loadu_ps(l + x), hundred),
               rgb);
      for (int c = 0; c < 3; ++c) {
        // The aligned store below needs a 16-byte boundary. The lanes go through memory because
        // SSE2 has no table lookup by lane.
        alignas(16) int32_t v[4];
        // The components come as red, green, blue while the pixel starts with blue, hence 2 - c.
        // Channel 3, alpha, is left as the destination had it.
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

void ColorConvert::ConvertPlanarHSLFloatToProPhotoRGBToSRGBRGBA32(const float* H, const float* S, const float* L,
                                                                  int planeStride, uint8_t* dst, int dstStride,
                                                                  int width, int height, int index, int count) {
  const auto out = Rows(dst, dstStride);
  const uint16_t* decode = T::ProPhotoRGBGammaDecodeTable;
  // Goes through both colour spaces: the rounded index undoes the ProPhoto curve, then
  // LinearToSRGB turns the linear triple into sRGB bytes. All pixels take the one-pixel rule,
  // wherever they stand in the row.
  InverseHSL(H, S, L, planeStride, width, height, index, count, TimesHundredth, [&](int y, int x, const float* rgb) {
    uint8_t bgr[3];
    LinearToSRGB(decode[RoundedDecodeIndex(rgb[2])], decode[RoundedDecodeIndex(rgb[1])],
                 decode[RoundedDecodeIndex(rgb[0])], bgr);
    uint8_t* d = out(y) + 4 * x;
    // The bytes arrive blue first and are stored red first. Alpha is not written.
    d[0] = bgr[2], d[1] = bgr[1], d[2] = bgr[0];
  });
}

void ColorConvert::ConvertPlanarHSLFloatToSRGBBGRA32(const float* H, const float* S, const float* L, int planeStride,
                                                     uint8_t* dst, int dstStride, int width, int height, int index,
                                                     int count) {
  const auto out = Rows(dst, dstStride);
  // No colour space conversion takes place: the components are already sRGB encoded, and 0.8
  // becomes 204. Nothing clamps them, so saturation and lightness are expected on 0 ... 100.
  InverseHSL(H, S, L, planeStride, width, height, index, count, TimesHundredth, [&](int y, int x, const float* rgb) {
    uint8_t* d = out(y) + 4 * x;
    for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(RoundToInt(255.0f * rgb[2 - c]));
  });
}

// ---- HSV ----

void ColorConvert::ConvertSRGBBGRA32ToPlanarHSVFloat(const uint8_t* src, int srcStride, float* H, float* S, float* V,
                                                     int planeStride, int width, int height, int index, int count) {
  if (count < 1) return;
  const auto in = Rows(src, srcStride);
  const auto hRows = Rows(H, planeStride), sRows = Rows(S, planeStride), vRows = Rows(V, planeStride);
  const int tail = TailStart(width);
  for (int y = index; y < height; y += count) {
    const uint8_t* p = in(y);
    float *h = hRows(y), *s = sRows(y), *v = vRows(y);
    int x = 0;
    // Both loops share x and p, so the tail continues at the pixel where the four-wide part
    // stopped. Stopping at the tail boundary also keeps the 16-byte load within the row's pixels.
    for (; x < tail; x += 4, p += 16) ToHSV4(p, h + x, s + x, v + x);
    for (; x < width; ++x, p += 4) {
      const Model m = ToHSV(p);
      h[x] = m.h, s[x] = m.s, v[x] = m.l;
    }
  }
}

void ColorConvert::ConvertPlanarHSVFloatToSRGBBGRA32(const float* H, const float* S, const float* V, int planeStride,
                                                     uint8_t* dst, int dstStride, int width, int height, int index,
                                                     int count) {
  if (count < 1) return;
  const auto out = Rows(dst, dstStride);
  const auto hRows = Rows(H, planeStride), sRows = Rows(S, planeStride), vRows = Rows(V, planeStride);
  for (int y = index; y < height; y += count) {
    const float *h = hRows(y), *s = sRows(y), *v = vRows(y);
    uint8_t* d = out(y);
    for (int x = 0; x < width; ++x, d += 4) {
      const float value = v[x] * 0.01f;
      float rgb[3];
      // In HSV the spread is saturation times value, so no lightness step is needed. Hue 5.667,
      // saturation 75 and value 78.43 give V 0.784 and C 0.588, and the bytes come back as red
      // 200, green 50, blue 100.
      FromSector(h[x], value, s[x] * 0.01f * value, rgb);
      for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(RoundToInt(255.0f * rgb[2 - c]));
    }
  }
}

// ---- jobs 1 to 3, 13 and 14 ----

void ColorConvert::ConvertProPhotoRGBBGRA64ToPlanarHSLFloatMultiThread(const uint16_t* src, int srcStride, float* H,
                                                                       float* S, float* L, int planeStride, int width,
                                                                       int height, bool gamma) {
  // The callback describes the job by filling in a parameter block. It holds references to this
  // call's arguments, so it may run only while this call is in progress.
  RunJob(kJobProPhotoToPlanarHSLFloat, width, height, [&](ColorConvertThreadParam& p) {
    p.SetSource(src, srcStride);
    p.SetFloatPlanes(H, S, L, planeStride);
    p.bGamma = gamma;
  });
}

void ColorConvert::ConvertPlanarHSLFloatToProPhotoRGBBGRA64MultiThread(const float* H, const float* S, const float* L,
                                                                       int planeStride, uint16_t* dst, int dstStride,
                                                                       int width, int height, bool gamma) {
  RunJob(kJobPlanarHSLFloatToProPhoto, width, height, [&](ColorConvertThreadParam& p) {
    // The float planes are the input in this direction, yet they go into the same fields as when
    // they are the output.
    p.SetFloatPlanes(H, S, L, planeStride);
    p.SetDestination(dst, dstStride);
    p.bGamma = gamma;
  });
}

void ColorConvert::ConvertProPhotoRGBBGRA64ToHSLsLFloatMultiThread(const uint16_t* src, int srcStride, float* L,
                                                                   int planeStride, int width, int height, bool gamma) {
  RunJob(kJobProPhotoToHSLsLFloat, width, height, [&](ColorConvertThreadParam& p) {
    p.SetSource(src, srcStride);
    // Hue and saturation are null because the lightness conversion writes the L plane alone.
    p.SetFloatPlanes(nullptr, nullptr, L, planeStride);
    p.bGamma = gamma;
  });
}

void ColorConvert::ConvertSRGBBGRA32ToPlanarHSVFloatMultiThread(const uint8_t* src, int srcStride, float* H, float* S,
                                                                float* V, int planeStride, int width, int height) {
  RunJob(kJobSRGBToPlanarHSVFloat, width, height, [&](ColorConvertThreadParam& p) {
    p.SetSource(src, srcStride);
    // The value plane travels in the place of L, as it does in Model. There is no gamma choice,
    // since the HSV conversions work on the sRGB bytes directly.
    p.SetFloatPlanes(H, S, V, planeStride);
  });
}

void ColorConvert::ConvertPlanarHSVFloatToSRGBBGRA32MultiThread(const float* H, const float* S, const float* V,
                                                                int planeStride, uint8_t* dst, int dstStride, int width,
                                                                int height) {
  RunJob(kJobPlanarHSVFloatToSRGB, width, height, [&](ColorConvertThreadParam& p) {
    p.SetFloatPlanes(H, S, V, planeStride);
    p.SetDestination(dst, dstStride);
  });
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
