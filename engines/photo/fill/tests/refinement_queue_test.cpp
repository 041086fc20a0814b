// What prepares a search pass: guide cells of 4 x 4 and 2 x 2 in both scan
// orders, the boundary band, the three ways of seeding the ready list, and
// the release of the level tables.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <type_traits>
#include <utility>
#include <vector>

#include "photo/fill/MultiScaleRefinement.h"
#include "engutil/memory/MemoryManager.h"

namespace {

using photo::Block;
using photo::FillPoint;
using photo::MultiScaleRefinement;
using Points = std::vector<std::pair<int, int>>;

constexpr int kW = 40, kH = 40, kS = 48;

// A refinement over a kW x kH level whose hole is a union of inclusive
// boxes, with its block set, a boundary map and a ready-list semaphore.
struct Pass {
  MultiScaleRefinement r;
  std::vector<uint8_t> mask, boundary, region;
  uint8_t dummy[3] = {0, 0, 0};

  explicit Pass(std::initializer_list<std::array<int, 4>> boxes)
      : mask(size_t(kH * kS), 0), boundary(size_t(kH * kS), 7), region(size_t(kH * kS), 0) {
    for (const auto& b : boxes)
      for (int y = b[1]; y <= b[3]; ++y)
        for (int x = b[0]; x <= b[2]; ++x) mask[size_t(y * kS + x)] = 255;
    uint8_t* planes[3] = {&dummy[0], &dummy[1], &dummy[2]};
    r.m_BlockSet.CreateBlockSet(planes, kW, kH, kS, mask.data(), kS);
    r.m_nWidth = kW, r.m_nHeight = kH, r.m_nStride = kS;
    r.m_pMask = mask.data();
    r.m_pBoundaryMap = boundary.data();
    r.m_pQueueSemaphore = photo::CreateSemaphore(nullptr, 0, 1 << 30, nullptr);
  }
  ~Pass() { r.m_BlockSet.ReleaseBlockSet(); }

  Block* at(int x, int y) { return r.m_BlockSet.GetBlock(x, y); }
  Points Queue() const {
    Points out;
    for (const FillPoint& p : r.m_qAvailablePoint) out.emplace_back(p.x, p.y);
    return out;
  }
  // Each guided block as (x, y) -> its guide's position.
  std::vector<std::array<int, 4>> Guides() {
    std::vector<std::array<int, 4>> out;
    const RECT b = r.m_BlockSet.GetBoundingRect();
    for (int y = b.top; y < b.bottom; ++y)
      for (int x = b.left; x < b.right; ++x)
        if (Block* block = at(x, y); block && block->pReference)
          for (int gy = b.top; gy < b.bottom; ++gy)
            for (int gx = b.left; gx < b.right; ++gx)
              if (at(gx, gy) == block->pReference) out.push_back({x, y, gx, gy});
    return out;
  }
};

TEST(RefinementGuides, CellsAlignedToTheLevelNotTheRectangle) {
  // One hole pixel at (7, 8): blocks over (5, 6) ... (9, 10); the first
  // forward cell would start at (8, 8) and is not whole, nor is any
  // backward one.
  Pass p({{7, 8, 7, 8}});
  ASSERT_EQ(p.r.m_BlockSet.GetBoundingRect().left, 5);
  ASSERT_EQ(p.r.m_BlockSet.GetBoundingRect().top, 6);
  for (auto order : {photo::FILL_SCAN_FORWARD, photo::FILL_SCAN_BACKWARD}) {
    p.r.InitializeSubsampleMV4x4(&p.r.m_BlockSet, order);
    EXPECT_TRUE(p.Guides().empty()) << order;
  }
}

TEST(RefinementGuides, ForwardFourByFourOnlyFromAnchorsInsideTheHoleAndRegion) {
  // Hole x 9 ... 15, y 8 ... 11: blocks over x 7 ... 17, y 6 ... 13. Whole
  // forward cells anchor at (8, 8) (in the band) and (12, 8) (in the hole).
  Pass p({{9, 8, 15, 11}});
  p.r.InitializeSubsampleMV4x4(&p.r.m_BlockSet, photo::FILL_SCAN_FORWARD);
  std::vector<std::array<int, 4>> expected;
  for (int y = 8; y < 12; ++y)
    for (int x = 12; x < 16; ++x)
      if (x != 12 || y != 8) expected.push_back({x, y, 12, 8});
  EXPECT_EQ(p.Guides(), expected);

  // A region map that leaves the anchor out: nobody is guided. Guides set
  // before are cleared first.
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) p.region[size_t(y * kS + x)] = 255;
  p.region[size_t(8 * kS + 12)] = 0;
  p.r.m_pDilatedSelectedMap = p.region.data();
  p.r.InitializeSubsampleMV4x4(&p.r.m_BlockSet, photo::FILL_SCAN_FORWARD);
  EXPECT_TRUE(p.Guides().empty());
  p.r.m_pDilatedSelectedMap = nullptr;
  p.r.InitializeSubsampleMV4x4(&p.r.m_BlockSet, photo::FILL_SCAN_FORWARD);
  MultiScaleRefinement::UninitializeSubsampleMV(&p.r.m_BlockSet);
  EXPECT_TRUE(p.Guides().empty());
}

