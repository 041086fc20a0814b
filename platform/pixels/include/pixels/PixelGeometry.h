// Quarter turns, mirroring, orientations and region copies over pixel
// views: the one implementation of each for every deliverable.
#pragma once

#include "pixels/PixelView.h"

namespace vxpx {

// Turns `src` by `quarters` × 90 degrees (1, 2 or 3) into `dst`,
// counter-clockwise with rows running downwards: source (x, y) goes to
// target (y, H - 1 - x) for 90, (W - 1 - x, H - 1 - y) for 180 and
// (W - 1 - y, x) for 270, W and H being the target's size. False unless the target is the source's size
// swapped (90, 270) or equal (180) with the same pixel size.
bool QuarterTurn(const PixelView& src, const PixelView& dst, int quarters);

// Mirrors `src` into `dst` (same size and pixel size): state 1 exchanges
// left and right, 2 top and bottom, 3 both. False for any other state.
// `dst` may be `src` itself.
bool MirrorPixels(const PixelView& src, const PixelView& dst, int state);

// Puts `src` upright by an image orientation code 1 to 8 (1 as stored,
// 2 mirrored left to right, 3 turned 180, 4 mirrored top to bottom,
// 5 transposed, 6 turned 90 clockwise, 7 transposed and turned 180, 8
// turned 90 counter-clockwise) into `dst`, which is `src`'s size swapped
// for 5 to 8. False for another code, a size that does not fit or differing
// pixel sizes; `dst` must not share memory with `src` unless the code is 1
// to 4.
bool OrientPixels(const PixelView& src, const PixelView& dst, int orientation);

// True when the rectangle lies inside a w × h image; negative positions or
// sizes never do. 64-bit sums, so no overflow.
bool RectInside(int64_t x, int64_t y, int64_t width, int64_t height, int64_t w, int64_t h);

// Copies `cols` × `rows` pixels from (sx, sy) of `src` to (dx, dy) of `dst`.
// The caller has clipped the rectangle to both; pixel sizes must match.
// Within one picture the region is read as it was before the copy.
void CopyPixels(const PixelView& src, int64_t sx, int64_t sy, const PixelView& dst, int64_t dx,
                int64_t dy, int64_t cols, int64_t rows);

// How an offset places one image over another along one axis: source pixel
// i + offset pairs with target pixel i. A positive offset starts at source
// min(offset, sourceSize - 1) (a start beyond the last pixel clamps to it),
// a negative one at target -offset; `count` pairs are covered, at most
// `limit`, never negative.
struct AxisOverlap {
  int64_t sourceStart = 0;
  int64_t targetStart = 0;
  int64_t count = 0;
};
AxisOverlap PlaceAxis(int64_t offset, int64_t sourceSize, int64_t targetSize, int64_t limit);

}  // namespace vxpx
