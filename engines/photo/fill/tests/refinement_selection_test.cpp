// The refinement's region selection: the offset test, the short greedy
// offset descent, what the selection paints, and the low-resolution match
// check with the pair check that follows it when no offset was found.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "photo/fill/MultiScaleRefinement.h"
#include "refinement_search_fixture.h"

namespace {

using photo::FillPoint;
using photo::MultiScaleRefinement;

// A w x h level with a border of 8 on every side; planes and maps share
// one stride, as the refinement's level buffers do.
struct PaddedLevel {
  static constexpr int kPad = 8;
  int W, H, S;
  std::vector<uint8_t> plane[3], fill, excluded, selected;

  PaddedLevel(int w, int h) : W(w), H(h), S(((w + 15) & ~15) + 2 * kPad) {
    const size_t bytes = size_t((((h + 15) & ~15) + 2 * kPad) * S);
    for (auto& p : plane) p.assign(bytes, 0);
    fill.assign(bytes, 0);
    excluded.assign(bytes, 0);
    selected.assign(bytes, 0);
  }
  size_t At(int x, int y) const { return size_t((y + kPad) * S + x + kPad); }
  uint8_t* Origin(std::vector<uint8_t>& v) { return v.data() + At(0, 0); }
  void Planes(uint8_t* (&p)[3]) {
    for (int c = 0; c < 3; ++c) p[c] = Origin(plane[c]);
  }
  void Hole(int x0, int y0, int x1, int y1) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) fill[At(x, y)] = 255;
  }
};

TEST(RefinementSelection, MatchValidity) {
  const struct {
    int x, y, dx, dy;
    bool valid;
  } cases[] = {{5, 5, 0, 0, false},  {5, 5, 1, 0, true},   {5, 5, -5, -5, true}, {5, 5, -6, 0, false},
               {5, 5, 0, -6, false}, {5, 5, 14, 0, true},  {5, 5, 15, 0, false}, {5, 5, 0, 5, true},
               {5, 5, 0, 6, false},  {0, 0, 20, 10, false}};
  MultiScaleRefinement r;
  r.m_nWidth = 20, r.m_nHeight = 11;
  for (const auto& c : cases) {
    EXPECT_EQ(MultiScaleRefinement::IsMatchValid(c.x, c.y, c.dx, c.dy, 20, 11), c.valid) << c.dx << "," << c.dy;
    EXPECT_EQ(r.IsMatchValid(c.x, c.y, c.dx, c.dy), c.valid) << c.dx << "," << c.dy;
  }
}

// The target patch at (10, 20) is flat 200; everywhere else the colour is
// 3 x, so a source patch costs less the nearer its columns' mean comes to
// 200 (x about 67, beyond the level's right edge of 64): the descent walks
// right one column a move.
TEST(RefinementSelection, LocalDescentMovesRightUntilBlocked) {
  const struct {
    const char* name;
    int start;     // source column (row 40)
    int excluded;  // an excluded source column, or -1
    int expected;  // final source column
  } cases[] = {
      {"seven moves at most", 20, -1, 27},
      {"the level's edge", 58, -1, 63},
      {"an excluded source", 58, 61, 60},
      {"an excluded start still moves", 58, 58, 63},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PaddedLevel level(64, 64);
    for (int k = 0; k < 3; ++k)
      for (int y = -8; y < 72; ++y)
        for (int x = -8; x < 72; ++x) level.plane[k][level.At(x, y)] = uint8_t(3 * std::max(x, 0));
    for (int k = 0; k < 3; ++k)
      for (int y = 12; y < 28; ++y)
        for (int x = 2; x < 18; ++x) level.plane[k][level.At(x, y)] = 200;
    if (c.excluded >= 0)
      for (int y = 0; y < 64; ++y) level.excluded[level.At(c.excluded, y)] = 255;
    MultiScaleRefinement r;
    photo::VisitedHandler handler;
    handler.Initialize(64, 64);
    uint8_t* p[3];
    level.Planes(p);
    FillPoint offset{int16_t(c.start - 10), 20};
    r.LocalOptimizeOffset(p, level.Origin(level.fill), level.Origin(level.excluded), 64, 64, level.S,
                          FillPoint{10, 20}, offset, &handler);
    EXPECT_EQ(offset.x, c.expected - 10);
    EXPECT_EQ(offset.y, 20);
  }
}

