// Blending one colour or one picture into a picture of 4- or 8-byte pixels.
#pragma once

#include "buffers/UtilityPixelView.h"

namespace vxbu {

// Picture orientations 1 to 8 as image metadata numbers them. A position
// (x, y) drawn into a W × H target lands at
//   1 (x, y)      2 (W-x, y)    3 (W-x, H-y)  4 (x, H-y)
//   5 (y, x)      6 (y, H-x)    7 (W-y, H-x)  8 (W-y, x)
// (W - x, not W - 1 - x: mirrored positions land one pixel further along,
// which callers rely on); any other code leaves the position as it is.
void MapOrientation(int64_t& x, int64_t& y, int64_t W, int64_t H, int code);

// One pixel of `srcBpp` bytes as a packed colour in the target's format:
// the low 32 bits hold B G R A bytes for a 4-byte target, four 16-bit lanes
// B G R A for an 8-byte target. 8-bit channels widen as v × 256, 16-bit ones
// narrow to their high byte; other pairs give 0.
uint64_t PackColour(const uint8_t* pixel, int targetBpp, int srcBpp);

// Blends `colour` into one target pixel at `opacity` (clamped to 0..1):
// the effective alpha a is the colour's alpha scaled by the opacity, each
// colour channel becomes (t × (max - a) + c × a) >> bits (a shift, so a full
// blend of white on white gives 254), and the alpha becomes a unless it was
// opaque. A colour of alpha 0 changes nothing; other pixel sizes neither.
void BlendPixel(uint8_t* pixel, uint64_t colour, double opacity, int bpp);

// Blends `colour` into every target pixel that the rectangle (x, y, w, h)
// maps to under `code`; positions outside the target are skipped.
void BlendRect(const PixelView& target, int64_t x, int64_t y, int64_t w, int64_t h,
               uint64_t colour, double opacity, int code);

// Draws every pixel of `src` (converted with PackColour) at (x + j, y + i)
// under `code` into `target`, blending at `opacity`.
void ComposePicture(const PixelView& target, const PixelView& src, int64_t x, int64_t y,
                    double opacity, int code);

}  // namespace vxbu
