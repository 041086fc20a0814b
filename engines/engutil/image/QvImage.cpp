/*
 * Creates and releases image headers and their pixels, and does the arithmetic on their regions.
 * ImageLayout decides which sizes are allowed and how long a row is; both creation functions go
 * through it before NewHeader fills the fields. The externalData flag set when pixels are attached
 * later tells qvReleaseImage whether to free them. The ratio and factor forms of the rectangle
 * helpers turn their arguments into integer margins and hand these to the integer forms.
 */
#include "engutil/image/QvImage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "engutil/core/Common.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

namespace {

// The mask in ImageLayout rounds up correctly only for a power of two.
static_assert(settings::kImageRowAlignment > 0 &&
                  (settings::kImageRowAlignment & (settings::kImageRowAlignment - 1)) == 0,
              "rows are padded to a power of two");

QvImage* NewHeader(const QvSize& size, int depth, int channels, int32_t rowStride) {
  QvImage* image = new QvImage;
  image->width = size.width;
  image->height = size.height;
  image->depth = depth;
  image->channels = channels;
  image->rowStride = rowStride;
  // A new image starts with the whole image as its roi, the same state qvResetImageROI restores.
  image->roi = QvRect{0, 0, size.width, size.height};
  image->imageData = nullptr;
  image->externalData = false;
  return image;
}

// x and y are not limited to the image: a rectangle wholly to its right
// keeps its x and gets width 0.
QvRect ClampToImage(const QvRect& rect, const QvSize& size) {
  QvRect clamped;
  clamped.x = std::max(rect.x, 0);
  clamped.y = std::max(rect.y, 0);
  // The right edge comes from the unclamped x, so what is cut off at the left also shortens the
  // width: x -5, width 20 in a 100 wide image gives x 0, width 15.
  clamped.width = std::max(std::min(rect.x + rect.width, size.width) - clamped.x, 0);
  clamped.height = std::max(std::min(rect.y + rect.height, size.height) - clamped.y, 0);
  return clamped;
}

// Single precision, as every factor of the rectangle helpers is formed.
int TruncatedMargin(int side, float ratio) { return static_cast<int>(static_cast<float>(side) * ratio); }
int RoundedMargin(int side, float factor) {
  // In the default rounding mode a side of 10 with factor 0.25 gives 2.5 and so 2, and a side of
  // 14 gives 3.5 and so 4, where TruncatedMargin would give 3.
  return static_cast<int>(std::nearbyint(factor * static_cast<float>(side)));
}

// One axis of qvEnlargeROI: the new start and length inside [0, limit).
void EnlargeAxis(int start, int length, int before, int after, int limit, bool keepSize,
                 int32_t* newStart, int32_t* newLength) {
  // With start 10, length 20, margins of 5 and limit 32, s is 5. Keeping the size gives n = 30,
  // which ends at 35, so s moves back to 2; clipping instead gives n = 32 - 5 = 27.
  int s = std::max(start - before, 0);
  int n;
  if (keepSize) {
    n = length + before + after;
    if (s + n > limit) {
      if (n > limit) {
        s = 0;
        n = limit;
      } else {
        s = limit - n;
      }
    }
  } else {
    n = std::min(start + length + after, limit) - s;
  }
  *newStart = s;
  *newLength = n;
}

}  // namespace

bool ImageLayout(QvSize size, int depth, int channels, int32_t* rowStride, size_t* byteSize) {
  if (depth != 8 && depth != 16 && depth != 32) return false;
  if constexpr (settings::kImageDepth8Only)
    if (depth != 8) return false;
  // A negative size or count gives a negative stride, and a stride past the
  // int32 range wraps: every row address formed from either would fall
  // outside the pixels.
  if (size.width < 0 || size.height < 0 || channels < 0) return false;
  const int64_t bits = int64_t{size.width} * depth * channels;
  constexpr int64_t kAlign = settings::kImageRowAlignment;
  // Rounds bits up to bytes, then bytes up to the alignment: 6 pixels of three 8-bit channels take
  // 18 bytes, which become 32 when rows are aligned to 16.
  const int64_t stride = ((bits + 7) / 8 + kAlign - 1) & ~(kAlign - 1);
  if (stride > std::numeric_limits<int32_t>::max()) return false;
  if (rowStride) *rowStride = static_cast<int32_t>(stride);
  if (byteSize) *byteSize = static_cast<size_t>(stride) * static_cast<size_t>(size.height);
  return true;
}

