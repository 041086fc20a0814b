// The brush's boundary refinement: edge snapping along rows and columns,
// the majority smoothing, the thick-edge extension (band pieces, holes,
// its kernel, failed allocations leaving the alpha), the release of the
// upsampling's protection by the cut, and the region refinement of an
// update (radius, small regions, protected pixels, the work rectangle).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "FailingAlloc.h"
#include "selection/magicselect/MagicSelection.h"
#include "selection/tests/Planes.h"

namespace {

using engutil::QvImagePtr;
using kelto::MagicSelection;
using kelto::QvImage;
using kelto::QvRect;
using kelto_test::At;
using kelto_test::Filled;
using kelto_test::Paint;
using Bytes = std::vector<unsigned char>;

// A line of `length` starting at 255 that flips after each listed position
// (a transition between t and t + 1).
Bytes Line(int length, std::vector<int> flips) {
  Bytes line(size_t(length), 0);
  unsigned char v = 255;
  size_t next = 0;
  for (int x = 0; x < length; ++x) {
    line[size_t(x)] = v;
    if (next < flips.size() && flips[next] == x) v = 255 - v, ++next;
  }
  return line;
}

// One line of the snapping over an unscaled source of length x 1 (or, for
// the column pass, 1 x length): direction code `code` everywhere, the
// listed magnitudes and thinned edge pixels.
struct Snap {
  explicit Snap(int length, bool columns = false) : n(length), edges(size_t(length), 0) {
    m.m_nWidth = columns ? 1 : length;
    m.m_nHeight = columns ? length : 1;
    ok = m.PrepareGradientStrips();
    if (ok) std::memset(m.m_gradientMagnitude.arrays[0], 0, sizeof(short) * size_t(length));
  }
  void Magnitude(int p, short g) { m.m_gradientMagnitude.arrays[0][p] = g; }
  void Code(unsigned char code) {
    for (unsigned char& e : edges) e = (e & 0x80) | code;
  }
  void Thinned(int p) { edges[size_t(p)] |= 0x80; }
  Bytes Rows(Bytes mask, int radius, int gap, const Bytes* protect = nullptr) {
    kelto::MS_TParam_RefineBoundaryX p{mask.data(), n,     1, radius, gap, edges.data(), n, 0, 0,
                                       protect ? protect->data() : nullptr, n};
    m.Proc_RefineBoundaryX(&p);
    return mask;
  }
  // The column pass of a 1 x n mask through the driver (no workers).
  Bytes Columns(Bytes mask, int radius, int gap) {
    Bytes transposed(mask.size());
    m.MultiThreadRefineBoundary(mask.data(), transposed.data(), IppiSize{1, n}, radius, gap, edges.data(), 1, 0, 0,
                                nullptr, 1);
    return mask;
  }
  int n;
  Bytes edges;
  MagicSelection m;
  bool ok = false;
};

}  // namespace

