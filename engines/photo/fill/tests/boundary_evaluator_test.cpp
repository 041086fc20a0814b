// The boundary evaluator: dominant colours and their drops, signatures and
// their greedy distance, which contour points are sampled, the rescaled and
// multi-scale forms, the pairwise form, the same results on one worker and
// several (also under ThreadSanitizer), and a worker that runs out of memory
// (FailingAlloc) failing the call on the caller's thread.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "FailingAlloc.h"
#include "platform/ImagePrimitives.h"
#include "ThreadNumber.h"
#include "photo/fill/BoundaryEvaluator.h"
#include "engutil/memory/MemoryManager.h"
#include "photo/base/AmbrelThreads.h"

namespace {

using photo::BoundaryEvaluator;
using photo::BoundaryHistogramUnit;
using photo::BoundaryModel;
using photo::DisimilarityUnit;
using photo::FillPoint;
using Units = std::vector<DisimilarityUnit>;

// Runs the boundary evaluator on small synthetic pictures whose distances can be worked out by
// hand, and compares runs with each other where they cannot. Picture holds the planes and the hole
// mask and calls the evaluator; Dominant and Scratch reach the colour model and the block distance
// below it directly. Str turns a result list into text, so that two runs (one worker or several,
// rescaled or direct, before or after a failed call) are compared in one step, order included.
// Thread counts are set before an evaluator is built, and the allocation hooks are switched off
// again before results are judged.
struct Color {
  uint8_t c0, c1, c2;
};

// Three planes and a mask of one size; the hole is 255 in the mask.
struct Picture {
  int w, h, stride, maskStride;
  std::vector<uint8_t> planes[3];
  std::vector<uint8_t> mask;
  // Points into this object's own planes. Returning a Picture by value keeps the pointers right,
  // as moved vectors take their buffers along; a copy would still point into the planes of its
  // source.
  uint8_t* ptr[3];
  Picture(int width, int height, int imageStride, int maskRowStride)
      : w(width), h(height), stride(imageStride), maskStride(maskRowStride), mask(size_t(height) * maskRowStride, 0) {
    for (int k = 0; k < 3; ++k) {
      planes[k].assign(size_t(height) * imageStride, 0);
      ptr[k] = planes[k].data();
    }
  }
  Picture(int width, int height) : Picture(width, height, width, width) {}
  void Set(int x, int y, Color c) {
    planes[0][size_t(y) * stride + x] = c.c0;
    planes[1][size_t(y) * stride + x] = c.c1;
    planes[2][size_t(y) * stride + x] = c.c2;
  }
  void Fill(Color c) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) Set(x, y, c);
  }
  // A fixed seed gives the same picture on every run and platform: mt19937's sequence is
  // standardised, and the braces fix the order in which the three samples are drawn.
  void Noise(unsigned seed) {
    std::mt19937 random(seed);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) Set(x, y, {uint8_t(random()), uint8_t(random()), uint8_t(random())});
  }
  // Holes add up, since earlier ones are not cleared; the corners must lie inside the picture, as
  // nothing is checked here.
  void Hole(int x0, int y0, int x1, int y1) {  // inclusive
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) mask[size_t(y) * maskStride + x] = 255;
  }
  bool InHole(int x, int y) const { return mask[size_t(y) * maskStride + x] == 255; }
  Units Evaluate(BoundaryEvaluator& e) {
    Units u;
    e.GetBoundaryDisimilarity(ptr, mask.data(), w, h, stride, maskStride, 255, u);
    return u;
  }
};

// to_string writes six decimals, so distances that differ by less than that can look equal. An
// empty list gives an empty string.
std::string Str(const Units& units) {
  std::string s;
  for (const DisimilarityUnit& u : units)
    s += "(" + std::to_string(u.ptCenter.x) + "," + std::to_string(u.ptCenter.y) + ":" +
         std::to_string(u.fDisimilarity) + ")";
  return s;
}

