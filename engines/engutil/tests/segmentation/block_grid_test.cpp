/*
 * Checks how MaxFlowMultiThreadProcessor divides a grid into 4 x 4 blocks with 24 boundaries
 * between neighbours, and how its worker threads start. The grid tests run Initialize with no
 * nodes and read the block, boundary and set-parent tables directly. A second Initialize must put
 * back whatever a solve changed. The last test starts the workers on a small idle graph and reads
 * the shared block counter afterwards.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engutil/segmentation/MaxFlowMultiThreadProcessor.h"
#include "engutil/segmentation/TickClock.h"
#include "engutil/host/CpuCount.h"
#include "engutil/memory/MemoryManager.h"
#include "engutil/threads/ThreadTool.h"

namespace {

using engutil::BlockBoundary;
using engutil::BlockInfo;
using engutil::MaxFlowMultiThreadProcessor;

TEST(MaxFlowBlockGrid, BlocksOfAWidthOf17) {
  MaxFlowMultiThreadProcessor driver;
  driver.m_nRemainTime = 5;
  driver.Initialize(nullptr, 17, 17);
  EXPECT_EQ(driver.m_nWidth, 17);
  EXPECT_EQ(driver.m_nStride, 17);
  EXPECT_EQ(driver.m_nRemainTime, 2147483647);
  // The block size is a quarter of the side rounded up: 17 / 4 gives 5, so the last column and row
  // keep only 17 - 15 = 2 pixels.
  EXPECT_EQ(driver.m_nBlockWidth, 5);
  EXPECT_EQ(driver.m_nBlockHeight, 5);
  EXPECT_EQ(driver.m_nBlockCount, 16);
  // Four rows of 3 vertical boundaries and 3 rows of 4 horizontal ones make 24.
  EXPECT_EQ(driver.m_nBoundaryCount, 24);
  const int starts[4] = {0, 5, 10, 15}, ends[4] = {5, 10, 15, 17};
  for (int b = 0; b < 16; ++b) {
    const BlockInfo& block = driver.m_pBlocks[b];
    const int c = b % 4, r = b / 4;
    EXPECT_EQ(block.nX0, starts[c]) << b;
    EXPECT_EQ(block.nX1, ends[c]) << b;
    EXPECT_EQ(block.nY0, starts[r]) << b;
    EXPECT_EQ(block.nY1, ends[r]) << b;
    EXPECT_FALSE(block.bBusy);
    EXPECT_EQ(block.nTimestamp, 0);
  }
}

struct BoundaryCase {
  int index;
  int a, b;
  int x0, y0, x1, y1;
  bool vertical;
};

TEST(MaxFlowBlockGrid, BoundariesAndGroupsOfA20By20Grid) {
  // Vertical boundaries come first, numbered row * 3 + column, then horizontal ones from 12 + row
  // * 4 + column: 23 = 12 + 2 * 4 + 3 lies between blocks 11 and 15. A boundary has no thickness,
  // so a vertical one has x0 == x1 and a horizontal one y0 == y1.
  const BoundaryCase cases[] = {
      {0, 0, 1, 5, 0, 5, 5, true},        {2, 2, 3, 15, 0, 15, 5, true},       {3, 4, 5, 5, 5, 5, 10, true},
      {11, 14, 15, 15, 15, 15, 20, true}, {12, 0, 4, 0, 5, 5, 5, false},       {15, 3, 7, 15, 5, 20, 5, false},
      {16, 4, 8, 0, 10, 5, 10, false},    {23, 11, 15, 15, 15, 20, 15, false},
  };
  MaxFlowMultiThreadProcessor driver;
  driver.Initialize(nullptr, 20, 20);
  for (const BoundaryCase& c : cases) {
    SCOPED_TRACE("boundary " + std::to_string(c.index));
    const BlockBoundary& boundary = driver.m_pBoundaries[c.index];
    EXPECT_EQ(boundary.nBlockA, c.a);
    EXPECT_EQ(boundary.nBlockB, c.b);
    EXPECT_EQ(boundary.nX0, c.x0);
    EXPECT_EQ(boundary.nY0, c.y0);
    EXPECT_EQ(boundary.nX1, c.x1);
    EXPECT_EQ(boundary.nY1, c.y1);
    EXPECT_EQ(boundary.bVertical, c.vertical);
  }
  for (int i = 0; i < 24; ++i) {
    EXPECT_EQ(driver.m_pBoundaries[i].bVertical, i < 12) << i;
    EXPECT_TRUE(driver.m_pBoundaries[i].activeNodes.IsEmpty()) << i;
  }
  for (int b = 0; b < 16; ++b) EXPECT_EQ(driver.m_pSetParent[b], -1) << b;
}

TEST(MaxFlowBlockGrid, InitializeReplacesTheTablesAndReleasesTheQueues) {
  MaxFlowMultiThreadProcessor driver;
  driver.Initialize(nullptr, 20, 20);
  // Spare blocks are subtracted because a released queue block may stay with the manager; only
  // blocks in use show whether the queue gave its block back.
  const size_t inUse = engutil::g_memory_manager.GetBlockCount() - engutil::g_memory_manager.GetSpareCount();
  driver.m_pBoundaries[5].activeNodes.Push(7);
  driver.m_pSetParent[3] = 0;
  driver.m_pBlocks[3].bBusy = true;
  EXPECT_EQ(engutil::g_memory_manager.GetBlockCount() - engutil::g_memory_manager.GetSpareCount(), inUse + 1);
  driver.Initialize(nullptr, 40, 24);
  EXPECT_EQ(engutil::g_memory_manager.GetBlockCount() - engutil::g_memory_manager.GetSpareCount(), inUse);
  EXPECT_TRUE(driver.m_pBoundaries[5].activeNodes.IsEmpty());
  EXPECT_EQ(driver.m_pSetParent[3], -1);
  EXPECT_FALSE(driver.m_pBlocks[3].bBusy);
  EXPECT_EQ(driver.m_nBlockWidth, 10);
  EXPECT_EQ(driver.m_nBlockHeight, 6);
  EXPECT_EQ(driver.m_pBlocks[15].nX1, 40);
  EXPECT_EQ(driver.m_pBlocks[15].nY1, 24);
}

TEST(MaxFlowBlockGrid, WorkersAreMadeOnce) {
  MaxFlowMultiThreadProcessor driver;
  const int count = engutil::g_cpu_count.GetSuggestedThreadNumber();
  ASSERT_EQ(driver.m_nThreadCount, count);
  engutil::PThreadControlShell* shells = driver.m_workers.Shells();
  driver.InitialThread();
  EXPECT_EQ(driver.m_nThreadCount, count);
  EXPECT_EQ(driver.m_workers.Shells(), shells);
  for (int i = 0; i < count; ++i) {
    EXPECT_EQ(driver.m_workers[i].nIndex, i);
    EXPECT_EQ(driver.m_workers[i].pProcessor, &driver);
    EXPECT_EQ(shells[i].pParam, &driver.m_workers[i]);
  }
  // Every worker answers a start (of phase 0 on a graph with no terminal
  // capacity).
  std::vector<engutil::Node> nodes(20 * 20);
  for (engutil::Node& node : nodes) node = engutil::Node{-3, -3, {}, {-4, -4, -4, -4, -4, -4, -4, -4}, 0, 0, 1, 0, false, false};
  driver.Initialize(nodes.data(), 20, 20);
  driver.m_nNextBlock = -1;
  driver.m_nStartTime = engutil::GetTickMilliseconds();
  EXPECT_TRUE(engutil::ForkJoin(shells, count));
  // The counter starts at -1. The 16 blocks take it to 15, and each worker steps it once more to
  // find no block left, so 4 workers end at 19.
  EXPECT_EQ(driver.m_nNextBlock, 15 + count);
}

}  // namespace
