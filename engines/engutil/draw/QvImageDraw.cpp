#include "engutil/draw/QvImageDraw.h"

#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "platform/ImagePrimitives.h"
#include "engutil/draw/LineWalk.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

namespace {

// Positions are 16.16 fixed point in 32 bits, and an edge's step is formed
// from twice its column difference shifted by 16.
constexpr int32_t kMinVertex = -32768;
constexpr int32_t kMaxVertex = 32767;
constexpr int64_t kMaxEdgeColumns = 16383;
constexpr int kFixedShift = 16;
constexpr int64_t kFixedOne = int64_t{1} << kFixedShift;
constexpr int64_t kFixedHalf = kFixedOne / 2;

// The pixels of a depth-8 image that the pens write, addressed by whole
// image column and row.
struct Canvas {
  unsigned char* data;
  int64_t rowStride;
  int channels;
  int width;
  int height;

  unsigned char* At(int x, int y) const {
    return data + y * rowStride + static_cast<int64_t>(x) * channels;
  }
};

bool MakeCanvas(const QvImage* image, bool replaceForm, Canvas* canvas) {
  // An image without pixels would be written through a null pointer.
  if (!image || image->depth != 8 || !image->imageData) return false;
  // Clamping into an edge column needs a column to clamp into.
  if (image->width <= 0 || image->height <= 0) return false;
  const int channels = image->channels;
  if (replaceForm ? (channels != 1 && channels != 3) : (channels < 1 || channels > 4)) return false;
  *canvas = Canvas{image->imageData, image->rowStride, channels, image->width, image->height};
  return true;
}

// The first `channels` bytes of a colour's four-byte pixel.
void ExpandColor(int32_t color, int channels, unsigned char pixel[4]) {
  const uint32_t bits = static_cast<uint32_t>(color);
  if (channels == 2) {
    pixel[0] = pixel[1] = 0;
    return;
  }
  pixel[0] = static_cast<unsigned char>(bits);
  pixel[1] = static_cast<unsigned char>(bits >> 8);
  pixel[2] = static_cast<unsigned char>(bits >> 16);
  pixel[3] = 255;
}

// Pens write runs first ... last (inclusive, inside the image) of one row; a
// run with first > last writes nothing.
class FillPen {
 public:
  FillPen(const Canvas& canvas, int32_t color) : m_canvas(canvas) {
    ExpandColor(color, canvas.channels, m_pixel);
  }
  const Canvas& canvas() const { return m_canvas; }
  void Run(int y, int first, int last) const {
    if (first > last) return;
    unsigned char* p = m_canvas.At(first, y);
    const int count = last - first + 1;
    if (m_canvas.channels == 1) {
      std::memset(p, m_pixel[0], static_cast<size_t>(count));
      return;
    }
    for (int i = 0; i < count; ++i, p += m_canvas.channels) std::memcpy(p, m_pixel, m_canvas.channels);
  }

 private:
  Canvas m_canvas;
  unsigned char m_pixel[4];
};

class ReplacePen {
 public:
  ReplacePen(const Canvas& canvas, int32_t newValue, int32_t oldValue) : m_canvas(canvas) {
    ExpandColor(newValue, canvas.channels, m_new);
    ExpandColor(oldValue, canvas.channels, m_old);
  }
  const Canvas& canvas() const { return m_canvas; }
  void Run(int y, int first, int last) const {
    unsigned char* p = m_canvas.At(first, y);
    for (int x = first; x <= last; ++x, p += m_canvas.channels) {
      if (std::memcmp(p, m_old, m_canvas.channels) == 0) std::memcpy(p, m_new, m_canvas.channels);
    }
  }

