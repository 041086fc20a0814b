// The version-4 memory manager: small and large blocks, reuse up to eight
// times the request, alignment, the cap, the restore point and its released
// list; one call's restore beside another call's blocks; failed requests.
// This program puts its own posix_memalign in front of the C library's
// (FailingAlloc).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>
#include <random>
#include <thread>
#include <vector>

#include "Bounded.h"
#include "FailingAlloc.h"
#include "engutil/memory/MemoryManager.h"
#include "engutil/memory/MemoryRestoreScope.h"
#include "photo/engine/StereoEvents.h"
#include "photo/base/AmbrelConfig.h"
#include "photo/base/AmbrelThreads.h"

namespace {

using namespace photo;

// Small requests bypass the pool; larger ones are tracked and pooled.
TEST(Ambrel4Memory, OnlyRequestsAbove2048BytesArePooled) {
  const struct {
    uint64_t size;
    bool pooled;
  } cases[] = {{1, false}, {2048, false}, {2049, true}, {100000, true}};
  for (const auto& c : cases) {
    engutil::MemoryManager manager;
    void* block = manager.AlignedMalloc(c.size, 32);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 32, 0u);
    std::memset(block, 1, c.size);
    EXPECT_EQ(manager.GetBlockCount(), c.pooled ? 1u : 0u) << c.size;
    EXPECT_EQ(manager.GetTotalSize(), c.pooled ? c.size : 0u) << c.size;
    manager.AlignedFree(block);
    EXPECT_EQ(manager.GetSpareCount(), c.pooled ? 1u : 0u) << c.size;
    EXPECT_EQ(manager.GetTotalSize(), c.pooled ? c.size : 0u) << c.size;
  }
  engutil::MemoryManager manager;
  manager.AlignedFree(nullptr);
  EXPECT_EQ(manager.GetBlockCount(), 0u);
}

// A pooled block serves a request from an eighth of its size up to its
// size, and the books do not change when it does.
TEST(Ambrel4Memory, APooledBlockServesUpToEightTimesTheRequest) {
  const struct {
    uint64_t pooled;
    uint64_t request;
    bool reused;
  } cases[] = {
      {24000, 3000, true},    // exactly 8 x
      {24001, 3000, false},   // 8 x + 1
      {3000, 3000, true},     // the same size
      {3000, 3001, false},    // larger than the block
      {20000, 2049, false},   // more than 8 x of the smallest large request
  };
  for (const auto& c : cases) {
    engutil::MemoryManager manager;
    void* pooled = manager.AlignedMalloc(c.pooled, 32);
    manager.AlignedFree(pooled);
    void* block = manager.AlignedMalloc(c.request, 32);
    EXPECT_EQ(block == pooled, c.reused) << c.pooled << " for " << c.request;
    EXPECT_EQ(manager.GetSpareCount(), c.reused ? 0u : 1u);
    EXPECT_EQ(manager.GetBlockCount(), c.reused ? 1u : 2u);
    EXPECT_EQ(manager.GetTotalSize(), c.reused ? c.pooled : c.pooled + c.request);
    // The record keeps the size it was made for.
    EXPECT_EQ(engutil::ConvertToMemoryAllocator(block)->nSize, c.reused ? c.pooled : c.request);
    manager.AlignedFree(block);
  }
}

// A pooled block whose address does not meet the request's alignment is
// passed over, even though its size fits.
TEST(Ambrel4Memory, AMisalignedPooledBlockIsSkipped) {
  engutil::MemoryManager manager;
  std::vector<void*> held;
  void* pooled = nullptr;
  for (int i = 0; i < 16 && !pooled; ++i) {
    void* block = manager.AlignedMalloc(10000, 32);
    if (reinterpret_cast<uintptr_t>(block) % 4096 != 0)
      pooled = block;
    else
      held.push_back(block);
  }
  ASSERT_NE(pooled, nullptr);
  manager.AlignedFree(pooled);
  void* block = manager.AlignedMalloc(10000, 4096);
  EXPECT_NE(block, pooled);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 4096, 0u);
  EXPECT_EQ(manager.GetSpareCount(), 1u);
  // At the pooled block's own alignment it is taken.
  EXPECT_EQ(manager.AlignedMalloc(10000, 32), pooled);
}