// Unlike qvCreateImage this accepts a zero width, height or channel count. The header has no
// pixels until qvSetImageData attaches some.
QvImage* qvCreateImageHeader(const QvSize& size, int depth, int channels) {
  int32_t rowStride = 0;
  if (!ImageLayout(size, depth, channels, &rowStride, nullptr)) return nullptr;
  return NewHeader(size, depth, channels, rowStride);
}

QvImage* qvCreateImage(const QvSize& size, int depth, int channels) {
  if (size.width <= 0 || size.height <= 0 || channels <= 0) return nullptr;
  int32_t rowStride = 0;
  size_t byteSize = 0;
  if (!ImageLayout(size, depth, channels, &rowStride, &byteSize)) return nullptr;
  // This memory must be of a kind free() takes, since both the failure path below and
  // qvReleaseImage return it that way.
  void* const pixels = AllocAlignedOrReport(byteSize);
  if (!pixels) return nullptr;
  QvImage* image = nullptr;
  try {
    image = NewHeader(size, depth, channels, rowStride);
  } catch (...) {
    free(pixels);  // a header that cannot be had would leave the pixels unowned
    throw;
  }
  image->imageData = static_cast<unsigned char*>(pixels);
  return image;
}

// The old pixel pointer is overwritten, not freed, so a caller that replaces pixels the image
// owned has to keep that pointer and free it.
int qvSetImageData(QvImage* image, unsigned char* data, int rowStride) {
  if (!image) return 1;
  // Counted in 64 bits and without padding, so a caller's tightly packed rows are accepted.
  const int64_t rowBytes = int64_t{image->depth / 8} * image->channels * image->width;
  if (rowStride < rowBytes) return 1;
  image->rowStride = rowStride;
  image->imageData = data;
  image->externalData = true;
  return 0;
}

// Deletes the header alone, whoever owns the pixels; qvReleaseImage is the one that also frees
// owned pixels.
void qvReleaseImageHeader(QvImage** image) {
  if (!image || !*image) return;
  delete *image;
  *image = nullptr;
}

void qvReleaseImage(QvImage** image) {
  if (!image || !*image) return;
  if (!(*image)->externalData) free((*image)->imageData);
  delete *image;
  *image = nullptr;
}

QvSize qvGetSize(const QvImage* image) {
  if (!image) return QvSize{0, 0};
  return QvSize{image->width, image->height};
}

void qvSetImageROI(QvImage* image, QvRect rect) {
  if (image) image->roi = rect;
}

QvRect qvSafelySetImageROI(QvImage* image, QvRect rect) {
  // A null image counts as 0 x 0, so the returned rectangle is then empty.
  const QvRect clamped = ClampToImage(rect, qvGetSize(image));
  if (image) image->roi = clamped;
  return clamped;
}

QvRect qvGetImageROI(const QvImage* image) {
  if (!image) return QvRect{0, 0, 0, 0};
  return image->roi;
}

void qvResetImageROI(QvImage* image) {
  if (image) image->roi = QvRect{0, 0, image->width, image->height};
}

QvROIInfo qvGetROIInfo(const QvImage* image) {
  if (!image) return QvROIInfo{nullptr, 0, 0, 0, 0};
  return qvGetROIInfo(image, image->roi);
}

QvROIInfo qvGetROIInfo(const QvImage* image, const QvRect& rect) {
  if (!image) return QvROIInfo{nullptr, 0, 0, 0, 0};
  QvROIInfo info{nullptr, image->rowStride, image->channels, rect.width, rect.height};
  const bool usable = image->imageData != nullptr &&
                      (image->channels == 1 || image->channels == 3 || image->channels == 4) &&
                      image->width > 0 && image->height > 0 && rect.width > 0 && rect.height > 0;
  if (usable) {
    // The 64-bit products keep large images from overflowing: row 30000 at a stride of 80000 is
    // already 2.4 billion bytes in. At stride 64 with 3 channels, the corner (4, 2) lies at 2 * 64
    // + 4 * 3 = 140.
    info.data = image->imageData + int64_t{rect.y} * image->rowStride +
                int64_t{rect.x} * image->channels;
  }
  return info;
}

