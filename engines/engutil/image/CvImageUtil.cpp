/*
 * Pixel helpers over IplImage that walk rows by widthStep and take a sample as one byte, next to
 * thin calls into OpenCV's C functions. Drawing, equalising, smoothing and the mono and colour
 * conversions find their pixels through IplPixel, which neither checks bounds nor looks at the
 * image's roi, so limits are its callers' business. The functions that take an IplImage** build a
 * new image, release the old one and store the new pointer, so other copies of the old pointer
 * become invalid.
 */
#include "engutil/image/CvImageUtil.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <opencv2/core/mat.hpp>

namespace engutil {
inline namespace VX_ENGUTIL_NS {

CvFont TqCvUtil::tq_cvfont1;
// Constructing this object during static initialisation is what fills the font. A static
// initialiser in another source file may run earlier and find the font still zeroed.
TqCvUtil myCvObj;

TqCvUtil::TqCvUtil() { cvInitFont(&tq_cvfont1, 0, 0.8, 0.6, 0, 2, 8); }

namespace {

// The casts to ptrdiff_t come before the products, so the offset of a large image is not computed
// in int. With widthStep 640 and 3 channels, (5, 2) is at 1280 + 15 = 1295.
uint8_t* IplPixel(IplImage* image, int x, int y) {
  return reinterpret_cast<uint8_t*>(image->imageData) + ptrdiff_t(image->widthStep) * y +
         ptrdiff_t(x) * image->nChannels;
}
const uint8_t* IplPixel(const IplImage* image, int x, int y) {
  return reinterpret_cast<const uint8_t*>(image->imageData) + ptrdiff_t(image->widthStep) * y +
         ptrdiff_t(x) * image->nChannels;
}

}  // namespace

// The bounds tests below are on destination coordinates; `rect` is taken to lie inside `src`.
void tq_cvDrawOnto(IplImage* dst, const IplImage* src, CvRect rect, int x, int y) {
  if (!dst || !src || dst->nChannels < src->nChannels) return;
  const int sc = src->nChannels;
  const int dc = dst->nChannels;
  if (sc != 1 && sc != dc) return;
  for (int sy = rect.y; sy < rect.y + rect.height; ++sy) {
    // With rect.y = 10 and y = -3, source row 10 maps to -3 and is skipped, and row 13 is the
    // first one drawn, at 0.
    const int dy = y + sy - rect.y;
    if (dy < 0 || dy >= dst->height) continue;
    for (int sx = rect.x; sx < rect.x + rect.width; ++sx) {
      const int dx = x + sx - rect.x;
      if (dx < 0 || dx >= dst->width) continue;
      const uint8_t* s = IplPixel(src, sx, sy);
      uint8_t* d = IplPixel(dst, dx, dy);
      for (int c = 0; c < dc; ++c) d[c] = sc == 1 ? s[0] : s[c];
    }
  }
}

void tq_cvDrawOnto(IplImage* dst, const IplImage* src, int x, int y) {
  // Needed before the source's size is read; a null `dst` is left to the form called below.
  if (!src) return;
  tq_cvDrawOnto(dst, src, cvRect(0, 0, src->width, src->height), x, y);
}

void tq_EqualizeImage(IplImage* image) {
  // The tables hold three channels.
  if (!image || image->nChannels < 1 || image->nChannels > 3) return;
  const int channels = image->nChannels;
  int64_t histogram[3][256] = {};
  for (int y = 0; y < image->height; ++y) {
    const uint8_t* row = IplPixel(image, 0, y);
    // x counts samples, not pixels, so x % channels is the channel; padding at the row's end is
    // not counted.
    for (int x = 0; x < image->width * channels; ++x) ++histogram[x % channels][row[x]];
  }
  uint8_t table[3][256];
  bool keep[3] = {};
  for (int c = 0; c < channels; ++c) {
    int64_t cumulative[256];
    int64_t sum = 0;
    for (int v = 0; v < 256; ++v) cumulative[v] = sum += histogram[c][v];
    // The samples above 0. Leaving the zeros out keeps 0 at 0 and sends the brightest value
    // present to 255: with 100 samples, 20 of them 0 and 60 at or below v, v becomes (60 - 20) *
    // 255 / 80 = 127.
    const int64_t divisor = cumulative[255] - cumulative[0];
    // A channel of zeros only has nothing to spread.
    keep[c] = divisor == 0;
    // A kept channel skips this loop, which avoids dividing by zero and leaves its table unset;
    // the second pass must therefore test keep before it reads the table.
    for (int v = 0; v < 256 && !keep[c]; ++v) table[c][v] = uint8_t((cumulative[v] - cumulative[0]) * 255 / divisor);
  }
  for (int y = 0; y < image->height; ++y) {
    uint8_t* row = IplPixel(image, 0, y);
    for (int x = 0; x < image->width * channels; ++x) {
      const int c = x % channels;
      if (!keep[c]) row[x] = table[c][row[x]];
    }
  }
}

void tq_SmoothImage(IplImage* image, CvRect rect, int radius, int tolerance) {
  if (!image || rect.height <= 0) return;
  const int channels = image->nChannels;
  for (int y = rect.y; y < rect.y + rect.height; ++y) {
    for (int x = rect.x; x < rect.x + rect.width; ++x) {
      for (int c = 0; c < channels; ++c) {
        // Read before the window is summed, as the result overwrites this sample. Neighbours above
        // and to the left already hold smoothed values.
        const int p = IplPixel(image, x, y)[c];
        int sum = 0;
        int count = 0;
        for (int ny = std::max(y - radius, rect.y); ny <= std::min(y + radius, rect.y + rect.height - 1); ++ny) {
          for (int nx = std::max(x - radius, rect.x); nx <= std::min(x + radius, rect.x + rect.width - 1); ++nx) {
            const int q = IplPixel(image, nx, ny)[c];
            // With p = 100 and tolerance 10, samples 95, 100 and 120 give (95 + 100) / 2 = 97. For
            // a radius and tolerance of 0 or more the sample itself counts; otherwise count stays
            // 0 and 0 is written.
            if (q - p >= -tolerance && q - p <= tolerance) {
              sum += q;
              ++count;
            }
          }
        }
        IplPixel(image, x, y)[c] = uint8_t(std::clamp(count ? sum / count : 0, 0, 255));
      }
    }
  }
}

void tq_SmoothImage(IplImage* image, int radius, int tolerance) {
  if (!image) return;
  tq_SmoothImage(image, cvRect(0, 0, image->width, image->height), radius, tolerance);
}

namespace {

// OpenCV's image writer, from its codec library loaded on the first save.
// Pictures are written only as debugging aids, and the codec library brings
// in over a hundred other libraries (about 38 MB of the process's resident
// memory and 160 MB of its address space once loaded), so an engine does not
// link it. Without it a save answers 0.
using ImageWriter = bool (*)(const cv::String&, const cv::_InputArray&, const std::vector<int>&);

// The static is initialised once, even with several threads, and a failed load is remembered too,
// so later saves do not try again. The library is never closed, which keeps the pointer valid. The
// mangled name must match ImageWriter's signature, because the cast cannot be checked.
ImageWriter LoadImageWriter() {
  static const ImageWriter writer = [] {
    void* lib = dlopen(VX_IMGCODECS_SONAME, RTLD_NOW | RTLD_LOCAL);
    // cv::imwrite(const String&, InputArray, const std::vector<int>&)
    return lib ? reinterpret_cast<ImageWriter>(dlsym(
                     lib, "_ZN2cv7imwriteERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEERKNS_11_"
                          "InputArrayERKSt6vectorIiSaIiEE"))
               : nullptr;
  }();
  return writer;
}

}  // namespace

int tq_cvSaveImage(const IplImage* image, const char* format, ...) {
  if (!image || !format) return 0;
  char name[256];
  va_list args;
  va_start(args, format);
  vsnprintf(name, sizeof name, format, args);
  va_end(args);
  const ImageWriter write = LoadImageWriter();
  if (!write) return 0;
  // OpenCV reports failures such as an unknown file extension by throwing; the catch turns them
  // into the same 0 as a false result.
  try {
    return write(name, cv::cvarrToMat(image), std::vector<int>()) ? 1 : 0;
  } catch (const cv::Exception&) {
    return 0;
  }
}

void tq_ResizeImage(IplImage** image, int width, int height) {
  // A null image has no channel count to give the new one: it would be read
  // through a null pointer.
  if (!image || !*image) return;
  IplImage* resized = cvCreateImage(cvSize(width, height), IPL_DEPTH_8U, (*image)->nChannels);
  // The 1 is linear interpolation. The old image is the source here, so it can be released only
  // afterwards.
  cvResize(*image, resized, 1);
  cvReleaseImage(image);
  *image = resized;
}

void tq_DrawCross(IplImage* image, CvRect rect, CvScalar color, int thickness) {
  cvLine(image, cvPoint(rect.x, rect.y), cvPoint(rect.x + rect.width, rect.y + rect.height), color, thickness, 8, 0);
  cvLine(image, cvPoint(rect.x, rect.y + rect.height), cvPoint(rect.x + rect.width, rect.y), color, thickness, 8, 0);
}

int tq_ColorToMonoImage(IplImage* image) {
  if (!image || image->nChannels != 3) return -1;
  for (int y = 0; y < image->height; ++y) {
    for (int x = 0; x < image->width; ++x) {
      uint8_t* p = IplPixel(image, x, y);
      p[1] = p[2] = p[0];
    }
  }
  return 0;
}

// Only channel 0 is read. On success the caller's pointer names the new image and the old one is
// gone; on -1 nothing has changed.
int tq_MonoToColorImage(IplImage** image) {
  // A null image would be read through a null pointer: refused as a null
  // address is.
  if (!image || !*image || (*image)->nChannels == 3) return -1;
  IplImage* grey = *image;
  IplImage* colour = cvCreateImage(cvSize(grey->width, grey->height), IPL_DEPTH_8U, 3);
  for (int y = 0; y < grey->height; ++y) {
    for (int x = 0; x < grey->width; ++x) {
      const uint8_t v = IplPixel(static_cast<const IplImage*>(grey), x, y)[0];
      uint8_t* p = IplPixel(colour, x, y);
      p[0] = p[1] = p[2] = v;
    }
  }
  cvReleaseImage(image);
  *image = colour;
  return 0;
}

int cvIntersectRect(CvRect* out, CvRect a, CvRect b) {
  const int left = std::max(a.x, b.x);
  const int right = std::min(a.x + a.width, b.x + b.width);
  const int top = std::max(a.y, b.y);
  const int bottom = std::min(a.y + a.height, b.y + b.height);
  // The right and bottom edges are exclusive, so rectangles that only touch do not overlap: x 0
  // with width 10 against x 10 gives left = right = 10.
  const bool overlap = left < right && top < bottom;
  if (out) *out = overlap ? cvRect(left, top, right - left, bottom - top) : cvRect(0, 0, 0, 0);
  return overlap ? 1 : 0;
}

// Empty rectangles still count by their position: {0, 0, 0, 0} with {10, 10, 5, 5} gives {0, 0,
// 15, 15}.
void cvUnionRect(CvRect* out, CvRect a, CvRect b) {
  if (!out) return;
  const int x = std::min(a.x, b.x);
  const int y = std::min(a.y, b.y);
  *out = cvRect(x, y, std::max(a.x + a.width, b.x + b.width) - x, std::max(a.y + a.height, b.y + b.height) - y);
}

void MergeRGBPlanertoIplImage(unsigned char* first, unsigned char* second, unsigned char* third, int width,
                              int height, int step, IplImage* dst) {
  if (!dst || dst->width != width || dst->height != height || dst->nChannels != 3) return;
  IplImage* planes[3];
  unsigned char* data[3] = {third, second, first};
  for (int i = 0; i < 3; ++i) {
    // Headers only: they point at the caller's planes without copying, so releasing them below
    // leaves the pixel data alone. One step serves all three planes.
    planes[i] = cvCreateImageHeader(cvSize(width, height), IPL_DEPTH_8U, 1);
    cvSetData(planes[i], data[i], step);
  }
  cvMerge(planes[0], planes[1], planes[2], nullptr, dst);
  for (IplImage*& plane : planes) cvReleaseImageHeader(&plane);
}

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
