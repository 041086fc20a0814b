// Rows of three-channel colour conversions, plain and SSE4.1: the 8-bit HLS
// pair (ImagePrimitives.h), whose SSE4.1 forms run the plain ones' float
// operations in the same order, so the two give the same bytes for every
// colour, and hand the last width % 16 pixels to the plain forms; and the
// fixed-point grey of three-channel pixels.
#pragma once

#include <cstdint>

#include "platform/ImagePrimitives.h"

namespace imageprims_colour {

// The inverse's constants, one definition for both forms.
inline constexpr float kUnit = 1.0f / 255.0f;
inline constexpr float kSixths = 6.0f / 255.0f;

void RGBToHLSRowPlain(const Ipp8u* src, Ipp8u* dst, int64_t width);
void HLSToRGBRowPlain(const Ipp8u* src, Ipp8u* dst, int64_t width);
// Only on a processor with SSE4.1 (HasSSE41).
void RGBToHLSRowSSE41(const Ipp8u* src, Ipp8u* dst, int64_t width);
void HLSToRGBRowSSE41(const Ipp8u* src, Ipp8u* dst, int64_t width);

// The grey of the whole 16-pixel steps of a row of three-channel pixels:
// (w0 s0 + w1 s1 + w2 s2 + 2^13) >> 14 clamped to 0 ... 255, each |w| <
// 2^15; the pixels done, the rest left to the caller.
int64_t GreyRowSSE41(const Ipp8u* src, Ipp8u* dst, int64_t width, const int weights[3]);

bool HasSSE41();

}  // namespace imageprims_colour