TEST(RefinementSelection, PatchCostCountsFillPixelsAsFullDifference) {
  PaddedLevel level(40, 40);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) level.plane[0][level.At(x, y)] = uint8_t(x < 20 ? 10 : 13);
  uint8_t* p[3];
  level.Planes(p);
  const uint8_t* fill = level.Origin(level.fill);
  // Plane 0 differs by 3 everywhere, the other planes not at all.
  EXPECT_EQ(MultiScaleRefinement::SelectionPatchCost(p, fill, level.S, {10, 20}, {30, 20}), 256u * 9u);
  level.fill[level.At(30, 20)] = 255;  // one source pixel in the fill region: 255 on all three planes
  EXPECT_EQ(MultiScaleRefinement::SelectionPatchCost(p, fill, level.S, {10, 20}, {30, 20}),
            255u * 9u + 3u * 255u * 255u);
}

TEST(RefinementSelection, EmptyFillMaskSelectsNothing) {
  PaddedLevel level(40, 32);
  MultiScaleRefinement r;
  r.m_stFillParameter.bRegionSelect = false;
  uint8_t* p[3];
  level.Planes(p);
  EXPECT_FALSE(r.GetCurrSelectedMap(p, level.Origin(level.fill), level.Origin(level.selected),
                                    level.Origin(level.excluded), p, level.Origin(level.fill),
                                    level.Origin(level.excluded), 40, 32, level.S, 40, 32, level.S, 40, 32, level.S,
                                    8, 0.25, 0.125, 1));
  EXPECT_TRUE(std::all_of(level.selected.begin(), level.selected.end(), [](uint8_t v) { return v == 0; }));
}

// A dark band of 8 pixels around an 80 x 80 hole in a bright level of 144:
// the colours at the hole's edge differ from those further out, so the
// selection paints. Returns what it painted (level origin, stride S) and
// its answer.
struct BandSelection {
  std::vector<uint8_t> selected;
  bool any;
};
BandSelection SelectAroundBand(bool trim, const std::vector<uint8_t>* connected) {
  PaddedLevel level(144, 144);
  for (int k = 0; k < 3; ++k)
    for (int y = -8; y < 152; ++y)
      for (int x = -8; x < 152; ++x) {
        const bool band = x >= 24 && x < 120 && y >= 24 && y < 120;
        level.plane[k][level.At(x, y)] = band ? uint8_t(20 + 30 * k) : 250;
      }
  level.Hole(32, 32, 112, 112);
  MultiScaleRefinement r;
  r.m_stFillParameter.bRegionSelect = false;
  r.m_stFillParameter.bRegionSelectOption = trim;
  std::vector<uint8_t> map;
  if (connected) {
    map = *connected;
    r.m_pConnectedMap = map.data();
    r.m_nLowWidth = 144, r.m_nLowHeight = 144, r.m_nLowStride = level.S;
  }
  uint8_t* p[3];
  level.Planes(p);
  BandSelection out;
  out.any = r.GetCurrSelectedMap(p, level.Origin(level.fill), level.Origin(level.selected),
                                 level.Origin(level.excluded), p, level.Origin(level.fill),
                                 level.Origin(level.excluded), 144, 144, level.S, 144, 144, level.S, 144, 144, level.S,
                                 8, 0.25, 0.125, 1);
  out.selected.assign(level.selected.begin() + ptrdiff_t(level.At(0, 0)), level.selected.end());
  r.m_pConnectedMap = nullptr;  // the test's buffer, not the refinement's
  return out;
}
constexpr int kBandStride = ((144 + 15) & ~15) + 16;
// 1 for the hole pixels next to a known one, 0 outside the hole.
int Depth(int x, int y) {
  if (x < 32 || x >= 112 || y < 32 || y >= 112) return 0;
  return std::min({x - 32, 111 - x, y - 32, 111 - y}) + 1;
}

// Painting stays in the fill mask and within the radius (17 for a coarser
// level at half the scale) of a contour point of the dilated mask.
TEST(RefinementSelection, PaintingStaysInTheMaskNearTheContour) {
  const BandSelection band = SelectAroundBand(false, nullptr);
  int painted = 0;
  for (int y = 0; y < 144; ++y)
    for (int x = 0; x < 144; ++x) {
      if (!band.selected[size_t(y * kBandStride + x)]) continue;
      ++painted;
      EXPECT_GE(Depth(x, y), 1) << x << "," << y;
      EXPECT_LE(Depth(x, y), 17) << x << "," << y;
    }
  EXPECT_TRUE(band.any);
  EXPECT_GT(painted, 0);
}