TEST(MagicSelectionRefine, SnappingAlongARow) {
  struct Case {
    const char* name;
    std::vector<int> flips;
    std::function<void(Snap&)> setUp;
    std::vector<int> expected;  // flips after the pass
    std::vector<int> protect;
  } cases[] = {
      // Window 5 ... 15: centroid 14.5 gives c = 14, halfway to the thinned
      // pixel at 12: D = 13.
      {"pulled halfway to the nearest edge pixel", {10},
       [](Snap& s) { s.Magnitude(14, 50), s.Magnitude(15, 50), s.Thinned(12); }, {13}, {}},
      {"without a thinned pixel the centroid", {10}, [](Snap& s) { s.Magnitude(14, 50), s.Magnitude(15, 50); },
       {14}, {}},
      {"a peak of 21 moves", {10}, [](Snap& s) { s.Magnitude(14, 21); }, {14}, {}},
      {"a peak of 20 does not", {10}, [](Snap& s) { s.Magnitude(14, 20); }, {10}, {}},
      {"codes of the other class only", {10}, [](Snap& s) { s.Code(6), s.Magnitude(14, 50), s.Thinned(14); }, {10},
       {}},
      {"two transitions 5 apart stay", {10, 15}, [](Snap& s) { s.Magnitude(13, 100), s.Thinned(13); }, {10, 15},
       {}},
      // 0 and 8 are closer than 11: both dropped though edges lie near
      // them; 30 moves onto the edge at 33.
      {"a close pair dropped, the third processed", {0, 8, 30},
       [](Snap& s) { s.Magnitude(4, 100), s.Thinned(4), s.Magnitude(33, 100), s.Thinned(33); }, {0, 8, 33}, {}},
      // The protected transition at 15 neither moves nor keeps 10 from it.
      {"a protected transition", {10, 15}, [](Snap& s) { s.Magnitude(14, 50), s.Magnitude(15, 50), s.Thinned(12); },
       {13, 15}, {15}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Snap s(40);
    ASSERT_TRUE(s.ok);
    c.setUp(s);
    Bytes protect(40, 0);
    for (int p : c.protect) protect[size_t(p)] = 1;
    EXPECT_EQ(s.Rows(Line(40, c.flips), 5, 11, &protect), Line(40, c.expected));
  }
}

TEST(MagicSelectionRefine, SnappingDownAColumnUsesTheYClass) {
  for (unsigned char code : {6, 0}) {
    SCOPED_TRACE(int(code));
    Snap s(40, true);
    ASSERT_TRUE(s.ok);
    s.Code(code);
    s.Magnitude(14, 50), s.Magnitude(15, 50), s.Thinned(12);
    EXPECT_EQ(s.Columns(Line(40, {10}), 5, 11), Line(40, {code == 6 ? 13 : 10}));
  }
}

TEST(MagicSelectionRefine, SmoothingIsAMajorityVote) {
  for (unsigned char background : {0, 255}) {
    SCOPED_TRACE(int(background));
    MagicSelection m;
    Bytes alpha(25, background), bordered(49);
    alpha[12] = 255 - background;  // a lone pixel: mean 28 or 226
    m.SmoothAlphaMap(alpha.data(), bordered.data(), IppiSize{5, 5}, 3);
    EXPECT_EQ(alpha, Bytes(25, background));
  }
  MagicSelection m;
  Bytes alpha(4, 7);
  m.SmoothAlphaMap(alpha.data(), nullptr, IppiSize{2, 2}, 3);
  EXPECT_EQ(alpha, Bytes(4, 7));
}

TEST(MagicSelectionRefine, Kernels) {
  EXPECT_EQ(MagicSelection::ThickEdgeDilationKernel(4000, 3000), 55);
  EXPECT_EQ(MagicSelection::ThickEdgeDilationKernel(1000, 1000), 15);
  EXPECT_EQ(MagicSelection::ThickEdgeDilationKernel(640, 480), 13);
  EXPECT_EQ(MagicSelection::RegionSearchRadius(1.0f), 5);
  EXPECT_EQ(MagicSelection::RegionSearchRadius(2.0f), 5);
  EXPECT_EQ(MagicSelection::RegionSearchRadius(4.0f), 8);
  // The smoothing size of the region refinement is the release kernel.
  struct Case {
    bool edge;
    int D, S;
  } cases[] = {{true, 1000, 11}, {true, 300, 7}, {true, 2000, 13}, {false, 100, 9},
               {false, 144, 11}, {false, 40, 7}, {false, 400, 13}};
  MagicSelection m;
  for (const Case& c : cases) {
    m.m_bEdgeDominant = c.edge;
    m.m_sourceSegmentRoi = QvRect{0, 0, c.D, 10};
    EXPECT_EQ(m.ReleaseKernel(), c.S) << c.edge << " " << c.D;
  }
}

namespace {

constexpr int kSide = 60;

SelectionStroke Stroke(int x, int y, int r, bool foreground = true) {
  SelectionStroke s;
  s.nX = x, s.nY = y, s.nRadius = r, s.bForeground = foreground;
  return s;
}

// An unscaled 60 x 60 binding without stroke labels: the columns x < 20
// selected, a thick-edge band over x 18 ... 30, y 10 ... 50.
struct Thick {
  Thick() {
    m.m_nWidth = m.m_nHeight = kSide;
    m.m_nPackedMapStride = (kSide + 3) / 4;
    m.m_pPackedSourceMap = kelto::AllocateBytes(m.PackedBytes());
    if (m.m_pPackedSourceMap) std::memset(m.m_pPackedSourceMap, 0, m.PackedBytes());
    m.m_pThickEdgeMap = Filled(kSide, kSide, 1, 0);
    Paint(m.m_pThickEdgeMap, QvRect{18, 10, 13, 41}, 255);
    alpha.reset(Filled(kSide, kSide, 1, 0));
    Paint(alpha.get(), QvRect{0, 0, 20, kSide}, 255);
  }
  Bytes Pixels() const { return Bytes(alpha->imageData, alpha->imageData + alpha->rowStride * kSide); }
  bool Run(const SelectionStroke& s) {
    bool touched = true;
    m.RefineThickEdge(alpha.get(), QvRect{0, 0, kSide, kSide}, s, touched);
    return touched;
  }
  MagicSelection m;
  QvImagePtr alpha;
};

}  // namespace

TEST(MagicSelectionRefine, ThickEdgeExtension) {
  {
    SCOPED_TRACE("a disc on a selected part of the band takes the whole piece");
    Thick t;
    ASSERT_TRUE(t.Run(Stroke(20, 30, 3)));
    // The piece widened by one pixel, cut to the 13 x 13 reach of x < 20.
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) {
        const bool expected = x < 20 || (x <= 25 && y >= 9 && y <= 51);
        ASSERT_EQ(At(t.alpha.get(), x, y), expected ? 255 : 0) << x << ", " << y;
      }
  }
  struct Case {
    const char* name;
    SelectionStroke stroke;
  } unchanged[] = {{"a background stroke", Stroke(20, 30, 3, false)}, {"a disc missing the band", Stroke(8, 30, 3)}};
  for (const Case& c : unchanged) {
    SCOPED_TRACE(c.name);
    Thick t;
    Paint(t.alpha.get(), QvRect{5, 5, 1, 3}, 0);  // a hole that would be filled
    const Bytes before = t.Pixels();
    EXPECT_FALSE(t.Run(c.stroke));
    EXPECT_EQ(t.Pixels(), before);
  }
  {
    SCOPED_TRACE("a disc on the band where nothing is selected");
    Thick t;
    Paint(t.alpha.get(), QvRect{15, 0, 5, kSide}, 0);  // selected: x < 15
    Paint(t.alpha.get(), QvRect{5, 5, 1, 19}, 0);      // a hole of 19 pixels
    Paint(t.alpha.get(), QvRect{10, 5, 1, 20}, 0);     // and one of 20
    Paint(t.alpha.get(), QvRect{3, 40, 1, 1}, 128);    // a soft value
    Bytes expected = t.Pixels();
    for (int y = 5; y < 24; ++y) expected[size_t(y) * t.alpha->rowStride + 5] = 255;
    expected[size_t(40) * t.alpha->rowStride + 3] = 0;
    EXPECT_TRUE(t.Run(Stroke(21, 30, 3)));
    EXPECT_EQ(t.Pixels(), expected);
  }
}

