#include "face/base/use_opencv.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace face {
inline namespace VX_FACE_NS {

namespace {

enum class Turn { kClockwise, kCounterClockwise };

unsigned char* RotatePacked(TqSmartPtr<unsigned char>& buffer, int& width, int& height, int& step,
                            int bytesPerPixel, Turn turn) {
  // A picture of no pixels, or one whose rows would lie past the buffer's
  // end (a step shorter than a row, or rows beyond its size), would be read
  // outside the buffer; it is left as it is, like a failed allocation.
  if (!buffer.get() || width <= 0 || height <= 0 || bytesPerPixel <= 0) return nullptr;
  const int64_t rowBytes = int64_t{width} * bytesPerPixel;
  if (rowBytes > step || int64_t{step} * (height - 1) + rowBytes > buffer.capacity()) return nullptr;
  const int64_t newStep = (int64_t{bytesPerPixel} * height + 3) & ~int64_t{3};
  const int64_t bytes = int64_t{width} * newStep;
  // The step and the size are 32-bit: larger ones would wrap.
  if (newStep > std::numeric_limits<int>::max() || bytes > std::numeric_limits<uint32_t>::max()) return nullptr;
  unsigned char* const turned = TqSmartPtr<unsigned char>::Allocate(static_cast<uint64_t>(bytes));
  if (!turned) return nullptr;
  const unsigned char* const old = buffer.get();
  // New pixel (x', y') of a width' = height, height' = width picture.
  for (int y = 0; y < width; ++y) {
    unsigned char* row = turned + y * newStep;
    for (int x = 0; x < height; ++x) {
      const int oldX = turn == Turn::kClockwise ? y : width - 1 - y;
      const int oldY = turn == Turn::kClockwise ? height - 1 - x : x;
      memcpy(row + int64_t{x} * bytesPerPixel, old + int64_t{oldY} * step + int64_t{oldX} * bytesPerPixel,
             static_cast<size_t>(bytesPerPixel));
    }
    // The padding is written too, so the whole buffer is defined.
    memset(row + int64_t{height} * bytesPerPixel, 0, static_cast<size_t>(newStep - int64_t{height} * bytesPerPixel));
  }
  buffer.Adopt(turned, static_cast<uint32_t>(bytes));
  std::swap(width, height);
  step = static_cast<int>(newStep);
  return turned;
}

bool RegionInside(const TqImage* image) {
  const TqRect& r = image->roi;
  return image->imageData && r.x >= 0 && r.y >= 0 && r.width >= 0 && r.height >= 0 &&
         int64_t{r.x} + r.width <= image->width && int64_t{r.y} + r.height <= image->height;
}

}  // namespace

void TqCopy(const TqImage* src, TqImage* dst) {
  if (!src || !dst || src->channels != dst->channels) return;
  if (src->roi.width != dst->roi.width || src->roi.height != dst->roi.height) return;
  engutil::ippiCopy(src, dst);
}

unsigned char* tq_RotateImage90(TqSmartPtr<unsigned char>& buffer, int& width, int& height, int& step,
                                int bytesPerPixel) {
  return RotatePacked(buffer, width, height, step, bytesPerPixel, Turn::kClockwise);
}

unsigned char* tq_RotateImage270(TqSmartPtr<unsigned char>& buffer, int& width, int& height, int& step,
                                 int bytesPerPixel) {
  return RotatePacked(buffer, width, height, step, bytesPerPixel, Turn::kCounterClockwise);
}

int BGRToGrayVx(const TqImage* src, TqImage* dst) {
  // Images without pixels, or a destination smaller than the source, would
  // be read or written through null or past the destination's rows.
  if (!src || !dst || src->channels != 3 || dst->channels != 1 || !src->imageData || !dst->imageData) return -1;
  if (dst->width < src->width || dst->height < src->height) return -1;
  for (int y = 0; y < src->height; ++y) {
    const unsigned char* s = src->imageData + int64_t{y} * src->rowStride;
    unsigned char* d = dst->imageData + int64_t{y} * dst->rowStride;
    for (int x = 0; x < src->width; ++x, s += 3)
      d[x] = static_cast<unsigned char>((9798 * s[2] + 19236 * s[1] + 3736 * s[0] + 16384) >> 15);
  }
  return 0;
}

int RotateGrayImageVx(const TqImage* src, TqImage* dst, float angle, int shiftX, int shiftY) {
  if (!src || !dst || src->channels != 1 || dst->channels != 1) return -1;
  // A source without pixels, or a destination region outside its image,
  // would be read through null or written past the destination's rows.
  if (!src->imageData || !RegionInside(dst)) return -1;
  const float theta = angle / 180.0f * 3.1415926f;
  const float s = std::sin(theta), c = std::cos(theta);
  const float cx = static_cast<float>(dst->roi.width) * 0.5f, cy = static_cast<float>(dst->roi.height) * 0.5f;
  // The four neighbours are read from the source region's origin, each kept
  // inside the source.
  auto at = [&](int x, int y) {
    x = std::clamp(src->roi.x + x, 0, src->width - 1);
    y = std::clamp(src->roi.y + y, 0, src->height - 1);
    return static_cast<float>(src->imageData[int64_t{y} * src->rowStride + x]);
  };
  for (int i = 0; i < dst->roi.height; ++i) {
    unsigned char* row = dst->imageData + int64_t{dst->roi.y + i} * dst->rowStride + dst->roi.x;
    for (int j = 0; j < dst->roi.width; ++j) {
      const float dx = static_cast<float>(j) - cx, dy = static_cast<float>(i) - cy;
      const float X = c * dx - s * dy + cx - static_cast<float>(shiftX);
      const float Y = s * dx + c * dy + cy - static_cast<float>(shiftY);
      if (!(X >= 0 && X < static_cast<float>(src->width) && Y >= 0 && Y < static_cast<float>(src->height))) continue;
      const int x0 = static_cast<int>(X), y0 = static_cast<int>(Y);
      const float fx = X - static_cast<float>(x0), fy = Y - static_cast<float>(y0);
      const float top = at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx;
      const float bottom = at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx;
      const int value = static_cast<int>(top * (1 - fy) + 0.5f + bottom * fy);
      row[j] = static_cast<unsigned char>(std::clamp(value, 0, 255));
    }
  }
  return 0;
}

void GetEnlargeRotateCenterInfoVx(TqSize srcSize, TqRect rect, float angle, TqPoint centre, TqSize& outSize,
                                  TqPoint& outShift) {
  const float c = std::cos(-angle), s = std::sin(-angle);
  const float cx = static_cast<float>(centre.x), cy = static_cast<float>(centre.y);
  const float w = static_cast<float>(srcSize.width - 1), h = static_cast<float>(srcSize.height - 1);
  const float corners[4][2] = {{0, 0}, {w, 0}, {0, h}, {w, h}};
  float maxX = static_cast<float>(-rect.width), minX = static_cast<float>(rect.width);
  float maxY = static_cast<float>(-rect.height), minY = static_cast<float>(rect.height);
  for (const auto& p : corners) {
    const float x = cx + c * (p[0] - cx) - s * (p[1] - cy);
    const float y = cy + s * (p[0] - cx) + c * (p[1] - cy);
    maxX = std::max(maxX, x);
    minX = std::min(minX, x);
    maxY = std::max(maxY, y);
    minY = std::min(minY, y);
  }
  outSize.width = static_cast<int32_t>(maxX - minX);
  outSize.height = static_cast<int32_t>(maxY - minY);
  outShift.x = outSize.width / 2 - centre.x;
  outShift.y = outSize.height / 2 - centre.y;
}

}  // namespace VX_FACE_NS
}  // namespace face
