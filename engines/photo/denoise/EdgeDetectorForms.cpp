// The edge operations whose form differs between engines: the 8-bit
// gradient (SSSE3 rows where the processor has them) and the float threshold
// masks. An engine lists this file or its own form of it.
#include "photo/denoise/EdgeDetector.h"

#include "photo/denoise/EdgeDetectorRows.h"
#include "engutil/host/CpuCount.h"

namespace photo {
inline namespace VX_PHOTO_NS {

void EdgeDetector::GetGradient(const uint8_t* source, uint8_t* destination, int32_t sourceStride,
                               int32_t destinationStride, int32_t width, int32_t height) {
  const bool ssse3 = engutil::g_cpu_count.HasSSSE3();
  edge_rows::Plane(source, destination, sourceStride, destinationStride, width, height,
                   [&](const uint8_t* a, const uint8_t* c, const uint8_t* b, uint8_t* out) {
                     ssse3 ? edge_rows::GradientRow8Ssse3(a, c, b, out, width)
                           : edge_rows::GradientRow8(a, c, b, out, width);
                   });
}

void EdgeDetector::GetEdge(const float* source, uint8_t* destination, int32_t sourceStride,
                           int32_t destinationStride, int32_t width, int32_t height, int32_t threshold) {
  const int32_t limit = edge_rows::Threshold16(threshold);
  edge_rows::Plane(source, destination, sourceStride, destinationStride, width, height,
                   [&](const float* a, const float* c, const float* b, uint8_t* out) {
                     edge_rows::FloatEdgeRow(a, c, b, out, width, limit);
                   });
}

void EdgeDetector::GetEdgeSSSE3(const float* source, uint8_t* destination, int32_t sourceStride,
                                int32_t destinationStride, int32_t width, int32_t height, int32_t threshold) {
  const int32_t limit = edge_rows::Threshold16(threshold);
  edge_rows::Plane(source, destination, sourceStride, destinationStride, width, height,
                   [&](const float* a, const float* c, const float* b, uint8_t* out) {
                     edge_rows::FloatEdgeRowSsse3(a, c, b, out, width, limit);
                   });
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
