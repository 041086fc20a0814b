// The rows and planes behind EdgeDetector: the plain and SSSE3 row kernels
// and the plane walk that copies the border rows and columns outward. Shared
// by the operations of EdgeDetector.cpp and by the files holding the forms
// that differ between engines (EdgeDetectorForms.cpp).
#pragma once

#include <tmmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "photo/base/EngineSettings.h"
#include "photo/base/Ssse3Region.h"

namespace photo {
inline namespace VX_PHOTO_NS {
namespace edge_rows {

// The threshold as the low 16 bits of the argument, read as signed.
inline int32_t Threshold16(int32_t threshold) { return int16_t(uint16_t(uint32_t(threshold))); }

// |Gx| + |Gy| at column x, exact: at most 2040 for 8-bit samples and
// 524280 for 16-bit ones.
template <class T>
inline int32_t Magnitude(const T* a, const T* c, const T* b, int32_t x) {
  const int32_t gx = (int32_t(a[x + 1]) + 2 * int32_t(c[x + 1]) + int32_t(b[x + 1])) -
                     (int32_t(a[x - 1]) + 2 * int32_t(c[x - 1]) + int32_t(b[x - 1]));
  const int32_t gy = (int32_t(b[x - 1]) + 2 * int32_t(b[x]) + int32_t(b[x + 1])) -
                     (int32_t(a[x - 1]) + 2 * int32_t(a[x]) + int32_t(a[x + 1]));
  return std::abs(gx) + std::abs(gy);
}

// A component of a float stencil clamped to the 16-bit range before it is
// rounded, which gives what rounding first and clamping after would, and
// maps NaN to -32768 exactly as the vector form's max does.
inline float ClampComponent(float v) {
  v = v > -32768.0f ? v : -32768.0f;
  return v < 32767.0f ? v : 32767.0f;
}

// min(32767, |R(Gx)| + |R(Gy)|) of a float stencil, in the stated order of
// operations (the vector form computes the same): the components rounded
// and in the 16-bit range, then the magnitude.
inline void FloatComponents(const float* a, const float* c, const float* b, int32_t x, int32_t& rx, int32_t& ry) {
  const float A = b[x + 1] - a[x - 1], B = b[x - 1] - a[x + 1];
  const float C = c[x + 1] - c[x - 1], D = b[x] - a[x];
  const float gx = (A - B) + (C + C), gy = (A + B) + (D + D);
  rx = int32_t(std::nearbyint(ClampComponent(gx)));
  ry = int32_t(std::nearbyint(ClampComponent(gy)));
}

inline int32_t FloatMagnitude(const float* a, const float* c, const float* b, int32_t x) {
  int32_t rx, ry;
  FloatComponents(a, c, b, x, rx, ry);
  return std::min(32767, std::abs(rx) + std::abs(ry));
}

// A row narrower than 3 has no inner column to copy from: its samples are 0.
// Otherwise the inner columns come from `pixel` and the two edge columns
// copy their neighbours.
template <class T, class Pixel>
inline void Row(T* out, int32_t width, Pixel pixel) {
  if (width <= 0) return;
  if (width < 3) {
    std::fill(out, out + width, T(0));
    return;
  }
  for (int32_t x = 1; x < width - 1; ++x) pixel(x);
  out[0] = out[1];
  out[width - 1] = out[width - 2];
}

// Runs `row(above, current, below, output)` on rows 1 ... height - 2, then
// copies rows 1 and height - 2 outward; all 0 for planes narrower or lower
// than 3.
template <class S, class D, class RowFn>
inline void Plane(const S* src, D* dst, int32_t srcStride, int32_t dstStride, int32_t width, int32_t height, RowFn row) {
  if (width <= 0 || height <= 0) return;
  const auto dstRow = [&](int32_t y) { return dst + int64_t(y) * dstStride; };
  // A plane without an interior pixel has no stencil row: the border copies
  // would take a row or column past the plane (one sample across) or one
  // nothing wrote (two samples across), so its gradients are 0.
  if (width < 3 || height < 3) {
    for (int32_t y = 0; y < height; ++y) std::fill(dstRow(y), dstRow(y) + width, D(0));
    return;
  }
  for (int32_t y = 1; y < height - 1; ++y) {
    const S* c = src + int64_t(y) * srcStride;
    row(c - srcStride, c, c + srcStride, dstRow(y));
  }
  std::memcpy(dstRow(0), dstRow(1), size_t(width) * sizeof(D));
  std::memcpy(dstRow(height - 1), dstRow(height - 2), size_t(width) * sizeof(D));
}

inline void GradientRow8(const uint8_t* a, const uint8_t* c, const uint8_t* b, uint8_t* out, int32_t width) {
  Row(out, width, [&](int32_t x) { out[x] = uint8_t(std::min(255, Magnitude(a, c, b, x))); });
}

inline void GradientRow16(const uint16_t* a, const uint16_t* c, const uint16_t* b, int16_t* out, int32_t width) {
  Row(out, width, [&](int32_t x) { out[x] = int16_t(std::min(32767, Magnitude(a, c, b, x))); });
}

inline void EdgeWeightRow(const uint8_t* a, const uint8_t* c, const uint8_t* b, uint8_t* out, int32_t width) {
  Row(out, width, [&](int32_t x) {
    const int32_t gradient = std::min(255, Magnitude(a, c, b, x));
    const int32_t brightness = std::min(255, 2 * std::max(0, int32_t(c[x]) - 128));
    out[x] = uint8_t(std::min(255, gradient + brightness));
  });
}

inline void FloatEdgeRow(const float* a, const float* c, const float* b, uint8_t* out, int32_t width, int32_t threshold) {
  Row(out, width, [&](int32_t x) { out[x] = FloatMagnitude(a, c, b, x) > threshold ? 255 : 0; });
}

// The vector rows work on whole steps of columns 1 ... width - 2, reading
// one column either side; the last step is moved back to end at column
// width - 2 (it writes some columns again, with the same values). Rows too
// narrow for one step are done by the plain form.

// Everything down to the end of the vector rows, their lambdas included, is
// compiled for SSSE3; it runs only where the caller found it.
VX_SSSE3_BEGIN

// Eight 8-bit samples widened to 16-bit lanes.
inline __m128i Load8(const uint8_t* p) {
  return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
}

// |Gx| + |Gy| of eight 8-bit pixels from column x on, in 16-bit lanes.
inline __m128i Magnitude8(const uint8_t* a, const uint8_t* c, const uint8_t* b,
                                                           int32_t x) {
  const __m128i a0 = Load8(a + x - 1), a1 = Load8(a + x), a2 = Load8(a + x + 1);
  const __m128i c0 = Load8(c + x - 1), c2 = Load8(c + x + 1);
  const __m128i b0 = Load8(b + x - 1), b1 = Load8(b + x), b2 = Load8(b + x + 1);
  const __m128i gx = _mm_sub_epi16(_mm_add_epi16(_mm_add_epi16(a2, b2), _mm_add_epi16(c2, c2)),
                                   _mm_add_epi16(_mm_add_epi16(a0, b0), _mm_add_epi16(c0, c0)));
  const __m128i gy = _mm_sub_epi16(_mm_add_epi16(_mm_add_epi16(b0, b2), _mm_add_epi16(b1, b1)),
                                   _mm_add_epi16(_mm_add_epi16(a0, a2), _mm_add_epi16(a1, a1)));
  return _mm_add_epi16(_mm_abs_epi16(gx), _mm_abs_epi16(gy));
}

template <int Step, class T, class StepFn, class PlainFn>
inline void VectorRow(T* out, int32_t width, StepFn step, PlainFn plain) {
  if (width < Step + 2) {
    plain();
    return;
  }
  for (int32_t x = 1;; x += Step) {
    x = std::min(x, width - 1 - Step);
    step(x);
    if (x == width - 1 - Step) break;
  }
  out[0] = out[1];
  out[width - 1] = out[width - 2];
}

inline void GradientRow8Ssse3(const uint8_t* a, const uint8_t* c, const uint8_t* b,
                                                        uint8_t* out, int32_t width) {
  VectorRow<8>(
      out, width,
      [&](int32_t x) {
        const __m128i m = Magnitude8(a, c, b, x);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(m, m));
      },
      [&] { GradientRow8(a, c, b, out, width); });
}

inline void EdgeWeightRowSsse3(const uint8_t* a, const uint8_t* c, const uint8_t* b,
                                                         uint8_t* out, int32_t width) {
  VectorRow<8>(
      out, width,
      [&](int32_t x) {
        const __m128i m = Magnitude8(a, c, b, x);
        const __m128i gradient = _mm_packus_epi16(m, m);
        const __m128i above = _mm_subs_epu8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(c + x)),
                                            _mm_set1_epi8(char(128)));
        const __m128i weight = _mm_adds_epu8(gradient, _mm_adds_epu8(above, above));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), weight);
      },
      [&] { EdgeWeightRow(a, c, b, out, width); });
}

