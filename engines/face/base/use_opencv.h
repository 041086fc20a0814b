// The face engine's image layer: the image record and its geometry records,
// the record operations, packed-buffer quarter turns, the primitive wrappers
// and the portable grey conversion, rotation and canvas rule.
//
// The records are the utility library's (one image header for every
// engine), under the names the engine's code uses; so are the operations
// whose contract is the library's. Wrappers answer 0 when they ran and -1
// when an argument is refused.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engutil/image/ImagePrimitiveCalls.h"
#include "engutil/image/QvImage.h"
#include "engutil/draw/QvImageDraw.h"
#include "engutil/image/SmartBuffers.h"

namespace face {
inline namespace VX_FACE_NS {

using TqImage = engutil::QvImage;
using TqRect = engutil::QvRect;
using TqSize = engutil::QvSize;
using TqPoint = engutil::QvPoint;
using TqPoint2D32f = engutil::QvPoint2D32f;
using TqPoint2D64d = engutil::QvPoint2D64d;
using engutil::TqSmartPtr;
using SmartTqImagePtr = engutil::SmartQvImagePtr;

// The record's layout: width, height, depth, channels, row step, the roi's
// x, y, width, height, the pixels, the external flag.
static_assert(offsetof(TqImage, width) == 0 && offsetof(TqImage, height) == 4 && offsetof(TqImage, depth) == 8 &&
              offsetof(TqImage, channels) == 12 && offsetof(TqImage, rowStride) == 16);
static_assert(offsetof(TqImage, roi) == 20 && offsetof(TqRect, x) == 0 && offsetof(TqRect, y) == 4 &&
              offsetof(TqRect, width) == 8 && offsetof(TqRect, height) == 12);
static_assert(offsetof(TqImage, imageData) == 40 && offsetof(TqImage, externalData) == 48 && sizeof(TqImage) == 56);
static_assert(sizeof(TqSize) == 8 && sizeof(TqPoint) == 8 && sizeof(TqPoint2D32f) == 8 && sizeof(TqPoint2D64d) == 16);

// Rows padded to 4 bytes; the pixels 16-byte aligned. Null when the record
// or (TqCreateImage) the pixels cannot be had: callers test the pointer.
inline TqImage* TqCreateImageHeader(TqSize size, int depth, int channels) {
  return engutil::qvCreateImageHeader(size, depth, channels);
}
inline TqImage* TqCreateImage(TqSize size, int depth, int channels) {
  return engutil::qvCreateImage(size, depth, channels);
}
// Frees the pixels too unless they were attached; the pointer becomes null.
inline void TqReleaseImage(TqImage** image) { engutil::qvReleaseImage(image); }
// Frees the record only.
inline void TqReleaseImageHeader(TqImage** image) { engutil::qvReleaseImageHeader(image); }
// Attaches the caller's pixels: 1; 0, nothing changed, for a step below one
// packed row (or a null image).
inline int TqSetImageData(TqImage* image, unsigned char* data, int step) {
  return engutil::qvSetImageData(image, data, step) == 0 ? 1 : 0;
}
inline void TqSetImageROI(TqImage* image, TqRect rect) { engutil::qvSetImageROI(image, rect); }
inline TqRect TqGetImageROI(const TqImage* image) { return engutil::qvGetImageROI(image); }
inline void TqResetImageROI(TqImage* image) { engutil::qvResetImageROI(image); }
inline TqSize TqGetSize(const TqImage* image) { return engutil::qvGetSize(image); }

// The source region into the destination region; nothing when an image is
// null, the channel counts differ or the regions differ in size (or lie
// outside their images).
void TqCopy(const TqImage* src, TqImage* dst);

// A quarter turn clockwise (90) or counter-clockwise (270) of the packed
// picture in `buffer` (`step` bytes a row, `bytesPerPixel` bytes a pixel)
// into a new buffer with rows padded to 4 bytes, which `buffer` takes; the
// sizes and step become the turned picture's and the new pixels are
// returned. Null, nothing changed, for an empty buffer, sizes the buffer
// does not hold, a new size beyond 32 bits or memory not had.
unsigned char* tq_RotateImage90(TqSmartPtr<unsigned char>& buffer, int& width, int& height, int& step,
                                int bytesPerPixel);
unsigned char* tq_RotateImage270(TqSmartPtr<unsigned char>& buffer, int& width, int& height, int& step,
                                 int bytesPerPixel);

using engutil::ippiBGRToGray;
using engutil::ippiGetEnlargeRotateCenterInfo;
using engutil::ippiImageEqualization;
using engutil::ippiMirror;
using engutil::ippiMirrorI;
using engutil::ippiResize;
using engutil::ippiRotate;
using engutil::ippiRotateCenter;
using engutil::ippiWarpBilinearQuad;

// grey = (9798 red + 19236 green + 3736 blue + 16384) >> 15 over the
// source's width x height; -1 unless a 3-channel source and a 1-channel
// destination at least as large, both with pixels.
int BGRToGrayVx(const TqImage* src, TqImage* dst);
// Turns the one-channel source by `angle` degrees about the destination
// region's centre, shifted by (-shiftX, -shiftY), into the destination
// region, sampling bilinearly (a neighbour past the source's last column or
// row is the edge pixel); destination pixels whose point falls outside the
// source are left. -1 for null images, other channel counts or a
// destination region outside its image.
int RotateGrayImageVx(const TqImage* src, TqImage* dst, float angle, int shiftX, int shiftY);
// The canvas that holds a srcSize picture turned by `angle` radians about
// `centre`, and the shift that puts the centre in its middle.
void GetEnlargeRotateCenterInfoVx(TqSize srcSize, TqRect rect, float angle, TqPoint centre, TqSize& outSize,
                                  TqPoint& outShift);

// Bytes 0, 1, 2 of the packed colour; a null out is ignored.
inline void TqExtractColor(int colour, unsigned char* out) { engutil::qvExtractColor(colour, out); }
// Pixels x0 ... x1 of the row take the colour's `channels` bytes, clipped to
// the image (a row outside it is left alone): a range a caller got wrong
// would otherwise be written past the image's rows.
inline void TqFillRow(TqImage* image, int row, int x0, int x1, const unsigned char* colour) {
  engutil::qvFillRow(image, row, x0, x1, colour);
}
// A convex polygon, vertices in order, filled by the plain scan (the
// polygon's bottom line is not drawn), clipped to the image; the colour's
// low byte on one channel, its three bytes on three.
inline void TqFillConvexPoly(TqImage* image, const TqPoint* points, int count, int colour) {
  engutil::qvFillConvexPoly(image, points, count, colour);
}

// Writes the image as a PNG file: the path's extension becomes "png".
inline void tq_SaveImageByCocoa(const char* path, const TqImage* image) { engutil::qvSaveImage(path, image); }

}  // namespace VX_FACE_NS
}  // namespace face
