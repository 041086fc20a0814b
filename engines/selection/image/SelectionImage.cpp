#include "selection/image/SelectionImage.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>

namespace kelto {

namespace {

int Saturate(int64_t v) {
  return int(std::clamp<int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// (int) of a float product, saturated where the cast would be undefined.
int Truncate(float v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0f) return std::numeric_limits<int>::max();
  if (v <= -2147483648.0f) return std::numeric_limits<int>::min();
  return int(v);
}

// One axis of tq_EnlargeROI: start and length of the grown span in 0 ... extent.
void FitSpan(int64_t start, int64_t length, int64_t before, int64_t after, int64_t extent, bool shiftInside,
             int32_t& outStart, int32_t& outLength) {
  int64_t s = std::max<int64_t>(start - before, 0);
  int64_t n;
  if (!shiftInside) {
    const int64_t end = std::min(start + length + after, extent);
    n = end - s;
  } else {
    n = length + before + after;
    if (s + n >= extent) {
      const int64_t t = extent - n - 1;
      if (t >= 0) {
        s = t;
      } else {
        s = 0;
        n = extent;
      }
    }
  }
  outStart = Saturate(s);
  outLength = Saturate(n);
}

void StreamFill(void* dst, uint8_t value, unsigned len) {
  // A null buffer would be written through; an empty range has no block.
  if (!dst || len == 0) return;
  auto* p = static_cast<uint8_t*>(dst);
  const size_t head = (16 - (reinterpret_cast<uintptr_t>(p) & 15)) & 15;
  if (len < head + 16) {
    std::memset(p, value, len);
    return;
  }
  std::memset(p, value, head);
  const size_t blocks = (len - head) / 16;
  const __m128i v = _mm_set1_epi8(char(value));
  auto* q = reinterpret_cast<__m128i*>(p + head);
  for (size_t i = 0; i < blocks; ++i) _mm_stream_si128(q + i, v);
  // The streamed stores are ordered before whatever the caller does next.
  _mm_sfence();
  std::memset(p + head + blocks * 16, value, len - head - blocks * 16);
}

uint8_t FloatTo8Bit(float v) {
  const float scaled = v * 255.0f;
  if (!(scaled > 0.0f)) return 0;
  if (scaled >= 255.0f) return 255;
  return uint8_t(scaled + 0.5f);
}

}  // namespace

void qvReplaceRow(QvImage* image, int y, int x0, int x1, const unsigned char* newColour,
                  const unsigned char* oldColour) {
  // Clipped to the image as qvFillRow is: a span reaching past the image
  // would read and write outside its rows.
  unsigned char* row = nullptr;
  if (!newColour || !oldColour || x1 < x0 || !engutil::qvClipRow(image, y, x0, x1, row)) return;
  const int c = image->channels;
  for (int x = x0; x <= x1; ++x) {
    unsigned char* p = row + int64_t(x) * c;
    if (std::memcmp(p, oldColour, size_t(c)) == 0) std::memcpy(p, newColour, size_t(c));
  }
}

QvRect tq_EnlargeRect(const QvRect& r, int left, int top, int right, int bottom) {
  // Summed in 64 bits and saturated: an int sum past its range is undefined.
  return QvRect{Saturate(int64_t(r.x) - left), Saturate(int64_t(r.y) - top),
                Saturate(int64_t(r.width) + left + right), Saturate(int64_t(r.height) + top + bottom)};
}

QvRect tq_EnlargeRect(const QvRect& r, float ratio) {
  const int dx = Truncate(float(r.width) * ratio), dy = Truncate(float(r.height) * ratio);
  return tq_EnlargeRect(r, dx, dy, dx, dy);
}

QvRect tq_EnlargeROI(const QvRect& r, const QvSize& image, int left, int top, int right, int bottom,
                     bool shiftInside) {
  QvRect out{};
  FitSpan(r.x, r.width, left, right, image.width, shiftInside, out.x, out.width);
  FitSpan(r.y, r.height, top, bottom, image.height, shiftInside, out.y, out.height);
  return out;
}

QvRect tq_EnlargeROI(const QvRect& r, const QvSize& image, float ratio, bool shiftInside) {
  const int dx = Truncate(float(r.width) * ratio), dy = Truncate(float(r.height) * ratio);
  return tq_EnlargeROI(r, image, dx, dy, dx, dy, shiftInside);
}

void GetLinePoints_Bresenham::Init(int x0, int y0, int x1, int y1, int stride) {
  Restart();
  const int64_t dx = int64_t(x1) - x0, dy = int64_t(y1) - y0;
  const bool yMajor = std::llabs(dx) < std::llabs(dy);
  const int64_t major = yMajor ? std::llabs(dy) : std::llabs(dx);
  const int64_t minor = yMajor ? std::llabs(dx) : std::llabs(dy);
  const int64_t majorStep = (yMajor ? dy : dx) < 0 ? -1 : 1;
  const int64_t minorStep = (yMajor ? dx : dy) < 0 ? -1 : 1;
  int64_t a = yMajor ? y0 : x0, b = yMajor ? x0 : y0;
  int64_t err = major / 2;
  for (int64_t k = 0; k <= major; ++k, a += majorStep) {
    if (yMajor)
      Append(b, a, stride);
    else
      Append(a, b, stride);
    err -= minor;
    if (err < 0) {
      b += minorStep;
      err += major;
    }
  }
}

void GetLinePoints_Simple::Init(int x0, int y0, int x1, int y1, int stride) {
  Restart();
  const int64_t dx = int64_t(x1) - x0, dy = int64_t(y1) - y0;
  const bool yMajor = std::llabs(dx) < std::llabs(dy);
  const int64_t majorDelta = yMajor ? dy : dx, minorDelta = yMajor ? dx : dy;
  const int64_t major = std::llabs(majorDelta);
  const int64_t majorStep = majorDelta < 0 ? -1 : 1;
  const int64_t a0 = yMajor ? y0 : x0, b0 = yMajor ? x0 : y0;
  for (int64_t k = 0; k <= major; ++k) {
    const int64_t a = a0 + majorStep * k;
    const int64_t b = major == 0 ? b0 : b0 + (k * minorDelta) / major;
    if (yMajor)
      Append(b, a, stride);
    else
      Append(a, b, stride);
  }
}

void memory_set_sse2_stream(void* dst, int value, unsigned len) { StreamFill(dst, uint8_t(value), len); }

void zero_memory_sse2_stream(void* dst, unsigned len) { StreamFill(dst, 0, len); }

IppStatus ippiResize_8u_AC4R(const Ipp8u* pSrc, IppiSize srcSize, int srcStep, IppiRect srcRoi, Ipp8u* pDst,
                             int dstStep, IppiSize dstRoiSize, double xFactor, double yFactor, int interpolation) {
  const IppiRect dstRoi{0, 0, dstRoiSize.width, dstRoiSize.height};
  int bytes = 0;
  const IppStatus sized = ippiResizeGetBufSize(srcRoi, dstRoi, 4, interpolation, &bytes);
  // A refused size query leaves no scratch size, and a resize handed a null
  // scratch buffer would write through it: both end here with an error
  // status instead.
  if (sized < 0) return sized;
  Ipp8u* scratch = ippsMalloc_8u(std::max(bytes, 1));
  if (!scratch) return ippStsMemAllocErr;
  const IppStatus status =
      ippiResizeSqrPixel_8u_AC4R(pSrc, srcSize, srcStep, srcRoi, pDst, dstStep, dstRoi, xFactor, yFactor,
                                 -srcRoi.x * xFactor, -srcRoi.y * yFactor, interpolation, scratch);
  ippsFree(scratch);
  return status;
}

void SaveFloatImage(const char* path, const float* data, int strideBytes, const QvSize& size) {
  if (!path || !*path || !data || size.width < 1 || size.height < 1) return;
  const int64_t rowFloats = strideBytes / 4;
  // A stride below one row (or negative) is the bad input the engines
  // refuse: the rows it names lie outside the caller's plane.
  if (rowFloats < size.width) return;
  engutil::QvImagePtr image(engutil::qvCreateImage(size, 8, 1));
  if (!image) return;
  for (int y = 0; y < size.height; ++y) {
    const float* s = data + y * rowFloats;
    unsigned char* d = image->imageData + int64_t(y) * image->rowStride;
    for (int x = 0; x < size.width; ++x) d[x] = FloatTo8Bit(s[x]);
  }
  engutil::qvSaveImageAsPngAt(path, image.get());
}

void SaveFloatImage(const float* data, int strideBytes, const QvSize& size, const char* format, ...) {
  if (!format) return;
  char path[1024];
  va_list args;
  va_start(args, format);
  const int length = vsnprintf(path, sizeof path, format, args);
  va_end(args);
  // A cut path would name another file.
  if (length < 0 || length >= int(sizeof path)) return;
  SaveFloatImage(path, data, strideBytes, size);
}

QvImage* CreateDumpImage(const QvSize& size, const float* data, int strideBytes, float scale, float offset) {
  // A stride below one row names rows outside the caller's plane: refused
  // as the engines refuse such input, before anything is read.
  if (!data || size.width < 1 || size.height < 1 || int64_t(strideBytes) < 4 * int64_t(size.width)) return nullptr;
  const int64_t planeStep = 4 * int64_t(size.width);
  // The primitives take the plane's row step as an int; a wider row would
  // wrap it and address the wrong rows.
  if (planeStep > std::numeric_limits<int>::max()) return nullptr;
  TqAutoPtr<float> plane;
  if (!plane.Allocate(size_t(size.width) * size_t(size.height))) return nullptr;
  const IppiSize roi{size.width, size.height};
  const int step = int(planeStep);
  if (scale == 1.0f)
    ippiCopy_32f_C1R(data, strideBytes, plane.get(), step, roi);
  else
    ippiMulC_32f_C1R(data, strideBytes, scale, plane.get(), step, roi);
  if (offset != 0.0f) ippiAddC_32f_C1IR(offset, plane.get(), step, roi);
  QvImage* image = engutil::qvCreateImage(size, 8, 1);
  if (!image) return nullptr;
  ippiConvert_32f8u_C1R(plane.get(), step, image->imageData, image->rowStride, roi, ippRndFinancial);
  return image;
}

void GammaAdjust(float* data, int strideBytes, const IppiSize& size, float gamma) {
  if (!data || size.width < 1 || size.height < 1 || int64_t(strideBytes) < 4 * int64_t(size.width) ||
      !(gamma > 0.0f))
    return;
  for (int y = 0; y < size.height; ++y) {
    float* row = reinterpret_cast<float*>(reinterpret_cast<uint8_t*>(data) + int64_t(y) * strideBytes);
    for (int x = 0; x < size.width; ++x) row[x] = std::pow(row[x], gamma);
  }
}

// The caller's format is not handed to a formatter: a conversion that did
// not match a float would read what is not there, and nothing is emitted.
void DumpMatrix(const float*, const char*, int, int, int) {}

}  // namespace kelto
