// The priority queue of the pixel update (higher structure first, then the
// smaller boundary rank; only pixels with a block and a non-zero map byte)
// and the visited map of the local searches (constant-time clearing by
// stamps, a full clear once every 65535 searches; a new size that cannot be
// had keeps the old cells).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

#include "FailingAlloc.h"
#include "photo/fill/FillBlockSet.h"
#include "photo/fill/FillPriorityQueue.h"
#include "photo/fill/VisitedHandler.h"

namespace {

using photo::Block;
using photo::BlockSet;
using photo::FillPriorityQueue;
using photo::FillPriorityUnit;
using photo::VisitedHandler;

constexpr int kSide = 20;

// A 20 x 20 level whose blocks cover 5 ... 14 in both directions.
struct Level {
  std::vector<uint8_t> mask = std::vector<uint8_t>(kSide * kSide, 0);
  std::vector<uint8_t> map = std::vector<uint8_t>(kSide * kSide, 0);
  BlockSet set;
  Level() {
    for (int y = 7; y <= 12; ++y)
      for (int x = 7; x <= 12; ++x) mask[y * kSide + x] = 255;
    uint8_t plane = 0;
    uint8_t* const planes[3] = {&plane, &plane, &plane};
    set.CreateBlockSet(planes, kSide, kSide, kSide, mask.data(), kSide);
  }
  ~Level() { set.ReleaseBlockSet(); }
  // Marks (x, y) in the map and gives its block the two keys.
  void Unit(int x, int y, uint8_t structure, uint8_t rank) {
    map[y * kSide + x] = 1;
    Block* b = set.GetBlock(x, y);
    b->nStructure = structure;
    b->nBoundaryRank = rank;
  }
};

TEST(FillPriorityQueue, HigherPriorityFirstThenSmallerOrder) {
  Level level;
  level.Unit(6, 5, 5, 3);
  level.Unit(9, 8, 9, 7);
  level.Unit(13, 14, 9, 2);
  level.map[0] = 1;  // (0, 0) has no block
  FillPriorityQueue queue;
  queue.Initialize(&level.set, level.map.data(), kSide);
  ASSERT_EQ(queue.GetQueueSize(), 3);
  struct Want {
    int x, y, priority, order;
  };
  const Want sorted[] = {{13, 14, 9, 2}, {9, 8, 9, 7}, {6, 5, 5, 3}};
  for (int i = 0; i < 3; ++i) {
    const FillPriorityUnit u = queue.GetPriorityUnit(i);
    EXPECT_EQ(u.x, sorted[i].x) << i;
    EXPECT_EQ(u.y, sorted[i].y) << i;
    EXPECT_EQ(u.nPriority, sorted[i].priority) << i;
    EXPECT_EQ(u.nOrder, sorted[i].order) << i;
  }

  // The first unit lowered to 0 goes behind every higher priority.
  queue.ResetPriority(0, 0);
  queue.SortPriority();
  const int order[] = {7, 3, 2};
  const int priority[] = {9, 5, 0};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(queue.GetPriorityUnit(i).nOrder, order[i]) << i;
    EXPECT_EQ(queue.GetPriorityUnit(i).nPriority, priority[i]) << i;
  }
}

TEST(FillPriorityQueue, EveryMarkedBlockIsQueued) {
  Level level;
  std::fill(level.map.begin(), level.map.end(), uint8_t(255));
  FillPriorityQueue queue;
  queue.Initialize(&level.set, level.map.data(), kSide);
  EXPECT_EQ(queue.GetQueueSize(), level.set.m_nBlockCount);
}

TEST(FillPriorityQueue, AnAllZeroMapGivesAnEmptyQueue) {
  Level level;
  FillPriorityQueue queue;
  queue.Initialize(&level.set, level.map.data(), kSide);
  EXPECT_EQ(queue.GetQueueSize(), 0);
  queue.SortPriority();
  EXPECT_EQ(queue.GetQueueSize(), 0);
}

int VisitedCount(const VisitedHandler& h) {
  int n = 0;
  for (int y = 0; y < h.m_nHeight; ++y)
    for (int x = 0; x < h.m_nWidth; ++x) n += h.IsVisited(x, y);
  return n;
}

TEST(VisitedHandler, MarksLastOneSearch) {
  VisitedHandler h;
  EXPECT_EQ(h.m_nStamp, 0xFFFF);
  h.Initialize(7, 9);
  EXPECT_EQ(VisitedCount(h), 0);
  h.SetVisited(3, 4);
  EXPECT_TRUE(h.IsVisited(3, 4));
  EXPECT_EQ(VisitedCount(h), 1);
  h.Clean();
  EXPECT_EQ(VisitedCount(h), 0);
  // A new size starts with no marks and keeps the stamp.
  h.SetVisited(1, 1);
  const uint16_t stamp = h.m_nStamp;
  h.Initialize(5, 5);
  EXPECT_EQ(h.m_nStamp, stamp);
  EXPECT_EQ(VisitedCount(h), 0);
}

TEST(VisitedHandler, StampsWrapWithEveryCellCleared) {
  VisitedHandler h;
  h.Initialize(7, 9);
  h.SetVisited(3, 4);  // stamp 0xFFFF
  for (int i = 0; i < 65534; ++i) {
    h.Clean();
    if (i % 4096 == 0) h.SetVisited(i % 7, 8);  // marks of earlier searches
  }
  ASSERT_EQ(h.m_nStamp, 1);
  EXPECT_EQ(VisitedCount(h), 0);
  h.SetVisited(5, 5);
  h.Clean();
  EXPECT_EQ(h.m_nStamp, 0xFFFF);
  // Cell (3, 4) held 0xFFFF from the first search: it must not count now.
  EXPECT_FALSE(h.IsVisited(3, 4));
  EXPECT_EQ(VisitedCount(h), 0);
  for (int i = 0; i < 7 * 9; ++i) ASSERT_EQ(h.m_pStamp[i], 0) << i;
}

TEST(VisitedHandler, ANewSizeThatCannotBeHadLeavesTheNewSizeWithNoCells) {
  VisitedHandler h;
  h.Initialize(7, 9);
  h.SetVisited(3, 4);
  failalloc::FailAfter(0);
  EXPECT_THROW(h.Initialize(500, 400), std::bad_alloc);
  EXPECT_TRUE(failalloc::Failed());
  failalloc::FailNone();
  EXPECT_EQ(h.m_nWidth, 500);
  EXPECT_EQ(h.m_nHeight, 400);
  EXPECT_EQ(h.m_pStamp, nullptr);
  // A later size that can be had starts with no marks.
  h.Initialize(7, 9);
  EXPECT_EQ(VisitedCount(h), 0);
}

}  // namespace
