// The edge-structure kernels of HoughCornerDetector: colour gradients
// (four pixels a step), their reduction by coherence and the Hough input
// (eight pixels a step). Every vector form gives the bits of its plain form.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "photo/note/HoughCornerDetector.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace photo {
// Turns three colour planes into signed gradients and a magnitude, then reduces or thresholds a
// magnitude against an average the caller supplies. GetStructureMap has to come first, because
// ReduceComplexStructure reads the gradients and overwrites the magnitude in place. GetHoughInput
// needs just a magnitude and an average and writes a separate byte plane. The methods handle rows
// first to end - 1 and keep no state between calls; strides count elements, whether a plane holds
// bytes or 16-bit values.
inline namespace VX_PHOTO_NS {
namespace hough_kernels {
namespace {

// Clamping comes before the cast because a float outside the int16_t range has no defined
// conversion. Halves round to even in the default rounding mode, so 2.5 gives 2, as in the vector
// form.
int16_t Saturate16(float value) { return int16_t(std::nearbyint(std::clamp(value, -32768.0f, 32767.0f))); }

// s x the length of the colour difference, negative unless the three
// channel differences sum above 0.
float Directional(int db, int dg, int dr, float scale) {
  // The sum of squares is at most 3 x 255 x 255 = 195075, which a float holds exactly.
  const float length = scale * std::sqrt(float(db * db + dg * dg + dr * dr));
  return db + dg + dr > 0 ? length : -length;
}

// The plane offsets of the first and second pixel of each direction
// (H, V, D1, D2) around a pixel.
struct Offsets {
  int64_t first[4];
  int64_t second[4];
  // The fourth direction runs from below left to above right, so it counts towards positive x and
  // negative y.
  explicit Offsets(int64_t stride)
      : first{-1, -stride, -stride - 1, stride - 1}, second{1, stride, stride + 1, -stride + 1} {}
};

void StructurePixel(const uint8_t* red, const uint8_t* green, const uint8_t* blue, const Offsets& o, float scale,
                    int16_t& gradY, int16_t& gradXNeg, int16_t& magnitude) {
  float g[4];
  for (int d = 0; d < 4; ++d)
    g[d] = Directional(blue[o.second[d]] - blue[o.first[d]], green[o.second[d]] - green[o.first[d]],
                       red[o.second[d]] - red[o.first[d]], scale);
  // The straight direction weighs 2 and each diagonal 1. At a vertical edge from grey 0 to 100,
  // g[0], g[2] and g[3] are each 173.2 x scale and g[1] is zero, so x is 692.8 x scale and the
  // diagonals cancel in y.
  const float x = 2.0f * g[0] + g[2] + g[3];
  const float y = 2.0f * g[1] + g[2] - g[3];
  gradY = Saturate16(y);
  gradXNeg = Saturate16(-x);
  magnitude = int16_t(std::nearbyint(std::min(std::sqrt(x * x + y * y), 32767.0f)));
}

#if defined(__SSE2__)
__m128i Load4(const uint8_t* p) {
  int32_t word;
  std::memcpy(&word, p, 4);
  const __m128i zero = _mm_setzero_si128();
  return _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(word), zero), zero);
}

__m128 Directional4(const uint8_t* const planes[3], int64_t first, int64_t second, __m128 scale) {
  __m128i sum = _mm_setzero_si128();
  __m128 squares = _mm_setzero_ps();
  for (int c = 0; c < 3; ++c) {
    const __m128i d = _mm_sub_epi32(Load4(planes[c] + second), Load4(planes[c] + first));
    sum = _mm_add_epi32(sum, d);
    const __m128 f = _mm_cvtepi32_ps(d);
    squares = _mm_add_ps(squares, _mm_mul_ps(f, f));  // exact: integers below 2^24
  }
  const __m128 length = _mm_mul_ps(scale, _mm_sqrt_ps(squares));
  // A sum below 1 is a sum of 0 or less, as in Directional; flipping the sign bit then negates the
  // length.
  const __m128 notPositive = _mm_castsi128_ps(_mm_cmpgt_epi32(_mm_set1_epi32(1), sum));
  return _mm_xor_ps(length, _mm_and_ps(notPositive, _mm_set1_ps(-0.0f)));
}

__m128i Round16(__m128 v) {
  // Without the clamp, a lane too large for int32_t would convert to the most negative integer and
  // pack to -32768.
  v = _mm_max_ps(_mm_min_ps(v, _mm_set1_ps(32767.0f)), _mm_set1_ps(-32768.0f));
  const __m128i i = _mm_cvtps_epi32(v);  // nearest, halves to even
  return _mm_packs_epi32(i, i);
}

void Store4(int16_t* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }
#endif

}  // namespace

