#include "FailingAlloc.h"

#include <dlfcn.h>

#include <atomic>
#include <cerrno>

namespace failalloc {
namespace {

std::atomic<int> g_left{-1};  // counted calls before the failing one; -1: none fails
std::atomic<int> g_counted{0};
std::atomic<bool> g_failed{false};
std::atomic<SizeFilter> g_counts{nullptr};

}  // namespace

void FailAfter(int calls, SizeFilter counts) {
  g_failed = false;
  g_counted = 0;
  g_counts = counts;
  g_left = calls;
}
void FailNone() { g_left = -1; }
bool Failed() { return g_failed; }
int Counted() { return g_counted; }

// Whether this call is the one to fail; counts it on the way.
bool TakeCall(size_t size) {
  const SizeFilter counts = g_counts;
  if (counts && !counts(size)) return false;
  ++g_counted;
  // One step per call, from N down to -1: the call that takes it from 0
  // fails, however many threads allocate at once.
  for (int left = g_left; left >= 0;) {
    if (g_left.compare_exchange_weak(left, left - 1)) {
      if (left > 0) return false;
      g_failed = true;
      return true;
    }
  }
  return false;
}

}  // namespace failalloc

// Visible from the program, so that an engine file the test opens binds to
// this one too (the program exports its symbols for that).
extern "C" __attribute__((visibility("default"))) int posix_memalign(void** block, size_t alignment,
                                                                     size_t size) {
  using Real = int (*)(void**, size_t, size_t);
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "posix_memalign"));
  if (failalloc::TakeCall(size)) return ENOMEM;
  return real(block, alignment, size);
}
