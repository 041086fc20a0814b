// Version 5's block set: the blocks of the hole dilated by 2 in one array,
// the grid over their bounding rectangle, the mask without a hole, carrying
// a set to another level (motion scaled, costs kept, an old position outside
// the old rectangle counting as none), a failed carry or build that keeps
// the set, and the lock-free status and motion changes (also under
// ThreadSanitizer).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "FailingAlloc.h"
#include "photo/fill/FillBlockSet5.h"
#include "engutil/memory/MemoryManager.h"

#if V5_BLOCK_SET_IS_THE_ENGINES
#include <type_traits>

#include "photo/fill/FillBlockSet.h"
static_assert(std::is_same_v<photo::Block, photo::fill5::Block> && std::is_same_v<photo::BlockSet, photo::fill5::BlockSet>,
              "the engine's block set is version 5's");
#endif

namespace {

using photo::fill5::Block;
using photo::fill5::BlockSet;

struct Mask {
  int w, h;
  std::vector<uint8_t> px;
  Mask(int width, int height) : w(width), h(height), px(size_t(width) * size_t(height), 0) {}
  uint8_t& at(int x, int y) { return px[size_t(y) * size_t(w) + size_t(x)]; }
  void Box(int x0, int y0, int x1, int y1, uint8_t value = 255) {  // inclusive
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) at(x, y) = value;
  }
};

// The set only stores the planes; distinct addresses tell them apart.
uint8_t g_planes[2][3];
uint8_t* const kPlanesA[3] = {&g_planes[0][0], &g_planes[0][1], &g_planes[0][2]};
uint8_t* const kPlanesB[3] = {&g_planes[1][0], &g_planes[1][1], &g_planes[1][2]};

std::string Fresh(const Block& b) {
  std::string why;
  if (b.nOffsetX() != 0 || b.nOffsetY() != 0) why += " motion";
  if (b.nDistance() != 0xFFFFFFFFu) why += " distance";
  if (b.nPenalty() != -1) why += " penalty";
  if (b.nVariance != 0) why += " variance";
  if (b.nDoneFlags.load() != 63) why += " status";
  if (b.fWeight != 0.0f) why += " weight";
  if (b.nBoundaryRank != 0) why += " boundary";
  if (b.nStructure != 0) why += " structure";
  return why;
}

// The grid holds block j of the array (raster order inside the rectangle)
// exactly where `has` says a pixel has one, and every block is fresh.
template <typename Has>
void ExpectGrid(const BlockSet& set, Has has) {
  int64_t j = 0;
  const RECT b = set.GetBoundingRect();
  for (int y = int(b.top); y < b.bottom; ++y)
    for (int x = int(b.left); x < b.right; ++x) {
      const Block* block = set.GetBlock(x, y);
      ASSERT_EQ(block != nullptr, has(x, y)) << "(" << x << ", " << y << ")";
      if (!block) continue;
      EXPECT_EQ(block, set.m_pBlocks + j) << "(" << x << ", " << y << ")";
      EXPECT_EQ(Fresh(*block), "") << "(" << x << ", " << y << ")";
      ++j;
    }
  EXPECT_EQ(j, set.m_nBlockCount);
}

TEST(V5BlockSet, OneHolePixelGivesTheBlocksOfItsDilation) {
  struct Case {
    int x, y;
    RECT bound;
    int count;
  } const cases[] = {
      {10, 7, {8, 5, 13, 10}, 25},  // inside: the 5 x 5 square
      {0, 0, {0, 0, 3, 3}, 9},      // corner
      {19, 7, {17, 5, 20, 10}, 15}, // right edge
      {10, 14, {8, 12, 13, 15}, 15},  // bottom edge
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
    Mask mask(20, 15);
    mask.at(c.x, c.y) = 255;
    BlockSet set;
    set.CreateBlockSet(kPlanesA, 20, 15, 48, mask.px.data(), mask.w);
    const RECT b = set.GetBoundingRect();
    EXPECT_EQ(b.left, c.bound.left);
    EXPECT_EQ(b.top, c.bound.top);
    EXPECT_EQ(b.right, c.bound.right);
    EXPECT_EQ(b.bottom, c.bound.bottom);
    EXPECT_EQ(set.m_nBlockCount, c.count);
    EXPECT_EQ(set.m_nGridWidth, b.right - b.left);
    EXPECT_EQ(set.m_nGridHeight, b.bottom - b.top);
    EXPECT_EQ(set.m_nWidth, 20);
    EXPECT_EQ(set.m_nHeight, 15);
    EXPECT_EQ(set.m_nStride, 48);
    EXPECT_EQ(set.m_ppPlane[2], kPlanesA[2]);
    ExpectGrid(set, [](int, int) { return true; });
    EXPECT_EQ(set.GetBlock(int(b.right), int(b.top)), nullptr);
    EXPECT_EQ(set.GetBlock(int(b.left) - 1, int(b.top)), nullptr);
  }
}

