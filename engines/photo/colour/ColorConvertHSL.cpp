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

#include "photo/colour/ColorConvert.h"
#include "photo/colour/ColorHSLRows.h"
#include "photo/colour/ColorPixels.h"
#include "photo/colour/ColorRows.h"

namespace photo {
// Converts pixel rows between interleaved RGB buffers and separate float planes of hue, saturation
// and lightness or value. Most HSL methods pair a per-pixel reader or writer with a shared row
// loop, so byte order and tone curve stay apart from the HSL arithmetic, while the HSV loops are
// written out here. The row methods take an index and a count so that several callers can divide
// one image by rows. The MultiThread methods do no pixel work themselves: they pack the same
// arguments into job parameters and hand them to RunJob.
inline namespace VX_PHOTO_NS {

namespace {

using namespace color_hsl;
using color_pixels::LinearToSRGB;
using color_pixels::RoundToInt;
using color_pixels::SRGBToLinear16;
using color_rows::Rows;
using T = ColorTables;

// RGBA32 sRGB bytes through linear ProPhoto and the ProPhoto curve.
auto SRGBThroughProPhotoReader(const uint8_t* src, int srcStride) {
  // The row accessor is held by value because the lambda is returned and outlives this function's
  // locals. The pixels are still the caller's and must stay valid while the reader is in use.
  return [rows = Rows(src, srcStride)](int y, int x, float* bgr) {
    const uint8_t* p = rows(y) + 4 * x;
    uint16_t linear[3];
    // Red is byte 0 in RGBA, so the bytes go in reversed. The linear values then come out as blue,
    // green, red, the order the readers deliver.
    SRGBToLinear16(p[2], p[1], p[0], linear);
    for (int c = 0; c < 3; ++c) bgr[c] = T::ProPhotoRGBGammaEncodeTable[linear[c]];
  };
}

// BGRA bytes already lie in the order a reader delivers, so they are only scaled to 0..1. The sRGB
// curve is not undone: HSL is taken from the encoded values, and differs from what the ProPhoto
// reader leads to for the same colour.
auto SRGBReader(const uint8_t* src, int srcStride) {
  return [rows = Rows(src, srcStride)](int y, int x, float* bgr) {
    const uint8_t* p = rows(y) + 4 * x;
    for (int c = 0; c < 3; ++c) bgr[c] = static_cast<float>(p[c]) / 255.0f;
  };
}

// HSV of one BGRA32 pixel, dividing exactly.
Model ToHSV(const uint8_t* p) {
  const float B = p[0], G = p[1], R = p[2];
  // Grey has to leave first: the spread would be zero in the hue division and, for black, the
  // maximum would be zero in the saturation division. The factor is 100/255, so byte 255 gives 100
  // and byte 128 about 50.2.
  if (R == G && G == B) return {0.0f, 0.0f, R * 0.39215687f};
  float maximum, minimum, hue;
  // The strict comparisons settle ties. Blue wins only when above both others, so R == B > G falls
  // to the red case and gives 5 (magenta), G == B > R goes to green and gives 3 (cyan), and R == G
  // > B goes to red and gives 1 (yellow).
  if (G < B && R < B) {
    maximum = B;
    minimum = std::min(R, G);
    hue = 4.0f + (R - G) / (B - minimum);
  } else if (R < G) {
    maximum = G;
    minimum = std::min(R, B);
    hue = 2.0f + (B - R) / (G - minimum);
  } else {
    maximum = R;
    minimum = std::min(G, B);
    hue = (G - B) / (R - minimum);
    // Hue counts sixths of the circle, not degrees. Below red the quotient is negative, and adding
    // 6 keeps the result in 0..6: R 200, G 50, B 100 gives -50/150 + 6, about 5.67.
    if (G < B) hue += 6.0f;
  }
  // The maximum is at least 1 here because grey, black included, has already returned. For R 200,
  // G 50, B 100 saturation is 100 * 150 / 200 = 75 and value about 78.4.
  return {hue, 100.0f * (maximum - minimum) / maximum, maximum * 0.39215687f};
}

// Picks a where the mask is set and b elsewhere, bit by bit, so each mask lane must be all ones or
// all zeros, as the SSE compares produce.
__m128 Select(__m128 mask, __m128 a, __m128 b) { return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b)); }

// HSV of four BGRA32 pixels, the rules of ToHSV in every lane with both
// divisions replaced by the reciprocal estimate of max(divisor, 1).
void ToHSV4(const uint8_t* p, float* h, float* s, float* v) {
  const __m128i zero = _mm_setzero_si128();
  // Reads 16 bytes, so four whole pixels must remain in the row; the address needs no alignment.
  const __m128i packed = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i first = _mm_unpacklo_epi8(packed, zero), second = _mm_unpackhi_epi8(packed, zero);
  // One pixel's blue, green, red, alpha in each, then one channel in each.
  __m128 p0 = _mm_cvtepi32_ps(_mm_unpacklo_epi16(first, zero)), p1 = _mm_cvtepi32_ps(_mm_unpackhi_epi16(first, zero));
  __m128 p2 = _mm_cvtepi32_ps(_mm_unpacklo_epi16(second, zero)), p3 = _mm_cvtepi32_ps(_mm_unpackhi_epi16(second, zero));
  // After the transpose p0 to p2 hold four blues, four greens and four reds. The alphas end up in
  // p3 and are not used.
  _MM_TRANSPOSE4_PS(p0, p1, p2, p3);
  const __m128 B = p0, G = p1, R = p2, one = _mm_set1_ps(1.0f);
  const __m128 blueMax = _mm_and_ps(_mm_cmplt_ps(G, B), _mm_cmplt_ps(R, B));
  // R < G can also hold in a lane where blue is largest, so those lanes are removed. This
  // reproduces the if / else if order of ToHSV, ties included.
  const __m128 greenMax = _mm_andnot_ps(blueMax, _mm_cmplt_ps(R, G));
  const __m128 maximum = Select(blueMax, B, Select(greenMax, G, R));
  const __m128 minimum = Select(blueMax, _mm_min_ps(R, G), Select(greenMax, _mm_min_ps(R, B), _mm_min_ps(G, B)));
  const __m128 numerator = Select(blueMax, _mm_sub_ps(R, G), Select(greenMax, _mm_sub_ps(B, R), _mm_sub_ps(G, B)));
  // Computed for every lane, but it reaches the result only where neither blue nor green was
  // chosen, so the 6 is added just in the red case.
  const __m128 redBase = _mm_and_ps(_mm_cmplt_ps(G, B), _mm_set1_ps(6.0f));
  const __m128 base = Select(blueMax, _mm_set1_ps(4.0f), Select(greenMax, _mm_set1_ps(2.0f), redBase));
  const __m128 spread = _mm_sub_ps(maximum, minimum);
  // Channels are whole numbers, so a spread that is not zero is at least 1 and the max leaves it
  // unchanged; it only keeps grey lanes from taking the reciprocal of zero. The estimate has a
  // relative error of up to 1.5 * 2^-12, so hue may differ slightly from ToHSV.
  const __m128 hue = _mm_add_ps(base, _mm_mul_ps(numerator, _mm_rcp_ps(_mm_max_ps(spread, one))));
  // The same estimate puts a fully saturated colour within about 0.04 of 100 rather than exactly
  // on it, so readers of the plane should not test for equality with 100.
  const __m128 saturation = _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(100.0f), spread), _mm_rcp_ps(_mm_max_ps(maximum, one)));
  // Lanes with three equal channels get exact zeros for hue and saturation, as in ToHSV. Value
  // needs no mask and no division.
  const __m128 grey = _mm_and_ps(_mm_cmpeq_ps(R, G), _mm_cmpeq_ps(G, B));
  _mm_storeu_ps(h, _mm_andnot_ps(grey, hue));
  _mm_storeu_ps(s, _mm_andnot_ps(grey, saturation));
  _mm_storeu_ps(v, _mm_mul_ps(maximum, _mm_set1_ps(0.39215687f)));
}

}  // namespace

