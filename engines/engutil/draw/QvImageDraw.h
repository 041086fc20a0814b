// Drawing into images: one-pixel lines, circle outlines and discs,
// rectangles, convex polygons and thick lines, and the replace forms that
// change only the pixels holding one value (for maps whose values are
// labels).
//
// Coordinates are column and row of the whole image: the roi is never
// consulted and everything is clipped to the image. Nothing is reported;
// arguments that cannot be served leave the image unchanged.
//
// A colour is expanded into a four-byte pixel and its first `channels` bytes
// are written, byte c into channel c:
//   1 channel    bits 0-7
//   2 channels   0, 0
//   3, 4         bits 0-7, 8-15, 16-23, then 255
// so a four-channel image receives 255 in its fourth channel (bits 24-31 are
// never used), and 0xRRGGBB lands as blue, green, red. The rectangles keep
// the fourth channel instead, and serve 1, 3 and 4 channels only. Replace
// forms take the low byte (1 channel) or the three low bytes (3 channels) of
// each value and serve only those two channel counts.
//
// Points, lines, circles, polygons and thick lines draw only on images of
// depth 8 with at most four channels; rectangles write 8-bit samples
// whatever the depth. Polygon vertices must lie within -32768 ... 32767 and
// the columns of two neighbouring vertices differ by at most 16383 (the
// scan conversion works in 16.16 fixed point); a polygon or thick line
// outside these bounds, or a thick line whose squared length exceeds
// 2^31 - 1, draws nothing.
#pragma once

#include <cstdint>

#include "engutil/image/QvImage.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

// Both end points included.
void qvLine(QvImage* image, const QvPoint& start, const QvPoint& end, int32_t color);
// thickness > 0: the one-pixel outline (whatever the thickness); < 0: the
// disc of qvFillCircle; 0: nothing. An outline leaving the image sideways is
// drawn clamped into its edge column, leaving a short vertical mark there.
void qvCircle(QvImage* image, const QvPoint& center, int32_t radius, int32_t color,
              int32_t thickness);
void qvFillCircle(QvImage* image, const QvPoint& center, int32_t radius, int32_t color);
void qvReplaceCircle(QvImage* image, const QvPoint& center, int32_t radius, int32_t newValue,
                     int32_t oldValue);

void qvFillRectangle(QvImage* image, const QvRect& rect, int32_t color);
// thickness <= 0: as qvFillRectangle; > 0: a border of that many pixels
// inside the rectangle (a thickness beyond its size reaches past the
// opposite side).
void qvRectangle(QvImage* image, const QvRect& rect, int32_t color, int32_t thickness);

// Bytes 0, 1, 2 of the packed colour into out[0 ... 2]; a null out is
// ignored.
void qvExtractColor(int colour, unsigned char* out);
// Row y of an 8-bit image with its columns x0 ... x1 clipped to the image;
// false when nothing of it lies inside.
bool qvClipRow(const QvImage* image, int y, int& x0, int& x1, unsigned char*& row);
// Every pixel x0 ... x1 (inclusive) of row y takes the `channels` bytes of
// colour. Columns are clipped to the image and a row outside it is left
// alone, so no write leaves the image.
void qvFillRow(QvImage* image, int y, int x0, int x1, const unsigned char* colour);

// The vertices in boundary order, either direction. Runs of neighbouring
// rows always touch at least at a corner: the gap between two runs is split
// between their rows. Engines whose settings ask for the plain polygon scan
// (VariantSettings.h) get the rows between the two edge chains only: no
// joins, nothing for a polygon on one row, and the bottom vertex's row only
// where the image cuts the polygon above it.
void qvFillConvexPoly(QvImage* image, const QvPoint* points, int32_t count, int32_t color);
void qvReplaceConvexPoly(QvImage* image, const QvPoint* points, int32_t count, int32_t newValue,
                         int32_t oldValue);
// The quadrilateral reaching `thickness` pixels either side of the segment,
// then for thickness >= 1 discs of that radius about the ends whose cap is
// not switched off. Thickness 0 gives an 8-connected one-pixel line (with
// the plain polygon scan: the bare band by its rule, no caps; a horizontal
// one draws nothing); a zero-length line gives only the disc about the
// start; a negative thickness draws nothing.
void qvThickLine(QvImage* image, const QvPoint& start, const QvPoint& end, int32_t thickness,
                 int32_t color, bool noStartCap, bool noEndCap);
// Always with both replace-form caps; with the plain polygon scan nothing
// for a thickness of 0 or less.
void qvReplaceThickLine(QvImage* image, const QvPoint& start, const QvPoint& end,
                        int32_t thickness, int32_t newValue, int32_t oldValue);

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