// Trimming by the structure map: a region keeps its pixels when the map is
// 0 all over it or 255 on the fill mask's inner rim; otherwise it loses the
// pixels above the rim's highest value, and the parts cut off from the rim
// go as well.
TEST(RefinementSelection, TrimmingByStructureAndInnerRim) {
  const BandSelection plain = SelectAroundBand(false, nullptr);
  int deep = 0;
  for (int y = 0; y < 144; ++y)
    for (int x = 0; x < 144; ++x) deep += plain.selected[size_t(y * kBandStride + x)] && Depth(x, y) >= 5;
  ASSERT_GT(deep, 0);
  const struct {
    const char* name;
    int rim, inner;  // structure value at depth 1 and beyond
    int innerFrom, innerTo;
    int keepDepth;  // the depth up to which pixels stay (17: all)
  } cases[] = {
      {"structure 0 keeps all", 0, 0, 2, 99, 17},
      {"255 on the rim keeps all", 255, 255, 2, 99, 17},
      {"values above the rim's are cut", 100, 200, 2, 99, 1},
      {"a part cut off from the rim goes", 0, 200, 3, 4, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> connected(size_t(144 * kBandStride), 0);
    for (int y = 0; y < 144; ++y)
      for (int x = 0; x < 144; ++x) {
        const int d = Depth(x, y);
        if (d == 1) connected[size_t(y * kBandStride + x)] = uint8_t(c.rim);
        if (d >= c.innerFrom && d <= c.innerTo) connected[size_t(y * kBandStride + x)] = uint8_t(c.inner);
      }
    const BandSelection trimmed = SelectAroundBand(true, &connected);
    EXPECT_TRUE(trimmed.any);
    for (int y = 0; y < 144; ++y)
      for (int x = 0; x < 144; ++x) {
        const size_t at = size_t(y * kBandStride + x);
        const bool expected = plain.selected[at] && Depth(x, y) <= c.keepDepth;
        ASSERT_EQ(trimmed.selected[at] != 0, expected) << x << "," << y;
      }
  }
}

// Without the fast match the check lists every boundary point untouched;
// the pair check then finds no offset anywhere in the working map and
// treats each point as unmatched (no endless window search).
TEST(RefinementSelection, LowResolutionCheckWithoutFastMatchAndThePairCheckThatFollows) {
  PaddedLevel level(40, 32);
  std::mt19937 rng(8);
  std::uniform_int_distribution<int> d(0, 255);
  for (int k = 0; k < 3; ++k)
    for (auto& v : level.plane[k]) v = uint8_t(d(rng));
  level.Hole(14, 12, 20, 16);
  MultiScaleRefinement r;
  r.m_stFillParameter.bBoundaryFastMatch = false;
  r.m_stFillParameter.bBoundaryRandomMatch = true;
  uint8_t* padded[3] = {level.plane[0].data(), level.plane[1].data(), level.plane[2].data()};
  std::vector<FillPoint> points, offsets;
  std::vector<uint32_t> distances;
  std::vector<uint8_t> hole = level.fill;
  r.CheckLowResolutionBlockMatch(padded, hole.data(), level.excluded.data(), 40, 32, level.S, PaddedLevel::kPad,
                                 points, offsets, distances);
  // The known pixels within two of the 6 x 4 hole.
  EXPECT_EQ(points.size(), size_t(10 * 8 - 6 * 4));
  ASSERT_EQ(offsets.size(), points.size());
  ASSERT_EQ(distances.size(), points.size());
  for (size_t i = 0; i < points.size(); ++i) {
    const FillPoint p = points[i];
    EXPECT_TRUE(p.x >= 12 && p.x < 22 && p.y >= 10 && p.y < 18 && !(p.x >= 14 && p.x < 20 && p.y >= 12 && p.y < 16));
    EXPECT_EQ(offsets[i].x, 0);
    EXPECT_EQ(offsets[i].y, 0);
    EXPECT_EQ(distances[i], 0xFFFFFFFFu);
  }
  EXPECT_FALSE(r.m_bPropagateAll);
  EXPECT_EQ(r.m_pExcludedSourceMap, nullptr);
  EXPECT_TRUE(r.m_vBoundaryPoint.empty());

  // The descent stores those offsets: an initial map of zeros.
  std::vector<int16_t> mvx(size_t(32 * level.S), 0), mvy(size_t(32 * level.S), 0);
  r.m_pInitialMVX = mvx.data(), r.m_pInitialMVY = mvy.data();
  r.m_stFillParameter.bRegionSelect = true;
  r.m_stFillParameter.bRegionSelectOption = false;
  uint8_t* p[3];
  level.Planes(p);
  search_test::WithinSeconds(20, [&] {
    r.GetCurrSelectedMap(p, level.Origin(level.fill), level.Origin(level.selected), level.Origin(level.excluded), p,
                         level.Origin(level.fill), level.Origin(level.excluded), 40, 32, level.S, 40, 32, level.S,
                         40, 32, level.S, 8, 1.0, 0.5, 0);
  });
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 40; ++x)
      if (level.selected[level.At(x, y)]) {
        EXPECT_EQ(level.fill[level.At(x, y)], 255);
      }
  r.m_pInitialMVX = r.m_pInitialMVY = nullptr;
}

}  // namespace

