// The bokeh correlation's 256-bit forms: sixteen neighbouring output pixels
// of one row at once, each pixel's colour and weight sums adding the same
// products in the same order as the 128-bit and plain forms (multiply, then
// add, no fused step), so all forms give the same floats.
#pragma once

#include <cstddef>
#include <cstdint>

namespace photo {
inline namespace VX_PHOTO_NS {

// True where the processor runs AVX2.
bool BokehRowsHaveAvx2();

// Folded dense rows: output pixel c sums, over kernel rows j <= `rows` - 1
// and columns first[j] ... last[j], kernel[j][k] x the pre-add row j's
// pixel c + k. Writes the leading multiple of 16 of `width` pixels and
// returns that count. Strides count floats.
int32_t BokehDenseRowsAvx2(const float* preColour, ptrdiff_t colourStride, const float* preWeight,
                           ptrdiff_t weightStride, const float* kernel, ptrdiff_t kernelStride, const int32_t* first,
                           const int32_t* last, int32_t rows, int32_t width, float kernelSum, float* out);

// Folded sparse taps: output pixel c sums tapWeights[i] x the pre-add
// pixel at colourOffsets[i] (weightOffsets[i]) from pixel c. Same count.
int32_t BokehSparseRowsAvx2(const float* preColour, const float* preWeight, const float* tapWeights,
                            const int32_t* colourOffsets, const int32_t* weightOffsets, int32_t taps, int32_t width,
                            float kernelSum, float* out);

}  // namespace VX_PHOTO_NS
}  // namespace photo