// Eight unsigned 16-bit pixels in two halves of 32-bit lanes.
inline void GradientRow16Ssse3(const uint16_t* a, const uint16_t* c, const uint16_t* b,
                                                         int16_t* out, int32_t width) {
  const __m128i zero = _mm_setzero_si128();
  VectorRow<8>(
      out, width,
      [&](int32_t x) {
        const auto load = [](const uint16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
        const __m128i a0 = load(a + x - 1), a1 = load(a + x), a2 = load(a + x + 1);
        const __m128i c0 = load(c + x - 1), c2 = load(c + x + 1);
        const __m128i b0 = load(b + x - 1), b1 = load(b + x), b2 = load(b + x + 1);
        __m128i half[2];
        for (int h = 0; h < 2; ++h) {
          const auto widen = [&](__m128i v) { return h ? _mm_unpackhi_epi16(v, zero) : _mm_unpacklo_epi16(v, zero); };
          const __m128i A0 = widen(a0), A1 = widen(a1), A2 = widen(a2), C0 = widen(c0), C2 = widen(c2);
          const __m128i B0 = widen(b0), B1 = widen(b1), B2 = widen(b2);
          const __m128i gx = _mm_sub_epi32(_mm_add_epi32(_mm_add_epi32(A2, B2), _mm_add_epi32(C2, C2)),
                                           _mm_add_epi32(_mm_add_epi32(A0, B0), _mm_add_epi32(C0, C0)));
          const __m128i gy = _mm_sub_epi32(_mm_add_epi32(_mm_add_epi32(B0, B2), _mm_add_epi32(B1, B1)),
                                           _mm_add_epi32(_mm_add_epi32(A0, A2), _mm_add_epi32(A1, A1)));
          half[h] = _mm_add_epi32(_mm_abs_epi32(gx), _mm_abs_epi32(gy));
        }
        // The sums are not negative: signed saturation clamps them at 32767.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packs_epi32(half[0], half[1]));
      },
      [&] { GradientRow16(a, c, b, out, width); });
}

// The rounded components of four float pixels from column x on, clamped to
// the 16-bit range before rounding as the plain form does.
inline void FloatComponents4(const float* a, const float* c, const float* b, int32_t x, __m128i& rx, __m128i& ry) {
  const __m128 lo = _mm_set1_ps(-32768.0f), hi = _mm_set1_ps(32767.0f);
  const __m128 a0 = _mm_loadu_ps(a + x - 1), a1 = _mm_loadu_ps(a + x), a2 = _mm_loadu_ps(a + x + 1);
  const __m128 c0 = _mm_loadu_ps(c + x - 1), c2 = _mm_loadu_ps(c + x + 1);
  const __m128 b0 = _mm_loadu_ps(b + x - 1), b1 = _mm_loadu_ps(b + x), b2 = _mm_loadu_ps(b + x + 1);
  const __m128 A = _mm_sub_ps(b2, a0), B = _mm_sub_ps(b0, a2);
  const __m128 C = _mm_sub_ps(c2, c0), D = _mm_sub_ps(b1, a1);
  const __m128 gx = _mm_add_ps(_mm_sub_ps(A, B), _mm_add_ps(C, C));
  const __m128 gy = _mm_add_ps(_mm_add_ps(A, B), _mm_add_ps(D, D));
  rx = _mm_cvtps_epi32(_mm_min_ps(_mm_max_ps(gx, lo), hi));
  ry = _mm_cvtps_epi32(_mm_min_ps(_mm_max_ps(gy, lo), hi));
}

// Four float pixels a step.
inline void FloatEdgeRowSsse3(const float* a, const float* c, const float* b,
                                                        uint8_t* out, int32_t width, int32_t threshold) {
  const __m128i limit = _mm_set1_epi16(int16_t(threshold));
  VectorRow<4>(
      out, width,
      [&](int32_t x) {
        __m128i rx, ry;
        FloatComponents4(a, c, b, x, rx, ry);
        const __m128i sum = _mm_add_epi32(_mm_abs_epi32(rx), _mm_abs_epi32(ry));
        const __m128i m = _mm_packs_epi32(sum, sum);  // at most 32767
        const __m128i mask = _mm_cmpgt_epi16(m, limit);
        const int32_t bytes = _mm_cvtsi128_si32(_mm_packs_epi16(mask, mask));
        std::memcpy(out + x, &bytes, 4);
      },
      [&] { FloatEdgeRow(a, c, b, out, width, threshold); });
}

VX_SSSE3_END

inline const uint16_t* Unsigned(const int16_t* p) { return reinterpret_cast<const uint16_t*>(p); }

}  // namespace edge_rows
}  // namespace VX_PHOTO_NS
}  // namespace photo
