// The engines' image header, its geometry records and the plain operations
// on them: creating and releasing images, attaching caller pixels, regions of
// interest and the rectangle helpers.
//
// Sample c of pixel (x, y) lies at imageData + y * rowStride +
// (x * channels + c) * depth / 8. Region arithmetic (QvROIInfo and the fill)
// steps x by `channels` bytes, so it is exact for 8-bit images, the only ones
// it serves. Images the library allocates have rows padded to a multiple of
// 16 bytes and a 16-byte aligned, uncleared buffer of rowStride * height
// bytes; pixels attached with qvSetImageData stay the caller's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "engutil/core/VariantSettings.h"

namespace vximageio {
struct Image;
}

namespace engutil {
inline namespace VX_ENGUTIL_NS {

struct QvSize {
  int32_t width;
  int32_t height;
};

struct QvPoint {
  int32_t x;
  int32_t y;
};

struct QvPoint2D32f {
  float x;
  float y;
};

struct QvPoint2D64d {
  double x;
  double y;
};

// Covers columns x to x + width - 1 and rows y to y + height - 1.
struct QvRect {
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
};

struct QvImage {
  int32_t width;
  int32_t height;
  int32_t depth;     // bits per sample: 8, 16 or 32 (float)
  int32_t channels;  // interleaved samples per pixel
  int32_t rowStride; // bytes
  QvRect roi;
  unsigned char* imageData;
  bool externalData;  // the pixels belong to whoever attached them
};

// A region that travels without its image: `data` is null when the region is
// unusable; the other fields are filled either way.
struct QvROIInfo {
  unsigned char* data;
  int32_t rowStride;
  int32_t channels;
  int32_t width;
  int32_t height;
};

// The row stride and buffer size of a width x height image, in 64-bit
// arithmetic. False when the depth is not 8, 16 or 32, a dimension or the
// channel count is negative, or the stride does not fit the header's 32-bit
// field (the buffer size then could not be formed either).
bool ImageLayout(QvSize size, int depth, int channels, int32_t* rowStride, size_t* byteSize);

QvImage* qvCreateImageHeader(const QvSize& size, int depth, int channels);
QvImage* qvCreateImage(const QvSize& size, int depth, int channels);
// 0 when attached; 1, changing nothing, for a null image or a stride below
// one row of samples.
int qvSetImageData(QvImage* image, unsigned char* data, int rowStride);
void qvReleaseImageHeader(QvImage** image);
void qvReleaseImage(QvImage** image);

QvSize qvGetSize(const QvImage* image);
void qvSetImageROI(QvImage* image, QvRect rect);
// The rectangle clamped to the image; stored when the image is not null.
QvRect qvSafelySetImageROI(QvImage* image, QvRect rect);
QvRect qvGetImageROI(const QvImage* image);
void qvResetImageROI(QvImage* image);
QvROIInfo qvGetROIInfo(const QvImage* image);
// The rectangle is not clamped: a rectangle outside the image gives a data
// pointer outside it.
QvROIInfo qvGetROIInfo(const QvImage* image, const QvRect& rect);
// Writes `value` into channel `channel` of every pixel of the roi that lies
// inside the image. A channel outside 0 ... channels - 1 writes nothing.
void qvFillValueToChannel(QvImage* image, unsigned char value, int channel);

// Margins are left, top, right, bottom. The qvEnlargeROI forms keep the
// result inside an image of `bounds`: with `keepSize` the enlarged size is
// kept and the rectangle pushed back inside (reduced to the image when
// larger), without it the rectangle is clipped. Float ratios give margins
// truncated toward zero; four float factors give margins rounded to nearest,
// halves to even.
QvRect qvEnlargeROI(const QvRect& rect, const QvSize& bounds, int left, int top, int right,
                    int bottom, bool keepSize);
QvRect qvEnlargeROI(const QvRect& rect, const QvSize& bounds, float ratio, bool keepSize);
QvRect qvEnlargeROI(const QvRect& rect, const QvSize& bounds, float left, float top, float right,
                    float bottom, bool keepSize);
QvRect qvEnlargeRect(const QvRect& rect, int left, int top, int right, int bottom);
QvRect qvEnlargeRect(const QvRect& rect, float ratio);
QvRect qvEnlargeRect(const QvRect& rect, float left, float top, float right, float bottom);
// Nothing is clamped: margins larger than the rectangle give a negative size.
QvRect qvShrinkRect(const QvRect& rect, int left, int top, int right, int bottom);
QvRect qvShrinkRect(const QvRect& rect, float ratio);

// Quarter turns, dumps and loading. The turns replace the 8-bit image behind
// the pointer by a turned copy (90: clockwise as displayed, 270: counter-
// clockwise; the roi is ignored) and release the old one; an image that is
// not 8-bit or whose copy cannot be made stays as it was.
void qvRotateImage90(QvImage** image);
void qvRotateImage180(QvImage** image);
void qvRotateImage270(QvImage** image);
// The same turns (1 quarter turn clockwise, 2 a half turn, 3 counter-
// clockwise) for images made and released by another pair, an engine's own:
// the turned image comes from `create` and the old one goes to `release`.
using QvImageCreate = QvImage* (*)(const QvSize& size, int depth, int channels);
using QvImageRelease = void (*)(QvImage** image);
void qvRotateImageWith(QvImage** image, int quarterTurns, QvImageCreate create, QvImageRelease release);

// The platform's decoded image.
using CGImageRef = std::shared_ptr<const vximageio::Image>;

// A raw dump (".qvr": width, height, channels and the marker 1 as 32-bit
// little-endian integers, then the unpadded rows) when the file name ends
// in exactly ".qvr", else a PNG file at the path with its extension made
// "png" (kept when "png" or "PNG"). Only 8-bit images of 1, 3 or 4 channels
// with pixels are written. Engines whose settings turn raw dumps off
// (VariantSettings.h) write ".qvr" names as PNG files too.
void qvSaveImage(const char* path, const QvImage* image);
// The path formed from a printf format; nothing is written when it is
// longer than 255 characters.
void qvSaveImage(const QvImage* image, const char* format, ...) __attribute__((format(printf, 2, 3)));
// A PNG file under exactly the path given, whatever its extension (the
// images qvSaveImage writes otherwise).
void qvSaveImageAsPngAt(const char* path, const QvImage* image);
void SaveCGImageAsPNG(const CGImageRef& image, const char* path);
// A raw dump whatever the extension and the channel count: 1 when written,
// 0 for a null image, one without pixels or not 8-bit, or a file that
// cannot be written.
int qvSaveImageToRawData(const char* path, const QvImage* image);
// A new image, or null when the file is not a whole dump of 1, 3 or 4
// channels.
QvImage* qvLoadImageFromRawData(const char* path);
// 1 and the width and height of a dump; 0, the size untouched, when fewer
// than 8 bytes can be read.
int qvLoadImageSizeFromRawData(const char* path, QvSize& size);
// The first image of the file, or null.
void LoadCGImage(const char* path, CGImageRef& image);
// A new image decoded from the file: mode 0 grey, 3 blue-green-red, and
// blue-green-red-alpha (colours premultiplied) for 4 and every other mode.
QvImage* qvLoadImageByCGImage(const char* path, int mode);
// Text drawing is not available on this platform: these change nothing.
void qvPutText(QvImage* image, QvPoint position, int fontFace, int thickness, const char* format, ...);
void qvPutText(QvImage* image, QvPoint position, const char* format, ...);
void qvPutText(QvImage* image, const char* text, QvPoint position, int fontFace, int thickness);

// Owns one image and releases it as qvReleaseImage does. release() gives the
// image up (the owner then holds null and releases nothing).
class QvImagePtr {
 public:
  explicit QvImagePtr(QvImage* image = nullptr) : m_pImage(image) {}
  ~QvImagePtr() { qvReleaseImage(&m_pImage); }
  QvImagePtr(const QvImagePtr&) = delete;
  QvImagePtr& operator=(const QvImagePtr&) = delete;
  QvImagePtr(QvImagePtr&& other) noexcept : m_pImage(other.release()) {}
  QvImagePtr& operator=(QvImagePtr&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }

  QvImage* get() const { return m_pImage; }
  QvImage* operator->() const { return m_pImage; }
  explicit operator bool() const { return m_pImage != nullptr; }
  QvImage* release() {
    QvImage* image = m_pImage;
    m_pImage = nullptr;
    return image;
  }
  void reset(QvImage* image = nullptr) {
    if (image == m_pImage) return;
    qvReleaseImage(&m_pImage);
    m_pImage = image;
  }

 private:
  QvImage* m_pImage;
};

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
