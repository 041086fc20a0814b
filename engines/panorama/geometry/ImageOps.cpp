/*
 * Turns a caller's picture into an 8-bit working record and adds record creation and copying,
 * debug dumps, segment tests and integer triples. A working record is made first, filled second
 * and released last. For BGR24 it has no pixels until the fill, while the two four-channel formats
 * are converted into pixels it already owns. Creation failures surface in different ways: some
 * functions return null, one throws, and the copy may return a record without pixels. The segment
 * test builds on the orientation and bounding-box tests.
 */
#include "panorama/geometry/ImageOps.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "engutil/colour/ColorConverter.h"

namespace panorama {

using engutil::ColorConverter;

namespace {

bool KnownDepth(int depth) { return depth == 8 || depth == 16 || depth == 32; }

// Bytes of one sample of a PA_Image format; 0 for an unknown format.
int SampleBytes(int32_t format) {
  switch (format) {
    case PA_FORMAT_BGR24:
    case PA_FORMAT_BGRA32: return 1;
    case PA_FORMAT_BGRA64: return 2;
    default: return 0;
  }
}

}  // namespace

QvImage* CreateAnalysisQvImage(const PA_Image& source) {
  const QvSize size{source.width, source.height};
  switch (source.format) {
    case PA_FORMAT_BGR24: return engutil::qvCreateImageHeader(size, 8, 3);
    case PA_FORMAT_BGRA32:
    case PA_FORMAT_BGRA64: return engutil::qvCreateImage(size, 8, 3);
    default: return nullptr;
  }
}

int InputPAImageToAnalysisQvImage(const PA_Image& source, QvImage* analysis) {
  // (A null analysis image would be written through null.)
  if (!source.p_data || !analysis) return 0;
  // An unknown format counts one byte a sample here, as it copies nothing.
  const int64_t sampleBytes = std::max(SampleBytes(source.format), 1);
  // The stride is in bytes and the channel count is the caller's own field. A BGRA64 row of 100
  // pixels with 4 channels needs 100 x 4 x 2 = 800 bytes. The product is formed in 64 bits so that
  // a large width cannot wrap and pass.
  if (int64_t{source.stride} < int64_t{source.width} * source.channel * sampleBytes) return 0;
  switch (source.format) {
    case PA_FORMAT_BGR24:
      if (engutil::qvSetImageData(analysis, source.p_data, source.stride) != 0) return 0;
      return 1;
    case PA_FORMAT_BGRA32:
    case PA_FORMAT_BGRA64:
      // The converted rows must fit the analysis image.
      if (!analysis->imageData || analysis->depth != 8 || analysis->channels != 3 ||
          analysis->width < source.width || analysis->height < source.height)
        return 0;
      if (source.format == PA_FORMAT_BGRA32)
        ColorConverter::BGRA32ToBGR24(source.p_data, source.stride, analysis->imageData, analysis->rowStride,
                                      source.width, source.height);
      else
        ColorConverter::BGRA64ToBGR24(reinterpret_cast<const uint16_t*>(source.p_data), source.stride,
                                      analysis->imageData, analysis->rowStride, source.width, source.height);
      return 1;
    default: return 1;
  }
}

void ReleaseAnalysisQvImage(QvImage** image) { engutil::qvReleaseImage(image); }

QvImage* qvCreateImageAndChkBuf(const QvSize& size, int depth, int channels) {
  // An unsupported depth is refused before the library is called. Both failures throw, so a
  // returned pointer is never null.
  if (!KnownDepth(depth)) throw std::bad_alloc();
  QvImage* image = engutil::qvCreateImage(size, depth, channels);
  if (!image) throw std::bad_alloc();
  return image;
}

QvImage* qvCreateAndCopyImage(const QvImage* source) {
  if (!source || !KnownDepth(source->depth)) return nullptr;
  const QvSize size{source->width, source->height};
  QvImage* copy = engutil::qvCreateImage(size, source->depth, source->channels);
  // A non-null result therefore does not prove that there are pixels; test it with qvIsEmptyImage
  // before reading.
  if (!copy) return engutil::qvCreateImageHeader(size, source->depth, source->channels);
  if (source->imageData) {
    // Row by row: a source with attached pixels may have another stride.
    const size_t row = static_cast<size_t>(std::min(source->rowStride, copy->rowStride));
    for (int32_t y = 0; y < source->height; ++y)
      std::memcpy(copy->imageData + int64_t{y} * copy->rowStride, source->imageData + int64_t{y} * source->rowStride,
                  row);
  }
  return copy;
}

bool qvIsEmptyImage(const QvImage* image) { return !image || !image->imageData; }

// This is a bounding-box test only, so true means "on the segment" just for collinear points. With
// p (0,0) and r (4,4), q (1,3) passes although it lies off the line.
bool OnSegment(const QvPoint& p, const QvPoint& q, const QvPoint& r) {
  return q.x <= std::max(p.x, r.x) && q.x >= std::min(p.x, r.x) && q.y <= std::max(p.y, r.y) &&
         q.y >= std::min(p.y, r.y);
}

// For p (0,0), q (4,0), r (4,4) the value is 0 x 0 - 4 x 4 = -16, which gives 2.
int Orientation(const QvPoint& p, const QvPoint& q, const QvPoint& r) {
  const int64_t value =
      (int64_t{q.y} - p.y) * (int64_t{r.x} - q.x) - (int64_t{q.x} - p.x) * (int64_t{r.y} - q.y);
  if (value == 0) return 0;
  return value > 0 ? 1 : 2;
}

bool qvIntersectSegments(const QvPoint& p1, const QvPoint& q1, const QvPoint& p2, const QvPoint& q2) {
  const int o1 = Orientation(p1, q1, p2), o2 = Orientation(p1, q1, q2);
  const int o3 = Orientation(p2, q2, p1), o4 = Orientation(p2, q2, q1);
  if (o1 != o2 && o3 != o4) return true;
  // Collinear segments give four zeros and fail the test above, so the boxes decide. For
  // (0,0)-(4,0) and (2,0)-(6,0), p2 lies within the first segment and they meet.
  return (o1 == 0 && OnSegment(p1, p2, q1)) || (o2 == 0 && OnSegment(p1, q2, q1)) ||
         (o3 == 0 && OnSegment(p2, p1, q2)) || (o4 == 0 && OnSegment(p2, q1, q2));
}

// The object takes ownership: the destructor frees the image, so the caller must not.
QvDumpImage::QvDumpImage(QvImage* image, const char* format, ...) : m_pImage(image), m_szName{}, m_bNameFits(false) {
  va_list args;
  va_start(args, format);
  m_fnFormatName(format, args);
  va_end(args);
}

QvDumpImage::QvDumpImage(int width, int height, int depth, int channels, const char* format, ...)
    : m_pImage(nullptr), m_szName{}, m_bNameFits(false) {
  va_list args;
  va_start(args, format);
  m_fnFormatName(format, args);
  va_end(args);
  // An unknown depth leaves the pointer null, and the destructor then neither saves nor frees.
  if (KnownDepth(depth)) m_pImage = engutil::qvCreateImage(QvSize{width, height}, depth, channels);
}

QvDumpImage::~QvDumpImage() {
  if (!m_pImage) return;
  // The name is passed as text, never as a format: a "%" in it stays a "%".
  if (m_bNameFits) engutil::qvSaveImage(m_pImage, "%s", m_szName);
  engutil::qvReleaseImage(&m_pImage);
}

void QvDumpImage::m_fnFormatName(const char* format, va_list args) {
  if (!format) return;
  // vsnprintf returns the length the whole name needs without its terminator, so 255 characters
  // fit and 256 do not. A null format leaves the flag false, so no file is written.
  const int length = std::vsnprintf(m_szName, sizeof m_szName, format, args);
  m_bNameFits = length >= 0 && length < kNameCapacity;
}

TqPoint3 operator+(const TqPoint3& a, const TqPoint3& b) {
  // Signed overflow is undefined in C++, so the sum is formed unsigned: INT32_MAX + 1 becomes
  // INT32_MIN.
  const auto add = [](int32_t u, int32_t v) {
    return static_cast<int32_t>(static_cast<uint32_t>(u) + static_cast<uint32_t>(v));
  };
  return TqPoint3{add(a.x, b.x), add(a.y, b.y), add(a.z, b.z)};
}

TqPoint3 operator-(const TqPoint3& a, const TqPoint3& b) {
  const auto sub = [](int32_t u, int32_t v) {
    return static_cast<int32_t>(static_cast<uint32_t>(u) - static_cast<uint32_t>(v));
  };
  return TqPoint3{sub(a.x, b.x), sub(a.y, b.y), sub(a.z, b.z)};
}

// Clipped to both images: rows or columns past either would be read or
// written past its rows.
void CopyRowsAt(const QvImage* from, QvImage* to, int32_t x, int32_t y, int32_t width, int32_t height) {
  if (x < 0 || y < 0) return;
  // With x = 90 in a target 100 wide, a source 20 wide is cut to 10 columns. An x past the right
  // edge gives a negative width, which the next test stops.
  width = std::min({width, from->width, to->width - x});
  height = std::min({height, from->height, to->height - y});
  if (width <= 0 || height <= 0) return;
  const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(to->channels);
  for (int32_t row = 0; row < height; ++row)
    std::memcpy(to->imageData + int64_t{y + row} * to->rowStride + int64_t{x} * to->channels,
                from->imageData + int64_t{row} * from->rowStride, bytes);
}

}  // namespace panorama