// Every failing allocation of the extension throws with the alpha as it was.
TEST(MagicSelectionRefine, ThickEdgeFailuresLeaveTheAlpha) {
  int failures = 0;
  for (int k = 0; k < 200; ++k) {
    Thick t;
    const Bytes before = t.Pixels();
    bool threw = false;
    failalloc::FailAfter(k);
    try {
      t.Run(Stroke(20, 30, 3));
    } catch (...) {
      threw = true;
    }
    const bool failed = failalloc::Failed();
    failalloc::FailNone();
    if (!failed) break;
    ++failures;
    EXPECT_TRUE(threw) << k;
    EXPECT_EQ(t.Pixels(), before) << k;
  }
  EXPECT_GT(failures, 0);
}

// The protect map gives way where the cut's result is solid (13 x 13
// eroded) or the stroke map carries the label; elsewhere it stays.
TEST(MagicSelectionRefine, ProtectionReleasedByTheCut) {
  MagicSelection m;
  m.m_pSegmentImage = Filled(40, 40, 1, 0);
  Paint(m.m_pSegmentImage, QvRect{0, 0, 20, 40}, 255);
  m.m_pStrokeMap = Filled(40, 40, 1, 3);
  Paint(m.m_pStrokeMap, QvRect{28, 28, 8, 8}, 1);
  m.m_sourceSegmentRoi = QvRect{0, 0, 40, 40};  // release kernel 7
  Bytes target(1600, 255), mask(1600), scratch(1600);
  m.AdjustBoundaryMaskByGraphCutInfo(target.data(), 40, IppiSize{40, 40}, mask.data(), scratch.data(),
                                     QvRect{0, 0, 40, 40}, 1);
  auto at = [&](int x, int y) { return target[size_t(y) * 40 + x]; };
  EXPECT_EQ(at(3, 20), 0);     // deep in the cut
  EXPECT_EQ(at(19, 20), 255);  // the cut's rim is not solid
  EXPECT_EQ(at(31, 31), 0);    // the stroke's label
  EXPECT_EQ(at(26, 5), 255);
  EXPECT_EQ(m.m_pLocalBuffer3, nullptr);
}