// The cap: 0 keeps nothing pooled; a request above the cap releases
// nothing, one below it releases pooled blocks down to cap - request.
TEST(Ambrel4Memory, TheCapReleasesOnlyPooledBlocks) {
  {
    engutil::MemoryManager manager;
    manager.SetMaxMemorySize(0);
    void* block = manager.AlignedMalloc(10000, 32);
    EXPECT_EQ(manager.GetTotalSize(), 10000u);
    manager.AlignedFree(block);
    EXPECT_EQ(manager.GetTotalSize(), 0u);
    EXPECT_EQ(manager.GetSpareCount(), 0u);
    EXPECT_EQ(manager.GetBlockCount(), 0u);
  }
  const struct {
    uint64_t request;
    size_t spareAfter;
    uint64_t totalAfter;
  } cases[] = {
      {30000, 1, 40000},  // above the cap of 20000: the pooled block stays
      {15000, 0, 15000},  // 10000 + 15000 would pass the cap: it goes
      {9000, 0, 10000},   // served by the pooled block
  };
  for (const auto& c : cases) {
    engutil::MemoryManager manager;
    manager.SetMaxMemorySize(20000);
    manager.AlignedFree(manager.AlignedMalloc(10000, 32));
    ASSERT_EQ(manager.GetSpareCount(), 1u);
    void* block = manager.AlignedMalloc(c.request, 32);
    EXPECT_EQ(manager.GetSpareCount(), c.spareAfter) << c.request;
    EXPECT_EQ(manager.GetTotalSize(), c.totalAfter) << c.request;
    manager.AlignedFree(block);
    EXPECT_LE(manager.GetTotalSize(), 20000u);
  }
}

// RestoreMemory releases the large blocks taken after the restore point;
// each released address absorbs one later free. A block in use at the
// point keeps its mark through the pool and a reuse.
TEST(Ambrel4Memory, RestoreReleasesWhatCameAfterThePoint) {
  engutil::MemoryManager manager;
  void* kept = manager.AlignedMalloc(10000, 32);
  void* pooledAtPoint = manager.AlignedMalloc(30000, 32);
  void* reused = manager.AlignedMalloc(50000, 32);
  manager.AlignedFree(pooledAtPoint);
  manager.SetMemoryRestorePoint();
  manager.AlignedFree(reused);
  EXPECT_EQ(manager.AlignedMalloc(50000, 32), reused);  // marked at the point
  void* later = manager.AlignedMalloc(20000, 32);
  void* small = manager.AlignedMalloc(100, 32);
  manager.RestoreMemory();

  EXPECT_EQ(manager.GetBlockCount(), 2u);  // kept and reused
  EXPECT_EQ(manager.GetSpareCount(), 0u);
  EXPECT_EQ(manager.GetTotalSize(), 60000u);
  EXPECT_EQ(manager.GetReleasedCount(), 1u);
  EXPECT_EQ(manager.GetReleasedCount(later), 1u);
  EXPECT_EQ(manager.GetReleasedCount(kept), 0u);

  manager.AlignedFree(later);  // the stale free: absorbed
  EXPECT_EQ(manager.GetReleasedCount(), 0u);
  EXPECT_EQ(manager.GetBlockCount(), 2u);
  std::memset(small, 2, 100);  // small blocks are never restored
  manager.AlignedFree(small);
  manager.AlignedFree(kept);
  manager.AlignedFree(reused);
  EXPECT_EQ(manager.GetSpareCount(), 2u);
}

// A second restore keeps the entries of the first: a holder whose stale
// free comes only after it must not free a released block again.
TEST(Ambrel4Memory, ALaterRestoreKeepsEarlierEntries) {
  engutil::MemoryManager manager;
  manager.SetMemoryRestorePoint();
  void* first = manager.AlignedMalloc(10000, 32);
  manager.RestoreMemory();
  void* second = manager.AlignedMalloc(20000, 32);
  manager.RestoreMemory();
  // The system may hand the first block's address out again for the
  // second: then that address carries both entries.
  const size_t each = first == second ? 2u : 1u;
  EXPECT_EQ(manager.GetReleasedCount(), 2u);
  EXPECT_EQ(manager.GetReleasedCount(first), each);
  EXPECT_EQ(manager.GetReleasedCount(second), each);
  manager.AlignedFree(first);
  manager.AlignedFree(second);
  EXPECT_EQ(manager.GetReleasedCount(), 0u);
  EXPECT_EQ(manager.GetBlockCount(), 0u);
}

// Requests no system can serve, and alignments the layout cannot take,
// raise the failure flag and throw; nothing is left tracked.
TEST(Ambrel4Memory, ImpossibleRequestsThrow) {
  const struct {
    uint64_t size;
    uint64_t alignment;
  } cases[] = {{UINT64_MAX - 8, 32}, {UINT64_MAX, 32}, {10000, 24}, {10000, 4}, {100, 0}};
  for (const auto& c : cases) {
    engutil::MemoryManager manager;
    engutil::g_memory_manager.bMemoryAllocationFailed = false;
    EXPECT_THROW(manager.AlignedMalloc(c.size, c.alignment), std::bad_alloc) << c.size << "/" << c.alignment;
    EXPECT_TRUE(engutil::g_memory_manager.bMemoryAllocationFailed);
    EXPECT_EQ(manager.GetBlockCount(), 0u);
    EXPECT_EQ(manager.GetTotalSize(), 0u);
  }
  engutil::g_memory_manager.bMemoryAllocationFailed = false;
}