TEST(V5BlockSet, OnlyFullMaskValuesCount) {
  // A 255 pixel, and pixels of 1 ... 254 far from it: only the 255 gives blocks.
  Mask mask(40, 12);
  mask.at(5, 5) = 255;
  mask.Box(20, 2, 38, 9, 254);
  mask.at(30, 10) = 1;
  BlockSet set;
  set.CreateBlockSet(kPlanesA, 40, 12, 64, mask.px.data(), mask.w);
  EXPECT_EQ(set.m_nBlockCount, 25);
  EXPECT_EQ(set.GetBoundingRect().right, 8);
  ExpectGrid(set, [](int, int) { return true; });

  // A ring of 255 around an unmarked centre: the dilation closes it.
  Mask ring(30, 30);
  ring.Box(10, 10, 19, 19);
  ring.Box(13, 13, 16, 16, 0);
  set.CreateBlockSet(kPlanesB, 30, 30, 64, ring.px.data(), ring.w);
  EXPECT_EQ(set.m_nBlockCount, 14 * 14);
  ExpectGrid(set, [](int, int) { return true; });

  // Two holes far apart: the rectangle spans both, the gap has no blocks.
  Mask two(30, 10);
  two.at(3, 4) = 255;
  two.at(25, 4) = 255;
  set.CreateBlockSet(kPlanesA, 30, 10, 64, two.px.data(), two.w);
  EXPECT_EQ(set.m_nBlockCount, 50);
  ExpectGrid(set, [](int x, int) { return x <= 5 || x >= 23; });
}

TEST(V5BlockSet, AMaskWithoutHoleGivesAnEmptySet) {
  Mask mask(16, 16);
  mask.Box(0, 0, 15, 15, 200);
  BlockSet set;
  set.CreateBlockSet(kPlanesA, 16, 16, 48, mask.px.data(), mask.w);
  const RECT b = set.GetBoundingRect();
  EXPECT_EQ(set.m_nBlockCount, 0);
  EXPECT_EQ(b.right - b.left, 0);
  EXPECT_EQ(b.bottom - b.top, 0);
  EXPECT_EQ(set.m_ppGrid, nullptr);
  EXPECT_EQ(set.m_pBlocks, nullptr);
  for (int y = -1; y <= 16; ++y)
    for (int x = -1; x <= 16; ++x) ASSERT_EQ(set.GetBlock(x, y), nullptr);
  set.ResetFinishFlag(0);

  // Carried to a level with a hole, its blocks start at their initial values.
  Mask fine(32, 32);
  fine.at(20, 20) = 255;
  set.PropagateBlockSet(kPlanesB, 32, 32, 64, fine.px.data(), fine.w);
  EXPECT_EQ(set.m_nBlockCount, 25);
  ExpectGrid(set, [](int, int) { return true; });
}

TEST(V5BlockSet, ResetFinishFlagReachesEveryBlock) {
  Mask mask(64, 64);
  mask.Box(3, 3, 60, 60);
  BlockSet set;
  set.CreateBlockSet(kPlanesA, 64, 64, 96, mask.px.data(), mask.w);
  set.ResetFinishFlag(5);
  int wrong = 0;
  for (int k = 0; k < set.m_nBlockCount; ++k) wrong += set.m_pBlocks[k].nDoneFlags.load() != 5;
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(set.m_nBlockCount, 62 * 62);
}

// A 100 x 100 level with a hole at 40 ... 59, each block's motion and costs
// telling its position, its other fields changed too.
void MakeCoarse(BlockSet& set) {
  Mask mask(100, 100);
  mask.Box(40, 40, 59, 59);
  set.CreateBlockSet(kPlanesA, 100, 100, 112, mask.px.data(), mask.w);
  const RECT b = set.GetBoundingRect();
  for (int y = int(b.top); y < b.bottom; ++y)
    for (int x = int(b.left); x < b.right; ++x) {
      Block* block = set.GetBlock(x, y);
      if (!block) {
        ADD_FAILURE() << "no block at " << x << ", " << y;
        continue;
      }
      block->SetOffset(int16_t(x - 50), int16_t(-y));
      block->SetDistance(uint32_t(1000 * y + x));
      block->SetPenalty(-(1000 * x + y));
      block->nVariance = x * y;
      block->nDoneFlags = 0;
      block->fWeight = 0.5f;
      block->nBoundaryRank = 7;
      block->nStructure = 9;
    }
}

