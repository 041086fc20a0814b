// The bokeh correlation's 256-bit forms: sixteen neighbouring output pixels
// of one row at once, each pixel's colour and weight sums adding the same
// products in the same order as the 128-bit and plain forms (multiply, then
// add, no fused step), so all forms give the same floats.
#pragma once

#include <cstddef>
#include <cstdint>

namespace photo {
inline namespace VX_PHOTO_NS {

// True where the processor runs AVX2 (BokehConvolution.cpp, compiled for
// the baseline: the forms' own file asks nothing).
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

// The planar form of the folded dense rows, for sources whose alpha is one
// value throughout: B, G, R and weight each in a plane of their own (planes
// [0] ... [3], pre-add row j at j x planeStride floats), every output pixel's
// alpha the given value. The B, G, R and weight sums are the interleaved
// forms' ones, added in the same order, so the pixels are the same floats.
// `unitTaps` says every value inside the spans is 1 (the circle's), which
// lets the sums add the samples without multiplying. Writes all `width`
// pixels.
void BokehDensePlanarRowsAvx2(const float* const* planes, ptrdiff_t planeStride, const float* kernel,
                              ptrdiff_t kernelStride, const int32_t* first, const int32_t* last, int32_t rows,
                              bool unitTaps, int32_t width, float alpha, float* out);

// One pre-add row of the planar form: interleaved BGRA colour0 + colour1
// split into the b, g and r planes, weight0 + weight1 into w, over
// `columns` pixels; a null colour1 (and weight1) copies row 0 alone, as
// the kernel's middle row is.
void BokehFoldRowsPlanarAvx2(const float* colour0, const float* colour1, const float* weight0, const float* weight1,
                             int32_t columns, float* b, float* g, float* r, float* w);

// The planar unit-tap rows of one output row with their folding done
// here, kernel row by kernel row, each folded row summed into every block
// of the row while it is cached: folded row j is near[j] + far[j] (near[j]
// alone where far[j] is null), split rows whose B, G, R and weight planes
// are planeStride floats apart and `columns` (width + kernel size - 1)
// long. The sums are the dense planar form's, in its order. `fold` holds
// 8 x foldStride floats (foldStride >= columns), `sums` 64 floats for each
// 16 pixels of `width` (>= 16), 32-byte aligned.
void BokehFoldedUnitTapRowAvx2(const float* const* near, const float* const* far, ptrdiff_t planeStride,
                               const int32_t* first, const int32_t* last, int32_t rows, int32_t width,
                               int32_t columns, float alpha, float* fold, ptrdiff_t foldStride, float* sums,
                               float* out);

// out[i] = a[i] + b[i] over n floats.
void BokehAddRowsAvx2(const float* a, const float* b, int32_t n, float* out);

// The alpha sum every pixel of the interleaved dense forms gets when every
// source alpha is `alpha`: the same products added in the same order.
float BokehFoldedAlphaSumAvx2(float alpha, const float* kernel, ptrdiff_t kernelStride, const int32_t* first,
                              const int32_t* last, int32_t rows);

}  // namespace VX_PHOTO_NS
}  // namespace photo
