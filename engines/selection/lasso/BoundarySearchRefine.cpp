// The found path made good: a downsampled path re-traced at full
// resolution, then smoothed towards a moving average (less where that
// would leave a strong edge) and re-traced as a thin connected path.
#include <cstdlib>

#include "selection/lasso/BoundarySearch.h"
#include "selection/base/Rounding.h"

namespace kelto {

namespace {

// The moving average's half window and its reciprocal length.
constexpr int kHalfWindow = 6;
constexpr float kInvWindow = 0.07692308f;
// Points whose gradient strength is above this and clearly above their
// average's keep most of their place.
constexpr int kStrongGradient = 20;
constexpr float kClearlyWeaker = 0.3f;
constexpr float kMoveFlat = 0.8f;
constexpr float kMoveOnEdge = 0.2f;


// The straight 8-connected run from p to q, both included (q only when
// withLast).
void AppendRun(std::vector<QvPoint>& out, const QvPoint& p, const QvPoint& q, bool withLast) {
  const int64_t dx = std::llabs(int64_t(q.x) - p.x), dy = std::llabs(int64_t(q.y) - p.y);
  const int sx = p.x < q.x ? 1 : -1, sy = p.y < q.y ? 1 : -1;
  int64_t err = 2 * (dx - dy);
  QvPoint c = p;
  for (;;) {
    const bool last = c.x == q.x && c.y == q.y;
    if (last && !withLast) break;
    out.push_back(c);
    if (last) break;
    const int64_t e = err;
    if (e > -dy) {
      err -= 2 * dy;
      c.x += sx;
    }
    if (e < dx) {
      err += 2 * dx;
      c.y += sy;
    }
  }
}

}  // namespace

void BoundarySearch::FixDiscontinuousPath(std::vector<QvPoint>& path) const {
  if (path.empty()) return;
  std::vector<QvPoint> out;
  out.reserve(path.size());
  for (size_t i = 0; i + 1 < path.size(); ++i) {
    const QvPoint& p = path[i];
    const QvPoint& q = path[i + 1];
    if (std::llabs(int64_t(p.x) - q.x) > 1 || std::llabs(int64_t(p.y) - q.y) > 1)
      AppendRun(out, p, q, false);
    else
      out.push_back(p);
  }
  out.push_back(path.back());
  path = std::move(out);
}

void BoundarySearch::TraceInRefineMask(std::vector<QvPoint>& path, const QvPoint& start, const QvPoint& end) {
  const QvRect rect = m_refineMask.GetMaskRect();
  std::vector<QvPoint> traced;
  if (AllocateNodes(rect, &m_refineMask.GetBits(), m_szImage.width) && ComputePath(start)) {
    GetPath(traced, start, end);
    path = std::move(traced);
  }
  ReleaseNodes();
}

void BoundarySearch::RefineDownsampleResult(std::vector<QvPoint>& path, const QvPoint& start, const QvPoint& end,
                                            int factor) {
  if (path.empty()) return;
  FixDiscontinuousPath(path);
  // The joints appear twice; the list only feeds the band.
  std::vector<QvPoint> band;
  AppendRun(band, start, path.front(), true);
  band.insert(band.end(), path.begin(), path.end());
  AppendRun(band, path.back(), end, true);
  m_refineMask.SetRadius(factor);
  m_refineMask.Reset(start, band);
  m_refineMask.Update(end);
  TraceInRefineMask(path, start, end);
}

void BoundarySearch::SmoothPath(std::vector<QvPoint>& path, const QvPoint& start, const QvPoint& end, int passes) {
  if (path.empty()) return;
  AveragePath(path, passes);
  ConnectHolesAndThinning(path, start, end);
}

void BoundarySearch::AveragePath(std::vector<QvPoint>& path, int passes) const {
  const size_t n = path.size();
  auto strength = [&](const QvPoint& p) {
    if (!m_pCostMap || p.x < m_rcCost.x || p.y < m_rcCost.y || p.x >= m_rcCost.x + m_rcCost.width ||
        p.y >= m_rcCost.y + m_rcCost.height)
      return 0;
    const uint8_t* c = CostAt(p.x, p.y);
    return std::abs(c[1] - 127) + std::abs(c[2] - 127);
  };
  std::vector<QvPoint> ext;
  for (int pass = 0; pass < passes && n > 2; ++pass) {
    // The positions at the start of the pass, the ends repeated.
    ext.assign(kHalfWindow, path.front());
    ext.insert(ext.end(), path.begin(), path.end());
    ext.insert(ext.end(), kHalfWindow, path.back());
    for (size_t i = 1; i + 1 < n; ++i) {
      int64_t sx = 0, sy = 0;
      for (size_t j = i; j <= i + 2 * kHalfWindow; ++j) {
        sx += ext[j].x;
        sy += ext[j].y;
      }
      const QvPoint mean{RoundHalfAway(float(sx) * kInvWindow), RoundHalfAway(float(sy) * kInvWindow)};
      QvPoint& p = path[i];
      const int g = strength(p);
      float w = kMoveFlat;
      if (g > kStrongGradient && float(g - strength(mean)) / float(g) > kClearlyWeaker) w = kMoveOnEdge;
      p = QvPoint{RoundHalfAway(float(p.x) * (1.0f - w) + float(mean.x) * w),
                  RoundHalfAway(float(p.y) * (1.0f - w) + float(mean.y) * w)};
    }
  }
}

void BoundarySearch::ConnectHolesAndThinning(std::vector<QvPoint>& path, const QvPoint& start, const QvPoint& end) {
  if (path.empty()) return;
  m_refineMask.SetRadius(0);
  m_refineMask.Reset(start, {});
  for (const QvPoint& p : path) m_refineMask.Update(p);
  m_refineMask.Update(end);
  ClearDirectionalCostInfo();
  TraceInRefineMask(path, start, end);
}

}  // namespace kelto
