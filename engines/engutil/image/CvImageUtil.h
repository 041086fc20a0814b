// Small helpers over OpenCV's C image type: pasting, histogram equalisation,
// an edge-preserving mean, saving under a formatted name, resizing, a
// diagonal cross, grey and colour conversion, merging planes, and rectangle
// intersection and union. Samples are 8-bit; a pixel's channels are
// adjacent bytes. A form takes them with UTILITY_OPTIONS CV_IMAGES (they
// link OpenCV's imgproc; tq_cvSaveImage loads its codec library on first use).
#pragma once

#include <opencv2/core/core_c.h>
#include <opencv2/imgproc/imgproc_c.h>

#include "engutil/core/VariantSettings.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

// Copies `rect` of `src` so that its top-left lands at (x, y) of `dst`;
// pixels falling outside `dst` are skipped. A one-channel source fills every
// channel; otherwise the channel counts must match. Nothing happens for a
// null image or a destination with fewer channels than the source.
void tq_cvDrawOnto(IplImage* dst, const IplImage* src, CvRect rect, int x, int y);
void tq_cvDrawOnto(IplImage* dst, const IplImage* src, int x, int y);

// Histogram equalisation of each channel in place (one to three channels;
// a four-channel or null image is left as it is, and so is a channel whose
// samples are all 0).
void tq_EqualizeImage(IplImage* image);

// Each sample becomes the mean of the samples in its (2 radius + 1)^2 window
// (inside `rect`) within `tolerance` of it; visited in raster order and
// written at once.
void tq_SmoothImage(IplImage* image, CvRect rect, int radius, int tolerance);
void tq_SmoothImage(IplImage* image, int radius, int tolerance);

// Writes the image under the printf-formatted name (up to 255 characters);
// 1, or 0 when it cannot be written.
int tq_cvSaveImage(const IplImage* image, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Replaces *image by an 8-bit resize of it (linear interpolation).
void tq_ResizeImage(IplImage** image, int width, int height);

// The two diagonals of `rect`, 8-connected.
void tq_DrawCross(IplImage* image, CvRect rect, CvScalar color, int thickness);

// Copies channel 0 into channels 1 and 2: 0, or -1 unless the image has
// three channels.
int tq_ColorToMonoImage(IplImage* image);
// Replaces a one-channel *image by a three-channel grey one: 0, or -1 for a
// null address or an image already of three channels.
int tq_MonoToColorImage(IplImage** image);

// 1 when a and b overlap (out = the overlap), else 0 (out = 0, 0, 0, 0).
int cvIntersectRect(CvRect* out, CvRect a, CvRect b);
// out = the smallest rectangle holding both.
void cvUnionRect(CvRect* out, CvRect a, CvRect b);

// Interleaves three planes into a three-channel `dst` of that size, the
// third plane first: red, green, blue planes become a blue-green-red image.
void MergeRGBPlanertoIplImage(unsigned char* first, unsigned char* second, unsigned char* third, int width,
                              int height, int step, IplImage* dst);

// Prepares the shared text font.
class TqCvUtil {
 public:
  TqCvUtil();
  ~TqCvUtil() = default;
  static CvFont tq_cvfont1;
};

extern TqCvUtil myCvObj;

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
