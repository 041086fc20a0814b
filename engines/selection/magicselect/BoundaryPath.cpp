// Outline tracing: a one-pixel zero frame around a copy of the map lets
// the tracing read all eight neighbours without bounds tests, and each
// pixel is cleared as it is taken, so every pixel is visited once.
#include "selection/magicselect/BoundaryPath.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "selection/magicselect/MagicSelection.h"

namespace kelto {

namespace {

// Turns an outline map into ordered point chains and holds the arrays they live in.
// TraceBoundaryPaths scans for a seed pixel, walks from neighbour to neighbour until none is left
// and, if the chain is still open, walks once more from the seed and lets ConnectPath join the two
// branches. The line and rectangle helpers work on plain points and share no state with the
// chains.
constexpr int kGrowth = 64;

// The tracing's neighbour order (y grows downwards); the first that
// qualifies is taken.
constexpr int kDx[8] = {-1, 0, 1, -1, 1, -1, 0, 1};
// Read in pairs with kDx: up-left, up, up-right, left, right, down-left, down, down-right. At a
// fork the upper neighbours therefore win.
constexpr int kDy[8] = {-1, -1, -1, 0, 0, 1, 1, 1};

// With throwing false a failed allocation returns null, which the caller must test.
QvPoint* ZeroedPoints(int n, bool throwing) {
  QvPoint* p = throwing ? new QvPoint[size_t(n)] : new (std::nothrow) QvPoint[size_t(n)];
  if (p) std::fill_n(p, size_t(n), QvPoint{0, 0});
  return p;
}

}  // namespace

// A capacity of 0 leaves the pointer null from its member initializer.
BoundaryPath::BoundaryPath(const BoundaryPath& other) : m_nSize(other.m_nSize), m_nCapacity(other.m_nCapacity) {
  if (m_nCapacity > 0) {
    m_pPoints = ZeroedPoints(m_nCapacity, true);
    std::copy_n(other.m_pPoints, size_t(m_nSize), m_pPoints);
  }
}

// The copy is made before anything changes, so a std::bad_alloc leaves this path as it was; the
// old array is freed with the temporary.
BoundaryPath& BoundaryPath::operator=(const BoundaryPath& other) {
  if (this == &other) return *this;
  BoundaryPath copy(other);
  std::swap(m_pPoints, copy.m_pPoints);
  std::swap(m_nSize, copy.m_nSize);
  std::swap(m_nCapacity, copy.m_nCapacity);
  return *this;
}

void BoundaryPath::Free() {
  delete[] m_pPoints;
  // The destructor deletes the pointer again, so it must be null; the emptied path can be appended
  // to afresh.
  m_pPoints = nullptr;
  m_nSize = m_nCapacity = 0;
}

void BoundaryPath::Append(const QvPoint& p) {
  if (m_nSize == m_nCapacity) {
    // Allocated before the old array is released, so the chain survives a std::bad_alloc.
    QvPoint* grown = ZeroedPoints(m_nCapacity + kGrowth, true);
    std::copy_n(m_pPoints, size_t(m_nSize), grown);
    delete[] m_pPoints;
    m_pPoints = grown;
    m_nCapacity += kGrowth;
  }
  m_pPoints[m_nSize++] = p;
}

bool BoundaryPath::IsClosed() const {
  // Three pixels such as (0, 0), (1, 0), (1, 1) have neighbouring ends without enclosing anything.
  if (m_nSize < 4) return false;
  const QvPoint& a = m_pPoints[0];
  const QvPoint& b = m_pPoints[m_nSize - 1];
  return std::abs(a.x - b.x) <= 1 && std::abs(a.y - b.y) <= 1;
}

// With s the seed, this path s a b and other c d give d c s a b, while other c d e f gives b a s c
// d e f. The other path is left unchanged.
void BoundaryPath::ConnectPath(BoundaryPath& other) {
  if (other.m_nSize <= 0) return;
  if (m_nSize <= 0) {
    if (&other == this) return;
    QvPoint* points = ZeroedPoints(other.m_nCapacity, false);
    // The points would be copied through null: the path stays empty.
    if (!points) return;
    std::copy_n(other.m_pPoints, size_t(other.m_nSize), points);
    delete[] m_pPoints;
    m_pPoints = points;
    m_nSize = other.m_nSize;
    m_nCapacity = other.m_nCapacity;
    return;
  }
  const int n = m_nSize + other.m_nSize;
  // 5 points get room for 64, 64 also 64, and 65 get 128.
  const int capacity = (n + kGrowth - 1) / kGrowth * kGrowth;
  QvPoint* joined = ZeroedPoints(capacity, true);
  const bool otherFirst = other.m_nSize < m_nSize;
  const BoundaryPath& first = otherFirst ? other : *this;
  const BoundaryPath& second = otherFirst ? *this : other;
  std::reverse_copy(first.m_pPoints, first.m_pPoints + first.m_nSize, joined);
  std::copy_n(second.m_pPoints, size_t(second.m_nSize), joined + first.m_nSize);
  // Only now, because first or second still refers to this array during the copies.
  delete[] m_pPoints;
  m_pPoints = joined;
  m_nSize = n;
  m_nCapacity = capacity;
}

// From (0, 0) to (3, 1) the error starts at 4 and the points are (0, 0), (1, 0), (2, 1), (3, 1).
// Equal ends give one point.
void GetLinePoints(std::vector<QvPoint>& points, const QvPoint& start, const QvPoint& end) {
  points.clear();
  const int dx = std::abs(end.x - start.x), dy = std::abs(end.y - start.y);
  const int sx = end.x >= start.x ? 1 : -1, sy = end.y >= start.y ? 1 : -1;
  int64_t e = 2 * (int64_t(dx) - dy);
  QvPoint p = start;
  for (;;) {
    points.push_back(p);
    if (p.x == end.x && p.y == end.y) break;
    // Both tests use the error from before the x step; testing the updated value for y would
    // change which steps are diagonal.
    const int64_t before = e;
    if (before > -dy) {
      p.x += sx;
      e -= 2 * int64_t(dy);
    }
    if (before < dx) {
      p.y += sy;
      e += 2 * int64_t(dx);
    }
  }
}

// (2, 5) and (4, 5) give a 3 x 1 rectangle, and equal points give 1 x 1.
QvRect FormRectangle(const QvPoint& a, const QvPoint& b) {
  return QvRect{std::min(a.x, b.x), std::min(a.y, b.y), std::abs(a.x - b.x) + 1, std::abs(a.y - b.y) + 1};
}

bool IsContinuousLine(const std::vector<QvPoint>& points) {
  for (size_t i = 1; i < points.size(); ++i)
    if (std::abs(points[i].x - points[i - 1].x) > 1 || std::abs(points[i].y - points[i - 1].y) > 1) return false;
  return true;
}

void TraceBoundaryPaths(std::vector<BoundaryPath>& paths, const unsigned char* map, unsigned char* scratch,
                        int width, int height) {
  // (An empty size has no outline; a negative one would wrap the frame.)
  if (!map || !scratch || width <= 0 || height <= 0) return;
  // Refused arguments return before this, leaving the caller's old paths in place.
  paths.clear();
  const ptrdiff_t step = ptrdiff_t(width) + 2;
  std::memset(scratch, 0, size_t(step) * size_t(height + 2));
  for (int y = 0; y < height; ++y)
    std::memcpy(scratch + (y + 1) * step + 1, map + ptrdiff_t(y) * width, size_t(width));
  // Valid from -1 to width and from -1 to height, which is where the frame lies.
  auto at = [&](int x, int y) -> unsigned char& { return scratch[(y + 1) * step + (x + 1)]; };
  // The first neighbour of (x, y) still on the outline; false when none.
  auto next = [&](int x, int y, QvPoint& out) {
    for (int k = 0; k < 8; ++k)
      if (at(x + kDx[k], y + kDy[k]) == 255) {
        out = QvPoint{x + kDx[k], y + kDy[k]};
        return true;
      }
    return false;
  };
  auto trace = [&](QvPoint p, BoundaryPath& path) {
    for (;;) {
      path.Append(p);
      // Cleared before looking for the next pixel, so the walk cannot turn back and must end.
      at(p.x, p.y) = 0;
      // next takes x and y by value, so it can write its result into p itself.
      if (!next(p.x, p.y, p)) return;
    }
  };
  for (int y = 0; y < height; ++y) {
    // Points into the scratch copy, not the map: pixels already taken by a chain are zero there
    // and cannot seed another.
    const unsigned char* row = &at(0, y);
    for (int x = 0; x < width; ++x) {
      // The next outline pixel of the row as it now stands.
      const void* hit = std::memchr(row + x, 255, size_t(width - x));
      if (!hit) break;
      x = int(static_cast<const unsigned char*>(hit) - row);
      BoundaryPath path;
      trace(QvPoint{x, y}, path);
      QvPoint second{};
      // A seed in the middle of a line, such as the top of an inverted V, leaves one arm untraced
      // by the first walk. A third arm is not joined here; the scan finds it later as a path of
      // its own.
      if (!path.IsClosed() && next(x, y, second)) {
        BoundaryPath other;
        trace(second, other);
        path.ConnectPath(other);
      }
      paths.push_back(path);
    }
  }
}

void MagicSelection::FindBoundaryPaths(std::vector<BoundaryPath>& paths, const unsigned char* map,
                                       unsigned char* scratch, const QvSize& size) const {
  TraceBoundaryPaths(paths, map, scratch, size.width, size.height);
}

}  // namespace kelto