namespace {

// At full size every contour point lies on the rim of the hole, so a point
// is selected only when its own best patch matches it badly. The band
// scene sits twice side by side, the right copy without a hole: an offset
// of 144 columns finds each boundary block's twin.
TEST(RefinementSelection, FullSizeRimNeedsABadPairMatch) {
  for (const bool twinOffset : {false, true}) {
    SCOPED_TRACE(twinOffset ? "offsets to the twin" : "no offsets");
    PaddedLevel level(288, 144);
    for (int k = 0; k < 3; ++k)
      for (int y = -8; y < 152; ++y)
        for (int x = -8; x < 296; ++x) {
          const int u = x % 144;
          const bool band = u >= 24 && u < 120 && y >= 24 && y < 120;
          level.plane[k][level.At(x, y)] = band ? uint8_t(20 + 30 * k) : 250;
        }
    level.Hole(32, 32, 112, 112);
    MultiScaleRefinement r;
    r.m_stFillParameter.bRegionSelect = true;
    r.m_stFillParameter.bRegionSelectOption = false;
    std::vector<int16_t> mvx(size_t(144 * level.S), int16_t(twinOffset ? 144 : 0)), mvy(mvx.size(), 0);
    r.m_pInitialMVX = mvx.data(), r.m_pInitialMVY = mvy.data();
    uint8_t* p[3];
    level.Planes(p);
    const bool any = r.GetCurrSelectedMap(p, level.Origin(level.fill), level.Origin(level.selected),
                                          level.Origin(level.excluded), p, level.Origin(level.fill),
                                          level.Origin(level.excluded), 288, 144, level.S, 288, 144, level.S, 288,
                                          144, level.S, 8, 1.0, 0.5, 0);
    EXPECT_EQ(any, !twinOffset);
    r.m_pInitialMVX = r.m_pInitialMVY = nullptr;
  }
}

}  // namespace

namespace {

// A noisy 40 x 32 level with a 6 x 4 hole through the match check.
struct MatchRun {
  std::vector<FillPoint> points, offsets;
  std::vector<uint32_t> distances;
};
MatchRun CheckMatch(bool fast, bool cancel) {
  PaddedLevel level(40, 32);
  std::mt19937 rng(8);
  std::uniform_int_distribution<int> d(0, 255);
  for (int k = 0; k < 3; ++k)
    for (auto& v : level.plane[k]) v = uint8_t(d(rng));
  level.Hole(14, 12, 20, 16);
  MultiScaleRefinement r;
  r.m_stFillParameter.bBoundaryFastMatch = fast;
  r.m_stFillParameter.bBoundaryRandomMatch = false;
  r.m_stFillParameter.nLocalSearchRange = 8;
  r.SetCancelState(cancel);
  uint8_t* padded[3] = {level.plane[0].data(), level.plane[1].data(), level.plane[2].data()};
  MatchRun run;
  r.CheckLowResolutionBlockMatch(padded, level.fill.data(), level.excluded.data(), 40, 32, level.S,
                                 PaddedLevel::kPad, run.points, run.offsets, run.distances);
  return run;
}

TEST(RefinementSelection, LowResolutionCheckCancelledBeforeItsPasses) {
  // The fast match is on, but the cancel comes first: the blocks keep
  // their creation values, and every boundary point is still listed.
  const MatchRun cancelled = CheckMatch(true, true);
  ASSERT_EQ(cancelled.points.size(), size_t(10 * 8 - 6 * 4));
  for (size_t i = 0; i < cancelled.points.size(); ++i) {
    EXPECT_EQ(cancelled.offsets[i].x | cancelled.offsets[i].y, 0);
    EXPECT_EQ(cancelled.distances[i], 0xFFFFFFFFu);
  }
}

}  // namespace

