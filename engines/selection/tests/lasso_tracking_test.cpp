// The smart lasso's pointer tracking and path routing: the start of an
// outline, the straight line, the speed window and straight-line mode, the
// skip rules, automatic control points and corners, the search budget and
// its divided route, the search rectangle, the border route; and a traced
// disc through the staged file's slots.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "SlotCall.h"
#include "selection/tests/KeltoModule.h"
#include "selection/tests/LassoObjectFixture.h"

namespace {

using engutil::QvPoint;
using engutil::QvRect;
using engutil::QvSize;
using namespace lassotest;

std::vector<QvPoint> Line(QvPoint a, QvPoint b) {
  std::vector<QvPoint> out;
  kelto::AppendStraightLine(out, a, b);
  return out;
}

bool Same(const QvPoint& a, const QvPoint& b) { return a.x == b.x && a.y == b.y; }

// A lasso on a flat grey picture with an outline started at `start`.
struct Started {
  Picture picture;
  SmartLasso lasso;
  explicit Started(QvPoint start, int w = 200, int h = 150) : picture(w, h, 3) {
    EXPECT_EQ(lasso.Initialize(picture.Image(0, 3), false), S_OK);
    EXPECT_EQ(lasso.StartSelection(KT_Point{start.x, start.y}), S_OK);
  }
  HRESULT Move(QvPoint c, float scale, int64_t t, uint32_t hint = 0) {
    return lasso.ComputeBoundaryToCursor(KT_Point{c.x, c.y}, 10, scale, t, hint);
  }
  int Controls() {
    int n = 0;
    for (int i = 0;; ++i) {
      QvPoint p;
      if (!lasso.m_boundaryManager.GetControlPoint(p, i)) return n;
      ++n;
    }
  }
};

TEST(LassoTracking, StartSelectionOnceAndOnlyWithAnImage) {
  SmartLasso bare;
  EXPECT_EQ(bare.StartSelection(KT_Point{3, 4}), E_FAIL);
  EXPECT_TRUE(bare.m_boundaryManager.IsEmpty());
  Started s({20, 30});
  EXPECT_EQ(s.lasso.StartSelection(KT_Point{50, 50}), E_FAIL);
  EXPECT_EQ(s.Controls(), 1);
  QvPoint p;
  s.lasso.m_boundaryManager.GetBeginControlPoint(p);
  EXPECT_TRUE(Same(p, {20, 30}));
  EXPECT_TRUE(s.lasso.m_cursorPathMask.IsSet(20 + 10, 30 - 10));  // the square of radius 10
  EXPECT_FALSE(s.lasso.m_cursorPathMask.IsSet(20 + 11, 30));
  EXPECT_TRUE(Same(s.lasso.m_ptLastCursor, {20, 30}));
}

TEST(LassoTracking, StraightLineHasBothEnds) {
  const struct {
    QvPoint a, b;
    std::vector<QvPoint> points;
  } cases[] = {
      {{0, 0}, {3, 1}, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
      {{3, 1}, {0, 0}, {{3, 1}, {2, 1}, {1, 0}, {0, 0}}},
      {{5, 5}, {5, 5}, {{5, 5}}},
      {{0, 0}, {0, -3}, {{0, 0}, {0, -1}, {0, -2}, {0, -3}}},
      {{0, 0}, {2, 2}, {{0, 0}, {1, 1}, {2, 2}}},
  };
  for (const auto& c : cases) {
    const std::vector<QvPoint> got = Line(c.a, c.b);
    ASSERT_EQ(got.size(), c.points.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(Same(got[i], c.points[i])) << i;
  }
}

// Steps of 2 then one of 80: sudden only with a full window, and then not
// recorded.
TEST(LassoTracking, SuddenSpeedUpNeedsAFullWindow) {
  for (int steps : {60, 59}) {
    SmartLasso lasso;
    QvPoint p{0, 0};
    for (int i = 0; i < steps; ++i) {
      p.x += 2;
      EXPECT_FALSE(lasso.DetectMouseSuddenSpeedup(p));
      lasso.m_ptLastCursor = p;
    }
    EXPECT_FALSE(lasso.DetectMouseSuddenSpeedup(lasso.m_ptLastCursor));  // no step: not recorded
    const bool sudden = lasso.DetectMouseSuddenSpeedup(QvPoint{p.x + 80, p.y});
    EXPECT_EQ(sudden, steps == 60) << steps;
    EXPECT_EQ(lasso.m_dqStepLengths.size(), 60u) << steps;
    EXPECT_FLOAT_EQ(lasso.m_fStepSum, steps == 60 ? 120.0f : 118.0f + 80.0f) << steps;
  }
}

// Straight-line mode gives the line from the control point; it ends within
// 30 screen pixels of it, and that call already runs the live wire.
TEST(LassoTracking, StraightLineModeAndItsReturnDistance) {
  const struct {
    float scale;
    int distance;
    bool leaves;
  } cases[] = {{1.0f, 29, true}, {1.0f, 30, false}, {2.0f, 14, true}, {2.0f, 15, false}};
  for (const auto& c : cases) {
    Started s({100, 70});
    s.lasso.m_bStraightLineMode = true;
    const QvPoint cursor{100 + c.distance, 70};
    ASSERT_EQ(s.Move(cursor, c.scale, 1000), S_OK);
    EXPECT_EQ(s.lasso.m_bStraightLineMode, !c.leaves) << c.scale << " " << c.distance;
    ASSERT_FALSE(s.lasso.m_vecUnfreezePath.empty());
    if (c.leaves) {
      // The band followed the cursor and the search's path holds neither end.
      EXPECT_TRUE(Same(s.lasso.m_cursorPathMask.GetLastPoint(), cursor));
      EXPECT_FALSE(Same(s.lasso.m_vecUnfreezePath.front(), {100, 70}));
    } else {
      EXPECT_TRUE(Same(s.lasso.m_vecUnfreezePath.front(), {100, 70}));
      EXPECT_TRUE(Same(s.lasso.m_vecUnfreezePath.back(), cursor));
      EXPECT_EQ(s.lasso.m_vecUnfreezePath.size(), size_t(c.distance) + 1);
    }
    EXPECT_TRUE(Same(s.lasso.m_ptLastCursor, cursor));
    EXPECT_EQ(s.lasso.m_llLastTimeStamp, 1000);
  }
}

// Hint 0 never skips; hint 20 skips calls within 20 ms of the last one,
// while the band keeps growing; far-apart stamps do not overflow.
TEST(LassoTracking, SkippedUpdates) {
  SmartLasso lasso;
  EXPECT_FALSE(lasso.IsSkipCompute(5, 20));  // no earlier call
  lasso.m_llLastTimeStamp = 1000;
  const struct {
    int64_t t;
    uint32_t hint;
    bool skip;
  } cases[] = {{1001, 0, false}, {1015, 20, true}, {1019, 20, true}, {1020, 20, false},
               {1039, 200, true}, {1040, 200, false}, {999, 20, true}};
  for (const auto& c : cases) EXPECT_EQ(lasso.IsSkipCompute(c.t, c.hint), c.skip) << c.t << " " << c.hint;
  lasso.m_llLastTimeStamp = std::numeric_limits<int64_t>::min() + 1;
  EXPECT_FALSE(lasso.IsSkipCompute(std::numeric_limits<int64_t>::max(), 20));
  lasso.m_llLastTimeStamp = std::numeric_limits<int64_t>::max();
  EXPECT_TRUE(lasso.IsSkipCompute(std::numeric_limits<int64_t>::min() + 1, 20));

  Started s({40, 40});
  ASSERT_EQ(s.Move({44, 40}, 1.0f, 100, 20), S_OK);  // first: computed
  const std::vector<QvPoint> computed = s.lasso.m_vecUnfreezePath;
  ASSERT_EQ(s.Move({48, 40}, 1.0f, 115, 20), S_OK);  // 15 ms later: skipped
  EXPECT_EQ(s.lasso.m_vecUnfreezePath.size(), computed.size());
  EXPECT_TRUE(s.lasso.m_cursorPathMask.IsSet(58, 40));  // the band grew
  ASSERT_EQ(s.Move({52, 40}, 1.0f, 130, 20), S_OK);  // 15 ms after the last: skipped again
  EXPECT_EQ(s.lasso.m_vecUnfreezePath.size(), computed.size());
  ASSERT_EQ(s.Move({56, 40}, 1.0f, 150, 20), S_OK);  // 20 ms: computed
  EXPECT_GT(s.lasso.m_vecUnfreezePath.size(), computed.size());
}

TEST(LassoTracking, MoveControlSkipsUntilMovedFarEnough) {
  SmartLasso lasso;
  lasso.m_ptMoveStart = QvPoint{10, 10};
  EXPECT_TRUE(lasso.IsSkipComputeMoveControl({13, 14}, 0, 0));  // 5 pixels: not yet
  EXPECT_FALSE(lasso.m_bMoved);
  EXPECT_FALSE(lasso.IsSkipComputeMoveControl({14, 14}, 0, 0));
  EXPECT_TRUE(lasso.m_bMoved);
  EXPECT_FALSE(lasso.IsSkipComputeMoveControl({10, 10}, 0, 0));  // never again
  lasso.m_llLastTimeStamp = 1000;
  EXPECT_TRUE(lasso.IsSkipComputeMoveControl({10, 10}, 1099, 3));   // 130 ms interval, hint 3
  EXPECT_FALSE(lasso.IsSkipComputeMoveControl({10, 10}, 1130, 3));
  EXPECT_TRUE(lasso.IsSkipComputeMoveControl({10, 10}, 1300, 6));  // backlog above 5
}

// A long unfreeze path is cut in half; the limit follows the zoom.
TEST(LassoTracking, AutomaticControlPointOnALongPath) {
  const struct {
    float scale;
    int points;
    bool add;
  } cases[] = {{1.0f, 70, false}, {1.0f, 71, true}, {0.2f, 200, false}, {0.2f, 201, true},
               {0.001f, 201, true}, {2.0f, 36, true}};
  for (const auto& c : cases) {
    Started s({0, 75}, 400, 150);
    s.lasso.m_vecUnfreezePath = Line({1, 75}, {c.points, 75});
    bool add = false;
    float ratio = 0.0f;
    s.lasso.IsAddControlPoint(add, ratio, {0, 75}, c.scale, false);
    EXPECT_EQ(add, c.add) << c.scale << " " << c.points;
    if (add) {
      EXPECT_FLOAT_EQ(ratio, 0.5f);
    }
  }
  Started s({0, 75}, 400, 150);
  s.lasso.m_vecUnfreezePath = Line({1, 75}, {71, 75});
  s.lasso.AppendUnfreezePath(0.5f);
  EXPECT_EQ(s.Controls(), 2);
  QvPoint end;
  s.lasso.m_boundaryManager.GetEndControlPoint(end);
  EXPECT_TRUE(Same(end, {35, 75}));  // index 34 of the path
  std::vector<QvPoint> segment;
  s.lasso.m_boundaryManager.GetPath(segment, 0);
  EXPECT_EQ(segment.size(), 34u);
  EXPECT_EQ(s.lasso.m_vecUnfreezePath.size(), 36u);
  EXPECT_TRUE(s.lasso.m_cursorPathMask.IsSet(35, 75));
  EXPECT_FALSE(s.lasso.m_cursorPathMask.IsSet(5, 75));  // the band restarted at the new point

  // Ratio 1 freezes everything, the last point becoming the control point.
  s.lasso.m_vecUnfreezePath = Line({36, 75}, {45, 75});
  s.lasso.AppendUnfreezePath(1.0f);
  s.lasso.m_boundaryManager.GetEndControlPoint(end);
  EXPECT_TRUE(Same(end, {45, 75}));
  s.lasso.m_boundaryManager.GetPath(segment, 1);
  EXPECT_EQ(segment.size(), 9u);
  EXPECT_TRUE(s.lasso.m_vecUnfreezePath.empty());
  s.lasso.AppendUnfreezePath(1.0f);  // nothing to freeze
  EXPECT_EQ(s.Controls(), 3);
}

// An L of 60 + 60 unit steps turns at index 60; a path with a jump or too
// short for two windows has no corner.
TEST(LassoTracking, CornerOfTheUnfreezePath) {
  SmartLasso lasso;
  std::vector<QvPoint> l = Line({0, 0}, {60, 0});
  const std::vector<QvPoint> down = Line({60, 1}, {60, 60});
  l.insert(l.end(), down.begin(), down.end());
  const struct {
    const char* name;
    std::vector<QvPoint> path;
    float scale;
    bool found;
    int index;
  } cases[] = {
      {"L", l, 1.0f, true, 60},
      {"L, window 10", l, 2.0f, true, 60},
      {"straight", Line({0, 0}, {120, 0}), 1.0f, false, 0},
      {"49 points", std::vector<QvPoint>(l.begin() + 30, l.begin() + 79), 1.0f, false, 0},
  };
  for (const auto& c : cases) {
    lasso.m_vecUnfreezePath = c.path;
    bool found = !c.found;
    int index = -1;
    lasso.DetectUnfreezePathCorner(found, index, c.scale);
    EXPECT_EQ(found, c.found) << c.name;
    if (c.found) {
      EXPECT_EQ(index, c.index) << c.name;
    }
  }
  std::vector<QvPoint> jump = l;
  jump[100].x += 2;
  lasso.m_vecUnfreezePath = jump;
  bool found = true;
  int index = 0;
  lasso.DetectUnfreezePathCorner(found, index, 1.0f);
  EXPECT_FALSE(found);
}

// A zoom that is not a positive number is refused after the record and
// with the cursor and time stamp taken; nothing else changes.
TEST(LassoTracking, RefusedZoomChangesNothingElse) {
  for (float scale : {0.0f, -1.0f, std::nanf(""), std::numeric_limits<float>::infinity()}) {
    Started s({50, 50});
    ASSERT_EQ(s.Move({60, 50}, 1.0f, 10), S_OK);
    const std::vector<QvPoint> path = s.lasso.m_vecUnfreezePath;
    EXPECT_EQ(s.Move({90, 60}, scale, 77), E_FAIL) << scale;
    EXPECT_EQ(s.lasso.m_vecUnfreezePath.size(), path.size()) << scale;
    EXPECT_FALSE(s.lasso.m_cursorPathMask.IsSet(90, 60)) << scale;
    EXPECT_EQ(s.lasso.m_llLastTimeStamp, 77) << scale;
    EXPECT_TRUE(Same(s.lasso.m_ptLastCursor, {90, 60})) << scale;
    EXPECT_EQ(s.Controls(), 1);
  }
  // Without an outline, or closed: refused the same way.
  Picture picture(40, 30, 3);
  SmartLasso lasso;
  ASSERT_EQ(lasso.Initialize(picture.Image(0, 3), false), S_OK);
  EXPECT_EQ(lasso.ComputeBoundaryToCursor(KT_Point{5, 6}, 10, 1.0f, 42, 0), E_FAIL);
  EXPECT_EQ(lasso.m_llLastTimeStamp, 42);
  EXPECT_TRUE(Same(lasso.m_ptLastCursor, {5, 6}));
}

// Cursors far outside the image and extreme band radii are taken as they
// come: nothing is written outside the band, nothing overflows.
TEST(LassoTracking, UncheckedCursorsAndRadii) {
  const struct {
    QvPoint cursor;
    int radius;
  } cases[] = {{{100000, -100000}, 10}, {{60, 40}, INT32_MAX}, {{60, 40}, -5}, {{100000, -100000}, 0}};
  for (const auto& c : cases) {
    Started s({50, 50});
    EXPECT_EQ(s.lasso.ComputeBoundaryToCursor(KT_Point{c.cursor.x, c.cursor.y}, c.radius, 1.0f, 10, 0), S_OK)
        << c.radius;
    EXPECT_EQ(s.lasso.ComputeBoundaryToCursor(KT_Point{52, 50}, 10, 1.0f, 100, 0), S_OK) << c.radius;
    int n = 0;
    EXPECT_EQ(s.lasso.GetBoundaryLength(n), S_OK);
    EXPECT_GE(n, 1);
  }
}

TEST(LassoRouting, BudgetOnTheFull64BitAmount) {
  SmartLasso lasso;
  lasso.m_nSearchBudget = SmartLasso::kSearchBudget;
  EXPECT_FALSE(lasso.IsDivideSearchRange(QvRect{0, 0, 2678571, 1}));
  EXPECT_TRUE(lasso.IsDivideSearchRange(QvRect{0, 0, 2678572, 1}));
  EXPECT_TRUE(lasso.IsDivideSearchRange(QvRect{0, 0, 10000, 10000}));
  // The pieces of a route from (0, 0) to (3000, 3000).
  EXPECT_FALSE(lasso.IsDivideSearchRange(QvRect{0, 0, 1636, 1636}));
  EXPECT_TRUE(lasso.IsDivideSearchRange(QvRect{0, 0, 1637, 1637}));
}

// Over the budget the route is searched in greedy pieces along the line;
// it ends one step before the target and does not hold the start.
TEST(LassoRouting, DividedRoute) {
  Picture picture(40, 40, 3);
  SmartLasso lasso;
  ASSERT_EQ(lasso.Initialize(picture.Image(0, 3), false), S_OK);
  lasso.m_nSearchBudget = 16 * 16 * 28;  // a piece of 16 x 16 fits, 17 x 17 does not
  std::vector<QvPoint> path{{7, 7}};
  lasso.ComputeBoundaryAutoDivide(path, {0, 0}, {30, 30}, QvRect{0, 0, 31, 31}, nullptr, 0);
  ASSERT_FALSE(path.empty());
  EXPECT_FALSE(Same(path.front(), {0, 0}));
  EXPECT_TRUE(Same(path.back(), {29, 29}));
  // The first piece ends at (15, 15), the second starts at its neighbour.
  size_t at = 0;
  while (at < path.size() && !Same(path[at], {15, 15})) ++at;
  ASSERT_LT(at + 1, path.size());
  EXPECT_TRUE(Same(path[at + 1], {16, 16}));
  for (size_t i = 1; i < path.size(); ++i) {
    EXPECT_LE(std::abs(path[i].x - path[i - 1].x), 1) << i;
    EXPECT_LE(std::abs(path[i].y - path[i - 1].y), 1) << i;
  }
  // One line point: nothing.
  lasso.ComputeBoundaryAutoDivide(path, {5, 5}, {5, 5}, QvRect{0, 0, 40, 40}, nullptr, 0);
  lasso.m_nSearchBudget = 0;
  lasso.ComputeBoundaryAutoDivide(path, {5, 5}, {5, 5}, QvRect{0, 0, 40, 40}, nullptr, 0);
  EXPECT_TRUE(path.empty());
}

TEST(LassoRouting, SearchRectangleAndBorderPoints) {
  SmartLasso lasso;
  lasso.m_szImage = QvSize{100, 100};
  QvRect r;
  lasso.GetComputeROI({4, 10}, {24, 20}, r);
  EXPECT_EQ(r.x, 0);
  EXPECT_EQ(r.y, 5);
  EXPECT_EQ(r.width, 35);
  EXPECT_EQ(r.height, 21);
  // Unchecked far points: no overflow, clipped to the image.
  lasso.GetComputeROI({INT32_MIN, 0}, {INT32_MAX, 5}, r);
  EXPECT_EQ(r.x, 0);
  EXPECT_EQ(r.width, 100);
  EXPECT_LE(int64_t(r.y) + r.height, 100);

  lasso.m_szImage = QvSize{1000, 800};
  const struct {
    QvPoint p;
    float scale;
    bool near;
    QvPoint border;
  } cases[] = {
      {{5, 3}, 1.0f, true, {5, 0}},        {{995, 400}, 1.0f, true, {999, 400}},
      {{20, 400}, 1.0f, false, {}},        {{15, 400}, 1.0f, true, {0, 400}},
      {{500, 784}, 1.0f, true, {500, 799}}, {{500, 783}, 1.0f, false, {}},
      {{63, 400}, 0.1f, true, {0, 400}},   {{63, 400}, 0.01f, true, {0, 400}},
      {{64, 400}, 0.05f, false, {}},       {{63, 400}, std::nanf(""), true, {0, 400}},
      {{996, 3}, 1.0f, true, {996, 0}},
  };
  for (const auto& c : cases) {
    QvPoint border{-7, -7};
    EXPECT_EQ(lasso.IsNearImageBorder(border, c.p, c.scale), c.near) << c.p.x << "," << c.p.y << " " << c.scale;
    if (c.near) {
      EXPECT_TRUE(Same(border, c.border)) << c.p.x << "," << c.p.y;
    }
  }
  lasso.m_szImage = QvSize{200, 1000};
  QvPoint border;
  EXPECT_FALSE(lasso.IsNearImageBorder(border, {0, 500}, 1.0f));
}

// ctrl (5, 100) and cursor (100, 5) by the top-left corner: down the left
// border, through the corner, along the top, the turning points doubled.
TEST(LassoRouting, BorderRouteThroughTheOneCoveredCorner) {
  SmartLasso lasso;
  lasso.m_szImage = QvSize{1000, 800};
  lasso.m_cursorPathMask.Allocate(lasso.m_szImage);
  lasso.m_cursorPathMask.SetRadius(2);
  lasso.m_cursorPathMask.UpdateMaskFromPoint({0, 0});
  lasso.m_cursorPathMask.UpdateMaskFromPoint({100, 0});
  std::vector<QvPoint> path;
  lasso.SnapToImageBoundary(path, {5, 100}, {0, 100}, {100, 5}, {100, 0});
  std::vector<QvPoint> expected;
  for (int x = 5; x >= 0; --x) expected.push_back({x, 100});
  for (int y = 100; y >= 0; --y) expected.push_back({0, y});
  for (int x = 0; x <= 100; ++x) expected.push_back({x, 0});
  for (int y = 0; y <= 5; ++y) expected.push_back({100, y});
  ASSERT_EQ(path.size(), expected.size());
  for (size_t i = 0; i < path.size(); ++i) EXPECT_TRUE(Same(path[i], expected[i])) << i;

  // A second covered corner: straight along, no corner.
  lasso.m_cursorPathMask.UpdateMaskFromPoint({999, 799});
  lasso.SnapToImageBoundary(path, {5, 100}, {0, 100}, {100, 5}, {100, 0});
  EXPECT_EQ(path.size(), 6u + 101u + 6u);
  // A band without storage covers no corner.
  SmartLasso bare;
  bare.m_szImage = QvSize{1000, 800};
  bare.SnapToImageBoundary(path, {5, 100}, {0, 100}, {100, 5}, {100, 0});
  EXPECT_EQ(path.size(), 6u + 101u + 6u);
}

// A bright disc traced by a pointer stream on its edge, through the staged
// file: every outline point stays within 2 pixels of the edge.
TEST(LassoTracking, TracesADiscThroughTheSlots) {
  const int w = 640, h = 480, cx = 320, cy = 240, radius = 100;
  std::vector<unsigned char> pixels(size_t(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const bool in = (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
      for (int c = 0; c < 3; ++c) pixels[(size_t(y) * w + x) * 3 + c] = in ? 210 : 50;
    }
  KT_Image image;
  image.width = w;
  image.height = h;
  image.channels = 3;
  image.stride = w * 3;
  image.pixels = pixels.data();
  KeltoModule module(VX_KELTO_MODULE, IID_SMART_LASSO);
  ASSERT_EQ(module.Error(), "");
  IKeltoBase* lasso = module.Object();
  ASSERT_EQ(CallSlot(lasso, 3, &image, false), S_OK);
  const KT_Point start{cx + radius, cy};
  ASSERT_EQ(CallSlot(lasso, 7, &start), S_OK);
  const uint32_t hint = 0;
  int64_t t = 1000;
  for (int deg = 2; deg <= 300; deg += 2) {
    const double a = deg * M_PI / 180.0;
    const KT_Point p{int(std::lround(cx + radius * std::cos(a))), int(std::lround(cy + radius * std::sin(a)))};
    t += 20;
    ASSERT_EQ(CallSlot(lasso, 8, &p, 10, 1.0f, &t, &hint), S_OK) << deg;
  }
  int n = 0;
  ASSERT_EQ(CallSlot(lasso, 17, &n), S_OK);
  ASSERT_GT(n, 300);
  std::vector<KT_Lasso_Point> points(static_cast<size_t>(n));
  ASSERT_EQ(CallSlot(lasso, 18, points.data()), S_OK);
  int controls = 0;
  for (const KT_Lasso_Point& p : points) {
    const double r = std::hypot(p.x - cx, p.y - cy);
    EXPECT_LE(std::abs(r - radius), 2.0) << p.x << "," << p.y;
    controls += p.isControlPoint;
  }
  EXPECT_GT(controls, 2);  // automatic control points froze the path
}

}  // namespace