// Reads the rows above and below, so the caller must not pass the first or last row of a plane.
// The outer columns lack a neighbour on one side and get zeros.
void StructureRow(const uint8_t* red, const uint8_t* green, const uint8_t* blue, int32_t stride, int32_t width,
                  float scale, int16_t* gradY, int16_t* gradXNeg, int16_t* magnitude, bool vector) {
  gradY[0] = gradXNeg[0] = magnitude[0] = 0;
  if (width < 2) return;
  const int32_t last = width - 1;
  gradY[last] = gradXNeg[last] = magnitude[last] = 0;
  const Offsets o(stride);
  int32_t x = 1;
#if defined(__SSE2__)
  if (vector) {
    const __m128 s = _mm_set1_ps(scale);
    const __m128 two = _mm_set1_ps(2.0f);
    // The last column stays out of every step: with width 9, x = 1 to 4 go through here and 5 to 7
    // through the plain loop below.
    for (; x + 4 <= last; x += 4) {
      const uint8_t* const planes[3] = {blue + x, green + x, red + x};
      __m128 g[4];
      for (int d = 0; d < 4; ++d) g[d] = Directional4(planes, o.first[d], o.second[d], s);
      const __m128 gx = _mm_add_ps(_mm_add_ps(_mm_mul_ps(two, g[0]), g[2]), g[3]);
      const __m128 gy = _mm_sub_ps(_mm_add_ps(_mm_mul_ps(two, g[1]), g[2]), g[3]);
      Store4(gradY + x, Round16(gy));
      Store4(gradXNeg + x, Round16(_mm_xor_ps(gx, _mm_set1_ps(-0.0f))));
      const __m128 length = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(gx, gx), _mm_mul_ps(gy, gy)));
      Store4(magnitude + x, Round16(length));
    }
  }
#else
  (void)vector;
#endif
  for (; x < last; ++x) StructurePixel(red + x, green + x, blue + x, o, scale, gradY[x], gradXNeg[x], magnitude[x]);
}

void HoughInputRow(const int16_t* magnitude, const int16_t* average, uint8_t* houghInput, int32_t width,
                   bool vector) {
  int32_t x = 0;
#if defined(__SSE2__)
  if (vector) {
    const __m128i floor = _mm_set1_epi16(20), top = _mm_set1_epi16(255);
    for (; x + 8 <= width; x += 8) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(magnitude + x));
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(average + x));
      // The compare gives all ones or zero per lane, and kept lanes lie in 21 to 255, so the pack
      // to bytes loses nothing.
      const __m128i kept = _mm_and_si128(_mm_cmpgt_epi16(v, _mm_max_epi16(a, floor)), _mm_min_epi16(v, top));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(houghInput + x), _mm_packus_epi16(kept, kept));
    }
  }
#else
  (void)vector;
#endif
  for (; x < width; ++x) {
    const int v = magnitude[x];
    // The threshold is strict: with an average of 5, a magnitude of 20 gives 0 and 21 stays 21,
    // while 300 over an average of 40 is cut to 255.
    houghInput[x] = v > std::max(int(average[x]), 20) ? uint8_t(std::min(v, 255)) : 0;
  }
}

}  // namespace hough_kernels

