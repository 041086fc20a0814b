// One run of document-capture work with a chosen allocation failing
// (FailingAlloc), and the memory manager's blocks in use around it.
#pragma once

#include <new>

#include "FailingAlloc.h"
#include "engutil/memory/MemoryManager.h"
#include "photo/base/AmbrelConfig.h"

inline size_t BlocksInUse() {
  return engutil::g_memory_manager.GetBlockCount() - engutil::g_memory_manager.GetSpareCount();
}

struct FailingRun {
  bool threw = false;   // work() ended with std::bad_alloc
  bool failed = false;  // the chosen allocation came and failed
};

// work() with counted allocation `n` failing; the engine's failure flag is
// cleared afterwards.
template <typename Work>
FailingRun RunFailingAt(int n, failalloc::SizeFilter counts, Work&& work) {
  FailingRun run;
  failalloc::FailAfter(n, counts);
  try {
    work();
  } catch (const std::bad_alloc&) {
    run.threw = true;
  }
  run.failed = failalloc::Failed();
  failalloc::FailNone();
  engutil::g_memory_manager.bMemoryAllocationFailed = false;
  return run;
}
