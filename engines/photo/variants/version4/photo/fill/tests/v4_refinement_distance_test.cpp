// The version-4 block distance: the zero threshold, the cut-off and its
// variance term, the masks each level kind and fast path reads, the
// normalized method, the offset penalty, and the vector sums against the
// plain ones.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "photo/fill/MultiScaleRefinement.h"
#include "photo/fill/MultiScaleRefinementDescent.h"

namespace {

using namespace photo;

constexpr uint32_t kCut = 49939200u;     // 16 * 16 * 3 * 255^2
constexpr uint32_t kNoMatch = 99878400u; // twice that
constexpr uint32_t kRow = 16u * 3u * 255u * 255u;  // one masked window row
constexpr uint32_t kOpen = 2147483647u;

// A 64 x 64 level in the fill's padded layout (pad 16, stride 96) with its
// planes and maps; the target window around (20, 20), the candidate window
// around (44, 30).
struct Level {
  static constexpr int32_t kW = 64, kH = 64, kPad = 16, kStride = 96, kRows = 96;
  static constexpr int32_t kX = 20, kY = 20, kDx = 24, kDy = 10;
  std::vector<uint8_t> plane[3], hole, exclude, check, blocks;
  uint8_t* origin[3];
  BlockSet set;
  MultiScaleRefinement r;

