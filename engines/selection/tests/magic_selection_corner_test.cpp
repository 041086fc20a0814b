// The corner refinement of a brush update: corner strength along chords,
// the corner search's threshold and spacing, the tests each corner window
// must pass, and a rounded corner re-cut sharp from the photo.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "FailingAlloc.h"
#include "selection/magicselect/MagicSelection.h"
#include "selection/tests/Planes.h"

namespace {

using engutil::QvImagePtr;
using kelto::BoundaryPath;
using kelto::MagicSelection;
using kelto::QvPoint;
using kelto::QvPoint2D32f;
using kelto::QvImage;
using kelto::QvRect;
using kelto_test::At;
using kelto_test::Filled;
using kelto_test::Paint;

// A straight open path (i, 0), or the same with its last point moved next
// to the first (closed).
BoundaryPath Straight(int n, bool closed = false) {
  BoundaryPath p;
  for (int i = 0; i < n; ++i) p.Append(QvPoint{i, 0});
  if (closed) p.m_pPoints[n - 1] = QvPoint{0, 1};
  return p;
}

// The corners FindCornerPoints gives for the strengths listed (others 0).
std::vector<int> Corners(const BoundaryPath& path, std::vector<std::pair<int, float>> set, int a = 7) {
  std::vector<float> strengths(size_t(path.m_nSize), 0.0f);
  for (auto [i, s] : set) strengths[size_t(i)] = s;
  std::vector<QvPoint2D32f> points(size_t(path.m_nSize) + 2 * size_t(a));
  for (int i = 0; i < path.m_nSize; ++i)
    points[size_t(i + a)] = QvPoint2D32f{float(path.m_pPoints[i].x), float(path.m_pPoints[i].y)};
  MagicSelection m;
  std::vector<QvPoint> corners;
  EXPECT_TRUE(m.FindCornerPoints(path, points.data() + a, strengths.data(), corners, a));
  std::vector<int> xs;
  for (const QvPoint& q : corners) xs.push_back(q.x);  // the index on a straight path
  return xs;
}

}  // namespace

TEST(MagicSelectionCorner, StrengthAlongChords) {
  MagicSelection m;
  const int a = 7;
  {
    SCOPED_TRACE("a straight outline");
    const BoundaryPath path = Straight(40);
    std::vector<float> strengths(40, -1.0f);
    std::vector<QvPoint2D32f> points(40 + 2 * a);
    ASSERT_TRUE(m.ComputeCornerStrength(path, points.data() + a, strengths.data(), a));
    for (float s : strengths) EXPECT_NEAR(s, 0.0f, 1e-6f);
    std::vector<QvPoint> corners;
    EXPECT_TRUE(m.FindCornerPoints(path, points.data() + a, strengths.data(), corners, a));
    EXPECT_TRUE(corners.empty());
  }
  {
    SCOPED_TRACE("a right-angled bend; the first and last a points stay 0");
    BoundaryPath path;
    for (int i = 0; i < 20; ++i) path.Append(QvPoint{i, 0});
    for (int i = 1; i < 20; ++i) path.Append(QvPoint{19, i});
    std::vector<float> strengths(size_t(path.m_nSize), -1.0f);
    std::vector<QvPoint2D32f> points(size_t(path.m_nSize) + 2 * a);
    ASSERT_TRUE(m.ComputeCornerStrength(path, points.data() + a, strengths.data(), a));
    for (int i = 0; i < a; ++i) {
      EXPECT_EQ(strengths[size_t(i)], 0.0f);
      EXPECT_EQ(strengths[size_t(38 - i)], 0.0f);
    }
    EXPECT_EQ(std::max_element(strengths.begin(), strengths.end()) - strengths.begin(), 19);
    std::vector<QvPoint> corners;
    ASSERT_TRUE(m.FindCornerPoints(path, points.data() + a, strengths.data(), corners, a));
    // Moved by half the bend point's offset from the chord's midpoint
    // (15.5, 3.5): (1.75, -1.75), rounded.
    ASSERT_EQ(corners.size(), 1u);
    EXPECT_EQ(corners[0].x, 21);
    EXPECT_EQ(corners[0].y, -2);
  }
  std::vector<float> few(10);
  std::vector<QvPoint2D32f> room(30);
  EXPECT_FALSE(m.ComputeCornerStrength(Straight(14), room.data() + a, few.data(), a));
}

TEST(MagicSelectionCorner, ThresholdAndSpacing) {
  // A closed path of 50 points with a = 7: T = (7 / (4 x 50 / 75))^2 = 6.89.
  EXPECT_EQ(Corners(Straight(50, true), {{20, 6.95f}, {21, 6.95f}}).size(), 1u);
  EXPECT_TRUE(Corners(Straight(50, true), {{20, 6.85f}, {21, 6.85f}}).empty());
  // An open path: T = 3.0625; a lone point above yields nothing.
  EXPECT_EQ(Corners(Straight(100), {{40, 3.1f}, {41, 3.1f}}), std::vector<int>{41});
  EXPECT_TRUE(Corners(Straight(100), {{40, 9.0f}}).empty());
  // Candidates 5 apart: the stronger stays, on equal strengths the later.
  EXPECT_EQ(Corners(Straight(100), {{20, 9.0f}, {21, 9.0f}, {25, 5.0f}, {26, 5.0f}}), std::vector<int>{21});
  EXPECT_EQ(Corners(Straight(100), {{20, 5.0f}, {21, 5.0f}, {25, 5.0f}, {26, 5.0f}}), std::vector<int>{26});
  EXPECT_EQ(Corners(Straight(100), {{20, 5.0f}, {21, 5.0f}, {28, 5.0f}, {29, 5.0f}}), (std::vector<int>{21, 29}));
}

