// The version-4 clone manager's construction when memory runs out: whichever
// allocation of the constructor fails, std::bad_alloc passes and every
// member built before it is destroyed again, nothing freed twice and, under
// the address sanitizer, nothing leaked (the program's own operator new fails
// one chosen call of its throwing form).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "photo/clone/CloneManager.h"

namespace {

std::atomic<bool> g_armed{false};
std::atomic<int> g_countdown{0};
std::atomic<bool> g_failed{false};

}  // namespace

// Replaced over malloc and free as one family (the compiler, seeing
// allocations inlined from the library end in free, cannot tell that they
// pair).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size) {
  if (g_armed && g_countdown.fetch_sub(1) == 0) {
    g_failed = true;
    throw std::bad_alloc();
  }
  void* block = std::malloc(size > 0 ? size : 1);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, size_t) noexcept { std::free(block); }
void* operator new[](size_t size) { return operator new(size); }
// The non-throwing forms never fail here: their callers answer a null block
// themselves, without an exception to pass.
void* operator new(size_t size, const std::nothrow_t&) noexcept { return std::malloc(size > 0 ? size : 1); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return std::malloc(size > 0 ? size : 1); }
void operator delete[](void* block) noexcept { operator delete(block); }
void operator delete[](void* block, size_t) noexcept { operator delete(block); }

namespace {

TEST(V4CloneManagerConstruction, AFailedAllocationPassesAndUndoesTheMembersBuilt) {
  { photo::CloneManager warm; }  // the process-wide tables are built once
  int failures = 0;
  for (int failAt = 0; failAt < 1000; ++failAt) {
    SCOPED_TRACE(failAt);
    g_failed = false;
    g_countdown = failAt;
    g_armed = true;
    bool threw = false;
    try {
      photo::CloneManager manager;
      g_armed = false;
    } catch (const std::bad_alloc&) {
      threw = true;
    }
    g_armed = false;
    if (!g_failed) {
      EXPECT_FALSE(threw);
      break;
    }
    EXPECT_TRUE(threw);
    ++failures;
  }
  EXPECT_GT(failures, 2);
  RecordProperty("failures", failures);
  // A manager built afterwards works.
  photo::CloneManager manager;
  manager.InitlialThreadPool();
  EXPECT_GT(manager.m_ThreadPool.m_nThreadCount, 0);
}

}  // namespace
