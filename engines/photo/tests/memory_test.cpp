// The memory manager: small and large blocks, reuse, the cap, the restore
// point, failed allocations; restore scopes and their failure marks, with
// work handed on; many threads at once. This program puts its own
// posix_memalign in front of the C library's (FailingAlloc).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <new>
#include <random>
#include <stdexcept>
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

uint64_t RecordSize(void* block) { return engutil::ConvertToMemoryAllocator(block)->nSize; }

TEST(MemoryManager, SmallBlocksAreNeitherPooledNorCounted) {
  engutil::MemoryManager manager;
  manager.AlignedFree(nullptr);
  void* small = manager.AlignedMalloc(2048, 32);
  void* large = manager.AlignedMalloc(2049, 32);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(small) % 32, 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(large) % 32, 0u);
  std::memset(small, 1, 2048);
  std::memset(large, 2, 2049);
  EXPECT_EQ(manager.GetTotalSize(), 2049u);
  EXPECT_EQ(manager.GetBlockCount(), 1u);
  manager.AlignedFree(small);
  manager.AlignedFree(large);
  EXPECT_EQ(manager.GetSpareCount(), 1u);  // only the large one stays for reuse
  EXPECT_EQ(manager.GetTotalSize(), 2049u);
  manager.FreeUnused();
  EXPECT_EQ(manager.GetTotalSize(), 0u);
  EXPECT_EQ(manager.GetBlockCount(), 0u);
}

// A spare block of 10,000 bytes serves requests from half its size up to
// its size, and keeps its size.
TEST(MemoryManager, ASpareBlockServesFromHalfItsSizeToItsSize) {
  const struct {
    uint64_t request;
    bool reused;
  } cases[] = {{4999, false}, {5000, true}, {7777, true}, {10000, true}, {10001, false}};
  for (const auto& c : cases) {
    engutil::MemoryManager manager;
    void* spare = manager.AlignedMalloc(10000, 32);
    manager.AlignedFree(spare);
    void* block = manager.AlignedMalloc(c.request, 32);
    EXPECT_EQ(block == spare, c.reused) << c.request;
    EXPECT_EQ(RecordSize(block), c.reused ? 10000u : c.request) << c.request;
    EXPECT_EQ(manager.GetTotalSize(), c.reused ? 10000u : 10000u + c.request) << c.request;
    manager.AlignedFree(block);
  }
}

TEST(MemoryManager, TheCapTrimsOnlySpareBlocks) {
  {
    // Cap 0: every large free leaves nothing spare.
    engutil::MemoryManager manager;
    manager.SetMaxMemorySize(0);
    void* a = manager.AlignedMalloc(3000, 32);
    void* b = manager.AlignedMalloc(4000, 32);
    void* c = manager.AlignedMalloc(5000, 32);
    manager.AlignedFree(a);
    EXPECT_EQ(manager.GetSpareCount(), 0u);
    EXPECT_EQ(manager.GetTotalSize(), 9000u);
    manager.AlignedFree(c);
    EXPECT_EQ(manager.GetSpareCount(), 0u);
    EXPECT_EQ(manager.GetTotalSize(), 4000u);
    manager.AlignedFree(b);
    EXPECT_EQ(manager.GetTotalSize(), 0u);
  }
  {
    // A request above the cap succeeds and frees no spare block.
    engutil::MemoryManager manager;
    manager.SetMaxMemorySize(10000);
    manager.AlignedFree(manager.AlignedMalloc(6000, 32));
    ASSERT_EQ(manager.GetSpareCount(), 1u);
    void* big = manager.AlignedMalloc(20000, 32);
    std::memset(big, 3, 20000);
    EXPECT_EQ(manager.GetSpareCount(), 1u);
    EXPECT_EQ(manager.GetTotalSize(), 26000u);
    // Its free then trims back under the cap.
    manager.AlignedFree(big);
    EXPECT_LE(manager.GetTotalSize(), 10000u);
  }
}

