// The corner detector's debug answer and its small raster routines: spans,
// convex polygons by two edge chains in 16.16 fixed point, thick lines and
// midpoint discs on a byte plane. No run draws; there is no debug picture.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "photo/note/HoughCornerDetector.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace photo {
inline namespace VX_PHOTO_NS {
namespace {

// Bytes first ... last (inclusive) of `row`, clipped to 0 ... width - 1;
// rows outside the plane are left alone.
void ClippedSpan(uint8_t* plane, int32_t width, int32_t height, int32_t step, int32_t row, int32_t first,
                 int32_t last, uint8_t value) {
  if (row < 0 || row >= height) return;
  HoughCornerDetector::FillRow(plane, width, height, row, step, std::max(first, 0), std::min(last, width - 1),
                               value);
}

// One chain of a convex polygon's outline, walked downwards from the top
// vertex: x of the current row in 16.16, its change per row, the vertex the
// current edge ends at and that vertex's row.
struct EdgeChain {
  int64_t x = 0;
  int64_t dx = 0;
  int32_t vertex = 0;
  int32_t endRow = 0;
  int32_t direction = 1;  // +1 forward through the vertices, count - 1 backward
};

// Takes the chain onto its next edge that reaches below `row`; at the
// bottom the chain stays on its last vertex.
void NextEdge(EdgeChain& e, const FillPoint* v, int32_t count, int32_t row) {
  int32_t at = e.vertex;
  for (int32_t visited = 0; visited < count; ++visited) {
    const int32_t next = (at + e.direction) % count;
    const int32_t nextRow = v[next].y;
    if (nextRow > row) {
      const int32_t rows = nextRow - v[at].y;
      e.dx = std::lround(double(int64_t(v[next].x - v[at].x) * 65536) / double(rows));
      e.x = int64_t(v[at].x) * 65536 + int64_t(row - v[at].y) * e.dx;
      e.vertex = next;
      e.endRow = nextRow;
      return;
    }
    if (nextRow < row) break;  // past the bottom
    at = next;
  }
  e.x = int64_t(v[at].x) * 65536;
  e.dx = 0;
  e.vertex = at;
  e.endRow = INT_MAX;
}

}  // namespace

bool HoughCornerDetector::GetDebugImage(AutoNoteImage& image, AutoNoteDebugMode mode) const {
  (void)image, (void)mode;
  return false;
}

void HoughCornerDetector::FillRow(uint8_t* plane, int32_t unused1, int32_t unused2, int32_t row, int32_t step,
                                  int32_t first, int32_t last, uint8_t value) {
  (void)unused1, (void)unused2;
  if (last < first) return;
  uint8_t* p = plane + int64_t(row) * step + first;
  uint8_t* const end = plane + int64_t(row) * step + last + 1;
#if defined(__SSE2__)
  if (end - p >= 32) {
    while (reinterpret_cast<uintptr_t>(p) & 15) *p++ = value;
    const __m128i v = _mm_set1_epi8(char(value));
    for (; end - p >= 16; p += 16) _mm_store_si128(reinterpret_cast<__m128i*>(p), v);
  }
#endif
  while (p < end) *p++ = value;
}

void HoughCornerDetector::FillConvexPoly(uint8_t* plane, int32_t width, int32_t height, int32_t step,
                                         const FillPoint* points, int32_t count, uint8_t value) {
  if (count < 1) return;
  int32_t xMin = points[0].x, xMax = points[0].x, yMin = points[0].y, yMax = points[0].y, top = 0;
  for (int32_t i = 1; i < count; ++i) {
    xMin = std::min<int32_t>(xMin, points[i].x), xMax = std::max<int32_t>(xMax, points[i].x);
    yMax = std::max<int32_t>(yMax, points[i].y);
    if (points[i].y < yMin) yMin = points[i].y, top = i;
  }
  if (xMax < 0 || yMax < 0 || xMin >= width || yMin >= height) return;
  yMax = std::min(yMax, height - 1);
  EdgeChain chains[2];
  chains[0].direction = 1;
  chains[1].direction = count - 1;
  for (EdgeChain& e : chains) {
    e.vertex = top;
    NextEdge(e, points, count, yMin);
  }
  for (int32_t y = yMin; y <= yMax; ++y) {
    for (EdgeChain& e : chains)
      if (y >= e.endRow) NextEdge(e, points, count, y);
    if (y >= 0) {
      int32_t a = int32_t((chains[0].x + 32768) >> 16), b = int32_t((chains[1].x + 32768) >> 16);
      if (a > b) std::swap(a, b);
      a = std::max(a, 0);
      b = std::min(b, width - 1);
      FillRow(plane, width, height, y, step, a, b, value);
    }
    for (EdgeChain& e : chains) e.x += e.dx;
  }
}

void HoughCornerDetector::DrawLine(uint8_t* plane, int32_t width, int32_t height, int32_t step, FillPoint a,
                                   FillPoint b, uint8_t value, int32_t thickness) {
  if (thickness < 1) return;
  if (a.x == b.x && a.y == b.y) {
    FillCircle(plane, width, height, step, a, thickness, value);
    return;
  }
  const double dx = double(b.x - a.x), dy = double(b.y - a.y);
  const double length = std::sqrt(dx * dx + dy * dy);
  const int32_t ox = int32_t(std::lround(-dy / length * thickness));
  const int32_t oy = int32_t(std::lround(dx / length * thickness));
  const auto moved = [](FillPoint p, int32_t x, int32_t y) { return FillPoint{int16_t(p.x + x), int16_t(p.y + y)}; };
  const FillPoint band[4] = {moved(a, ox, oy), moved(b, ox, oy), moved(b, -ox, -oy), moved(a, -ox, -oy)};
  FillConvexPoly(plane, width, height, step, band, 4, value);
  FillCircle(plane, width, height, step, a, thickness, value);
  FillCircle(plane, width, height, step, b, thickness, value);
}

void HoughCornerDetector::FillCircle(uint8_t* plane, int32_t width, int32_t height, int32_t step, FillPoint centre,
                                     int32_t radius, uint8_t value) {
  if (radius < 0) return;
  const int32_t cx = centre.x, cy = centre.y;
  const bool inside = cx - radius >= 0 && cx + radius < width && cy - radius >= 0 && cy + radius < height;
  const auto span = [&](int32_t row, int32_t first, int32_t last) {
    if (inside)
      FillRow(plane, width, height, row, step, first, last, value);
    else
      ClippedSpan(plane, width, height, step, row, first, last, value);
  };
  int32_t x = radius, y = 0, d = 1 - radius;
  while (x >= y) {
    span(cy + y, cx - x, cx + x);
    span(cy - y, cx - x, cx + x);
    span(cy + x, cx - y, cx + y);
    span(cy - x, cx - y, cx + y);
    ++y;
    if (d < 0) {
      d += 2 * y + 1;
    } else {
      --x;
      d += 2 * (y - x) + 1;
    }
  }
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
