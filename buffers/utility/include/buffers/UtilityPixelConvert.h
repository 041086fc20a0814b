// Pixel layout conversions over raw memory.
#pragma once

#include "buffers/UtilityPixelView.h"
#include "pixels/PixelConvert.h"

namespace vxbu {

// Converts every pixel of `src` into `dst` (same width and height) between
// any two of the layouts. Channels widen as v × 256 and narrow to their high
// byte; a 2-byte grey holds 1-byte grey × 16. A grey source becomes the
// alpha of a target that has one (0, 0, 0, grey), else grey in all three
// colours; a colour source gives a grey target its first channel (blue). A
// target alpha with no source alpha is opaque; equal layouts copy. False,
// writing nothing, for another pixel size or differing dimensions.
// (The shared pixel set's conversion under the buffers' rules.)
using vxpx::ConvertPixels;

// Exchanges the first and third channel of every pixel in place: bytes 0
// and 2 of 3- and 4-byte pixels, 16-bit channels 0 and 2 of 6- and 8-byte
// ones. False for grey layouts.
bool SwapRedBlue(const PixelView& view);

// Planar storage: plane c holds channel c of every pixel in row order, one
// or two bytes per sample (3 or 6 bytes per pixel: three planes, 4 or 8:
// four). False for grey layouts.
bool SplitPlanes(const PixelView& src, uint8_t* const* planes);
bool JoinPlanes(uint8_t* const* planes, const PixelView& dst);

}  // namespace vxbu
