// The integer Bresenham walk from one point to another, both ends visited:
// error 2(dx - dy), an x step while the error exceeds -dy, a y step while it
// is below dx. The deltas are 64-bit, so any two 32-bit points work.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "engutil/image/QvImage.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

// visit(x, y) for every point in order, as 64-bit coordinates.
template <class Visit>
void WalkBresenhamLine(const QvPoint& start, const QvPoint& end, Visit&& visit) {
  const int64_t dx = std::llabs(int64_t{end.x} - start.x), dy = std::llabs(int64_t{end.y} - start.y);
  const int sx = start.x < end.x ? 1 : -1, sy = start.y < end.y ? 1 : -1;
  int64_t err = 2 * (dx - dy);
  int64_t x = start.x, y = start.y;
  for (;;) {
    visit(x, y);
    if (x == end.x && y == end.y) return;
    const int64_t e = err;
    if (e > -dy) {
      err -= 2 * dy;
      x += sx;
    }
    if (e < dx) {
      err += 2 * dx;
      y += sy;
    }
  }
}

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