bool FailingSize(size_t size) { return size == 90000 + 32; }

// One guarded call runs out of memory while another call on another thread
// holds blocks: only the failing call's blocks are released.
TEST(Ambrel4Memory, AFailedCallRestoresOnlyItsOwnBlocks) {
  engutil::g_memory_manager.SetMaxMemorySize(engutil::kDefaultMaxMemorySize);
  PEvent* allocated = CreateEvent(nullptr, true, false, nullptr);
  PEvent* answered = CreateEvent(nullptr, true, false, nullptr);
  std::vector<uint8_t*> others;
  void* leaked = nullptr;
  HRESULT answer = S_OK;
  bounded::Within("two calls", [&] {
    std::thread other([&] {
      engutil::MemoryRestoreScope scope;
      for (int i = 0; i < 3; ++i)
        others.push_back(static_cast<uint8_t*>(engutil::g_memory_manager.AlignedMalloc(10000 + i, 32)));
      SetEvent(allocated);
      WaitForSingleObject(answered, -1);
      for (uint8_t* block : others) {
        std::memset(block, 5, 10000);  // a use after free, were it released
        engutil::g_memory_manager.AlignedFree(block);
      }
      EXPECT_FALSE(scope.AllocationFailed());
    });
    WaitForSingleObject(allocated, -1);
    answer = engutil::RunMemoryGuarded(
        engutil::MemoryGuard::kHdr,
        [&]() -> HRESULT {
          leaked = engutil::g_memory_manager.AlignedMalloc(80000, 32);
          failalloc::FailAfter(0, FailingSize);
          engutil::g_memory_manager.AlignedMalloc(90000, 32);
          return S_OK;
        },
        [] {});
    failalloc::FailNone();
    for (uint8_t* block : others) EXPECT_EQ(engutil::g_memory_manager.GetReleasedCount(block), 0u);
    EXPECT_EQ(engutil::g_memory_manager.GetReleasedCount(leaked), 1u);
    SetEvent(answered);
    other.join();
  });
  EXPECT_EQ(answer, E_OUTOFMEMORY);
  EXPECT_FALSE(engutil::g_memory_manager.bMemoryAllocationFailed);
  engutil::g_memory_manager.AlignedFree(leaked);  // the holder's stale free
  EXPECT_EQ(engutil::g_memory_manager.GetReleasedCount(), 0u);
  engutil::g_memory_manager.FreeUnused();
  EXPECT_EQ(engutil::g_memory_manager.GetBlockCount(), 0u);
  CloseHandle(allocated);
  CloseHandle(answered);
}

// Calls on four threads allocate, write and free while a fifth repeatedly
// restores calls of its own, whose stale frees follow, and a sixth sets
// the process-wide restore point: every block stays its holder's, and the
// books add up afterwards.
TEST(Ambrel4Memory, RestoresBesideRunningCalls) {
  engutil::MemoryManager manager;
  std::atomic<bool> stop{false};
  bounded::Within("restores beside running calls", [&] {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&manager, t] {
        std::mt19937 random(static_cast<uint32_t>(t));
        for (int round = 0; round < 300; ++round) {
          engutil::MemoryRestoreScope scope(manager);
          uint8_t* blocks[3];
          uint64_t sizes[3];
          for (int i = 0; i < 3; ++i) {
            sizes[i] = 1000 + random() % 30000;
            blocks[i] = static_cast<uint8_t*>(manager.AlignedMalloc(sizes[i], 32));
            std::memset(blocks[i], t + 1, sizes[i]);
          }
          for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(blocks[i][sizes[i] - 1], t + 1);
            manager.AlignedFree(blocks[i]);
          }
        }
      });
    }
    std::thread restorer([&manager] {
      for (int round = 0; round < 300; ++round) {
        void* blocks[2];
        {
          engutil::MemoryRestoreScope scope(manager);
          blocks[0] = manager.AlignedMalloc(5000, 32);
          blocks[1] = manager.AlignedMalloc(9000, 32);
          scope.RestoreMemory();
        }
        manager.AlignedFree(blocks[1]);
        manager.AlignedFree(blocks[0]);
      }
    });
    std::thread marker([&manager, &stop] {
      while (!stop) manager.SetMemoryRestorePoint();
    });
    for (std::thread& thread : threads) thread.join();
    restorer.join();
    stop = true;
    marker.join();
  });
  EXPECT_EQ(manager.GetReleasedCount(), 0u);
  EXPECT_EQ(manager.GetBlockCount(), manager.GetSpareCount());
  uint64_t total = 0;
  {
    engutil::MemoryAutoLock lock(manager.m_blockLock);
    for (const engutil::MemoryAllocator* record : manager.m_blockList) total += record->nSize;
  }
  EXPECT_EQ(manager.GetTotalSize(), total);
  manager.FreeUnused();
  EXPECT_EQ(manager.GetTotalSize(), 0u);
}

}  // namespace
