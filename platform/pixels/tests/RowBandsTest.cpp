// Row bands cover every row once, and parallel work nested in a band or a
// serial scope starts no thread of its own.
#include <dirent.h>
#include <malloc.h>

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "pixels/RowBands.h"

namespace {

// Threads of this process now.
int ThreadCount() {
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return -1;
  int n = 0;
  while (dirent* e = readdir(dir))
    if (e->d_name[0] != '.') ++n;
  closedir(dir);
  return n;
}

constexpr int64_t kRows = 4096;
constexpr int64_t kRowBytes = 4096;  // 16 MiB in all: well past the threshold

TEST(RowBands, CoverEveryRowOnceAtAnySize) {
  for (int64_t parallelBytes : {vxpx::kParallelBytes, vxpx::kCopyParallelBytes}) {
    for (int64_t rows : {int64_t(0), int64_t(1), int64_t(7), kRows}) {
      for (int64_t rowBytes : {int64_t(1), kRowBytes, int64_t(1) << 20}) {
        std::vector<std::atomic<int>> seen(static_cast<size_t>(rows));
        vxpx::ForEachRowBand(rows, rowBytes, [&](int64_t y0, int64_t y1) {
          ASSERT_LE(0, y0);
          ASSERT_LT(y0, y1);
          ASSERT_LE(y1, rows);
          for (int64_t y = y0; y < y1; ++y) seen[size_t(y)]++;
        }, parallelBytes);
        for (int64_t y = 0; y < rows; ++y)
          ASSERT_EQ(seen[size_t(y)], 1) << rows << " " << rowBytes << " " << parallelBytes;
      }
    }
  }
}

TEST(RowBands, WorkBelowItsThresholdRunsOnceOnTheCaller) {
  // A copy under the copy threshold wakes no pool even where computing work
  // of that size would split.
  const int64_t copyRows = vxpx::kCopyParallelBytes / kRowBytes - 1;
  for (int64_t parallelBytes : {vxpx::kParallelBytes, vxpx::kCopyParallelBytes}) {
    const int64_t rows = parallelBytes / kRowBytes - 1;
    std::atomic<int> calls{0}, elsewhere{0};
    const auto caller = std::this_thread::get_id();
    vxpx::ForEachRowBand(rows, kRowBytes, [&](int64_t, int64_t) {
      ++calls;
      if (std::this_thread::get_id() != caller) ++elsewhere;
    }, parallelBytes);
    EXPECT_EQ(calls.load(), 1) << parallelBytes;
    EXPECT_EQ(elsewhere.load(), 0) << parallelBytes;
  }
  if (cv::getNumThreads() < 2) GTEST_SKIP() << "one core";
  std::atomic<int> calls{0};
  vxpx::ForEachRowBand(copyRows, kRowBytes, [&](int64_t, int64_t) { ++calls; });
  EXPECT_GT(calls.load(), 1);
}

TEST(RowBands, NestedParallelWorkStartsNoThreads) {
  if (cv::getNumThreads() < 2) GTEST_SKIP() << "one core";
  // OpenCV's pool may add up to getNumThreads() - 1 workers; nothing else
  // may start a thread.
  const int before = ThreadCount();
  ASSERT_GT(before, 0);
  const int limit = before + cv::getNumThreads() - 1;

  std::atomic<int> most{0}, strays{0}, innerCalls{0};
  vxpx::ForEachRowBand(kRows, kRowBytes, [&](int64_t, int64_t) {
    EXPECT_TRUE(vxpx::InParallelWork());
    const auto self = std::this_thread::get_id();
    auto check = [&] {
      if (std::this_thread::get_id() != self) ++strays;
      ++innerCalls;
      int now = ThreadCount(), seen = most.load();
      while (now > seen && !most.compare_exchange_weak(seen, now)) {
      }
    };
    // Our own bands and an OpenCV parallel call, both inside a band.
    vxpx::ForEachRowBand(kRows, kRowBytes, [&](int64_t y0, int64_t y1) {
      EXPECT_EQ(y0, 0);
      EXPECT_EQ(y1, kRows);
      check();
    });
    cv::parallel_for_(cv::Range(0, 64), [&](const cv::Range&) { check(); }, 64);
  });
  EXPECT_GT(innerCalls.load(), 0);
  EXPECT_EQ(strays.load(), 0) << "nested work left its band's thread";
  EXPECT_LE(most.load(), limit) << "nested work started threads";
  EXPECT_LE(ThreadCount(), limit);
  EXPECT_FALSE(vxpx::InParallelWork());
}

TEST(RowBands, SerialScopeRunsBandsOnItsThread) {
  std::atomic<int> strays{0}, calls{0};
  std::thread worker([&] {
    vxpx::SerialScope scope;
    const auto self = std::this_thread::get_id();
    vxpx::ForEachRowBand(kRows, kRowBytes, [&](int64_t y0, int64_t y1) {
      ++calls;
      if (std::this_thread::get_id() != self || y0 != 0 || y1 != kRows) ++strays;
    });
  });
  worker.join();
  EXPECT_EQ(calls.load(), 1);
  EXPECT_EQ(strays.load(), 0);
}

// OpenCV keeps a record of each thread that began a region shared over its
// pool, after the thread has ended: threads that come and go and run small
// OpenCV work as one band are left nothing, and the region runs on them.
TEST(RowBands, OneBandRunsOpenCvRegionsOnItsThreadAndLeavesItNothing) {
  std::atomic<int> strays{0}, calls{0};
  const auto oneThread = [&] {
    std::thread worker([&] {
      const auto self = std::this_thread::get_id();
      vxpx::RunAsOneBand([&] {
        EXPECT_TRUE(vxpx::InParallelWork());
        cv::parallel_for_(cv::Range(0, 64), [&](const cv::Range& r) {
          calls += r.end - r.start;
          if (std::this_thread::get_id() != self) ++strays;
        }, 64);
      });
      EXPECT_FALSE(vxpx::InParallelWork());
    });
    worker.join();
  };
  for (int i = 0; i < 20; ++i) oneThread();
  const auto liveBytes = [] {
    const struct mallinfo2 info = mallinfo2();
    return int64_t(info.uordblks + info.hblkhd);
  };
  const int64_t before = liveBytes();
  constexpr int kThreads = 300;
  for (int i = 0; i < kThreads; ++i) oneThread();
  const int64_t perThread = (liveBytes() - before) / kThreads;
  EXPECT_EQ(calls.load(), 64 * (20 + kThreads));
  EXPECT_EQ(strays.load(), 0);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // A region shared over the pool leaves some 850 B a thread.
  EXPECT_LT(perThread, 100);
#else
  (void)perThread;  // the sanitizer's allocator keeps no C library counters
#endif
}

}  // namespace
