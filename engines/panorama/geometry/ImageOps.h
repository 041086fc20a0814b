// The panorama engine's helpers around the image record: analysis images
// made from a caller's PA_Image, record creation and copies, debug dumps,
// segment tests and the integer triple. The turns, PNG files, drawing, the
// size rules and the image primitive wrappers are the utility library's in
// this engine's form (engines/engutil/variants/panorama.h).
#pragma once

#include <cstdarg>
#include <cstdint>

#include "engutil/core/Common.h"
#include "engutil/image/ImagePrimitiveCalls.h"
#include "engutil/image/QvImage.h"
#include "engutil/draw/QvImageDraw.h"
#include "panorama/include/PanoramaImage.h"

namespace panorama {

using engutil::QvImage;
using engutil::QvPoint;
using engutil::QvSize;

// An 8-bit, 3-channel record for the image: for format 0 a header without
// pixels (InputPAImageToAnalysisQvImage attaches the caller's), for formats
// 1 and 2 an image of its own. Null for any other format or when the record
// cannot be made.
QvImage* CreateAnalysisQvImage(const PA_Image& source);
// 0 for null pixels, a stride below one row, or (formats 1 and 2) an
// analysis image without pixels or smaller than the source; otherwise
// attaches (format 0) or converts to B, G, R (formats 1 and 2) and returns 1,
// also for an unknown format, which copies nothing.
int InputPAImageToAnalysisQvImage(const PA_Image& source, QvImage* analysis);
void ReleaseAnalysisQvImage(QvImage** image);

// A record with pixels; std::bad_alloc for a depth other than 8, 16 or 32
// or when the pixels cannot be had.
QvImage* qvCreateImageAndChkBuf(const QvSize& size, int depth, int channels);
// A record of the same size, depth and channels with a copy of the pixels;
// null for a null source or a depth other than 8, 16 or 32. When the pixels
// cannot be had the record comes without them (nothing copied).
QvImage* qvCreateAndCopyImage(const QvImage* source);
bool qvIsEmptyImage(const QvImage* image);
// At most `width` x `height` pixels of `from` into `to` at (x, y), x and y
// not negative; both are read and written within their own sizes (the
// pixel's bytes are `to`'s channels).
void CopyRowsAt(const QvImage* from, QvImage* to, int32_t x, int32_t y, int32_t width = INT32_MAX,
                int32_t height = INT32_MAX);

// The image turned by 180 degrees (8-bit images; others stay as they are).
inline void tq_RotateImage180(QvImage** image) { engutil::qvRotateImage180(image); }

// q inside the bounding box of p and r, bounds included.
bool OnSegment(const QvPoint& p, const QvPoint& q, const QvPoint& r);
// 0 collinear, 1 and 2 by the sign of (q.y - p.y)(r.x - q.x) - (q.x - p.x)(r.y - q.y),
// formed in 64 bits.
int Orientation(const QvPoint& p, const QvPoint& q, const QvPoint& r);
// Segment p1q1 meets segment p2q2 (touching ends and collinear overlap
// included).
bool qvIntersectSegments(const QvPoint& p1, const QvPoint& q1, const QvPoint& p2, const QvPoint& q2);

// Owns an image and writes it as a PNG file under its name when destroyed.
// The name is formatted printf-style into kNameCapacity bytes; a name that
// does not fit is not written (the image is still freed).
class QvDumpImage {
 public:
  static constexpr int kNameCapacity = 256;

  QvDumpImage(QvImage* image, const char* format, ...) __attribute__((format(printf, 3, 4)));
  // Uninitialised pixels of that size, depth and channel count; no image for
  // another depth or when the pixels cannot be had.
  QvDumpImage(int width, int height, int depth, int channels, const char* format, ...)
      __attribute__((format(printf, 6, 7)));
  ~QvDumpImage();
  QvDumpImage(const QvDumpImage&) = delete;
  QvDumpImage& operator=(const QvDumpImage&) = delete;

  QvImage* m_pImage;
  char m_szName[kNameCapacity];
  bool m_bNameFits;

 private:
  void m_fnFormatName(const char* format, va_list args);
};

struct TqPoint3 {
  int32_t x;
  int32_t y;
  int32_t z;
};
// Component-wise, wrapping in 32 bits.
TqPoint3 operator+(const TqPoint3& a, const TqPoint3& b);
TqPoint3 operator-(const TqPoint3& a, const TqPoint3& b);

}  // namespace panorama