 private:
  Canvas m_canvas;
  unsigned char m_new[4];
  unsigned char m_old[4];
};

// The midpoint walk of one octant. Each step (a, b) covers the outer pair
// (columns cx -+ a on rows cy -+ b) and the inner pair (columns cx -+ b on
// rows cy -+ a): an outline plots the ends of each pair, a disc the run
// between them. Worked in 64 bits so that no radius or centre overflows.
template <class Pen>
void WalkCircle(const Pen& pen, int64_t cx, int64_t cy, int64_t radius, bool outline) {
  if (radius < 0) return;
  const int64_t width = pen.canvas().width, height = pen.canvas().height;
  const auto draw = [&](int64_t row, int64_t left, int64_t right) {
    const int y = static_cast<int>(row), l = static_cast<int>(left), r = static_cast<int>(right);
    if (outline) {
      pen.Run(y, l, l);
      pen.Run(y, r, r);
    } else {
      pen.Run(y, l, r);
    }
  };
  // Clamped columns and tested rows: an outline point beside the image is
  // drawn in the edge column of its row.
  const auto drawClipped = [&](int64_t rowA, int64_t rowB, int64_t left, int64_t right) {
    left = std::max<int64_t>(left, 0);
    right = std::min(right, width - 1);
    if (rowA >= 0 && rowA < height) draw(rowA, left, right);
    if (rowB >= 0 && rowB < height) draw(rowB, left, right);
  };
  const bool inside = cx >= radius && cx < width - radius && cy >= radius && cy < height - radius;

  int64_t a = radius, b = 0, err = 0, plus = 1, minus = 1 - 2 * radius;
  while (a >= b) {
    if (inside) {
      draw(cy - b, cx - a, cx + a);
      draw(cy + b, cx - a, cx + a);
      draw(cy - a, cx - b, cx + b);
      draw(cy + a, cx - b, cx + b);
    } else if (cx - a < width && cx + a >= 0 && cy - a < height && cy + a >= 0) {
      drawClipped(cy - b, cy + b, cx - a, cx + a);
      if (cx - b < width && cx + b >= 0) drawClipped(cy - a, cy + a, cx - b, cx + b);
    }
    b += 1;
    err += plus;
    plus += 2;
    if (err > 0) {
      err += minus;
      minus += 2;
      a -= 1;
    }
  }
}

bool PolygonFits(const QvPoint* points, int count) {
  for (int i = 0; i < count; ++i) {
    const QvPoint& p = points[i];
    const QvPoint& q = points[(i + 1) % count];
    if (p.x < kMinVertex || p.x > kMaxVertex || p.y < kMinVertex || p.y > kMaxVertex) return false;
    if (std::llabs(int64_t{q.x} - p.x) > kMaxEdgeColumns) return false;
  }
  return true;
}

// Scan conversion of a polygon monotone in rows (PolygonFits holds, count >=
// 3). Two chains leave the top vertex, one each way round, and between them
// each row is filled; where the runs of two neighbouring rows do not touch,
// the gap is split between the rows so that the area stays 8-connected.
// The plain form joins nothing, draws nothing for a polygon on one row, and
// ends where a chain runs out of vertices, so the row of the bottom vertex
// is drawn only when the image cuts the polygon above it.
template <class Pen>
void ScanPolygon(const Pen& pen, const QvPoint* v, int count) {
  const int width = pen.canvas().width, height = pen.canvas().height;
  int top = 0;
  int xmin = v[0].x, xmax = v[0].x, ymax = v[0].y;
  for (int i = 1; i < count; ++i) {
    if (v[i].y < v[top].y) top = i;
    xmin = std::min(xmin, v[i].x);
    xmax = std::max(xmax, v[i].x);
    ymax = std::max(ymax, v[i].y);
  }
  const int ymin = v[top].y;
  if (xmax < 0 || ymax < 0 || xmin >= width || ymin >= height) return;
  if (ymin == ymax) {
    if constexpr (!settings::kPlainPolygonScan) pen.Run(ymin, std::max(xmin, 0), std::min(xmax, width - 1));
    return;
  }
  ymax = std::min(ymax, height - 1);

  struct Chain {
    int end;       // vertex at which the current edge ends
    int step;      // +1, or count - 1 (backwards with wrap-around)
    int64_t x;     // 16.16
    int64_t dx;    // 16.16 per row
    int ye;        // row at which the current edge ends
  };
  Chain chain[2] = {{top, 1, 0, 0, ymin}, {top, count - 1, 0, 0, ymin}};
  int budget = count;  // vertex steps, shared by both chains
  bool havePrevious = false;
  int pl = 0, pr = 0, py = 0;  // previous run, unclamped

  for (int y = ymin; y <= ymax; ++y) {
    if (settings::kPlainPolygonScan || y == ymin || y < ymax) {
      for (Chain& c : chain) {
        if (y < c.ye) continue;
        int idx = c.end;
        int xs = v[idx].x;
        while (budget > 0) {
          xs = v[idx].x;
          idx = (idx + c.step) % count;
          --budget;
          if (v[idx].y > y) break;
        }
        // Chains advance only on rows above the bottom vertex, which neither
        // has passed yet: it is reached with budget to spare, so ye > y. The
        // plain form advances on the bottom row too and stops there.
        const int ye = v[idx].y;
        if constexpr (settings::kPlainPolygonScan) {
          if (y >= ye) return;
        }
        c.end = idx;
        c.ye = ye;
        c.x = xs * kFixedOne;
        c.dx = ((int64_t{v[idx].x} - xs) * 2 * kFixedOne + (ye - y)) /
               (2 * int64_t{ye - y});
      }
    }
    if (chain[0].x > chain[1].x) std::swap(chain[0], chain[1]);

    if (y >= 0) {
      const int left = static_cast<int>((chain[0].x + kFixedHalf) >> kFixedShift);
      const int right = static_cast<int>((chain[1].x + kFixedHalf) >> kFixedShift);
      if (right >= 0 && left <= width - 1) pen.Run(y, std::max(left, 0), std::min(right, width - 1));
      if (!settings::kPlainPolygonScan && havePrevious && py >= 0 && y == py + 1 && pl <= pr && left <= right) {
        if (left >= pr + 2) {
          const int m = (pr + left) / 2;
          if (m >= 0 && m <= width - 1) pen.Run(py, std::max(pr + 1, 0), m);
          if (m + 1 >= 0 && m + 1 <= width - 1) pen.Run(y, m + 1, std::min(left - 1, width - 1));
        } else if (pl >= right + 2) {
          const int m = (right + pl) / 2;
          if (m + 1 >= 0 && m + 1 <= width - 1) pen.Run(py, m + 1, std::min(pl - 1, width - 1));
          if (m >= 0 && m <= width - 1) pen.Run(y, std::max(right + 1, 0), m);
        }
      }
      havePrevious = true;
      pl = left;
      pr = right;
      py = y;
    }
    chain[0].x += chain[0].dx;
    chain[1].x += chain[1].dx;
  }
}

template <class Pen>
void DrawConvexPoly(const Pen& pen, const QvPoint* points, int32_t count) {
  if (!points || count < 3 || !PolygonFits(points, count)) return;
  ScanPolygon(pen, points, count);
}

bool ToVertex(int64_t x, int64_t y, QvPoint* vertex) {
  if (x < kMinVertex || x > kMaxVertex || y < kMinVertex || y > kMaxVertex) return false;
  *vertex = QvPoint{static_cast<int32_t>(x), static_cast<int32_t>(y)};
  return true;
}

// 1 / sqrt(d2) in single precision; where the settings ask for it, as the
// processor's reciprocal-square-root estimate refined by one Newton step.
float InverseLength(float d2) {
  if constexpr (settings::kThickLineReciprocalSqrt) {
    const float y = _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(d2)));
    return y * (3.0f - d2 * y * y) * 0.5f;
  }
  return 1.0f / std::sqrt(d2);
}