// Merged colours of a histogram made of `count` pixels of each colour.
std::vector<BoundaryHistogramUnit> Dominant(const std::vector<std::pair<Color, int>>& pixels) {
  BoundaryModel<32> model;
  model.Initialize(0, 16, 5);
  for (const auto& [c, n] : pixels)
    for (int i = 0; i < n; ++i) model.Add(c.c0, c.c1, c.c2);
  model.nColorNumber = 0;
  // A refusal counts as no colours, so the "empty" case passes whether the model returns false or
  // a count of 0.
  if (!model.GetMergedDominateColors(model.pDominateColors.get(), model.nColorNumber, model.pBinCount.get()))
    return {};
  return std::vector<BoundaryHistogramUnit>(model.pDominateColors.get(),
                                            model.pDominateColors.get() + model.nColorNumber);
}

TEST(BoundaryModel, MergedDominantColours) {
  // `near` is 22 from `y` in one channel, close enough to merge, so the cases with it turn on its
  // pixel count alone.
  const Color y{48, 48, 48}, near{48, 48, 70}, z{200, 200, 200};
  struct Case {
    const char* name;
    std::vector<std::pair<Color, int>> pixels;
    std::vector<BoundaryHistogramUnit> expected;
  };
  // The counts sit on both sides of each limit: beside 400 pixels, 10 (400 / 40) must go and 11
  // stay before merging, 20 (400 / 20) go and 21 stay after it. A merged colour is the weighted
  // mean rounded down: (100 * 48 + 50 * 80) / 150 = 58.67 is expected as 58.
  const Case cases[] = {
      {"empty", {}, {}},
      {"a lone pixel survives", {{y, 1}}, {{1, 48, 48, 48}}},
      {"all zero: the cell centre", {{{0, 0, 0}, 256}}, {{256, 16, 16, 16}}},
      {"cell of a fortieth dropped before merging", {{y, 400}, {near, 10}}, {{400, 48, 48, 48}}},
      {"cell above a fortieth merges", {{y, 400}, {near, 11}}, {{411, 48, 48, 48}}},
      {"within 32 of the seed merges", {{y, 100}, {{48, 48, 80}, 50}}, {{150, 48, 48, 58}}},
      {"33 from the seed stays apart", {{y, 100}, {{48, 48, 81}, 50}}, {{100, 48, 48, 48}, {50, 48, 48, 81}}},
      {"merged colour of a twentieth dropped", {{y, 400}, {z, 20}}, {{400, 48, 48, 48}}},
      {"merged colour above a twentieth kept", {{y, 400}, {z, 21}}, {{400, 48, 48, 48}, {21, 200, 200, 200}}},
      {"at most five, largest first",
       {{{16, 16, 16}, 100}, {{16, 16, 80}, 101}, {{16, 80, 16}, 102}, {{80, 16, 16}, 103}, {{16, 80, 80}, 104},
        {{80, 80, 16}, 105}, {{80, 16, 80}, 106}},
       {{106, 80, 16, 80}, {105, 80, 80, 16}, {104, 16, 80, 80}, {103, 80, 16, 16}, {102, 16, 80, 16}}},
  };
  for (const Case& c : cases) {
    const std::vector<BoundaryHistogramUnit> got = Dominant(c.pixels);
    // Fatal, because the loop below indexes `expected` by the size of `got`.
    ASSERT_EQ(got.size(), c.expected.size()) << c.name;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].nCount, c.expected[i].nCount) << c.name << " #" << i;
      EXPECT_EQ(got[i].nColor0, c.expected[i].nColor0) << c.name << " #" << i;
      EXPECT_EQ(got[i].nColor1, c.expected[i].nColor1) << c.name << " #" << i;
      EXPECT_EQ(got[i].nColor2, c.expected[i].nColor2) << c.name << " #" << i;
    }
  }
}

// The scratch GetBlockDisimilarityByColorModel works in.
struct Scratch {
  uint8_t reference[3][128], block[3][128], referenceUsed[128], blockUsed[128];
  uint8_t* ref[3] = {reference[0], reference[1], reference[2]};
  uint8_t* blk[3] = {block[0], block[1], block[2]};
  float weight[8];
  uint16_t row[128];
  BoundaryModel<32> model;
  Scratch() { model.Initialize(0, 16, 5); }
  // The caller fills `reference` first. Afterwards `block` holds the samples of the picture's
  // block and `weight` the shares of its colours, which the tests read. No mask is passed.
  float Distance(Picture& p, FillPoint at) {
    return BoundaryEvaluator().GetBlockDisimilarityByColorModel(p.ptr, nullptr, at, p.w, p.h, p.stride, 0, weight,
                                                                &model, ref, blk, referenceUsed, blockUsed, row);
  }
};