namespace {

// An unscaled 40 x 40 update region at (10, 10) of a 60 x 60 alpha whose
// columns x < 30 are selected, an edge (x-class code, magnitude 100) on
// column 33; the changed region C is given relative to the update region.
struct Region {
  explicit Region(QvRect changed) {
    m.m_nWidth = m.m_nHeight = kSide;
    m.m_sourceSegmentRoi = QvRect{0, 0, 40, 40};
    m.m_upsampleRoi = changed;
    m.m_pEdgeMap = Filled(kSide, kSide, 1, 0);
    ok = m.PrepareGradientStrips();
    for (int y = 0; ok && y < kSide; ++y) {
      At(m.m_pEdgeMap, 33, y) = 0x80;
      for (int x = 0; x < kSide; ++x) m.m_gradientMagnitude.arrays[0][y * kSide + x] = x == 33 ? 100 : 0;
    }
    alpha.reset(Filled(kSide, kSide, 1, 0));
    Paint(alpha.get(), QvRect{0, 0, 30, kSide}, 255);
  }
  Bytes Pixels() const { return Bytes(alpha->imageData, alpha->imageData + alpha->rowStride * kSide); }
  MagicSelection m;
  QvImagePtr alpha;
  bool ok = false;
  static constexpr QvRect kRoi{10, 10, 40, 40};
};

}  // namespace

TEST(MagicSelectionRefine, RegionBoundaryFollowsTheEdge) {
  Region r(QvRect{0, 0, 40, 40});
  ASSERT_TRUE(r.ok);
  r.m.RefineRegionBoundary(r.alpha.get(), Region::kRoi);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      const bool inside = x >= 10 && x < 50 && y >= 10 && y < 50;
      ASSERT_EQ(At(r.alpha.get(), x, y), (inside ? x <= 33 : x < 30) ? 255 : 0) << x << ", " << y;
    }
}

TEST(MagicSelectionRefine, RegionBoundaryLimits) {
  {
    SCOPED_TRACE("protected pixels keep their alpha exactly");
    Region r(QvRect{0, 0, 40, 40});
    ASSERT_TRUE(r.ok);
    Bytes protect(1600, 0);
    for (int y = 0; y < 40; ++y) protect[size_t(y) * 40 + 21] = 1;  // image column 31
    r.m.m_pLocalSourceBuffer = protect.data();
    At(r.alpha.get(), 31, 20) = 77;
    r.m.RefineRegionBoundary(r.alpha.get(), Region::kRoi);
    r.m.m_pLocalSourceBuffer = nullptr;
    EXPECT_EQ(At(r.alpha.get(), 31, 20), 77);
    EXPECT_EQ(At(r.alpha.get(), 31, 30), 0);
  }
  {
    SCOPED_TRACE("a region narrower than the gap, or C outside it");
    for (QvRect roi : {QvRect{10, 10, 10, 40}, QvRect{10, 10, 40, 10}}) {
      Region r(QvRect{0, 0, 5, 5});
      ASSERT_TRUE(r.ok);
      const Bytes before = r.Pixels();
      r.m.RefineRegionBoundary(r.alpha.get(), roi);
      EXPECT_EQ(r.Pixels(), before);
    }
    Region r(QvRect{30, 30, 11, 5});
    const Bytes before = r.Pixels();
    r.m.RefineRegionBoundary(r.alpha.get(), Region::kRoi);
    EXPECT_EQ(r.Pixels(), before);
  }
  {
    SCOPED_TRACE("C at the region's corner: W clipped to the region");
    Region r(QvRect{0, 0, 10, 10});
    ASSERT_TRUE(r.ok);
    Paint(r.alpha.get(), QvRect{8, 12, 1, 1}, 0);   // outside the region: kept
    Paint(r.alpha.get(), QvRect{27, 12, 1, 1}, 0);  // outside W: kept
    Paint(r.alpha.get(), QvRect{12, 12, 1, 1}, 0);  // inside W: smoothed away
    const Bytes before = r.Pixels();
    r.m.RefineRegionBoundary(r.alpha.get(), Region::kRoi);
    EXPECT_EQ(At(r.alpha.get(), 12, 12), 255);
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) {
        const bool inW = x >= 10 && x < 25 && y >= 10 && y < 25;
        if (!inW) {
          ASSERT_EQ(At(r.alpha.get(), x, y), before[size_t(y) * r.alpha->rowStride + x]) << x << ", " << y;
        }
      }
  }
}

