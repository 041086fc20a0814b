// The block set: the blocks of the hole dilated by 2 and their bounding box,
// chunks of 1024 records all at their creation values, carrying a set to a
// finer level (offsets scaled, costs kept), a failed carry that keeps the
// old set, and the lock-free flag changes (the queueing race also under
// ThreadSanitizer).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "FailingAlloc.h"
#include "photo/fill/FillBlockSet.h"
#include "engutil/memory/MemoryManager.h"

namespace {

using photo::Block;
using photo::BlockSet;

// One byte per pixel with no row padding, so the tests pass w as the mask's stride. Neither at nor
// Box checks bounds: coordinates must lie inside the mask.
struct Mask {
  int w, h;
  std::vector<uint8_t> px;
  Mask(int width, int height) : w(width), h(height), px(size_t(width) * size_t(height), 0) {}
  uint8_t& at(int x, int y) { return px[size_t(y) * size_t(w) + size_t(x)]; }
  void Box(int x0, int y0, int x1, int y1) {  // inclusive
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) at(x, y) = 255;
  }
};

// Planes are only stored by the set; distinct fake addresses do.
uint8_t g_planes[2][3];
uint8_t* const kPlanesA[3] = {&g_planes[0][0], &g_planes[0][1], &g_planes[0][2]};
uint8_t* const kPlanesB[3] = {&g_planes[1][0], &g_planes[1][1], &g_planes[1][2]};

// Releases the set however the test ends.
struct Set : BlockSet {
  // Runs when a failed ASSERT leaves the test body early, and also after a test that has already
  // released the set, so a second release must be harmless.
  ~Set() { ReleaseBlockSet(); }
};

// Names the fields that differ from a new record; an empty string means none do. Comparing it with
// "" therefore prints the culprits when a check fails.
std::string Fresh(const Block& b) {
  std::string why;
  if (b.nOffsetX() != 0 || b.nOffsetY() != 0) why += " offset";
  if (b.nDistance() != 0xFFFFFFFFu) why += " distance";
  if (b.nPenalty() != 0xFFFFFFFFu) why += " penalty";
  if (b.nVariance != 0) why += " variance";
  if (b.nDoneFlags.load() != 0x3F) why += " flags";
  if (b.fWeight != 0.0f) why += " weight";
  if (b.nBoundaryRank != 0 || b.nStructure != 0) why += " rank/structure";
  if (b.pReference != nullptr) why += " reference";
  return why;
}

// Every record of every chunk at its creation values.
void ExpectAllRecordsFresh(const BlockSet& set) {
  // Walks whole chunks, not just the m_nBlockCount records in use: 1025 blocks in two chunks mean
  // 2048 records checked. A failed ASSERT ends only this helper, not the calling test.
  for (int c = 0; c < set.m_nChunkCount; ++c)
    for (int k = 0; k < BlockSet::kBlockChunkSize; ++k)
      ASSERT_EQ(Fresh(set.m_ppChunk[c][k]), "") << "chunk " << c << " record " << k;
}

// The grid holds block j (raster order inside the box) exactly where the
// expected predicate says a pixel has one.
template <typename Has>
void ExpectGrid(const BlockSet& set, Has has) {
  // Counts the blocks met so far, which is also the expected record number: block 1024 must be
  // record 0 of chunk 1.
  int j = 0;
  const RECT b = set.GetBoundingRect();
  for (int y = int(b.top); y < b.bottom; ++y)
    for (int x = int(b.left); x < b.right; ++x) {
      const Block* block = set.GetBlock(x, y);
      ASSERT_EQ(block != nullptr, has(x, y)) << "(" << x << ", " << y << ")";
      if (!block) continue;
      EXPECT_EQ(block, &set.m_ppChunk[j / 1024][j % 1024]) << "(" << x << ", " << y << ")";
      ++j;
    }
  // A block lying outside the bounding box would not be met by the scan and shows up here as a
  // difference.
  EXPECT_EQ(j, set.m_nBlockCount);
}