void qvFillValueToChannel(QvImage* image, unsigned char value, int channel) {
  // A channel outside the pixel would write into the next pixel, and past
  // the buffer at the last one.
  if (!image || channel < 0 || channel >= image->channels) return;
  // The roi is stored unclamped; only its part inside the image is written,
  // as a roi reaching past the image would write past its pixels.
  const QvROIInfo info = qvGetROIInfo(image, ClampToImage(image->roi, qvGetSize(image)));
  // Null also when clamping left nothing of the roi, or when the channel count is not 1, 3 or 4.
  if (!info.data) return;
  for (int y = 0; y < info.height; ++y) {
    unsigned char* pixel = info.data + int64_t{y} * info.rowStride + channel;
    for (int x = 0; x < info.width; ++x, pixel += info.channels) *pixel = value;
  }
}

QvRect qvEnlargeROI(const QvRect& rect, const QvSize& bounds, int left, int top, int right,
                    int bottom, bool keepSize) {
  QvRect out;
  EnlargeAxis(rect.x, rect.width, left, right, bounds.width, keepSize, &out.x, &out.width);
  EnlargeAxis(rect.y, rect.height, top, bottom, bounds.height, keepSize, &out.y, &out.height);
  return out;
}

QvRect qvEnlargeROI(const QvRect& rect, const QvSize& bounds, float ratio, bool keepSize) {
  const int dx = TruncatedMargin(rect.width, ratio);
  const int dy = TruncatedMargin(rect.height, ratio);
  // Integer arguments select the margin overload above; the same margin goes on both sides of an
  // axis. A 100 x 50 rectangle at ratio 0.25 gets margins 25 and 12, so 150 x 74 before the bounds
  // apply.
  return qvEnlargeROI(rect, bounds, dx, dy, dx, dy, keepSize);
}

QvRect qvEnlargeROI(const QvRect& rect, const QvSize& bounds, float left, float top, float right,
                    float bottom, bool keepSize) {
  return qvEnlargeROI(rect, bounds, RoundedMargin(rect.width, left), RoundedMargin(rect.height, top),
                      RoundedMargin(rect.width, right), RoundedMargin(rect.height, bottom), keepSize);
}

QvRect qvEnlargeRect(const QvRect& rect, int left, int top, int right, int bottom) {
  // Without bounds the start may go negative, and the result may reach past any image.
  return QvRect{rect.x - left, rect.y - top, rect.width + left + right, rect.height + top + bottom};
}

QvRect qvEnlargeRect(const QvRect& rect, float ratio) {
  const int dx = TruncatedMargin(rect.width, ratio);
  const int dy = TruncatedMargin(rect.height, ratio);
  return qvEnlargeRect(rect, dx, dy, dx, dy);
}

QvRect qvEnlargeRect(const QvRect& rect, float left, float top, float right, float bottom) {
  return qvEnlargeRect(rect, RoundedMargin(rect.width, left), RoundedMargin(rect.height, top),
                       RoundedMargin(rect.width, right), RoundedMargin(rect.height, bottom));
}

QvRect qvShrinkRect(const QvRect& rect, int left, int top, int right, int bottom) {
  return QvRect{rect.x + left, rect.y + top, rect.width - left - right, rect.height - top - bottom};
}

// Margins come from the rectangle passed in, so this does not undo qvEnlargeRect at the same
// ratio: a width of 100 grows to 150 at 0.25, then shrinks by 37 on each side to 76.
QvRect qvShrinkRect(const QvRect& rect, float ratio) {
  const int dx = TruncatedMargin(rect.width, ratio);
  const int dy = TruncatedMargin(rect.height, ratio);
  return qvShrinkRect(rect, dx, dy, dx, dy);
}

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
