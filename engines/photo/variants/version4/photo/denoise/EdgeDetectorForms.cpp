// Version 4's forms of the edge operations that differ between engines (the
// class is the shared photo/denoise/EdgeDetector.h; this file stands in for
// the shared EdgeDetectorForms.cpp). Its arithmetic differs in two places:
// - the 8-bit GetGradient is plain arithmetic on every processor (the shared
//   one runs the SSSE3 rows where the processor has them);
// - the float threshold masks (GetEdge, GetEdgeSSSE3) saturate each rounded
//   component to 16 bits and take its 16-bit absolute value (-32768 stays
//   -32768) before adding the two and clamping the sum to -32768 ... 32767;
//   the shared ones clamp the components and add their absolute values with
//   saturation at 32767.
#include "photo/denoise/EdgeDetector.h"

#include "photo/denoise/EdgeDetectorRows.h"

#include "photo/base/Ssse3Region.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

// The 16-bit absolute value of a component already in the 16-bit range:
// -32768 has none and stays as it is.
inline int32_t Absolute16(int32_t v) { return v == -32768 ? v : std::abs(v); }

// The version-4 sum of a float stencil: each component rounded (ties to
// even) and saturated to 16 bits, their 16-bit absolute values added in 32
// bits and the sum clamped to -32768 ... 32767.
inline int32_t FloatSum16(const float* a, const float* c, const float* b, int32_t x) {
  int32_t rx, ry;
  edge_rows::FloatComponents(a, c, b, x, rx, ry);
  return std::clamp(Absolute16(rx) + Absolute16(ry), -32768, 32767);
}

void FloatEdgeRow16(const float* a, const float* c, const float* b, uint8_t* out, int32_t width, int32_t threshold) {
  edge_rows::Row(out, width, [&](int32_t x) { out[x] = FloatSum16(a, c, b, x) > threshold ? 255 : 0; });
}

VX_SSSE3_BEGIN

// Four float pixels a step: the rounded components packed to 16 bits with
// saturation, their 16-bit absolute values widened back to 32 bits, added,
// and packed again with saturation.
void FloatEdgeRow16Ssse3(const float* a, const float* c, const float* b, uint8_t* out, int32_t width,
                         int32_t threshold) {
  const __m128i limit = _mm_set1_epi16(int16_t(threshold));
  edge_rows::VectorRow<4>(
      out, width,
      [&](int32_t x) {
        __m128i rx, ry;
        edge_rows::FloatComponents4(a, c, b, x, rx, ry);
        // Lanes 0-3 hold |Gx|, lanes 4-7 |Gy|, each as a 16-bit absolute value.
        const __m128i mag = _mm_abs_epi16(_mm_packs_epi32(rx, ry));
        const __m128i ax = _mm_srai_epi32(_mm_unpacklo_epi16(mag, mag), 16);
        const __m128i ay = _mm_srai_epi32(_mm_unpackhi_epi16(mag, mag), 16);
        const __m128i sum = _mm_add_epi32(ax, ay);
        const __m128i m = _mm_packs_epi32(sum, sum);
        const __m128i mask = _mm_cmpgt_epi16(m, limit);
        const int32_t bytes = _mm_cvtsi128_si32(_mm_packs_epi16(mask, mask));
        std::memcpy(out + x, &bytes, 4);
      },
      [&] { FloatEdgeRow16(a, c, b, out, width, threshold); });
}

VX_SSSE3_END

}  // namespace

void EdgeDetector::GetGradient(const uint8_t* source, uint8_t* destination, int32_t sourceStride,
                               int32_t destinationStride, int32_t width, int32_t height) {
  edge_rows::Plane(source, destination, sourceStride, destinationStride, width, height,
                   [&](const uint8_t* a, const uint8_t* c, const uint8_t* b, uint8_t* out) {
                     edge_rows::GradientRow8(a, c, b, out, width);
                   });
}

void EdgeDetector::GetEdge(const float* source, uint8_t* destination, int32_t sourceStride,
                           int32_t destinationStride, int32_t width, int32_t height, int32_t threshold) {
  const int32_t limit = edge_rows::Threshold16(threshold);
  edge_rows::Plane(source, destination, sourceStride, destinationStride, width, height,
                   [&](const float* a, const float* c, const float* b, uint8_t* out) {
                     FloatEdgeRow16(a, c, b, out, width, limit);
                   });
}

void EdgeDetector::GetEdgeSSSE3(const float* source, uint8_t* destination, int32_t sourceStride,
                                int32_t destinationStride, int32_t width, int32_t height, int32_t threshold) {
  const int32_t limit = edge_rows::Threshold16(threshold);
  edge_rows::Plane(source, destination, sourceStride, destinationStride, width, height,
                   [&](const float* a, const float* c, const float* b, uint8_t* out) {
                     FloatEdgeRow16Ssse3(a, c, b, out, width, limit);
                   });
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
