// Images whose pixels come from the engine's g_memory_manager (rows padded
// to 4 bytes), in a namespace of their own: quarter turns, PNG debug dumps,
// loading files with three EXIF values, the bounding box of non-zero
// pixels, and copies, resizes and rotation planning over the image
// primitives. A form takes them with UTILITY_OPTIONS MANAGED_IMAGES.
//
// An image is released by the pair that made it: the library's own turns,
// loaders and QvImagePtr (image/QvImage.h) create and release with the
// library's pair and are never given an image made here. The two pairs
// share one signature, so callers name these managed::qvCreateImage and
// managed::qvReleaseImage.
#pragma once

#include <opencv2/core/types_c.h>

#include <cstdint>

#include "engutil/image/QvImage.h"
#include "engutil/core/VariantSettings.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {
namespace managed {

struct ImageMetadata {
  char reserved[260];
  float exposureTime;  // seconds
  float fNumber;
  int32_t iso;
};

// Depth 8, 16 or 32; the stride is the row's bytes rounded up to a multiple
// of 4 and the pixels are not initialised. Null for another depth, a
// negative size or channel count, or a stride or size past the header's
// 32-bit stride and 64 bits; std::bad_alloc when the pixels cannot be had.
QvImage* qvCreateImage(const QvSize& size, int depth, int channels);
// Frees the pixels unless they are the caller's, deletes the header and
// sets *image to null.
void qvReleaseImage(QvImage** image);

// 8-bit images only, every channel, the whole image.
void qvRotateImage90(QvImage** image);   // clockwise
void tq_RotateImage180(QvImage** image);
void qvRotateImage270(QvImage** image);  // counter-clockwise

// True when the PNG was written.
bool SaveCGImageAsPNG(const CGImageRef& image, const char* path);
// An 8-bit image of 1, 3 or 4 channels as a PNG without alpha. The name
// gets ".png" without a dot; otherwise what follows the last dot of the
// whole path becomes "png" unless it is "png" or "PNG".
void qvSaveImage(const char* path, const QvImage* image);
// The path from a printf format (up to 255 characters).
void qvSaveImage(const QvImage* image, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The file's name as qvSaveImage writes it.
std::string PngDumpName(const std::string& path);

// The first image of the file (null when none decodes), and when `metadata`
// is given its exposure time, f-number and ISO (0 when absent).
void LoadCGImage(const char* path, CGImageRef& image, ImageMetadata* metadata);
// The pixel size from the file; 1 (0, 0 when nothing decodes).
int LoadCGImageSize(const char* path, int& width, int& height);
// A new 8-bit image: blue, green, red and an unwritten fourth channel when
// `colour` is non-zero, else grey; null when the file does not decode.
QvImage* qvLoadImageByCGImage(const char* path, int colour, ImageMetadata* metadata);

// The bounding box of the non-zero bytes inside the region of interest of
// an 8-bit one-channel image, in image coordinates; 0, 0, 0, 0 when none.
QvRect FindImageROI(const QvImage* image, int unused);

// The source region into the destination at its region's origin: 0, or -1
// for a null image, differing depths or channels, or a destination too
// small for the block (nothing written). Other depths copy nothing.
int ippiCopy(const QvImage* src, QvImage* dst);
// The source region onto the destination region: 0, or -1 for a null image,
// differing depths or channels, or a resize that fails inside (a region it
// cannot map, no pixels). Four channels leave the fourth unwritten.
// The work buffer comes from g_memory_manager, unless kManagedResizeSystemBuffer
// takes it from the system, and then 16-bit images of four channels only are
// resized (others answer 0 unwritten).
int ippiResize(const QvImage* src, QvImage* dst, int interpolation);
// The canvas size and shifts that hold `rect` rotated by `angle` degrees
// about (xCenter, yCenter), centred. Returns 0.
int ippiGetEnlargeRotateCenterInfo(CvSize& size, double& xShift, double& yShift, CvRect rect, float angle,
                                   float xCenter, float yCenter);

}  // namespace managed
}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
