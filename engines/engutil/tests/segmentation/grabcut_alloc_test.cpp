// Initialize failing at each of its allocations in turn: std::bad_alloc,
// and a new Initialize, a run and the destruction free nothing twice (the
// address sanitizer build checks the frees).
#include <gtest/gtest.h>

#include <new>

#include "FailingAlloc.h"
#include "GrabcutTestKit.h"
#include "engutil/segmentation/Grabcut.h"
#include "engutil/memory/MemoryManager.h"

namespace {

TEST(GrabcutAlloc, FailedInitializeLeavesNothingToFreeTwice) {
  auto info = grabcut_kit::MakeDiscPicture(64, 48, 12, 7);
  const uint64_t cap = engutil::g_memory_manager.GetMaxMemorySize();
  engutil::g_memory_manager.SetMaxMemorySize(0);  // no spare block to reuse
  int failures = 0;
  for (int fail = 0;; ++fail) {
    engutil::Grabcut cut;
    cut.Initialize(info->View(), engutil::GRABCUT_MODE_DEFAULT);
    engutil::g_memory_manager.FreeUnused();
    failalloc::FailAfter(fail);
    bool threw = false;
    try {
      cut.Initialize(info->View(), engutil::GRABCUT_MODE_DEFAULT);
    } catch (const std::bad_alloc&) {
      threw = true;
    }
    const bool failed = failalloc::Failed();
    failalloc::FailNone();
    if (!failed) break;
    failures += threw;
    cut.Initialize(info->View(), engutil::GRABCUT_MODE_DEFAULT);
    grabcut_kit::MarkDisc(cut, 12, 0.6f, 1.3f);
    EXPECT_TRUE(cut.ProcessGrabcut(3, true)) << "allocation " << fail;
    ASSERT_LT(fail, 1000);
  }
  engutil::g_memory_manager.SetMaxMemorySize(cap);
  // The five buffers at least were each refused once.
  EXPECT_GE(failures, 5);
}

}  // namespace
