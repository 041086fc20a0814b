// Gradient strengths of one plane with the 3 x 3 Sobel operator: plain
// magnitudes (8-bit and 16-bit planes), edge masks by a threshold (8-bit and
// float planes), a brightness-boosted edge weight, a quartered magnitude and
// a float-to-8-bit edge map with a linear or squared ramp.
//
// For a pixel at column x of row y, with a, c and b the rows y - 1, y and
// y + 1:
//     Gx = (a[x+1] + 2 c[x+1] + b[x+1]) - (a[x-1] + 2 c[x-1] + b[x-1])
//     Gy = (b[x-1] + 2 b[x] + b[x+1]) - (a[x-1] + 2 a[x] + a[x+1])
// Only rows 1 ... height - 2 and columns 1 ... width - 2 come from the
// stencil; in each of those rows column 0 takes column 1 and column
// width - 1 takes column width - 2, then row 0 takes row 1 and row
// height - 1 takes row height - 2. A plane (or a row) narrower or lower than
// 3 samples has no inner pixel to copy from: its output is all 0. No form
// reads a sample outside the plane or writes past its width.
//
// Strides count elements of the plane's own type. Source and destination
// are different planes. A stateless toolbox: nothing is kept between calls.
// Version 4 has its own forms of the 8-bit GetGradient and of the float
// threshold masks (variants/version4/photo/denoise/EdgeDetectorForms.cpp).
#pragma once

#include <cstdint>

#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

// The ramp of GetEdgeMap between its two thresholds.
enum EdgeMapMethod : int32_t {
  EDGE_MAP_LINEAR = 0,
  EDGE_MAP_SQUARE = 1,
};

class EdgeDetector {
 public:
  EdgeDetector() {}
  ~EdgeDetector() {}

  // min(255, |Gx| + |Gy|). Runs the SSSE3 rows where the processor has them.
  void GetGradient(const uint8_t* source, uint8_t* destination, int32_t sourceStride, int32_t destinationStride,
                   int32_t width, int32_t height);
  // min(32767, |Gx| + |Gy|), the samples read as unsigned 16-bit values.
  void GetGradient(const int16_t* source, int16_t* destination, int32_t sourceStride, int32_t destinationStride,
                   int32_t width, int32_t height);

  // One row of GetGradient from the rows above and below it. The two stride
  // values are not read; callers pass the source stride twice. The SSSE3
  // forms give the same bytes and need a processor with SSSE3.
  void GetGradientRow(const uint8_t* above, const uint8_t* row, const uint8_t* below, uint8_t* output,
                      int32_t stride1, int32_t stride2, int32_t width);
  void GetGradientRowSSSE3(const uint8_t* above, const uint8_t* row, const uint8_t* below, uint8_t* output,
                           int32_t stride1, int32_t stride2, int32_t width);
  void GetGradientRow(const int16_t* above, const int16_t* row, const int16_t* below, int16_t* output,
                      int32_t stride1, int32_t stride2, int32_t width);
  void GetGradientRowSSSE3(const int16_t* above, const int16_t* row, const int16_t* below, int16_t* output,
                           int32_t stride1, int32_t stride2, int32_t width);

  // min(255, min(255, |Gx| + |Gy|) + min(255, 2 max(0, c - 128))), c the
  // centre sample: a flat area brighter than mid-grey weighs like an edge.
  void GetEdgeWeight(const uint8_t* source, uint8_t* destination, int32_t sourceStride, int32_t destinationStride,
                     int32_t width, int32_t height);
  static void GetEdgeWeightRow(const uint8_t* above, const uint8_t* row, const uint8_t* below, uint8_t* output,
                               int32_t stride1, int32_t stride2, int32_t width);
  static void GetEdgeWeightRowSSSE3(const uint8_t* above, const uint8_t* row, const uint8_t* below,
                                    uint8_t* output, int32_t stride1, int32_t stride2, int32_t width);

  // 255 where |Gx| + |Gy| is above the threshold, else 0. The threshold is
  // the low 16 bits of the argument as a signed value, so a negative one
  // marks every inner pixel.
  void GetEdge(const uint8_t* source, uint8_t* destination, int32_t sourceStride, int32_t destinationStride,
               int32_t width, int32_t height, int32_t threshold);
  // min(255, (|Gx| + |Gy|) / 4).
  void GetNonAlignedEdge(const uint8_t* source, uint8_t* destination, int32_t sourceStride,
                         int32_t destinationStride, int32_t width, int32_t height);

  // The threshold mask of a float plane: each component rounded to the
  // nearest integer (ties to even) and clamped to -32768 ... 32767, the
  // absolute values added with saturation at 32767, then compared as the
  // 8-bit form does. The SSSE3 form gives the same bytes.
  void GetEdge(const float* source, uint8_t* destination, int32_t sourceStride, int32_t destinationStride,
               int32_t width, int32_t height, int32_t threshold);
  void GetEdgeSSSE3(const float* source, uint8_t* destination, int32_t sourceStride, int32_t destinationStride,
                    int32_t width, int32_t height, int32_t threshold);

  // g = min(32767, |R(Gx)| + |R(Gy)|): 255 from `high` up, else 0 down from
  // `low`, else (g - low) 255 / (high - low) (linear) or
  // ((g - low) / (high - low))^2 255 (square), truncated. With any other
  // method the pixels between the thresholds are left as they were.
  void GetEdgeMap(const float* source, uint8_t* destination, int32_t width, int32_t height, int32_t sourceStride,
                  int32_t destinationStride, float low, float high, EdgeMapMethod method);
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
