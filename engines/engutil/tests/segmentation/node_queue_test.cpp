/*
 * Checks that the queue returns values in push order, when it takes and returns chunks, and that a
 * chunk allocation that throws loses nothing. Chunk use is read from the shared memory manager, so
 * counts are compared with one taken beforehand instead of with fixed totals. The failure test
 * changes state outside the queue, the injected failure and the manager's flag, and resets both
 * before it pushes again.
 */
#include <gtest/gtest.h>

#include <new>
#include <vector>

#include "FailingAlloc.h"
#include "engutil/segmentation/NodeQueue.h"
#include "engutil/memory/MemoryManager.h"

namespace {

using engutil::NodeQueue;

constexpr int kChunk = NodeQueue::kChunkValues;

size_t BlocksInUse() { return engutil::g_memory_manager.GetBlockCount() - engutil::g_memory_manager.GetSpareCount(); }

TEST(NodeQueue, FirstInFirstOutAcrossChunks) {
  // Pushes and pops interleaved so that head and tail cross chunk borders
  // at different times.
  NodeQueue queue;
  int pushed = 0, popped = 0;
  // Each round leaves kChunk + 3 - (kChunk - 5) = 8 more values queued, so 48 remain after six
  // rounds for the draining loop.
  for (int round = 0; round < 6; ++round) {
    for (int i = 0; i < kChunk + 3; ++i) queue.Push(pushed++);
    for (int i = 0; i < kChunk - 5; ++i) {
      int value = -1;
      ASSERT_TRUE(queue.Pop(&value));
      ASSERT_EQ(value, popped++);
    }
  }
  for (int value; queue.Pop(&value);) ASSERT_EQ(value, popped++);
  EXPECT_EQ(popped, pushed);
  EXPECT_TRUE(queue.IsEmpty());
  int value = 7;
  EXPECT_FALSE(queue.Pop(&value));
  EXPECT_EQ(value, 7);
}

TEST(NodeQueue, ClearKeepsChunksAndReleaseGivesThemBack) {
  const size_t before = BlocksInUse();
  {
    NodeQueue queue;
    for (int i = 0; i < 3 * kChunk; ++i) queue.Push(i);
    const size_t filled = BlocksInUse();
    // Exactly full chunks: none may be taken ahead of the push that needs it.
    EXPECT_EQ(filled, before + 3);
    queue.Clear();
    EXPECT_TRUE(queue.IsEmpty());
    for (int i = 0; i < 3 * kChunk; ++i) queue.Push(-i);
    EXPECT_EQ(BlocksInUse(), filled);
    int value = 1;
    ASSERT_TRUE(queue.Pop(&value));
    EXPECT_EQ(value, 0);
    queue.Release();
    EXPECT_TRUE(queue.IsEmpty());
    EXPECT_EQ(BlocksInUse(), before);
    queue.Push(5);
    EXPECT_EQ(BlocksInUse(), before + 1);
  }
  EXPECT_EQ(BlocksInUse(), before);
}

TEST(NodeQueue, AFailedChunkLeavesTheQueueWhole) {
  NodeQueue queue;
  for (int i = 0; i < kChunk; ++i) queue.Push(i);
  // A spare block could serve the next push without any allocation, and the injected failure would
  // never be reached.
  engutil::g_memory_manager.FreeUnused();
  failalloc::FailAfter(0, [](size_t size) { return size >= sizeof(int32_t) * NodeQueue::kChunkValues; });
  EXPECT_THROW(queue.Push(kChunk), std::bad_alloc);
  EXPECT_TRUE(failalloc::Failed());
  failalloc::FailNone();
  engutil::g_memory_manager.bMemoryAllocationFailed = false;
  queue.Push(kChunk);
  // kChunk must come out once, from the retry, so the push that threw may leave no trace of it.
  for (int i = 0; i <= kChunk; ++i) {
    int value = -1;
    ASSERT_TRUE(queue.Pop(&value));
    ASSERT_EQ(value, i);
  }
  EXPECT_TRUE(queue.IsEmpty());
}

}  // namespace