TEST(BoundaryEvaluator, FlatBlocksGiveOneColourAndTheL1Distance) {
  struct Case {
    Color reference, block;
    float distance;
  };
  // The distance is the sum over the three channels, so opposite extremes give 3 * 255 = 765, the
  // largest there is.
  const Case cases[] = {{{10, 20, 30}, {10, 20, 30}, 0.0f},
                        {{10, 20, 30}, {110, 20, 30}, 100.0f},
                        {{0, 0, 255}, {255, 255, 0}, 765.0f}};
  for (const Case& c : cases) {
    Scratch s;
    for (int i = 0; i < 128; ++i) {
      s.reference[0][i] = c.reference.c0;
      s.reference[1][i] = c.reference.c1;
      s.reference[2][i] = c.reference.c2;
    }
    // A block reaches from 8 before its point to 7 after it, so at (8, 8) it covers this 16 x 16
    // picture exactly.
    Picture p(16, 16);
    p.Fill(c.block);
    EXPECT_EQ(s.Distance(p, {8, 8}), c.distance) << c.distance;
    // One dominant colour: all 128 samples equal.
    for (int i = 0; i < 128; ++i) {
      ASSERT_EQ(s.block[0][i], c.block.c0) << i;
      ASSERT_EQ(s.block[1][i], c.block.c1) << i;
      ASSERT_EQ(s.block[2][i], c.block.c2) << i;
    }
  }
}

TEST(BoundaryEvaluator, SignatureSharesFollowTheCounts) {
  // 192 pixels of one colour, 64 of another: 96 and 32 samples, largest first.
  Picture p(16, 16);
  // The last 4 rows are repainted below, leaving 12 * 16 = 192 pixels of this colour: 192 / 256 =
  // 0.75 of the block, or 96 of 128 samples.
  p.Fill({200, 10, 10});
  for (int y = 12; y < 16; ++y)
    for (int x = 0; x < 16; ++x) p.Set(x, y, {10, 10, 200});
  Scratch s;
  // The scratch arrays start with indeterminate values, so the reference has to be set before the
  // distance reads it, although the distance itself is not checked here.
  for (int k = 0; k < 3; ++k)
    for (int i = 0; i < 128; ++i) s.reference[k][i] = 10;
  s.Distance(p, {8, 8});
  for (int i = 0; i < 128; ++i) ASSERT_EQ(s.block[0][i], i < 96 ? 200 : 10) << i;
  EXPECT_FLOAT_EQ(s.weight[0], 0.75f);
  EXPECT_FLOAT_EQ(s.weight[1], 0.25f);
}

// A 90 x 90 picture with the hole (32 ... 47)^2: the reference blocks of the
// points one pixel outside the hole lie inside [23, 55] (a block reaches 8
// before its point and 7 after it), the blocks of the points 17 pixels out
// wholly outside it. Colour `near` inside that square, `far` elsewhere.
Picture Rings(Color nearColor, Color farColor) {
  Picture p(90, 90);
  // The bounds follow from the blocks: 31 - 8 = 23 and 48 + 7 = 55. Seventeen pixels out, the
  // point at x = 15 has the block 7 ... 22 and the one at x = 64 has 56 ... 71, so both miss the
  // square.
  for (int y = 0; y < 90; ++y)
    for (int x = 0; x < 90; ++x) p.Set(x, y, x >= 23 && x <= 55 && y >= 23 && y <= 55 ? nearColor : farColor);
  p.Hole(32, 32, 47, 47);
  return p;
}

bool OnRing(FillPoint q, int x0, int y0, int x1, int y1) {  // the outline of [x0, x1] x [y0, y1]
  // Needed besides the side tests, since q.x == x0 alone holds along the whole column, far above
  // and below the rectangle too.
  const bool inside = q.x >= x0 && q.x <= x1 && q.y >= y0 && q.y <= y1;
  return inside && (q.x == x0 || q.x == x1 || q.y == y0 || q.y == y1);
}

