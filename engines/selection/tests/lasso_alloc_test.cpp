// The smart lasso's answer to a failed allocation inside an operation, with
// a throwing allocator of this program's own.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "TestHarness.h"
#include "selection/tests/LassoObjectFixture.h"

// Throwing allocations fail while armed, as an exhausted heap makes them.
// The replacement pair stands on malloc and free, which the compiler sees
// as mismatched once it inlines both.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
std::atomic<bool> g_failNew{false};
}
void* operator new(std::size_t size) {
  if (g_failNew.load()) throw std::bad_alloc();
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace lassotest;

// What an operation throws ends as a result code after its lock is given
// back: a failed allocation while the dump file's name is built, and one
// while a record is made.
TEST(SmartLassoObject, FailedAllocationAnswersOutOfMemory) {
  vxtest::TempDir home;
  ScopedEnv env("HOME", home.path() + "/a-folder-name-longer-than-short-strings");
  DumpSwitch on(1);
  Picture picture(30, 20, 3);
  SmartLasso lasso;
  g_failNew = true;
  const HRESULT initialized = lasso.Initialize(picture.Image(0, 3), false);
  const HRESULT moved = lasso.SetMoveDestination(KT_Point{1, 2}, 5, 0);
  g_failNew = false;
  EXPECT_EQ(initialized, E_OUTOFMEMORY);
  EXPECT_EQ(moved, E_OUTOFMEMORY);
  EXPECT_EQ(lasso.Uninitialize(), S_OK);
  EXPECT_EQ(lasso.Initialize(picture.Image(0, 3), false), S_OK);
}

}  // namespace