void HoughCornerDetector::GetStructureMap(const uint8_t* red, const uint8_t* green, const uint8_t* blue,
                                          int16_t* gradY, int16_t* gradXNeg, int16_t* magnitude, int32_t width,
                                          int32_t height, int32_t stride, int32_t first, int32_t end) const {
  // An empty band must not touch the last row, which another band owns.
  if (first >= end) return;
  auto zeroRow = [&](int32_t y) {
    const int64_t row = int64_t(y) * stride;
    std::memset(gradY + row, 0, size_t(width) * 2);
    std::memset(gradXNeg + row, 0, size_t(width) * 2);
    std::memset(magnitude + row, 0, size_t(width) * 2);
  };
  // The outer rows have no neighbour above or below, so they are zeroed and taken out of the band.
  if (first == 0) zeroRow(first++);
  if (end == height) zeroRow(--end);
  // The quarter offsets the weights 2 + 1 + 1 in StructurePixel.
  const float scale = 0.25f * param.fGradientScale;
  for (int32_t y = first; y < end; ++y) {
    const int64_t row = int64_t(y) * stride;
    hough_kernels::StructureRow(red + row, green + row, blue + row, stride, width, scale, gradY + row,
                                gradXNeg + row, magnitude + row, true);
  }
}

void HoughCornerDetector::ReduceComplexStructure(const int16_t* gradY, const int16_t* gradXNeg, int16_t* magnitude,
                                                 const int16_t* average, uint8_t* structure, uint8_t* orientation,
                                                 int32_t width, int32_t height, int32_t stride, int32_t first,
                                                 int32_t end) const {
  (void)height;
  const float power = param.fCoherencePower;
  const bool cube = std::fabs(power - 3.0f) < 0.001f;
  for (int32_t y = first; y < end; ++y) {
    const int64_t row = int64_t(y) * stride;
    for (int32_t x = 0; x < width; ++x) {
      const int64_t i = row + x;
      const int m = magnitude[i];
      if (m < 1) {
        structure[i] = 0;
        orientation[i] = 0;
        continue;
      }
      const float gy = float(gradY[i]), gx = -float(gradXNeg[i]);
      const int a = average[i];
      // Guards the division below; the orientation is still worked out for such a pixel.
      if (a < 1) {
        magnitude[i] = 0;
        structure[i] = 0;
      } else {
        // With gy = 40, gx = 30 and an average of 100, c is 0.5 and its cube 0.125, so a magnitude
        // of 50 drops to 6.25 and is stored as 6. The cap at 1 means a magnitude is not raised for
        // a positive power.
        float c = std::min(std::sqrt(gy * gy + gx * gx) / float(a), 1.0f);
        c = cube ? c * c * c : std::pow(c, power);
        const int reduced = int(std::nearbyint(float(m) * c));
        magnitude[i] = int16_t(reduced);
        structure[i] = uint8_t(std::min(reduced, 255));
      }
      float degrees = std::nearbyint(std::atan2(gy, gx) * 57.29578f);
      // Opposite directions fold together, so -1 becomes 179. Both 0 and 180 can occur, since 180
      // itself is not folded.
      if (degrees < 0.0f) degrees += 180.0f;
      orientation[i] = uint8_t(degrees);
    }
  }
}

void HoughCornerDetector::GetHoughInput(const int16_t* magnitude, const int16_t* average, uint8_t* houghInput,
                                        int32_t width, int32_t height, int32_t stride, int32_t first, int32_t end) {
  (void)height;
  for (int32_t y = first; y < end; ++y) {
    const int64_t row = int64_t(y) * stride;
    hough_kernels::HoughInputRow(magnitude + row, average + row, houghInput + row, width, true);
  }
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
