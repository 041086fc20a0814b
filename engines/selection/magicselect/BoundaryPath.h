// Ordered point chains along a one-pixel-wide outline, and the integer
// point helpers the brush's corner refinement shares with the lasso.
#pragma once

#include <vector>

#include "engutil/image/QvImage.h"

namespace kelto {

using engutil::QvPoint;
using engutil::QvRect;

// A chain of outline points in order. The array grows in steps of 64
// points; a copy gets an array of the source's capacity, zero-filled, with
// the source's points.
class BoundaryPath {
 public:
  BoundaryPath() = default;
  ~BoundaryPath() { delete[] m_pPoints; }
  BoundaryPath(const BoundaryPath& other);
  BoundaryPath& operator=(const BoundaryPath& other);

  // Appends a point, growing the array by 64 when it is full
  // (std::bad_alloc when it cannot).
  void Append(const QvPoint& p);
  // Joins another branch traced from the same seed: the shorter of the two
  // (this one on equal sizes) is reversed and put first, so the chain runs
  // from one end to the other through the seed once. Capacity: the total
  // rounded up to a multiple of 64.
  void ConnectPath(BoundaryPath& other);
  // At least 4 points, the first and last 8-neighbours (or the same).
  bool IsClosed() const;
  void Free();

  QvPoint* m_pPoints = nullptr;
  int m_nSize = 0;
  int m_nCapacity = 0;
};

// The pixels of the segment from start to end (both included) by the
// integer Bresenham rule; consecutive points are 8-neighbours.
void GetLinePoints(std::vector<QvPoint>& points, const QvPoint& start, const QvPoint& end);
// The smallest rectangle holding both points, bounds inclusive.
QvRect FormRectangle(const QvPoint& a, const QvPoint& b);
// Whether consecutive points are all 8-neighbours (or equal); true for
// fewer than two points.
bool IsContinuousLine(const std::vector<QvPoint>& points);

// The paths of an outline map (255 = outline; row stride = width) into
// `paths`, which they replace; scratch holds (width + 2) x (height + 2)
// bytes. Every outline pixel ends in exactly one path. Nothing for null
// buffers.
void TraceBoundaryPaths(std::vector<BoundaryPath>& paths, const unsigned char* map, unsigned char* scratch,
                        int width, int height);

}  // namespace kelto