// The quadrilateral of half-width t about the segment, then the caps asked
// for. Offsets are formed in single precision and rounded halves to even
// (halves away from zero with the plain polygon scan or the reciprocal
// square root).
template <class Pen>
void DrawThickLine(const Pen& pen, const QvPoint& p0, const QvPoint& p1, int32_t t, bool startCap,
                   bool endCap) {
  if (t < 0) return;
  const int64_t ax = int64_t{p0.x} - p1.x, ay = int64_t{p1.y} - p0.y;
  const int64_t lengthSquared = ax * ax + ay * ay;
  if (lengthSquared > std::numeric_limits<int32_t>::max()) return;
  if (lengthSquared == 0) {
    WalkCircle(pen, p0.x, p0.y, t, false);
    return;
  }
  // The plain form's ratio is half-width / length as one single-precision
  // quotient; a product with the reciprocal differs from it in the last bit
  // for some segments, and so in the rounding of an offset.
  const float s = settings::kPlainPolygonScan && !settings::kThickLineReciprocalSqrt
                      ? static_cast<float>(t) / std::sqrt(static_cast<float>(lengthSquared))
                      : static_cast<float>(t) * InverseLength(static_cast<float>(lengthSquared));
  const auto offset = [s](int64_t a) {
    const float v = static_cast<float>(a) * s;
    if constexpr (settings::kPlainPolygonScan || settings::kThickLineReciprocalSqrt)
      return static_cast<int64_t>(std::round(v));
    return static_cast<int64_t>(std::nearbyint(v));
  };
  const int64_t ox = offset(ax), oy = offset(ay);
  QvPoint quad[4];
  if (!ToVertex(p0.x + oy, p0.y + ox, &quad[0]) || !ToVertex(p0.x - oy, p0.y - ox, &quad[1]) ||
      !ToVertex(p1.x - oy, p1.y - ox, &quad[2]) || !ToVertex(p1.x + oy, p1.y + ox, &quad[3]) ||
      !PolygonFits(quad, 4)) {
    return;
  }
  // That form draws a band on one row only above the last image row.
  const bool oneRow = quad[0].y == quad[1].y && quad[1].y == quad[2].y && quad[2].y == quad[3].y;
  if (!(settings::kThickLineReciprocalSqrt && oneRow && quad[0].y >= pen.canvas().height - 1))
    ScanPolygon(pen, quad, 4);
  if (t >= 1) {
    if (startCap) WalkCircle(pen, p0.x, p0.y, t, false);
    if (endCap) WalkCircle(pen, p1.x, p1.y, t, false);
  }
}

