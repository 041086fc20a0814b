/*
 * Keeps a lasso outline as a vector of segments, each a control point plus the path leading on
 * from it, and answers lookups by index or by pixel. Attaching grows the outline at its end and
 * closing supplies the path back to the start. Edits by index then replace a path or splice a
 * segment in or out. Each edit that changes a segment's points recomputes that segment's range,
 * because the hit test and the bounding rectangle read the cached ranges instead of the points.
 */
#include "selection/lasso/BoundaryManager.h"

#include <algorithm>
#include <climits>

namespace kelto {

// Seeding with the control point gives a segment without a path a valid one-pixel range. The next
// control point is not included; it counts in its own segment.
void BoundarySegment::ComputeRange() {
  m_nMinX = m_nMaxX = m_ptControl.x;
  m_nMinY = m_nMaxY = m_ptControl.y;
  for (const QvPoint& p : m_vecPath) {
    m_nMinX = std::min(m_nMinX, p.x);
    m_nMaxX = std::max(m_nMaxX, p.x);
    m_nMinY = std::min(m_nMinY, p.y);
    m_nMaxY = std::max(m_nMaxY, p.y);
  }
}

bool BoundarySegment::IsRangeReady() const {
  return m_nMinX != -1 && m_nMaxX != -1 && m_nMinY != -1 && m_nMaxY != -1;
}

BoundaryManager::~BoundaryManager() { Clear(); }

void BoundaryManager::GetLength(int& n) const {
  // Starts at one record per segment for its control point, matching what GetBoundary writes.
  size_t total = m_vecSegments.size();
  for (const BoundarySegment& s : m_vecSegments) total += s.m_vecPath.size();
  n = int(total);
}

void BoundaryManager::GetBoundary(KT_Lasso_Point* out) const {
  if (out == nullptr) return;
  for (const BoundarySegment& s : m_vecSegments) {
    *out++ = KT_Lasso_Point{s.m_ptControl.x, s.m_ptControl.y, true};
    for (const QvPoint& p : s.m_vecPath) *out++ = KT_Lasso_Point{p.x, p.y, false};
  }
}

bool BoundaryManager::GetBeginControlPoint(QvPoint& p) const { return GetControlPoint(p, 0); }

bool BoundaryManager::GetEndControlPoint(QvPoint& p) const {
  // An empty outline passes index -1, which the range check turns into false.
  return GetControlPoint(p, int(m_vecSegments.size()) - 1);
}

bool BoundaryManager::GetControlPoint(QvPoint& p, int index) const {
  if (!InRange(index)) return false;
  p = m_vecSegments[size_t(index)].m_ptControl;
  return true;
}

bool BoundaryManager::GetPath(std::vector<QvPoint>& path, int index) const {
  if (!InRange(index)) return false;
  path = m_vecSegments[size_t(index)].m_vecPath;
  return true;
}

// The first match in outline order wins when control points coincide; index is left untouched when
// none matches.
bool BoundaryManager::IsControlPoint(int& index, const QvPoint& p) const {
  for (size_t i = 0; i < m_vecSegments.size(); ++i) {
    const QvPoint& c = m_vecSegments[i].m_ptControl;
    if (c.x == p.x && c.y == p.y) {
      index = int(i);
      return true;
    }
  }
  return false;
}

bool BoundaryManager::IsPathPoint(int& segment, int& position, const QvPoint& p) const {
  for (size_t i = 0; i < m_vecSegments.size(); ++i) {
    const BoundarySegment& s = m_vecSegments[i];
    // The range test spares the edit-point search a scan of every path.
    if (p.x < s.m_nMinX || p.x > s.m_nMaxX || p.y < s.m_nMinY || p.y > s.m_nMaxY) continue;
    for (size_t k = 0; k < s.m_vecPath.size(); ++k) {
      if (s.m_vecPath[k].x == p.x && s.m_vecPath[k].y == p.y) {
        segment = int(i);
        position = int(k);
        return true;
      }
    }
  }
  return false;
}

bool BoundaryManager::GetAdjacentSegmentIndex(int& previous, int& next, int index) const {
  const int count = int(m_vecSegments.size());
  // With two segments both neighbours would be the same one. With four, index 0 gives previous 3
  // and next 1.
  if (count < 3) return false;
  previous = index == 0 ? count - 1 : index - 1;
  next = index == count - 1 ? 0 : index + 1;
  return true;
}

QvRect BoundaryManager::GetBoundaryBoundRectangle() const {
  int32_t minX = INT32_MAX, minY = INT32_MAX, maxX = INT32_MIN, maxY = INT32_MIN;
  bool any = false;
  for (const BoundarySegment& s : m_vecSegments) {
    if (!s.IsRangeReady()) continue;
    any = true;
    minX = std::min(minX, s.m_nMinX);
    minY = std::min(minY, s.m_nMinY);
    maxX = std::max(maxX, s.m_nMaxX);
    maxY = std::max(maxY, s.m_nMaxY);
  }
  if (!any) return QvRect{0, 0, 0, 0};
  // The extremes are inclusive, hence the + 1: columns 3 to 7 give a width of 5.
  return QvRect{minX, minY, maxX - minX + 1, maxY - minY + 1};
}

void BoundaryManager::AttatchControlPoint(const QvPoint& p) {
  if (m_bClosed) return;
  BoundarySegment s;
  s.m_ptControl = p;
  s.ComputeRange();
  m_vecSegments.push_back(std::move(s));
}

void BoundaryManager::AttatchControlPoint(const QvPoint& p, std::vector<QvPoint>& path) {
  if (m_bClosed) return;
  if (!m_vecSegments.empty()) {
    BoundarySegment& last = m_vecSegments.back();
    // The path leads to the new point, so it belongs to the segment before it; on an empty outline
    // it is dropped.
    last.m_vecPath = path;
    last.ComputeRange();
  }
  AttatchControlPoint(p);
}

void BoundaryManager::DetachControlPoint() {
  if (m_bClosed || m_vecSegments.empty()) return;
  // The empty path leaves the new last segment without one, as an open outline requires.
  DeleteControlPoint(int(m_vecSegments.size()) - 1, std::vector<QvPoint>());
}

bool BoundaryManager::DeleteControlPoint(int index, const std::vector<QvPoint>& path) {
  if (!InRange(index)) return false;
  m_vecSegments.erase(m_vecSegments.begin() + index);
  if (m_vecSegments.empty()) return true;
  // The given path bridges the gap, so it goes to the predecessor, counted after the erase.
  // Deleting index 0 of four wraps to index 2, the former segment 3.
  const size_t previous = index == 0 ? m_vecSegments.size() - 1 : size_t(index) - 1;
  m_vecSegments[previous].m_vecPath = path;
  m_vecSegments[previous].ComputeRange();
  return true;
}

bool BoundaryManager::UpdatePath(int index, const std::vector<QvPoint>& path) {
  if (!InRange(index)) return false;
  BoundarySegment& s = m_vecSegments[size_t(index)];
  s.m_vecPath = path;
  s.ComputeRange();
  return true;
}

bool BoundaryManager::UpdateSegment(int index, const BoundarySegment& segment) {
  if (!InRange(index)) return false;
  BoundarySegment& s = m_vecSegments[size_t(index)];
  s.m_ptControl = segment.m_ptControl;
  s.m_vecPath = segment.m_vecPath;
  // Recomputed from the copied points, so the argument's own range values are never relied on.
  s.ComputeRange();
  return true;
}

bool BoundaryManager::InsertControlPoint(int index, BoundarySegment& segment, std::vector<QvPoint>& path) {
  if (!InRange(index)) return false;
  if (!segment.IsRangeReady()) segment.ComputeRange();
  // Copied before the insertion, which may move the caller's path if it
  // lives in this manager.
  BoundarySegment inserted = segment;
  BoundarySegment& s = m_vecSegments[size_t(index)];
  // The given path now runs from control point index to the inserted one, whose own path leads on
  // to the old successor. This is done before the insertion, which can invalidate the reference s.
  s.m_vecPath = path;
  s.ComputeRange();
  m_vecSegments.insert(m_vecSegments.begin() + index + 1, std::move(inserted));
  return true;
}

void BoundaryManager::Close(const std::vector<QvPoint>& path) {
  if (!m_vecSegments.empty()) {
    m_vecSegments.back().m_vecPath = path;
    m_vecSegments.back().ComputeRange();
  }
  // Blocks attaching and detaching until Clear resets it, even if the outline was empty.
  m_bClosed = true;
}

void BoundaryManager::Clear() {
  m_vecSegments.clear();
  // clear() alone keeps the capacity; this asks for the memory back.
  m_vecSegments.shrink_to_fit();
  m_bClosed = false;
}

}  // namespace kelto