TEST(BoundaryEvaluator, EveryEighthPointOfTheInnerOutlineAgainstTheOuterOne) {
  struct Case {
    Color nearColor, farColor;
    float expected;
  };
  // An inner block sees only the near colour and an outer one only the far colour, so the distance
  // is exact: |110 - 10| = 100.
  const Case cases[] = {{{10, 20, 30}, {10, 20, 30}, 0.0f}, {{10, 20, 30}, {110, 20, 30}, 100.0f}};
  for (const Case& c : cases) {
    Picture p = Rings(c.nearColor, c.farColor);
    BoundaryEvaluator e;
    Units units = {{{1, 2}, 3.0f}};  // the list is appended to
    e.GetBoundaryDisimilarity(p.ptr, p.mask.data(), p.w, p.h, p.stride, p.maskStride, 255, units);
    // The outline of (31 ... 48)^2 has 68 points: indices 0, 8, ..., 64.
    ASSERT_EQ(units.size(), 10u) << Str(units);
    EXPECT_EQ(units[0].ptCenter.x, 1);
    // The outline has 4 * 18 - 4 = 68 points; every eighth makes 9, which with the unit put in
    // beforehand gives the 10 above.
    for (size_t i = 1; i < units.size(); ++i) {
      EXPECT_TRUE(OnRing(units[i].ptCenter, 31, 31, 48, 48)) << Str(units);
      EXPECT_EQ(units[i].fDisimilarity, c.expected) << Str(units);
    }
  }
}

TEST(BoundaryEvaluator, SampledPointsKeepClearOfEdgesAndHole) {
  struct Case {
    const char* name;
    int w, h, x0, y0, x1, y1;  // the hole, inclusive
    size_t minimum, maximum;   // units expected
  };
  // In the third case the hole 12 ... 27 leaves no room for points 17 pixels out (-5 and 44 in a
  // picture of 40). In the last, a width of 16 would need x >= 8 and x < 8 at once. The bounds of
  // the first two only ask that some points remain.
  const Case cases[] = {
      {"hole at the left edge", 64, 64, 0, 20, 9, 40, 1, 64},
      {"hole at the corner", 64, 64, 0, 0, 12, 12, 1, 64},
      {"outer outline only on the picture's border", 40, 40, 12, 12, 27, 27, 0, 0},
      {"picture too small for a block", 16, 40, 4, 4, 8, 8, 0, 0},
  };
  for (const Case& c : cases) {
    Picture p(c.w, c.h);
    p.Noise(7);
    p.Hole(c.x0, c.y0, c.x1, c.y1);
    BoundaryEvaluator e;
    const Units units = p.Evaluate(e);
    EXPECT_GE(units.size(), c.minimum) << c.name;
    EXPECT_LE(units.size(), c.maximum) << c.name;
    for (const DisimilarityUnit& u : units) {
      const FillPoint q = u.ptCenter;
      // For a width of 64 the last column allowed is 55, whose block ends at 62, so a block never
      // leaves the picture.
      EXPECT_TRUE(q.x >= 8 && q.x < c.w - 8 && q.y >= 8 && q.y < c.h - 8) << c.name << Str(units);
      EXPECT_FALSE(p.InHole(q.x, q.y)) << c.name << Str(units);
      // For a hole at the edge, part of this rectangle lies at -1, off the picture; the points
      // then come from the remaining sides.
      EXPECT_TRUE(OnRing(q, c.x0 - 1, c.y0 - 1, c.x1 + 1, c.y1 + 1)) << c.name << Str(units);
      EXPECT_GE(u.fDisimilarity, 0.0f);
      EXPECT_LE(u.fDisimilarity, 765.0f);
    }
  }
}

TEST(BoundaryEvaluator, OnlyTheFirstHoleInRasterOrderIsEvaluated) {
  Picture p(128, 64);
  p.Noise(3);
  p.Hole(90, 8, 105, 23);   // first in raster order (row 8)
  p.Hole(16, 24, 31, 39);
  BoundaryEvaluator e;
  const Units units = p.Evaluate(e);
  ASSERT_FALSE(units.empty());
  // The outline of the upper hole starts at column 89 while that of the other ends at 32, so the
  // column tells them apart. The upper one comes first although it lies further right.
  for (const DisimilarityUnit& u : units) EXPECT_GE(u.ptCenter.x, 89) << Str(units);
}