// Rectangles: the band [x0, x1) x [y0, y1) clipped to the image, in one set
// call. A band clipped away entirely is not handed on (the set functions
// would refuse it), so no address outside the image is formed.
void SetBand(const QvImage& image, const unsigned char value[3], int64_t x0, int64_t y0, int64_t x1,
             int64_t y1) {
  const int64_t left = std::max<int64_t>(x0, 0), top = std::max<int64_t>(y0, 0);
  const int64_t right = std::min<int64_t>(x1, image.width);
  const int64_t bottom = std::min<int64_t>(y1, image.height);
  if (right <= left || bottom <= top) return;
  Ipp8u* p = image.imageData + top * image.rowStride + left * image.channels;
  const IppiSize size{static_cast<int>(right - left), static_cast<int>(bottom - top)};
  switch (image.channels) {
    case 1: ippiSet_8u_C1R(value[0], p, image.rowStride, size); break;
    case 3: ippiSet_8u_C3R(value, p, image.rowStride, size); break;
    case 4: ippiSet_8u_AC4R(value, p, image.rowStride, size); break;
    default: break;
  }
}

// The rectangle primitives write 8-bit samples whatever the depth.
bool RectangleDrawable(const QvImage* image, const QvRect& rect, int32_t color,
                       unsigned char value[4]) {
  if (!image || !image->imageData || rect.width <= 0 || rect.height <= 0) return false;
  if (image->channels != 1 && image->channels != 3 && image->channels != 4) return false;
  if constexpr (settings::kRectanglesSkipFourChannels)
    if (image->channels == 4) return false;
  ExpandColor(color, 3, value);
  return true;
}

}  // namespace

void qvExtractColor(int colour, unsigned char* out) {
  if (!out) return;
  const auto bits = uint32_t(colour);
  out[0] = uint8_t(bits);
  out[1] = uint8_t(bits >> 8);
  out[2] = uint8_t(bits >> 16);
}

bool qvClipRow(const QvImage* image, int y, int& x0, int& x1, unsigned char*& row) {
  if (!image || !image->imageData || image->depth != 8 || image->channels < 1) return false;
  if (y < 0 || y >= image->height) return false;
  x0 = std::max(x0, 0);
  x1 = std::min(x1, image->width - 1);
  if (x1 < x0) return false;
  row = image->imageData + int64_t(y) * image->rowStride;
  return true;
}

void qvFillRow(QvImage* image, int y, int x0, int x1, const unsigned char* colour) {
  unsigned char* row = nullptr;
  if (!colour || !qvClipRow(image, y, x0, x1, row)) return;
  const int c = image->channels;
  if (c == 1) {
    std::memset(row + x0, colour[0], size_t(x1 - x0 + 1));
    return;
  }
  for (int x = x0; x <= x1; ++x) std::memcpy(row + int64_t(x) * c, colour, size_t(c));
}