// ---- forward HSL ----

void ColorConvert::ConvertProPhotoRGBBGRA64ToPlanarHSLFloat(const uint16_t* src, int srcStride, float* H, float* S,
                                                            float* L, int planeStride, int width, int height,
                                                            bool gamma, int index, int count) {
  // The gamma choice ends in the reader; ForwardHSL gets no such flag and works on whatever values
  // the reader delivers.
  ForwardHSL(ProPhotoReader<T>(src, srcStride, gamma), H, S, L, planeStride, width, height, index, count);
}

void ColorConvert::ConvertProPhotoRGBBGRA64ToHSLsLFloat(const uint16_t* src, int srcStride, float* L, int planeStride,
                                                        int width, int height, bool gamma, int index, int count) {
  // Uses the same reader as the full conversion but fills the lightness plane alone, for callers
  // that have no use for hue and saturation.
  ForwardLightness(ProPhotoReader<T>(src, srcStride, gamma), L, planeStride, width, height, index, count);
}

void ColorConvert::ConvertFloatPlanarProPhotoRGBToPlanarHSLFloat(const float* red, const float* green,
                                                                 const float* blue, int srcStride, float* H, float* S,
                                                                 float* L, int dstStride, int width, int height,
                                                                 bool gamma, int index, int count) {
  const auto r = Rows(red, srcStride), g = Rows(green, srcStride), b = Rows(blue, srcStride);
  // The lambda refers to the row accessors and to gamma by reference, so it must not be kept
  // beyond this call.
  auto read = [&](int y, int x, float* bgr) {
    const float in[3] = {b(y)[x], g(y)[x], r(y)[x]};
    // The exponent is 1/1.8, the ProPhoto encoding gamma, applied as a plain power without a
    // table: 0.5 becomes about 0.68. With gamma set the samples must not be negative, since pow
    // would then return NaN.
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
  color_hsl::PlanarHSLToProPhoto<ColorTables>(H, S, L, planeStride, dst, dstStride, width, height, gamma, index,
                                              count);
}

void ColorConvert::ConvertPlanarHSLFloatToProPhotoRGBToSRGBRGBA32(const float* H, const float* S, const float* L,
                                                                  int planeStride, uint8_t* dst, int dstStride,
                                                                  int width, int height, int index, int count) {
  const auto out = Rows(dst, dstStride);
  const uint16_t* decode = T::ProPhotoRGBGammaDecodeTable;
  InverseHSL(H, S, L, planeStride, width, height, index, count, TimesHundredth, [&](int y, int x, const float* rgb) {
    uint8_t bgr[3];
    // The writer receives red, green, blue, while LinearToSRGB is given blue first, hence the
    // falling subscripts. Every column uses the rounded index here, so this output does not depend
    // on a pixel's place in the row.
    LinearToSRGB(decode[RoundedDecodeIndex(rgb[2])], decode[RoundedDecodeIndex(rgb[1])],
                 decode[RoundedDecodeIndex(rgb[0])], bgr);
    uint8_t* d = out(y) + 4 * x;
    // Swaps back to RGBA order. Byte 3 is left as it was, so the caller must fill in alpha.
    d[0] = bgr[2], d[1] = bgr[1], d[2] = bgr[0];
  });
}

void ColorConvert::ConvertPlanarHSLFloatToSRGBBGRA32(const float* H, const float* S, const float* L, int planeStride,
                                                     uint8_t* dst, int dstStride, int width, int height, int index,
                                                     int count) {
  const auto out = Rows(dst, dstStride);
  InverseHSL(H, S, L, planeStride, width, height, index, count, TimesHundredth, [&](int y, int x, const float* rgb) {
    uint8_t* d = out(y) + 4 * x;
    // The index 2 - c turns red, green, blue into BGRA order, and alpha is not written. The cast
    // keeps only the low eight bits, so the components are expected within 0..1.
    for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(RoundToInt(255.0f * rgb[2 - c]));
  });
}

// ---- HSV ----

void ColorConvert::ConvertSRGBBGRA32ToPlanarHSVFloat(const uint8_t* src, int srcStride, float* H, float* S, float* V,
                                                     int planeStride, int width, int height, int index, int count) {
  // A count below 1 would step no row forward: the row loop would not end.
  if (count < 1) return;
  const auto in = Rows(src, srcStride);
  const auto hRows = Rows(H, planeStride), sRows = Rows(S, planeStride), vRows = Rows(V, planeStride);
  // With a width of 10 the tail starts at 8: two groups of four, then two single pixels. The split
  // depends on the column alone, so dividing the rows differently among callers does not change
  // the result.
  const int tail = TailStart(width);
  // Rows are interleaved: index 1 with count 4 handles rows 1, 5, 9 and so on. Callers using the
  // indexes 0 to count - 1 together cover each row once and never write the same one.
  for (int y = index; y < height; y += count) {
    const uint8_t* p = in(y);
    float *h = hRows(y), *s = sRows(y), *v = vRows(y);
    int x = 0;
    for (; x < tail; x += 4, p += 16) ToHSV4(p, h + x, s + x, v + x);
    for (; x < width; ++x, p += 4) {
      const Model m = ToHSV(p);
      // Model has no field of its own for value, so ToHSV returns it in l.
      h[x] = m.h, s[x] = m.s, v[x] = m.l;
    }
  }
}

void ColorConvert::ConvertPlanarHSVFloatToSRGBBGRA32(const float* H, const float* S, const float* V, int planeStride,
                                                     uint8_t* dst, int dstStride, int width, int height, int index,
                                                     int count) {
  // A count below 1 would step no row forward: the row loop would not end.
  if (count < 1) return;
  const auto out = Rows(dst, dstStride);
  const auto hRows = Rows(H, planeStride), sRows = Rows(S, planeStride), vRows = Rows(V, planeStride);
  for (int y = index; y < height; y += count) {
    const float *h = hRows(y), *s = sRows(y), *v = vRows(y);
    uint8_t* d = out(y);
    for (int x = 0; x < width; ++x, d += 4) {
      const float value = v[x] * 0.01f;
      float rgb[3];
      // The last input is the spread between the largest and smallest channel, which is saturation
      // times value. For S 75 and V 78.43 that is 0.75 * 0.7843 = 0.588, or 150/255, matching
      // bytes 200 and 50. Hue is passed on in sixths of the circle, as the forward form stores it.
      FromSector(h[x], value, s[x] * 0.01f * value, rgb);
      for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(RoundToInt(255.0f * rgb[2 - c]));
    }
  }
}

// ---- jobs 1 to 3, 13 and 14 ----

void ColorConvert::ConvertProPhotoRGBBGRA64ToPlanarHSLFloatMultiThread(const uint16_t* src, int srcStride, float* H,
                                                                       float* S, float* L, int planeStride, int width,
                                                                       int height, bool gamma) {
  RunJob(kJobProPhotoToPlanarHSLFloat, width, height, [&](ColorConvertThreadParam& p) {
    p.SetSource(src, srcStride);
    // The float planes are the output here, yet the inverse job passes its input through the same
    // setter. The direction therefore follows from the job constant, not from the parameter block.
    p.SetFloatPlanes(H, S, L, planeStride);
    p.bGamma = gamma;
  });
}

void ColorConvert::ConvertPlanarHSLFloatToProPhotoRGBBGRA64MultiThread(const float* H, const float* S, const float* L,
                                                                       int planeStride, uint16_t* dst, int dstStride,
                                                                       int width, int height, bool gamma) {
  RunJob(kJobPlanarHSLFloatToProPhoto, width, height, [&](ColorConvertThreadParam& p) {
    p.SetFloatPlanes(H, S, L, planeStride);
    p.SetDestination(dst, dstStride);
    p.bGamma = gamma;
  });
}

void ColorConvert::ConvertProPhotoRGBBGRA64ToHSLsLFloatMultiThread(const uint16_t* src, int srcStride, float* L,
                                                                   int planeStride, int width, int height, bool gamma) {
  RunJob(kJobProPhotoToHSLsLFloat, width, height, [&](ColorConvertThreadParam& p) {
    p.SetSource(src, srcStride);
    // Hue and saturation are null because this job produces lightness only.
    p.SetFloatPlanes(nullptr, nullptr, L, planeStride);
    p.bGamma = gamma;
  });
}

void ColorConvert::ConvertSRGBBGRA32ToPlanarHSVFloatMultiThread(const uint8_t* src, int srcStride, float* H, float* S,
                                                                float* V, int planeStride, int width, int height) {
  RunJob(kJobSRGBToPlanarHSVFloat, width, height, [&](ColorConvertThreadParam& p) {
    p.SetSource(src, srcStride);
    // Value travels in the slot that the HSL jobs use for lightness. There is no gamma choice to
    // set, as the HSV conversions take none.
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
