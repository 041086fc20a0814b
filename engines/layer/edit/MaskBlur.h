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

// The rounded quotient of an 8-bit window sum in integers: for the window
// D = 2r + 1 of at most 255 samples, floor((S + (D - 1) / 2) / D) as
// ((S + half) * m) >> shift, with m below 2^16 and exact for every sum S of
// D 8-bit samples (checked when it is made). D being odd, S / D is never
// half-way between two integers, and this is the integer trunc(S * k + 0.5)
// gives in double (k = 1 / D), its rounding errors being far below 1 / 2D.
struct RoundingDivider {
  uint32_t m = 0;
  uint32_t half = 0;
  int shift = 0;
};

// False when D is over 255 or no such m exists (the double form is used).
bool MakeRoundingDivider(int r, RoundingDivider& divider);

inline uint32_t RoundedQuotient(const RoundingDivider& d, uint32_t S) { return ((S + d.half) * d.m) >> d.shift; }

}  // namespace mask_blur
}  // namespace VX_LAYER_NS
}  // namespace Dorvik
