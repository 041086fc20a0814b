// The smile shutter's frames: the record a camera frame arrives in, the
// shutter's own copy of it with the images derived from it on demand (grey
// for detection, BGR for pictures, grey turned by -30 and +30 degrees for
// faces found tilted), and the mapping of rectangles and points from the
// reduced detection image back into the frame and the displayed crop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "engutil/image/QvImage.h"
#include "faceswap/models/smile/AlignedFaceGenerator.h"

namespace yoska {

using engutil::QvImagePtr;
using engutil::QvSize;

// Pixel layouts of QB_Image::format.
enum QB_ImageFormat : uint32_t {
  kQBFormatBGR24 = 0,  // 3 bytes a pixel, blue first
  kQBFormatNV12 = 1,   // Y plane of `height` rows, then height / 2 rows of Cb Cr pairs, one stride
  kQBFormatYUY2 = 2,   // Y0 Cb Y1 Cr for each two pixels; Y at the even bytes
};

// A camera frame; the pixels stay the caller's.
struct QB_Image {
  int32_t width;
  int32_t height;
  int32_t stride;  // bytes from one row to the next
  uint32_t format;
  unsigned char* data;
};

// One frame copied out of its QB_Image. A frame that could not be copied (a
// stride shorter than a row, a size of 0 or less, a null pointer, an
// unknown format, no memory) keeps no pixels: every derived image is null.
// Derived images are made once and belong to the frame.
class FrameImage {
 public:
  explicit FrameImage(const QB_Image& image);
  FrameImage(const FrameImage&) = delete;
  FrameImage& operator=(const FrameImage&) = delete;

  QvImage* GetYImage();
  // BGR24 frames give their copy; NV12 and YUY2 frames a conversion (null
  // when the conversion refuses the size: YUY2 of an odd width).
  QvImage* GetBGRImage();
  // The grey image turned by -30 and by +30 degrees about its centre, on a
  // zeroed canvas that holds all of it.
  QvImage* GetCounterClockwiseRotateImage();
  QvImage* GetClockwiseRotateImage();

  QvSize size{0, 0};
  struct FreeBytes {
    void operator()(unsigned char* p) const { std::free(p); }
  };
  // The raw NV12 or YUY2 frame, 16-byte aligned; empty for BGR24.
  std::unique_ptr<unsigned char, FreeBytes> buffer;
  size_t bufferBytes = 0;
  int32_t stride = 0;
  int32_t format = -1;
  QvImagePtr yImage;    // for NV12 a header over buffer
  QvImagePtr bgrImage;
  QvImagePtr ccwImage;
  QvImagePtr cwImage;

 private:
  void MakeYImage();
};

// A new image (the caller releases it) holding the whole of `image` turned
// by `degrees` about (width / 2, height / 2), the rest 0; null for a null
// image or an empty canvas.
QvImage* CreateRotateImage(const QvImage* image, float degrees);

// The rectangle scaled by `scale`, rounded to nearest, its corner clamped
// into `bounds` and its far edges to the bounds' far edges.
QvRect ScaleRect(const QvRect& rect, float scale, const QvRect& bounds);
// The point scaled and clamped into `bounds`; `insideOnly` keeps it off
// the far edges (bx + bw - 1 at most, else bx + bw).
QvPoint ScalePoint(const QvPoint& point, float scale, const QvRect& bounds, bool insideOnly);
// The eyes and warp corners of an alignment record of the face at `face`,
// drawn into `display` (one factor, display width / face width, for both
// axes; each point clamped into the display).
void PrepareScaleAlignPoints(const AlignFaceInfo& info, const QvRect& face, const QvRect& display,
                             QvPoint& leftEye, QvPoint& rightEye, QvPoint corners[4]);

}  // namespace yoska