TEST(V5BlockSet, CarryingToTwiceTheSizeDoublesMotionAndKeepsCosts) {
  BlockSet set;
  MakeCoarse(set);
  Mask fine(200, 200);
  fine.Box(80, 80, 119, 119);
  fine.Box(180, 180, 185, 185);  // maps to 90 ... 92 of the coarse level: outside its rectangle
  set.PropagateBlockSet(kPlanesB, 200, 200, 208, fine.px.data(), fine.w);
  EXPECT_EQ(set.m_nWidth, 200);
  EXPECT_EQ(set.m_nHeight, 200);
  EXPECT_EQ(set.m_nStride, 208);
  EXPECT_EQ(set.m_ppPlane[1], kPlanesB[1]);
  EXPECT_EQ(set.m_nBlockCount, 44 * 44 + 10 * 10);
  for (int y = 78; y < 122; y += 2)
    for (int x = 78; x < 122; x += 2) {
      SCOPED_TRACE(testing::Message() << x << ", " << y);
      const Block* block = set.GetBlock(x, y);
      ASSERT_NE(block, nullptr);
      const int ox = x / 2, oy = y / 2;
      EXPECT_EQ(block->nOffsetX(), 2 * (ox - 50));
      EXPECT_EQ(block->nOffsetY(), -2 * oy);
      EXPECT_EQ(block->nDistance(), uint32_t(1000 * oy + ox));
      EXPECT_EQ(block->nPenalty(), -(1000 * ox + oy));
      EXPECT_EQ(block->nVariance, ox * oy);
      EXPECT_EQ(block->nDoneFlags.load(), 63);
      EXPECT_EQ(block->fWeight, 0.0f);
      EXPECT_EQ(block->nBoundaryRank, 0);
      EXPECT_EQ(block->nStructure, 0);
    }
  for (int y = 178; y <= 187; ++y)
    for (int x = 178; x <= 187; ++x) ASSERT_EQ(Fresh(*set.GetBlock(x, y)), "") << x << ", " << y;

  // Back to half the size: the motion halves.
  Mask coarse(100, 100);
  coarse.Box(40, 40, 59, 59);
  set.PropagateBlockSet(kPlanesA, 100, 100, 112, coarse.px.data(), coarse.w);
  EXPECT_EQ(set.GetBlock(45, 41)->nOffsetX(), 45 - 50);
  EXPECT_EQ(set.GetBlock(45, 41)->nOffsetY(), -41);
  EXPECT_EQ(set.GetBlock(45, 41)->nDistance(), uint32_t(1000 * 41 + 45));
}

TEST(V5BlockSet, CarryingToTheSameSizeChangesOnlyPlanesAndStride) {
  BlockSet set;
  MakeCoarse(set);
  Block** grid = set.m_ppGrid;
  Block* blocks = set.m_pBlocks;
  const RECT before = set.GetBoundingRect();
  Mask other(100, 100);  // not read
  other.Box(0, 0, 10, 10);
  set.PropagateBlockSet(kPlanesB, 100, 100, 128, other.px.data(), other.w);
  EXPECT_EQ(set.m_ppGrid, grid);
  EXPECT_EQ(set.m_pBlocks, blocks);
  EXPECT_EQ(set.m_nStride, 128);
  EXPECT_EQ(set.m_ppPlane[0], kPlanesB[0]);
  EXPECT_EQ(set.GetBoundingRect().left, before.left);
  EXPECT_EQ(set.m_nBlockCount, 24 * 24);
  const Block* block = set.GetBlock(45, 41);
  EXPECT_EQ(block->nOffsetX(), -5);
  EXPECT_EQ(block->nDoneFlags.load(), 0);
  EXPECT_EQ(block->nStructure, 9);
}

TEST(V5BlockSet, AFailedBuildKeepsTheSet) {
  BlockSet set;
  MakeCoarse(set);
  Mask fine(200, 200);
  fine.Box(80, 80, 119, 119);
  int failures = 0;
  for (int failAt = 0; failAt < 100; ++failAt) {
    SCOPED_TRACE(failAt);
    Block** grid = set.m_ppGrid;
    engutil::g_memory_manager.FreeUnused();
    failalloc::FailAfter(failAt);
    bool threw = false;
    try {
      if (failAt % 2)
        set.PropagateBlockSet(kPlanesB, 200, 200, 208, fine.px.data(), fine.w);
      else
        set.CreateBlockSet(kPlanesB, 200, 200, 208, fine.px.data(), fine.w);
    } catch (const std::bad_alloc&) {
      threw = true;
    }
    const bool failed = failalloc::Failed();
    failalloc::FailNone();
    ASSERT_EQ(threw, failed);
    if (!failed) break;
    ++failures;
    EXPECT_EQ(set.m_ppGrid, grid);
    EXPECT_EQ(set.m_nWidth, 100);
    EXPECT_EQ(set.m_nStride, 112);
    EXPECT_EQ(set.m_nBlockCount, 24 * 24);
    EXPECT_EQ(set.GetBlock(45, 41)->nOffsetY(), -41);
  }
  EXPECT_GE(failures, 2);  // mask copy, grid, array
  EXPECT_EQ(set.m_nWidth, 200);
}