// A brush sample on a 1600 x 1200 photo, cut at half scale: the refined
// mask's border lies within a pixel (mean) of the disc's true circle.
TEST(MagicSelectionRefine, BrushBoundaryOnThePhotosEdgeAtHalfScale) {
  constexpr int W = 1600, H = 1200, cx = 800, cy = 600, R = 230;
  Bytes red(size_t(W) * H), green(red.size()), blue(red.size());
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const bool disc = (x - cx) * (x - cx) + (y - cy) * (y - cy) <= R * R;
      const size_t i = size_t(y) * W + x;
      red[i] = disc ? 210 : 40, green[i] = disc ? 50 : 120, blue[i] = disc ? 40 : 200;
    }
  KT_SplitImage image;
  image.width = W, image.height = H, image.stride = W;
  image.pRed = red.data(), image.pGreen = green.data(), image.pBlue = blue.data();
  MagicSelection m;
  ASSERT_EQ(m.Initialize(image), S_OK);
  ASSERT_EQ(m.m_fInvScaleX, 2.0f);
  Bytes mask(size_t(W) * H, 0);
  KT_AlphaImage alpha;
  alpha.width = W, alpha.height = H, alpha.stride = W, alpha.pixels = mask.data();
  SelectionStroke s = Stroke(cx, cy, 40);
  s.nTimeStamp = 1000, s.bStrokeEnd = true;
  bool changed = false;
  ASSERT_EQ(m.MagicSelect(s, alpha, changed), S_OK);
  ASSERT_TRUE(changed);
  auto selected = [&](int x, int y) { return mask[size_t(y) * W + x] > 127; };
  double total = 0.0;
  int64_t border = 0;
  for (int y = 1; y + 1 < H; ++y)
    for (int x = 1; x + 1 < W; ++x) {
      if (!selected(x, y) ||
          (selected(x - 1, y) && selected(x + 1, y) && selected(x, y - 1) && selected(x, y + 1)))
        continue;
      total += std::fabs(std::hypot(double(x - cx), double(y - cy)) - R);
      ++border;
    }
  ASSERT_GT(border, 1000);
  EXPECT_LE(total / double(border), 1.0);
}

// A dilation of a region smaller than its kernel that cannot get its
// scratch fails the operation instead of leaving stale bytes behind.
TEST(MagicSelectionRefine, MorphologyWithoutScratchThrows) {
  MagicSelection m;
  Bytes src(25, 0), dst(25, 9);
  src[12] = 255;
  kelto::AdaptiveBuffer<unsigned char> buffer;
  failalloc::FailAfter(0);
  bool threw = false;
  try {
    m.MultiThreadDilate(src.data(), 5, dst.data(), 5, IppiSize{5, 5}, 13, buffer);
  } catch (const kelto::LocalBufferBadAlloc&) {
    threw = true;
  }
  const bool failed = failalloc::Failed();
  failalloc::FailNone();
  ASSERT_TRUE(failed);
  EXPECT_TRUE(threw);
  m.MultiThreadDilate(src.data(), 5, dst.data(), 5, IppiSize{5, 5}, 13, buffer);
  EXPECT_EQ(dst, Bytes(25, 255));
}