TEST(RefinementGuides, BackwardCellsAnchorBottomRightOnOddRowsAndColumns) {
  Pass p({{8, 8, 11, 11}});
  p.r.InitializeSubsampleMV2x2(&p.r.m_BlockSet, photo::FILL_SCAN_BACKWARD);
  std::vector<std::array<int, 4>> expected;
  for (int y = 8; y < 12; ++y)
    for (int x = 8; x < 12; ++x)
      if ((x & 1) == 0 || (y & 1) == 0) expected.push_back({x, y, x | 1, y | 1});
  EXPECT_EQ(p.Guides(), expected);

  // Forward 2 x 2: top-left anchors on even rows and columns.
  p.r.InitializeSubsampleMV2x2(&p.r.m_BlockSet, photo::FILL_SCAN_FORWARD);
  expected.clear();
  for (int y = 8; y < 12; ++y)
    for (int x = 8; x < 12; ++x)
      if ((x & 1) || (y & 1)) expected.push_back({x, y, x & ~1, y & ~1});
  EXPECT_EQ(p.Guides(), expected);
}

TEST(RefinementBand, TheRingOfKnownPixelsAroundTheHoleInRowOrder) {
  Pass p({{8, 8, 11, 11}});
  p.r.InitialMaskBoundaryMap();
  Points expected;
  for (int y = 6; y < 14; ++y)
    for (int x = 6; x < 14; ++x)
      if (x < 8 || x > 11 || y < 8 || y > 11) expected.emplace_back(x, y);
  Points got;
  for (const FillPoint& q : p.r.m_vBoundaryPoint) got.emplace_back(q.x, q.y);
  EXPECT_EQ(got, expected);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const bool inRect = x >= 6 && x < 14 && y >= 6 && y < 14;
      const bool ring = inRect && (x < 8 || x > 11 || y < 8 || y > 11);
      EXPECT_EQ(p.boundary[size_t(y * kS + x)], inRect ? (ring ? 255 : 0) : 7) << x << "," << y;
    }
}

// An L-shaped hole opening to the lower left (blocks over x 18 ... 25,
// y 8 ... 27 and x 8 ... 25, y 20 ... 27) and its mirror.
TEST(RefinementQueue, FullSeederQueuesTheBlocksWithNoPredecessor) {
  struct Case {
    std::array<int, 4> a, b;
    photo::FillScanOrder order;
    Points queued;
  };
  const Case cases[] = {
      {{20, 10, 23, 25}, {10, 22, 23, 25}, photo::FILL_SCAN_FORWARD, {{18, 8}, {8, 20}}},
      {{10, 10, 13, 25}, {10, 10, 23, 13}, photo::FILL_SCAN_BACKWARD, {{25, 15}, {15, 27}}},
  };
  for (const Case& c : cases) {
    Pass p({c.a, c.b});
    p.r.m_qAvailablePoint.push_back(FillPoint{1, 1});  // emptied by the seeder
    p.r.m_BlockSet.ResetFinishFlag(photo::kBlockAllPending);
    p.r.InitializeAvailablePointQueue(&p.r.m_BlockSet, c.order);
    EXPECT_EQ(p.Queue(), c.queued) << c.order;
    EXPECT_EQ(p.r.m_nAvailablePointTotal, p.r.m_BlockSet.m_nBlockCount);
    for (const auto& q : c.queued) EXPECT_EQ(p.at(q.first, q.second)->nDoneFlags.load(), 1);
    int ready = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        if (Block* block = p.at(x, y)) {
          const uint8_t flags = block->nDoneFlags.load();
          // Only the predecessors of the order may still be pending.
          const uint8_t successors = c.order == photo::FILL_SCAN_FORWARD ? 0x0C : 0x30;
          EXPECT_EQ(flags & successors, 0) << x << "," << y;
          if (flags == 1) ++ready;
        }
    EXPECT_EQ(ready, int(c.queued.size()));
    EXPECT_EQ(photo::WaitForPSemaphore(p.r.m_pQueueSemaphore, 0), 0);
  }
}