TEST(BoundaryEvaluator, RescaledEvaluation) {
  Picture p = Rings({10, 20, 30}, {110, 20, 30});
  BoundaryEvaluator e;
  const Units direct = p.Evaluate(e);
  // The rescaled form's four working planes are 90 rows of 96 bytes, a size
  // no other block of the evaluation has: count those asked of the system.
  static const auto planeSized = [](size_t bytes) { return bytes == 90 * 96 + 32; };
  struct Case {
    const char* name;
    double ratio;
    bool accepted, rescaled;
  };
  // 1 + 2^-53 already rounds to exactly 1 as a double, while 1 - 2^-53 is a value of its own just
  // below 1 that must still be taken as 1. 2^-50 off is far enough to count as different.
  const Case cases[] = {
      {"1 + 2^-53 is 1", 1.0 + std::ldexp(1.0, -53), true, false},
      {"1 - 2^-53 is 1", 1.0 - std::ldexp(1.0, -53), true, false},
      {"1 - 2^-50 rescales to the same size", 1.0 - std::ldexp(1.0, -50), true, true},
      {"1 + 2^-50 is above 1", 1.0 + std::ldexp(1.0, -50), false, false},
      {"above 1 is refused", 2.0, false, false},
      {"0 is refused", 0.0, false, false},
  };
  for (const Case& c : cases) {
    // Gives back pooled blocks first; a plane served from the pool would not reach the system and
    // so would not be counted.
    engutil::g_memory_manager.FreeUnused();
    // The limit is far beyond the number of requests, so nothing fails and the hook only counts
    // the matching ones.
    failalloc::FailAfter(1 << 30, planeSized);
    Units units;
    EXPECT_EQ(e.GetContourDisimilarity(p.ptr, p.mask.data(), p.w, p.h, p.stride, p.maskStride, 255, c.ratio, units),
              c.accepted)
        << c.name;
    const int planes = failalloc::Counted();
    failalloc::FailNone();
    EXPECT_EQ(planes >= 4, c.rescaled) << c.name << ": " << planes;
    // A refused ratio must leave the list empty. The accepted ones must match the direct run even
    // through the rescaled path, as the size stays the same.
    EXPECT_EQ(Str(units), c.accepted ? Str(direct) : "") << c.name;
  }

}

TEST(BoundaryEvaluator, ScaleSeriesStoresEachLevel) {
  // The rows are 208 bytes in the planes but 200 in the mask, so mixing up the two strides would
  // change the result.
  Picture p(200, 200, 208, 200);
  p.Noise(11);
  p.Hole(90, 90, 109, 109);
  BoundaryEvaluator e;
  EXPECT_EQ(e.CalculateBestResizeRatio(p.ptr, p.mask.data(), p.w, p.h, p.stride, p.maskStride, 255, 0.3), 1.0);
  ASSERT_EQ(e.GetLevelCount(), 3);
  // The ratio halves from level to level, and the last one stops at the minimum: 0.25 would fall
  // below 0.3.
  const double ratios[] = {1.0, 0.5, 0.3};
  for (int level = 0; level < 3; ++level) {
    Units expected;
    e.GetContourDisimilarity(p.ptr, p.mask.data(), p.w, p.h, p.stride, p.maskStride, 255, ratios[level], expected);
    DisimilarityUnit* array = nullptr;
    int32_t count = -1;
    ASSERT_TRUE(e.CreateDisimilarityArray(level, &array, &count));
    EXPECT_EQ(Str(Units(array, array + count)), Str(expected)) << level;
    EXPECT_FALSE(expected.empty()) << level;
    BoundaryEvaluator::ReleaseDisimilarityArray(&array);
    EXPECT_EQ(array, nullptr);
  }
  // Coordinates are those of the rescaled picture: the hole halves to
  // (45 ... 54)^2.
  Units half;
  ASSERT_TRUE(e.GetContourDisimilarity(p.ptr, p.mask.data(), p.w, p.h, p.stride, p.maskStride, 255, 0.5, half));
  ASSERT_FALSE(half.empty());
  for (const DisimilarityUnit& u : half) EXPECT_TRUE(OnRing(u.ptCenter, 44, 44, 55, 55)) << Str(half);

  DisimilarityUnit* array = nullptr;
  int32_t count = -1;
  // With three levels, 0 to 2, level 3 is refused; the count goes from -1 to 0, which shows that
  // it is written on failure too.
  EXPECT_FALSE(e.CreateDisimilarityArray(3, &array, &count));
  EXPECT_EQ(count, 0);

  // A minimum above 1 stores nothing, and so does one without a level count
  // (0 would ask for endless halvings, NaN for none that can be counted).
  for (const double minimum : {2.5, 0.0, -1.0, std::nan("")}) {
    // Two levels (1 and 0.5) are stored first each time, so the count of 0 afterwards shows that
    // the call drops old levels and not just that it adds none.
    ASSERT_EQ(e.CalculateBestResizeRatio(p.ptr, p.mask.data(), p.w, p.h, p.stride, p.maskStride, 255, 0.5), 1.0);
    ASSERT_EQ(e.GetLevelCount(), 2);
    EXPECT_EQ(e.CalculateBestResizeRatio(p.ptr, p.mask.data(), p.w, p.h, p.stride, p.maskStride, 255, minimum), 1.0);
    EXPECT_EQ(e.GetLevelCount(), 0) << minimum;
  }
}

