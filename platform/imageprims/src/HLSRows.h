// One row of the 8-bit HLS pair (ImagePrimitives.h), plain and SSE4.1. The
// SSE4.1 forms run the plain ones' float operations in the same order, so
// the two give the same bytes for every colour; they hand the last
// width % 16 pixels to the plain forms.
#pragma once

#include <cstdint>

#include "ImagePrimitives.h"

namespace imageprims_hls {

// The inverse's constants, one definition for both forms.
inline constexpr float kUnit = 1.0f / 255.0f;
inline constexpr float kSixths = 6.0f / 255.0f;

void RGBToHLSRowPlain(const Ipp8u* src, Ipp8u* dst, int64_t width);
void HLSToRGBRowPlain(const Ipp8u* src, Ipp8u* dst, int64_t width);
// Only on a processor with SSE4.1 (HasSSE41).
void RGBToHLSRowSSE41(const Ipp8u* src, Ipp8u* dst, int64_t width);
void HLSToRGBRowSSE41(const Ipp8u* src, Ipp8u* dst, int64_t width);

bool HasSSE41();

}  // namespace imageprims_hls
