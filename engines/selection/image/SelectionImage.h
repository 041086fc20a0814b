// The selection engine's own image helpers beside the engine utility
// library's: row writes of the drawing code, region growth, line walkers,
// streaming fills, the legacy resize call, scratch owners and the debug
// writers of float planes. Every helper does nothing (or returns false or
// null) for a null pointer. Packed colours carry the first channel in byte
// 0, the second in byte 1, the third in byte 2.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/ImagePrimitives.h"
#include "engutil/image/QvImage.h"
#include "engutil/draw/QvImageDraw.h"

namespace kelto {

using engutil::QvImage;
using engutil::QvPoint;
using engutil::QvRect;
using engutil::QvSize;

// The colour and row fill are the library's (engutil/draw/
// QvImageDraw.h).
using engutil::qvExtractColor;
using engutil::qvFillRow;
// qvFillRow for the pixels whose channel bytes all equal oldColour; nothing
// when x1 < x0.
void qvReplaceRow(QvImage* image, int y, int x0, int x1, const unsigned char* newColour,
                  const unsigned char* oldColour);

// {x - left, y - top, width + left + right, height + top + bottom}, not
// clipped (sums saturate at the int range).
QvRect tq_EnlargeRect(const QvRect& r, int left, int top, int right, int bottom);
// Margins of (int)(width x ratio) and (int)(height x ratio), truncated.
QvRect tq_EnlargeRect(const QvRect& r, float ratio);
// Grows r by the margins and fits it into the image. Clipping form: the
// grown rectangle cut at the image's edges. Shifting form: the grown size
// kept, the rectangle moved left (up) when it reaches the image's right
// (bottom) edge so that it ends one pixel before that edge, or the image's
// whole width (height) when it is larger.
QvRect tq_EnlargeROI(const QvRect& r, const QvSize& image, int left, int top, int right, int bottom,
                     bool shiftInside);
// Margins of (int)(width x ratio) and (int)(height x ratio) each side.
QvRect tq_EnlargeROI(const QvRect& r, const QvSize& image, float ratio, bool shiftInside);

// The pixels of a line from (x0, y0) to (x1, y1), both ends included, each
// with its linear index x + y x stride. A walker keeps its list (and the
// room reserved for it) from one Init to the next; its points stay valid
// until then.
class GetLinePoints_Base {
 public:
  struct Point {
    int32_t x;
    int32_t y;
    int32_t index;
  };

  void Reserve(size_t count) { m_points.reserve(count); }
  // The next point, or null after the last one.
  const Point* GetNextPoint() {
    if (m_read >= m_points.size()) return nullptr;
    return &m_points[m_read++];
  }
  size_t Count() const { return m_points.size(); }
  const Point* Points() const { return m_points.data(); }
  size_t Capacity() const { return m_points.capacity(); }

 protected:
  // Empties the list, keeping its room.
  void Restart() {
    m_points.clear();
    m_read = 0;
  }
  void Append(int64_t x, int64_t y, int64_t stride) {
    m_points.push_back(Point{int32_t(x), int32_t(y), int32_t(x + y * stride)});
  }

 private:
  std::vector<Point> m_points;
  size_t m_read = 0;
};

// The integer Bresenham line: |major delta| + 1 points along the axis of
// the larger delta (x on a tie), the minor coordinate stepping when the
// error runs out.
class GetLinePoints_Bresenham : public GetLinePoints_Base {
 public:
  void Init(int x0, int y0, int x1, int y1, int stride);
};

// Proportional stepping: the minor coordinate is start + k x minor delta /
// |major delta| at step k, truncated toward zero.
class GetLinePoints_Simple : public GetLinePoints_Base {
 public:
  void Init(int x0, int y0, int x1, int y1, int stride);
};

// len bytes set to the low byte of value (to 0), the 16-byte aligned middle
// with stores that bypass the cache; never more than len bytes.
void memory_set_sse2_stream(void* dst, int value, unsigned len);
void zero_memory_sse2_stream(void* dst, unsigned len);

// The legacy resize of four-channel pixels (the fourth neither read nor
// written) over the square-pixel resize: the destination region is
// {0, 0, dstRoiSize}, the shifts -srcRoi.x xFactor and -srcRoi.y yFactor.
// The resize's status; ippStsMemAllocErr when its scratch cannot be had.
IppStatus ippiResize_8u_AC4R(const Ipp8u* pSrc, IppiSize srcSize, int srcStep, IppiRect srcRoi, Ipp8u* pDst,
                             int dstStep, IppiSize dstRoiSize, double xFactor, double yFactor, int interpolation);

// The owner of one buffer of `count` T, 16-byte aligned from the C
// allocator, freed with free.
template <class T>
class TqAutoPtr {
 public:
  TqAutoPtr() = default;
  ~TqAutoPtr() { Free(); }
  TqAutoPtr(const TqAutoPtr&) = delete;
  TqAutoPtr& operator=(const TqAutoPtr&) = delete;

  // Replaces the buffer by a new one; null (and no buffer) when the size
  // overflows or memory runs out.
  T* Allocate(size_t count) {
    Free();
    if (count == 0 || count > SIZE_MAX / sizeof(T)) return nullptr;
    void* p = nullptr;
    if (posix_memalign(&p, 16, count * sizeof(T)) != 0) return nullptr;
    m_data = static_cast<T*>(p);
    return m_data;
  }
  void Free() {
    free(m_data);
    m_data = nullptr;
  }
  T* get() const { return m_data; }

 private:
  T* m_data = nullptr;
};

// A grow-only scratch array: Require keeps the memory when it is large
// enough, else replaces it (the contents are not kept); freed on
// destruction.
template <class T>
struct AdaptiveBuffer {
  T* data = nullptr;
  size_t capacity = 0;

  AdaptiveBuffer() = default;
  ~AdaptiveBuffer() { Release(); }
  AdaptiveBuffer(const AdaptiveBuffer&) = delete;
  AdaptiveBuffer& operator=(const AdaptiveBuffer&) = delete;

  // At least `count` elements, or null when they cannot be had (the old
  // memory is then released too).
  T* Require(size_t count) {
    if (count <= capacity && data) return data;
    Release();
    if (count == 0 || count > SIZE_MAX / sizeof(T)) return nullptr;
    void* p = nullptr;
    if (posix_memalign(&p, 16, count * sizeof(T)) != 0) return nullptr;
    data = static_cast<T*>(p);
    capacity = count;
    return data;
  }
  void Release() {
    free(data);
    data = nullptr;
    capacity = 0;
  }
};

// A float plane as 8 bits, round(v x 255) halves away from zero, clamped to
// 0 ... 255, saved as PNG under the path as given. Rows advance by
// strideBytes / 4 floats. The formatted form writes nothing when the path
// is longer than 1023 characters.
void SaveFloatImage(const char* path, const float* data, int strideBytes, const QvSize& size);
void SaveFloatImage(const float* data, int strideBytes, const QvSize& size, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// A new 8-bit one-channel image of value x scale + offset, rounded halves
// away from zero and saturated; null for a size that is not positive, null
// data, a stride below one row, or no memory.
QvImage* CreateDumpImage(const QvSize& size, const float* data, int strideBytes, float scale, float offset);
// v := v^gamma over the plane; nothing for null data, a width or height
// below 1, strideBytes < 4 x width, or gamma <= 0.
void GammaAdjust(float* data, int strideBytes, const IppiSize& size, float gamma);
// A debug hook for a float matrix (a negative stride meaning 4 x width); it
// emits nothing in this system.
void DumpMatrix(const float* data, const char* format, int width, int height, int strideBytes);

}  // namespace kelto