TEST(MemoryManager, RestoreReleasesWhatCameAfterThePoint) {
  engutil::MemoryManager manager;
  void* before = manager.AlignedMalloc(4096, 32);
  manager.AlignedFree(manager.AlignedMalloc(8192, 32));  // spare at the point
  manager.SetMemoryRestorePoint();
  void* after = manager.AlignedMalloc(3000, 32);  // too small to reuse the spare one
  manager.RestoreMemory();
  EXPECT_TRUE(manager.IsInvalidMemory(after));
  EXPECT_EQ(manager.GetSpareCount(), 0u);
  EXPECT_EQ(manager.GetBlockCount(), 1u);
  EXPECT_EQ(manager.GetTotalSize(), 4096u);
  std::memset(before, 4, 4096);  // still the caller's
  // The holder's late free of a released block changes nothing.
  manager.AlignedFree(after);
  EXPECT_EQ(manager.GetSpareCount(), 0u);
  EXPECT_EQ(manager.GetTotalSize(), 4096u);
  EXPECT_TRUE(manager.IsInvalidMemory(after));
  manager.AlignedFree(before);
}

// When the system hands a released address out again, it is a block like
// any other. Whether it does is the system's choice (never under the
// address sanitizer, which keeps freed memory aside).
TEST(MemoryManager, AReleasedAddressHandedOutAgainFreesNormally) {
  engutil::MemoryManager manager;
  manager.SetMemoryRestorePoint();
  void* after = manager.AlignedMalloc(3000, 32);
  manager.RestoreMemory();
  ASSERT_TRUE(manager.IsInvalidMemory(after));
  std::vector<void*> later;
  void* reissued = nullptr;
  for (int i = 0; i < 8 && !reissued; ++i) {
    later.push_back(manager.AlignedMalloc(i % 2 ? 3000 : 2048, 32));
    if (later.back() == after) reissued = after;
  }
  for (void* block : later) {
    if (block != reissued) manager.AlignedFree(block);
  }
  if (!reissued) GTEST_SKIP() << "the released address was not handed out again";
  EXPECT_FALSE(manager.IsInvalidMemory(reissued));
  const bool large = RecordSize(reissued) > engutil::kSmallBlockSize;
  const size_t spare = manager.GetSpareCount();
  manager.AlignedFree(reissued);
  EXPECT_EQ(manager.GetSpareCount(), spare + (large ? 1 : 0));
}

bool Throws(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::bad_alloc&) {
    return true;
  }
  return false;
}

