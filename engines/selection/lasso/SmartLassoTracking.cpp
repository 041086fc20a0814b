// Pointer tracking: the start of an outline and the live path from the last
// control point to the pointer, with the straight-line fallback, skipped
// updates and automatic control points.
#include <algorithm>
#include <array>
#include <cmath>

#include "engutil/draw/LineWalk.h"
#include "selection/lasso/SmartLasso.h"
#include "selection/lasso/SmartLassoDump.h"

namespace kelto {

namespace {

// Turns pointer positions into a growing outline. StartSelection attaches the first control point,
// and ComputeBoundaryToCursor then rebuilds m_vecUnfreezePath, the live path from the last control
// point to the cursor, as a straight line, a route along the image border or a search inside the
// cursor mask. When the path grows long or bends, AppendUnfreezePath moves its front part into
// m_boundaryManager and restarts the mask and the path history at the new control point. Each
// tracking call leaves its cursor and time stamp for the speed and throttle tests of the next.
constexpr size_t kSpeedWindow = 60;
// Compared with raw cursor distances: unlike kReturnDistance, the zoom is not applied.
constexpr float kSuddenStepLength = 50.0f;
constexpr float kSuddenStepRatio = 9.0f;
constexpr float kReturnDistance = 30.0f;  // screen pixels

float Distance(const QvPoint& a, const QvPoint& b) {
  // Squares of differences between any two 32-bit positions pass 2^63;
  // below 2^53 the double sum is the exact one.
  const double dx = double(a.x) - b.x, dy = double(a.y) - b.y;
  return std::sqrt(float(dx * dx + dy * dy));
}

}  // namespace

// Appends, so routes can be built from several calls. The differences are 64-bit because two
// 32-bit positions can lie further apart than an int holds; max(dx, dy) + 1 counts both ends, 6
// points from (0, 0) to (5, 2).
void AppendStraightLine(std::vector<QvPoint>& out, const QvPoint& a, const QvPoint& b) {
  const int64_t dx = std::llabs(int64_t(b.x) - a.x), dy = std::llabs(int64_t(b.y) - a.y);
  out.reserve(out.size() + size_t(std::max(dx, dy)) + 1);
  engutil::WalkBresenhamLine(a, b, [&](int64_t x, int64_t y) { out.push_back(QvPoint{int32_t(x), int32_t(y)}); });
}


// Saturates instead of wrapping, so the callers' "less than the interval" tests keep the right
// sign. A stamp older than the last gives a negative value, which counts as inside the interval.
int64_t TimeSince(int64_t nTimeStamp, int64_t last) {
  int64_t d = 0;
  if (!__builtin_sub_overflow(nTimeStamp, last, &d)) return d;
  return nTimeStamp > last ? INT64_MAX : INT64_MIN;
}

HRESULT SmartLasso::StartSelection(const KT_Point& point) {
  return Run([&] { Log<StartSelectionRecord>(point); },
             [&]() -> HRESULT {
               if (!m_bImageReady || m_boundaryManager.IsClosed() || !m_boundaryManager.IsEmpty()) return E_FAIL;
               const QvPoint p{point.x, point.y};
               // ClearSelection and EndSelection end a selection with this same call, so it has to
               // come before the first point is attached.
               Clear();
               m_boundaryManager.AttatchControlPoint(p);
               m_cursorPathMask.Reset(p, m_vecUnfreezePath);
               m_pathHistory.SetMappingRect(p, m_szImage, nullptr);
               // The next call measures its step from here; a cursor left from earlier would put a
               // false step into the speed window.
               m_ptLastCursor = p;
               return S_OK;
             });
}

HRESULT SmartLasso::ComputeBoundaryToCursor(const KT_Point& cursor, int nRadius, float fScale,
                                            const int64_t& nTimeStamp, const uint32_t& nSkipHint) {
  return Run([&] { Log<ComputeBoundaryToCursorRecord>(cursor, nRadius, fScale, nTimeStamp, nSkipHint); },
             [&]() -> HRESULT {
               const QvPoint c{cursor.x, cursor.y};
               HRESULT hr = E_FAIL;
               // Every call that holds the lock leaves its cursor and time
               // stamp, refused ones too.
               struct Leave {
                 SmartLasso& self;
                 QvPoint c;
                 int64_t t;
                 // Runs on the way out, so the body's speed-up and throttle tests still see the
                 // previous call's cursor and stamp.
                 ~Leave() {
                   self.m_ptLastCursor = c;
                   self.m_llLastTimeStamp = t;
                 }
               } leave{*this, c, nTimeStamp};
               // The zoom divides the corner window and scales distances: a
               // zero, negative or NaN one has no meaning there.
               if (!m_bImageReady || m_boundaryManager.IsClosed() || m_boundaryManager.IsEmpty() ||
                   !std::isfinite(fScale) || fScale <= 0.0f)
                 return hr;
               QvPoint ctrl{0, 0};
               m_boundaryManager.GetEndControlPoint(ctrl);
               // Comes before the mask is touched: leaving straight-line mode rebuilds the mask,
               // and the rest of this call then works in it.
               UpdateIsStraightLineMode(c, ctrl, fScale);
               if (m_bStraightLineMode) {
                 m_vecUnfreezePath.clear();
                 AppendStraightLine(m_vecUnfreezePath, ctrl, c);
                 return S_OK;
               }
               m_cursorPathMask.SetRadius(nRadius);
               // Done before the skip test, so the band also follows cursors whose search is
               // skipped. A skipped call returns S_OK with the previous path in place.
               m_cursorPathMask.Update(c);
               if (IsSkipCompute(nTimeStamp, nSkipHint)) return S_OK;
               QvPoint sc{0, 0}, sp{0, 0};
               bool detectCorner = true;
               if (IsNearImageBorder(sc, c, fScale) && IsNearImageBorder(sp, ctrl, fScale) &&
                   m_cursorPathMask.IsSet(sc.x, sc.y)) {
                 SnapToImageBoundary(m_vecUnfreezePath, ctrl, sp, c, sc);
                 // The border route turns where it meets the border, and the corner test would
                 // take such a turn for a bend of the outline.
                 detectCorner = false;
               } else {
                 ComputeBoundaryAutoDivide(m_vecUnfreezePath, ctrl, c, m_cursorPathMask.GetMaskRect(),
                                           &m_cursorPathMask.GetBits(), m_cursorPathMask.GetWidth());
               }
               // Needs the whole path, so it precedes AppendUnfreezePath, which cuts the front
               // off.
               m_pathHistory.Update(m_vecUnfreezePath);
               bool add = false;
               float ratio = 0.0f;
               IsAddControlPoint(add, ratio, ctrl, fScale, detectCorner);
               if (add) AppendUnfreezePath(ratio);
               return S_OK;
             });
}

// A sudden jump switches the mode on; only coming back to within 30 screen pixels of the control
// point switches it off. At zoom 2 a distance of 14 gives 28 and ends it, 16 gives 32 and does
// not.
void SmartLasso::UpdateIsStraightLineMode(const QvPoint& cursor, const QvPoint& ctrl, float fScale) {
  if (!m_bStraightLineMode) {
    m_bStraightLineMode = DetectMouseSuddenSpeedup(cursor);
    return;
  }
  if (fScale * Distance(cursor, ctrl) >= kReturnDistance) return;
  // Wants the rectangle of the old mask, so it must run before the Reset below.
  m_pathHistory.Clear(m_cursorPathMask.GetMaskRect());
  m_vecUnfreezePath.clear();
  AppendStraightLine(m_vecUnfreezePath, ctrl, cursor);
  m_cursorPathMask.Reset(ctrl, m_vecUnfreezePath);
  m_bStraightLineMode = false;
}

// Compares the step with the mean of the last 60 and reports nothing until that many are gathered.
// With a mean of 4, a step of 50 gives 12.5 and is sudden; with a mean of 6 it gives 8.3 and is
// not. A sudden step stays out of the window, so it does not raise the mean.
bool SmartLasso::DetectMouseSuddenSpeedup(const QvPoint& cursor) {
  const float step = Distance(m_ptLastCursor, cursor);
  // Repeated positions are not recorded; they would pull the mean down.
  if (!(step > 0.0f)) return false;
  if (m_dqStepLengths.size() >= kSpeedWindow) {
    const float mean = std::max(m_fStepSum / float(kSpeedWindow), 1.0f);
    if (step >= kSuddenStepLength && step / mean > kSuddenStepRatio) return true;
    m_dqStepLengths.push_back(step);
    const float oldest = m_dqStepLengths.front();
    m_dqStepLengths.pop_front();
    m_fStepSum = (m_fStepSum - oldest) + step;
    return false;
  }
  m_fStepSum += step;
  m_dqStepLengths.push_back(step);
  return false;
}

// The interval is half the hint plus 10, at most 40: a hint of 20 gives 20, and from 60 on it
// stays 40. A hint of 0 never skips.
bool SmartLasso::IsSkipCompute(const int64_t& nTimeStamp, const uint32_t& nSkipHint) const {
  if (m_llLastTimeStamp == INT64_MIN) return false;
  const int64_t interval = std::min<int64_t>(int64_t(double(nSkipHint) * 0.5) + 10, 40);
  if (TimeSince(nTimeStamp, m_llLastTimeStamp) >= interval) return false;
  return nSkipHint != 0;
}

// Skips until the pointer has once been more than 5 away from the start of the move. After that a
// hint of 0 never skips, 1 to 5 skips only within the interval, and anything above 5 skips each
// time.
bool SmartLasso::IsSkipComputeMoveControl(const QvPoint& point, const int64_t& nTimeStamp,
                                          const uint32_t& nSkipHint) {
  const int64_t interval = std::min<int64_t>(int64_t(double(nSkipHint) * 10.0) + 100, 200);
  if (!m_bMoved && Distance(m_ptMoveStart, point) > 5.0f) m_bMoved = true;
  if (!m_bMoved) return true;
  if (m_llLastTimeStamp != INT64_MIN && TimeSince(nTimeStamp, m_llLastTimeStamp) < interval)
    return nSkipHint != 0;
  return nSkipHint > 5;
}

void SmartLasso::IsAddControlPoint(bool& add, float& ratio, const QvPoint&, float fScale, bool detectCorner) const {
  add = false;
  if (m_boundaryManager.IsEmpty()) return;
  bool found = false;
  int index = 0;
  if (detectCorner) DetectUnfreezePathCorner(found, index, fScale);
  const float n = float(m_vecUnfreezePath.size());
  // 70 points at zoom 1; at zoom 0.25 the 280 is cut to 200. Length wins over a corner, and ratio
  // is written only when add becomes true.
  const float limit = float(std::min(int(70.0f / std::max(fScale, 0.01f)), 200));
  if (n > limit) {
    add = true;
    ratio = 0.5f;
  } else if (found) {
    add = true;
    ratio = float(index) / n;
  }
}

// Cuts the path into windows of L points, counts step directions in each and reports the start of
// the first window that differs strongly from the one before.
void SmartLasso::DetectUnfreezePathCorner(bool& found, int& index, float fScale) const {
  found = false;
  // Callers refuse other zooms; this keeps the window's int conversion
  // defined should one come through.
  if (!std::isfinite(fScale) || fScale <= 0.0f) return;
  const std::vector<QvPoint>& path = m_vecUnfreezePath;
  const int64_t n = int64_t(path.size());
  // The fifth of the path nearest the cursor is left out of the test.
  const int64_t m = RoundHalfAway(0.8f * float(n));
  const int64_t L = std::min(RoundHalfAway(std::min(20.0f / fScale, 1e6f)), 100);
  // (A window of no points, at zooms past 40, would divide by 0 below.)
  if (L < 1 || m < 2 * L) return;
  // A longer step would index outside the nine bins, so a path with a gap has no corner.
  for (size_t j = 1; j < path.size(); ++j)
    if (std::abs(path[j].x - path[j - 1].x) > 1 || std::abs(path[j].y - path[j - 1].y) > 1) return;
  using Histogram = std::array<uint8_t, 9>;
  // L is at most 100, so a bin counts at most 99 steps and fits in a byte.
  auto histogram = [&](int64_t w) {
    Histogram h{};
    for (int64_t j = w * L; j < w * L + L - 1; ++j) {
      const QvPoint& a = path[size_t(j)];
      const QvPoint& b = path[size_t(j) + 1];
      // A step right lands in bin 5, down in bin 7, up-left in bin 0.
      ++h[size_t(3 * (b.y - a.y) + (b.x - a.x) + 4)];
    }
    return h;
  };
  const int64_t k = m / L;
  Histogram h1 = histogram(0);
  for (int64_t w = 1; w < k; ++w) {
    const Histogram h2 = histogram(w);
    int u = 0, v = 0;
    for (size_t b = 0; b < 9; ++b) {
      u += std::min(h1[b], h2[b]);
      v += std::max(h1[b], h2[b]);
    }
    // With L = 20 each window has 19 steps. 6 in common give 6 / 32 = 0.19, a corner; 7 give 7 /
    // 31 = 0.23, none.
    if (float(u) / float(std::max(v, 1)) < 0.2f) {
      found = true;
      index = int(w * L);
      return;
    }
    h1 = h2;
  }
}

// Of 10 points at ratio 0.5, k is 5: points 0 to 3 become the segment, point 4 the control point,
// and 5 to 9 stay live.
void SmartLasso::AppendUnfreezePath(float ratio) {
  const size_t n = m_vecUnfreezePath.size();
  if (n == 0) return;
  // At most the whole path: a ratio above 1 would take a point past its end.
  const size_t k = size_t(std::clamp(int64_t(ratio * float(n)), int64_t(1), int64_t(n)));
  // A copy, since the erase below removes the element.
  const QvPoint c = m_vecUnfreezePath[k - 1];
  std::vector<QvPoint> segment(m_vecUnfreezePath.begin(), m_vecUnfreezePath.begin() + int64_t(k - 1));
  m_boundaryManager.AttatchControlPoint(c, segment);
  m_vecUnfreezePath.erase(m_vecUnfreezePath.begin(), m_vecUnfreezePath.begin() + int64_t(k));
  const QvRect band = m_cursorPathMask.GetMaskRect();
  m_pathHistory.SetMappingRect(c, m_szImage, &band);
  m_cursorPathMask.Reset(c, m_vecUnfreezePath);
}

}  // namespace kelto
