/*
 * Copies a camera frame into memory the object owns, derives other images from it, and maps
 * detection results back onto it. The constructor checks and copies the pixels and makes the grey
 * image at once, while the BGR and turned images are built by their getters on first request and
 * then kept. The turned images start from the grey one, so they are null when it is.
 * PrepareForDetectingFace ties this to the scaling functions: it picks the image that suits an
 * orientation and places the face in it.
 */
#include "faceswap/models/smile/FrameImage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engutil/colour/ColorConverter.h"
#include "engutil/image/ImagePrimitiveCalls.h"
#include "faceswap/models/smile/SmileShutter.h"

namespace yoska {

namespace {

// Bytes one row of a frame's pixels takes, per pixel (NV12: its Y plane).
int RowBytesPerPixel(uint32_t format) {
  // 0 stands for a format without a row layout, which the constructor refuses.
  switch (format) {
    case kQBFormatBGR24: return 3;
    case kQBFormatNV12: return 1;
    case kQBFormatYUY2: return 2;
    default: return 0;
  }
}

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
int32_t Nearest(float v) { return static_cast<int32_t>(std::lround(v)); }

// The lower bound is applied last, so it wins over an empty range: Clamp(5, 0, -1) is 0.
int32_t Clamp(int32_t v, int32_t low, int32_t high) { return std::max(low, std::min(v, high)); }

// The whole image, whatever its region of interest.
QvImage Whole(const QvImage& image) {
  QvImage whole = image;
  whole.roi = QvRect{0, 0, image.width, image.height};
  return whole;
}

}  // namespace

FrameImage::FrameImage(const QB_Image& image) {
  const int perPixel = RowBytesPerPixel(image.format);
  // No pixels, an empty size, a format without a row layout or a short
  // stride would read through null or past the caller's rows: the frame
  // then keeps nothing, as one of an unknown format does.
  if (!image.data || perPixel == 0 || image.width <= 0 || image.height <= 0 ||
      image.stride < int64_t{perPixel} * image.width)
    return;
  // Set before the copy is tried, so a failed allocation leaves a size and a format but no pixels.
  // Test the images, not the size.
  size = QvSize{image.width, image.height};
  format = static_cast<int32_t>(image.format);
  stride = image.stride;
  if (image.format == kQBFormatBGR24) {
    QvImagePtr copy(engutil::qvCreateImage(size, 8, 3));
    if (!copy) return;
    // The new image may pad its rows differently from the caller's, so rows go over one by one,
    // without their padding.
    const size_t rowBytes = size_t{3} * static_cast<size_t>(size.width);
    for (int32_t y = 0; y < size.height; ++y)
      std::memcpy(copy->imageData + int64_t{copy->rowStride} * y, image.data + int64_t{image.stride} * y, rowBytes);
    bgrImage = std::move(copy);
  } else {
    // NV12 adds half as many chroma rows: 480 rows of Y make 720 in all. The caller's stride is
    // kept, so the block is copied in one piece and the source must be readable for a full stride
    // in its last row too.
    const int64_t rows = image.format == kQBFormatNV12 ? (int64_t{image.height} * 3) / 2 : image.height;
    const size_t bytes = static_cast<size_t>(int64_t{image.stride} * rows);
    void* p = nullptr;
    if (const int rc = posix_memalign(&p, 16, bytes); rc != 0) {
      std::printf("memory alloc fail: %d\n", rc);
      return;
    }
    buffer.reset(static_cast<unsigned char*>(p));
    bufferBytes = bytes;
    std::memcpy(buffer.get(), image.data, bytes);
  }
  MakeYImage();
}

void FrameImage::MakeYImage() {
  if (bgrImage) {
    QvImagePtr grey(engutil::qvCreateImage(size, 8, 1));
    if (!grey) return;
    // The conversion covers the full picture even if a region has been set on the BGR image, and
    // that region stays as it was.
    const QvImage whole = Whole(*bgrImage.get());
    if (engutil::ippiBGRToGray(&whole, grey.get()) != 0) return;
    yImage = std::move(grey);
    return;
  }
  if (!buffer) return;
  if (format == kQBFormatNV12) {
    // No pixels are copied: yImage points into buffer, so a change to one shows in the other, and
    // buffer must stay in place while yImage is used.
    QvImagePtr header(engutil::qvCreateImageHeader(size, 8, 1));
    if (!header || engutil::qvSetImageData(header.get(), buffer.get(), stride) != 0) return;
    yImage = std::move(header);
  } else if (format == kQBFormatYUY2) {
    QvImagePtr grey(engutil::qvCreateImage(size, 8, 1));
    if (!grey) return;
    for (int32_t y = 0; y < size.height; ++y) {
      const unsigned char* s = buffer.get() + int64_t{stride} * y;
      unsigned char* d = grey->imageData + int64_t{grey->rowStride} * y;
      for (int32_t x = 0; x < size.width; ++x) d[x] = s[2 * int64_t{x}];
    }
    yImage = std::move(grey);
  }
}

QvImage* FrameImage::GetYImage() {
  // Null here means an earlier attempt gave nothing, so every such call tries again.
  if (!yImage) MakeYImage();
  return yImage.get();
}

QvImage* FrameImage::GetBGRImage() {
  if (bgrImage || !buffer) return bgrImage.get();
  QvImagePtr bgr(engutil::qvCreateImage(size, 8, 3));
  if (!bgr) return nullptr;
  if (format == kQBFormatNV12) {
    engutil::ColorConverter::NV12ToBGR24(buffer.get(), stride, bgr->imageData, bgr->rowStride, size.width, size.height);
  } else if (format == kQBFormatYUY2) {
    if (engutil::ColorConverter::YUY2ToBGR24(buffer.get(), stride, bgr->imageData, bgr->rowStride, size.width,
                                             size.height) != 0)
      return nullptr;
  } else {
    return nullptr;
  }
  bgrImage = std::move(bgr);
  return bgrImage.get();
}

QvImage* FrameImage::GetCounterClockwiseRotateImage() {
  // Without a grey image CreateRotateImage returns null, and ccwImage stays empty.
  if (!ccwImage) ccwImage.reset(CreateRotateImage(GetYImage(), -30.0f));
  return ccwImage.get();
}

QvImage* FrameImage::GetClockwiseRotateImage() {
  if (!cwImage) cwImage.reset(CreateRotateImage(GetYImage(), 30.0f));
  return cwImage.get();
}

QvImage* CreateRotateImage(const QvImage* image, float degrees) {
  if (!image || !image->imageData) return nullptr;
  const QvImage whole = Whole(*image);
  QvSize canvas{0, 0};
  double xShift = 0.0, yShift = 0.0;
  // The canvas grows to hold the turned corners: 640 x 480 at 30 degrees needs about 794 x 736.
  // The shifts computed with it must reach ippiRotate unchanged.
  engutil::ippiGetEnlargeRotateCenterInfo(canvas, xShift, yShift, whole.roi, degrees, image->width / 2,
                                          image->height / 2);
  if (canvas.width < 1 || canvas.height < 1) return nullptr;
  QvImagePtr turned(engutil::qvCreateImage(canvas, 8, image->channels));
  if (!turned) return nullptr;
  std::memset(turned->imageData, 0, static_cast<size_t>(int64_t{turned->rowStride} * turned->height));
  engutil::ippiRotate(&whole, turned.get(), degrees, xShift, yShift);
  return turned.release();
}

// Both edges are scaled and rounded, and the size is their difference, so rectangles that share an
// edge still share it. With x 3, width 5 and scale 1.5 the edges are 5 and 12, giving width 7. A
// rectangle wholly left of the bounds ends with width 0.
QvRect ScaleRect(const QvRect& rect, float scale, const QvRect& bounds) {
  const int32_t right = bounds.x + bounds.width, bottom = bounds.y + bounds.height;
  const int32_t x = Clamp(Nearest(rect.x * scale), bounds.x, right - 1);
  const int32_t y = Clamp(Nearest(rect.y * scale), bounds.y, bottom - 1);
  const int32_t x1 = Clamp(Nearest((rect.x + rect.width) * scale), bounds.x, right);
  const int32_t y1 = Clamp(Nearest((rect.y + rect.height) * scale), bounds.y, bottom);
  return QvRect{x, y, x1 - x, y1 - y};
}

// A point that will index a pixel needs insideOnly; a point used as an edge may lie one past the
// last pixel.
QvPoint ScalePoint(const QvPoint& point, float scale, const QvRect& bounds, bool insideOnly) {
  const int32_t b = insideOnly ? 1 : 0;
  return QvPoint{Clamp(Nearest(point.x * scale), bounds.x, bounds.x + bounds.width - b),
                 Clamp(Nearest(point.y * scale), bounds.y, bounds.y + bounds.height - b)};
}

void PrepareScaleAlignPoints(const AlignFaceInfo& info, const QvRect& face, const QvRect& display,
                             QvPoint& leftEye, QvPoint& rightEye, QvPoint corners[4]) {
  const float f = static_cast<float>(display.width) / static_cast<float>(face.width);
  // The record's points count from its crop corner, so this shift makes them relative to the face.
  // With face.x 100 and cropX 80, a point at 50 lies 30 into the face; at a factor of 2 it lands
  // 60 into the display.
  const int32_t dx = face.x - info.cropX, dy = face.y - info.cropY;
  auto map = [&](const QvPoint& p) {
    return QvPoint{display.x + Clamp(Nearest(static_cast<float>(p.x - dx) * f), 0, display.width - 1),
                   display.y + Clamp(Nearest(static_cast<float>(p.y - dy) * f), 0, display.height - 1)};
  };
  leftEye = map(info.leftEye);
  rightEye = map(info.rightEye);
  for (int i = 0; i < 4; ++i) corners[i] = map(info.corners[i]);
}

// The caller must test *image before using the rectangles: rectInImage is set only along with an
// image, while rectInFrame is also set for an orientation that has none.
void SmileShutter::PrepareForDetectingFace(FrameImage& frame, const QvRect& faceRect, const QvRect& turnedFaceRect,
                                           int orientation, float scale, const QvImage** image, QvRect& rectInImage,
                                           QvRect& rectInFrame) {
  *image = nullptr;
  const QvImage* grey = frame.GetYImage();
  if (!grey || !grey->imageData || (grey->channels != 1 && grey->channels != 3 && grey->channels != 4) ||
      grey->width <= 0 || grey->height <= 0)
    return;
  rectInFrame = ScaleRect(faceRect, scale, QvRect{0, 0, grey->width, grey->height});
  switch (orientation) {
    case 1:
      *image = grey;
      rectInImage = rectInFrame;
      return;
    case 0: *image = frame.GetCounterClockwiseRotateImage(); break;
    case 2: *image = frame.GetClockwiseRotateImage(); break;
    default: return;
  }
  // The bounds are those of the turned canvas, not of the frame, because turnedFaceRect was found
  // in a turned picture.
  if (*image) rectInImage = ScaleRect(turnedFaceRect, scale, QvRect{0, 0, (*image)->width, (*image)->height});
}

}  // namespace yoska