// Requests that cannot be served raise the flags and throw, and leave the
// manager as it was.
TEST(MemoryManager, AFailedAllocationRaisesTheFlagAndThrows) {
  const struct {
    const char* name;
    uint64_t size;
    uint64_t alignment;
    bool systemFails;
  } cases[] = {
      {"small, refused by the system", 100, 32, true},
      {"large, refused by the system", 100000, 32, true},
      {"size and padding past 64 bits", UINT64_MAX - 8, 32, false},
      {"alignment not a power of two", 4096, 24, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    engutil::MemoryManager manager;
    manager.AlignedFree(manager.AlignedMalloc(50000, 32));  // a spare block that must survive
    engutil::g_memory_manager.bMemoryAllocationFailed = false;
    engutil::MemoryRestoreScope scope(manager);
    if (c.systemFails) failalloc::FailAfter(0);
    EXPECT_TRUE(Throws([&] { manager.AlignedMalloc(c.size, c.alignment); }));
    failalloc::FailNone();
    EXPECT_TRUE(engutil::g_memory_manager.bMemoryAllocationFailed);
    EXPECT_TRUE(scope.AllocationFailed());
    EXPECT_EQ(manager.GetTotalSize(), 50000u);
    EXPECT_EQ(manager.GetSpareCount(), 1u);
    manager.AlignedFree(manager.AlignedMalloc(60000, 32));  // and it serves on
  }
  engutil::g_memory_manager.bMemoryAllocationFailed = false;
}

TEST(MemoryManager, AutoAlignedMallocHoldsItsBlockForItsScope) {
  engutil::g_memory_manager.FreeUnused();
  float* plane = static_cast<float*>(engutil::g_memory_manager.AlignedMalloc(64 * sizeof(float), 32));
  const uint64_t total = engutil::g_memory_manager.GetTotalSize();
  {
    engutil::AutoAlignedMallocByManager<float> hold(plane, 1000);  // frees the old block first
    ASSERT_NE(plane, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(plane) % 32, 0u);
    EXPECT_GE(RecordSize(plane), 1000 * sizeof(float));
    plane[999] = 1.0f;
  }
  EXPECT_EQ(plane, nullptr);
  EXPECT_EQ(engutil::g_memory_manager.GetTotalSize(), total + 4000);  // spare now
  // A count whose bytes pass 64 bits is refused, not wrapped.
  int* table = nullptr;
  EXPECT_TRUE(Throws([&] { engutil::AutoAlignedMallocByManager<int> hold(table, UINT64_MAX / 2); }));
  EXPECT_EQ(table, nullptr);
  engutil::g_memory_manager.bMemoryAllocationFailed = false;
  engutil::g_memory_manager.FreeUnused();
}

// ---- restore scopes ----

// Two calls on two threads, each in its own scope: one restores, and the
// other's blocks stay its own.
TEST(MemoryScopes, RestoringOneScopeLeavesAnothersBlocks) {
  engutil::MemoryManager manager;
  PEvent* allocated = CreateEvent(nullptr, true, false, nullptr);
  PEvent* restored = CreateEvent(nullptr, true, false, nullptr);
  std::vector<uint8_t*> others;
  bounded::Within("two scopes", [&] {
    std::thread other([&] {
      engutil::MemoryRestoreScope scope(manager);
      for (int i = 0; i < 4; ++i) others.push_back(static_cast<uint8_t*>(manager.AlignedMalloc(10000 + i, 32)));
      SetEvent(allocated);
      WaitForSingleObject(restored, -1);
      for (uint8_t* block : others) {
        std::memset(block, 5, 10000);  // use after free, were it released
        manager.AlignedFree(block);
      }
    });
    WaitForSingleObject(allocated, -1);
    std::vector<void*> mine;
    {
      engutil::MemoryRestoreScope scope(manager);
      for (int i = 0; i < 3; ++i) mine.push_back(manager.AlignedMalloc(20000 + i, 32));
      scope.RestoreMemory();
    }
    for (void* block : mine) EXPECT_TRUE(manager.IsInvalidMemory(block));
    for (void* block : others) EXPECT_FALSE(manager.IsInvalidMemory(block));
    EXPECT_EQ(manager.GetBlockCount(), 4u);
    SetEvent(restored);
    other.join();
  });
  EXPECT_EQ(manager.GetSpareCount(), 4u);
  CloseHandle(allocated);
  CloseHandle(restored);
}

// Work handed on under a scope allocates into it: a shell on a pool, a
// shell that shell's worker queues on a second pool, and a dedicated
// worker's round.
struct Handing {
  engutil::MemoryManager* manager = nullptr;
  PThreadPool* second = nullptr;
  PThreadControlShell outer, inner;
  void* outerBlock = nullptr;
  void* innerBlock = nullptr;
  void* roundBlock = nullptr;
  PThreadControl control;
  bool innerRan = false;

  static void* Outer(void* param) {
    Handing* self = static_cast<Handing*>(param);
    self->outerBlock = self->manager->AlignedMalloc(30000, 32);
    self->inner.SetThreadPool(self->second);
    self->innerRan = ForkJoin(&self->inner, 1);
    return nullptr;
  }
  static void* Inner(void* param) {
    Handing* self = static_cast<Handing*>(param);
    self->innerBlock = self->manager->AlignedMalloc(40000, 32);
    return nullptr;
  }
  static void* Serve(void* param) {
    Handing* self = static_cast<Handing*>(param);
    return ServeRounds(self->control, [self] { self->roundBlock = self->manager->AlignedMalloc(50000, 32); });
  }
};

TEST(MemoryScopes, WorkHandedOnAllocatesIntoTheScope) {
  engutil::MemoryManager manager;
  PThreadPool first, second;
  first.CreateThread(2, 0);
  second.CreateThread(2, 0);
  Handing handing;
  handing.manager = &manager;
  handing.second = &second;
  handing.outer.CreateThread_Run(&Handing::Outer, &handing);
  handing.outer.SetThreadPool(&first);
  handing.inner.CreateThread_Run(&Handing::Inner, &handing);
  ASSERT_EQ(handing.control.CreateThread_Run(&Handing::Serve, &handing), 0);
  bounded::Within("work handed on under a scope", [&] {
    engutil::MemoryRestoreScope scope(manager);
    EXPECT_TRUE(ForkJoin(&handing.outer, 1));
    EXPECT_TRUE(handing.innerRan);
    handing.control.StartRound();
    EXPECT_EQ(handing.control.WaitRound(-1), 0);
    for (void* block : {handing.outerBlock, handing.innerBlock, handing.roundBlock})
      EXPECT_EQ(engutil::ConvertToMemoryAllocator(block)->nScope, scope.Id());
    scope.RestoreMemory();
    EXPECT_EQ(manager.GetBlockCount(), 0u);
  });
  // Outside any scope, handed-on work belongs to none.
  bounded::Within("work handed on outside a scope", [&] {
    EXPECT_TRUE(ForkJoin(&handing.outer, 1));
    EXPECT_EQ(engutil::ConvertToMemoryAllocator(handing.innerBlock)->nScope, 0u);
    manager.AlignedFree(handing.outerBlock);
    manager.AlignedFree(handing.innerBlock);
  });
}

// A failure marks the call it happened in, on whichever thread, and no
// other call.
struct FailingTurn {
  PThreadControlShell shell;
  engutil::MemoryManager* manager = nullptr;
  bool markSeenByWorker = false;
  static void* Run(void* param) {
    FailingTurn* self = static_cast<FailingTurn*>(param);
    try {
      self->manager->AlignedMalloc(123457, 32);
    } catch (const std::bad_alloc&) {
      self->markSeenByWorker = engutil::MemoryRestoreScope::CurrentAllocationFailed();
      throw;
    }
    return nullptr;
  }
};

bool OnlyTheMarkedSize(size_t size) { return size >= 123457 && size < 123457 + 64; }

TEST(MemoryScopes, AFailureMarksOnlyItsOwnCall) {
  engutil::MemoryManager manager;
  PThreadPool pool;
  pool.CreateThread(2, 0);
  FailingTurn turn;
  turn.manager = &manager;
  turn.shell.CreateThread_Run(&FailingTurn::Run, &turn);
  turn.shell.SetThreadPool(&pool);
  PEvent* opened = CreateEvent(nullptr, true, false, nullptr);
  PEvent* checked = CreateEvent(nullptr, true, false, nullptr);
  bool otherMarked = true;
  bounded::Within("two calls, one failing", [&] {
    std::thread other([&] {
      engutil::MemoryRestoreScope scope(manager);
      manager.AlignedFree(manager.AlignedMalloc(5000, 32));
      SetEvent(opened);
      WaitForSingleObject(checked, -1);
      otherMarked = scope.AllocationFailed() || engutil::MemoryRestoreScope::CurrentAllocationFailed();
    });
    WaitForSingleObject(opened, -1);
    {
      engutil::MemoryRestoreScope scope(manager);
      EXPECT_FALSE(engutil::MemoryRestoreScope::CurrentAllocationFailed());
      failalloc::FailAfter(0, &OnlyTheMarkedSize);
      EXPECT_TRUE(Throws([&] { ForkJoin(&turn.shell, 1); }));
      failalloc::FailNone();
      EXPECT_TRUE(turn.markSeenByWorker);
      EXPECT_TRUE(scope.AllocationFailed());
      EXPECT_TRUE(engutil::MemoryRestoreScope::CurrentAllocationFailed());
    }
    EXPECT_FALSE(engutil::MemoryRestoreScope::CurrentAllocationFailed());  // outside any call
    SetEvent(checked);
    other.join();
  });
  EXPECT_FALSE(otherMarked);
  engutil::g_memory_manager.bMemoryAllocationFailed = false;
  CloseHandle(opened);
  CloseHandle(checked);
}

// ---- guarded calls ----

TEST(MemoryGuards, OutOfMemoryIsAnsweredAndTheCallsBlocksGiven) {
  engutil::g_memory_manager.SetMaxMemorySize(engutil::kDefaultMaxMemorySize);
  void* kept = engutil::g_memory_manager.AlignedMalloc(70000, 32);  // another call's block
  void* leaked = nullptr;
  bool released = false;
  const HRESULT answer = engutil::RunMemoryGuarded(
      engutil::MemoryGuard::kFill,
      [&]() -> HRESULT {
        EXPECT_EQ(engutil::g_memory_manager.GetMaxMemorySize(), 0u);
        leaked = engutil::g_memory_manager.AlignedMalloc(80000, 32);
        failalloc::FailAfter(0);
        engutil::g_memory_manager.AlignedMalloc(90000, 32);
        return S_OK;
      },
      [&] { released = true; });
  failalloc::FailNone();
  EXPECT_EQ(answer, E_OUTOFMEMORY);
  EXPECT_TRUE(released);
  EXPECT_TRUE(engutil::g_memory_manager.IsInvalidMemory(leaked));
  EXPECT_FALSE(engutil::g_memory_manager.IsInvalidMemory(kept));
  EXPECT_FALSE(engutil::g_memory_manager.bMemoryAllocationFailed);
  EXPECT_EQ(engutil::g_memory_manager.GetMaxMemorySize(), engutil::kDefaultMaxMemorySize);

  // Other ends: the body's answer, E_FAIL for another exception; a fill puts
  // the default cap back, an HDR call leaves the cap alone.
  const struct {
    engutil::MemoryGuard guard;
    int ending;  // 0 answers E_INVALIDARG, 1 throws
    HRESULT expected;
    uint64_t capAfter;
  } cases[] = {
      {engutil::MemoryGuard::kFill, 0, E_INVALIDARG, engutil::kDefaultMaxMemorySize},
      {engutil::MemoryGuard::kFill, 1, E_FAIL, engutil::kDefaultMaxMemorySize},
      {engutil::MemoryGuard::kHdr, 0, E_INVALIDARG, 12345678},
      {engutil::MemoryGuard::kHdr, 1, E_FAIL, 12345678},
  };
  for (const auto& c : cases) {
    engutil::g_memory_manager.SetMaxMemorySize(12345678);
    released = false;
    const HRESULT result = engutil::RunMemoryGuarded(
        c.guard,
        [&]() -> HRESULT {
          if (c.ending == 1) throw std::runtime_error("failed");
          return E_INVALIDARG;
        },
        [&] { released = true; });
    EXPECT_EQ(result, c.expected);
    EXPECT_FALSE(released);
    EXPECT_EQ(engutil::g_memory_manager.GetMaxMemorySize(), c.capAfter);
  }
  engutil::g_memory_manager.SetMaxMemorySize(engutil::kDefaultMaxMemorySize);
  engutil::g_memory_manager.AlignedFree(kept);
  engutil::g_memory_manager.FreeUnused();
}

// ---- many threads ----

// Eight threads allocate, write, check and free blocks of random sizes
// while a ninth checks the manager's books: the total is the sizes of the
// listed blocks, every spare block is listed and the spare list is in
// address order. When all is freed, every listed block is spare and under
// the cap.
TEST(MemoryManager, EightThreadsKeepTheBooks) {
  engutil::MemoryManager manager;
  manager.SetMaxMemorySize(2 << 20);
  std::atomic<bool> done{false};
  std::atomic<int> badBooks{0}, badBytes{0};
  auto checkBooks = [&] {
    engutil::MemoryAutoLock lock(manager.m_blockLock);
    uint64_t sum = 0;
    for (const engutil::MemoryAllocator* record : manager.m_blockList) sum += record->nSize;
    bool good = sum == manager.m_nTotalSize && std::is_sorted(manager.m_spareList.begin(), manager.m_spareList.end(),
                                                              std::less<>());
    for (engutil::MemoryAllocator* record : manager.m_spareList)
      good = good && std::find(manager.m_blockList.begin(), manager.m_blockList.end(), record) !=
                         manager.m_blockList.end();
    return good;
  };
  bounded::Within("eight threads allocating", [&] {
    std::thread checker([&] {
      while (!done) {
        if (!checkBooks()) ++badBooks;
        std::this_thread::yield();
      }
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&, t] {
        std::mt19937 random(100 + t);
        struct Held {
          uint8_t* block;
          uint64_t size;
          uint8_t fill;
        };
        std::vector<Held> held;
        for (int step = 0; step < 3000; ++step) {
          if (held.size() < 6 && (held.empty() || random() % 2 == 0)) {
            const uint64_t size = random() % 4 == 0 ? 1 + random() % 2048 : 2049 + random() % 100000;
            const uint8_t fill = uint8_t(random());
            uint8_t* block = static_cast<uint8_t*>(manager.AlignedMalloc(size, 32));
            std::memset(block, fill, size);
            held.push_back({block, size, fill});
          } else {
            const size_t i = random() % held.size();
            const Held h = held[i];
            held.erase(held.begin() + long(i));
            // A block handed to two holders at once shows here.
            if (h.block[0] != h.fill || h.block[h.size - 1] != h.fill) ++badBytes;
            manager.AlignedFree(h.block);
          }
        }
        for (const Held& h : held) manager.AlignedFree(h.block);
      });
    }
    for (std::thread& thread : threads) thread.join();
    done = true;
    checker.join();
  });
  EXPECT_EQ(badBooks, 0);
  EXPECT_EQ(badBytes, 0);
  EXPECT_TRUE(checkBooks());
  EXPECT_EQ(manager.GetSpareCount(), manager.GetBlockCount());
  EXPECT_LE(manager.GetTotalSize(), 2u << 20);
  manager.FreeUnused();
  EXPECT_EQ(manager.GetTotalSize(), 0u);
  EXPECT_EQ(manager.GetBlockCount(), 0u);
}

}  // namespace