namespace {

TEST(RefinementSelection, ColourThresholdByScale) {
  const struct {
    float scale, threshold;
  } cases[] = {{1.0f, 85.0f * std::sqrt(8.0f)}, {0.5f, 170.0f}, {0.125f, 85.0f}, {0.0625f, 85.0f}};
  for (const auto& c : cases)
    EXPECT_NEAR(photo::BoundaryEvaluator::GetColorModelThreshold(c.scale), c.threshold, 1e-3f) << c.scale;
}

// Below full size the rim comes from the full-resolution hole brought down
// to the level: the band scene at half size, every contour point on that
// rim, and no offset in the working map, so each rim point has no match.
TEST(RefinementSelection, HalfSizeLevelRebuildsTheRimFromFullResolution) {
  PaddedLevel full(288, 288), half(144, 144);
  auto bandColour = [](int x, int y, int k) {
    const bool band = x >= 48 && x < 240 && y >= 48 && y < 240;
    return band ? uint8_t(20 + 30 * k) : uint8_t(250);
  };
  for (int k = 0; k < 3; ++k) {
    for (int y = -8; y < 296; ++y)
      for (int x = -8; x < 296; ++x) full.plane[k][full.At(x, y)] = bandColour(x, y, k);
    for (int y = -8; y < 152; ++y)
      for (int x = -8; x < 152; ++x) half.plane[k][half.At(x, y)] = bandColour(2 * x, 2 * y, k);
  }
  full.Hole(64, 64, 224, 224);
  half.Hole(32, 32, 112, 112);
  MultiScaleRefinement r;
  r.m_stFillParameter.bRegionSelect = true;
  r.m_stFillParameter.bRegionSelectOption = false;
  std::vector<int16_t> mvx(size_t(144 * half.S), 0), mvy(mvx.size(), 0);
  r.m_pInitialMVX = mvx.data(), r.m_pInitialMVY = mvy.data();
  uint8_t *p[3], *f[3] = {full.plane[0].data(), full.plane[1].data(), full.plane[2].data()};
  half.Planes(p);
  const bool any = r.GetCurrSelectedMap(p, half.Origin(half.fill), half.Origin(half.selected),
                                        half.Origin(half.excluded), f, full.fill.data(), full.excluded.data(), 144,
                                        144, half.S, 144, 144, half.S, 288, 288, full.S, 8, 0.5, 0.25, 1);
  int painted = 0;
  for (int y = 0; y < 144; ++y)
    for (int x = 0; x < 144; ++x)
      if (half.selected[half.At(x, y)]) {
        ++painted;
        EXPECT_EQ(half.fill[half.At(x, y)], 255) << x << "," << y;
      }
  EXPECT_TRUE(any);
  EXPECT_EQ(any, painted > 0);
  r.m_pInitialMVX = r.m_pInitialMVY = nullptr;
}

}  // namespace

namespace {

// A tall hole along the level's left edge: the evaluation takes no point
// within 8 of an edge, so the contour's left and top sides have no entry
// within 24 (this scale) or 32 (the coarser one) and are never selected;
// only the right and bottom sides paint, each within its radius of 17.
TEST(RefinementSelection, PointsWithoutNearbyEntriesAreNeverSelected) {
  PaddedLevel level(144, 144);
  for (int k = 0; k < 3; ++k)
    for (int y = -8; y < 152; ++y)
      for (int x = -8; x < 152; ++x) {
        const bool band = x < 48 && y < 144;
        level.plane[k][level.At(x, y)] = band ? uint8_t(20 + 30 * k) : 250;
      }
  level.Hole(3, 8, 40, 136);
  MultiScaleRefinement r;
  r.m_stFillParameter.bRegionSelect = false;
  r.m_stFillParameter.bRegionSelectOption = false;
  uint8_t* p[3];
  level.Planes(p);
  EXPECT_TRUE(r.GetCurrSelectedMap(p, level.Origin(level.fill), level.Origin(level.selected),
                                   level.Origin(level.excluded), p, level.Origin(level.fill),
                                   level.Origin(level.excluded), 144, 144, level.S, 144, 144, level.S, 144, 144,
                                   level.S, 8, 0.25, 0.125, 1));
  int right = 0;
  for (int y = 0; y < 144; ++y)
    for (int x = 0; x < 144; ++x) {
      if (!level.selected[level.At(x, y)]) continue;
      right += x >= 23;
      if (y >= 25 && y < 96) {
        EXPECT_GE(x, 23) << x << "," << y;
      }
    }
  EXPECT_GT(right, 0);
}

}  // namespace
