// The 8-bit resize of versions 5 and 4, which differ only in how their
// algorithm numbers name the resampler's codes: equal sizes copy the rows;
// bilinear halves and doubles one-channel planes by the integer passes;
// everything else is one resampler call over the whole image.
#pragma once

#include <cstdint>

#include "photo/resizesmooth/ResamplerSizeConvert.h"

namespace photo {
inline namespace VX_PHOTO_NS {

// The resampler's code (1, 2, 4, 8, 16) that an algorithm number selects, or
// 0 where the engine has no such number.
using ResizeCodeOf = int32_t (*)(int32_t algorithm);

// Nothing happens for a code of 0 (the copy of equal sizes aside) or when a
// recorded width times `channels` is past its recorded step. False when a
// pass's slice failed.
bool ResizeWhole(ResamplerSizeConvert& sizes, const uint8_t* src, uint8_t* dst, int32_t algorithm, int32_t channels,
                 ResizeCodeOf codeOf);

}  // namespace VX_PHOTO_NS
}  // namespace photo