TEST(FillBlockSet, SinglePixelGivesItsDilationByTwo) {
  struct Case {
    int x, y;
    // Right and bottom are exclusive. Pixel (6, 4) reaches columns 4 to 8 and rows 2 to 6, hence
    // {4, 2, 9, 7}; for (11, 8) the right edge 14 is clipped to 12 and the bottom 11 to 9.
    RECT bound;
  };
  // A 12 x 9 level; the box is clipped at the level's edges.
  const Case cases[] = {{6, 4, {4, 2, 9, 7}}, {1, 1, {0, 0, 4, 4}}, {11, 8, {9, 6, 12, 9}}, {0, 5, {0, 3, 3, 8}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y));
    Mask m(12, 9);
    m.at(c.x, c.y) = 255;
    Set set;
    // The plane stride (32) differs from the mask stride (12), so mixing up the two would show.
    set.CreateBlockSet(kPlanesA, 12, 9, 32, m.px.data(), m.w);
    const RECT b = set.GetBoundingRect();
    EXPECT_EQ(b.left, c.bound.left);
    EXPECT_EQ(b.top, c.bound.top);
    EXPECT_EQ(b.right, c.bound.right);
    EXPECT_EQ(b.bottom, c.bound.bottom);
    // The dilation of one pixel is a full rectangle, so every position of the box has a block: 25
    // for (6, 4), but 16 for (1, 1) after clipping.
    EXPECT_EQ(set.m_nBlockCount, (c.bound.right - c.bound.left) * (c.bound.bottom - c.bound.top));
    EXPECT_EQ(set.m_nChunkCount, 1);
    EXPECT_EQ(set.m_nStride, 32);
    EXPECT_EQ(set.m_ppPlane[1], kPlanesA[1]);
    ExpectAllRecordsFresh(set);
    ExpectGrid(set, [&](int x, int y) { return std::abs(x - c.x) <= 2 && std::abs(y - c.y) <= 2; });
    // Where the box touches the level's edge these positions lie outside the level itself, x = -1
    // or x = 12, and the answer must still be null.
    EXPECT_EQ(set.GetBlock(int(b.left) - 1, int(b.top)), nullptr);
    EXPECT_EQ(set.GetBlock(int(b.right), int(b.top)), nullptr);
  }
}

TEST(FillBlockSet, PixelsPastAChunkTakeASecondOneWhollyInitialised) {
  // A 21 x 37 box dilated by 2 inside the level: 25 x 41 = 1025 blocks.
  Mask m(64, 64);
  m.Box(10, 10, 30, 46);
  Set set;
  set.CreateBlockSet(kPlanesA, 64, 64, 64, m.px.data(), m.w);
  EXPECT_EQ(set.m_nBlockCount, 1025);
  EXPECT_EQ(set.m_nChunkCount, 2);
  ExpectAllRecordsFresh(set);
  ExpectGrid(set, [](int x, int y) { return x >= 8 && x <= 32 && y >= 8 && y <= 48; });
  // The last block in raster order is number 1024, the only one in use in the second chunk.
  EXPECT_EQ(set.GetBlock(32, 48), &set.m_ppChunk[1][0]);

  set.ReleaseBlockSet();
  EXPECT_EQ(set.m_ppGrid, nullptr);
  EXPECT_EQ(set.m_ppChunk, nullptr);
  EXPECT_EQ(set.m_ppPlane[0], nullptr);
  EXPECT_EQ(set.m_nBlockCount + set.m_nChunkCount + set.m_nWidth + set.m_nHeight + set.m_nStride, 0);
}

TEST(FillBlockSet, ResetFinishFlagReachesEveryRecord) {
  Mask m(64, 64);
  m.Box(10, 10, 30, 46);
  Set set;
  set.CreateBlockSet(kPlanesA, 64, 64, 64, m.px.data(), m.w);
  // Zero comes first because records are created at 0x3F: starting with that value would pass even
  // if nothing were written.
  for (const uint8_t value : {uint8_t(0), uint8_t(0x3F)}) {
    set.ResetFinishFlag(value);
    for (int c = 0; c < set.m_nChunkCount; ++c)
      for (int k = 0; k < 1024; ++k) ASSERT_EQ(set.m_ppChunk[c][k].nDoneFlags.load(), value);
  }
}

TEST(FillBlockSet, AMaskWithoutHoleGivesNoBlocks) {
  Mask m(16, 16);
  m.at(3, 3) = 254;  // only 255 counts
  Set set;
  set.CreateBlockSet(kPlanesA, 16, 16, 16, m.px.data(), m.w);
  EXPECT_EQ(set.m_nBlockCount, 0);
  EXPECT_EQ(set.m_nChunkCount, 0);
  EXPECT_EQ(set.GetBlock(3, 3), nullptr);
}

// A 100 x 100 level with every block at offset (3, -5) and some costs.
void MakeCoarse(Set& set) {
  Mask coarse(100, 100);
  coarse.Box(40, 40, 59, 59);
  set.CreateBlockSet(kPlanesA, 100, 100, 112, coarse.px.data(), coarse.w);
  const RECT b = set.GetBoundingRect();
  for (int y = int(b.top); y < b.bottom; ++y)
    for (int x = int(b.left); x < b.right; ++x)
      if (Block* block = set.GetBlock(x, y)) {
        block->SetOffset(3, -5);
        // The distance encodes the column, so after a carry it tells which old block a new one was
        // taken from.
        block->SetDistance(1000 + uint32_t(x));
        block->SetPenalty(7);
        block->nVariance = 33;
        block->fWeight = 2.0f;
        block->nStructure = 9;
        block->nBoundaryRank = 4;
        // This and the other fields get values unlike those of a new record, so a carry shows
        // which fields it keeps and which it resets.
        block->nDoneFlags = 0;
      }
}

