// Path routing: one boundary search or a chain of them within the search
// budget, and the route along the image border.
#include <algorithm>

#include "selection/image/SelectionImage.h"
#include "selection/lasso/SmartLasso.h"

namespace kelto {

namespace {

// The least image side for the border route.
constexpr int kBorderRouteSide = 240;

// Sides in 64-bit (drag destinations are unchecked points), held at the
// 32-bit limit; such a rectangle is over the budget and outside the image.
QvRect BoundingRect(const QvPoint& a, const QvPoint& b) {
  auto side = [](int32_t p, int32_t q) {
    return int32_t(std::min<int64_t>(std::llabs(int64_t(p) - q) + 1, INT32_MAX));
  };
  return QvRect{std::min(a.x, b.x), std::min(a.y, b.y), side(a.x, b.x), side(a.y, b.y)};
}

}  // namespace

void SmartLasso::ComputeBoundaryAutoDivide(std::vector<QvPoint>& path, const QvPoint& from, const QvPoint& to,
                                           const QvRect& rect, const BitArray* mask, int maskWidth) {
  path.clear();
  if (!IsDivideSearchRange(rect)) {
    m_boundarySearch.ComputeBoundary(path, from, to, rect, m_pathHistory, mask, maskWidth);
    return;
  }
  std::vector<QvPoint> line;
  AppendStraightLine(line, from, to);
  const size_t n = line.size();
  if (n < 2) return;
  QvPoint start = line[0];
  std::vector<QvPoint> piece;
  for (size_t i = 1; i < n; ++i) {
    if (!IsDivideSearchRange(BoundingRect(start, line[i])) && i != n - 1) continue;
    const QvPoint e = line[i - 1];
    piece.clear();
    // A piece of one point has no inner points to search for.
    if (start.x != e.x || start.y != e.y)
      m_boundarySearch.ComputeBoundary(piece, start, e, BoundingRect(start, e), m_pathHistory, nullptr, 0);
    path.push_back(start);
    path.insert(path.end(), piece.begin(), piece.end());
    path.push_back(e);
    start = line[i];
  }
  if (!path.empty()) path.erase(path.begin());
}

bool SmartLasso::IsDivideSearchRange(const QvRect& rect) const {
  return m_boundarySearch.GetMemoryAmountInByte(rect) > int64_t(m_nSearchBudget);
}

void SmartLasso::GetComputeROI(const QvPoint& a, const QvPoint& b, QvRect& rect) const {
  rect = tq_EnlargeROI(BoundingRect(a, b), m_szImage, 0.5f, false);
}

bool SmartLasso::IsNearImageBorder(QvPoint& border, const QvPoint& p, const float& fScale) const {
  const int w = m_szImage.width, h = m_szImage.height;
  if (w < kBorderRouteSide || h < kBorderRouteSide) return false;
  // NaN compares false in max and would pass through: it counts as the
  // smallest scale.
  const float scale = fScale > 0.1f ? fScale : 0.1f;
  const int d = std::min(RoundHalfAway(16.0f / scale), 64);
  int64_t best = INT32_MAX;
  bool result = false;
  if (p.x < d) {
    border = QvPoint{0, p.y};
    best = p.x;
    result = true;
  }
  if (p.y < d && p.y < best) {
    border = QvPoint{p.x, 0};
    best = p.y;
    result = true;
  }
  if (p.x > w - d - 1 && int64_t(w) - p.x < best) {
    border = QvPoint{w - 1, p.y};
    best = int64_t(w) - p.x;
    result = true;
  }
  if (p.y > h - d - 1 && int64_t(h) - p.y < best) {
    border = QvPoint{p.x, h - 1};
    result = true;
  }
  return result;
}

void SmartLasso::SnapToImageBoundary(std::vector<QvPoint>& path, const QvPoint& ctrl, const QvPoint& sp,
                                     const QvPoint& cursor, const QvPoint& sc) {
  path.clear();
  AppendStraightLine(path, ctrl, sp);
  bool corner = false;
  QvPoint k{0, 0};
  if (sp.x != sc.x && sp.y != sc.y) {
    const int w = m_szImage.width, h = m_szImage.height;
    const QvPoint corners[4] = {{0, 0}, {0, h - 1}, {w - 1, 0}, {w - 1, h - 1}};
    int set = 0;
    for (const QvPoint& q : corners)
      if (m_cursorPathMask.IsSet(q.x, q.y)) {
        ++set;
        k = q;
      }
    corner = set == 1;
  }
  if (corner) {
    AppendStraightLine(path, sp, k);
    AppendStraightLine(path, k, sc);
  } else {
    AppendStraightLine(path, sp, sc);
  }
  AppendStraightLine(path, sc, cursor);
}

}  // namespace kelto
