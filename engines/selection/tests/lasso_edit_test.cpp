// The smart lasso's editing, closing and mask output: end point fix and
// take-back, the edit point under the cursor, insert, delete and drag, the
// extension operations, CloseBoundary, EndSelection and its region.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "FailingAlloc.h"
#include "selection/tests/LassoObjectFixture.h"

namespace {

using engutil::QvPoint;
using engutil::QvRect;
using engutil::QvSize;
using namespace lassotest;

bool Same(const QvPoint& a, const QvPoint& b) { return a.x == b.x && a.y == b.y; }

// A lasso on a flat picture whose outline is set up directly.
struct Outline {
  Picture picture;
  SmartLasso lasso;
  explicit Outline(int w = 60, int h = 50) : picture(w, h, 3) {
    EXPECT_EQ(lasso.Initialize(picture.Image(0, 3), false), S_OK);
  }
  // Control points in order; each path is the straight line to the next
  // control point without either end (closed: back to the first).
  void Build(const std::vector<QvPoint>& controls, bool closed) {
    for (size_t i = 0; i < controls.size(); ++i) {
      std::vector<QvPoint> path;
      if (i > 0) {
        path = Inner(controls[i - 1], controls[i]);
        lasso.m_boundaryManager.AttatchControlPoint(controls[i], path);
      } else {
        lasso.m_boundaryManager.AttatchControlPoint(controls[i]);
      }
    }
    if (closed) lasso.m_boundaryManager.Close(Inner(controls.back(), controls.front()));
  }
  static std::vector<QvPoint> Inner(QvPoint a, QvPoint b) {
    std::vector<QvPoint> line;
    kelto::AppendStraightLine(line, a, b);
    if (line.size() < 2) return {};
    return std::vector<QvPoint>(line.begin() + 1, line.end() - 1);
  }
  int Length() {
    int n = 0;
    lasso.GetBoundaryLength(n);
    return n;
  }
  int Controls() { return lasso.m_boundaryManager.GetControlPointCount(); }
};

TEST(LassoEditing, EndPointFixAndTakeBack) {
  {
    Outline o;
    o.Build({{10, 10}}, false);
    KT_Point end{-1, -1};
    EXPECT_EQ(o.lasso.DeleteEndControlPoint(end, KT_Point{30, 20}), S_OK);
    EXPECT_TRUE(o.lasso.m_boundaryManager.IsEmpty());
    EXPECT_EQ(end.x, 30);
    EXPECT_EQ(end.y, 20);
  }
  {
    Outline o;
    o.Build({{10, 10}, {20, 10}}, false);
    KT_Point end{-1, -1};
    EXPECT_EQ(o.lasso.DeleteEndControlPoint(end, KT_Point{13, 14}), S_OK);
    EXPECT_EQ(o.Controls(), 1);
    std::vector<QvPoint> path;
    o.lasso.m_boundaryManager.GetPath(path, 0);
    EXPECT_TRUE(path.empty());
    ASSERT_FALSE(o.lasso.m_vecUnfreezePath.empty());
    EXPECT_TRUE(Same(o.lasso.m_vecUnfreezePath.front(), {10, 10}));
    EXPECT_TRUE(Same(o.lasso.m_vecUnfreezePath.back(), {13, 14}));
    EXPECT_EQ(end.x, 10);
    EXPECT_EQ(end.y, 10);
    EXPECT_TRUE(o.lasso.m_bStraightLineMode);
    // Fixing the end freezes the unfreeze path, its last point the new control.
    EXPECT_EQ(o.lasso.AddEndControlPoint(KT_Point{0, 0}), S_OK);
    EXPECT_EQ(o.Controls(), 2);
    QvPoint last;
    o.lasso.m_boundaryManager.GetEndControlPoint(last);
    EXPECT_TRUE(Same(last, {13, 14}));
    EXPECT_TRUE(o.lasso.m_vecUnfreezePath.empty());
    EXPECT_EQ(o.lasso.AddEndControlPoint(KT_Point{0, 0}), S_OK);  // empty: nothing added
    EXPECT_EQ(o.Controls(), 2);
  }
  Outline o;
  o.Build({{10, 10}, {20, 10}, {20, 20}}, true);
  KT_Point end;
  EXPECT_EQ(o.lasso.DeleteEndControlPoint(end, KT_Point{1, 1}), E_FAIL);
  EXPECT_EQ(o.lasso.AddEndControlPoint(KT_Point{1, 1}), E_FAIL);
  EXPECT_EQ(o.lasso.AddControlPoint(KT_Point{1, 1}), E_FAIL);
}

// The half-size follows the zoom; control points beat nearer path points;
// ties go to the upper row, then the left.
TEST(LassoEditing, EditPointUnderTheCursor) {
  Outline o(200, 200);
  o.Build({{100, 100}, {140, 100}, {140, 140}, {100, 140}}, true);
  const struct {
    KT_Point cursor;
    float scale;
    bool found;
    QvPoint at;
    bool control;
  } cases[] = {
      {{108, 100}, 1.0f, true, {100, 100}, true},    // 8 away, half-size 8
      {{109, 100}, 1.0f, true, {109, 100}, false},   // control out of reach: the path point under it
      {{109, 92}, 1.0f, true, {109, 100}, false},    // the nearest path point in the window
      {{131, 100}, 0.1f, true, {140, 100}, true},    // half-size 32: the control beats the path under the cursor
      {{104, 104}, 4.0f, true, {100, 100}, true},    // half-size 4
      {{105, 105}, 4.0f, false, {}, false},
      {{105, 105}, std::nanf(""), false, {}, false},  // NaN: 4
      {{120, 120}, 1.0f, false, {}, false},
  };
  for (const auto& c : cases) {
    bool found = !c.found;
    KT_Lasso_Point point{-5, -5, false};
    ASSERT_EQ(o.lasso.GetEditPointFromCursor(found, point, c.cursor, c.scale), S_OK);
    EXPECT_EQ(found, c.found) << c.cursor.x << "," << c.cursor.y << " " << c.scale;
    if (c.found) {
      EXPECT_EQ(point.x, c.at.x) << c.cursor.x << "," << c.cursor.y;
      EXPECT_EQ(point.y, c.at.y) << c.cursor.x << "," << c.cursor.y;
      EXPECT_EQ(point.isControlPoint, c.control);
    } else {
      EXPECT_EQ(point.x, -5);
    }
  }
  // Two control points at equal distance: the upper one.
  Outline tie(200, 200);
  tie.Build({{50, 46}, {54, 50}, {50, 54}}, true);
  bool found = false;
  KT_Lasso_Point point;
  ASSERT_EQ(tie.lasso.GetEditPointFromCursor(found, point, KT_Point{50, 50}, 1.0f), S_OK);
  EXPECT_TRUE(found);
  EXPECT_EQ(point.y, 46);
  Outline open;
  open.Build({{10, 10}}, false);
  EXPECT_EQ(open.lasso.GetEditPointFromCursor(found, point, KT_Point{10, 10}, 1.0f), E_FAIL);
}

TEST(LassoEditing, InsertAndDeleteReuseThePaths) {
  Outline o;
  o.Build({{10, 10}, {30, 10}, {30, 30}}, true);
  const int length = o.Length();
  EXPECT_EQ(o.lasso.InsertControlPointToBoundary(KT_Point{30, 10}), E_FAIL);  // a control point
  EXPECT_EQ(o.lasso.InsertControlPointToBoundary(KT_Point{5, 40}), E_FAIL);   // off the outline
  EXPECT_EQ(o.lasso.InsertControlPointToBoundary(KT_Point{20, 10}), S_OK);
  EXPECT_EQ(o.Controls(), 4);
  EXPECT_EQ(o.Length(), length);
  int index = -1;
  EXPECT_TRUE(o.lasso.m_boundaryManager.IsControlPoint(index, {20, 10}));
  EXPECT_EQ(index, 1);
  EXPECT_EQ(o.lasso.DeleteControlPoint(KT_Point{7, 7}), E_FAIL);
  EXPECT_EQ(o.lasso.DeleteControlPoint(KT_Point{10, 10}), S_OK);  // the first: joined to the last path
  EXPECT_EQ(o.Controls(), 3);
  EXPECT_EQ(o.Length(), length);
  int segment = -1, position = -1;
  EXPECT_TRUE(o.lasso.m_boundaryManager.IsPathPoint(segment, position, {10, 10}));
  EXPECT_EQ(o.lasso.DeleteControlPoint(KT_Point{20, 10}), E_FAIL);  // three must remain
  Outline open;
  open.Build({{10, 10}, {30, 10}}, false);
  EXPECT_EQ(open.lasso.InsertControlPointToBoundary(KT_Point{20, 10}), E_FAIL);
  EXPECT_EQ(open.lasso.DeleteControlPoint(KT_Point{10, 10}), E_FAIL);
}

// A drag re-traces the two paths at the point once it left 5 pixels and the
// skip rule allows it.
TEST(LassoEditing, DragAControlPoint) {
  {
    Outline o;
    o.Build({{10, 10}, {30, 10}}, true);
    ASSERT_EQ(o.lasso.StartMoveControl(KT_Point{30, 10}), S_OK);
    EXPECT_EQ(o.lasso.m_nMoveIndex, 1);
    EXPECT_EQ(o.lasso.m_nPrevIndex, 0);
    EXPECT_TRUE(Same(o.lasso.m_ptPrev, {10, 10}));
    EXPECT_TRUE(Same(o.lasso.m_ptNext, {10, 10}));
  }
  Outline o;
  o.Build({{10, 10}, {30, 10}, {30, 30}}, true);
  EXPECT_EQ(o.lasso.SetMoveDestination(KT_Point{30, 14}, 0, 0), E_FAIL);  // no drag
  EXPECT_EQ(o.lasso.StartMoveControl(KT_Point{29, 10}), E_FAIL);
  EXPECT_FALSE(o.lasso.m_bMoving);
  ASSERT_EQ(o.lasso.StartMoveControl(KT_Point{30, 10}), S_OK);
  EXPECT_TRUE(Same(o.lasso.m_ptPrev, {10, 10}));
  EXPECT_TRUE(Same(o.lasso.m_ptNext, {30, 30}));
  EXPECT_EQ(o.lasso.SetMoveDestination(KT_Point{30, 13}, 0, 0), S_OK);  // 3 pixels: nothing
  QvPoint moved;
  o.lasso.m_boundaryManager.GetControlPoint(moved, 1);
  EXPECT_TRUE(Same(moved, {30, 10}));
  o.lasso.m_llLastTimeStamp = 1000;
  EXPECT_EQ(o.lasso.SetMoveDestination(KT_Point{36, 10}, 1110, 3), S_OK);  // within 130 ms, hint 3
  o.lasso.m_boundaryManager.GetControlPoint(moved, 1);
  EXPECT_TRUE(Same(moved, {30, 10}));
  EXPECT_EQ(o.lasso.SetMoveDestination(KT_Point{36, 10}, 1130, 3), S_OK);
  o.lasso.m_boundaryManager.GetControlPoint(moved, 1);
  EXPECT_TRUE(Same(moved, {36, 10}));
  std::vector<QvPoint> in, out;
  o.lasso.m_boundaryManager.GetPath(in, 0);
  o.lasso.m_boundaryManager.GetPath(out, 1);
  ASSERT_FALSE(in.empty());
  ASSERT_FALSE(out.empty());
  EXPECT_LE(std::abs(in.back().x - 36) + std::abs(in.back().y - 10), 2);
  EXPECT_LE(std::abs(out.back().x - 30) + std::abs(out.back().y - 30), 2);
  EXPECT_EQ(o.lasso.EndMoveControl(), S_OK);
  EXPECT_FALSE(o.lasso.m_bMoving);
  EXPECT_EQ(o.lasso.EndMoveControl(), S_OK);  // no drag
  {
    LockHolder holder(o.lasso);
    EXPECT_EQ(o.lasso.EndMoveControl(), E_FAIL);
  }
}

TEST(LassoEditing, ExtensionOperations) {
  Outline o;
  bool debug = true;
  EXPECT_EQ(o.lasso.SetDebugMode(true), E_FAIL);
  EXPECT_EQ(o.lasso.GetDebugMode(debug), S_OK);
  EXPECT_FALSE(debug);
  int n = -1;
  RECT range{};
  KT_Point points[4];
  EXPECT_EQ(o.lasso.GetSearchMaskLengh(n), E_FAIL);
  EXPECT_EQ(n, -1);
  EXPECT_EQ(o.lasso.GetSearchRange(range, points), E_FAIL);
  EXPECT_EQ(o.lasso.SetExactGraySimulation(true), S_OK);
  EXPECT_TRUE(o.lasso.m_bExactGraySimulation);

  EXPECT_EQ(o.lasso.AddControlPoint(KT_Point{20, 20}), E_FAIL);  // no outline
  o.Build({{10, 10}}, false);
  o.lasso.m_vecUnfreezePath = {{11, 11}};
  EXPECT_EQ(o.lasso.AddControlPoint(KT_Point{25, 10}), S_OK);
  EXPECT_EQ(o.Controls(), 2);
  QvPoint last;
  o.lasso.m_boundaryManager.GetEndControlPoint(last);
  EXPECT_TRUE(Same(last, {25, 10}));
  EXPECT_TRUE(o.lasso.m_vecUnfreezePath.empty());
  std::vector<QvPoint> path;
  o.lasso.m_boundaryManager.GetPath(path, 0);
  EXPECT_FALSE(path.empty());
  EXPECT_TRUE(o.lasso.m_cursorPathMask.IsSet(25, 10));
  // A point outside the image becomes a control point as it is.
  EXPECT_EQ(o.lasso.AddControlPoint(KT_Point{5000, -3000}), S_OK);
  o.lasso.m_boundaryManager.GetEndControlPoint(last);
  EXPECT_TRUE(Same(last, {5000, -3000}));
}

TEST(LassoClosing, CloseAndList) {
  Outline o;
  o.Build({{10, 10}, {30, 10}}, false);
  o.lasso.m_vecUnfreezePath = {{31, 11}, {32, 12}};
  std::vector<KT_Lasso_Point> listed(size_t(o.Length()));
  ASSERT_EQ(listed.size(), 2u + 19u + 2u);
  ASSERT_EQ(o.lasso.GetBoundary(listed.data()), S_OK);
  EXPECT_TRUE(listed[0].isControlPoint);
  EXPECT_FALSE(listed[1].isControlPoint);
  EXPECT_TRUE(listed[20].isControlPoint);
  EXPECT_EQ(listed[22].x, 32);
  EXPECT_FALSE(listed[22].isControlPoint);

  ASSERT_EQ(o.lasso.CloseBoundary(), S_OK);
  bool closed = false;
  o.lasso.IsClosed(closed);
  EXPECT_TRUE(closed);
  EXPECT_TRUE(o.lasso.m_vecUnfreezePath.empty());
  listed.assign(size_t(o.Length()), KT_Lasso_Point{});
  ASSERT_EQ(o.lasso.GetBoundary(listed.data()), S_OK);
  // The closing path runs back next to the first control point.
  EXPECT_LE(std::abs(listed.back().x - 10), 1);
  EXPECT_LE(std::abs(listed.back().y - 10), 1);
  const int length = o.Length();
  EXPECT_EQ(o.lasso.CloseBoundary(), E_FAIL);
  EXPECT_EQ(o.Length(), length);

  Outline single;
  single.Build({{20, 20}}, false);
  EXPECT_EQ(single.lasso.CloseBoundary(), S_OK);
  single.lasso.IsClosed(closed);
  EXPECT_TRUE(closed);
  Outline none;
  none.lasso.m_vecUnfreezePath = {{1, 1}};
  EXPECT_EQ(none.lasso.CloseBoundary(), E_FAIL);
  EXPECT_TRUE(none.lasso.m_vecUnfreezePath.empty());
}

struct Mask {
  std::vector<unsigned char> bytes;
  KT_AlphaImage image;
  Mask(int w, int h, int stride, unsigned char fill = 7) : bytes(size_t(stride) * h, fill) {
    image.width = w;
    image.height = h;
    image.stride = stride;
    image.pixels = bytes.data();
  }
  unsigned char At(int x, int y) const { return bytes[size_t(y) * image.stride + x]; }
};

// A closed square fills exactly its 11 x 11 block; refusals leave the mask
// alone and empty the lasso.
TEST(LassoClosing, EndSelectionFillsTheOutline) {
  {
    Outline o;
    o.Build({{10, 10}, {20, 10}, {20, 20}, {10, 20}}, true);
    Mask mask(60, 50, 64);
    ASSERT_EQ(o.lasso.EndSelection(mask.image), S_OK);
    int wrong = 0;
    for (int y = 0; y < 50; ++y)
      for (int x = 0; x < 60; ++x) {
        const bool in = x >= 10 && x <= 20 && y >= 10 && y <= 20;
        wrong += mask.At(x, y) != (in ? 255 : 0);
      }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(mask.bytes[63], 0);  // the row's padding is cleared as well
    EXPECT_TRUE(o.lasso.m_boundaryManager.IsEmpty());
  }
  const struct {
    const char* name;
    bool closed;
    int width, stride;
  } refusals[] = {{"open", false, 60, 60}, {"narrower", true, 59, 60}, {"stride below width", true, 60, 59}};
  for (const auto& c : refusals) {
    Outline o;
    o.Build({{10, 10}, {20, 10}, {20, 20}}, c.closed);
    Mask mask(c.width, 50, c.stride);
    EXPECT_EQ(o.lasso.EndSelection(mask.image), E_FAIL) << c.name;
    EXPECT_EQ(mask.At(15, 12), 7) << c.name;
    EXPECT_TRUE(o.lasso.m_boundaryManager.IsEmpty()) << c.name;
  }
  // A control point dragged left of the image: the whole image is the
  // region, the outline's pixels inside the image are drawn, that point is
  // not (and the outline, open at the image's edge, encloses nothing).
  Outline o;
  o.Build({{-5, 10}, {20, 10}, {20, 20}, {10, 20}}, true);
  Mask mask(60, 50, 60);
  ASSERT_EQ(o.lasso.EndSelection(mask.image), S_OK);
  EXPECT_EQ(mask.At(0, 10), 255);
  EXPECT_EQ(mask.At(20, 15), 255);
  EXPECT_EQ(mask.At(40, 40), 0);
}

TEST(LassoClosing, RegionWorkingImage) {
  kelto::RegionManager region;
  for (const auto& c : {std::pair<int, int>{17, 32}, {16, 16}, {1, 16}, {33, 48}}) {
    ASSERT_NE(region.Allocate(QvRect{3, 4, c.first, 5}), nullptr);
    EXPECT_EQ(region.m_pRegionImage->width, c.second) << c.first;
    EXPECT_EQ(region.m_pRegionImage->height, 16);
    EXPECT_EQ(region.m_pRegionImage->imageData[0], 0);
  }
  region.Release();
  EXPECT_EQ(region.m_pRegionImage, nullptr);
  region.Convert(kelto::BoundaryManager());  // no image: nothing
  EXPECT_FALSE(region.GetAlphaMap(nullptr, 10, QvSize{10, 10}, kelto::BoundaryManager()));
}

// A working image that cannot be had: out of memory, mask untouched, lasso
// reset.
TEST(LassoClosing, WorkingImageFailure) {
  Outline o;
  o.Build({{10, 10}, {20, 10}, {20, 20}, {10, 20}}, true);
  Mask mask(60, 50, 60);
  failalloc::FailAfter(0, [](size_t size) { return size >= 16 * 16; });
  const HRESULT hr = o.lasso.EndSelection(mask.image);
  const bool failed = failalloc::Failed();
  failalloc::FailNone();
  ASSERT_TRUE(failed);
  EXPECT_EQ(hr, E_OUTOFMEMORY);
  EXPECT_EQ(mask.At(15, 15), 7);
  EXPECT_TRUE(o.lasso.m_boundaryManager.IsEmpty());
}

// Any later buffer the closing needs (the fill's among them) that cannot be
// had: the closed outline filled all the same, or out of memory with the
// mask untouched; never the outline left unfilled.
TEST(LassoClosing, LaterBufferFailure) {
  for (int calls = 1;; ++calls) {
    Outline o;
    o.Build({{10, 10}, {20, 10}, {20, 20}, {10, 20}}, true);
    Mask mask(60, 50, 60);
    failalloc::FailAfter(calls, [](size_t size) { return size >= 16 * 16; });
    const HRESULT hr = o.lasso.EndSelection(mask.image);
    const bool failed = failalloc::Failed();
    failalloc::FailNone();
    EXPECT_TRUE(hr == S_OK || hr == E_OUTOFMEMORY) << calls;
    for (const auto& [x, y] : {std::pair{15, 15}, std::pair{10, 10}})
      EXPECT_EQ(mask.At(x, y), hr == S_OK ? 255 : 7) << calls << " " << x;
    if (!failed) break;
  }
}

}  // namespace
