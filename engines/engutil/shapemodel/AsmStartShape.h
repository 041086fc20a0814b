// The start shape of the active shape model search: the model's mean shape
// placed on a face detector's rectangle.
//
// Frame: the centred frame of the search, origin at the image centre, x to
// the right, y up. A box matrix is 2 x 2, row 0 the top-left corner (x0, y0)
// and row 1 the bottom-right corner (x1, y1), so y1 < y0 for a box of
// positive height. Points at exactly (0, 0) are not used and never move.
#pragma once

#include "engutil/shapemodel/AsmRecords.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

// Detector boxes wider than this, once adjusted, count as wide faces.
constexpr double kWideFaceWidth = 130;

// Moves the 68 points of `shape` (the mean shape on input) so that rows 2
// and 12 of `refShape` land on the left and right sides of the adjusted
// detector box at its vertical middle. `rect` is in image pixels (y down) of
// an image whose width and height only are read. `wideFace` becomes true
// when the adjusted box is wider than kWideFaceWidth and is left as it was
// otherwise. A null image or shape, or a reference shape without rows 2 and
// 12, changes nothing.
void GetStartShapeFromGlobalDet(QvPoint2D32f* shape, const QvImage* img, const TqMat* refShape, QvRect rect,
                                bool& wideFace);

// Shrinks the box to 80 % of its width and height about its horizontal
// centre and moves its centre down by 15 % of its height. A matrix that is
// not 2 x 2 is left as it is.
void AdjustViolaJonesShape(TqMat* box);

// Carries the 68 points by the similarity that maps rows 2 and 12 of
// `refShape` onto the left and right sides of `box` at its vertical middle.
// Reference points that coincide give the all-zero similarity, which sends
// every used point to (0, 0). Nothing when the matrices do not fit.
void AlignToViolaJones(QvPoint2D32f* shape, const TqMat* refShape, const TqMat* box);

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
