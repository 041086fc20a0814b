// Where a mask has content, and the axis-aligned box of four corner points.
#pragma once

#include "engutil/image/QvImage.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

// The smallest rectangle holding every non-zero byte of a one-channel 8-bit
// mask (its roi not consulted), in mask coordinates; {0, 0, 0, 0} when there
// is none, or for a null mask, one without pixels or one without columns or
// rows. Rows are read whole only until the top and bottom rows with content
// are found; the rows between are read only outside the bounds found so far.
QvRect GetMaskBoundingRect(const QvImage* mask);
// The same counting only the pixels of `search` clamped to the mask.
QvRect GetMaskBoundingRect(const QvImage* mask, const QvRect& search);
// The integer rectangle covering four corners in any order: floors of the
// smallest coordinates, ceilings of the largest.
QvRect QuadPointsToBoundRect(const QvPoint2D32f points[4]);

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
