// The part of a lasso outline the user has fixed: control points in outline
// order, each followed by the traced path that leads to the next one.
#pragma once

#include <cstdint>
#include <vector>

#include "engutil/image/QvImage.h"
#include "selection/include/KeltoInterfaces.h"

namespace kelto {

using engutil::QvPoint;
using engutil::QvRect;

// A range value of -1 means the range has not been computed.
struct BoundarySegment {
  QvPoint m_ptControl{0, 0};
  std::vector<QvPoint> m_vecPath;
  int32_t m_nMinX = -1;
  int32_t m_nMaxX = -1;
  int32_t m_nMinY = -1;
  int32_t m_nMaxY = -1;

  void ComputeRange();
  bool IsRangeReady() const;
};

// Segment i's path runs from control point i to control point i + 1; in an
// open outline the last path is empty, in a closed one it leads back to
// control point 0. Attaching and detaching work only on an open outline;
// the index operations ignore the closed flag.
class BoundaryManager {
 public:
  BoundaryManager() = default;
  ~BoundaryManager();

  bool IsEmpty() const { return m_vecSegments.empty(); }
  bool IsClosed() const { return m_bClosed; }
  int GetControlPointCount() const { return int(m_vecSegments.size()); }
  // Control points plus every path point.
  void GetLength(int& n) const;
  // out must hold GetLength records; null writes nothing.
  void GetBoundary(KT_Lasso_Point* out) const;
  bool GetBeginControlPoint(QvPoint& p) const;
  bool GetEndControlPoint(QvPoint& p) const;
  bool GetControlPoint(QvPoint& p, int index) const;
  bool GetPath(std::vector<QvPoint>& path, int index) const;
  bool IsControlPoint(int& index, const QvPoint& p) const;
  bool IsPathPoint(int& segment, int& position, const QvPoint& p) const;
  // index itself is not validated.
  bool GetAdjacentSegmentIndex(int& previous, int& next, int index) const;
  QvRect GetBoundaryBoundRectangle() const;

  void AttatchControlPoint(const QvPoint& p);
  void AttatchControlPoint(const QvPoint& p, std::vector<QvPoint>& path);
  void DetachControlPoint();
  bool DeleteControlPoint(int index, const std::vector<QvPoint>& path);
  bool UpdatePath(int index, const std::vector<QvPoint>& path);
  bool UpdateSegment(int index, const BoundarySegment& segment);
  bool InsertControlPoint(int index, BoundarySegment& segment, std::vector<QvPoint>& path);
  void Close(const std::vector<QvPoint>& path);
  void Clear();

 private:
  bool InRange(int index) const { return index >= 0 && size_t(index) < m_vecSegments.size(); }

  std::vector<BoundarySegment> m_vecSegments;
  bool m_bClosed = false;
};

}  // namespace kelto