TEST(BoundaryEvaluator, PairsCompareTargetKnownPixelsWithTheWholeSource) {
  Picture p = Rings({10, 20, 30}, {110, 20, 30});
  // The hole gets a colour of its own, so that its pixels show up in a distance wherever they are
  // counted.
  for (int y = 32; y <= 47; ++y)
    for (int x = 32; x <= 47; ++x) p.Set(x, y, {250, 250, 250});
  BoundaryEvaluator e;
  // The target (31, 40) has the block 23 ... 38 by 32 ... 47, part near colour and part hole; the
  // source (14, 40) covers columns 6 ... 21, all far colour. The target (40, 40) covers 32 ... 47
  // both ways, which is the hole itself.
  const std::vector<FillPoint> target = {{31, 40}, {31, 40}, {40, 31}, {40, 40}};
  const std::vector<FillPoint> source = {{14, 40}, {31, 40}, {40, 31}, {70, 70}};
  const std::vector<bool> flag = {true, true, false, true};
  // -1 is no possible distance, so an entry left unwritten would fail its check.
  float result[4] = {-1, -1, -1, -1};
  e.CalculatePairDisimilarity(p.ptr, p.mask.data(), p.w, p.h, p.w, target, source, flag, result, 4);
  EXPECT_EQ(result[0], 100.0f);  // near against far
  EXPECT_GT(result[1], 0.0f);    // the same block: its hole pixels count only as a source
  EXPECT_EQ(result[2], 765.0f);  // not a valid pair
  EXPECT_EQ(result[3], 765.0f);  // a target without a known pixel
}

TEST(BoundaryEvaluator, SmallHelpers) {
  EXPECT_EQ(BoundaryEvaluator::GetColorModelThreshold(0.0f), 85.0f);
  EXPECT_EQ(BoundaryEvaluator::GetColorModelThreshold(0.125f), 85.0f);
  EXPECT_EQ(BoundaryEvaluator::GetColorModelThreshold(2.0f), 340.0f);
  struct Edge {
    FillPoint p;
    bool inside;
  };
  // With a margin of 4 in a 20 x 20 picture, 4 ... 15 is the interior: 3 and 16 are the first
  // coordinates that count as boundary.
  const Edge edges[] = {{{3, 10}, true}, {{10, 3}, true}, {{4, 4}, false}, {{15, 10}, false}, {{16, 10}, true},
                        {{10, 16}, true}};
  for (const Edge& e : edges)
    EXPECT_EQ(BoundaryEvaluator::IsInBoundaryRegion(e.p, 20, 20, 4), e.inside) << e.p.x << "," << e.p.y;
}

