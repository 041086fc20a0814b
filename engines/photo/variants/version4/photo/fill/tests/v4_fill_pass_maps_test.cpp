// The version-4 level fill's maps: the frame written into the caller's mask,
// the target-exclude map in and out of level mode, each block's depth into
// the hole, and the dilation of GenerateNeedMaskInfoBuffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "photo/fill/MultiScaleRefinement.h"
#include "v4_pass_fixture.h"

namespace {

using photo::MultiScaleRefinement;
using v4_pass_test::Level;

// A 37 x 21 level (neither side a multiple of 16) with a 9 x 7 hole.
struct Maps {
  Level level{37, 21};
  MultiScaleRefinement r;
  std::vector<uint8_t> maskBefore;
  uint8_t* origin = nullptr;
  explicit Maps(bool levelMode) {
    level.Cut(10, 6, 19, 13);
    // Stray bytes in the frame that the pass must overwrite.
    level.hole[3] = 7;
    level.hole[level.At(level.w, 4)] = 9;
    maskBefore = level.hole;
    std::vector<uint8_t*> planes = level.Inner();
    r.m_BlockSet.CreateBlockSet(planes.data(), level.w, level.h, level.stride, &level.Hole(0, 0), level.stride);
    r.m_bPropagateAll = levelMode;
    origin = r.MaskPreprocessing(&r.m_BlockSet, level.hole.data(), level.w, level.h, level.stride, level.pad);
  }
  bool Inside(int x, int y) const { return x >= 0 && x < level.w && y >= 0 && y < level.h; }
};

TEST(V4FillPassMaps, FrameAndTargetExcludeMapInAndOutOfLevelMode) {
  for (bool levelMode : {false, true}) {
    SCOPED_TRACE(levelMode ? "level mode" : "refinement");
    Maps m(levelMode);
    Level& l = m.level;
    EXPECT_EQ(m.r.m_nStride, l.stride);
    EXPECT_EQ(m.r.m_pMask, &l.Hole(0, 0));
    ASSERT_EQ(m.origin, m.r.m_pReferenceMask);
    // Rows -pad ... h + pad - 1, columns -pad ... stride - pad - 1 of both maps.
    for (int y = -l.pad; y < l.h + l.pad; ++y)
      for (int x = -l.pad; x < l.stride - l.pad; ++x) {
        const int64_t off = int64_t(y) * l.stride + x;
        const uint8_t hole = l.hole[l.At(0, 0) + off];
        const uint8_t exclude = m.origin[off];
        if (!m.Inside(x, y)) {
          ASSERT_EQ(hole, 255) << x << " " << y;
          ASSERT_EQ(exclude, 255) << x << " " << y;
        } else {
          ASSERT_EQ(hole, m.maskBefore[l.At(x, y)]) << x << " " << y;
          ASSERT_EQ(exclude, levelMode ? hole : 0) << x << " " << y;
        }
      }
    // The rows below h + pad (the buffer's align16 rows) are not the pass's.
    EXPECT_EQ(l.hole[size_t(l.h + 2 * l.pad) * size_t(l.stride)], 0);
  }
}

// A block's depth is its city-block distance to the nearest known pixel:
// 0 on the ring outside the hole, 1 on the hole's edge, 4 at the centre of
// a 9 x 7 hole.
TEST(V4FillPassMaps, BlocksCarryTheirDepthIntoTheHole) {
  Maps m(true);
  const RECT r = m.r.m_BlockSet.GetBoundingRect();
  EXPECT_EQ(r.left, 8);
  EXPECT_EQ(r.top, 4);
  int blocks = 0;
  for (int y = int(r.top); y < int(r.bottom); ++y)
    for (int x = int(r.left); x < int(r.right); ++x) {
      const photo::Block* b = m.r.m_BlockSet.GetBlock(x, y);
      if (!b) continue;
      ++blocks;
      const bool hole = x >= 10 && x < 19 && y >= 6 && y < 13;
      const int depth = hole ? std::min({x - 10, 18 - x, y - 6, 12 - y}) + 1 : 0;
      EXPECT_EQ(b->nBoundaryRank, depth) << x << " " << y;
    }
  EXPECT_EQ(blocks, 13 * 11);
}

TEST(V4FillPassMaps, NeedMaskDilatesBySquaresOfRadius8) {
  MultiScaleRefinement r;
  const int w = 40, h = 30, s = 48;
  std::vector<uint8_t> mask(size_t(s * h), 0);
  r.GenerateNeedMaskInfoBuffer(mask.data(), w, h, s);
  EXPECT_TRUE(std::all_of(mask.begin(), mask.end(), [](uint8_t v) { return v == 0; })) << "zeros stay zero";
  mask[size_t(3 * s + 30)] = 255;
  r.GenerateNeedMaskInfoBuffer(mask.data(), w, h, s);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < s; ++x) {
      const bool near = x < w && std::abs(x - 30) <= 8 && std::abs(y - 3) <= 8;
      ASSERT_EQ(mask[size_t(y * s + x)], near ? 255 : 0) << x << " " << y;
    }
}

}  // namespace