TEST(FillBlockSet, CarryingToTwiceTheSizeDoublesOffsetsAndKeepsCosts) {
  Set set;
  MakeCoarse(set);
  Mask fine(200, 200);
  fine.Box(80, 80, 119, 119);
  fine.at(10, 10) = 255;  // lands on (5, 5) of the coarse level, where no block is
  set.PropagateBlockSet(kPlanesB, 200, 200, 208, fine.px.data(), fine.w);
  EXPECT_EQ(set.m_nWidth, 200);
  EXPECT_EQ(set.m_nStride, 208);
  EXPECT_EQ(set.m_ppPlane[2], kPlanesB[2]);
  // The large hole dilates to 78..121 both ways, 44 x 44 blocks; the lone pixel adds its own 5 x
  // 5.
  EXPECT_EQ(set.m_nBlockCount, 44 * 44 + 25);
  const RECT b = set.GetBoundingRect();
  EXPECT_EQ(b.left, 8);
  EXPECT_EQ(b.bottom, 122);
  for (int y = 78; y < 122; ++y)
    for (int x = 78; x < 122; ++x) {
      const Block* block = set.GetBlock(x, y);
      ASSERT_NE(block, nullptr);
      SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y));
      EXPECT_EQ(block->nOffsetX(), 6);
      EXPECT_EQ(block->nOffsetY(), -10);
      // The old column nearest x / 2, halves to even.
      const int oldX = std::min(int(std::nearbyint(float(x) * 0.5f)), 99);
      // Column 79 gives 39.5 and takes old column 40; column 81 gives 40.5 and takes 40 as well.
      // The results stay within 39..60, where the coarse level has blocks.
      EXPECT_EQ(block->nDistance(), 1000u + uint32_t(oldX));
      EXPECT_EQ(block->nPenalty(), 7u);
      EXPECT_EQ(block->nVariance, 33);
      EXPECT_EQ(block->fWeight, 0.0f);
      EXPECT_EQ(block->nStructure, 0);
      EXPECT_EQ(block->nBoundaryRank, 0);
      EXPECT_EQ(block->nDoneFlags.load(), 0x3F);
    }
  EXPECT_EQ(Fresh(*set.GetBlock(10, 10)), "");
  EXPECT_EQ(Fresh(*set.GetBlock(8, 12)), "");
}

TEST(FillBlockSet, CarryingToTheSameSizeChangesOnlyPlanesAndStride) {
  Set set;
  MakeCoarse(set);
  Block** grid = set.m_ppGrid;
  const RECT before = set.GetBoundingRect();
  Mask other(100, 100);
  // A hole elsewhere: were the mask used at equal size, the block at (50, 50) would be gone.
  other.Box(0, 0, 10, 10);
  set.PropagateBlockSet(kPlanesB, 100, 100, 128, other.px.data(), other.w);
  EXPECT_EQ(set.m_ppGrid, grid);
  EXPECT_EQ(set.m_nStride, 128);
  EXPECT_EQ(set.m_ppPlane[0], kPlanesB[0]);
  EXPECT_EQ(set.GetBoundingRect().left, before.left);
  EXPECT_EQ(set.GetBlock(50, 50)->nOffsetX(), 3);
  EXPECT_EQ(set.GetBlock(50, 50)->nDistance(), 1050u);
}

TEST(FillBlockSet, AFailedCarryKeepsTheOldSet) {
  Set set;
  MakeCoarse(set);
  Mask fine(200, 200);
  fine.Box(80, 80, 119, 119);
  int failures = 0;
  // Each round lets one more allocation through before the refusal, so every allocation of the
  // carry fails once. The first round without a refusal completes the carry and ends the loop; 100
  // only bounds it.
  for (int failAt = 0; failAt < 100; ++failAt) {
    SCOPED_TRACE(failAt);
    Block** grid = set.m_ppGrid;
    engutil::g_memory_manager.FreeUnused();
    failalloc::FailAfter(failAt);
    bool threw = false;
    try {
      set.PropagateBlockSet(kPlanesB, 200, 200, 208, fine.px.data(), fine.w);
    } catch (const std::bad_alloc&) {
      threw = true;
    }
    const bool failed = failalloc::Failed();
    // Disarmed before the checks, whose own allocations must not be refused.
    failalloc::FailNone();
    // Holds both ways: a refused allocation must surface as bad_alloc, and nothing may throw
    // without one.
    ASSERT_EQ(threw, failed);
    if (!failed) break;
    ++failures;
    EXPECT_EQ(set.m_ppGrid, grid);
    EXPECT_EQ(set.m_nWidth, 100);
    EXPECT_EQ(set.m_nStride, 112);
    EXPECT_EQ(set.m_ppPlane[0], kPlanesA[0]);
    EXPECT_EQ(set.GetBlock(50, 50)->nOffsetY(), -5);
  }
  EXPECT_GT(failures, 2);  // mask copy, grid, chunk table, chunks
  EXPECT_EQ(set.m_nWidth, 200);
  EXPECT_EQ(set.GetBlock(100, 100)->nOffsetX(), 6);
}

