// The box filter of one line, shared by the portable and the SSE4.1
// passes: a running sum over the window of 2r + 1 samples, samples outside
// the line counting 0 and the divisor kept at 2r + 1; each output is
// trunc(S / (2r + 1) + 0.5) with the product taken in double. Defined in
// MaskBlur.cpp (baseline code), which the SSE4.1 passes call for the head,
// the tail and the leftover lines.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Dorvik {
inline namespace VX_LAYER_NS {
namespace mask_blur {

// Outputs 0 .. r of the line (samples `step` apart); answers the running
// sum of the window of output r. L >= 2r + 1.
template <class T>
int64_t LineHead(const T* in, ptrdiff_t step, T* out, int r, double k);
// Outputs L - r .. L - 1, from the running sum S of output L - r - 1.
template <class T>
void LineTail(const T* in, ptrdiff_t step, T* out, int L, int r, double k, int64_t S);
// The whole line of L samples in double precision.
template <class T>
void FilterLine(const T* in, ptrdiff_t step, T* out, int L, int r);

}  // namespace mask_blur
}  // namespace VX_LAYER_NS
}  // namespace Dorvik