void qvLine(QvImage* image, const QvPoint& start, const QvPoint& end, int32_t color) {
  Canvas canvas;
  if (!MakeCanvas(image, false, &canvas)) return;
  const FillPen pen(canvas, color);
  // Every step is walked, also outside the image; only plotting is skipped.
  WalkBresenhamLine(start, end, [&](int64_t x, int64_t y) {
    if (x >= 0 && x < canvas.width && y >= 0 && y < canvas.height) {
      pen.Run(static_cast<int>(y), static_cast<int>(x), static_cast<int>(x));
    }
  });
}

void qvCircle(QvImage* image, const QvPoint& center, int32_t radius, int32_t color,
              int32_t thickness) {
  if (thickness < 0) {
    qvFillCircle(image, center, radius, color);
    return;
  }
  Canvas canvas;
  if (thickness == 0 || !MakeCanvas(image, false, &canvas)) return;
  WalkCircle(FillPen(canvas, color), center.x, center.y, radius, true);
}

void qvFillCircle(QvImage* image, const QvPoint& center, int32_t radius, int32_t color) {
  Canvas canvas;
  if (!MakeCanvas(image, false, &canvas)) return;
  WalkCircle(FillPen(canvas, color), center.x, center.y, radius, false);
}

void qvReplaceCircle(QvImage* image, const QvPoint& center, int32_t radius, int32_t newValue,
                     int32_t oldValue) {
  Canvas canvas;
  if (!MakeCanvas(image, true, &canvas)) return;
  WalkCircle(ReplacePen(canvas, newValue, oldValue), center.x, center.y, radius, false);
}

void qvFillRectangle(QvImage* image, const QvRect& rect, int32_t color) {
  unsigned char value[4];
  if (!RectangleDrawable(image, rect, color, value)) return;
  SetBand(*image, value, rect.x, rect.y, int64_t{rect.x} + rect.width,
          int64_t{rect.y} + rect.height);
}

void qvRectangle(QvImage* image, const QvRect& rect, int32_t color, int32_t thickness) {
  if (thickness <= 0) {
    qvFillRectangle(image, rect, color);
    return;
  }
  unsigned char value[4];
  if (!RectangleDrawable(image, rect, color, value)) return;
  const int64_t x = rect.x, y = rect.y, right = x + rect.width, bottom = y + rect.height;
  SetBand(*image, value, x, y, x + thickness, bottom);
  SetBand(*image, value, x, y, right, y + thickness);
  SetBand(*image, value, right - thickness, y, right, bottom);
  SetBand(*image, value, x, bottom - thickness, right, bottom);
}

void qvFillConvexPoly(QvImage* image, const QvPoint* points, int32_t count, int32_t color) {
  Canvas canvas;
  if (!MakeCanvas(image, false, &canvas)) return;
  DrawConvexPoly(FillPen(canvas, color), points, count);
}

void qvReplaceConvexPoly(QvImage* image, const QvPoint* points, int32_t count, int32_t newValue,
                         int32_t oldValue) {
  Canvas canvas;
  if (!MakeCanvas(image, true, &canvas)) return;
  DrawConvexPoly(ReplacePen(canvas, newValue, oldValue), points, count);
}

void qvThickLine(QvImage* image, const QvPoint& start, const QvPoint& end, int32_t thickness,
                 int32_t color, bool noStartCap, bool noEndCap) {
  Canvas canvas;
  if (!MakeCanvas(image, false, &canvas)) return;
  // A colour has no defined bytes for 2 or 4 channels in that form.
  if constexpr (settings::kThickLineReciprocalSqrt)
    if (canvas.channels != 1 && canvas.channels != 3) return;
  DrawThickLine(FillPen(canvas, color), start, end, thickness, !noStartCap, !noEndCap);
}

void qvReplaceThickLine(QvImage* image, const QvPoint& start, const QvPoint& end,
                        int32_t thickness, int32_t newValue, int32_t oldValue) {
  Canvas canvas;
  if (!MakeCanvas(image, true, &canvas)) return;
  // The plain form's band of half-width 0 is not drawn.
  if (settings::kPlainPolygonScan && thickness <= 0) return;
  DrawThickLine(ReplacePen(canvas, newValue, oldValue), start, end, thickness, true, true);
}

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
