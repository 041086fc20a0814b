// The failing allocator of the test kit, asked from many threads at once:
// exactly one call fails, the one after the chosen count.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "FailingAlloc.h"

namespace {

TEST(FailingAlloc, OneCallFailsWhateverTheThreads) {
  for (int after : {0, 1, 7, 100}) {
    constexpr int kThreads = 8, kCalls = 50;
    std::atomic<int> failures{0};
    failalloc::FailAfter(after);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&] {
        for (int i = 0; i < kCalls; ++i) {
          void* block = nullptr;
          if (posix_memalign(&block, 64, 4096) != 0)
            ++failures;
          else
            std::free(block);
        }
      });
    for (std::thread& t : threads) t.join();
    failalloc::FailNone();
    EXPECT_EQ(failures.load(), 1) << "after " << after;
    EXPECT_TRUE(failalloc::Failed()) << "after " << after;
    EXPECT_EQ(failalloc::Counted(), kThreads * kCalls) << "after " << after;
  }
}

}  // namespace