  Level() {
    std::mt19937 random(7);
    for (auto& p : plane) {
      p.resize(kStride * kRows);
      for (auto& v : p) v = uint8_t(random());
    }
    for (auto* m : {&hole, &exclude, &check, &blocks}) m->assign(kStride * kRows, 0);
    for (int c = 0; c < 3; ++c) origin[c] = At(plane[c]);
    At(blocks)[kY * kStride + kX] = 255;
    set.CreateBlockSet(origin, kW, kH, kStride, At(blocks), kStride);
    r.m_nWidth = kW;
    r.m_nHeight = kH;
    r.m_nStride = kStride;
    r.m_pMask = At(hole);
    r.m_pReferenceMask = At(exclude);
  }
  ~Level() { set.ReleaseBlockSet(); }
  static uint8_t* At(std::vector<uint8_t>& v) { return v.data() + kPad * kStride + kPad; }
  // Row `row` (0 ... 15) of the 16 x 16 window around (x, y) in a map.
  void MarkWindowRow(std::vector<uint8_t>& map, int32_t x, int32_t y, int32_t row) {
    std::memset(At(map) + (y - 8 + row) * kStride + (x - 8), 255, 16);
  }
  // The candidate window's pixels made those of the target window.
  void CopyTargetToCandidate() {
    for (auto& p : plane)
      for (int32_t row = 0; row < 16; ++row)
        std::memcpy(At(p) + (kY + kDy - 8 + row) * kStride + (kX + kDx - 8),
                    At(p) + (kY - 8 + row) * kStride + (kX - 8), 16);
  }
  void FlatWindows(uint8_t value) {
    for (auto& p : plane)
      for (int32_t row = 0; row < 16; ++row) {
        std::memset(At(p) + (kY - 8 + row) * kStride + (kX - 8), value, 16);
        std::memset(At(p) + (kY + kDy - 8 + row) * kStride + (kX + kDx - 8), value, 16);
      }
  }
  uint32_t Distance(BlockSADMethod method, uint32_t threshold = kOpen) {
    return r.GetBlockDistance(&set, kX, kY, kDx, kDy, method, threshold);
  }
};

TEST(V4RefinementDistance, ZeroThresholdAnswersBeforeReadingAnything) {
  MultiScaleRefinement r;
  BlockSet empty;  // no planes: any read would fault
  for (int method = 0; method <= 4; ++method)
    EXPECT_EQ(r.GetBlockDistance(&empty, 20, 20, 5, 5, BlockSADMethod(method), 0), kNoMatch) << method;
}

TEST(V4RefinementDistance, CutOffCandidateAndItsVarianceTerm) {
  Level level;  // unrelated random windows: far above a threshold of 1000
  EXPECT_EQ(level.Distance(BLOCK_SAD_SQUARED, 1000), kCut);
  EXPECT_EQ(level.Distance(BLOCK_SAD_HALF_VARIANCE, 1000), kCut + kCut / 2);
  EXPECT_EQ(level.Distance(BLOCK_SAD_VARIANCE, 1000), kNoMatch);
  EXPECT_EQ(level.Distance(BLOCK_SAD_VARIANCE_OFFSET, 1000), kNoMatch + 12 + 5);
}

TEST(V4RefinementDistance, VarianceTermBySetting) {
  struct Case {
    const char* name;
    int32_t targetVariance;
    bool skip;
    uint32_t method1, method2, method3;
  };
  const Case cases[] = {
      {"variances 10 and 0", 10, false, 1280, 2560, 2560 + 17},
      {"target without a variance", -1, false, kCut / 2, kCut, kCut + 17},
      {"variance skipped", 10, true, 0, 0, 0},
  };
  for (const Case& c : cases) {
    Level level;
    level.FlatWindows(100);  // SSD 0, candidate variance 0
    level.set.GetBlock(Level::kX, Level::kY)->nVariance = c.targetVariance;
    level.r.m_bSkipBlockVariance = c.skip;
    EXPECT_EQ(level.Distance(BLOCK_SAD_SQUARED), 0u) << c.name;
    EXPECT_EQ(level.Distance(BLOCK_SAD_HALF_VARIANCE), c.method1) << c.name;
    EXPECT_EQ(level.Distance(BLOCK_SAD_VARIANCE), c.method2) << c.name;
    EXPECT_EQ(level.Distance(BLOCK_SAD_VARIANCE_OFFSET), c.method3) << c.name;
  }
  // With the skip, methods 1 to 3 give the plain sum of unequal windows.
  Level level;
  level.r.m_bSkipBlockVariance = true;
  const uint32_t plain = level.Distance(BLOCK_SAD_SQUARED);
  ASSERT_NE(plain, kCut);
  for (int method = 1; method <= 3; ++method) EXPECT_EQ(level.Distance(BlockSADMethod(method)), plain) << method;
}

TEST(V4RefinementDistance, InnerBlocksTakeTheWholeCandidateVariance) {
  // Both windows flat 100 with a first row of 200; that row of the target
  // window excluded. An inner block measures all 256 candidate pixels
  // (variance 35625 - 3 * 106.25^2 = 1757.8 -> 1758); any other block only
  // those the target's exclusions leave (variance 0), and pays for the
  // excluded row.
  struct Case {
    const char* name;
    bool fastPath;
    uint32_t expected;
  };
  const Case cases[] = {
      {"inner block", true, 0},
      {"masked block", false, kRow + 1758u * 256u},
  };
  for (const Case& c : cases) {
    Level level;
    level.FlatWindows(100);
    for (auto& p : level.plane) {
      std::memset(Level::At(p) + (Level::kY - 8) * Level::kStride + (Level::kX - 8), 200, 16);
      std::memset(Level::At(p) + (Level::kY + Level::kDy - 8) * Level::kStride + (Level::kX + Level::kDx - 8), 200, 16);
    }
    level.MarkWindowRow(level.exclude, Level::kX, Level::kY, 0);
    level.set.GetBlock(Level::kX, Level::kY)->nVariance = 1758;
    level.r.m_bInteriorBlockDistance = c.fastPath;
    EXPECT_EQ(level.Distance(BLOCK_SAD_VARIANCE), c.expected) << c.name;
  }
}

TEST(V4RefinementDistance, MasksByLevelKindAndFastPath) {
  // Equal windows: only masked pixels cost. Target-exclude map: row 0 of
  // the target window; hole map: rows 2 and 3 of the candidate window;
  // target-exclude map: row 5 of the candidate window.
  struct Case {
    const char* name;
    int32_t levelKind;
    bool fastPath;
    int32_t width;  // the level width (the inner test)
    bool clearCandidate;
    uint32_t expected;
  };
  const Case cases[] = {
      {"upper level", 1, false, 64, false, kRow + 2 * kRow},
      {"lowest level", 2, false, 64, false, kRow + 2 * kRow},
      {"ascent reads the exclude map", 3, false, 64, false, kRow + kRow},
      {"full refinement reads the exclude map", 4, false, 64, false, kRow + kRow},
      {"inner target", 1, true, 64, false, 2 * kRow},
      {"inner target, clear candidate", 1, true, 64, true, 0},
      {"clear candidate", 1, false, 64, true, kRow},
      {"fast path at the right edge", 1, true, 28, false, kRow + 2 * kRow},
      {"no level running", 0, false, 64, false, kRow + 2 * kRow},
  };
  for (const Case& c : cases) {
    Level level;
    level.CopyTargetToCandidate();
    level.MarkWindowRow(level.exclude, Level::kX, Level::kY, 0);
    level.MarkWindowRow(level.hole, Level::kX + Level::kDx, Level::kY + Level::kDy, 2);
    level.MarkWindowRow(level.hole, Level::kX + Level::kDx, Level::kY + Level::kDy, 3);
    level.MarkWindowRow(level.exclude, Level::kX + Level::kDx, Level::kY + Level::kDy, 5);
    level.check.assign(level.check.size(), 255);
    if (c.clearCandidate) Level::At(level.check)[(Level::kY + Level::kDy) * Level::kStride + Level::kX + Level::kDx] = 0;
    level.r.m_pCandidateCheckMap = Level::At(level.check);
    level.r.m_nFillPass = c.levelKind;
    level.r.m_bInteriorBlockDistance = c.fastPath;
    level.r.m_nWidth = c.width;
    EXPECT_EQ(level.Distance(BLOCK_SAD_SQUARED), c.expected) << c.name;
  }
}

TEST(V4RefinementDistance, NormalizedDistance) {
  {
    Level level;  // every target pixel excluded
    level.exclude.assign(level.exclude.size(), 255);
    EXPECT_EQ(level.Distance(BLOCK_SAD_MEAN), 195075u);
  }
  for (const int32_t kind : {1, 4}) {  // the hole map in every level kind
    Level level;
    level.CopyTargetToCandidate();
    level.MarkWindowRow(level.exclude, Level::kX, Level::kY, 0);  // 240 pixels count
    level.MarkWindowRow(level.hole, Level::kX + Level::kDx, Level::kY + Level::kDy, 2);
    level.MarkWindowRow(level.hole, Level::kX + Level::kDx, Level::kY + Level::kDy, 3);
    level.r.m_nFillPass = kind;
    // 32 hole pixels of 3 * 255^2 each over the 240 counted pixels; no
    // cut-off even at a threshold of 1.
    EXPECT_EQ(level.Distance(BLOCK_SAD_MEAN), 32u * 195075u / 240u) << kind;
    EXPECT_EQ(level.Distance(BLOCK_SAD_MEAN, 1), 32u * 195075u / 240u) << kind;
  }
}

TEST(V4RefinementDistance, OffsetPenalty) {
  MultiScaleRefinement r;
  struct Case {
    int32_t dx, dy;
    uint32_t d, expected;
  };
  const Case cases[] = {
      {0, 1, 0, 0},            {1, -1, 1, kCut},         {-1, 0, 5000000, kCut},
      {2, 0, 1000, 39},        {-3, 4, 100000, 954},     {49, 0, 1000000, 0},
      {0, -60, 1000000, 0},    {3, 49, 1000000, 0},      {20, 30, 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(refinement::OffsetPenalty(r.m_fDistancePenalty, c.dx, c.dy, c.d), c.expected)
        << c.dx << "," << c.dy << " d " << c.d;
}

TEST(V4RefinementDistance, VectorSumsEqualThePlainSums) {
  constexpr int32_t kSide = 48, kStride = 64;
  std::mt19937 random(11);
  std::vector<uint8_t> planes[3], masks[2];
  for (auto& p : planes) {
    p.resize(kStride * kSide);
    for (auto& v : p) v = uint8_t(random());
  }
  for (auto& m : masks) {
    m.resize(kStride * kSide);
    for (auto& v : m) v = (random() % 10 == 0) ? 255 : 0;
  }
  const uint32_t bounds[] = {1, 100000, 3000000, 20000000, 0xFFFFFFFFu};
  for (int i = 0; i < 1000; ++i) {
    const auto at = [&](int64_t x, int64_t y) { return y * kStride + x; };
    const int64_t t = at(random() % (kSide - 16), random() % (kSide - 16));
    const int64_t s = at(random() % (kSide - 16), random() % (kSide - 16));
    const refinement::PatchSide target{{planes[0].data() + t, planes[1].data() + t, planes[2].data() + t}, kStride};
    const refinement::PatchSide source{{planes[0].data() + s, planes[1].data() + s, planes[2].data() + s}, kStride};
    const refinement::PatchMask tm{random() % 2 ? masks[0].data() + t : nullptr, kStride};
    const refinement::PatchMask sm{random() % 2 ? masks[1].data() + s : nullptr, kStride};
    const uint32_t bound = bounds[random() % 5];
    ASSERT_EQ(refinement::MaskedSsdVector(target, source, tm, sm, bound),
              refinement::MaskedSsdPlain(target, source, tm, sm, bound))
        << i;
  }
}

}  // namespace