namespace {

constexpr int kSide = 40;

// A grey photo with a square of `inside` from (20, 20) on `outside`. The
// alpha selects that square, with its corner rounded (radius 6), or sharp
// while the photo's square has a notch at x 19, y 20 ... 24 that the alpha
// lacks; five outside pixels on the window's rim balance the notch so that
// the class means stay `inside` and `outside`.
struct Window {
  Window(unsigned char inside, unsigned char outside, bool rounded) {
    m.m_nWidth = m.m_nHeight = kSide;
    m.m_pSourceImage = Filled(kSide, kSide, 1, outside);
    Paint(m.m_pSourceImage, QvRect{20, 20, 20, 20}, inside);
    alpha.reset(Filled(kSide, kSide, 1, 0));
    Paint(alpha.get(), QvRect{20, 20, 20, 20}, 255);
    if (rounded) {
      for (int y = 20; y < 26; ++y)
        for (int x = 20; x < 26; ++x)
          if ((x - 26) * (x - 26) + (y - 26) * (y - 26) > 36) At(alpha.get(), x, y) = 0;
    } else {
      Paint(m.m_pSourceImage, QvRect{19, 20, 1, 5}, inside);
      Paint(m.m_pSourceImage, QvRect{14, 14, 1, 5}, static_cast<unsigned char>(2 * outside - inside));
    }
    structure.nRadius = 7;
    block.resize(size_t(structure.GetTotalBufferSize()));
    ok = structure.Initialize(block.data());
  }
  bool Sharp() const {
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x)
        if (At(alpha.get(), x, y) != ((x >= 20 && y >= 20) ? 255 : 0)) return false;
    return true;
  }
  std::vector<unsigned char> Pixels() const {
    return std::vector<unsigned char>(alpha->imageData, alpha->imageData + alpha->rowStride * kSide);
  }
  MagicSelection m;
  QvImagePtr alpha;
  kelto::RefineCornerStructure structure;
  std::vector<unsigned char> block;
  bool ok = false;
};

}  // namespace

TEST(MagicSelectionCorner, WindowTests) {
  struct Case {
    const char* name;
    unsigned char inside;
    std::function<void(Window&)> setUp;
    QvPoint corner;
    bool refined;
  } cases[] = {
      {"means 120 and 150", 150, [](Window&) {}, {21, 21}, true},
      {"means 120 and 149", 149, [](Window&) {}, {21, 21}, false},
      {"closer than e to the border", 150, [](Window&) {}, {6, 21}, false},
      {"a soft value in the window", 150, [](Window& w) { At(w.alpha.get(), 15, 15) = 128; }, {21, 21}, false},
      {"three thick-edge pixels in 15 x 15",
       150,
       [](Window& w) {
         w.m.m_pThickEdgeMap = Filled(kSide, kSide, 1, 0);
         Paint(w.m.m_pThickEdgeMap, QvRect{15, 15, 3, 1}, 255);
       },
       {21, 21},
       false},
      {"two thick-edge pixels",
       150,
       [](Window& w) {
         w.m.m_pThickEdgeMap = Filled(kSide, kSide, 1, 0);
         Paint(w.m.m_pThickEdgeMap, QvRect{15, 15, 2, 1}, 255);
       },
       {21, 21},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Window w(c.inside, 120, false);
    ASSERT_TRUE(w.ok);
    c.setUp(w);
    auto expected = w.Pixels();
    if (c.refined)
      for (int y = 20; y < 25; ++y) expected[size_t(y) * w.alpha->rowStride + 19] = 255;
    w.m.RefineCorner(w.alpha.get(), c.corner, w.structure);
    EXPECT_EQ(w.Pixels(), expected);
  }
}

// Through the update's step: the rounded corner is found on the outline
// and re-cut to the photo's sharp corner.
TEST(MagicSelectionCorner, RoundedCornerComesOutSharp) {
  Window w(200, 60, true);
  ASSERT_TRUE(w.ok);
  w.m.m_sourceSegmentRoi = QvRect{0, 0, 40, 40};  // e = 7
  w.m.m_upsampleRoi = QvRect{10, 10, 30, 30};
  w.m.RefineCornerBoundary(w.alpha.get(), QvRect{0, 0, kSide, kSide});
  EXPECT_TRUE(w.Sharp());
}

// A planar source with the exact grey simulation converts each window
// through a temporary colour image; when that cannot be made the corner
// stays, and the next one is refined.
TEST(MagicSelectionCorner, ColourWindowThatCannotBeMadeSkipsTheCorner) {
  Window w(150, 120, false);
  ASSERT_TRUE(w.ok);
  w.m.m_bPlanarSource = w.m.m_bExactGraySimulation = true;
  QvImage* grey = w.m.m_pSourceImage;
  w.m.m_pSourceImage = nullptr;
  QvImage** planes[] = {&w.m.m_pSourcePlaneR, &w.m.m_pSourcePlaneG, &w.m.m_pSourcePlaneB};
  for (QvImage** p : planes) {
    *p = Filled(kSide, kSide, 1, 0);
    std::copy_n(grey->imageData, size_t(grey->rowStride) * kSide, (*p)->imageData);
  }
  engutil::qvReleaseImage(&grey);
  const auto before = w.Pixels();
  failalloc::FailAfter(0);
  w.m.RefineCorner(w.alpha.get(), QvPoint{21, 21}, w.structure);
  const bool failed = failalloc::Failed();
  failalloc::FailNone();
  ASSERT_TRUE(failed);
  EXPECT_EQ(w.Pixels(), before);
  w.m.RefineCorner(w.alpha.get(), QvPoint{21, 21}, w.structure);
  EXPECT_EQ(At(w.alpha.get(), 19, 22), 255);
}