TEST(FillBlockSet, FlagChanges) {
  struct Case {
    const char* name;
    uint8_t before;
    void (*change)(Block*);
    uint8_t after;
  };
  // Each neighbour setter clears one bit: 0x04 right, 0x08 bottom, 0x10 left, 0x20 up. "right
  // twice" starts with its bit already clear and must leave the flags alone, which a subtraction
  // or toggle would not.
  const Case cases[] = {
      {"right", 0x3F, photo::SetRightDone, 0x3B},  {"bottom", 0x3F, photo::SetBottomDone, 0x37},
      {"left", 0x3F, photo::SetLeftDone, 0x2F},    {"up", 0x3F, photo::SetUpDone, 0x1F},
      {"right twice", 0x3B, photo::SetRightDone, 0x3B}, {"finished", 0x3F, photo::SetFinished, 0},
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
  };
  // Only exactly 0x03 can be queued, and queueing clears 0x02. With 0x07 a neighbour is still
  // pending, and 0x01 is what an earlier queueing leaves behind.
  const Queue queues[] = {{0x03, true, 0x01, false}, {0x07, false, 0x07, false}, {0x01, false, 0x01, false},
                          {0x00, false, 0x00, true},  {0x3F, false, 0x3F, false}, {0x02, false, 0x02, false}};
  for (const Queue& q : queues) {
    Block b;
    b.Reset();
    b.nDoneFlags = q.before;
    // Asked before the queueing attempt, which may change the flags.
    EXPECT_EQ(photo::IsFinished(&b), q.finished) << int(q.before);
    EXPECT_EQ(photo::IsReadyAndSetInQueue(&b), q.queued) << int(q.before);
    EXPECT_EQ(b.nDoneFlags.load(), q.after) << int(q.before);
  }
}

// Two threads each see a different neighbour of one block finish (the right
// and the lower one) and then both try to queue it: exactly one of them
// queues it, whatever the interleaving.
TEST(FillBlockSet, ExactlyOneThreadQueuesABlockThatBecameReady) {
  constexpr int kRounds = 10000;
  Block block;
  block.Reset();
  std::atomic<int> arrived{0};
  std::atomic<int> generation{0};
  // Both threads pass only once both arrived.
  const auto meet = [&] {
    // Must be read before arriving. Read afterwards, it could already be the advanced value, and
    // this thread would wait for a step that has passed.
    const int g = generation.load();
    if (arrived.fetch_add(1) == 1) {
      // Cleared before the generation moves on: a released thread may arrive at the next meeting
      // at once, and a later clear would wipe out that arrival and hang both.
      arrived = 0;
      generation.fetch_add(1);
    } else {
      while (generation.load() == g) std::this_thread::yield();
    }
  };
  std::atomic<bool> won[2][kRounds] = {};
  const auto run = [&](int id) {
    for (int r = 0; r < kRounds; ++r) {
      // Only one thread rearms the block, between the meeting that ends a round and the one that
      // starts the next, so the other is not touching the flags then.
      if (id == 0) block.nDoneFlags = 0x0F;  // right and lower neighbours pending
      meet();
      if (id == 0)
        photo::SetRightDone(&block);
      else
        photo::SetBottomDone(&block);
      // The flags go from 0x0F through 0x0B or 0x07 to 0x03. A thread that still sees the other's
      // bit gets false; of two that see 0x03, one turns it into 0x01 and the other must fail.
      won[id][r] = photo::IsReadyAndSetInQueue(&block);
      meet();
    }
  };
  std::thread other(run, 1);
  run(0);
  other.join();
  int bad = 0;
  // A sum of 0 means the block was never queued, 2 that it was queued twice.
  for (int r = 0; r < kRounds; ++r)
    if (int(won[0][r]) + int(won[1][r]) != 1) ++bad;
  EXPECT_EQ(bad, 0);
  EXPECT_EQ(block.nDoneFlags.load(), 0x01);
}

}  // namespace