TEST(BoundaryEvaluator, ResizeImageHalvesLinearly) {
  Picture p(32, 20);
  p.Noise(5);
  std::vector<uint8_t> viaEvaluator(16 * 10), linear(16 * 10);
  // Supersampling is asked for, yet at exactly half size the result must equal IPP's linear
  // resize, which is run directly below for comparison.
  BoundaryEvaluator::ResizeImage(p.ptr[0], 32, 20, 32, viaEvaluator.data(), 16, 10, 16, IPPI_INTER_SUPER);
  int size = 0;
  ASSERT_EQ(ippiResizeGetBufSize({0, 0, 32, 20}, {0, 0, 16, 10}, 1, IPPI_INTER_LINEAR, &size), ippStsNoErr);
  // One byte more than asked, so that data() points at real storage even for a size of 0.
  std::vector<uint8_t> buffer(size_t(size) + 1);
  ippiResizeSqrPixel_8u_C1R(p.ptr[0], {32, 20}, 32, {0, 0, 32, 20}, linear.data(), 16, {0, 0, 16, 10}, 0.5, 0.5, 0,
                            0, IPPI_INTER_LINEAR, buffer.data());
  EXPECT_EQ(viaEvaluator, linear);

  std::vector<uint8_t> same(32 * 20, 0);
  BoundaryEvaluator::ResizeImage(p.ptr[0], 32, 20, 32, same.data(), 32, 20, 32, IPPI_INTER_SUPER);
  // The whole vectors can be compared because the stride equals the width and there is no padding.
  EXPECT_EQ(same, p.planes[0]);
}

TEST(BoundaryEvaluator, OneWorkerAndSeveralAgree) {
  Picture p(160, 120);
  p.Noise(21);
  p.Hole(50, 40, 100, 80);
  std::string one;
  {
    // Set before the evaluator is built, as that is when its worker count is fixed; the enclosing
    // block ends both before the next count is chosen.
    multiscale_test::ThreadNumber threads(1);
    BoundaryEvaluator e;
    ASSERT_EQ(e.m_nThreadNumber, 1);
    one = Str(p.Evaluate(e));
  }
  // Without this, the comparisons below would also hold if every run found nothing.
  ASSERT_NE(one, "");
  multiscale_test::ThreadNumber threads(5);
  BoundaryEvaluator e;
  ASSERT_EQ(e.m_nThreadNumber, 5);
  EXPECT_EQ(Str(p.Evaluate(e)), one) << "private pools";
  // Two threads serve five workers here, so the result must not depend on each worker having a
  // thread to itself.
  photo::PThreadPool pool;
  pool.CreateThread(2, 0);
  e.SetThreadPool(&pool);
  EXPECT_EQ(Str(p.Evaluate(e)), one) << "a shared pool of two";
  // The pool is declared after the evaluator and so is destroyed before it; detaching it first
  // keeps the evaluator from holding a pointer to a pool that is gone.
  e.SetThreadPool(nullptr);
  pool.FreeThread();
}

TEST(BoundaryEvaluator, AWorkerOutOfMemoryFailsTheCall) {
  Picture p = Rings({10, 20, 30}, {110, 20, 30});
  multiscale_test::ThreadNumber threads(3);
  BoundaryEvaluator e;
  // A full run before any failure, against which the evaluator is measured after each one.
  const std::string reference = Str(p.Evaluate(e));
  static const auto workerScratch = [](size_t bytes) {
    return bytes == BoundaryEvaluator::kWorkerScratchBytes + 32;
  };
  // The workers ask for their scratch at the same time, and only the first
  // counted call is failed exactly once whatever the interleaving; which
  // worker meets it is left to the pool.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    // With 0 requests let through, the first one of the scratch size fails.
    failalloc::FailAfter(0, workerScratch);
    // The unit put in beforehand must be the only one left after the throw: a failed call adds no
    // partial results.
    Units units = {{{1, 2}, 3.0f}};
    EXPECT_THROW(e.GetBoundaryDisimilarity(p.ptr, p.mask.data(), p.w, p.h, p.stride, p.maskStride, 255, units),
                 std::bad_alloc);
    EXPECT_TRUE(failalloc::Failed());
    failalloc::FailNone();
    EXPECT_EQ(units.size(), 1u);
    // The failed call must still clear what it lent to the worker records, while their indices,
    // needed by the next run, stay.
    for (int i = 0; i < e.m_nThreadNumber; ++i) {
      EXPECT_EQ(e.m_pThreadParameter[i].ppImage, nullptr);
      EXPECT_EQ(e.m_pThreadParameter[i].nThreadIndex, i);
    }
    // The same evaluator has to work again at once and give the full result, in every round.
    EXPECT_EQ(Str(p.Evaluate(e)), reference);
  }
}

}  // namespace
