// The bokeh correlation's 512-bit form of the circle's planar unit-tap rows:
// thirty-two neighbouring output pixels of one row at once, each pixel's
// sums adding the same samples in the same order as the 256-bit form
// (BokehConvolutionAvx2.h), so both give the same floats.
#pragma once

#include <cstddef>
#include <cstdint>

namespace photo {
inline namespace VX_PHOTO_NS {

// True where the processor runs AVX-512F (BokehConvolution.cpp, compiled
// for the baseline: the form's own file asks nothing).
bool BokehRowsHaveAvx512();

// BokehFoldedUnitTapRowAvx2 by blocks of 32 pixels: `width` >= 32, `sums`
// 128 floats for each 32 pixels of `width`.
void BokehFoldedUnitTapRowAvx512(const float* const* near, const float* const* far, ptrdiff_t planeStride,
                                 const int32_t* first, const int32_t* last, int32_t rows, int32_t width,
                                 int32_t columns, float alpha, float* fold, ptrdiff_t foldStride, float* sums,
                                 float* out);

}  // namespace VX_PHOTO_NS
}  // namespace photo
