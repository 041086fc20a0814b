/*
 * Both mask searches check the mask, turn their area into half-open bounds and hand it to one
 * shared scan. The scan fixes the top row, then the bottom row, then lets the rows between widen
 * the left and right columns. Columns are counted from the area's left edge until the result is
 * built.
 */
#include "engutil/image/FarynShare.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

namespace engutil {
inline namespace VX_ENGUTIL_NS {
namespace {

// The first non-zero byte of row[0, width), four at a time; width when none.
int FirstSet(const unsigned char* row, int width) {
  int x = 0;
  for (; x + 4 <= width; x += 4) {
    uint32_t group;
    // Copying into an integer allows any alignment, and a test against zero does not depend on
    // byte order.
    std::memcpy(&group, row + x, 4);
    if (group != 0) break;
  }
  // Finds the byte inside the group that stopped the loop above, or goes through the last one to
  // three bytes.
  for (; x < width; ++x)
    if (row[x]) return x;
  return width;
}

// The last non-zero byte of row[0, width), four at a time; -1 when none.
int LastSet(const unsigned char* row, int width) {
  int x = width;
  for (; x >= 4; x -= 4) {
    uint32_t group;
    std::memcpy(&group, row + x - 4, 4);
    if (group != 0) break;
  }
  for (--x; x >= 0; --x)
    if (row[x]) return x;
  return -1;
}

QvRect BoundingRectOf(const QvImage* mask, int x0, int y0, int x1, int y1) {
  const QvRect empty{0, 0, 0, 0};
  const int width = x1 - x0;
  if (width <= 0 || y1 - y0 <= 0) return empty;
  auto row = [&](int y) { return mask->imageData + ptrdiff_t(y) * mask->rowStride + x0; };

  int top = y0;
  // FirstSet answers `width` for an empty row, so that value means "nothing found yet" in the
  // search for the top row.
  int left = width;
  while (top < y1 && (left = FirstSet(row(top), width)) == width) ++top;
  if (top == y1) return empty;
  int right = LastSet(row(top), width);

  int bottom = y1 - 1;
  while (bottom > top && FirstSet(row(bottom), width) == width) --bottom;
  // When top and bottom are the same row, its two ends are already known.
  if (bottom > top) {
    left = std::min(left, FirstSet(row(bottom), width));
    right = std::max(right, LastSet(row(bottom), width));
  }
  // With left = 10 and right = 20, only columns 0 to 9 and those from 21 on are read; a hit can
  // only widen the box.
  for (int y = top + 1; y < bottom; ++y) {
    const unsigned char* pixels = row(y);
    for (int x = 0; x < left; ++x)
      if (pixels[x]) {
        left = x;
        break;
      }
    for (int x = width - 1; x > right; --x)
      if (pixels[x]) {
        right = x;
        break;
      }
  }
  // right and bottom are inclusive, hence the + 1: x0 = 100, left = 3, right = 7 gives x = 103 and
  // width 5.
  return QvRect{x0 + left, top, right - left + 1, bottom - top + 1};
}

bool UsableMask(const QvImage* mask) { return mask && mask->imageData && mask->width > 0 && mask->height > 0; }

}  // namespace

QvRect GetMaskBoundingRect(const QvImage* mask) {
  if (!UsableMask(mask)) return QvRect{0, 0, 0, 0};
  return BoundingRectOf(mask, 0, 0, mask->width, mask->height);
}

QvRect GetMaskBoundingRect(const QvImage* mask, const QvRect& search) {
  if (!UsableMask(mask)) return QvRect{0, 0, 0, 0};
  // 64-bit sums keep search.x + search.width from overflowing; once clamped to the mask, the
  // bounds fit an int again.
  const int64_t x0 = std::max<int64_t>(search.x, 0), y0 = std::max<int64_t>(search.y, 0);
  const int64_t x1 = std::min<int64_t>(int64_t(search.x) + search.width, mask->width);
  const int64_t y1 = std::min<int64_t>(int64_t(search.y) + search.height, mask->height);
  if (x1 <= x0 || y1 <= y0) return QvRect{0, 0, 0, 0};
  return BoundingRectOf(mask, int(x0), int(y0), int(x1), int(y1));
}

QvRect QuadPointsToBoundRect(const QvPoint2D32f points[4]) {
  float minX = std::numeric_limits<float>::max(), minY = std::numeric_limits<float>::max();
  float maxX = std::numeric_limits<float>::lowest(), maxY = std::numeric_limits<float>::lowest();
  for (int i = 0; i < 4; ++i) {
    minX = std::min(minX, points[i].x);
    maxX = std::max(maxX, points[i].x);
    minY = std::min(minY, points[i].y);
    maxY = std::max(maxY, points[i].y);
  }
  const int x = static_cast<int>(std::floor(minX)), y = static_cast<int>(std::floor(minY));
  // Corners with x from 1.2 to 4.5 give x = 1 and width 5 - 1 = 4.
  return QvRect{x, y, static_cast<int>(std::ceil(maxX)) - x, static_cast<int>(std::ceil(maxY)) - y};
}

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