TEST(RefinementQueue, SelectedSeederWithoutARegionIsTheFullOneAndWithOneStartsAtItsEdge) {
  Pass full({{20, 10, 23, 25}, {10, 22, 23, 25}}), selected({{20, 10, 23, 25}, {10, 22, 23, 25}});
  full.r.m_BlockSet.ResetFinishFlag(photo::kBlockAllPending);
  full.r.InitializeAvailablePointQueue(&full.r.m_BlockSet, photo::FILL_SCAN_FORWARD);
  selected.r.m_BlockSet.ResetFinishFlag(0x11);  // whatever the states were
  selected.r.InitializeAvailablePointQueueUnfriendlyPosition(&selected.r.m_BlockSet, photo::FILL_SCAN_FORWARD);
  EXPECT_EQ(selected.Queue(), full.Queue());
  EXPECT_EQ(selected.r.m_nAvailablePointTotal, full.r.m_nAvailablePointTotal);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      if (full.at(x, y)) {
        EXPECT_EQ(selected.at(x, y)->nDoneFlags.load(), full.at(x, y)->nDoneFlags.load());
      }

  // Only columns 22 and right of a rectangular hole take part: the others
  // count as finished, so the region's top-left block is the only start.
  Pass part({{10, 10, 25, 15}});
  for (int y = 0; y < kH; ++y)
    for (int x = 22; x < kW; ++x) part.region[size_t(y * kS + x)] = 255;
  part.r.m_pDilatedSelectedMap = part.region.data();
  part.r.InitializeAvailablePointQueueUnfriendlyPosition(&part.r.m_BlockSet, photo::FILL_SCAN_FORWARD);
  EXPECT_EQ(part.Queue(), (Points{{22, 8}}));
  EXPECT_EQ(part.r.m_nAvailablePointTotal, 6 * 10);
  EXPECT_EQ(part.at(21, 9)->nDoneFlags.load(), 0);
}

TEST(RefinementQueue, BoundarySeederCountsEachListedBlockOnce) {
  Pass p({{8, 8, 11, 11}});
  p.r.InitialMaskBoundaryMap();
  const int listed = int(p.r.m_vBoundaryPoint.size());
  ASSERT_EQ(listed, 48);
  // A point listed twice and a point without a block must not make the
  // pass wait for blocks that never come.
  p.r.m_vBoundaryPoint.push_back(p.r.m_vBoundaryPoint[5]);
  p.r.m_vBoundaryPoint.push_back(FillPoint{1, 1});
  p.r.m_BlockSet.ResetFinishFlag(0);
  for (const FillPoint& q : p.r.m_vBoundaryPoint)
    if (Block* block = p.at(q.x, q.y)) block->nDoneFlags.store(photo::kBlockAllPending);
  p.r.InitializeAvailablePointQueueBoundaryPosition(&p.r.m_BlockSet, photo::FILL_SCAN_FORWARD);
  EXPECT_EQ(p.r.m_nAvailablePointTotal, listed);
  EXPECT_EQ(p.Queue(), (Points{{6, 6}}));
}

TEST(RefinementBuffers, ReleaseFreesTheLevelsAskedForAndTheTables) {
  // Every level holds a buffer; the levels not asked for stay allocated
  // (freed here afterwards: a second release would be a double free).
  for (int levels : {0, 1, 2}) {
    MultiScaleRefinement r;
    std::vector<void*> kept;
    auto table = [levels, &kept](auto**& t) {
      using T = std::remove_pointer_t<std::remove_reference_t<decltype(t)>>;
      t = static_cast<T*>(engutil::AlignedMallocByManager(sizeof(T) * 2));
      for (int i = 0; i < 2; ++i) {
        t[i] = static_cast<T>(engutil::AlignedMallocByManager(64));
        if (i >= levels) kept.push_back(t[i]);
      }
    };
    for (auto& t : r.m_ppLevelImage) table(t);
    table(r.m_ppLevelHoleMask);
    table(r.m_ppLevelFillMask);
    table(r.m_ppLevelExcludedSource);
    table(r.m_ppLevelMVX);
    table(r.m_ppLevelMVY);
    r.m_pLevelFilled = static_cast<uint8_t*>(engutil::AlignedMallocByManager(2));
    r.UninitializeHierarchicalBuffers(levels);
    for (auto* t : r.m_ppLevelImage) EXPECT_EQ(t, nullptr);
    EXPECT_EQ(r.m_ppLevelHoleMask, nullptr);
    EXPECT_EQ(r.m_ppLevelFillMask, nullptr);
    EXPECT_EQ(r.m_ppLevelExcludedSource, nullptr);
    EXPECT_EQ(r.m_ppLevelMVX, nullptr);
    EXPECT_EQ(r.m_ppLevelMVY, nullptr);
    EXPECT_EQ(r.m_pLevelFilled, nullptr);
    EXPECT_EQ(kept.size(), size_t(8 * (2 - levels)));
    for (void* block : kept) engutil::AlignedFreeByManager(block);
  }
}

}  // namespace