TEST(V5BlockSet, ReleaseEmptiesTheSet) {
  BlockSet set;
  MakeCoarse(set);
  set.ReleaseBlockSet();
  EXPECT_EQ(set.m_nWidth, 0);
  EXPECT_EQ(set.m_nHeight, 0);
  EXPECT_EQ(set.m_nStride, 0);
  EXPECT_EQ(set.m_nBlockCount, 0);
  EXPECT_EQ(set.GetBlock(45, 45), nullptr);
  set.ReleaseBlockSet();  // twice is harmless
}

TEST(V5BlockSet, StatusChanges) {
  namespace f = photo::fill5;
  struct Case {
    const char* name;
    uint8_t before;
    void (*change)(Block*);
    uint8_t after;
  } const cases[] = {
      {"right", 63, f::SetRightDone, 59},        {"bottom", 63, f::SetBottomDone, 55},
      {"left", 63, f::SetLeftDone, 47},          {"up", 63, f::SetUpDone, 31},
      {"right twice", 59, f::SetRightDone, 59},  {"finished", 63, f::SetFinished, 0},
  };
  for (const Case& c : cases) {
    Block b;
    b.Reset();
    b.nDoneFlags = c.before;
    c.change(&b);
    EXPECT_EQ(b.nDoneFlags.load(), c.after) << c.name;
  }
  struct Queue {
    uint8_t before;
    bool queued;
    uint8_t after;
    bool finished;
  } const queues[] = {{3, true, 1, false},  {7, false, 7, false},   {1, false, 1, false},
                      {0, false, 0, true},  {63, false, 63, false}, {2, false, 2, false}};
  for (const Queue& q : queues) {
    Block b;
    b.Reset();
    b.nDoneFlags = q.before;
    EXPECT_EQ(f::IsFinished(&b), q.finished) << int(q.before);
    EXPECT_EQ(f::IsReadyAndSetInQueue(&b), q.queued) << int(q.before);
    EXPECT_EQ(b.nDoneFlags.load(), q.after) << int(q.before);
  }
}

// Two threads each see a different neighbour of one block finish and then
// both try to queue it: exactly one of them queues it.
TEST(V5BlockSet, ExactlyOneThreadQueuesABlockThatBecameReady) {
  constexpr int kRounds = 5000;
  Block block;
  block.Reset();
  std::atomic<int> arrived{0};
  std::atomic<int> generation{0};
  const auto meet = [&] {
    const int g = generation.load();
    if (arrived.fetch_add(1) == 1) {
      arrived = 0;
      generation.fetch_add(1);
    } else {
      while (generation.load() == g) std::this_thread::yield();
    }
  };
  std::vector<std::atomic<bool>> won0(kRounds), won1(kRounds);
  const auto run = [&](int id) {
    for (int r = 0; r < kRounds; ++r) {
      if (id == 0) block.nDoneFlags = 0x0F;  // right and lower neighbours pending
      meet();
      if (id == 0)
        photo::fill5::SetRightDone(&block);
      else
        photo::fill5::SetBottomDone(&block);
      (id == 0 ? won0 : won1)[r] = photo::fill5::IsReadyAndSetInQueue(&block);
      meet();
    }
  };
  std::thread other(run, 1);
  run(0);
  other.join();
  int bad = 0;
  for (int r = 0; r < kRounds; ++r) bad += int(won0[r]) + int(won1[r]) != 1;
  EXPECT_EQ(bad, 0);
}

// A reader racing a writer that switches between two motions sees one of
// them whole, never one component of each.
TEST(V5BlockSet, TheMotionPairIsReadWhole) {
  Block block;
  block.Reset();
  block.SetOffset(-3, 7);
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 0; i < 200000 && !stop.load(std::memory_order_relaxed); ++i)
      i % 2 ? block.SetOffset(-3, 7) : block.SetOffset(1200, -900);
  });
  int torn = 0;
  for (int i = 0; i < 200000; ++i) {
    const photo::FillPoint p = block.GetOffset();
    torn += !((p.x == -3 && p.y == 7) || (p.x == 1200 && p.y == -900));
  }
  stop = true;
  writer.join();
  EXPECT_EQ(torn, 0);
}

}  // namespace
