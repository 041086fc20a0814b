/*
 * Computes 3 x 3 Sobel strengths, masks, weights and ramps for whole planes or single rows. Each
 * plane operation hands a row lambda to edge_rows::Plane, which runs it on the inner rows and then
 * copies the border rows outward; the row kernels fill the border columns the same way. Nothing is
 * stored between calls, but a row's output is written before the next row reads its neighbours, so
 * source and destination must not overlap.
 */
#include "photo/denoise/EdgeDetector.h"

#include "photo/denoise/EdgeDetectorRows.h"
#include "engutil/host/CpuCount.h"

namespace photo {
inline namespace VX_PHOTO_NS {

void EdgeDetector::GetGradient(const int16_t* source, int16_t* destination, int32_t sourceStride,
                               int32_t destinationStride, int32_t width, int32_t height) {
  // Looked up once per plane; both kernels give the same samples, so the choice affects speed
  // only.
  const bool ssse3 = engutil::g_cpu_count.HasSSSE3();
  // The samples are reinterpreted, not converted: a stored -1 counts as 65535, so a step from 0 to
  // -1 is a very strong edge.
  edge_rows::Plane(edge_rows::Unsigned(source), destination, sourceStride, destinationStride, width, height,
                   [&](const uint16_t* a, const uint16_t* c, const uint16_t* b, int16_t* out) {
                     ssse3 ? edge_rows::GradientRow16Ssse3(a, c, b, out, width)
                           : edge_rows::GradientRow16(a, c, b, out, width);
                   });
}

void EdgeDetector::GetGradientRow(const uint8_t* above, const uint8_t* row, const uint8_t* below, uint8_t* output,
                                  int32_t, int32_t, int32_t width) {
  edge_rows::GradientRow8(above, row, below, output, width);
}

void EdgeDetector::GetGradientRowSSSE3(const uint8_t* above, const uint8_t* row, const uint8_t* below,
                                       uint8_t* output, int32_t, int32_t, int32_t width) {
  // There is no processor check here, so the caller makes it. Widths below 10 cannot hold one
  // eight-pixel step plus its two neighbours and take the plain row.
  edge_rows::GradientRow8Ssse3(above, row, below, output, width);
}

void EdgeDetector::GetGradientRow(const int16_t* above, const int16_t* row, const int16_t* below, int16_t* output,
                                  int32_t, int32_t, int32_t width) {
  edge_rows::GradientRow16(edge_rows::Unsigned(above), edge_rows::Unsigned(row), edge_rows::Unsigned(below), output,
                           width);
}

void EdgeDetector::GetGradientRowSSSE3(const int16_t* above, const int16_t* row, const int16_t* below,
                                       int16_t* output, int32_t, int32_t, int32_t width) {
  // Sums reach 524280 for 16-bit samples, so this kernel adds in 32-bit lanes and saturates to
  // 32767 only when packing.
  edge_rows::GradientRow16Ssse3(edge_rows::Unsigned(above), edge_rows::Unsigned(row), edge_rows::Unsigned(below),
                                output, width);
}

// The brightness term works without any gradient: a flat area of 200 gives 0 + 2 x 72 = 144, while
// one of 128 or less gives 0.
void EdgeDetector::GetEdgeWeight(const uint8_t* source, uint8_t* destination, int32_t sourceStride,
                                 int32_t destinationStride, int32_t width, int32_t height) {
  const bool ssse3 = engutil::g_cpu_count.HasSSSE3();
  edge_rows::Plane(source, destination, sourceStride, destinationStride, width, height,
                   [&](const uint8_t* a, const uint8_t* c, const uint8_t* b, uint8_t* out) {
                     ssse3 ? edge_rows::EdgeWeightRowSsse3(a, c, b, out, width)
                           : edge_rows::EdgeWeightRow(a, c, b, out, width);
                   });
}

void EdgeDetector::GetEdgeWeightRow(const uint8_t* above, const uint8_t* row, const uint8_t* below,
                                    uint8_t* output, int32_t, int32_t, int32_t width) {
  edge_rows::EdgeWeightRow(above, row, below, output, width);
}

void EdgeDetector::GetEdgeWeightRowSSSE3(const uint8_t* above, const uint8_t* row, const uint8_t* below,
                                         uint8_t* output, int32_t, int32_t, int32_t width) {
  edge_rows::EdgeWeightRowSsse3(above, row, below, output, width);
}

void EdgeDetector::GetEdge(const uint8_t* source, uint8_t* destination, int32_t sourceStride,
                           int32_t destinationStride, int32_t width, int32_t height, int32_t threshold) {
  // Wraps instead of saturating: 70000 becomes 4464 and 65535 becomes -1, which even a zero
  // gradient exceeds.
  const int32_t limit = edge_rows::Threshold16(threshold);
  edge_rows::Plane(source, destination, sourceStride, destinationStride, width, height,
                   [&](const uint8_t* a, const uint8_t* c, const uint8_t* b, uint8_t* out) {
                     edge_rows::Row(out, width,
                                    [&](int32_t x) { out[x] = edge_rows::Magnitude(a, c, b, x) > limit ? 255 : 0; });
                   });
}

void EdgeDetector::GetNonAlignedEdge(const uint8_t* source, uint8_t* destination, int32_t sourceStride,
                                     int32_t destinationStride, int32_t width, int32_t height) {
  edge_rows::Plane(source, destination, sourceStride, destinationStride, width, height,
                   [&](const uint8_t* a, const uint8_t* c, const uint8_t* b, uint8_t* out) {
                     edge_rows::Row(out, width, [&](int32_t x) {
                       // Dividing before the clamp keeps strong edges apart for longer: a
                       // magnitude of 600 gives 150, and 255 is reached only from 1020.
                       out[x] = uint8_t(std::min(255, edge_rows::Magnitude(a, c, b, x) / 4));
                     });
                   });
}

void EdgeDetector::GetEdgeMap(const float* source, uint8_t* destination, int32_t width, int32_t height,
                              int32_t sourceStride, int32_t destinationStride, float low, float high,
                              EdgeMapMethod method) {
  edge_rows::Plane(source, destination, sourceStride, destinationStride, width, height,
                   [&](const float* a, const float* c, const float* b, uint8_t* out) {
                     edge_rows::Row(out, width, [&](int32_t x) {
                       // Never NaN, even for NaN samples: a NaN component is clamped to -32768,
                       // which makes the magnitude 32767.
                       const float g = float(edge_rows::FloatMagnitude(a, c, b, x));
                       // Testing high first means it wins when the thresholds are equal or
                       // swapped. The ramp is then never reached with high equal to low, so it
                       // cannot divide by zero.
                       if (g >= high) {
                         out[x] = 255;
                       } else if (g <= low) {
                         out[x] = 0;
                       } else if (method == EDGE_MAP_LINEAR || method == EDGE_MAP_SQUARE) {
                         // With low 10, high 20 and g 15, t is 0.5: the linear ramp gives 127.5,
                         // stored as 127, and the square one 63.75, stored as 63.
                         const float t = (g - low) / (high - low);
                         float v = method == EDGE_MAP_LINEAR ? (g - low) * 255.0f / (high - low) : t * t * 255.0f;
                         // Written so that a NaN (from NaN thresholds) comes out 0.
                         v = v > 0.0f ? v : 0.0f;
                         out[x] = uint8_t(v < 255.0f ? v : 255.0f);
                       }
                     });
                   });
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
